/*
 * Runs a file operation on a worker thread while its window and timer stay on the main thread.
 * doSupposedOperation() takes the paths and either shows a confirmation or starts at once; the
 * worker then runs the subclass's supposedOperation(), which can size the items with evaluate()
 * and walk them with retrieveSubPathsForOperation(). The worker calls the view through onView(),
 * blocks on m_queue for the user's answers, and looks at the pause and stop flags between items. A
 * run ends in finishOnMain(), or in Pause() when its confirmation is cancelled.
 */
#include "dynamicoperation.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"

#include "kspathiterator.h"
#include "operations/keys.h"
#include "treewalk_p.h"
#include "operationtexts.h"

#include "base/userdefaults.h"
#include "panels/panelinterface.h"

#include <QFile>
#include <QLoggingCategory>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcOps, "pf.ops")

namespace pf {

namespace {

DynamicOperation::ViewFactory &viewFactory()
{
    static DynamicOperation::ViewFactory f;
    return f;
}

// Raised when an operation is handed its paths and lowered once, either when its confirmation is
// cancelled or when its worker has been joined.
std::atomic<int> g_openOperations{0};

// Operations from their start until their end step; main thread only.
QList<DynamicOperation *> &liveOperations()
{
    static QList<DynamicOperation *> list;
    return list;
}

QByteArray withoutTrailingSlashes(const QByteArray &p)
{
    return paths::withoutTrailingSlashes(p);
}

struct Child {
    std::string name;
    struct stat st;
    bool statOk;
    bool complete; // st holds a full lstat (else only type, inode and device)
};

// A folder's entries in listing order. Regular files known from the listing
// get no stat of their own here (the copy reads its file's stat from the
// open descriptor); everything else gets its lstat. 0 or an errno.
int listFolder(const QByteArray &path, dev_t device, std::vector<Child> &out)
{
    // O_NOFOLLOW makes the open fail if the folder was swapped for a link since it was looked at,
    // so the walk does not leave the tree.
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first because close may change errno. The descriptor is still ours here; after a
        // successful fdopendir it belongs to dir and closedir closes it.
        int err = errno;
        ::close(fd);
        return err;
    }
    while (struct dirent *d = ::readdir(dir)) {
        const char *n = d->d_name;
        if (posix::isDotOrDotDot(n))
            continue;
        Child c;
        c.name = n;
        // A file system that reports DT_UNKNOWN falls into the other branch and gets a real lstat,
        // so an unknown type is not taken for a file.
        if (d->d_type == DT_REG) {
            std::memset(&c.st, 0, sizeof c.st);
            c.st.st_mode = S_IFREG;
            c.st.st_ino = d->d_ino;
            // A directory entry carries an inode but no device, so the listed folder's device
            // stands in.
            c.st.st_dev = device;
            c.statOk = true;
            c.complete = false;
        } else {
            c.statOk = ::fstatat(::dirfd(dir), n, &c.st, AT_SYMLINK_NOFOLLOW) == 0;
            c.complete = c.statOk;
            if (!c.statOk)
                std::memset(&c.st, 0, sizeof c.st);
        }
        out.push_back(std::move(c));
    }
    ::closedir(dir);
    return 0;
}

} // namespace

// m_guarded remembers whether the panel was a QObject at all. Without it get() could not tell a
// panel that has been destroyed, which must give null, from one that could never be watched, which
// is returned as it is.
void PanelRef::set(PanelInterface *panel)
{
    m_panel = panel;
    m_guard = dynamic_cast<QObject *>(panel);
    m_guarded = !m_guard.isNull();
}

PanelInterface *PanelRef::get() const
{
    if (m_guarded && m_guard.isNull())
        return nullptr;
    return m_panel;
}

DynamicOperation::DynamicOperation(QObject *parent)
    : QObject(parent)
{
}

DynamicOperation::~DynamicOperation()
{
    liveOperations().removeOne(this);
    // Destroying a std::thread that is still joinable terminates the process, so it has to be
    // detached before the member goes.
    if (m_thread.joinable()) {
        // Only at process exit: the worker may be waiting for the main
        // thread, so it is asked to stop and left to end on its own.
        Stop();
        m_thread.detach();
    }
}

void DynamicOperation::setViewFactory(ViewFactory factory)
{
    viewFactory() = std::move(factory);
}

int DynamicOperation::openOperationCount()
{
    return g_openOperations.load();
}

// Stops every live operation and runs a local event loop until the list is empty, returning how
// many it stopped. The event loop is needed because workers finish through calls queued to this
// thread; a plain wait would hold them up. Main thread only.
int DynamicOperation::stopAllAndWait()
{
    // A copy, since cancelling a confirmation removes the operation from the live list while the
    // loop below is running.
    const QList<DynamicOperation *> live = liveOperations();
    if (live.isEmpty())
        return 0;
    QEventLoop loop;
    QList<QPointer<DynamicOperation>> waiting;
    for (DynamicOperation *op : live) {
        QPointer<DynamicOperation> guard(op);
        connect(op, &DynamicOperation::finished, &loop, [&loop] {
            if (liveOperations().isEmpty())
                loop.quit();
        });
        connect(op, &QObject::destroyed, &loop, [&loop] {
            if (liveOperations().isEmpty())
                loop.quit();
        });
        waiting << guard;
    }
    int stopped = 0;
    for (const QPointer<DynamicOperation> &op : std::as_const(waiting)) {
        if (!op)
            continue;
        ++stopped;
        if (op->m_prompting) {
            op->Pause(); // "Cancel" of the confirmation: nothing was done yet
            continue;
        }
        // A question the worker waits on is answered "skip" (some
        // operations' Stop leaves a shown question to the user); one asked
        // from now on is never shown.
        op->m_quitting = true;
        // The order pairs with riseException(), which sets m_askingUser before it reads
        // m_quitting. Either the worker sees that it must not wait, or this side sees the question
        // and posts an answer, so the worker is not left waiting.
        op->Stop();
        if (op->m_askingUser)
            op->m_queue.post(OperationAnswer::SkipAll);
    }
    // Cancelled confirmations finish at once, and a quit() sent before exec() has no effect, so
    // the loop is entered only while something is still live.
    if (!liveOperations().isEmpty())
        loop.exec();
    return stopped;
}

void DynamicOperation::loadUI(const QRect &frame)
{
    if (viewFactory()) {
        m_ownedView.reset(viewFactory()(this, frame));
        m_view = m_ownedView.get();
    }
    if (m_view)
        m_view->setTitle(windowTitle());
}

// The given view stays the caller's; only a view made by loadUI() is owned, and that one is
// released here.
void DynamicOperation::setView(OperationView *view)
{
    m_ownedView.reset();
    m_view = view;
    if (m_view)
        m_view->setTitle(windowTitle());
}

void DynamicOperation::doSupposedOperation(const QList<QByteArray> &paths, const QByteArray &dest,
                                           PanelInterface *active, PanelInterface *nonactive, bool prompt)
{
    // Counted and listed before the confirmation is shown, so that stopAllAndWait() also finds an
    // operation that has not started yet.
    ++g_openOperations;
    if (!liveOperations().contains(this))
        liveOperations() << this;
    m_providedPaths.clear();
    for (const QByteArray &p : paths)
        m_providedPaths << withoutTrailingSlashes(p);
    m_dest = withoutTrailingSlashes(dest);
    m_ticks = 0;
    m_sndr.set(active);
    m_rcvr.set(nonactive);
    if (m_readsIgnoreAllDefault && prefs::ShouldAlwaysIgnoreErrors.value()) {
        m_ignoreAllErrors = true;
        if (m_view)
            m_view->setIgnoreAll(true);
    }
    // Without a view there is nobody to ask, so the operation starts even when a prompt was
    // wanted. Either way this returns before the work is done.
    if (!prompt || !m_view) {
        doActualOperation();
        return;
    }
    m_prompting = true;
    promtFunction();
}

void DynamicOperation::doSupposedOperation(const QList<QByteArray> &paths, const QByteArray &dest, bool prompt)
{
    doSupposedOperation(paths, dest, nullptr, nullptr, prompt);
}

void DynamicOperation::ClosePromptWindow()
{
    // Makes a second confirmation, or one after a cancel, do nothing; otherwise a second worker
    // could be started.
    if (!m_prompting)
        return;
    doActualOperation();
}

void DynamicOperation::doActualOperation()
{
    m_prompting = false;
    if (m_view)
        m_view->showRunning();
    m_sizeToProcess = 0;
    m_shouldContinue = true;
    m_paused = false;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_tickInterval);
    connect(m_timer, &QTimer::timeout, this, [this] { tryList(); });
    m_timer->start();
    runningStarted();
    // Started last: the flags, the timer and runningStarted() are all in place before the worker
    // can look at them.
    m_thread = std::thread([this] { workerMain(); });
}

void DynamicOperation::workerMain()
{
    supposedOperation();
    m_shouldContinue = false;
    onMain([this] {
        if (m_timer)
            m_timer->stop();
    });
    onMain([this] { beep(); });
    // This must be queued and not waited for: finishOnMain() joins this very thread, and a
    // blocking call would leave each waiting for the other.
    QMetaObject::invokeMethod(this, [this] { finishOnMain(); }, Qt::QueuedConnection);
}

void DynamicOperation::finishOnMain()
{
    if (m_thread.joinable())
        m_thread.join();
    --g_openOperations;
    // Removed before the signal goes out, because the handlers in stopAllAndWait() test whether
    // the list is empty. deleteLater() is used since this object's own method is still running.
    liveOperations().removeOne(this);
    Q_EMIT finished();
    if (m_autoDelete)
        deleteLater();
}

void DynamicOperation::closeWindowLater()
{
    // Closing waits for the next turn of the event loop, so the view is not closed inside the call
    // that asked for it. With this object as context, the call is dropped if the object is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_view)
            m_view->closeView();
    });
}

// Has two meanings: while the confirmation is shown it cancels the operation and does the end
// steps itself, as no worker exists to do them; afterwards it switches between paused and running.
void DynamicOperation::Pause()
{
    if (m_prompting) {
        // "Cancel" of the confirmation: nothing was done.
        m_prompting = false;
        confirmationCancelled();
        if (m_view)
            m_view->closeView();
        --g_openOperations;
        liveOperations().removeOne(this);
        Q_EMIT finished();
        if (m_autoDelete)
            deleteLater();
        return;
    }
    {
        std::lock_guard lock(m_pauseMutex);
        // Changed under the mutex so that a worker which has just tested the condition, but is not
        // asleep yet, cannot miss the wake-up.
        m_paused = !m_paused;
    }
    m_pauseCond.notify_all();
    if (m_view)
        m_view->setPaused(m_paused);
}

// Only asks the worker to end. m_walkCancel breaks off a sizing walk, the notify wakes a paused
// worker, and the posted answer releases one that waits on a question. The caller must still wait
// for finished().
void DynamicOperation::Stop()
{
    m_errorCode = OperationAnswer::SkipAll;
    m_stopRequested = true;
    m_walkCancel = 1;
    {
        std::lock_guard lock(m_pauseMutex);
        m_shouldContinue = false;
    }
    m_pauseCond.notify_all();
    if (m_stopPostsAnswer && !m_prompting)
        m_queue.post(OperationAnswer::SkipAll);
}

void DynamicOperation::postAnswer(int code)
{
    m_errorCode = code;
    m_queue.post(code);
}

void DynamicOperation::setIgnoreAllErrors(bool on)
{
    m_ignoreAllErrors = on;
}

QStringList DynamicOperation::succededPaths() const
{
    QStringList out;
    for (const QByteArray &p : m_succededPaths)
        out << QFile::decodeName(p);
    return out;
}

bool DynamicOperation::shouldSignalCompletion(quint64 sizeToProcess)
{
    if (prefs::PlaysSounds.value()) // YES: silent
        return false;
    // The limit is 201 × 1048576 bytes; a total of exactly that size already signals.
    return sizeToProcess >= 210763776ull;
}

void DynamicOperation::onMain(std::function<void()> fn, bool wait)
{
    // On the object's own thread the function runs directly, since a blocking queued call to the
    // same thread would deadlock.
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void DynamicOperation::onView(std::function<void(OperationView &)> fn, bool wait)
{
    if (!m_view)
        return;
    // The view is tested again on the main thread because it may have gone since the call was
    // queued. With wait false the caller may have returned by then, so functions passed in must
    // capture by value.
    onMain(
        [this, fn = std::move(fn)] {
            if (m_view)
                fn(*m_view);
        },
        wait);
}

void DynamicOperation::waitWhilePaused()
{
    std::unique_lock lock(m_pauseMutex);
    // A stop ends the wait even while still paused, so callers test shouldContinue() right
    // afterwards.
    m_pauseCond.wait(lock, [this] { return !m_paused.load() || !m_shouldContinue.load(); });
}

void DynamicOperation::setCurrentFilename(const QString &name)
{
    std::lock_guard lock(m_nameMutex);
    m_currentFilename = name;
}

QString DynamicOperation::currentFilename() const
{
    std::lock_guard lock(m_nameMutex);
    return m_currentFilename;
}

void DynamicOperation::initProgress(double units)
{
    onView([units](OperationView &v) { v.initProgress(units); });
}

QString DynamicOperation::destinationDisplayPath() const
{
    // Shown as the panels show it: a byte that is not UTF-8 reads "\xFF".
    return OperationTexts::displayPath(fileNames::displayText(m_dest));
}

// Answers from the list evaluate() filled, by exact path bytes, so it knows nothing before that
// sizing has run.
bool DynamicOperation::holdsDestination(const QByteArray &topPath) const
{
    return std::find(m_holdsDestination.begin(), m_holdsDestination.end(), topPath) != m_holdsDestination.end();
}

// path must be m_topPath or lie below it. With m_topPath "/a/Docs", m_anotherName "Docs copy" and
// m_dest "/b", the path "/a/Docs/x" gives "/b/Docs copy/x", and the top path itself gives "/b/Docs
// copy".
QByteArray DynamicOperation::targetPath(const QByteArray &path) const
{
    QByteArray t = m_dest;
    if (t != "/")
        t += '/';
    t += m_anotherName;
    t += path.mid(m_topPath.size());
    return t;
}

// Runs on the main thread at each timer tick and reads the worker's counters. A bar value or time
// that the tick does not supply leaves the one already shown.
void DynamicOperation::tryList()
{
    ++m_ticks;
    ProgressTick tick;
    tick.ticks = m_ticks;
    tick.done = m_progressAmount.load();
    tick.total = m_sizeToProcess.load();
    tick.currentName = currentFilename();
    const ProgressTick::Lines lines = tick.compute();
    if (!m_view)
        return;
    if (lines.barValue)
        m_view->setProgressValue(*lines.barValue);
    m_view->setItem(lines.item);
    if (lines.timeLeft)
        m_view->setTimeLeft(*lines.timeLeft);
    m_view->setRemains(lines.remains);
}

int DynamicOperation::refuseTooLarge(const QString &itemLine, quint64 limit, int *remembered)
{
    return riseException(itemLine, QStringLiteral("Cannot copy file"),
                         OperationTexts::tooLargeText(limit == ~quint64(0) ? 0 : limit), QString(),
                         QStringLiteral("Skip"), remembered);
}

// Gets the user's answer to an error, for the worker only, as it blocks until an answer is posted.
// A remembered answer for all returns at once; with errors ignored or no view the answer is
// SkipAll.
int DynamicOperation::riseException(const QString &itemLine, const QString &title, const QString &descr,
                                    const QString &function, const QString &skip, int *remembered)
{
    if (m_ignoreAllErrors)
        return OperationAnswer::SkipAll;
    // "Retry" for every later error of a kind would retry for ever: the
    // window refuses it, and a stored one is asked again.
    if (remembered && *remembered == OperationAnswer::DoAll && function == QLatin1String("Retry"))
        *remembered = 0;
    if (remembered && (*remembered == OperationAnswer::SkipAll || *remembered == OperationAnswer::DoAll))
        return *remembered;
    int code = OperationAnswer::SkipAll;
    if (m_view) {
        OperationPrompt p{itemLine, title, descr, function, skip};
        onView([p](OperationView &v) {
            v.setAnimating(false);
            v.showPrompt(p);
        });
        m_askingUser = true;
        if (m_quitting) {
            m_askingUser = false;
            onView([](OperationView &v) { v.hidePrompt(); });
            return OperationAnswer::SkipAll;
        }
        code = m_queue.wait();
        m_askingUser = false;
        onView([](OperationView &v) {
            v.hidePrompt();
            v.setAnimating(true);
        });
    }
    // Each answer is stored, but only SkipAll and DoAll are reused above; a single Skip or Do is
    // asked about again next time.
    if (remembered)
        *remembered = code;
    return code;
}

// Adds up the file sizes for the progress display, and on the way notes which top items contain
// the destination. Later steps ask holdsDestination() about that, so this has to run before the
// walk that does the work.
void DynamicOperation::evaluate()
{
    onView([](OperationView &v) { v.setCaption(QStringLiteral("Preparing...")); });
    onView(
        [](OperationView &v) {
            v.setRemains(QString());
            v.setAnimating(true);
        },
        false);
    quint64 total = 0;
    // The destination by identity, not by path text: a bind mount of a
    // folder inside a copied tree is that folder, whatever its path.
    struct stat destSt;
    m_destIdentity = {};
    m_holdsDestination.clear();
    // stat follows links, so a destination given as a link is known by the folder it leads to.
    if (!m_dest.isEmpty() && ::stat(m_dest.constData(), &destSt) == 0 && S_ISDIR(destSt.st_mode))
        m_destIdentity = {destSt.st_dev, destSt.st_ino, true};
    QByteArray top;
    detail::WalkVisitor sizes;
    sizes.file = [&](const WalkRecord &r) {
        total += r.FileSize;
        waitWhilePaused();
        // The walk is ended through its cancel flag, as this callback returns nothing.
        if (!shouldContinue())
            m_walkCancel = 1;
    };
    sizes.enterFolder = [&](const WalkRecord &r) {
        if (!m_destIdentity.isIdentityOf(r.device, r.inode))
            return true;
        // Refused as a whole when its turn comes; nothing below needs sizing.
        m_holdsDestination.push_back(top);
        return false;
    };
    for (const QByteArray &p : std::as_const(m_providedPaths)) {
        if (!shouldContinue())
            break;
        waitWhilePaused();
        top = p;
        if (top == "/")
            continue; // refused by every operation: no need to size the whole disk first
        detail::walkTree(top, &m_walkCancel, sizes);
    }
    m_sizeToProcess = total;
    onView([](OperationView &v) { v.setAnimating(false); }, false);
}

int DynamicOperation::OperationOnFile(const Item &)
{
    return 0;
}

int DynamicOperation::OperationOnDirectory(const Item &)
{
    return 0;
}

void DynamicOperation::postProcessDirectory(const Item &)
{
}

void DynamicOperation::postProcessFrontDirectory(const Item &item)
{
    postProcessDirectory(item);
}

// Walks depth first. -1 means the item itself was refused or failed, Handled that
// OperationOnDirectory() dealt with the whole folder and its children must not be visited, and 0
// that it was done or walked. Results from children are not passed up. Finishing a folder is left
// to the caller, after its contents, so that dates set then are not changed by entries added
// later.
int DynamicOperation::RecursiveTraverseForOperation(const Item &item)
{
    if (!item.isDir())
        return OperationOnFile(item) < 0 ? -1 : 0;

    const int r = OperationOnDirectory(item);
    if (r < 0)
        return -1;
    if (r == Handled)
        return Handled;

    // The whole listing is read before anything is done with it. No directory stays open during
    // the recursion, and entries the operation itself adds do not turn up in the walk.
    std::vector<Child> children;
    if (int err = listFolder(item.path, item.st.st_dev, children))
        qCWarning(lcOps) << "cannot list" << item.path << std::strerror(err);
    // Holds the folders on the way down to here. The loop below leaves by break, not return, so
    // the matching pop is reached.
    m_ancestors.emplace_back(item.st.st_dev, item.st.st_ino);
    for (const Child &c : children) {
        waitWhilePaused();
        if (!shouldContinue())
            break;
        Item child;
        child.path = item.path;
        if (child.path != "/")
            child.path += '/';
        child.path += QByteArray(c.name.data(), qsizetype(c.name.size()));
        child.st = c.st;
        // Tells the file step whether st is a full lstat or holds only type, inode and device.
        child.complete = c.complete;
        child.depth = item.depth + 1;
        if (c.statOk && S_ISDIR(c.st.st_mode)) {
            bool loop = false;
            // Compared by device and inode because paths would not show it: if /a/b is a bind
            // mount of /a, then /a/b has the identity of its ancestor /a and is not entered.
            for (const auto &a : m_ancestors)
                loop = loop || (a.first == c.st.st_dev && a.second == c.st.st_ino);
            if (loop) {
                qCWarning(lcOps) << "passing over a folder that holds itself:" << child.path;
                continue;
            }
            // Only 0 leads to the finishing step; a refused folder and one already Handled both
            // skip it.
            if (RecursiveTraverseForOperation(child) == 0)
                postProcessDirectory(child);
        } else {
            OperationOnFile(child);
        }
    }
    m_ancestors.pop_back();
    return 0;
}

void DynamicOperation::retrieveSubPathsForOperation()
{
    for (const QByteArray &p : std::as_const(m_providedPaths)) {
        if (!shouldContinue())
            break;
        m_topPath = p;
        const int slash = m_topPath.lastIndexOf('/');
        m_lastPathComponent = slash >= 0 ? m_topPath.mid(slash + 1) : m_topPath;
        m_anotherName = m_lastPathComponent;
        // "/home/u/Docs" gives "/home/u"; for "/Docs" the slash is at 0 and the source folder is
        // "/", not an empty path.
        m_detectSource = slash > 0 ? m_topPath.left(slash) : QByteArray("/");
        Item item;
        item.path = m_topPath;
        if (::lstat(item.path.constData(), &item.st) != 0)
            std::memset(&item.st, 0, sizeof item.st);
        // Handled counts as success too. Top items finish through postProcessFrontDirectory(),
        // which a subclass can override apart from the step for inner folders.
        if (RecursiveTraverseForOperation(item) >= 0) {
            if (item.isDir())
                postProcessFrontDirectory(item);
            m_succededPaths << p;
        }
    }
}

} // namespace pf
