// The HTTP proxy's response head reader on arbitrary bytes, cut into reads
// where the first byte says.
#include "filesystems/proxy/httpproxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype total = qsizetype(size - 1);
    pf::proxy::HttpHeadReader head;
    QByteArray body;
    for (qsizetype i = 0; i < total; i += piece) {
        head.feed(bytes + i, std::min(piece, total - i));
        body += head.takeBodyStart();
    }
    if (head.state() == pf::proxy::HttpHeadReader::State::Done) {
        if (head.status() < 0 || head.status() > 999 || body.size() > total)
            __builtin_trap();
        if (head.contentLength() && *head.contentLength() < 0)
            __builtin_trap();
    }
    return 0;
}
