#pragma once
// A text held once, whole, with where each of its lines starts: what a
// read-only view of a big text shows from, without a record per line. The
// breaks are those of the text (LF, CRLF, a lone CR, U+2029, U+FDD0,
// U+FDD1), each kept where it is. A line longer than kMaxLineChars is held
// as several lines of at most that many characters (never between the two
// halves of a surrogate pair): a view lays out a line at a time, and one of
// megabytes (a minified file) would hold it up. Built on a worker, then
// handed over (moved) to the view; read-only afterwards.
#include <QString>

#include <cstdint>
#include <vector>

namespace pf {

class TextLines {
public:
    static constexpr qsizetype kMaxLineChars = 4096;

    TextLines() = default;
    explicit TextLines(QString text);

    const QString &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    // At least one line (an empty text is one empty line).
    qsizetype lineCount() const;
    qsizetype lineStart(qsizetype line) const;
    // Where the line's characters end: before its break (a piece of a longer
    // line has none).
    qsizetype lineEnd(qsizetype line) const;
    QStringView lineText(qsizetype line) const
    {
        return QStringView(m_text).mid(lineStart(line), lineEnd(line) - lineStart(line));
    }
    // The line a position is in; a position inside a break belongs to the
    // line the break ends.
    qsizetype lineOf(qsizetype pos) const;
    // The characters from..to with every break as "\n" (as a copy from a
    // text view gives them).
    QString plainText(qsizetype from, qsizetype to) const;
    // The next match of needle, not case-sensitive, starting at from; -1:
    // none.
    qsizetype find(const QString &needle, qsizetype from) const;
    // The memory the line index takes.
    qsizetype indexBytes() const;

private:
    QString m_text;
    // Where every line but the first starts: 32-bit offsets while they fit.
    std::vector<quint32> m_starts32;
    std::vector<qint64> m_starts64;
    bool m_wide = false;
};

} // namespace pf
