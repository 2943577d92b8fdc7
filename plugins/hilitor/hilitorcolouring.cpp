#include "hilitorcolouring.h"

#include "plistreader.h"

#include "base/userdefaults.h"

#include <QColor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocument>

namespace hilitor {

namespace {

// The mark of a run, kept in the text's format (the edit widening reads it).
constexpr int kMarkProperty = QTextFormat::UserProperty + 1;

QString &bundlePath()
{
    static QString path;
    return path;
}

const QVariantMap &colorDefaults()
{
    static const QVariantMap map = [] {
        const QString file = bundlePath() + QStringLiteral("/Resources/SyntaxColorDefaults.plist");
        const PlistResult r = readPlistFile(file);
        if (!r.ok())
            qWarning().noquote() << "Hilitor:" << file << "does not read as a dictionary:" << r.error;
        return r.dictionary;
    }();
    return map;
}

QTextCharFormat baseFormat()
{
    QTextCharFormat f;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    f.setFont(font);
    f.setForeground(QGuiApplication::palette().text());
    return f;
}

} // namespace

// Colouring.

int markProperty()
{
    return kMarkProperty;
}

KSColoredTextViewer::KSColoredTextViewer(QTextDocument *document) : QObject(document), m_doc(document)
{
    connect(m_doc, &QTextDocument::contentsChange, this, &KSColoredTextViewer::processEditing);
}

void KSColoredTextViewer::setBundlePath(const QString &path)
{
    bundlePath() = path;
}

const SyntaxTables &KSColoredTextViewer::tables()
{
    static const SyntaxTables t = buildSyntaxTables(syntaxFolders(bundlePath()));
    return t;
}

QVariant KSColoredTextViewer::defaultsValue(const QString &key)
{
    const QVariant own = pf::UserDefaults::standard().objectForKey(key);
    return own.isValid() ? own : colorDefaults().value(key);
}

void KSColoredTextViewer::setSyntaxDictionaryFilename(const QString &path)
{
    m_file = path;
    const PlistResult r = readPlistFile(path);
    m_definition = r.ok() ? r.dictionary : QVariantMap();
    recolorCompleteFile();
}

void KSColoredTextViewer::recolorCompleteFile()
{
    recolorRange({0, m_doc->characterCount() - 1});
}

void KSColoredTextViewer::recolorRange(Range range)
{
    QTextDocument *doc = m_doc;
    const qsizetype total = doc->characterCount() - 1; // without the closing separator
    range.start = std::clamp<qsizetype>(range.start, 0, total);
    range.length = std::clamp<qsizetype>(range.length, 0, total - range.start);
    if (m_busy || range.length == 0)
        return;
    m_busy = true;
    // The text as the document holds it, positions one to one, with its
    // block separators as line breaks.
    QString text = doc->toRawText().mid(range.start, range.length);
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QList<Run> fresh = colourText(text, m_definition, &KSColoredTextViewer::defaultsValue);

    QTextCursor c(doc);
    c.beginEditBlock();
    c.setPosition(int(range.start));
    c.setPosition(int(range.start + range.length), QTextCursor::KeepAnchor);
    const QTextCharFormat base = baseFormat();
    c.setCharFormat(base);
    QTextCharFormat f = base;
    for (const Run &run : fresh) {
        f.setForeground(QColor::fromRgbF(float(run.colour.r), float(run.colour.g), float(run.colour.b),
                                         float(run.colour.a)));
        f.setProperty(kMarkProperty, run.mark);
        c.setPosition(int(range.start + run.start));
        c.setPosition(int(range.start + run.start + run.length), QTextCursor::KeepAnchor);
        c.setCharFormat(f);
    }
    c.endEditBlock();
    replaceRuns(m_runs, range, fresh);
    m_busy = false;
}

void KSColoredTextViewer::processEditing(int position, int removed, int added)
{
    if (m_busy)
        return;
    moveRuns(m_runs, position, removed, added);
    QTextDocument *doc = m_doc;
    const bool undoing = false; // the document reports undo and redo as ordinary edits of their range
    QString text = doc->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const Range r = rangeToRecolour(text, position, added, qsizetype(added) - removed, undoing, m_runs);
    if (r.length > 0)
        QMetaObject::invokeMethod(this, [this, r] { recolorRange(r); }, Qt::QueuedConnection);
}

} // namespace hilitor
