#include "ftprows.h"

#include "panels/keys.h"
#include "panels/ksfilesystemprotocol.h"

namespace pf::ftp {

void appendListingRow(const FTPListingEntry &entry, const QString &location, bool showHidden,
                      const std::function<bool(const FTPListingEntry &)> &linkIsFolder, std::vector<RowRecord> &rows)
{
    if (entry.name == QLatin1String(".") || entry.name == QLatin1String(".."))
        return;
    if (!showHidden && entry.name.startsWith(QLatin1Char('.')))
        return;
    bool folder = entry.type == FTPListingEntry::Folder;
    if (entry.type == FTPListingEntry::Link && linkIsFolder)
        folder = linkIsFolder(entry);
    RowRecord &r = rows.emplace_back();
    r.setName(entry.name);
    r.setDisplayName(entry.name);
    r.setFsPath(listingPath(location, entry.name));
    if (folder) {
        r.setSize(QStringLiteral("--"));
        r.setRealSize(0);
        r.setType(pf::keys::TypeArchiveFolder);
        r.setKind(QStringLiteral("Folder"));
    } else {
        r.setRealSize(entry.realSize);
        r.setSizeFromRealSize();
        r.setKind(QStringLiteral("File"));
    }
    if (entry.date.isValid())
        r.setDate(entry.date);
    r.setAcceptDrop(folder);
    r.setValue(keys::FTPOwner, entry.owner);
    r.setValue(keys::FTPGroup, entry.group);
    r.setValue(keys::FTPPermissions, entry.permissions);
}

RowRecord itemRecord(const FTPListingEntry &entry, const QString &path)
{
    RowRecord r;
    r.setFsPath(path);
    r.setName(entry.name);
    r.setRealSize(entry.realSize);
    if (entry.date.isValid())
        r.setDate(entry.date);
    r.setValue(keys::FTPGroup, entry.group);
    r.setValue(keys::FTPOwner, entry.owner);
    r.setValue(keys::FTPPermissions, entry.permissions);
    r.setType(entry.type == FTPListingEntry::File ? pf::keys::TypeArchiveFile : pf::keys::TypeArchiveFolder);
    return r;
}

} // namespace pf::ftp
