#pragma once
// Reading pictures for the picture viewer: the header alone (size, type),
// and one decoded image, at full size or decoded scaled (a JPEG decodes
// straight to the smaller size). The information strip's texts. No widgets;
// any thread.
//
// Qt's reader refuses to allocate more than its allocation limit: a fitted
// picture is decoded at the size shown, so a large photo opens; where a
// format can only be decoded whole (PNG), a picture past the limit is
// refused and the viewer choice falls back.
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
// anything else.
Result<PictureHeader> readPictureHeader(const QString &path);
// The picture decoded at `size` (an invalid size: its own size), rotated
// as its EXIF data says.
Result<QImage> decodePicture(const QString &path, QSize size = QSize());

// The largest size of the picture that the reader's allocation limit lets
// through (its own size when it fits).
QSize largestDecodableSize(QSize pixels);

// The information strip's texts.
QString pictureDpiText(const QImage &image);        // "300"; "-" without a picture
QString pictureColorModelText(const QImage &image); // "RGB,24bit", "Gray,8bit" or "-"

} // namespace pf
