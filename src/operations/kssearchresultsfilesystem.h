#pragma once
// The result of a file search as a flat, read-only file system named
// "Search Results": every folder of it lists the same found paths, which are
// ordinary local paths (isReflectionOfNativeFileSystem), so copying, viewing
// and Get Info treat each row as the local item it is. Every change through
// it is refused. Any thread: it reads only its fixed list and the disk.
#include "panels/ksfilesystemprotocol.h"

#include <QByteArray>
#include <functional>
#include <mutex>
#include <vector>

namespace pf {

class KSSearchResultsFileSystem final : public KSFileSystemProtocol,
                                        public KSFullPathProvider,
                                        public KSNativeReflection,
                                        public KSInfoWindowProvider,
                                        public KSItemActivator {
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

    const std::vector<QByteArray> &searchPaths() const { return m_paths; }
    // What opens the Get Info panel for a path (the search window sets it).
    void setInfoOpener(std::function<void(const QByteArray &)> opener) { m_infoOpener = std::move(opener); }
    // The found path a panel names by its text (its path text, or the
    // path as shown); the bytes the path text stands for when none matches.
    QByteArray pathBytes(const QString &text) const;

private:
    mutable std::mutex m_mutex; // guards m_ident
    QString m_ident;
    const std::vector<QByteArray> m_paths;
    std::function<void(const QByteArray &)> m_infoOpener; // main thread
};

} // namespace pf
