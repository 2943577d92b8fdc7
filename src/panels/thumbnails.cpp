#include "thumbnails.h"
#include "mimecache.h"

#include "base/posix.h"

#include <QImageReader>
#include <QSet>

#include <mutex>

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

QImage makeThumbnail(const QString &path, int maxSide)
{
    auto st = posix::statPath(path, true);
    if (!st || !st->isRegular() || st->size == 0 || qint64(st->size) > kThumbnailMaxFileBytes)
        return {};
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const MimeInfo &mime = MimeCache::forFileName(name);
    if (!mime.name.startsWith(QLatin1String("image/")) || !isReadablePictureType(mime.name))
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const qint64 limit = reader.format() == "jpeg" ? kThumbnailMaxJpegPixels : kThumbnailMaxPixels;
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > limit)
        return {};
    QSize scaled = size;
    if (size.width() > maxSide || size.height() > maxSide)
        scaled = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    scaled = scaled.expandedTo(QSize(1, 1));
    reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Orientation from the file may have swapped the sides.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace pf
