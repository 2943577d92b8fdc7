#include "archiveitem.h"

#include <QHash>

namespace pf {

QDateTime dosDateToDateTime(quint16 date, quint16 time)
{
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int seconds = ((time >> 11) & 0x1F) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    const QDate d = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1 + seconds / 86400);
    const int inDay = seconds % 86400;
    // Local wall time to an instant. Asking the time zone is slow (it
    // reads the zone file's state every time), and a listing asks once per
    // row, so the offset is kept per day and hour: zones change their
    // offset on the hour.
    const qint64 key = d.toJulianDay() * 24 + inDay / 3600;
    thread_local QHash<qint64, int> offsets;
    auto it = offsets.constFind(key);
    if (it == offsets.constEnd()) {
        if (offsets.size() > 4096)
            offsets.clear();
        const int offset = QDateTime(d, QTime(inDay / 3600, 0), Qt::LocalTime).offsetFromUtc();
        it = offsets.insert(key, offset);
    }
    const qint64 wall = (d.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + inDay;
    return QDateTime::fromSecsSinceEpoch(wall - it.value(), Qt::UTC);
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
    // The DOS words keep local time to two seconds; the extended
    // timestamp, where the writer stored one, the exact second in UTC.
    if (format == Format::Zip && !exactTime)
        return dosDateToDateTime(dosDate, dosTime);
    return QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC);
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
