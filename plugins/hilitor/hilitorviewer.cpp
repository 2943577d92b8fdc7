#include "hilitorviewer.h"

#include "plistreader.h"

#include "base/encodings.h"
#include "base/userdefaults.h"
#include "viewer/textfile.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace hilitor {

namespace {

constexpr qint64 kAskAbove = 524288; // 512 KB

QString hilitorText(const char *s)
{
    return QCoreApplication::translate("Hilitor", s);
}

} // namespace

// The viewer.

KSSourceViewerClass *KSSourceViewerClass::make(const QString &path)
{
    const QFileInfo info(path); // follows links
    if (info.size() > kAskAbove) {
        QMessageBox box(QMessageBox::Warning, hilitorText("Warning"),
                        hilitorText("The size of the file is more than 512 Kb. Are you sure it's a source code? It may "
                                    "take long to open it."),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("HilitorSizeWarning"));
        QPushButton *ok = box.addButton(hilitorText("OK"), QMessageBox::AcceptRole);
        box.addButton(hilitorText("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        box.exec();
        if (box.clickedButton() != ok)
            return nullptr;
    }
    auto *v = new KSSourceViewerClass;
    v->m_text = new QPlainTextEdit;
    v->m_text->setObjectName(QStringLiteral("HilitorText"));
    v->m_text->setReadOnly(true);
    v->m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    v->m_text->setWordWrapMode(QTextOption::NoWrap);
    v->m_text->document()->setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    v->m_text->setFont(font);
    v->m_engine = new KSColoredTextViewer(v->m_text->document());
    if (!v->loadFile(path)) {
        delete v;
        return nullptr;
    }
    return v;
}

KSSourceViewerClass::~KSSourceViewerClass()
{
    delete m_syntaxMenu;
    delete m_syntaxItem;
    delete m_text; // the engine goes with it
}

bool KSSourceViewerClass::loadFile(const QString &path)
{
    auto bytes = pf::readRegularFile(path, pf::kMaxTextBytes);
    if (!bytes)
        return false;
    m_path = path;
    // UTF-8 when the bytes are UTF-8, otherwise Mac OS Roman (every byte
    // decodes); Save As writes back in the same encoding.
    auto utf8 = pf::decodeText(*bytes, 4);
    QString text;
    if (utf8) {
        m_encoding = 4;
        text = *utf8;
    } else {
        m_encoding = pf::Encoding::MacRoman;
        text = pf::decodeTextLenient(*bytes, pf::Encoding::MacRoman);
    }
    m_text->setPlainText(text);
    m_text->moveCursor(QTextCursor::Start);
    m_bytes = *bytes;
    m_textAsRead = m_text->toPlainText();
    // The definition claiming the extension as written, else the first.
    const SyntaxTables &t = KSColoredTextViewer::tables();
    QString file = definitionForExtension(t, QFileInfo(path).suffix());
    if (file.isEmpty())
        file = firstDefinition(t);
    m_engine->setSyntaxDictionaryFilename(file);
    return true;
}

void KSSourceViewerClass::openPath(const QString &path)
{
    loadFile(path);
}

void KSSourceViewerClass::reload()
{
    loadFile(m_path);
}

bool KSSourceViewerClass::saveToPath(const QString &path)
{
    // Text as read: the file's own bytes (its line ends and no-break spaces
    // included); an edited text in the encoding it was read with.
    const QString text = m_text->toPlainText();
    pf::Result<QByteArray> bytes = text == m_textAsRead ? pf::Result<QByteArray>(m_bytes)
                                                        : pf::encodeForSave(text, pf::TextEncoding{m_encoding, {}});
    return bytes && pf::writeFileAtomically(path, *bytes).ok();
}

void KSSourceViewerClass::setEditable(bool editable)
{
    m_text->setReadOnly(!editable);
    m_text->document()->setUndoRedoEnabled(editable);
}

QWidget *KSSourceViewerClass::view()
{
    return m_text;
}

QList<QAction *> KSSourceViewerClass::menuItems()
{
    if (!m_syntaxItem) {
        m_syntaxItem = new QAction(hilitorText("Syntax"));
        const SyntaxTables &t = KSColoredTextViewer::tables();
        if (!t.titles.isEmpty()) {
            m_syntaxMenu = new QMenu(hilitorText("SyntaxMenu"));
            m_syntaxMenu->setObjectName(QStringLiteral("SyntaxMenu"));
            for (const auto &[file, title] : t.titles) {
                QAction *a = m_syntaxMenu->addAction(title);
                a->setData(file);
                QObject::connect(a, &QAction::triggered, m_engine,
                                 [engine = m_engine, file = file] { engine->setSyntaxDictionaryFilename(file); });
            }
            m_syntaxItem->setMenu(m_syntaxMenu);
        }
    }
    return {m_syntaxItem};
}

void KSSourceViewerClass::performNextSearchActionForString(const QString &text)
{
    // Case-insensitive, forward from the end of the selection, no wrap.
    if (m_text->find(text))
        m_text->ensureCursorVisible();
}

} // namespace hilitor
