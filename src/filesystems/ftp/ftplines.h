#pragma once
// The pure parts of the FTP control connection, kept apart from sockets so
// that tests and fuzz targets drive them with any chunking:
//  - LineSplitter: the end-of-line machine. A line ends with CR LF, LF CR,
//    CR CR LF, a lone CR or a lone LF; the scan resumes where it stopped
//    when more bytes arrive.
//  - ReplyAssembler: gathers lines into one reply (single or multi-line).
#include <QByteArray>
#include <QString>
#include <optional>

namespace pf::ftp {

class LineSplitter {
public:
    // Lines longer than maxLine bytes are an error (overlong()).
    explicit LineSplitter(qsizetype maxLine = 64 * 1024) : m_maxLine(maxLine) {}

    void append(const char *data, qsizetype size);
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }

    // The next line whose end is known, without its end bytes.
    std::optional<QByteArray> takeLine();
    // No more bytes will come: the rest is a line (a begun end counts).
    std::optional<QByteArray> takeLineAtEnd();
    // No bytes are waiting now: a line end that still needs one more byte
    // to tell its length is decided as it stands, and the byte that would
    // have continued it is dropped when it comes.
    std::optional<QByteArray> takeLineIdle();

    bool overlong() const { return m_overlong; }
    bool isEmpty() const { return m_buffer.size() == m_start; }
    qsizetype pending() const { return m_buffer.size() - m_start; }
    void clear();

private:
    enum State {
        Text,      // inside the line's text
        AfterCR,   // a CR began the line end
        AfterLF,   // an LF began the line end
        AfterCRCR, // CR CR so far
    };
    enum Swallow { None, SwallowLF, SwallowCR };

    std::optional<QByteArray> finishLine(qsizetype textEnd, qsizetype consumedEnd);
    void compact();

    QByteArray m_buffer;
    qsizetype m_start = 0;   // first unconsumed byte
    qsizetype m_scan = 0;    // next byte to scan (absolute)
    qsizetype m_endStart = -1;
    State m_state = Text;
    Swallow m_swallow = None;
    qsizetype m_maxLine;
    bool m_overlong = false;
};

// One server reply.
struct FtpReply {
    int code = 0;       // the reply code (three digits)
    QString lastLine;   // the last line
    QString message;    // all lines, each followed by a line feed
};

class ReplyAssembler {
public:
    enum class Status { NeedMore, Done, Invalid };
    explicit ReplyAssembler(qsizetype maxMessage = 1024 * 1024) : m_maxMessage(maxMessage) {}
    // Feeds one decoded line. Invalid: a first line shorter than four
    // characters or without a three-digit code, or a reply over the limit.
    Status addLine(const QString &line);
    const FtpReply &reply() const { return m_reply; }
    void reset();

private:
    FtpReply m_reply;
    QString m_prefix; // "NNN " closing a multi-line reply
    bool m_multi = false;
    bool m_started = false;
    qsizetype m_maxMessage;
};

// The leading three-digit code of a reply line, or -1.
int replyCode(const QString &line);

// What a server sends (replies, listings) as the text a session works with,
// and that text back into the bytes commands send. Names are bytes: in
// UTF-8 (encoding 4) every byte that is not valid UTF-8 stays a character
// of its own (fileNames::editableText), so a name goes back to the server
// exactly as it was listed. In another chosen encoding the bytes decode in
// it where they can; where they cannot they are kept as in UTF-8.
QString serverText(const QByteArray &bytes, quint32 encoding);
QByteArray serverBytes(const QString &text, quint32 encoding);

} // namespace pf::ftp
