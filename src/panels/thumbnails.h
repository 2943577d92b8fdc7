#pragma once
// Thumbnails of picture files, at most 48 pixels on the longer side. Only
// files whose name says they are pictures of a format the image readers
// know are opened; the picture is decoded scaled down where the format
// allows it, and files or pictures above the limits below are refused, so
// a thumbnail never reads a whole large file into memory. Any thread.
#include <QImage>
#include <QString>

namespace pf {

inline constexpr int kThumbnailSide = 48;
// Files above this size get no thumbnail.
inline constexpr qint64 kThumbnailMaxFileBytes = 64ll * 1024 * 1024;
// Pictures above this many pixels get no thumbnail: most formats are
// decoded whole before they are scaled (4 bytes a pixel). JPEG pictures are
// decoded already scaled down, so larger ones are fine.
inline constexpr qint64 kThumbnailMaxPixels = 24ll * 1000 * 1000;
inline constexpr qint64 kThumbnailMaxJpegPixels = 200ll * 1000 * 1000;

// A null image when there is none.
QImage makeThumbnail(const QByteArray &path, int maxSide = kThumbnailSide);

} // namespace pf
