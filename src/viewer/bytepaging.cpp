/*
 * Computes top offsets for line steps, scrolling and jumps in a byte view, and formats bytes for
 * display. The functions share no state; the paging ones agree through kLeaveAtEndLines, which
 * keeps the last lines of the file in view.
 */
#include "bytepaging.h"

#include <algorithm>
#include <cmath>

namespace pf::bytepaging {

qint64 previousLine(qint64 top, qint64 lines, qint64 width)
{
    // At least one line is moved. With width 16 and two lines, top 100 goes to 68, while top 10
    // stops at 0.
    const qint64 step = (lines < 2 ? 1 : lines) * width;
    return step > top ? 0 : top - step;
}

qint64 nextLine(qint64 top, qint64 lines, qint64 width, qint64 fileSize)
{
    if (width <= 0 || fileSize < kLeaveAtEndLines * width)
        return top;
    const qint64 step = (lines < 2 ? 1 : lines) * width;
    const qint64 c = top + step;
    if (c <= fileSize - kLeaveAtEndLines * width)
        return c;
    // The step would go too far, so it is shortened to whole lines from top. With 320 bytes, width
    // 16 and top 0, k is 20 - 10 - 1 = 9, giving 144. The lower limit of 0 prevents a move
    // backwards.
    const qint64 k = std::max<qint64>(0, (fileSize - top) / width - kLeaveAtEndLines - 1);
    return top + k * width;
}

qint64 scrollLines(qint64 fileSize, qint64 width)
{
    if (width <= 0)
        return 0;
    // 320 bytes at width 16 give 10 lines; a file shorter than the reserved lines gives 0.
    return std::max<qint64>(0, (fileSize - kLeaveAtEndLines * width) / width);
}

qint64 offsetForFraction(double fraction, qint64 fileSize, qint64 width)
{
    if (width <= 0)
        return 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const qint64 lines = scrollLines(fileSize, width);
    // Whole lines in 64-bit integers: a double holds every line number of
    // any file exactly, and rounding picks the nearest.
    const qint64 line = std::clamp<qint64>(qint64(std::llround(fraction * double(lines))), 0, lines);
    return line * width;
}

double fractionForOffset(qint64 top, qint64 fileSize)
{
    // An empty file answers 0 instead of dividing by zero.
    return fileSize > 0 ? std::clamp(double(top) / double(fileSize), 0.0, 1.0) : 0.0;
}

qint64 jumpOffset(qint64 start, qint64 width)
{
    if (width <= 0)
        return 0;
    qint64 line = start / width;
    if (line > kLeaveAtEndLines)
        line -= kLeaveAtEndLines;
    return line * width;
}

QChar charRepresentation(unsigned char byte)
{
    if (byte == 0x20)
        return QChar(0x00A0);
    if (byte > 0x20 && byte < 0x7F)
        return QChar(byte);
    return QChar('.');
}

QString charText(const QByteArray &bytes)
{
    // Left uninitialised, so the loop must write one character for each byte.
    QString s(bytes.size(), Qt::Uninitialized);
    QChar *out = s.data();
    for (char c : bytes)
        *out++ = charRepresentation(static_cast<unsigned char>(c));
    return s;
}

QString addressText(qint64 offset)
{
    const quint64 o = quint64(offset);
    return QString::asprintf("%04X%04X%04X%04X:", 0u, unsigned((o >> 32) & 0xFFFF), unsigned((o >> 16) & 0xFFFF),
                             unsigned(o & 0xFFFF));
}

QString hexText(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    // Each byte takes two digits and a blank, also the last: 0x4F gives "4F ".
    QString s(bytes.size() * 3, Qt::Uninitialized);
    QChar *out = s.data();
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        *out++ = QChar(digits[b >> 4]);
        *out++ = QChar(digits[b & 15]);
        *out++ = QChar(' ');
    }
    return s;
}

} // namespace pf::bytepaging
