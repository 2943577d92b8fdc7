/*
 * Wraps Qt's image reader in calls that return a picture's header or one decoded image, and works
 * out the texts and the size limit that go with them. Both reading calls build a Reader, pass it
 * through openReader and go on only if that succeeds. Callers deal in sizes as shown while the
 * reader works in sizes as stored, and shownSize crosses between the two.
 */
#include "picturefile.h"

#include "viewerchoice.h"

#include <QFile>
#include <QImageReader>
#include <QPixelFormat>

#include <cmath>

namespace pf {

namespace {

// The reader over an opened regular file (a FIFO or device is never opened).
struct Reader {
    // Declared before reader, so it is destroyed after it: the reader holds a plain pointer to
    // this file.
    QFile file;
    QImageReader reader;
    explicit Reader(const QString &path) : file(path)
    {
        reader.setDevice(&file);
        reader.setAutoTransform(true);
    }
};

Result<void> openReader(Reader &r, const QString &path)
{
    if (!isRegularFile(path))
        return Error{ENOENT, QStringLiteral("not a regular file")};
    if (!r.file.open(QIODevice::ReadOnly))
        return Error{EACCES, r.file.errorString()};
    if (!r.reader.canRead())
        return Error{EINVAL, QStringLiteral("not a picture")};
    return {};
}

// The Rotate90 bit is also part of the 270° and mirrored quarter turns, so they all swap the
// sides: 4000x3000 stored is 3000x4000 shown. Swapping twice gives the first size back, so the
// same call also turns a shown size into a stored one.
QSize shownSize(const QImageReader &reader, QSize stored)
{
    return (reader.transformation() & QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

} // namespace

Result<PictureHeader> readPictureHeader(const QString &path)
{
    Reader r(path);
    if (Result<void> ok = openReader(r, path); !ok)
        return ok.error();
    const QSize stored = r.reader.size();
    if (stored.isEmpty())
        return Error{EINVAL, QStringLiteral("the picture has no size")};
    return PictureHeader{shownSize(r.reader, stored), r.reader.format()};
}

Result<QImage> decodePicture(const QString &path, QSize size)
{
    Reader r(path);
    if (Result<void> ok = openReader(r, path); !ok)
        return ok.error();
    if (size.isValid() && !size.isEmpty()) {
        // The scaled size is in the file's own orientation.
        const QSize stored = r.reader.size();
        const QSize want = shownSize(r.reader, size);
        if (stored.isValid() && want != stored)
            r.reader.setScaledSize(want);
    }
    QImage image = r.reader.read();
    if (image.isNull())
        return Error{EINVAL, r.reader.errorString()};
    return image;
}

QSize largestDecodableSize(QSize pixels)
{
    const int limitMiB = QImageReader::allocationLimit();
    const double area = double(pixels.width()) * pixels.height();
    // A limit of 0 means no limit in Qt.
    if (limitMiB <= 0 || area <= 0)
        return pixels;
    // 4 bytes a pixel, as the reader counts.
    const double most = double(limitMiB) * 1024 * 1024 / 4;
    if (area <= most)
        return pixels;
    // With a limit of 256 MiB, most is 67,108,864 pixels: a 10000x10000 picture gets f = 0.8192 *
    // 0.99, about 0.811, and so 8110x8110. The max keeps a side of a very thin picture from
    // falling to 0.
    const double f = std::sqrt(most / area) * 0.99;
    return {std::max(1, int(pixels.width() * f)), std::max(1, int(pixels.height() * f))};
}

QString pictureDpiText(const QImage &image)
{
    if (image.isNull())
        return QStringLiteral("-");
    // Dots a metre to dots an inch: 11811 * 0.0254 is 299.9994, rounded to 300.
    const double dpi = image.dotsPerMeterX() * 0.0254;
    return QString::number(dpi > 0 ? qint64(std::lround(dpi)) : 0);
}

QString pictureColorModelText(const QImage &image)
{
    if (image.isNull())
        return QStringLiteral("-");
    const QImage::Format f = image.format();
    switch (f) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return QStringLiteral("Gray,1bit");
    case QImage::Format_Grayscale8:
        return QStringLiteral("Gray,8bit");
    case QImage::Format_Grayscale16:
        return QStringLiteral("Gray,16bit");
    // Palette pictures have 8-bit pixels either way; the colours in the table decide between gray
    // and RGB.
    case QImage::Format_Indexed8:
        return image.allGray() ? QStringLiteral("Gray,8bit") : QStringLiteral("RGB,8bit");
    case QImage::Format_Alpha8:
    case QImage::Format_Invalid:
        return QStringLiteral("-");
    default:
        break;
    }
    const QPixelFormat pf = image.pixelFormat();
    if (pf.colorModel() != QPixelFormat::RGB)
        return QStringLiteral("-");
    // Colour bits, and the alpha channel's when the picture has one (a
    // 32-bit pixel without alpha holds 24 bits of colour).
    int bits = pf.redSize() + pf.greenSize() + pf.blueSize();
    if (pf.alphaUsage() == QPixelFormat::UsesAlpha)
        bits += pf.alphaSize();
    return QStringLiteral("RGB,%1bit").arg(bits);
}

} // namespace pf
