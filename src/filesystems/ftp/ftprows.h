#pragma once
// Panel rows from FTP listing entries, shared by every FTP-family session
// (FTP, the proxies, SFTP): the row a listed entry makes and the record of
// one item.
#include "ftpparser.h"
#include "panels/rowrecord.h"

#include <functional>
#include <vector>

namespace pf::ftp {

// Appends the row of an entry of the folder location; "." and ".." are
// skipped, and dot-names unless showHidden. linkIsFolder is asked only for
// links: a link to a folder makes a folder row.
void appendListingRow(const FTPListingEntry &entry, const QString &location, bool showHidden,
                      const std::function<bool(const FTPListingEntry &)> &linkIsFolder, std::vector<RowRecord> &rows);

// What a listed name shows: the name itself, or for one that holds bytes
// that are not UTF-8 (kept as fileNames::editableText) those bytes as escapes.
QString shownName(const QString &name);

// The record of the item at path from its entry in the parent's listing.
RowRecord itemRecord(const FTPListingEntry &entry, const QString &path);

} // namespace pf::ftp
