#pragma once
// A connected player's music library as a read-only file system: panels
// list its virtual folders, operations copy tracks out of it, the mount
// registry keeps it under a unique name. Tracks cannot be added, renamed or
// deleted through it.
//
// Paths are the track trees' paths: "/" is the root, a track's path is its
// folder's path and its file name.
//
// Threads: creation, listing, attributes and the info window on the main
// thread; downloads on an operation's worker while abortAction may come
// from the main thread. The trees and the reader are read-only once made.
#include "base/guarded.h"
#include "iTunesDB/musicdb.h"
#include "theipod.h"
#include "tracktrees.h"

#include "paneflux/plugininterfaces.h"

#include <QDateTime>
#include <functional>
#include <mutex>

namespace pf::tunedeck {

class MIPodFileSystem final : public KSFileSystemProtocol, public KSInfoWindowProvider, public KSItemActivator {
public:
    // initWithIpod: reads the player's database and builds the folders.
    // Without a database the file system still answers, with its empty
    // folders.
    static std::shared_ptr<MIPodFileSystem> initWithIpod(std::unique_ptr<TheiPod> ipod);
    ~MIPodFileSystem() override;

    // The info window (made by the plug-in's window code): shown for an item
    // of these trees.
    using InfoWindowShower = std::function<void(const TreeEntry &item, const QString &path)>;
    static void setInfoWindowShower(InfoWindowShower shower);

    QString identifier() const override { return m_ident.get(); }
    void setIdentifier(const QString &identifier) override { m_ident.set(identifier); }
    QString description() const override { return QStringLiteral("iPod Music"); }
    QString realPathToFileSystem() const override { return QStringLiteral("iPod"); }
    QString fileSystemIcon() const override { return QStringLiteral("multimedia-player"); }
    bool allowsSharedAccess() const override { return true; }
    bool shouldHaveMountpoint() const override { return true; }
    void setCurrentDirectory(const QString &path) override { m_currentDir.set(path); }
    QString currentDirectory() const override { return m_currentDir.get(); }
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) override;
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &path) override;
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &) override { return false; }
    bool renamePath(const QString &from, const QString &to) override;
    bool deletePath(const QString &path) override;
    bool createDirectory(const QString &path) override;
    // A track into the local file the copy made for it: every byte of the
    // player's file, or -1 with lastError (no such track, a file that
    // cannot be opened or ends early, a stop).
    int downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack) override;
    int uploadFileTo(const QString &path, const QString &local, TransferCounter *callBack) override;
    void resetAbortFlag() override { m_abort.reset(); }
    void abortAction() override { m_abort.abort(); }
    bool isAborted() const override { return m_abort.isSet(); }
    QString lastError() const override { return m_lastError.get(); }
    bool isBusy() const override { return false; }
    void closeFileSystem() override;
    void displayInfoWindowForPath(const QString &path) override;
    bool activateItemAtPath(const QString &path) override;

    const TrackTrees &trees() const { return m_trees; }
    const MusicDB *iTunesDB() const { return m_db.get(); }
    TheiPod *ipod() const { return m_ipod.get(); }

private:
    MIPodFileSystem() = default;
    void setLastError(const QString &text) { m_lastError.set(text); }
    Result<void> download(const QString &path, const QByteArray &local, TransferCounter *counter);

    std::unique_ptr<TheiPod> m_ipod;
    std::unique_ptr<MusicDB> m_db;
    TrackTrees m_trees;
    AbortFlag m_abort;
    Guarded<QString> m_ident;
    Guarded<QString> m_currentDir{QStringLiteral("/")};
    Guarded<QString> m_lastError;
};

} // namespace pf::tunedeck
