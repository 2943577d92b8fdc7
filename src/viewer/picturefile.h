#pragma once
// Reading pictures for the picture viewer: the header alone (size, type),
// and one decoded image, at full size or decoded scaled (a JPEG decodes
// straight to the smaller size). Qt's allocation limit stays in force: a
// picture whose full image would pass it is refused, so the viewer choice
// falls back to another viewer. The information strip's texts. No widgets;
// any thread.
#include "base/result.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace pf {

struct PictureHeader {
    QSize size;        // as shown: EXIF rotation applied
    QByteArray format; // "jpeg", "png" …
};

// The header of a regular file that a Qt image reader takes; an error for
// anything else, and for a picture larger than the allocation limit.
Result<PictureHeader> readPictureHeader(const QString &path);
// The picture decoded at `size` (an invalid size: its own size), rotated
// as its EXIF data says.
Result<QImage> decodePicture(const QString &path, QSize size = QSize());

// The information strip's texts.
QString pictureDpiText(const QImage &image);        // "300"; "-" without a picture
QString pictureColorModelText(const QImage &image); // "RGB,24bit", "Gray,8bit" or "-"

} // namespace pf
