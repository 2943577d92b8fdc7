/*
 * Builds and reads SFTP packet payloads and cuts the incoming byte stream into packets. Outgoing
 * fields are appended in wire order, and frameHeader makes the length prefix that precedes a
 * payload. Incoming bytes enter FrameReader through feed, or reserve and commit; next hands out a
 * whole payload, which setPayload loads for the getters to read front to back. The getters share
 * one offset and one failure flag, so a short or malformed field makes the later reads fail too.
 */
#include "sshcommand.h"

#include "base/encodings.h"
#include "filesystems/ftp/ftplines.h"

#include <QLoggingCategory>
#include <QtEndian>

#include <cstring>

Q_LOGGING_CATEGORY(lcSftp, "pf.sftp")

namespace pf::sftp {

void SSHCommand::clear()
{
    m_data.clear();
    m_offset = 0;
    m_failed = false;
}

void SSHCommand::setPayload(QByteArray payload)
{
    m_data = std::move(payload);
    m_offset = 0;
    m_failed = false;
}

void SSHCommand::addChar(quint8 c)
{
    m_data.append(char(c));
}

// Integers go out in network byte order: 258 becomes 00 00 01 02.
void SSHCommand::addInt(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    m_data.append(b, 4);
}

void SSHCommand::addInt64(quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    m_data.append(b, 8);
}

void SSHCommand::addString(const QString &text)
{
    addBytes(text.toUtf8());
}

void SSHCommand::addBytes(const QByteArray &bytes)
{
    addBytes(bytes.constData(), quint32(bytes.size()));
}

void SSHCommand::addBytes(const char *bytes, quint32 length)
{
    addInt(length);
    m_data.append(bytes, qsizetype(length));
}

// The extended flag is masked out because no extended pairs are written; left set, it would make
// the receiver look for a pair count that isn't there. The remaining fields must follow in exactly
// this order, since only the flags tell the receiver which are present.
void SSHCommand::encodeAttrs(const SftpAttrs &a)
{
    const quint32 flags = a.flags & ~quint32(ATTR_EXTENDED);
    addInt(flags);
    if (flags & ATTR_SIZE)
        addInt64(a.size);
    if (flags & ATTR_UIDGID) {
        addInt(a.uid);
        addInt(a.gid);
    }
    if (flags & ATTR_PERMISSIONS)
        addInt(a.permissions);
    if (flags & ATTR_ACMODTIME) {
        addInt(a.atime);
        addInt(a.mtime);
    }
}

// Failure sticks until clear() or setPayload(), so callers may do several reads and test the
// results afterwards. The offset does not move on failure.
bool SSHCommand::need(quint32 n)
{
    if (m_failed || n > remaining()) {
        m_failed = true;
        return false;
    }
    return true;
}

std::optional<quint8> SSHCommand::getChar()
{
    if (!need(1))
        return std::nullopt;
    return quint8(m_data.at(m_offset++));
}

std::optional<quint32> SSHCommand::getInt()
{
    if (!need(4))
        return std::nullopt;
    const quint32 v = qFromBigEndian<quint32>(m_data.constData() + m_offset);
    m_offset += 4;
    return v;
}

std::optional<quint64> SSHCommand::getInt64()
{
    if (!need(8))
        return std::nullopt;
    const quint64 v = qFromBigEndian<quint64>(m_data.constData() + m_offset);
    m_offset += 8;
    return v;
}

std::optional<QByteArray> SSHCommand::getBuffer()
{
    const auto count = getInt();
    if (!count)
        return std::nullopt;
    if (*count > kMaxPacket) {
        qCWarning(lcSftp, "String is too long");
        m_failed = true;
        return std::nullopt;
    }
    if (!need(*count))
        return std::nullopt;
    QByteArray out(m_data.constData() + m_offset, qsizetype(*count));
    m_offset += *count;
    return out;
}

bool SSHCommand::skipString()
{
    const auto count = getInt();
    if (!count || !need(*count))
        return false;
    m_offset += *count;
    return true;
}

std::optional<QString> SSHCommand::getString(quint32 encoding)
{
    const auto bytes = getBuffer();
    if (!bytes)
        return std::nullopt;
    // Never fails on the bytes themselves: a name that is not valid in the
    // encoding keeps those bytes (ftp::serverText), so one such name cannot
    // fail a whole folder.
    return ftp::serverText(*bytes, encoding);
}

std::optional<SftpAttrs> SSHCommand::decodeAttrs()
{
    SftpAttrs a;
    const auto flags = getInt();
    if (!flags)
        return std::nullopt;
    a.flags = *flags;
    if (a.flags & ATTR_SIZE) {
        const auto v = getInt64();
        if (!v)
            return std::nullopt;
        a.size = *v;
    }
    if (a.flags & ATTR_UIDGID) {
        const auto u = getInt();
        const auto g = getInt();
        if (!u || !g)
            return std::nullopt;
        a.uid = *u;
        a.gid = *g;
    }
    if (a.flags & ATTR_PERMISSIONS) {
        const auto p = getInt();
        if (!p)
            return std::nullopt;
        a.permissions = *p;
    }
    if (a.flags & ATTR_ACMODTIME) {
        const auto at = getInt();
        const auto mt = getInt();
        if (!at || !mt)
            return std::nullopt;
        a.atime = *at;
        a.mtime = *mt;
    }
    if (a.flags & ATTR_EXTENDED) {
        const auto count = getInt();
        if (!count)
            return std::nullopt;
        // Each pair takes at least eight bytes: a count beyond that is
        // refused before any loop runs on it.
        if (quint64(*count) * 8 > remaining()) {
            m_failed = true;
            return std::nullopt;
        }
        // The pairs are dropped, but must be stepped over: in a name reply the next entry starts
        // right behind them.
        for (quint32 i = 0; i < *count; ++i)
            if (!skipString() || !skipString())
                return std::nullopt;
    }
    return a;
}

// The table is indexed by type minus one, so type 3 gives names[2], "OPEN". The empty slot belongs
// to VERSION, which returns before the lookup.
QString SSHCommand::commandToText() const
{
    static const char *const names[] = {"INIT",    "",      "OPEN",     "CLOSE",   "READ",  "WRITE",    "LSTAT",
                                        "FSTAT",   "SETSTAT", "FSETSTAT", "OPENDIR", "READDIR", "REMOVE", "MKDIR",
                                        "RMDIR",   "REALPATH", "STAT",    "RENAME",  "READLINK", "SYMLINK"};
    if (m_data.isEmpty())
        return QStringLiteral("Unknown Command");
    const quint8 t = quint8(m_data.at(0));
    if (t == FXP_VERSION)
        return QString();
    if (t >= 1 && t <= 20)
        return QStringLiteral("SSH2_FXP_") + QLatin1String(names[t - 1]);
    return QStringLiteral("Unknown Command");
}

// An empty string means a known reply without a text, nullopt a type not listed here or an empty
// payload.
std::optional<QString> SSHCommand::replyToText() const
{
    if (m_data.isEmpty())
        return std::nullopt;
    switch (quint8(m_data.at(0))) {
    case FXP_VERSION: return QString();
    case FXP_STATUS: return QStringLiteral("SSH2_FXP_STATUS");
    case FXP_HANDLE: return QStringLiteral("SSH2_FXP_HANDLE");
    case FXP_NAME: return QStringLiteral("SSH2_FXP_NAME");
    case FXP_ATTRS: return QStringLiteral("SSH2_FXP_ATTRS");
    default: return std::nullopt;
    }
}

// Reading starts at the count, so the fields before it must already be consumed. Two string
// lengths and the attribute flags make the twelve-byte minimum; 1000 entries thus need 12000 bytes
// left, which bounds the reserve below. One bad entry discards the whole reply.
std::optional<std::vector<NameEntry>> parseNameReply(SSHCommand &p)
{
    const auto count = p.getInt();
    // Each entry takes at least twelve bytes.
    if (!count || quint64(*count) * 12 > p.remaining())
        return std::nullopt;
    std::vector<NameEntry> entries;
    entries.reserve(*count);
    for (quint32 i = 0; i < *count; ++i) {
        auto name = p.getBuffer();
        auto longName = name ? p.getBuffer() : std::nullopt;
        auto attrs = longName ? p.decodeAttrs() : std::nullopt;
        if (!attrs)
            return std::nullopt;
        entries.push_back({std::move(*name), std::move(*longName), *attrs});
    }
    return entries;
}

std::optional<StatusReply> parseStatusReply(SSHCommand &p)
{
    const auto code = p.getInt();
    if (!code)
        return std::nullopt;
    StatusReply r{*code, {}};
    // Version 3 servers add a message and a language tag; old ones may not.
    if (p.remaining() > 0) {
        // A damaged message does not lose the status code: the message just stays empty. The
        // language tag is left unread.
        auto message = p.getBuffer();
        if (message)
            r.message = *message;
    }
    return r;
}

// ---- Framing ----------------------------------------------------------------

void FrameReader::compact()
{
    // Drop what was taken before growing, so the buffer stays near one
    // packet's size.
    if (m_start > 0 && (m_start >= size_t(m_buffer.size()) / 2 || m_start > 65536)) {
        // Moving only once half the buffer or more than 64 KiB is consumed avoids shifting bytes
        // for each small packet: with 100 bytes buffered, 40 taken stay and 50 are removed.
        m_buffer.remove(0, qsizetype(m_start));
        m_start = 0;
    }
}

void FrameReader::feed(const char *bytes, size_t n)
{
    compact();
    m_buffer.append(bytes, qsizetype(n));
}

// Lets the caller read straight into the buffer. The n new bytes count as buffered until commit()
// trims them to the k that really arrived, so commit must come next, with 0 if nothing did.
char *FrameReader::reserve(size_t n)
{
    compact();
    m_reserved = size_t(m_buffer.size());
    m_buffer.resize(qsizetype(m_reserved + n));
    return m_buffer.data() + m_reserved;
}

void FrameReader::commit(size_t k)
{
    m_buffer.resize(qsizetype(m_reserved + k));
}

// Only peeks, and does not check the length against kMaxPacket.
std::optional<quint32> FrameReader::nextLength() const
{
    if (m_refused || m_ready || pending() < 4)
        return std::nullopt;
    return qFromBigEndian<quint32>(m_buffer.constData() + m_start);
}

// Consumes the length prefix and up to n payload bytes, so fetch the length with nextLength()
// first and keep n within it, or bytes of the following packet are taken. If the prefix says 100
// and 30 bytes have arrived, n = 100 returns 30 and the caller must get the other 70 itself.
size_t FrameReader::takeHead(char *dst, size_t n)
{
    if (m_ready || pending() < 4)
        return 0;
    m_start += 4;
    const size_t have = std::min(n, pending());
    memcpy(dst, m_buffer.constData() + m_start, have);
    m_start += have;
    if (m_start == size_t(m_buffer.size())) {
        m_buffer.resize(0);
        m_start = 0;
    }
    return have;
}

// There is one slot: next() returns this payload before anything buffered, and a second putBack
// would replace it.
void FrameReader::putBack(QByteArray payload)
{
    m_ready = std::move(payload);
}

FrameReader::Status FrameReader::next(QByteArray *payload)
{
    if (m_ready) {
        *payload = std::move(*m_ready);
        m_ready.reset();
        return Status::Packet;
    }
    if (m_refused)
        return Status::TooLong;
    if (pending() < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_start);
    if (length > kMaxPacket) {
        // The oversized packet is not skipped, so the stream has no known next boundary and
        // further calls keep answering TooLong.
        m_refused = length;
        return Status::TooLong;
    }
    // The check for four bytes above keeps this subtraction from wrapping. A length of 9 needs 13
    // bytes pending; until then nothing is consumed.
    if (pending() - 4 < length)
        return Status::NeedMore;
    *payload = QByteArray(m_buffer.constData() + m_start + 4, qsizetype(length));
    m_start += 4 + length;
    if (m_start == size_t(m_buffer.size())) {
        m_buffer.resize(0); // keeps the allocation
        m_start = 0;
    }
    return Status::Packet;
}

// The length counts the payload alone, not these four bytes.
QByteArray frameHeader(quint32 length)
{
    char b[4];
    qToBigEndian(length, b);
    return QByteArray(b, 4);
}

} // namespace pf::sftp
