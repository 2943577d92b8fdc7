/*
 * Turns byte counts into short size texts and builds the message for a file too large for its
 * destination.
 */
#include "sizetexts.h"

namespace pf {

namespace sizeTexts {

QString sizeText(qint64 bytes)
{
    const double d = double(bytes);
    if (bytes < 0)
        return QStringLiteral("0");
    if (bytes < 1024)
        return QString::number(bytes);
    // Rounding happens within the unit chosen: 1048575 bytes still gives "1024 kb", one byte more
    // "1.00 Mb".
    if (bytes < 1048576)
        return QString::asprintf("%.0f kb", d / 1024.0);
    if (bytes < 1073926144)
        return QString::asprintf("%.2f Mb", d / 1048576.0);
    return QString::asprintf("%.2f GB", d / 1073926144.0);
}

QString tooLargeText(quint64 limit)
{
    QString text = QStringLiteral("The file is larger than the file system at the destination allows. ");
    if (limit > 0)
        text += QStringLiteral("(It keeps files of up to %1.)").arg(sizeText(qint64(limit)));
    return text;
}

} // namespace sizeTexts

} // namespace pf
