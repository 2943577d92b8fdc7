#include "ksplaintextviewer.h"

#include "base/encodings.h"
#include "base/userdefaults.h"
#include "viewer/keys.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace pf {

KSPlainTextViewer::KSPlainTextViewer()
{
    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    m_text->setUndoRedoEnabled(false);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setFrameShape(QFrame::NoFrame);
    m_wraps = viewerkeys::PlainTextWrapStrings.value();
    m_text->setLineWrapMode(m_wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

KSPlainTextViewer::~KSPlainTextViewer()
{
    delete m_encodingMenu;
    delete m_encodingItem;
    delete m_text;
}

std::unique_ptr<KSPlainTextViewer> KSPlainTextViewer::make(const QString &path)
{
    std::unique_ptr<KSPlainTextViewer> v(new KSPlainTextViewer);
    v->generateMenuItems();
    if (!v->openFile(path))
        return nullptr;
    return v;
}

QString KSPlainTextViewer::name()
{
    return QCoreApplication::translate("Viewer", "Plain Text");
}

QStringList KSPlainTextViewer::fileExtensions()
{
    return {QString(), QStringLiteral("txt")};
}

int KSPlainTextViewer::classNumber() const
{
    return viewerclass::PlainText;
}

QWidget *KSPlainTextViewer::view()
{
    return m_text;
}

QList<QAction *> KSPlainTextViewer::menuItems()
{
    if (!m_encodingItem)
        return {};
    return {m_encodingItem};
}

void KSPlainTextViewer::generateMenuItems()
{
    const QString title = QCoreApplication::translate("Viewer", "Encoding");
    m_encodingMenu = new QMenu(title);
    m_encodingMenu->setObjectName(QStringLiteral("EncodingMenu"));
    for (const EncodingInfo &e : availableEncodings()) {
        QAction *a = m_encodingMenu->addAction(QString::fromUtf8(e.displayName));
        a->setData(e.number);
        const quint32 number = e.number;
        connect(a, &QAction::triggered, this, [this, number] { getEncoding(number); });
    }
    m_encodingItem = new QAction(title);
    m_encodingItem->setMenu(m_encodingMenu);
}

void KSPlainTextViewer::showText(const QString &text)
{
    const bool blocked = m_text->document()->blockSignals(true);
    m_text->setPlainText(text);
    m_text->document()->setModified(false);
    m_text->document()->blockSignals(blocked);
    m_text->moveCursor(QTextCursor::Start);
}

bool KSPlainTextViewer::openFile(const QString &path)
{
    m_path = path;
    Result<QByteArray> bytes = readRegularFile(path, kMaxTextBytes);
    if (!bytes)
        return false;
    LoadedText t = decodeDefault(*bytes);
    m_encoding = t.encoding;
    showText(t.text);
    return true;
}

bool KSPlainTextViewer::getEncoding(quint32 encoding)
{
    Result<QByteArray> bytes = readRegularFile(m_path, kMaxTextBytes);
    if (!bytes)
        return false;
    Result<LoadedText> t = decodeWith(*bytes, encoding);
    if (!t) {
        QApplication::beep();
        return false;
    }
    m_encoding = t->encoding;
    showText(t->text);
    if (m_edited)
        m_edited(false);
    return true;
}

bool KSPlainTextViewer::saveToPath(const QString &path)
{
    TextEncoding used;
    const QByteArray bytes = encodeForSave(m_text->toPlainText(), m_encoding, &used);
    Result<void> r = writeFileAtomically(path, bytes);
    if (!r) {
        m_saveError = r.error().message;
        return false;
    }
    m_saveError.clear();
    // Later saves go on in what was written (UTF-16 once a character needed it).
    m_encoding = used;
    return true;
}

void KSPlainTextViewer::setEditable(bool editable)
{
    m_text->setReadOnly(!editable);
    m_text->setUndoRedoEnabled(editable);
}

void KSPlainTextViewer::performNextSearchActionForString(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor from = m_text->textCursor();
    from.setPosition(from.selectionEnd());
    const QTextCursor found = m_text->document()->find(text, from);
    if (found.isNull())
        return;
    m_text->setTextCursor(found);
    m_text->ensureCursorVisible();
}

bool KSPlainTextViewer::setWrapStrings(bool wrap)
{
    m_wraps = wrap;
    m_text->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    viewerkeys::PlainTextWrapStrings.write(wrap);
    return true;
}

void KSPlainTextViewer::viewPlacedHandler()
{
    if (m_observing)
        return;
    m_observing = true;
    connect(m_text->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
        if (m_edited)
            m_edited(changed);
    });
}

void KSPlainTextViewer::setUnedited()
{
    m_text->document()->setModified(false);
}

} // namespace pf
