// The FTP listing parser in its three forms (UNIX, DOS, proxy HTML); the
// first byte picks the system type.
#include "filesystems/ftp/ftpparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static pf::ftp::FTPParser parser = [] {
        pf::ftp::FTPParser p;
        p.setNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        return p;
    }();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const int sys = data[0] % 3;
    for (const auto &e : parser.simpleParseListFromFTPString(text, sys))
        if (e.name.isEmpty())
            __builtin_trap();
    parser.parseUnixString(text);
    parser.parseWindowsString(text);
    parser.parseListFromHTTPString(text);
    pf::ftp::FTPParser::parsePathFromPWDResponse(text);
    return 0;
}
