// Whole SFTP replies as the single requests read them: type, id, then a
// STATUS, HANDLE or ATTRS body.
#include "filesystems/sftp/sshcommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pf::sftp::SSHCommand p;
    p.setPayload(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const auto type = p.getChar();
    const auto id = p.getInt();
    // The type takes one byte and the id four, so an input under five bytes ends here.
    if (!type || !id)
        return 0;
    (void)p.replyToText();
    (void)p.commandToText();
    switch (*type) {
    case pf::sftp::FXP_STATUS: {
        const auto s = pf::sftp::parseStatusReply(p);
        // The text is cut from the payload, so it cannot be longer than the whole input.
        if (s && size_t(s->message.size()) > size)
            __builtin_trap();
        break;
    }
    case pf::sftp::FXP_HANDLE:
        (void)p.getBuffer();
        break;
    case pf::sftp::FXP_ATTRS:
        (void)p.decodeAttrs();
        break;
    case pf::sftp::FXP_DATA:
        (void)p.getString(4);
        break;
    default:
        break;
    }
    // Checked for every type, also when a body failed to decode or the default case read none.
    if (p.offset() > size)
        __builtin_trap();
    return 0;
}
