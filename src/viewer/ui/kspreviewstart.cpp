/*
 * Shows the first bytes of a file as text under a note, or a note alone, using the plain-text base
 * class for the text. The constructor puts the base's text view into a box below the label, and
 * both factories build on that. The box is what callers place, so the destructor must separate the
 * two owners before either widget is freed.
 */
#include "kspreviewstart.h"

#include "base/encodings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace pf {

namespace {

QString previewText(const char *s)
{
    return QCoreApplication::translate("Viewer", s);
}

} // namespace

KSPreviewStartViewer::KSPreviewStartViewer()
{
    m_box = new QWidget;
    m_box->setObjectName(QStringLiteral("PreviewStart"));
    auto *column = new QVBoxLayout(m_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("PreviewStartNote"));
    m_note->setWordWrap(true);
    m_note->setContentsMargins(6, 4, 6, 4);
    column->addWidget(m_note);
    // The layout makes the box the parent of the text view, which is why the destructor has to
    // undo this.
    column->addWidget(textView(), 1);
}

KSPreviewStartViewer::~KSPreviewStartViewer()
{
    // The text view is the base's to free: it leaves the box first.
    if (textView())
        textView()->setParent(nullptr);
    delete m_box.data();
}

std::unique_ptr<KSPreviewStartViewer> KSPreviewStartViewer::make(const QString &path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const qint64 size = QFileInfo(path).size();
    QByteArray bytes = f.read(limit);
    // An empty read of a file that has a size counts as a failure; a file of size 0 goes on and is
    // shown with no text.
    if (bytes.isEmpty() && size > 0)
        return nullptr;
    // Cut at the start of a UTF-8 sequence, so the last character is whole.
    if (bytes.size() == limit) {
        qsizetype end = bytes.size();
        // With E2 82 at the end, 82 is dropped here and E2 by the test below. A two-byte character
        // that ends exactly at the limit, such as C3 A9, is dropped as well.
        for (int back = 0; back < 4 && end > 0 && (uchar(bytes[end - 1]) & 0xC0) == 0x80; ++back)
            --end;
        if (end > 0 && uchar(bytes[end - 1]) >= 0xC0)
            --end;
        bytes.truncate(end);
    }
    std::unique_ptr<KSPreviewStartViewer> v(new KSPreviewStartViewer);
    v->m_path = path;
    auto utf8 = decodeText(bytes, 4);
    v->showText(utf8 ? *utf8 : decodeTextLenient(bytes, Encoding::MacRoman));
    const QLocale locale;
    v->m_note->setText(previewText("The file is too large to preview whole (%1): its first %2 are shown. "
                                   "View it to see all of it.")
                           .arg(locale.formattedDataSize(size), locale.formattedDataSize(limit)));
    return v;
}

std::unique_ptr<KSPreviewStartViewer> KSPreviewStartViewer::note(const QString &text)
{
    std::unique_ptr<KSPreviewStartViewer> v(new KSPreviewStartViewer);
    v->m_note->setText(text);
    v->textView()->hide();
    return v;
}

QWidget *KSPreviewStartViewer::view()
{
    return m_box;
}

QString KSPreviewStartViewer::noteText() const
{
    return m_note->text();
}

} // namespace pf
