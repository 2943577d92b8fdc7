/*
 * Reads a file into memory and turns it into formatted text in a text browser, through the RTF
 * reader or as HTML. When a page needs a picture or style sheet, the browser asks its resource
 * hook, which answers by the loading rule for the document's path. Saving writes the document's
 * plain text and keeps the message of a failure for the caller.
 */
#include "kshtmlrtfviewer.h"

#include "panels/textpaths.h"
#include "viewer/htmlfile.h"
#include "viewer/keys.h"
#include "viewer/rtfreader.h"
#include "viewer/textfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

namespace pf {

RichTextView::RichTextView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
}

QVariant RichTextView::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    // Data held in the page itself is the document's own business.
    if (name.scheme() == QLatin1String("data"))
        return {};
    if (std::optional<QByteArray> bytes = loadHtmlResource(m_documentPath, name))
        return *bytes;
    // An empty answer, not a null one: the document would otherwise read
    // the file itself.
    return QByteArray("");
}

KSHtmlRtfViewer::KSHtmlRtfViewer() : m_text(new RichTextView) {}

KSHtmlRtfViewer::~KSHtmlRtfViewer()
{
    delete m_text;
}

std::unique_ptr<KSHtmlRtfViewer> KSHtmlRtfViewer::make(const QString &path)
{
    std::unique_ptr<KSHtmlRtfViewer> v(new KSHtmlRtfViewer);
    if (!v->openFile(path))
        return nullptr;
    return v;
}

QString KSHtmlRtfViewer::name()
{
    return QCoreApplication::translate("Viewer", "Html/Rtf");
}

QStringList KSHtmlRtfViewer::fileExtensions()
{
    return {"rtf", "html", "htm", "shtml", "phtml"};
}

int KSHtmlRtfViewer::classNumber() const
{
    return viewerclass::HtmlRtf;
}

QWidget *KSHtmlRtfViewer::view()
{
    return m_text;
}

bool KSHtmlRtfViewer::openFile(const QString &path)
{
    // A file that cannot be read returns before anything is changed, so the former text and path
    // stay.
    Result<QByteArray> bytes = readRegularFile(path, kMaxTextBytes);
    if (!bytes)
        return false;
    m_path = path;
    m_readError.clear();
    // Set before the text, because setting HTML can already ask for resources, which are resolved
    // against this path.
    m_text->setDocumentPath(path);
    QTextDocument *doc = m_text->document();
    // The name decides, not the content: "A.RTF" goes to the RTF reader, "a.phtml" and a name
    // without a suffix are read as HTML.
    if (QFileInfo(path).suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0) {
        doc->setDefaultFont(m_text->font());
        Result<void> r = readRtf(*bytes, doc);
        // A conversion error does not fail the opening; its message is kept for readError.
        if (!r)
            m_readError = r.error().message;
    } else {
        m_text->setHtml(decodeHtml(*bytes));
    }
    m_text->moveCursor(QTextCursor::Start);
    return true;
}

bool KSHtmlRtfViewer::saveToPath(const QString &path)
{
    return saveToBytes(textPaths::bytesOf(path));
}

bool KSHtmlRtfViewer::saveToBytes(const QByteArray &path)
{
    // The text as plain text, in UTF-8.
    Result<void> r = writeFileAtomically(path, m_text->toPlainText().toUtf8());
    if (!r) {
        m_saveError = r.error().message;
        return false;
    }
    m_saveError.clear();
    return true;
}

void KSHtmlRtfViewer::performNextSearchActionForString(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor from = m_text->textCursor();
    // Starts behind the last match, so the same text asked again finds the next one. At the end of
    // the document the search does not wrap, and the cursor stays.
    from.setPosition(from.selectionEnd());
    const QTextCursor found = m_text->document()->find(text, from);
    if (found.isNull())
        return;
    m_text->setTextCursor(found);
    m_text->ensureCursorVisible();
}

} // namespace pf
