#include "thumbnails.h"
#include "mimecache.h"

#include "base/filenames.h"
#include "base/posix.h"

#include <QFile>
#include <QImageReader>
#include <QSet>

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace pf {

namespace {
bool isReadablePictureType(const QString &mimeName)
{
    static QSet<QString> types;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const QByteArray &t : QImageReader::supportedMimeTypes())
            types.insert(QString::fromLatin1(t));
    });
    return types.contains(mimeName);
}
} // namespace

QImage makeThumbnail(const QByteArray &path, int maxSide)
{
    auto st = posix::statPath(path, true);
    if (!st || !st->isRegular() || st->size == 0 || qint64(st->size) > kThumbnailMaxFileBytes)
        return {};
    const QString name = fileNames::displayText(path.mid(path.lastIndexOf('/') + 1));
    const MimeInfo &mime = MimeCache::forFileName(name);
    if (!mime.name.startsWith(QLatin1String("image/")) || !isReadablePictureType(mime.name))
        return {};
    // Opened by its exact bytes: a file name Qt's own decoding would change
    // still gives its picture.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const qint64 limit = reader.format() == "jpeg" ? kThumbnailMaxJpegPixels : kThumbnailMaxPixels;
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > limit)
        return {};
    QSize scaled = size;
    if (size.width() > maxSide || size.height() > maxSide)
        scaled = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    scaled = scaled.expandedTo(QSize(1, 1));
    // JPEG decodes scaled down; other readers decode the whole picture and
    // would scale it in its own format, which gives noise for palette and
    // low-depth pictures: those are scaled here, in true colour.
    const bool decodesScaled = reader.format() == "jpeg";
    if (decodesScaled)
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Alpha8:
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        break;
    default:
        break;
    }
    // Scaled here for the other readers; orientation from the file may also
    // have swapped the sides.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace pf
