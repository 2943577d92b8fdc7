// The body of SFTP NAME replies (folder listings, REALPATH).
#include "filesystems/sftp/sshcommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pf::sftp::SSHCommand p;
    p.setPayload(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const auto entries = pf::sftp::parseNameReply(p);
    if (p.offset() > size)
        __builtin_trap();
    if (entries) {
        size_t bytes = 0;
        // Each entry takes at least 12 bytes in the reply: two 4-byte string lengths and 4 bytes
        // of attribute flags. Three entries with empty names thus need 36 bytes.
        for (const auto &e : *entries)
            bytes += size_t(e.name.size() + e.longName.size()) + 12;
        if (bytes > size)
            __builtin_trap();
    }
    return 0;
}
