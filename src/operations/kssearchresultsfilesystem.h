#pragma once
// The result of a file search as a flat, read-only file system named
// "Search Results": every folder of it lists the same found paths, which are
// ordinary local paths (isReflectionOfNativeFileSystem), so copying, viewing
// and Get Info treat each row as the local item it is. Every change through
// it is refused. An item renamed in its folder since the search (through
// Get Info, a panel or another program) is followed when it is provably the
// same item (device, inode, type and birth time: a new item that was given
// a deleted one's inode number is another item), so its row shows it under
// its new name; an item gone or moved elsewhere stays listed under its found
// path, shown as gone (no size, no date). Any thread.
#include "base/posix.h"
#include "panels/ksfilesystemprotocol.h"

#include <QByteArray>
#include <QSet>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {

class KSSearchResultsFileSystem final : public KSFileSystemProtocol,
                                        public KSFullPathProvider,
                                        public KSNativeReflection,
                                        public KSInfoWindowProvider,
                                        public KSItemActivator,
                                        public KSLocalFolderWatch {
public:
    // The found paths, as their exact bytes.
    explicit KSSearchResultsFileSystem(std::vector<QByteArray> paths);

    QString identifier() const override;
    void setIdentifier(const QString &identifier) override;
    QString description() const override { return QStringLiteral("Search Results"); }
    QString realPathToFileSystem() const override { return QStringLiteral("Search Results"); }
    QString fileSystemIcon() const override { return {}; }
    bool allowsSharedAccess() const override { return true; }
    bool shouldHaveMountpoint() const override { return false; }
    void setCurrentDirectory(const QString &) override {}
    QString currentDirectory() const override { return QStringLiteral("/"); }
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) override;
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &path) override;
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &) override { return false; }
    bool renamePath(const QString &, const QString &) override { return false; }
    bool deletePath(const QString &) override { return false; }
    bool createDirectory(const QString &) override { return false; }
    int downloadFileFrom(const QString &, const QString &, TransferCounter *) override { return TransferResult::Failed; }
    int uploadFileTo(const QString &, const QString &, TransferCounter *) override { return TransferResult::Failed; }
    void resetAbortFlag() override {}
    void abortAction() override {}
    bool isAborted() const override { return false; }
    QString lastError() const override { return QStringLiteral("Undefined error"); }
    bool isBusy() const override { return false; }
    void closeFileSystem() override {}

    QString getFullPathToFile(const QString &path) override { return path; }
    bool isReflectionOfNativeFileSystem() const override { return true; }
    // Main thread: the Get Info panel of the item.
    void displayInfoWindowForPath(const QString &path) override;
    // Main thread: opens the item with its application.
    bool activateItemAtPath(const QString &path) override;

    bool listsItemsIn(const QByteArray &folder) const override;

    // The found paths as they stand now (renames followed).
    std::vector<QByteArray> searchPaths() const;
    // What opens the Get Info panel for a path (the search window sets it).
    void setInfoOpener(std::function<void(const QByteArray &)> opener) { m_infoOpener = std::move(opener); }
    // The found path a panel names by its text (its path text, or the
    // path as shown); the bytes the path text stands for when none matches.
    QByteArray pathBytes(const QString &text) const;

private:
    // Names that look like another row's show a form that tells them apart.
    static void showLookAlikesApart(std::vector<RowRecord> &rows);
    using Identity = posix::ItemIdentity;
    // Looks for the items that left their found path (index, identity) in
    // their folders; answers the new path of each one provably found there.
    static std::vector<std::pair<size_t, QByteArray>> findRenamed(const std::vector<QByteArray> &found,
                                                                   const std::vector<std::pair<size_t, Identity>> &left);

    mutable std::mutex m_mutex; // guards every field below
    QString m_ident;
    std::vector<QByteArray> m_paths;
    std::vector<std::optional<Identity>> m_ids; // per path, taken when first listed (nothing: not seen yet)
    mutable QSet<QByteArray> m_folders;  // the folders of m_paths, without a trailing "/"
    mutable bool m_foldersKnown = false; // m_folders matches m_paths
    std::function<void(const QByteArray &)> m_infoOpener; // main thread
};

} // namespace pf
