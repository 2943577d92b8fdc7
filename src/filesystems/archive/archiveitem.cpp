#include "archiveitem.h"

#include <QTimeZone>

namespace pf {

QDateTime dosDateToDateTime(quint16 date, quint16 time)
{
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int seconds = ((time >> 11) & 0x1F) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    QDate d = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1 + seconds / 86400);
    return QDateTime(d, QTime(0, 0).addSecs(seconds % 86400), Qt::LocalTime);
}

QString stringFromRWX(quint64 mode)
{
    static const char letters[] = "rwxrwxrwx";
    QString s;
    s.reserve(10);
    if (mode & 01000)
        s += QLatin1Char('s');
    for (int bit = 8; bit >= 0; --bit)
        s += (mode & (1u << bit)) ? QLatin1Char(letters[8 - bit]) : QLatin1Char('-');
    return s;
}

QDateTime ArchiveItem::date() const
{
    if (format == Format::Zip)
        return dosDateToDateTime(dosDate, dosTime);
    return QDateTime::fromSecsSinceEpoch(mtime, QTimeZone::utc()).toLocalTime();
}

QString ArchiveItem::packer() const
{
    switch (format) {
    case Format::Zip: return QStringLiteral("ZIP Archiver");
    case Format::Tar: return QStringLiteral("TAR Archiver");
    case Format::Gzip: return QStringLiteral("GZ Archiver");
    case Format::Bzip2: return QStringLiteral("BZip Archiver");
    }
    return {};
}

QString ArchiveItem::methodText() const
{
    switch (format) {
    case Format::Zip:
        if (method == 0)
            return QStringLiteral("Stored");
        if (method == 8)
            return QStringLiteral("Deflated");
        return QStringLiteral("Unknown");
    case Format::Tar: return QStringLiteral("No Compression");
    case Format::Gzip: return QStringLiteral("Deflated");
    case Format::Bzip2: return QStringLiteral("BZ Alg.");
    }
    return {};
}

QString ArchiveItem::attributesText() const
{
    if (format == Format::Tar)
        return stringFromRWX(permissions);
    return QStringLiteral("--");
}

} // namespace pf
