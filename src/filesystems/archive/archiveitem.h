#pragma once
// The archive item record: what a reader knows about one entry. One exists
// per entry for the life of the archive object, so it stays small and typed;
// the texts the info window shows are derived from it on demand.
#include <QDateTime>
#include <QString>

namespace pf {

struct ArchiveItem {
    enum class Format : quint8 { Zip, Tar, Gzip, Bzip2 };
    enum class Link : quint8 { None, Symbolic, Hard };

    QString name;            // "AName": the entry's path in the tree: "/" and the stored name
    QString linkPath;        // "ALinkPath": tar link target
    quint64 offset = 0;      // "AOffset": ZIP local header, tar header, 0 for gzip/bzip2
    quint64 dataOffset = 0;  // where the entry's stored data begins (tar, gzip)
    quint64 size = 0;        // "ASize"
    quint64 packedSize = 0;  // "APackedSize"
    qint64 mtime = 0;        // "ADate" as seconds since the epoch (UTC)
    quint32 permissions = 0; // "APermissions": mode bits as stored (0 when the format has none)
    quint32 checksum = 0;    // "AChecksum" / "CRC"
    quint32 unixMode = 0;    // ZIP: the Unix mode of a Unix-made entry, 0 otherwise
    quint16 method = 0;      // "MethodDigit" (ZIP), tar type flag
    quint16 flags = 0;       // "Flag": ZIP general purpose flags
    quint16 dosTime = 0;     // "Date": the ZIP time word
    quint16 dosDate = 0;     // the ZIP date word
    Format format = Format::Zip;
    Link link = Link::None;
    bool folder = false;     // "AType" "AFolder"
    bool sparse = false;     // tar: a sparse file whose data we cannot rebuild
    bool sizeUnknown = false; // "ASize" is not known (gzip data not read through to its end)
    bool exactTime = false;  // ZIP: mtime holds the entry's exact time (extended timestamp), not the DOS words

    bool isFolder() const { return folder; }
    bool isEncrypted() const { return format == Format::Zip && (flags & 1); }
    QDateTime date() const;      // "ADate" (in UTC; shown in local time)
    QString packer() const;      // "APacker"
    QString methodText() const;  // "AMethod"
    QString attributesText() const; // "AAttributes"
};

// The mode as "rwxr-xr-x", preceded by "s" when the sticky bit (01000) is set.
QString stringFromRWX(quint64 mode);
// A ZIP (MS-DOS) date and time word, a wall time of the default time zone,
// as the instant it names (the answer is in UTC).
// Out-of-range fields roll over the way a calendar does (month 0 is the
// December before), so every stored value gives a date.
QDateTime dosDateToDateTime(quint16 date, quint16 time);

} // namespace pf
