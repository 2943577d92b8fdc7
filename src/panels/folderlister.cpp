#include "folderlister.h"

#include "dirupdatehash.h"
#include "base/heap.h"
#include "base/paths.h"
#include "base/pendingcount.h"
#include "base/requeststop.h"
#include "hdelegate.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>

#include <condition_variable>
#include <thread>

namespace pf {

namespace {

// A listing of a file system this big gives back the memory it used on the way.
constexpr size_t kManyRows = 20000;

Error fileSystemError(KSFileSystemProtocol &fs)
{
    // An empty text: the panel says "Cannot list" in its own words.
    return Error{-1, fs.lastError()};
}

// Takes the file system's lock unless the job is stopped first.
bool lockUnlessStopped(std::timed_mutex &lock, const std::atomic<bool> &stop)
{
    while (!lock.try_lock_for(std::chrono::milliseconds(50)))
        if (stop.load())
            return false;
    return true;
}

const Error kStopped{-1, QStringLiteral("Stopped")};

} // namespace

struct FolderLister::Job {
    enum Kind { List, Refresh };
    Kind kind = List;
    Location location;
    quint64 generation = 0;
    quint64 tag = 0;
    int sortFlag = 1;
    bool reload = false;
    ListOptions options;
    std::unique_ptr<filesSource> rules; // no rows; a listing's rows go here
    // A row as the worker compares it; the path's parts are shared copies,
    // joined on the worker, so taking a snapshot allocates nothing per row.
    struct Row {
        QByteArray folder, leaf;
        QDateTime date;
        quint64 size = 0;
        ItemKind kind = ItemKind::Unknown;
        FSItem *row = nullptr;
    };
    std::vector<Row> snapshot;
    QPointer<FolderLister> owner;
    // Set when the panel no longer wants this job's result (another
    // listing, Stop): its request to the file system gives up (requestStop).
    std::atomic<bool> stop{false};

    std::mutex mutex;
    std::condition_variable cond;
    bool finished = false; // guarded by mutex
    bool delivered = false; // owner's thread only
    std::shared_ptr<Listing> listing;
    std::shared_ptr<Changes> changes;

    void run();
    void listLocal();
    void finishListing();
    void listFileSystem();
    void refreshLocal();
    void refreshFileSystem();
};

void FolderLister::Job::run()
{
    if (kind == List) {
        listing = std::make_shared<Listing>();
        listing->location = location;
        listing->generation = generation;
        if (location.isLocal())
            listLocal();
        else
            listFileSystem();
    } else {
        changes = std::make_shared<Changes>();
        changes->location = location;
        changes->generation = generation;
        changes->tag = tag;
        if (location.isLocal())
            refreshLocal();
        else
            refreshFileSystem();
    }
}

void FolderLister::Job::listLocal()
{
    // The folder's own changes are watched before it is read, so no entry
    // made or removed meanwhile goes unseen. Watching its entries' changes
    // takes the kernel a while for a big folder: that runs beside the
    // reading of the names, and every entry is looked at after it.
    std::thread entries;
    if (options.watch) {
        listing->watch = FolderWatch::take(location.path, true);
        if (FolderWatch *w = listing->watch.get())
            entries = std::thread([w] { w->watchEntries(); });
    }
    auto entriesWatched = [&] {
        if (entries.joinable())
            entries.join();
    };
    rules->changeCurrentPath(location.path);
    auto r = hDelegate::sharedInstance().listItemsForPath(location.path, *rules, entriesWatched);
    entriesWatched(); // also when the folder could not be read
    if (!r)
        listing->error = r.error();
    FSItem::sortWithFlag(sortFlag, rules.get());
    finishListing();
}

void FolderLister::Job::finishListing()
{
    if (options.compileAfter >= 0 && !options.iconSnapshot && options.find.isEmpty()) {
        rules->compileListing(options.compileAfter);
    } else if (options.compileAfter >= 0) {
        // The icon loader's snapshot is taken and the row asked for is
        // found in the numbering's pass.
        IconLoader::Snapshot icons;
        if (options.iconSnapshot)
            icons = IconLoader::emptySnapshot(rules->folders().size() + rules->files().size());
        const QByteArray &find = options.find;
        int found = -1;
        rules->compileListing(options.compileAfter, [&](const FSItemPtr &row) {
            if (icons)
                IconLoader::addToSnapshot(icons, row);
            if (found < 0 && !find.isEmpty() && row->dictionary().hasRawPath(find))
                found = row->row();
        });
        listing->icons = std::move(icons);
        listing->foundRow = found;
    }
    listing->rows = std::move(rules);
}

void FolderLister::Job::listFileSystem()
{
    KSFileSystemProtocol &fs = *location.fs;
    rules->changeCurrentPath(location.path);
    {
        const requestStop::Scope stoppable(&stop);
        const auto lock = lockFor(&fs);
        if (!lockUnlessStopped(*lock, stop)) {
            listing->error = kStopped;
            return;
        }
        std::lock_guard<std::timed_mutex> used(*lock, std::adopt_lock);
        if (reload)
            if (auto *reloader = dynamic_cast<KSPathReloader *>(&fs))
                reloader->reloadPath(location.fsPath());
        auto records = fs.directoryContentsAtPath(location.fsPath());
        if (!records)
            listing->error = fileSystemError(fs);
        else
            for (const RowRecord &record : *records)
                hDelegate::sharedInstance().addArchivePath(record, false, *rules);
    }
    // What a big listing made on the way (its text, the records before they
    // became rows) is free now, in holes between the rows it left: those
    // pages go back to the system.
    if (rules->folders().size() + rules->files().size() >= kManyRows)
        heap::giveBackSoon();
    FSItem::sortWithFlag(sortFlag, rules.get());
    finishListing();
}

void FolderLister::Job::refreshLocal()
{
    const QByteArray folder = location.path;
    DirUpdateHash diff;
    for (const Row &r : snapshot)
        diff.addExistingPath(r.folder + r.leaf, r.date, r.size, r.row, r.kind);
    const QByteArray prefix = paths::withTrailingSlash(folder);
    auto scanned = posix::scanDirectory(folder, [&](const char *raw, size_t length, const posix::DirEntry &e) {
        if (e.statFailed)
            return; // gone between the listing and its attributes
        const QByteArrayView name(raw, qsizetype(length));
        QByteArray path = prefix;
        path.append(name);
        if (rules->isVisibleListed(name, path, folder) == 1)
            diff.addNewPath(std::move(path), e);
    });
    if (!scanned) {
        // A folder that cannot be read (or not to its end) keeps its rows.
        changes->error = scanned.error();
        return;
    }
    const QList<QByteArray> retired = diff.retiredPaths();
    changes->removed = QSet<QByteArray>(retired.cbegin(), retired.cend());
    const QList<QByteArray> added = diff.newPaths();
    const auto infos = diff.newInfos();
    for (qsizetype i = 0; i < added.size(); ++i)
        if (FSItemPtr row = hDelegate::sharedInstance().addListedPath(added[i], infos[size_t(i)], *rules))
            changes->added.push_back(std::move(row));
    rules->clear();
    changes->changed = diff.changedObjects();
}

void FolderLister::Job::refreshFileSystem()
{
    KSFileSystemProtocol &fs = *location.fs;
    const QString folder = location.fsPath();
    std::optional<std::vector<RowRecord>> records;
    {
        const requestStop::Scope stoppable(&stop);
        const auto lock = lockFor(&fs);
        if (!lockUnlessStopped(*lock, stop)) {
            changes->error = kStopped;
            return;
        }
        std::lock_guard<std::timed_mutex> used(*lock, std::adopt_lock);
        if (reload)
            if (auto *reloader = dynamic_cast<KSPathReloader *>(&fs))
                reloader->reloadPath(folder);
        records = fs.directoryContentsAtPath(folder);
        if (!records) {
            changes->error = fileSystemError(fs);
            return;
        }
    }
    // Rows are matched by path and kind; a kept row whose size or date the
    // server lists differently takes the fresh record (a record without a
    // date was dated when its row was made: only its size tells).
    DirUpdateHash diff;
    for (const Row &r : snapshot)
        diff.addExistingPath(r.folder + r.leaf, r.date, r.size, r.row, r.kind);
    for (RowRecord &record : *records) {
        // A record names its item by its own path, as the first listing
        // took it: a flat list of items from many folders (search results)
        // has no one folder to join the names to.
        if (!record.has(RowRecord::HasPath) || record.rawPath().isEmpty()) {
            const QString name = record.has(RowRecord::HasName) ? record.name : QString();
            record.setFsPath(paths::join(folder, name));
        }
        diff.addNewPath(record.rawPath(), record);
    }
    const QList<QByteArray> retired = diff.retiredPaths();
    changes->removed = QSet<QByteArray>(retired.cbegin(), retired.cend());
    for (const RowRecord &record : diff.newObjects())
        changes->added.push_back(hDelegate::sharedInstance().addArchivePath(record, false, *rules));
    rules->clear();
    for (auto &[row, record] : diff.changedRecords()) {
        changes->changed.push_back(row);
        changes->changedRecords.push_back(hDelegate::filledListingRecord(record));
    }
}

void FolderLister::Changes::applyRecords(const std::vector<FSItemPtr> &rows) const
{
    if (changedRecords.empty())
        return;
    // Rows are named by address: only addresses found among the live rows
    // are used.
    QHash<const FSItem *, size_t> fresh;
    fresh.reserve(qsizetype(changed.size()));
    for (size_t i = 0; i < changed.size() && i < changedRecords.size(); ++i)
        fresh.insert(changed[i], i);
    for (const FSItemPtr &row : rows) {
        const auto it = fresh.constFind(row.get());
        if (it == fresh.cend())
            continue;
        row->dictionary() = changedRecords[*it];
        fresh.erase(it);
        if (fresh.isEmpty())
            break;
    }
}

FolderLister::FolderLister(QObject *parent) : QObject(parent) {}

FolderLister::~FolderLister()
{
    cancel();
}

std::shared_ptr<std::timed_mutex> FolderLister::lockFor(const KSFileSystemProtocol *fs)
{
    // One lock per object for the life of the process (a few per session).
    static std::mutex tableLock;
    static QHash<const KSFileSystemProtocol *, std::shared_ptr<std::timed_mutex>> table;
    std::lock_guard<std::mutex> l(tableLock);
    auto &lock = table[fs];
    if (!lock)
        lock = std::make_shared<std::timed_mutex>();
    return lock;
}

void FolderLister::stopJob(const std::shared_ptr<Job> &job)
{
    if (!job || job->stop.exchange(true))
        return;
    // A server session ends the job's request: at once while it waits for
    // its turn, by stopping its command while it runs.
    if (job->location.fs)
        if (auto *stopper = dynamic_cast<KSRequestStopper *>(job->location.fs.get()))
            stopper->stopRequest(&job->stop);
}

void FolderLister::list(const Location &where, const filesSource &rules, int sortFlag)
{
    list(where, rules, sortFlag, ListOptions());
}

void FolderLister::list(const Location &where, const filesSource &rules, int sortFlag, const ListOptions &options)
{
    auto job = std::make_shared<Job>();
    job->kind = Job::List;
    job->location = where;
    job->sortFlag = sortFlag;
    job->options = options;
    job->options.watch = options.watch && where.isLocal();
    if (job->options.watch)
        UpdateTracker::sharedInstance(); // made on this (the main) thread
    job->rules = rules.copyRules();
    ++m_generation;
    start(std::move(job));
}

void FolderLister::refresh(const Location &where, const filesSource &rules, const std::vector<FSItemPtr> &rows,
                           quint64 tag, bool reload)
{
    auto job = std::make_shared<Job>();
    job->kind = Job::Refresh;
    job->location = where;
    job->tag = tag;
    job->reload = reload;
    job->rules = rules.copyRules();
    job->snapshot.reserve(rows.size());
    for (const FSItemPtr &row : rows) {
        if (row->isLevelUp())
            continue;
        const RowRecord &r = row->dictionary();
        job->snapshot.push_back({r.folder, r.leaf, r.date, r.realSize, itemKindOfType(r.type), row.get()});
    }
    start(std::move(job));
}

void FolderLister::cancel()
{
    ++m_generation;
    stopJob(m_job);
    m_job.reset();
}

namespace {
PendingCount g_runningJobs;
} // namespace

int FolderLister::runningJobs()
{
    return g_runningJobs.count();
}

bool FolderLister::waitForNoJobs(std::chrono::milliseconds max)
{
    return g_runningJobs.waitForNone(max);
}

void FolderLister::start(std::shared_ptr<Job> job)
{
    job->generation = m_generation;
    job->owner = this;
    // The job replaced is no longer wanted: its request ends first.
    if (m_job && !m_job->delivered)
        stopJob(m_job);
    m_job = job;
    // Counted before the thread starts: whoever waits for quiet (freeing
    // rows) sees this listing at once.
    g_runningJobs.add();
    std::thread([job = std::move(job)] {
        job->run();
        g_runningJobs.done();
        {
            std::lock_guard<std::mutex> l(job->mutex);
            job->finished = true;
        }
        job->cond.notify_all();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [job] {
            if (FolderLister *owner = job->owner.data())
                owner->deliver(job);
        });
    }).detach();
}

bool FolderLister::waitForResult(int ms)
{
    std::shared_ptr<Job> job = m_job;
    if (!job)
        return true;
    {
        std::unique_lock<std::mutex> l(job->mutex);
        if (!job->cond.wait_for(l, std::chrono::milliseconds(ms), [&] { return job->finished; }))
            return false;
    }
    deliver(job);
    return !m_job;
}

void FolderLister::deliver(const std::shared_ptr<Job> &job)
{
    if (job != m_job || job->delivered || job->generation != m_generation)
        return; // replaced or cancelled meanwhile: nobody wants these rows
    job->delivered = true;
    m_job.reset();
    if (job->listing)
        Q_EMIT listed(std::move(job->listing));
    else if (job->changes)
        Q_EMIT refreshed(std::move(job->changes));
}

} // namespace pf
