/*
 * One pass over the text collects where the lines after the first start, and later answers are
 * worked out from that sorted list: a start is looked up, an end is found by looking back from the
 * next start, and a position's line comes from a binary search. At most one of the two vectors is
 * filled, chosen by m_wide in the constructor, so lineCount, lineStart and lineOf ask m_wide
 * first. What counts as a break is decided in breakAt, which the scan, lineEnd and plainText
 * share.
 */
#include "textlines.h"

#include <algorithm>
#include <limits>

namespace pf {

namespace {

// The length of the break that starts at i, 0 when none does.
int breakAt(const char16_t *d, qsizetype n, qsizetype i)
{
    switch (d[i]) {
    case u'\n':
    case 0x2029:
    case 0xFDD0:
    case 0xFDD1:
        return 1;
    case u'\r':
        return i + 1 < n && d[i + 1] == u'\n' ? 2 : 1;
    default:
        return 0;
    }
}

template <typename T>
void collectStarts(const QString &text, std::vector<T> &starts)
{
    const char16_t *d = QStringView(text).utf16();
    const qsizetype n = text.size();
    qsizetype last = 0; // where the line going on started
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        // Every break is a character up to CR or in U+2029..U+FDD1.
        if (c > u'\r' && c < 0x2029) {
            // A long line goes on as another, but not in a surrogate pair.
            if (i - last >= TextLines::kMaxLineChars && !QChar::isLowSurrogate(c)) {
                // 10000 letters without a break give the starts 4096 and 8192, so three lines.
                starts.push_back(T(i));
                last = i;
            }
            continue;
        }
        if (const int len = breakAt(d, n, i)) {
            // Steps over the LF of a CRLF, which would otherwise count as a second break. A break
            // at the very end still adds a start, equal to the text's size: an empty last line.
            i += len - 1;
            starts.push_back(T(i + 1));
            last = i + 1;
        } else if (i - last >= TextLines::kMaxLineChars && !QChar::isLowSurrogate(c)) {
            starts.push_back(T(i));
            last = i;
        }
    }
    starts.shrink_to_fit();
}

} // namespace

TextLines::TextLines(QString text) : m_text(std::move(text))
{
    // A start can equal the size, so the size itself must fit in 32 bits.
    m_wide = m_text.size() > qsizetype(std::numeric_limits<quint32>::max());
    if (m_wide)
        collectStarts(m_text, m_starts64);
    else
        collectStarts(m_text, m_starts32);
}

qsizetype TextLines::lineCount() const
{
    return 1 + qsizetype(m_wide ? m_starts64.size() : m_starts32.size());
}

qsizetype TextLines::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    if (line >= lineCount())
        return m_text.size();
    return m_wide ? qsizetype(m_starts64[size_t(line - 1)]) : qsizetype(m_starts32[size_t(line - 1)]);
}

qsizetype TextLines::lineEnd(qsizetype line) const
{
    if (line + 1 >= lineCount())
        return m_text.size();
    const qsizetype next = lineStart(line + 1);
    const char16_t *d = QStringView(m_text).utf16();
    // The character before the next start is the last one of a break, or plain text where a long
    // line was cut.
    if (!breakAt(d, m_text.size(), next - 1))
        return next; // a piece of a longer line
    // In "ab\r\ncd" the next start is 4 and the line ends at 2.
    return next >= 2 && d[next - 1] == u'\n' && d[next - 2] == u'\r' ? next - 2 : next - 1;
}

qsizetype TextLines::lineOf(qsizetype pos) const
{
    if (m_wide)
        return qsizetype(std::upper_bound(m_starts64.begin(), m_starts64.end(), qint64(pos)) - m_starts64.begin());
    // Compared in 64 bits, so that a large pos is not cut down to a small one.
    return qsizetype(std::upper_bound(m_starts32.begin(), m_starts32.end(), quint64(std::max<qsizetype>(0, pos)),
                                      [](quint64 p, quint32 s) { return p < s; }) -
                     m_starts32.begin());
}

QString TextLines::plainText(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    QString out;
    out.reserve(to - from);
    const char16_t *d = QStringView(m_text).utf16();
    const qsizetype n = m_text.size();
    qsizetype run = from;
    for (qsizetype i = from; i < to; ++i) {
        const int len = breakAt(d, n, i);
        if (!len)
            continue;
        out.append(QStringView(d + run, i - run));
        out.append(QLatin1Char('\n'));
        i += len - 1;
        // A range that ends between CR and LF still gives one "\n"; the limit keeps run from
        // passing to.
        run = std::min(i + 1, to);
    }
    out.append(QStringView(d + run, to - run));
    return out;
}

qsizetype TextLines::find(const QString &needle, qsizetype from) const
{
    if (needle.isEmpty())
        return -1;
    return m_text.indexOf(needle, std::clamp<qsizetype>(from, 0, m_text.size()), Qt::CaseInsensitive);
}

qsizetype TextLines::indexBytes() const
{
    return qsizetype(m_starts32.capacity() * sizeof(quint32) + m_starts64.capacity() * sizeof(qint64));
}

} // namespace pf
