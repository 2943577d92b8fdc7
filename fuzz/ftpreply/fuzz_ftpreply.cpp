// The FTP reply reader on arbitrary lines (decoded as the stream decodes
// them), as a server could send them.
#include "filesystems/ftp/ftplines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pf::ftp::LineSplitter lines(4096);
    lines.append(reinterpret_cast<const char *>(data), qsizetype(size));
    pf::ftp::ReplyAssembler reply(64 * 1024);
    while (auto line = lines.takeLineAtEnd()) {
        const auto status = reply.addLine(QString::fromUtf8(*line));
        if (status == pf::ftp::ReplyAssembler::Status::Done) {
            const int code = reply.reply().code;
            if (code < 100 || code > 999)
                __builtin_trap();
        }
    }
    return 0;
}
