// The SFTP framing on a byte stream split at points the input chooses: the
// packets taken are the same however the stream is cut, and whether the
// bytes are fed, read into reserved room, or a payload's rest is read
// straight into place after its head.
#include "filesystems/sftp/sshcommand.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the chunk sizes.
    const unsigned step = 1 + data[0] % 61;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const size_t n = size - 1;

    pf::sftp::FrameReader whole;
    whole.feed(bytes, n);
    std::vector<QByteArray> expected;
    QByteArray payload;
    pf::sftp::FrameReader::Status last;
    while ((last = whole.next(&payload)) == pf::sftp::FrameReader::Status::Packet)
        expected.push_back(payload);

    pf::sftp::FrameReader split;
    std::vector<QByteArray> got;
    pf::sftp::FrameReader::Status status = pf::sftp::FrameReader::Status::NeedMore;
    for (size_t at = 0; at < n && status != pf::sftp::FrameReader::Status::TooLong;) {
        const size_t take = std::min<size_t>(step + at % 7, n - at);
        split.feed(bytes + at, take);
        at += take;
        while ((status = split.next(&payload)) == pf::sftp::FrameReader::Status::Packet)
            got.push_back(payload);
    }
    if (got != expected)
        __builtin_trap();

    // Read into reserved room; payloads of 8 bytes or more have their rest
    // read in place.
    pf::sftp::FrameReader direct;
    std::vector<QByteArray> inPlace;
    status = pf::sftp::FrameReader::Status::NeedMore;
    for (size_t at = 0; at <= n && status != pf::sftp::FrameReader::Status::TooLong;) {
        while ((status = direct.next(&payload)) == pf::sftp::FrameReader::Status::Packet)
            inPlace.push_back(payload);
        if (status == pf::sftp::FrameReader::Status::TooLong || at == n)
            break;
        const auto length = direct.nextLength();
        if (length && *length >= 8 && *length <= pf::sftp::kMaxPacket) {
            QByteArray whole(qsizetype(*length), '\0');
            const size_t have = direct.takeHead(whole.data(), *length);
            const size_t rest = std::min<size_t>(*length - have, n - at);
            memcpy(whole.data() + have, bytes + at, rest);
            at += rest;
            if (have + rest < *length)
                break; // the stream ends inside the payload
            direct.putBack(whole);
            continue;
        }
        const size_t take = std::min<size_t>(step + at % 5, n - at);
        memcpy(direct.reserve(take + 3), bytes + at, take);
        direct.commit(take);
        at += take;
    }
    if (inPlace != expected)
        __builtin_trap();
    for (const QByteArray &p : got)
        if (p.size() > qsizetype(pf::sftp::kMaxPacket))
            __builtin_trap();
    return 0;
}
