#pragma once
// An archive file browsed as a read-only folder tree. The base opens the
// file, lets its format reader report every entry once, arranges the
// entries into a tree and answers the file-system protocol for the panel
// and the copy-out operation; the readers (ZIP, tar, gzip, bzip2) supply
// the entries and write an entry's contents out.
//
// Names are bytes: an entry's path text stands for its stored bytes
// exactly (valid UTF-8 decoded, any other byte b as the lone surrogate
// U+DC00 + b, see fileNames::editableText), so two entries never share a
// row, a row's path bytes are the stored bytes, and copying out writes
// them. Only the text a row shows is decoded (displayTextFor). Local paths
// given to the extraction calls are such text too.
//
// Threads: the tree and the records are built while opening and never
// change, and every read goes through pread, so listings (main thread) and
// extractions (operation workers) run side by side without a lock. The
// abort flag is atomic; the failure text is guarded by m_mutex.
#include "archivefile.h"
#include "archiveitem.h"
#include "archivetree.h"
#include "batchpipe.h"

#include "panels/ksfilesystemprotocol.h"
#include "panels/ksstoredfoldertime.h"

#include <QLoggingCategory>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcArchive)

namespace pf {

class Sink;

class KSArchive : public KSFileSystemProtocol,
                  public KSInfoWindowProvider,
                  public KSSizeOfPath,
                  public KSStoredFolderTime,
                  public std::enable_shared_from_this<KSArchive> {
public:
    ~KSArchive() override;

    // Opens an archive as the given reader class; the error says why it
    // cannot be browsed (the panel then hands the file to its application).
    template <typename Reader>
    static Result<std::shared_ptr<Reader>> initWithArchiveAtPath(const QString &path)
    {
        std::shared_ptr<Reader> a(new Reader);
        auto r = a->openArchive(path);
        if (!r) {
            // The user hears why, unless the reader has said so already.
            if (!a->m_alerted)
                a->alert(QStringLiteral("Could not open archive"),
                         QStringLiteral("\"%1\" cannot be opened: %2").arg(a->identifier(), r.error().message));
            return r.error();
        }
        return a;
    }

    // The largest file an archive holds, as its reader finds it in the
    // archive's index or headers (nothing is extracted, so a size is what
    // the archive states): every file entry counts, also one whose name was
    // met before. Opened without a word to the user; nothing when the
    // reader cannot list the archive, a size of 0 when it holds no file.
    struct LargestFile {
        QString name; // the entry's name as a row shows it
        quint64 size = 0;
    };
    template <typename Reader>
    static std::optional<LargestFile> largestFileIn(const QString &path)
    {
        std::shared_ptr<Reader> a(new Reader);
        a->m_quiet = true;
        a->m_largest.emplace();
        if (!a->openArchive(path))
            return std::nullopt;
        return a->largestFile();
    }

    // Every entry an archive stores, as its reader finds it in the archive's
    // index or headers, in order and also when a name is met twice (which
    // the tree shows once): its stored name's bytes without a leading "./"
    // or a trailing "/", and its stated size (a link's: its target's
    // length). What a tool wrote is checked against this before it counts
    // as made. Opened without a word to the user; the error says why the
    // reader cannot list it.
    struct StoredEntry {
        QByteArray name;
        quint64 size = 0;
        bool folder = false;
        bool link = false;
    };
    template <typename Reader>
    static Result<std::vector<StoredEntry>> storedEntriesIn(const QString &path)
    {
        std::shared_ptr<Reader> a(new Reader);
        a->m_quiet = true;
        a->m_stored.emplace();
        if (auto r = a->openArchive(path); !r)
            return r.error();
        return std::move(*a->m_stored);
    }

    // Opens an archive without a word to the user (alerts are only
    // logged); the error says why the reader cannot list it.
    template <typename Reader>
    static Result<std::shared_ptr<Reader>> openQuietly(const QString &path)
    {
        std::shared_ptr<Reader> a(new Reader);
        a->m_quiet = true;
        if (auto r = a->openArchive(path); !r)
            return r.error();
        return a;
    }
    // What the last "The archive is damaged" alert raised while opening
    // quietly said (empty when none was raised).
    QString quietDamage() const;

    // KSFileSystemProtocol
    QString identifier() const override;
    void setIdentifier(const QString &identifier) override;
    QString description() const override;
    QString realPathToFileSystem() const override;
    QString fileSystemIcon() const override;
    bool allowsSharedAccess() const override { return true; }
    bool shouldHaveMountpoint() const override { return false; }
    void setCurrentDirectory(const QString &path) override;
    QString currentDirectory() const override;
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) override;
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &path) override;
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &) override { return false; }
    bool renamePath(const QString &, const QString &) override { return false; }
    bool deletePath(const QString &) override { return false; }
    bool createDirectory(const QString &) override { return false; }
    int downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack) override;
    int uploadFileTo(const QString &, const QString &, TransferCounter *) override { return TransferResult::Failed; }
    void resetAbortFlag() override { m_shouldStop = false; }
    void abortAction() override { m_shouldStop = true; }
    bool isAborted() const override { return m_shouldStop; }
    QString lastError() const override;
    bool isBusy() const override { return false; }
    void closeFileSystem() override {}

    // KSInfoWindowProvider: the archive item info window.
    void displayInfoWindowForPath(const QString &path) override;

    // The total size of the entries under a path (0 when unknown).
    quint64 sizeOfPath(const QString &path) override;
    // The time a folder's own entry stores, as its files are given theirs.
    std::optional<qint64> storedFolderTime(const QString &path) override;
    std::optional<quint32> storedFolderMode(const QString &path) override;
    QString currentPath() const { return currentDirectory(); }
    QString archivePath() const { return m_pathToArchive; }

    // The name a row shows for an entry's name.
    static QString displayNameFor(const QString &name);
    // The text a row shows for an entry's name (record: the entry's, none
    // for an implied folder): bytes that are not UTF-8 shown as "\xE9";
    // readers whose format names another encoding decode with it.
    virtual QString displayTextFor(const QString &name, const ArchiveItem *record) const;

    // The tree and the records, for the info window.
    const ArchiveTree &tree() const { return m_tree; }
    int findNodeForPath(const QString &path) const { return m_tree.find(path); }
    // The record of an entry node; nothing for an implied folder.
    virtual std::optional<ArchiveItem> readRecord(int node) const;
    // The record of the folder at path, when there is one.
    std::optional<ArchiveItem> folderRecord(const QString &path) const;

    // Writes the entry's contents to an open descriptor (no attributes are
    // applied); for previews, benchmarks and fuzzing. Same answers as
    // downloadFileFrom.
    int extractToDescriptor(const QString &path, int fd, TransferCounter *callBack);
    // Output beyond this many bytes fails the extraction (unlimited by
    // default); fuzzing uses it against data that inflates without end.
    void setOutputLimit(quint64 bytes) { m_outputLimit = bytes; }

    // The window that shows an entry's information; the composition installs
    // it (ArchiveInfo), so the core answers without one in headless builds.
    // Any thread (guarded); the opener is called on the asking thread.
    using InfoWindowOpener = std::function<void(std::shared_ptr<KSArchive>, const QString &path)>;
    static void setInfoWindowOpener(InfoWindowOpener opener);

    // Alerts a reader raises while opening (title, message); tests record
    // them. Set from any thread (guarded); called on the opening thread.
    using AlertHandler = std::function<void(const QString &title, const QString &message)>;
    static void setAlertHandler(AlertHandler handler);

protected:
    KSArchive();

    // Reader operations.
    // Reports every entry with addArchiveItem, in archive order. An error
    // means the file cannot be browsed.
    virtual Result<void> loadDirectoryTree() = 0;
    // Streams the entry's contents into out; answers a TransferResult and
    // sets the failure text. Writers call out.open() before the first byte.
    virtual int writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack) = 0;
    // Whether readRecord changes a record each time it is read (the bzip2
    // entry shows the archive file's size and date as they are now).
    virtual bool recordsAreLive() const { return false; }
    // The permissions and date given to an extracted file.
    virtual mode_t extractedMode(const ArchiveItem &item) const;
    virtual qint64 extractedTime(const ArchiveItem &item) const;
    // Whole extraction into the local file; readers with links override.
    virtual int getFileFromArchive(const ArchiveItem &item, const QString &local, TransferCounter *callBack);

    // Places one entry under its stored name (leading "./" components are
    // dropped); the record's name becomes the entry's path in the tree.
    void addArchiveItem(QStringView name, ArchiveItem item);
    void addPreparedItem(ArchiveTree::PreparedName name, ArchiveItem item);
    // Places entries as addArchiveItem does, in the order given, on a
    // thread of its own while the caller reads on: opening a big archive
    // then costs about the larger of reading its headers and building its
    // tree, not their sum. Nothing else may touch the tree or the records
    // until finish() (or the destructor) has returned.
    class EntryFeed {
    public:
        explicit EntryFeed(KSArchive &archive);
        // About what each entry costs in small blocks: its path text, made
        // on the feeding thread, and its place in the tree, on the feed's.
        static constexpr size_t NameBytesPerEntry = 96;
        static constexpr size_t PlacedBytesPerEntry = 64;
        // Places a name and record (the caller's thread makes the path text
        // and its hash).
        void add(QStringView name, ArchiveItem item);
        // Waits until every entry given is placed.
        void finish() { m_pipe.finish(); }

    private:
        struct Entry {
            ArchiveTree::PreparedName name;
            ArchiveItem item;
        };
        BatchPipe<Entry> m_pipe;
    };
    const ArchiveFile &archiveFile() const { return m_file; }
    // Room for this many entries, when the archive says how many it holds.
    void reserveEntries(qsizetype entries)
    {
        m_tree.reserve(entries);
        m_items.reserve(size_t(std::min<qsizetype>(entries, 1 << 22)));
    }
    void setLastError(const QString &text);
    int fail(const QString &text) { setLastError(text); return TransferResult::Failed; }
    void alert(const QString &title, const QString &message) const;
    const ArchiveItem &item(int index) const { return m_items[size_t(index)]; }
    int itemCount() const { return int(m_items.size()); }

private:
    Result<void> openArchive(const QString &path);
    // What the rows of one listing share: the kind and icon of each
    // extension met (a folder of sources mixes a handful of them, row after
    // row), and the folder part of the last path (its bytes made once for
    // all the siblings).
    struct ListingCache {
        struct Kind {
            QString ext, kind, icon;
        };
        std::vector<Kind> kinds; // at most MaxKinds, the last one met at `last`
        size_t last = 0;
        size_t replaced = 0; // the next to go once full
        static constexpr size_t MaxKinds = 64;
        QString folderText;
        QByteArray folderBytes;
    };
    void rowForNode(int node, ListingCache &cache, RowRecord &row) const;
    // A node's name as bytes, made when it is first listed and kept: the
    // rows of every listing share them (no copies to make, none to free),
    // and listing the folder again makes none. (The name's text is the end
    // of the node's path text, shared as it is.)
    struct ListedName {
        QByteArray bytes;
    };
    int extract(const ArchiveItem &item, Sink &out, TransferCounter *callBack);
    LargestFile largestFile() const;

    // The largest file entry placed so far, while largestFileIn measures.
    struct Largest {
        QString name; // as stored
        ArchiveItem item;
        bool found = false;
    };

    ArchiveFile m_file;
    ArchiveTree m_tree;
    heap::BigVector<ArchiveItem> m_items;
    QString m_pathToArchive;
    std::atomic<bool> m_shouldStop{false};
    int m_refusedNames = 0; // names the tree refused while opening
    int m_beneathLinks = 0; // entries stored beneath a link entry, not shown
    bool m_hasLinks = false; // a link entry was placed (opening thread only)
    mutable std::atomic<bool> m_alerted{false}; // an alert was raised
    bool m_quiet = false; // alerts are only logged (set before opening)
    mutable QString m_quietDamage; // the last damage alert's message while quiet (opening thread)
    std::optional<Largest> m_largest; // filled by the placing thread while opening
    std::optional<std::vector<StoredEntry>> m_stored; // filled by the placing thread while opening
    quint64 m_outputLimit = ~quint64(0);

    // Guards m_listedNames (one listing at a time fills it; a listing's
    // slices each fill their own nodes).
    mutable std::mutex m_listingMutex;
    mutable heap::BigVector<ListedName> m_listedNames; // by node

    mutable std::mutex m_mutex;
    QString m_identifier;         // guarded by m_mutex
    QString m_currentInternalPath; // guarded by m_mutex
    QString m_lastReply;          // guarded by m_mutex
};

// The output of one extraction: the local file (opened without creating or
// truncating it, never through a symbolic link, only when it is a regular
// file) or a descriptor the caller owns. Counts what it wrote and refuses
// to write past its limit.
class Sink {
public:
    explicit Sink(QString localPath) : m_path(std::move(localPath)) {}
    explicit Sink(int fd) : m_fd(fd), m_opened(true) {}
    // Into memory (a link's target); set a limit.
    explicit Sink(QByteArray *buffer) : m_buffer(buffer) {}
    ~Sink();
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    // False when the local file cannot be opened for writing.
    bool open();
    bool isOpen() const { return m_opened; }
    // False on a write error or when the limit is passed; error() says why.
    bool write(const void *data, size_t len);
    QString error() const { return m_error; }
    quint64 written() const { return m_written; }
    void setLimit(quint64 bytes) { m_limit = bytes; }
    // Applies mode and time to the local file (nothing for a caller's descriptor).
    void applyAttributes(mode_t mode, qint64 mtime);
    // Closes the local file it opened (nothing for a caller's descriptor):
    // false when the close reports a failed write; error() says why.
    bool close();

private:
    QString m_path;
    QByteArray *m_buffer = nullptr;
    int m_fd = -1;
    bool m_opened = false;
    bool m_owned = false;
    quint64 m_written = 0;
    quint64 m_limit = ~quint64(0);
    QString m_error;
};

// Texts shared by the readers.
namespace archivetext {
inline QString corrupted() { return QStringLiteral("Archive's structure is corrupted."); }
inline QString cantOpenOutput() { return QStringLiteral("Can't open output file."); }
inline QString crcError() { return QStringLiteral("CRC Error."); }
inline QString unsupportedMethod() { return QStringLiteral("Unsupported compression method"); }
inline QString damaged() { return QStringLiteral("The archive is damaged"); }
inline QString endsEarly() { return QStringLiteral("The archive ends early (the file is cut short)."); }
} // namespace archivetext

} // namespace pf
