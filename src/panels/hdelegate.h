#pragma once
// The row builder shared by every panel: turns what the system says about a
// local item (its catalog data, or its attributes) and what a file system
// lists (a listing record) into rows with complete records, and adds them to
// a list model. Also the sort-flag rule of column clicks and the refresh of
// a listed folder by a listing diff. Main thread only.
#include "fsitem.h"

#include "base/posix.h"
#include "base/result.h"

#include <QString>

namespace pf {

class filesSource;
class KSFileSystemProtocol;

class hDelegate {
public:
    static hDelegate &sharedInstance();

    // A local row built from a listed entry and added when the list
    // model's hidden-item rule shows it. addPath loads the icon and label
    // now; addPathNoIcon leaves them to the panel's icon loader (bulk
    // listings). Answers the row added, or nothing.
    FSItemPtr addPath(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource);
    FSItemPtr addPathNoIcon(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource);
    // A local row from the item's attributes, without the hidden-item rule
    // (pinned folders). Nothing when the item cannot be read.
    FSItemPtr forceAddPath(const QByteArray &path, filesSource &dataSource);
    // Lists a local folder into the list model; NO when it cannot be opened.
    bool collectItemsForPath(const QByteArray &folder, filesSource &dataSource) { return listItemsForPath(folder, dataSource).ok(); }
    // The same, saying why the folder could not be listed (to its end: the
    // rows of the entries read before the error are added). Any thread, on
    // a list model that thread owns.
    // Paths are the exact bytes on disk: each row shares the folder's bytes
    // and keeps its own name's; its shown name is decoded once here.
    // namesRead: see posix::scanDirectory.
    Result<void> listItemsForPath(const QByteArray &folder, filesSource &dataSource,
                                  const std::function<void()> &namesRead = {});
    // A local row for an entry already known to be shown (a refresh's new
    // items), added to the list model; icon left to the icon loader.
    FSItemPtr addListedPath(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource);

    // A row of a mounted file system from its listing record: what the
    // record leaves out is filled in; only the listing keys are kept.
    FSItemPtr addArchivePath(const RowRecord &record, bool hidden, filesSource &dataSource);
    // Lists a folder of a mounted file system; NO when the listing failed
    // (nothing is added then).
    bool collectArchiveItemsForPath(const QString &folder, filesSource &dataSource, KSFileSystemProtocol *fs);
    // The record with what a listing left out filled in.
    static RowRecord filledListingRecord(const RowRecord &record);

    // A link row for the symbolic link at path (info: its own attributes).
    FSItemPtr addLink(const QByteArray &path, const posix::DirEntry &info, filesSource &dataSource);

    // The panel's new sort flag after a click on the column with key
    // clickedKey: up and down swap when it is the sorted column, else the
    // column's first order (name up, size down, date down, kind up).
    static int nextSortFlag(int oldFlag, const QString &clickedKey, bool clickedIsSortedColumn);

    // Refreshes a listed local folder in place by a listing diff: rows of
    // items that are gone are removed, new visible items added (icons
    // loaded), changed rows reloaded. The caller sorts and compiles again
    // when rows were added. Rows that stay keep their objects.
    struct Refresh {
        bool listed = false; // NO: the folder could not be listed; nothing changed
        int removed = 0;
        int added = 0;
        int changed = 0;
    };
    Refresh updateItemsForPath(const QByteArray &folder, filesSource &dataSource);

    // folder + "/" + name, with a single "/" at the root.
    static QByteArray childPath(const QByteArray &folder, const QByteArray &name);
    // The text a local name shows (undecodable bytes as "\xFF" escapes).
    static QString displayNameOf(QByteArrayView name);

    // Placeholder icon names.
    static QString folderIcon();
    static QString unknownIcon();

private:
    hDelegate() = default;
    // folder: the folder's bytes ending in "/", shared by its rows.
    FSItemPtr makeLocalRow(const QByteArray &folder, QByteArray name, const posix::DirEntry &info);
    FSItemPtr makeLocalRow(const QByteArray &path, const posix::DirEntry &info);
};

} // namespace pf
