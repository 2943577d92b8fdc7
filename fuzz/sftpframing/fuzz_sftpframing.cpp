// The SFTP framing on a byte stream split at points the input chooses: the
// packets taken are the same however the stream is cut.
#include "filesystems/sftp/sshcommand.h"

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
    for (const QByteArray &p : got)
        if (p.size() > qsizetype(pf::sftp::kMaxPacket))
            __builtin_trap();
    return 0;
}
