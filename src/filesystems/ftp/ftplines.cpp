/*
 * Cuts a server's byte stream into lines, assembles the lines into replies, and converts text
 * between server bytes and QString. LineSplitter takes bytes through append and accepts LF, CR, CR
 * LF, LF CR and CR CR LF as line ends; because an end may be split between two reads, its state
 * survives from call to call. ReplyAssembler is then fed line by line until it reports Done or
 * Invalid.
 */
#include "ftplines.h"

#include "base/encodings.h"
#include "base/filenames.h"

namespace pf::ftp {

void LineSplitter::append(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    if (m_swallow != None) {
        // takeLineIdle has already ended a line on half of a line end. If the other half comes
        // first now, it is dropped, or it would show up as an empty line; another byte is kept as
        // text.
        const char want = m_swallow == SwallowLF ? '\n' : '\r';
        m_swallow = None;
        if (data[0] == want) {
            ++data;
            --size;
        }
    }
    compact();
    m_buffer.append(data, size);
}

void LineSplitter::clear()
{
    m_buffer.clear();
    m_start = m_scan = 0;
    m_endStart = -1;
    m_state = Text;
    m_swallow = None;
    m_overlong = false;
}

void LineSplitter::compact()
{
    // Drop consumed bytes once they are the larger part of the buffer.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_scan -= m_start;
        if (m_endStart >= 0)
            m_endStart -= m_start;
        m_start = 0;
    }
}

std::optional<QByteArray> LineSplitter::finishLine(qsizetype textEnd, qsizetype consumedEnd)
{
    QByteArray line = m_buffer.mid(m_start, textEnd - m_start);
    m_start = consumedEnd;
    m_scan = consumedEnd;
    m_endStart = -1;
    m_state = Text;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = m_scan = 0;
    }
    return line;
}

// Scanning resumes at m_scan, so bytes are not searched again for each append. A line end at the
// very end of the buffer gives nothing yet, as the next byte may belong to it.
std::optional<QByteArray> LineSplitter::takeLine()
{
    const char *d = m_buffer.constData();
    const qsizetype n = m_buffer.size();
    for (; m_scan < n; ++m_scan) {
        const char c = d[m_scan];
        switch (m_state) {
        case Text:
            if (c == '\n' || c == '\r') {
                m_endStart = m_scan;
                m_state = c == '\n' ? AfterLF : AfterCR;
            }
            break;
        case AfterCR:
            if (c == '\n')
                return finishLine(m_endStart, m_scan + 1);
            if (c == '\r') {
                m_state = AfterCRCR;
                break;
            }
            // Only the CR is consumed, so c is scanned again as the start of the next line: "a",
            // CR, "b" gives "a" and leaves "b".
            return finishLine(m_endStart, m_endStart + 1);
        case AfterLF:
            if (c == '\r')
                return finishLine(m_endStart, m_scan + 1);
            return finishLine(m_endStart, m_endStart + 1);
        case AfterCRCR:
            if (c == '\n')
                return finishLine(m_endStart, m_scan + 1);
            // The first CR ends the line; the second starts the next one.
            return finishLine(m_endStart, m_endStart + 1);
        }
    }
    if (m_state == Text && n - m_start > m_maxLine)
        m_overlong = true;
    return std::nullopt;
}

// For a stream that has ended: text without a line end counts as a line. To be called until it
// gives nothing, since "a" CR CR yields "a" and then an empty line.
std::optional<QByteArray> LineSplitter::takeLineAtEnd()
{
    if (auto line = takeLine())
        return line;
    if (m_overlong || m_start == m_buffer.size())
        return std::nullopt;
    switch (m_state) {
    case Text:
        return finishLine(m_buffer.size(), m_buffer.size());
    case AfterCR:
    case AfterLF:
    case AfterCRCR:
        return finishLine(m_endStart, m_endStart + 1);
    }
    return std::nullopt;
}

// For a pause in the stream: a line whose end may be incomplete is given out now, and m_swallow
// tells append which late byte to drop. Unfinished text stays.
std::optional<QByteArray> LineSplitter::takeLineIdle()
{
    if (auto line = takeLine())
        return line;
    switch (m_state) {
    case Text:
        return std::nullopt;
    case AfterCR:
        m_swallow = SwallowLF;
        return finishLine(m_endStart, m_buffer.size());
    case AfterLF:
        m_swallow = SwallowCR;
        return finishLine(m_endStart, m_buffer.size());
    case AfterCRCR:
        // CR CR: taken as one end, as CR CR LF would be.
        m_swallow = SwallowLF;
        return finishLine(m_endStart, m_buffer.size());
    }
    return std::nullopt;
}

int replyCode(const QString &line)
{
    if (line.size() < 3)
        return -1;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        const QChar c = line.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        code = code * 10 + (c.unicode() - '0');
    }
    return code;
}

void ReplyAssembler::reset()
{
    m_reply = FtpReply{};
    m_prefix.clear();
    m_multi = false;
    m_started = false;
}

ReplyAssembler::Status ReplyAssembler::addLine(const QString &line)
{
    if (!m_started) {
        reset();
        if (line.size() < 4)
            return Status::Invalid;
        const int code = replyCode(line);
        // Covers the -1 of a line without three digits as well as codes such as 099.
        if (code < 100)
            return Status::Invalid;
        m_started = true;
        m_reply.code = code;
        m_reply.lastLine = line;
        m_reply.message = line + QLatin1Char('\n');
        if (line.at(3) == QLatin1Char('-')) {
            m_multi = true;
            // A reply opened by "230-" ends at the first line starting with "230 "; lines between,
            // even "230-more", are only collected.
            m_prefix = line.left(3) + QLatin1Char(' ');
            return Status::NeedMore;
        }
        m_started = false;
        return Status::Done;
    }
    m_reply.message += line;
    m_reply.message += QLatin1Char('\n');
    m_reply.lastLine = line;
    if (m_reply.message.size() > m_maxMessage) {
        m_started = false;
        return Status::Invalid;
    }
    if (line.startsWith(m_prefix)) {
        m_started = false;
        return Status::Done;
    }
    return Status::NeedMore;
}

QString serverText(const QByteArray &bytes, quint32 encoding)
{
    if (encoding != Encoding::UTF8) {
        if (auto text = decodeText(bytes, encoding))
            return text.value();
    }
    return fileNames::editableText(bytes);
}

// Text holding kept bytes skips the encoder, so that what serverText passed through editableText
// returns by its counterpart. Text the encoding cannot express goes the same way.
QByteArray serverBytes(const QString &text, quint32 encoding)
{
    if (encoding != Encoding::UTF8 && !fileNames::holdsKeptBytes(text)) {
        if (auto bytes = encodeText(text, encoding))
            return bytes.value();
    }
    return fileNames::bytesOfEditableText(text);
}

} // namespace pf::ftp
