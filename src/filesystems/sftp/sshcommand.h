#pragma once
// SSHCommand: one SFTP (version 3) packet being built or parsed, and the
// framing of packets on a byte stream (uint32 length, then the payload).
//
// Every read is bounded by the bytes the packet holds: a field that runs
// past the end, or a string count larger than what is left, makes the read
// fail and marks the packet as failed; nothing outside the buffer is read.
// Payloads over 262144 bytes are refused by the frame reader.
//
// Threads: a packet belongs to one thread at a time.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace pf::sftp {

constexpr quint32 kMaxPacket = 262144; // largest payload accepted (0x40000)

// Message types (SFTP version 3).
enum MessageType : quint8 {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_READ = 5,
    FXP_WRITE = 6,
    FXP_LSTAT = 7,
    FXP_FSTAT = 8,
    FXP_SETSTAT = 9,
    FXP_FSETSTAT = 10,
    FXP_OPENDIR = 11,
    FXP_READDIR = 12,
    FXP_REMOVE = 13,
    FXP_MKDIR = 14,
    FXP_RMDIR = 15,
    FXP_REALPATH = 16,
    FXP_STAT = 17,
    FXP_RENAME = 18,
    FXP_READLINK = 19,
    FXP_SYMLINK = 20,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
    FXP_DATA = 103,
    FXP_NAME = 104,
    FXP_ATTRS = 105,
    FXP_EXTENDED = 200,
    FXP_EXTENDED_REPLY = 201,
};

// Status codes: 0 OK, 1 end of file, 2 no such file; anything else is a
// failure.
enum StatusCode : quint32 { FX_OK = 0, FX_EOF = 1, FX_NO_SUCH_FILE = 2 };

// Attribute flags.
enum AttrFlag : quint32 {
    ATTR_SIZE = 0x00000001,
    ATTR_UIDGID = 0x00000002,
    ATTR_PERMISSIONS = 0x00000004,
    ATTR_ACMODTIME = 0x00000008,
    ATTR_EXTENDED = 0x80000000,
};

// Open flags.
enum OpenFlag : quint32 {
    FXF_READ = 0x01,
    FXF_WRITE = 0x02,
    FXF_APPEND = 0x04,
    FXF_CREAT = 0x08,
    FXF_TRUNC = 0x10,
    FXF_EXCL = 0x20,
};

// An attribute record; fields absent from the wire are 0. Extended pairs
// are read and discarded.
struct SftpAttrs {
    quint32 flags = 0;
    quint64 size = 0;
    quint32 uid = 0;
    quint32 gid = 0;
    quint32 permissions = 0;
    quint32 atime = 0;
    quint32 mtime = 0;

    bool isDirectory() const { return (flags & ATTR_PERMISSIONS) && (permissions & 0170000) == 0040000; }
    bool isLink() const { return (flags & ATTR_PERMISSIONS) && (permissions & 0170000) == 0120000; }
};

class SSHCommand {
public:
    SSHCommand() = default;

    void clear();
    int length() const { return int(m_data.size()); }
    const QByteArray &data() const { return m_data; }
    QByteArray &buffer() { return m_data; }
    // Replaces the content by a received payload; the cursor goes to 0.
    void setPayload(QByteArray payload);

    void addChar(quint8 c);
    void addInt(quint32 v);
    void addInt64(quint64 v);
    // A string of the text's UTF-8 bytes; the count is the byte count.
    void addString(const QString &text);
    // A string of raw bytes (names in the session's encoding, handles).
    void addBytes(const QByteArray &bytes);
    void addBytes(const char *bytes, quint32 length);
    // Flags, then the fields they name; extended pairs are never written.
    void encodeAttrs(const SftpAttrs &attrs);
    void appendCommand(const SSHCommand &other) { m_data.append(other.m_data); }
    void appendBytes(const char *bytes, int length) { m_data.append(bytes, length); }

    // Reads at the cursor. Nothing when the field runs past the end; the
    // packet is then failed() for good.
    std::optional<quint8> getChar();
    std::optional<quint32> getInt();
    std::optional<quint64> getInt64();
    // A string's raw bytes; nothing when its count exceeds 262144 ("String
    // is too long") or the bytes left.
    std::optional<QByteArray> getBuffer();
    // The same as text in a platform text-encoding number, bytes that do
    // not decode kept as they are (ftp::serverText); nothing when the
    // packet is too short.
    std::optional<QString> getString(quint32 encoding);
    std::optional<SftpAttrs> decodeAttrs();
    // Moves the cursor past a string without copying it.
    bool skipString();

    quint32 offset() const { return m_offset; }
    quint32 remaining() const { return quint32(m_data.size()) - m_offset; }
    bool failed() const { return m_failed; }

    // "SSH2_FXP_…" by the first byte for requests, "" for VERSION,
    // "Unknown Command" for anything else.
    QString commandToText() const;
    // The reply's name by its first byte; nothing for DATA and unknown types.
    std::optional<QString> replyToText() const;

private:
    bool need(quint32 n);
    QByteArray m_data;
    quint32 m_offset = 0;
    bool m_failed = false;
};

// One entry of a NAME reply.
struct NameEntry {
    QByteArray name;     // as the server sent it
    QByteArray longName; // the ls -l line
    SftpAttrs attrs;
};

// The body of a NAME reply (after type and id): its entries, or nothing
// when the packet is cut or its count cannot be right.
std::optional<std::vector<NameEntry>> parseNameReply(SSHCommand &packet);

// The body of a STATUS reply (after type and id): the code and the
// server's message (empty when it sent none).
struct StatusReply {
    quint32 code = 0;
    QByteArray message;
};
std::optional<StatusReply> parseStatusReply(SSHCommand &packet);

// Splits a byte stream into packets. Feed what arrives; take packets while
// they are complete. A length over 262144 is an error and the stream
// cannot continue.
class FrameReader {
public:
    enum class Status { NeedMore, Packet, TooLong };
    void feed(const char *bytes, size_t n);
    // Room for up to n more bytes at the end, to read into directly;
    // commit(k) keeps the first k of them. Nothing else between the two.
    char *reserve(size_t n);
    void commit(size_t k);
    // The payload length the next frame announces, once its four bytes are
    // here (and no payload waits in putBack).
    std::optional<quint32> nextLength() const;
    // Takes the next frame's length and up to n of its payload's bytes
    // that are here into dst, for the caller to read the rest in place;
    // answers how many it copied.
    size_t takeHead(char *dst, size_t n);
    // The payload so completed: next() answers it first.
    void putBack(QByteArray payload);
    // Packet: *payload holds the next packet's payload.
    Status next(QByteArray *payload);
    // Bytes received and not yet taken.
    size_t pending() const { return size_t(m_buffer.size()) - m_start; }
    // The length announced by the frame that was refused.
    quint32 refusedLength() const { return m_refused; }

private:
    void compact();

    QByteArray m_buffer;
    size_t m_start = 0;
    size_t m_reserved = 0; // where reserve's room begins
    quint32 m_refused = 0;
    std::optional<QByteArray> m_ready; // from putBack
};

// The frame of a payload: its uint32 length (big-endian).
QByteArray frameHeader(quint32 length);

} // namespace pf::sftp
