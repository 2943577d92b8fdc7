#pragma once
// Texts about sizes that the operations and the archive tools share: the
// size text of a byte count, and why a file cannot be written where its
// file system keeps smaller files only (see posix::largestFileSize).
#include <QString>

namespace pf {

namespace sizeTexts {

// The size text of a byte count: "0" below zero, whole bytes below 1024,
// "%.0f kb", "%.2f Mb", then "%.2f GB" with 1073926144 as threshold and divisor.
QString sizeText(qint64 bytes);
// A file larger than its target's file system keeps (limit: the largest
// it keeps, in bytes; 0 unknown).
QString tooLargeText(quint64 limit);

} // namespace sizeTexts

} // namespace pf
