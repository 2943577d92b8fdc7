/*
 * Loads icons and thumbnails away from the main thread and applies the results to the rows on it.
 * IconLoader copies the paths of rows with a lazy icon into a snapshot, reads their icon data on a
 * small thread pool and sends it back in batches. PreviewLoader keeps one thread of its own that
 * sleeps until wake() and then works through the queue last set. Both refer to rows weakly and
 * compare the path again before applying a result, so a row that has gone or now shows another
 * item is skipped.
 */
#include "iconloader.h"
#include "filessource.h"
#include "thumbnails.h"

#include "base/mainthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace pf {

namespace {

// Icon loads run here, so a slow folder never holds up QtConcurrent users;
// the pool waits for its threads when the application ends.
QThreadPool &iconPool()
{
    // Two threads let one load proceed while another is stuck on a slow folder. The releases from
    // releaseItems share them.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// Results per trip to the main thread: 1200 rows arrive as 512, 512 and 176.
constexpr int kBatch = 512;

// Letting go of a big folder's items (a weak reference and two shared name
// parts each, all over the heap) holds the window up for tens of
// milliseconds: on the main thread they go to a worker instead.
template <class Items>
void releaseItems(Items &items)
{
    // Smaller lists, and lists let go on a worker, are left alone and freed by their owner's
    // destructor.
    constexpr size_t kWorthAWorker = 4096;
    QCoreApplication *app = QCoreApplication::instance();
    if (items.size() < kWorthAWorker || !app || QThread::currentThread() != app->thread())
        return;
    // The move empties the owner's list at once; the swap then frees the contents while the task
    // runs, not when the task object is destroyed.
    iconPool().start([items = std::move(items)]() mutable { Items().swap(items); });
}

} // namespace

struct IconLoader::Rows {
    // The row and its path's parts as they were when the snapshot was taken
    // (shared copies: the path is joined on the worker).
    struct Item {
        std::weak_ptr<FSItem> row;
        QByteArray folder, leaf;
        // Both parts must match. The leaf comes first because rows of one folder differ there.
        bool stillAt(const FSItem &r) const { return r.dictionary().leaf == leaf && r.dictionary().folder == folder; }
    };
    std::vector<Item> items;
    ~Rows() { releaseItems(items); }
};

// Shared by the loader, the worker and the batches under way, so it lives until the last of them
// lets go. The items are filled in before the worker starts and not changed while it runs, which
// lets both threads read them without a lock; cancelled is atomic because it is set during the
// load.
struct IconLoader::Job {
    using Item = Rows::Item;
    std::vector<Item> items;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    ~Job() { releaseItems(items); }
};

IconLoader::IconLoader(QObject *parent)
    : QObject(parent)
{
}

IconLoader::~IconLoader()
{
    cancel();
}

void IconLoader::start(const filesSource &model)
{
    start(model.rec());
}

IconLoader::Snapshot IconLoader::snapshot(const std::vector<FSItemPtr> &rows)
{
    Snapshot s = emptySnapshot(rows.size());
    for (const FSItemPtr &row : rows)
        addToSnapshot(s, row);
    return s;
}

IconLoader::Snapshot IconLoader::emptySnapshot(size_t expectedRows)
{
    auto s = std::make_shared<Rows>();
    s->items.reserve(expectedRows);
    return s;
}

// Null rows and rows without a lazy icon are passed over, so a snapshot can be empty; starting it
// still leads to finished().
void IconLoader::addToSnapshot(const Snapshot &snapshot, const FSItemPtr &row)
{
    if (row && row->containsLazyIcon())
        snapshot->items.push_back({row, row->dictionary().folder, row->dictionary().leaf});
}

void IconLoader::start(const std::vector<FSItemPtr> &rows)
{
    start(snapshot(rows));
}

void IconLoader::start(Snapshot rows)
{
    // One load at a time: batches of the former load hold their own job, see its flag and do
    // nothing.
    cancel();
    auto job = std::make_shared<Job>();
    // Takes the items out of the snapshot, so it serves for one start only. A null snapshot gives
    // a load with no items.
    if (rows)
        job->items = std::move(rows->items);
    m_job = job;
    QPointer<IconLoader> self(this);
    // Results go to the main thread in batches; each batch checks that its
    // load was not cancelled and that the row still shows the same path.
    auto deliver = [self, job](std::vector<std::pair<size_t, IconData>> batch, bool last) {
        runOnMain([self, job, batch = std::move(batch), last]() {
            // Tested on arrival, not when sent, so a batch already waiting at the time of a cancel
            // is dropped too.
            if (job->cancelled || !self)
                return;
            for (const auto &[index, data] : batch) {
                const Job::Item &item = job->items[index];
                // The lock keeps the row alive while its icon is applied.
                if (FSItemPtr row = item.row.lock(); row && item.stillAt(*row))
                    row->applyIconData(data);
            }
            if (!batch.empty())
                Q_EMIT self->iconsApplied();
            if (last) {
                // Set before the signal, so isRunning() already answers false in a slot connected
                // to finished().
                job->done = true;
                Q_EMIT self->finished();
            }
        });
    };
    iconPool().start([job, deliver]() {
        std::vector<std::pair<size_t, IconData>> batch;
        batch.reserve(kBatch);
        for (size_t i = 0; i < job->items.size(); ++i) {
            // A cancelled load stops between two items and never emits finished().
            if (job->cancelled)
                return;
            const Job::Item &item = job->items[i];
            // Works from the copied path bytes alone; the row itself is not touched on this
            // thread.
            batch.emplace_back(i, FSItem::loadIconData(item.folder + item.leaf));
            if (batch.size() >= size_t(kBatch)) {
                deliver(std::move(batch), false);
                batch = {};
                batch.reserve(kBatch);
            }
        }
        // Sent even when empty, as with exactly 512 rows, because this batch is what reports the
        // end.
        deliver(std::move(batch), true);
    });
}

// Does not wait: the worker may still be reading one item, but isRunning() is false from here on.
void IconLoader::cancel()
{
    if (m_job)
        m_job->cancelled = true;
    m_job.reset();
}

bool IconLoader::isRunning() const
{
    return m_job && !m_job->done;
}

// Batches arrive through the main thread's event loop, so waiting has to keep processing events,
// and other slots can run meanwhile. True when nothing is loading, false when time ran out; -1
// sets no limit.
bool IconLoader::waitForFinished(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (isRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !isRunning();
}

PreviewLoader::PreviewLoader(QObject *parent)
    : QObject(parent), m_alive(std::make_shared<std::atomic<bool>>(true))
{
    // Started in the body, once m_alive and the other members exist, since run() uses them at
    // once.
    m_thread = std::thread([this] { run(); });
}

PreviewLoader::~PreviewLoader()
{
    // Results still on their way to the main thread see this flag and drop out. The stop flag is
    // set under the lock so the thread cannot miss it just before sleeping; join() then waits for
    // the item being loaded.
    m_alive->store(false);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
    m_thread.join();
}

// Does not wake the thread: a round under way finishes with the old queue, and the new one is used
// after the next wake().
void PreviewLoader::setQueue(std::shared_ptr<IconPreviewHash> queue, int listMode)
{
    std::lock_guard lock(m_mutex);
    m_queue = std::move(queue);
    m_listMode = listMode;
}

void PreviewLoader::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_work = true;
    }
    m_cond.notify_one();
}

void PreviewLoader::run()
{
    while (true) {
        std::shared_ptr<IconPreviewHash> queue;
        int mode;
        {
            std::unique_lock lock(m_mutex);
            m_cond.wait(lock, [this] { return m_work || m_stop; });
            if (m_stop)
                return;
            // Cleared before the round begins, so a wake() during it starts another round; several
            // such calls merge into one.
            m_work = false;
            // The shared copy keeps the queue alive through the round, so the lock is not held
            // during slow loads.
            queue = m_queue;
            mode = m_listMode;
        }
        if (!queue)
            continue;
        queue->resetToTop();
        while (auto entry = queue->nextItem()) {
            if (m_stop)
                return;
            if (entry->isLevelUp)
                continue;
            auto alive = m_alive;
            QPointer<PreviewLoader> self(this);
            // Taken before the load: if the generation changes while the file is read, the result
            // is discarded.
            const quint64 rows = m_rowsGeneration.load();
            if (mode == 0) {
                // A folder has no contents to picture: it counts as loaded.
                QImage thumbnail = entry->isFolder ? QImage() : makeThumbnail(entry->path);
                // Marked once loaded, whether or not the row later accepts the result.
                queue->markDone(entry->identity);
                runOnMain([self, alive, rows, entry = *entry, thumbnail]() {
                    if (!*alive || !self || self->m_rowsGeneration.load() != rows)
                        return;
                    if (FSItemPtr row = entry.row.lock(); row && row->rawPath() == entry.path) {
                        row->applyPreview(thumbnail);
                        Q_EMIT self->rowLoaded(row.get());
                    }
                });
            } else {
                // In this mode folders are loaded like any other entry; only the level-up row is
                // left out.
                IconData data = FSItem::loadIconData(entry->path);
                queue->markDone(entry->identity);
                runOnMain([self, alive, rows, entry = *entry, data]() {
                    if (!*alive || !self || self->m_rowsGeneration.load() != rows)
                        return;
                    if (FSItemPtr row = entry.row.lock(); row && row->rawPath() == entry.path) {
                        row->applyIconData(data);
                        Q_EMIT self->rowLoaded(row.get());
                    }
                });
            }
        }
    }
}

} // namespace pf
