#pragma once
// Rename agents: what the rename tools rename through. Agents are called on
// worker threads, so every agent here is thread-safe and none is a widget.
//
// - RenameAgent (the multi-rename tool): rename(old path, new path) → 0 on
//   success, anything else on failure. It never replaces an existing item.
//   Paths are bytes: a local path's exact bytes; a mounted file system's
//   path as its rows carry it (fileNames::fileSystemPath turns them back).
// - MaskRenameAgent (the mask rename operation): renamePath(old, new,
//   checkExist) → 0, 255 when checkExist is set and the new name is taken,
//   -1 on failure (errno set). With checkExist clear the item at the new
//   path is replaced (the user chose Replace).
//
// UnixFSProxy is both for local paths: renameat2(RENAME_NOREPLACE), so a
// check and the rename are one step. A rename that only changes letter
// case is allowed when the file system says the new name is taken by the
// item itself (a case-insensitive volume); a different item with that name
// is never replaced.
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

namespace pf {

class KSFileSystemProtocol;

class RenameAgent {
public:
    virtual ~RenameAgent() = default;
    virtual int rename(const QByteArray &from, const QByteArray &to) = 0; // any thread
    // An agent for one run of many renames on the calling thread, which
    // may keep what it looked up from one rename to the next; nullptr:
    // this agent serves runs as it is.
    virtual std::unique_ptr<RenameAgent> forRun() { return nullptr; }
    // Why the last rename on the calling thread failed, when the agent can
    // say more than the failure mark does; empty otherwise.
    virtual QString failureText() const { return {}; }

    // The answer of exchange where the file system cannot swap two names.
    static constexpr int CannotExchange = -2;
    // Swaps the items of two names in one step, neither ever without a
    // name: 0 done, -1 refused (nothing changed), CannotExchange.
    virtual int exchange(const QByteArray &, const QByteArray &)
    {
        return CannotExchange;
    }
    // Whether its paths are local paths, so an item it parks can be put
    // back by the next start (renameparks.h).
    virtual bool renamesLocalPaths() const { return false; }
};

class MaskRenameAgent {
public:
    static constexpr int Exists = 255;
    virtual ~MaskRenameAgent() = default;
    virtual int renamePath(const QByteArray &from, const QByteArray &to, bool checkExist) = 0; // any thread
};

class UnixFSProxy final : public RenameAgent, public MaskRenameAgent {
public:
    static UnixFSProxy *sharedInstance();
    int rename(const QByteArray &from, const QByteArray &to) override;
    int renamePath(const QByteArray &from, const QByteArray &to, bool checkExist) override;
    // Renames within one folder go by name in that folder, held open from
    // one rename to the next, instead of by two whole paths each.
    std::unique_ptr<RenameAgent> forRun() override;
    int exchange(const QByteArray &a, const QByteArray &b) override;
    bool renamesLocalPaths() const override { return true; }

    // 0 renamed; Exists: another item has the new name; -1 failed (errno).
    // With folderFd, from and to are both in the folder it holds.
    static int renameLocal(const QByteArray &from, const QByteArray &to, bool mayReplace, int folderFd = -1);
    // renameat2 with RENAME_EXCHANGE (folderFd as above).
    static int exchangeLocal(const QByteArray &a, const QByteArray &b, int folderFd = -1);
};

// The agent of a mounted file system: its renamePath, called on the main
// thread (file systems are renamed in from the main thread only), but for a
// server session, whose requests come from any thread but the window's and
// wait for their turn: its rename runs on the calling worker. An empty
// reference fails every rename.
class FileSystemRenameAgent final : public RenameAgent {
public:
    explicit FileSystemRenameAgent(std::shared_ptr<KSFileSystemProtocol> fs);
    int rename(const QByteArray &from, const QByteArray &to) override;
    // The file system's last error after a refused rename.
    QString failureText() const override;
    const std::shared_ptr<KSFileSystemProtocol> &fileSystem() const { return m_fs; }

private:
    std::shared_ptr<KSFileSystemProtocol> m_fs;
    mutable std::mutex m_mutex;
    QString m_failure; // guarded by m_mutex
};

} // namespace pf
