// SFTP attribute records as a server could send them: every read stays in
// the packet, and a decoded record never leaves the cursor past the end.
#include "filesystems/sftp/sshcommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pf::sftp::SSHCommand p;
    p.setPayload(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    while (p.remaining() > 0) {
        const auto attrs = p.decodeAttrs();
        if (p.offset() > size)
            __builtin_trap();
        if (!attrs)
            break;
        // Written back, a record reads the same.
        pf::sftp::SSHCommand w;
        w.encodeAttrs(*attrs);
        const auto again = w.decodeAttrs();
        if (!again || again->size != attrs->size || again->permissions != attrs->permissions
            || again->mtime != attrs->mtime || w.remaining() != 0)
            __builtin_trap();
    }
    return 0;
}
