// The FTP end-of-line machine: the first byte picks chunk sizes; the lines
// must not depend on how the bytes were cut, and idle decisions at any point
// must stay within the input.
#include "filesystems/ftp/ftplines.h"

#include <QList>
#include <cstdlib>

using pf::ftp::LineSplitter;

static QList<QByteArray> collect(const QByteArray &data, const QList<qsizetype> &cuts, bool idle)
{
    LineSplitter s(1 << 16);
    QList<QByteArray> lines;
    qsizetype from = 0;
    qsizetype total = 0;
    QList<qsizetype> points = cuts;
    points.append(data.size());
    for (qsizetype to : points) {
        s.append(data.mid(from, to - from));
        from = to;
        while (auto l = s.takeLine())
            lines << *l;
        if (idle)
            while (auto l = s.takeLineIdle())
                lines << *l;
        if (s.overlong())
            return lines;
    }
    while (auto l = s.takeLineAtEnd())
        lines << *l;
    for (const QByteArray &l : lines)
        total += l.size();
    if (total > data.size())
        abort();
    return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned step = data[0] % 7 + 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    QList<qsizetype> cuts;
    for (qsizetype i = step; i < bytes.size(); i += step + (i % 3))
        cuts << i;
    const auto whole = collect(bytes, {}, false);
    const auto cut = collect(bytes, cuts, false);
    if (bytes.size() <= (1 << 16) && whole != cut)
        abort();
    collect(bytes, cuts, true);
    return 0;
}
