/*
 * Turns the compressed form of the database into the plain one: the header is copied as it stands,
 * and the zlib stream behind it is inflated in pieces of 64 KiB and appended. The header counts
 * towards the output cap. Success needs the stream's own end mark; bytes behind that mark are
 * ignored.
 */
#include "iTunesDB/compresseddb.h"

#include <QtEndian>
#include <zlib.h>

#include <cerrno>

namespace pf::tunedeck {

Result<QByteArray> inflateCompressedDatabase(const QByteArray &compressed, qint64 maxOutput)
{
    if (compressed.size() < 8)
        return makeError(EINVAL, QStringLiteral("The compressed database is shorter than its header"));
    const quint32 headerLength = qFromLittleEndian<quint32>(compressed.constData() + 4);
    // The tag and this length word take 8 bytes, so a smaller value would start the stream inside
    // them.
    if (headerLength < 8 || headerLength > quint64(compressed.size()) || qint64(headerLength) > maxOutput)
        return makeError(EINVAL, QStringLiteral("The compressed database's header length %1 does not fit").arg(headerLength));

    QByteArray out = compressed.left(headerLength);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return makeError(ENOMEM, QStringLiteral("Cannot start the inflation"));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData())) + headerLength;
    zs.avail_in = uInt(compressed.size() - headerLength);
    constexpr int kChunk = 65536;
    char buffer[kChunk];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = kChunk;
        rc = inflate(&zs, Z_SYNC_FLUSH);
        const qint64 produced = kChunk - zs.avail_out;
        // Checked before the piece is appended, so the result stays within the cap at every step.
        if (out.size() + produced > maxOutput) {
            inflateEnd(&zs);
            return makeError(EFBIG, QStringLiteral("The compressed database inflates past %1 bytes").arg(maxOutput));
        }
        out.append(buffer, qsizetype(produced));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // input used up before the stream's end
        if (rc == Z_BUF_ERROR && produced > 0)
            rc = Z_OK;
    }
    const QString message = zs.msg ? QString::fromLatin1(zs.msg) : QString();
    inflateEnd(&zs);
    // Input that ran out early arrives here as Z_BUF_ERROR; where zlib leaves no message the text
    // says so.
    if (rc != Z_STREAM_END)
        return makeError(EIO, QStringLiteral("error -> %1 %2").arg(rc).arg(message.isEmpty() ? QStringLiteral("stream cut short") : message));
    return out;
}

} // namespace pf::tunedeck
