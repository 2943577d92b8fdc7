/*
 * Keeps a whole file tree in one sorted map from absolute path to node and answers the panel's
 * file-system calls from it. Which folder an item belongs to is worked out from its path, so no
 * node lists its children. A failing operation answers at once and in most cases leaves a text for
 * lastError, while a test steers outcomes through public switches and reads back what was asked
 * from the log. Optional operations are small types inherited beside the tree, which they reach by
 * a cast across the finished object. A second connection holds plain pointers to the first and
 * forwards to it, so the first must outlive it.
 */
#pragma once
// An in-memory file system for tests: a real implementation of
// KSFileSystemProtocol over a tree kept in memory, with switches for the
// behaviours callers must handle (mount point or not, busy, writable,
// failing listings) and a log of the calls it received.
//
// The optional ("asked first") operations are mixed in by type, so a test
// chooses exactly which ones the file system answers:
//   auto fs = pftest::makeMemoryFs<pftest::MemActivator, pftest::MemReloader>();
// A plain pftest::makeMemoryFs<>() answers none of them.
#include "base/paths.h"
#include "panels/ksfilesystemprotocol.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QHash>
#include <QMutex>
#include <functional>
#include <QThread>
#include <QStringList>
#include <atomic>
#include <memory>

namespace pftest {

// One plain, non-recursive QMutex serves the whole class. Methods that lock (log, addFile,
// contents, exists) must not be called while m_mutex is held, or the thread blocks on itself. The
// switches lie outside that lock: apart from the atomic ones, set them before a transfer starts on
// another thread.
class MemoryFileSystem : public pf::KSFileSystemProtocol {
public:
    // The path is the key in m_nodes, so a node knows neither its name nor its folder. The fixed
    // default date keeps listings the same from run to run.
    struct Node {
        bool folder = false;
        QByteArray data;
        QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        QString kind; // "" = let the panel fill in "--"
    };

    // Switches.
    bool mountpoint = false;         // shouldHaveMountpoint
    // Atomic, so a test can flip it while another thread asks isBusy.
    std::atomic<bool> busy{false};   // isBusy
    bool writable = true;            // isWritablePath for every folder
    // Compared with the cleaned path: write entries with a leading slash and none at the end. When
    // writable is false this list no longer matters.
    QStringList readOnlyFolders;     // isWritablePath NO for these only
    bool failListing = false;        // directoryContentsAtPath answers nothing
    bool failRename = false;         // renamePath answers NO
    QString realPath = QStringLiteral("/tmp/test.arc"); // realPathToFileSystem
    QString descriptionText = QStringLiteral("Memory");
    QString iconName;
    bool activateHandles = true;     // MemActivator's answer
    QString fullPathPrefix = QStringLiteral("mem://user@host"); // MemFullPath
    // Transfers.
    QHash<QString, int> downloadAnswers;     // path -> forced answer of downloadFileFrom
    // The keys of this map and of those beside it, downloadAnswers included, are looked up with
    // the cleaned path, so they too need the absolute form without a slash at the end.
    QHash<QString, QString> failingUploads;  // remote path -> reply text of a refused upload (-1)
    QHash<QString, QString> failingDeletes;  // path -> reply text of a refused deletion
    QHash<QString, QString> failingFolders;  // path -> reply text of a refused new folder
    // Only hides the text: m_lastError is still kept underneath and shows again once this is
    // switched off.
    bool noReplyText = false;                // lastError answers "" (no reply text)
    // Transfers of files at least this big write half, then wait until
    // aborted (then answer -1 with the half written); 0 = never.
    qsizetype slowFrom = 0;
    // A test waits for this to rise above 0 before it aborts. An abort that comes earlier is met
    // by the check at the transfer's start and answers Fatal, not Failed.
    std::atomic<int> transfersWaiting{0};    // slow transfers waiting for their abort
    // Called by a download on its thread once its local file is open,
    // before any byte is written (what happens meanwhile in the folder).
    std::function<void(const QString &local)> midDownload;
    // Hostile listing entries: folder -> names listed there as files.
    QHash<QString, QStringList> extraNames;

    // The root has to exist from the start, since listings, renames and new folders at the top
    // level look up "/" as a folder. The empty braces replace the default date, so the root's date
    // is invalid.
    MemoryFileSystem() { m_nodes.insert(QStringLiteral("/"), Node{true, {}, {}, {}}); }

    // Building the tree: folders are created as needed.
    void addFolder(const QString &path)
    {
        // Locked once here, because addFolderLocked calls itself for the parents and could not
        // take the lock again.
        QMutexLocker l(&m_mutex);
        addFolderLocked(clean(path));
    }
    // Replaces whatever node stood at the path, so an older file's kind and date go with its data.
    // Uploads end here as well, which is why an upload into a folder that does not exist creates
    // it.
    void addFile(const QString &path, const QByteArray &data = {}, const QDateTime &date = {})
    {
        QMutexLocker l(&m_mutex);
        const QString p = clean(path);
        addFolderLocked(parentOf(p));
        Node n;
        n.data = data;
        // Without a valid date the node keeps the fixed default, so uploading a file again does
        // not make it look newer.
        if (date.isValid())
            n.date = date;
        m_nodes.insert(p, n);
    }
    bool exists(const QString &path) const
    {
        QMutexLocker l(&m_mutex);
        return m_nodes.contains(clean(path));
    }
    // A missing path, a folder and an empty file all give empty bytes, because value() answers a
    // default node for an unknown key. Use exists() to tell them apart.
    QByteArray contents(const QString &path) const
    {
        QMutexLocker l(&m_mutex);
        return m_nodes.value(clean(path)).data;
    }
    // Every call received, as "operation path [path]".
    QStringList calls() const
    {
        QMutexLocker l(&m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        QMutexLocker l(&m_mutex);
        m_calls.clear();
    }
    bool closed() const { return m_closed; }

    // KSFileSystemProtocol
    QString identifier() const override { return m_identifier; }
    void setIdentifier(const QString &id) override { m_identifier = id; }
    QString description() const override { return descriptionText; }
    QString realPathToFileSystem() const override { return realPath; }
    QString fileSystemIcon() const override { return iconName; }
    bool allowsSharedAccess() const override { return false; }
    bool shouldHaveMountpoint() const override { return mountpoint; }
    // The path is kept as given, not cleaned, and currentDirectory gives back the same text.
    void setCurrentDirectory(const QString &path) override
    {
        log(QStringLiteral("setCurrentDirectory ") + path);
        m_current = path;
    }
    QString currentDirectory() const override { return m_current; }
    std::optional<std::vector<pf::RowRecord>> directoryContentsAtPath(const QString &path) override
    {
        // Logged before the lock is taken, since log() locks the same mutex. It also means that a
        // call which then fails is still in the log.
        log(QStringLiteral("directoryContentsAtPath ") + path);
        QMutexLocker l(&m_mutex);
        const QString dir = clean(path);
        // value() gives a node with folder false for an unknown path, so a missing path and a file
        // are refused alike.
        if (failListing || !m_nodes.value(dir).folder || !m_nodes.contains(dir)) {
            m_lastError = QStringLiteral("Cannot list %1").arg(path);
            return std::nullopt;
        }
        std::vector<pf::RowRecord> out;
        // Walks the whole tree and keeps direct children only. Listing "/a" in a tree of "/a",
        // "/a/b" and "/a/b/c" gives just "/a/b": the first is the folder itself, and the parent of
        // the last is "/a/b". The test against dir also keeps the root out of its own listing.
        // Rows come in the map's path order.
        for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
            if (it.key() == dir || parentOf(it.key()) != dir)
                continue;
            out.push_back(recordFor(it.key(), it.value()));
        }
        // These names are only listed, after the real rows, with size 1 and no date. No node is
        // made for them, so asking for their attributes or downloading them fails unless the tree
        // holds such a path as well.
        for (const QString &name : extraNames.value(dir)) {
            pf::RowRecord r;
            r.setFsPath(pf::listingPath(dir, name));
            r.setName(name);
            r.setType(pf::keys::TypeArchiveFile);
            r.setRealSize(1);
            out.push_back(r);
        }
        return out;
    }
    // Neither logged nor affected by failListing, and a miss leaves lastError as it was.
    std::optional<pf::RowRecord> getAttributesForItemAtPath(const QString &path) override
    {
        QMutexLocker l(&m_mutex);
        const QString p = clean(path);
        if (!m_nodes.contains(p))
            return std::nullopt;
        return recordFor(p, m_nodes.value(p));
    }
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &path) override
    {
        // Matches the very folder only: with "/a" in readOnlyFolders, "/a/b" can still be written.
        return writable && !readOnlyFolders.contains(clean(path));
    }
    bool renamePath(const QString &from, const QString &to) override
    {
        log(QStringLiteral("renamePath ") + from + QLatin1Char(' ') + to);
        QMutexLocker l(&m_mutex);
        const QString f = clean(from), t = clean(to);
        // An existing target is refused, so a rename never overwrites, and the target's parent
        // must already be a folder.
        if (failRename || !m_nodes.contains(f) || m_nodes.contains(t) || !m_nodes.value(parentOf(t)).folder) {
            m_lastError = QStringLiteral("Cannot rename %1").arg(from);
            return false;
        }
        QMap<QString, Node> moved;
        // Takes the item and all below it out of the map and gives them new keys. Renaming "/a" to
        // "/b" turns "/a/x/y" into "/b" plus "/x/y", while "/ab" stays, because the prefix is
        // compared with its slash. The moved nodes are collected apart so that the walk does not
        // meet them again under their new keys.
        for (auto it = m_nodes.begin(); it != m_nodes.end();) {
            if (it.key() == f || it.key().startsWith(f + QLatin1Char('/'))) {
                moved.insert(t + it.key().mid(f.size()), it.value());
                it = m_nodes.erase(it);
            } else {
                ++it;
            }
        }
        m_nodes.insert(moved);
        return true;
    }
    bool deletePath(const QString &path) override
    {
        log(QStringLiteral("deletePath ") + path);
        QMutexLocker l(&m_mutex);
        const QString p = clean(path);
        // Looked at before the tree, so a refusal can be set up for a path that does not exist.
        if (failingDeletes.contains(p)) {
            m_lastError = failingDeletes.value(p);
            return false;
        }
        if (p == QLatin1String("/") || !m_nodes.contains(p)) {
            m_lastError = QStringLiteral("550 No such file or directory");
            return false;
        }
        // With no child lists, a folder counts as empty when no node names it as parent. Callers
        // must therefore delete a tree from the bottom up.
        for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
            if (parentOf(it.key()) == p && it.key() != p) {
                m_lastError = QStringLiteral("550 Directory not empty");
                return false; // only empty folders
            }
        m_nodes.remove(p);
        return true;
    }
    bool createDirectory(const QString &path) override
    {
        log(QStringLiteral("createDirectory ") + path);
        QMutexLocker l(&m_mutex);
        const QString p = clean(path);
        if (failingFolders.contains(p)) {
            m_lastError = failingFolders.value(p);
            return false;
        }
        // Makes one level only: unlike addFolder it does not create missing parents, and a path
        // already taken is refused even when it is a folder.
        if (m_nodes.contains(p) || !m_nodes.value(parentOf(p)).folder)
            return false;
        // Dated with the current time, unlike folders built with addFolder, so a test that
        // compares dates should not expect the fixed one here.
        m_nodes.insert(p, Node{true, {}, QDateTime::currentDateTimeUtc(), {}});
        return true;
    }
    int downloadFileFrom(const QString &path, const QString &local, pf::TransferCounter *counter) override
    {
        log(QStringLiteral("downloadFileFrom ") + path + QLatin1Char(' ') + local);
        QByteArray data;
        {
            // The lock covers only the lookup and the copying of the data. The local file, the
            // hook and the slow wait come after its release, so other threads can use the tree
            // meanwhile and waitForAbort can lock for itself.
            QMutexLocker l(&m_mutex);
            const QString p = clean(path);
            if (!m_nodes.contains(p) || m_nodes.value(p).folder) {
                m_lastError = QStringLiteral("No such file %1").arg(path);
                return pf::TransferResult::Failed;
            }
            data = m_nodes.value(p).data;
            // A forced answer comes before the abort check, the hook and the slow wait, and leaves
            // the counter alone. For 10 bytes of data the local file holds 5, and the set value is
            // returned as it is.
            if (downloadAnswers.contains(p)) {
                m_lastError = QStringLiteral("426 Transfer aborted");
                QFile f(local);
                if (f.open(QIODevice::WriteOnly))
                    f.write(data.left(data.size() / 2)); // a partial file the caller must remove
                return downloadAnswers.value(p);
            }
        }
        // An abort raised before the transfer got going: no local file is made. The flag stays up
        // until resetAbortFlag, so later transfers end here as well.
        if (m_aborted)
            return pf::TransferResult::Fatal;
        QFile f(local);
        if (!f.open(QIODevice::WriteOnly)) {
            QMutexLocker l(&m_mutex);
            m_lastError = f.errorString();
            return pf::TransferResult::Failed;
        }
        // Runs without the lock, so the hook may itself call this file system. The local file
        // exists by now and is still empty.
        if (midDownload)
            midDownload(local);
        // With slowFrom at 1000, a file of 1000 bytes writes and counts 500, then waits. An abort
        // then leaves those 500 bytes on disk for the caller to deal with.
        if (slowFrom > 0 && data.size() >= slowFrom) {
            f.write(data.left(data.size() / 2));
            // Without the flush the half could still sit in QFile's buffer, and a test looking at
            // the local file during the wait would not see it.
            f.flush();
            if (counter)
                *counter += quint64(data.size() / 2);
            if (waitForAbort())
                return pf::TransferResult::Failed;
        }
        if (f.write(data) != data.size()) {
            QMutexLocker l(&m_mutex);
            m_lastError = f.errorString();
            return pf::TransferResult::Failed;
        }
        if (counter)
            *counter += quint64(data.size());
        return pf::TransferResult::Done;
    }
    int uploadFileTo(const QString &path, const QString &local, pf::TransferCounter *counter) override
    {
        log(QStringLiteral("uploadFileTo ") + path + QLatin1Char(' ') + local);
        QFile f(local);
        if (!f.open(QIODevice::ReadOnly)) {
            QMutexLocker l(&m_mutex);
            m_lastError = f.errorString();
            return pf::TransferResult::Failed;
        }
        // The whole file is read before the tree is touched, and the node is set only at the end.
        // An upload that is aborted or refused therefore leaves the old contents in place, and
        // during a slow one only the counter shows the half.
        const QByteArray data = f.readAll();
        if (m_aborted)
            return pf::TransferResult::Fatal;
        // Checked ahead of the slow wait, so a refused upload answers at once whatever its size.
        if (failingUploads.contains(clean(path))) {
            QMutexLocker l(&m_mutex);
            m_lastError = failingUploads.value(clean(path));
            return pf::TransferResult::Failed;
        }
        if (slowFrom > 0 && data.size() >= slowFrom) {
            if (counter)
                *counter += quint64(data.size() / 2);
            if (waitForAbort())
                return pf::TransferResult::Failed;
        }
        // addFile takes the lock itself, so it must not be held here.
        addFile(path, data);
        if (counter)
            *counter += quint64(data.size());
        return pf::TransferResult::Done;
    }
    void resetAbortFlag() override { m_aborted = false; }
    // Takes no lock, so it can come from another thread during a transfer. A waiting one looks at
    // the flag about every 10 ms.
    void abortAction() override { m_aborted = true; }
    bool isAborted() const override { return m_aborted; }
    QString lastError() const override
    {
        QMutexLocker l(&m_mutex);
        return noReplyText ? QString() : m_lastError;
    }
    bool isBusy() const override { return busy; }
    // Only notes the closing. The tree stays and later calls still answer, so a test finds a call
    // made too late by reading the log.
    void closeFileSystem() override
    {
        log(QStringLiteral("closeFileSystem"));
        m_closed = true;
    }

    // Public because the optional operations and the second connection write to the same log.
    // Never call it with m_mutex held.
    void log(const QString &call)
    {
        QMutexLocker l(&m_mutex);
        m_calls << call;
    }

    // Gives the one form used for the keys of m_nodes: "a/b" and "/a/b/" both become "/a/b". A
    // path from a caller must pass through here before any lookup, or the same item would be
    // missed.
    static QString clean(QString p)
    {
        if (p.isEmpty() || !p.startsWith(QLatin1Char('/')))
            p.prepend(QLatin1Char('/'));
        return pf::paths::withoutTrailingSlashes(p);
    }
    static QString parentOf(const QString &p) { return pf::paths::parent(p); }

private:
    // A slow transfer: true when it was aborted (waits at most 20 s).
    bool waitForAbort()
    {
        // Raised only after the transfer has passed its first abort check, so an abort sent on
        // seeing the count is sure to end this wait.
        ++transfersWaiting;
        for (int i = 0; i < 2000 && !m_aborted; ++i)
            QThread::msleep(10);
        --transfersWaiting;
        if (m_aborted) {
            QMutexLocker l(&m_mutex);
            m_lastError = QStringLiteral("426 Transfer aborted");
        }
        return m_aborted;
    }
    // The caller holds m_mutex. Parents are made first: with only "/a" present, "/a/b/c" adds
    // "/a/b" and then itself. A node already there is left as it is, even a file.
    void addFolderLocked(const QString &p)
    {
        if (m_nodes.contains(p))
            return;
        if (p != QLatin1String("/"))
            addFolderLocked(parentOf(p));
        m_nodes.insert(p, Node{true, {}, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), {}});
    }
    // Locks nothing, so a reference into m_nodes may be passed only while the caller holds the
    // lock. The name is what follows the last slash, "b.txt" for "/a/b.txt" and empty for the
    // root. A folder's size is left unset.
    static pf::RowRecord recordFor(const QString &path, const Node &n)
    {
        pf::RowRecord r;
        r.setFsPath(path);
        r.setName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        r.setType(n.folder ? pf::keys::TypeArchiveFolder : pf::keys::TypeArchiveFile);
        r.setDate(n.date);
        if (!n.folder)
            r.setRealSize(quint64(n.data.size()));
        if (!n.kind.isEmpty())
            r.setKind(n.kind);
        return r;
    }

    mutable QMutex m_mutex; // guards m_nodes, m_calls, m_lastError
    // Keys are cleaned paths. The map is sorted, which gives listings a steady order.
    QMap<QString, Node> m_nodes;
    QStringList m_calls;
    QString m_lastError;
    QString m_identifier;
    QString m_current = QStringLiteral("/");
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_closed{false};
};

// Optional operations, mixed in by type.
struct MemFullPath : pf::KSFullPathProvider {
    QString getFullPathToFile(const QString &path) override
    {
        // The tree is not a base of this type but its neighbour in MemoryFileSystemWith, so the
        // cast goes across the whole object. Used outside such an object it would give null, here
        // and in the other optional types.
        auto *fs = dynamic_cast<MemoryFileSystem *>(this);
        fs->log(QStringLiteral("getFullPathToFile ") + path);
        return fs->fullPathPrefix + path;
    }
};
// Has no switch: mixing the type in is the yes, leaving it out the no.
struct MemNativeReflection : pf::KSNativeReflection {
    bool isReflectionOfNativeFileSystem() const override { return true; }
};
struct MemInfoWindow : pf::KSInfoWindowProvider {
    void displayInfoWindowForPath(const QString &path) override
    {
        dynamic_cast<MemoryFileSystem *>(this)->log(QStringLiteral("displayInfoWindowForPath ") + path);
    }
};
struct MemActivator : pf::KSItemActivator {
    bool activateItemAtPath(const QString &path) override
    {
        auto *fs = dynamic_cast<MemoryFileSystem *>(this);
        fs->log(QStringLiteral("activateItemAtPath ") + path);
        return fs->activateHandles;
    }
};
struct MemExtractor : pf::KSMultiFileExtractor {
    bool getFiles(const QStringList &paths, const QString &toLocation) override
    {
        auto *fs = dynamic_cast<MemoryFileSystem *>(this);
        fs->log(QStringLiteral("getFiles ") + paths.join(QLatin1Char(',')) + QLatin1Char(' ') + toLocation);
        // Each file lands directly in toLocation under its last name part, so of two paths with
        // the same name the later one wins. A path missing from the tree gives an empty file, not
        // a failure. The first local error stops the loop and leaves the files written before it.
        for (const QString &p : paths) {
            QFile f(toLocation + QLatin1Char('/') + p.mid(p.lastIndexOf(QLatin1Char('/')) + 1));
            if (!f.open(QIODevice::WriteOnly) || f.write(fs->contents(p)) < 0)
                return false;
        }
        return true;
    }
};
struct MemReloader : pf::KSPathReloader {
    void reloadPath(const QString &path) override
    {
        dynamic_cast<MemoryFileSystem *>(this)->log(QStringLiteral("reloadPath ") + path);
    }
};
// A session that opens a second connection of its own for transfers: the
// connection is a view of the same tree whose calls are logged with
// "second " in front. loginFails refuses the login.
struct MemSessionLogin : pf::KSSessionLogin {
    bool loginFails = false;
    QVariantMap dictionary() const override
    {
        auto *fs = dynamic_cast<const MemoryFileSystem *>(this);
        return {{QStringLiteral("Host"), QStringLiteral("memory")}, {QStringLiteral("Path"), fs->currentDirectory()}};
    }
    // Defined at the end, because it creates a MemSecondConnection and that class in turn needs
    // this one to be complete.
    std::shared_ptr<pf::KSFileSystemProtocol> newSession() const override;
    int loginFromDictionary(const QVariantMap &) override { return loginFails ? 530 : 0; }
    void terminateSession() override {}
};
struct MemPanelController : pf::KSPanelControllerProvider {
    // Not owned: the test sets it and keeps the object alive. Null until then.
    QObject *controller = nullptr;
    QObject *panelController() override { return controller; }
};

// The type itself carries the choice of operations: for one that is left out, a dynamic_cast to
// its interface gives null.
template <typename... Optional>
class MemoryFileSystemWith : public MemoryFileSystem, public Optional... {};

// Returns the full type, so a test reaches the tree's switches and a mixed-in field such as
// loginFails without a cast.
template <typename... Optional>
std::shared_ptr<MemoryFileSystemWith<Optional...>> makeMemoryFs()
{
    return std::make_shared<MemoryFileSystemWith<Optional...>>();
}

// The second connection of a MemSessionLogin session: every call goes to
// the first one's tree, logged as "second <call>"; its login is checked
// against the first one's switch.
class MemSecondConnection : public pf::KSFileSystemProtocol, public pf::KSSessionLogin {
public:
    // Both pointers lead into the same first session and neither is owned, so that session has to
    // live longer than this connection.
    explicit MemSecondConnection(MemoryFileSystem *first, const MemSessionLogin *login)
        : m_first(first), m_login(login) {}
    // Lets a test check that the session was ended. Calls are still forwarded afterwards.
    bool terminated = false;
    QString identifier() const override { return m_first->identifier(); }
    void setIdentifier(const QString &) override {}
    QString description() const override { return m_first->description(); }
    QString realPathToFileSystem() const override { return m_first->realPathToFileSystem(); }
    QString fileSystemIcon() const override { return {}; }
    bool allowsSharedAccess() const override { return false; }
    bool shouldHaveMountpoint() const override { return m_first->shouldHaveMountpoint(); }
    // Ignored, like a new identifier: both belong to the first connection, and work on this one
    // must not move it.
    void setCurrentDirectory(const QString &) override {}
    QString currentDirectory() const override { return m_first->currentDirectory(); }
    std::optional<std::vector<pf::RowRecord>> directoryContentsAtPath(const QString &path) override
    {
        // The first connection logs its own line too, so one listing here shows as "second list
        // /a" followed by "directoryContentsAtPath /a". Downloads and uploads double in the same
        // way.
        m_first->log(QStringLiteral("second list ") + path);
        return m_first->directoryContentsAtPath(path);
    }
    std::optional<pf::RowRecord> getAttributesForItemAtPath(const QString &path) override
    {
        return m_first->getAttributesForItemAtPath(path);
    }
    bool isReadablePath(const QString &p) override { return m_first->isReadablePath(p); }
    bool isWritablePath(const QString &p) override { return m_first->isWritablePath(p); }
    // Renames, deletions and new folders get no "second" line, so in the log they look just like
    // calls on the first connection.
    bool renamePath(const QString &a, const QString &b) override { return m_first->renamePath(a, b); }
    bool deletePath(const QString &p) override { return m_first->deletePath(p); }
    bool createDirectory(const QString &p) override { return m_first->createDirectory(p); }
    int downloadFileFrom(const QString &path, const QString &local, pf::TransferCounter *c) override
    {
        m_first->log(QStringLiteral("second download ") + path);
        return m_first->downloadFileFrom(path, local, c);
    }
    int uploadFileTo(const QString &path, const QString &local, pf::TransferCounter *c) override
    {
        m_first->log(QStringLiteral("second upload ") + path);
        return m_first->uploadFileTo(path, local, c);
    }
    // The abort flag is shared: aborting or resetting on either connection acts on the transfers
    // of both.
    void resetAbortFlag() override { m_first->resetAbortFlag(); }
    void abortAction() override { m_first->abortAction(); }
    bool isAborted() const override { return m_first->isAborted(); }
    QString lastError() const override { return m_first->lastError(); }
    // Does not follow the first one's busy switch, so a test can hold the first connection busy
    // while this one works.
    bool isBusy() const override { return false; }
    // Leaves the first connection open: its closed() does not change.
    void closeFileSystem() override { m_first->log(QStringLiteral("second closeFileSystem")); }
    QVariantMap dictionary() const override { return m_login->dictionary(); }
    std::shared_ptr<pf::KSFileSystemProtocol> newSession() const override { return m_login->newSession(); }
    int loginFromDictionary(const QVariantMap &d) override
    {
        // Logged before the switch is read, so a refused login shows in the log as well.
        m_first->log(QStringLiteral("second login ") + d.value(QStringLiteral("Path")).toString());
        return m_login->loginFails ? 530 : 0;
    }
    void terminateSession() override
    {
        m_first->log(QStringLiteral("second terminateSession"));
        terminated = true;
    }

private:
    MemoryFileSystem *m_first;
    const MemSessionLogin *m_login;
};

inline std::shared_ptr<pf::KSFileSystemProtocol> MemSessionLogin::newSession() const
{
    // newSession is const in the interface, but the new connection must write to the log and
    // change the tree. Casting const away is allowed because makeMemoryFs creates the object
    // non-const.
    auto *fs = const_cast<MemoryFileSystem *>(dynamic_cast<const MemoryFileSystem *>(this));
    return std::make_shared<MemSecondConnection>(fs, this);
}

} // namespace pftest
