// The SOCKS5 reply reader on arbitrary bytes, fed exactly as many bytes as
// it asks for: it must never ask past the reply nor for a silly count.
#include "filesystems/proxy/socks5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    pf::proxy::SocksReplyReader reply;
    qsizetype used = 0;
    while (reply.state() == pf::proxy::SocksReplyReader::State::NeedMore) {
        const int n = reply.needed();
        if (n <= 0 || n > 255)
            __builtin_trap();
        if (used + n > bytes.size())
            break;
        reply.feed(bytes.mid(used, n));
        used += n;
    }
    if (reply.state() == pf::proxy::SocksReplyReader::State::Done && used > 4 + 1 + 255 + 2)
        __builtin_trap();
    return 0;
}
