#pragma once
// The interface of every location a panel shows that is not a local folder:
// archives, server sessions, search results, plug-in file systems.
//
// Threads: listing, renaming and the panel's calls come on the main thread;
// transfers, deletePath, createDirectory and getFiles come from operation
// worker threads, while abortAction may arrive from the main thread at the
// same time. The transfer counter is written by the worker and read by the
// progress timer on the main thread.
#include "base/paths.h"
#include "rowrecord.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace pf {

// Bytes moved by a transfer; owned by the calling operation.
using TransferCounter = std::atomic<quint64>;

// Transfer answers: 0 done, -1 failed (lastError says why), -255 the
// transfer cannot go on at all, any other value a server reply code.
namespace TransferResult {
constexpr int Done = 0;
constexpr int Failed = -1;
constexpr int Fatal = -255;
} // namespace TransferResult

class KSFileSystemProtocol {
public:
    virtual ~KSFileSystemProtocol() = default;

    virtual QString identifier() const = 0;
    virtual void setIdentifier(const QString &identifier) = 0;
    virtual QString description() const = 0;
    virtual QString realPathToFileSystem() const = 0;
    virtual QString fileSystemIcon() const = 0; // an icon-theme name
    virtual bool allowsSharedAccess() const = 0;
    virtual bool shouldHaveMountpoint() const = 0;
    virtual void setCurrentDirectory(const QString &path) = 0;
    virtual QString currentDirectory() const = 0;
    // Nothing on failure, with lastError saying why. Only "Fpath" is required
    // in each record; for every record "Fpath" is the listed folder joined
    // with the name by one "/".
    virtual std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) = 0;
    virtual std::optional<RowRecord> getAttributesForItemAtPath(const QString &path) = 0;
    virtual bool isReadablePath(const QString &path) = 0;
    virtual bool isWritablePath(const QString &path) = 0;
    virtual bool renamePath(const QString &from, const QString &to) = 0;
    virtual bool deletePath(const QString &path) = 0;
    virtual bool createDirectory(const QString &path) = 0;
    // The local file exists (empty) before the call; bytes moved are added
    // to *callBack.
    virtual int downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack) = 0;
    virtual int uploadFileTo(const QString &path, const QString &local, TransferCounter *callBack) = 0;
    virtual void resetAbortFlag() = 0;
    virtual void abortAction() = 0;
    virtual bool isAborted() const = 0;
    virtual QString lastError() const = 0;
    virtual bool isBusy() const = 0;
    virtual void closeFileSystem() = 0;
};

// Operations callers ask for first (dynamic_cast) before using them.
class KSFullPathProvider {
public:
    virtual ~KSFullPathProvider() = default;
    // A text naming the item completely (a URL without any password).
    virtual QString getFullPathToFile(const QString &path) = 0;
};

class KSNativeReflection {
public:
    virtual ~KSNativeReflection() = default;
    // YES when this file system's paths are paths on local volumes.
    virtual bool isReflectionOfNativeFileSystem() const = 0;
};

// File systems that list local items from many folders (search results):
// a change to one of those folders may change the listing, which the panel
// then lists again.
class KSLocalFolderWatch {
public:
    virtual ~KSLocalFolderWatch() = default;
    // Whether an item listed here lies directly in that local folder. Any thread.
    virtual bool listsItemsIn(const QByteArray &folder) const = 0;
};

class KSInfoWindowProvider {
public:
    virtual ~KSInfoWindowProvider() = default;
    virtual void displayInfoWindowForPath(const QString &path) = 0;
};

class KSItemActivator {
public:
    virtual ~KSItemActivator() = default;
    // YES when the double-click was handled.
    virtual bool activateItemAtPath(const QString &path) = 0;
};

class KSMultiFileExtractor {
public:
    virtual ~KSMultiFileExtractor() = default;
    virtual bool getFiles(const QStringList &paths, const QString &toLocation) = 0;
};

// Items that are names of one file (a tar's hard links): a copy out that
// writes more than one of them makes the later ones names of the first
// copy, as the tool's own unpacking does. The path of the item that holds
// the data the item at path shares; empty when it shares it with none.
class KSSharedData {
public:
    virtual ~KSSharedData() = default;
    virtual QString sharedDataPath(const QString &path) = 0;
};

// Asked after getFiles failed: the items it could not copy, each by its
// path in the file system with why, so that a prompt names the item it is
// about. Empty when the failure is no one item's (the tool did not start).
class KSExtractionReport {
public:
    struct Failure {
        QString path;
        QString reason;
    };
    virtual ~KSExtractionReport() = default;
    virtual QList<Failure> failedItems() const = 0;
};

class KSPathReloader {
public:
    virtual ~KSPathReloader() = default;
    // Forgets a cached listing so the next listing reads afresh.
    virtual void reloadPath(const QString &path) = 0;
};

class KSPanelControllerProvider {
public:
    virtual ~KSPanelControllerProvider() = default;
    // The control strip shown under the panel (nothing when none).
    virtual QObject *panelController() = 0;
};

class KSTransferModeProvider {
public:
    virtual ~KSTransferModeProvider() = default;
    // Remote sessions: 0 automatic (text types by extension), 1 binary, 2 text.
    virtual int transferMode() const = 0;
};

// Server sessions that can say how an upload over an existing file
// replaces it. Not answered: the new file is written beside the old one
// and takes its name only once whole.
class KSReplacesInPlace {
public:
    virtual ~KSReplacesInPlace() = default;
    // True when an upload over an existing file overwrites it as the new
    // one arrives (a carrier that cannot rename, such as an HTTP proxy):
    // a failed or stopped upload then leaves that file cut.
    virtual bool replacesInPlace() const = 0;
};

// File systems whose finished upload may carry a note for the user: what
// was done, but not quite as asked (a replaced file's permissions that the
// server would not keep). Not answered: there is never one.
class KSUploadNotes {
public:
    virtual ~KSUploadNotes() = default;
    struct Note {
        QString title; // "Permissions not kept" …
        QString text;  // empty: there is none
    };
    // The note of the last upload that succeeded, once.
    virtual Note takeUploadNote() = 0;
};

// The same for downloads: one that arrived but could not be checked (a
// server that tells no file's size and lists none). Not answered: there is
// never one.
class KSDownloadNotes {
public:
    virtual ~KSDownloadNotes() = default;
    using Note = KSUploadNotes::Note;
    // The note of the last download that succeeded, once.
    virtual Note takeDownloadNote() = 0;
};

class KSSizeOfPath {
public:
    virtual ~KSSizeOfPath() = default;
    // Archives: the total size of the entries at and below a path, or
    // Unknown while the size of one of them is not known (yet).
    static constexpr quint64 Unknown = ~quint64(0);
    virtual quint64 sizeOfPath(const QString &path) = 0;
};

// Sessions that open a second connection of their own class for long
// transfers, so that the session a panel shows stays free (FTP-family
// sessions). File systems that need none (archives, search results) do not
// answer it.
class KSSessionLogin {
public:
    virtual ~KSSessionLogin() = default;
    // The session's parameters, its current folder included.
    virtual QVariantMap dictionary() const = 0;
    // A new session of the same class, not logged in.
    virtual std::shared_ptr<KSFileSystemProtocol> newSession() const = 0;
    // Logs this session in with the parameters: 0 on success.
    virtual int loginFromDictionary(const QVariantMap &dictionary) = 0;
    // Ends the connection of a session made by newSession.
    virtual void terminateSession() = 0;
};

// File systems whose requests wait for their turn on one connection (server
// sessions). A caller that named a stop flag for its request
// (base/requeststop.h) and has set it asks here that the request end: at
// once while it waits for its turn, by stopping its command while it runs.
// Other requests of the session go on. Any thread; never waits.
class KSRequestStopper {
public:
    virtual ~KSRequestStopper() = default;
    virtual void stopRequest(const std::atomic<bool> *flag) = 0;
};

// The cancel request of a file system: abortAction may come from the main
// thread while a transfer runs on a worker. Implementers may keep one.
class AbortFlag {
public:
    void reset() { m_aborted.store(false, std::memory_order_relaxed); }
    void abort() { m_aborted.store(true, std::memory_order_relaxed); }
    bool isSet() const { return m_aborted.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_aborted{false};
};

// The listing contract: a record's "Fpath" is the listed folder joined with
// its "Fname" by exactly one "/" (search results, a flat list of items
// from many folders, are the exception: their rows keep their own paths).
inline QString listingPath(const QString &folder, const QString &name)
{
    return paths::join(folder, name);
}

// Helpers for the asked-first operations.
template <typename Iface>
Iface *asked(KSFileSystemProtocol *fs)
{
    return dynamic_cast<Iface *>(fs);
}

inline bool isReflectionOfNativeFileSystem(KSFileSystemProtocol *fs)
{
    auto *r = asked<KSNativeReflection>(fs);
    return r && r->isReflectionOfNativeFileSystem();
}

// The name that tells the user which file system is meant: a file browsed
// as one (an archive) by its file's name ("gnu.tar", not its kind
// "Archive"); any other by its description, else its identifier.
inline QString shownNameOf(const KSFileSystemProtocol &fs)
{
    const QString real = fs.realPathToFileSystem();
    if (real.startsWith(QLatin1Char('/')) && !paths::lastComponent(real).isEmpty())
        return paths::lastComponent(real);
    const QString description = fs.description();
    return description.isEmpty() ? fs.identifier() : description;
}

} // namespace pf

// File systems travel inside notifications and variants (the object of
// "PanefluxUnmountFTP", the pair of "PanefluxUpdatedLocationOnFileSystem").
#include <QMetaType>
Q_DECLARE_METATYPE(std::shared_ptr<pf::KSFileSystemProtocol>)
