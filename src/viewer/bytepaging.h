#pragma once
// The arithmetic of the paged byte views: a window of W bytes per line
// over a file of any size, the line steps, the scroller's mapping, and the
// texts of a hex dump. Every offset is a signed 64-bit count, so short and
// empty files never pass their end. No widgets; any thread.
#include <QByteArray>
#include <QString>

namespace pf::bytepaging {

// The scroll range ends this many lines before the end of the file.
inline constexpr qint64 kLeaveAtEndLines = 10;

// The top offset one step (n lines, at least one) above top.
qint64 previousLine(qint64 top, qint64 lines, qint64 width);
// The top offset one step below top: never further than the line from which
// eleven whole lines remain; a file shorter than ten lines does not move.
qint64 nextLine(qint64 top, qint64 lines, qint64 width, qint64 fileSize);
// The lines the scroller ranges over ((size − 10 × W) ÷ W, at least 0).
qint64 scrollLines(qint64 fileSize, qint64 width);
// The top offset for a scroller position 0 … 1.
qint64 offsetForFraction(double fraction, qint64 fileSize, qint64 width);
// The scroller position of a top offset.
double fractionForOffset(qint64 top, qint64 fileSize);
// The top offset that shows a selection starting at start on the eleventh
// line (with ten lines above it).
qint64 jumpOffset(qint64 start, qint64 width);

// The character shown for a byte: a blank as a no-break space, the bytes
// 0x21 … 0x7E as they are, every other byte as ".".
QChar charRepresentation(unsigned char byte);
QString charText(const QByteArray &bytes);
// "0000XXXXXXXXXXXX:" — the offset modulo 2^48 in upper-case hex.
QString addressText(qint64 offset);
// "%02X " for each byte.
QString hexText(const QByteArray &bytes);

} // namespace pf::bytepaging
