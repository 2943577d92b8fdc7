#include "ftprows.h"
#include "panels/panelstatus.h"

#include "ftplines.h"
#include "base/filenames.h"
#include "panels/keys.h"
#include "panels/ksfilesystemprotocol.h"

namespace pf::ftp {

QString shownName(const QString &name)
{
    return fileNames::holdsKeptBytes(name) ? fileNames::displayText(fileNames::bytesOfEditableText(name)) : name;
}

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
    // Owner, group and permissions live in a row's block of rare values;
    // the rows of one listing mostly share all three, and so share one
    // block (copied on write): a row costs no more than a local one.
    thread_local struct {
        QString owner, group, permissions;
        RowRecord row; // holds only these three values
    } last;
    if (!last.row.hasOtherValues() || last.owner != entry.owner || last.group != entry.group
        || last.permissions != entry.permissions) {
        last.owner = entry.owner;
        last.group = entry.group;
        last.permissions = entry.permissions;
        last.row = RowRecord();
        last.row.setValue(keys::FTPOwner, entry.owner);
        last.row.setValue(keys::FTPGroup, entry.group);
        last.row.setValue(keys::FTPPermissions, entry.permissions);
    }
    RowRecord &r = rows.emplace_back(last.row);
    // The name stands for the server's bytes; only what the row shows is decoded.
    r.setName(entry.name);
    r.setDisplayName(shownName(entry.name));
    // Rows of one folder share the bytes of its path; a name holding "/"
    // is split where its joined path is.
    thread_local struct {
        QString location;
        QByteArray folder; // its bytes with the joining "/"
    } at;
    if (at.folder.isNull() || at.location != location) {
        at.location = location;
        at.folder = fileNames::bytesOfEditableText(listingPath(location, QStringLiteral("x"))).chopped(1);
    }
    if (entry.name.contains(QLatin1Char('/')))
        r.setFsPath(listingPath(location, entry.name));
    else {
        // The bytes of a name come from a conversion that takes room for the
        // longest encoding; a row keeps only what they need.
        QByteArray leaf = fileNames::bytesOfEditableText(entry.name);
        leaf.squeeze();
        r.setRawPath(at.folder, leaf);
    }
    if (folder) {
        r.setSize(QStringLiteral("--"));
        r.setRealSize(0);
        r.setType(pf::keys::TypeArchiveFolder);
        r.setKind(QStringLiteral("Folder"));
    } else {
        r.setRealSize(entry.realSize);
        if (!entry.sizeListed && !entry.sizeText.isEmpty() && entry.sizeText != QString::number(entry.realSize)) {
            // Rounded by the listing: shown as it was given, never as a
            // byte count it is not.
            r.setSize(QStringLiteral("\u2248") + entry.sizeText);
            r.setValue(kSizeApproximate, true);
        } else {
            r.setSizeFromRealSize();
        }
        r.setKind(QStringLiteral("File"));
    }
    if (entry.date.isValid())
        r.setDate(entry.date);
    r.setAcceptDrop(folder);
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
