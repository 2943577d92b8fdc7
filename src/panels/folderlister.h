#pragma once
// The one listing pipeline of the panels: lists a local folder or a folder
// of a mounted file system on a worker thread, and refreshes one in place
// by diffing a fresh listing against the rows shown (DirUpdateHash, the
// only diff). A panel's top level and every expanded outline row each use
// a lister of their own.
//
// Each job carries a generation number; starting a new listing or cancel()
// makes the results of older jobs be dropped, so they never touch rows
// that replaced theirs. Results are delivered on the thread that owns the
// lister (the main thread) through the two signals, or at once by
// waitForResult().
//
// A file-system object is used by one thread at a time: the worker holds
// the object's lock (lockFor) while it lists; the panel answers its own
// calls with its busy answer meanwhile. A job that is replaced or
// cancelled stops its request: its wait for that lock or for a server
// session's turn ends at once, and a server command it runs is stopped.
//
// Threads: every method is called on the owner's (main) thread; the worker
// only reads the copies it was given.
#include "base/result.h"
#include "filessource.h"
#include "iconloader.h"
#include "updatetracker.h"
#include "ksfilesystemprotocol.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {

class FolderLister : public QObject {
    Q_OBJECT
public:
    // Where to list: a local folder (no file system) or a folder of a
    // mounted file system.
    // path: the exact bytes of a local folder; in a file system, the UTF-8
    // of its own path text (fsPath()).
    struct Location {
        QByteArray path;
        std::shared_ptr<KSFileSystemProtocol> fs;
        bool isLocal() const { return !fs; }
        QString fsPath() const { return fileNames::editableText(path); }
    };

    // A whole listing: the rows built, in the list model's folders and
    // files, sorted by the flag given (not compiled). With an error the
    // folder could not be listed (to its end): the rows hold what was
    // read before it.
    struct Listing {
        Location location;
        quint64 generation = 0;
        std::unique_ptr<filesSource> rows;
        std::optional<Error> error;
        // With ListOptions::watch: the folder's watch, taken before it was read.
        std::unique_ptr<FolderWatch> watch;
        // With ListOptions::iconSnapshot: what the icon loader needs of the rows.
        IconLoader::Snapshot icons;
        // With ListOptions::find: that row's number, or -1. A big folder's
        // row is found here, not by an index of all its paths made on the
        // main thread.
        int foundRow = -1;
    };
    // What a panel's top level asks of a listing besides its rows; the
    // worker does it so the main thread takes a big folder in at once.
    struct ListOptions {
        // >= 0: the rows come compiled, numbered after this many leading
        // rows of the panel's own (filesSource::compileListing).
        int compileAfter = -1;
        bool watch = false;        // a local folder's watch (Listing::watch)
        bool iconSnapshot = false; // Listing::icons
        // With compileAfter: the row with this path is looked for (Listing::foundRow).
        QByteArray find;
    };

    // What a refresh found: paths of rows that have gone, rows built for
    // new items (in no list yet, icons not loaded), and kept rows whose
    // kind, date or size changed (by address: the rows the refresh was
    // given). With an error nothing is reported and the rows stay.
    struct Changes {
        Location location;
        quint64 generation = 0;
        quint64 tag = 0; // the caller's stamp, as given
        QSet<QByteArray> removed;
        std::vector<FSItemPtr> added;
        std::vector<FSItem *> changed;
        // A file system's refresh: the fresh record of each changed row, in
        // step with changed (a local row reads its item again instead).
        std::vector<RowRecord> changedRecords;
        std::optional<Error> error;
        bool isEmpty() const { return removed.isEmpty() && added.empty() && changed.empty(); }
        // Gives the changed rows among rows their fresh records (main thread).
        void applyRecords(const std::vector<FSItemPtr> &rows) const;
    };

    explicit FolderLister(QObject *parent = nullptr);
    ~FolderLister() override;

    // Lists a folder afresh; a job still running is dropped. rules: the
    // list model whose hidden-item rules and sorting mode apply (copied,
    // without its rows). sortFlag: FSItem::sortWithFlag's flag.
    void list(const Location &where, const filesSource &rules, int sortFlag);
    void list(const Location &where, const filesSource &rules, int sortFlag, const ListOptions &options);
    // Diffs a fresh listing of the folder against rows (their path, kind,
    // date and size are copied now; the ".." row is passed over). A
    // listing still running is dropped, as is an earlier refresh.
    // reload: a file system that caches listings forgets the folder's first.
    void refresh(const Location &where, const filesSource &rules, const std::vector<FSItemPtr> &rows, quint64 tag,
                 bool reload = false);
    // Drops every running job.
    void cancel();
    bool isBusy() const { return bool(m_job); }
    quint64 generation() const { return m_generation; }

    // Waits up to ms milliseconds for the running job and delivers its
    // result now when it came. True when nothing runs any longer.
    bool waitForResult(int ms);

    // How many listings and refreshes run on workers now, counted from
    // the moment they are started (any thread).
    static int runningJobs();
    // Waits until no listing or refresh runs, at most max; true when none
    // runs (any thread).
    static bool waitForNoJobs(std::chrono::milliseconds max);
    // The lock of a file-system object: held by whoever uses it.
    static std::shared_ptr<std::timed_mutex> lockFor(const KSFileSystemProtocol *fs);

Q_SIGNALS:
    void listed(std::shared_ptr<pf::FolderLister::Listing> listing);
    void refreshed(std::shared_ptr<pf::FolderLister::Changes> changes);

private:
    struct Job;
    void start(std::shared_ptr<Job> job);
    // The job's request ends (a server session's turn or command).
    static void stopJob(const std::shared_ptr<Job> &job);
    void deliver(const std::shared_ptr<Job> &job);

    quint64 m_generation = 0;
    std::shared_ptr<Job> m_job; // the job whose results are wanted
};

} // namespace pf
