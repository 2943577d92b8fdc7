/*
 * Shows a file of any size as rows of bytes, holding only the bytes of the visible lines in
 * m_window, read at m_offset. Scrolling works out a new offset, loadWindow reads there and
 * paintEvent draws from the window; the scroll bar merely mirrors the offset as a fraction of the
 * file. The selection is a byte range, kept apart from the drag's two ends so that a drag can run
 * backward. A search runs on a worker thread with a shared SearchJob, and its result reaches the
 * widget through finishSearch on the main thread.
 */
#include "ksbinaryview.h"

#include "viewer/bytepaging.h"
#include "viewer/bytesearch.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcBytes, "pf.viewer.bytes")

namespace pf {

using namespace bytepaging;

namespace {

// The bar counts millionths of the file, not lines, so its int range serves a file of any length.
constexpr int kScrollRange = 1000000;
// A paste turns the whole selection into one string in memory, hence a limit.
constexpr qint64 kMaxCopyBytes = 64ll * 1024 * 1024;
// How long a search may hold the main thread before it goes on aside with
// a progress window: long enough for a match in the next few megabytes.
constexpr std::chrono::milliseconds kSyncSearchWait{20};

QString viewerText(const char *s)
{
    return QCoreApplication::translate("Viewer", s);
}

// Reads until length bytes are there or the file ends. An error after some bytes returns those
// bytes; −1 means that nothing was read. pread leaves the file position alone, which matters
// because duplicated descriptors share it: the view, a search thread and a pending paste can all
// read at once.
qint64 preadAll(int fd, qint64 offset, char *buf, qint64 length)
{
    qint64 have = 0;
    while (have < length) {
        const ssize_t n = ::pread(fd, buf + have, size_t(length - have), off_t(offset + have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return have > 0 ? have : -1;
        if (n == 0)
            break;
        have += n;
    }
    return have;
}

// The copied bytes, read from the file when a paste asks for them, through
// a descriptor of their own (the view may be gone by then). Latin-1 text.
class LazyBytes : public QMimeData {
public:
    // When the descriptor cannot be duplicated m_fd is −1 and a paste gets nothing.
    LazyBytes(int fd, qint64 start, qint64 length) : m_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), m_start(start), m_length(length)
    {
    }
    ~LazyBytes() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mime) const override { return mime == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString &mime, QMetaType) const override
    {
        if (mime != QLatin1String("text/plain") || m_fd < 0)
            return {};
        // The first request reads the file and later ones get the same text, even if the file has
        // changed since. A failed read is remembered too, as an empty text.
        if (!m_read) {
            QByteArray bytes(qsizetype(m_length), Qt::Uninitialized);
            qint64 n = preadAll(m_fd, m_start, bytes.data(), m_length);
            if (n < 0) {
                qCWarning(lcBytes) << "Error reading the file while pasting";
                n = 0;
            }
            bytes.truncate(qsizetype(n)); // a file that shrank gives what is left
            m_text = QString::fromLatin1(bytes);
            m_read = true;
        }
        return m_text;
    }

private:
    int m_fd;
    qint64 m_start, m_length;
    mutable bool m_read = false;
    mutable QString m_text;
};

} // namespace

// The form fixes the bytes per row for the view's life: 16 with address and hex columns, else 80
// characters alone. The raw font is made from the same font that charWidth measures, since
// drawCells places its glyphs by that width.
KSBinaryView::KSBinaryView(Form form, QWidget *parent)
    : QAbstractScrollArea(parent), m_form(form), m_width(form == Form::Hex ? 16 : 80)
{
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_font.setPointSize(10);
    m_rawFont = QRawFont::fromFont(m_font);
    viewport()->setFont(m_font);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setRange(0, kScrollRange);
    verticalScrollBar()->setPageStep(kScrollRange / 20);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        // Arrows and page areas move by lines and pages of the file; the
        // knob maps to a fraction of it.
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: scrollLineDown(); break;
        case QAbstractSlider::SliderSingleStepSub: scrollLineUp(); break;
        case QAbstractSlider::SliderPageStepAdd: scrollPageDown(); break;
        case QAbstractSlider::SliderPageStepSub: scrollPageUp(); break;
        // Moves of the knob are left to valueChanged below.
        default: return;
        }
        // Qt has already moved the slider position by its own step when this signal comes, and
        // takes it as the value afterwards. Setting it back keeps the bar where the scroll call
        // put it, also when that call did nothing at an end of the file.
        verticalScrollBar()->setSliderPosition(verticalScrollBar()->value());
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Without this test the value set by updateScroller would come back as a rounded fraction
        // and move the view off the line just scrolled to.
        if (!m_settingScroller)
            setFloatPosition(double(value) / kScrollRange);
    });
    // Goes on scrolling a line each 100 ms while the mouse is held still above or below the
    // viewport, when no move events come. mouseMoveEvent starts it and leaves the last position in
    // m_lastDrag.
    m_autoscroll = new QTimer(this);
    m_autoscroll->setInterval(100);
    connect(m_autoscroll, &QTimer::timeout, this, [this] {
        if (m_lastDrag.y() < 0)
            scrollLineUp();
        else if (m_lastDrag.y() > viewport()->height())
            scrollLineDown();
        applyDrag();
    });
}

// What the main thread and the worker share, held by both through a shared_ptr. stop goes to the
// worker and searched comes back, both atomic; total and patternSize are set before the thread
// starts and then only read. The thread must be joined before the job is dropped, as destroying a
// running std::thread ends the program.
struct KSBinaryView::SearchJob {
    std::atomic<bool> stop{false};
    std::atomic<qint64> searched{0};
    qint64 total = 0;
    qint64 patternSize = 0;
    // Written before done is set under the mutex, and read once the thread is joined.
    qint64 result = kNotFound;
    bool done = false; // guarded by mutex
    std::mutex mutex;
    std::condition_variable finished;
    std::thread thread;
};

KSBinaryView::~KSBinaryView()
{
    // The worker queues a call to this view when it ends, so it must be over before the view goes.
    if (m_search) {
        m_search->stop = true;
        m_search->thread.join();
    }
    // The panel is a child of the window, not of the view, and would otherwise stay behind with
    // the view gone.
    if (m_findPanel)
        delete m_findPanel;
    if (m_fd >= 0)
        ::close(m_fd);
}

int KSBinaryView::charWidth() const
{
    return QFontMetrics(m_font).horizontalAdvance(QLatin1Char('0'));
}

int KSBinaryView::lineHeight() const
{
    return QFontMetrics(m_font).height();
}

int KSBinaryView::addressX() const
{
    return 5;
}

// The hex column begins 18 character cells after the address column's left edge.
int KSBinaryView::hexX() const
{
    return addressX() + (17 + 1) * charWidth();
}

// 16 bytes of three cells each (two digits and a gap) make 48, and one more cell parts the
// columns. With cells of 8 pixels hexX is 149 and charX 541. Painting and byteAt both rest on
// these positions.
int KSBinaryView::charX() const
{
    return m_form == Form::Hex ? hexX() + 48 * charWidth() + charWidth() : 5;
}

// Whole lines only. At least one, so that a viewport without height still reads a line and a page
// step still moves.
qint64 KSBinaryView::visibleLines() const
{
    return std::max<qint64>(1, viewport()->height() / lineHeight());
}

bool KSBinaryView::readFromFile(const QString &path)
{
    if (m_search) {
        // A search of the file shown before ends unseen.
        m_search->stop = true;
        m_search->thread.join();
        // The ended worker may have left a call in the event queue; with the job gone its weak
        // pointer is empty and the call does nothing. No searchFinished is sent for such a search.
        m_search.reset();
        if (m_searchPoll)
            m_searchPoll->stop();
        if (m_searchProgress)
            m_searchProgress->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    // Opening a FIFO for reading would wait for a writer; O_NONBLOCK returns at once, and the type
    // check below then refuses it.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    m_size = 0;
    m_offset = 0;
    m_window.clear();
    m_selStart = m_selLength = m_dragStart = m_dragEnd = 0;
    struct stat st;
    // Asked of the open descriptor rather than the path, so the file checked is the one read, even
    // if the path is replaced meanwhile.
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        // The window is already empty, so this wipes the rows of the file shown before.
        viewport()->update();
        return false;
    }
    // Taken once. Scrolling, selection and search all count with this size, even if the file grows
    // later.
    m_size = st.st_size;
    loadWindow(0);
    updateScroller();
    updateHorizontal();
    return true;
}

// Reads the visible rows from offset and makes them the window. If the read fails, m_window and
// m_offset stay as they were, so the old rows remain on show and still match their addresses.
bool KSBinaryView::loadWindow(qint64 offset)
{
    if (m_fd < 0)
        return false;
    // With 30 lines of 16 bytes a full window is 480 bytes; in a file of 1000 bytes the offset 960
    // leaves 40 to read.
    const qint64 want = std::min<qint64>(m_width * visibleLines(), std::max<qint64>(0, m_size - offset));
    QByteArray bytes(qsizetype(want), Qt::Uninitialized);
    const qint64 n = preadAll(m_fd, offset, bytes.data(), want);
    if (n < 0) {
        Q_EMIT alert(viewerText("Error reading file"), viewerText("Data read error!"), viewerText("Close"));
        return false;
    }
    bytes.truncate(qsizetype(n)); // a file that shrank shows what is left
    m_window = bytes;
    m_offset = offset;
    viewport()->update();
    return true;
}

// The bar is set from m_offset after the load, not from the offset asked for: when the read fails
// it stays with the rows still shown.
void KSBinaryView::moveTo(qint64 offset)
{
    loadWindow(offset);
    updateScroller();
}

// m_settingScroller marks the change as our own, so that valueChanged does not answer it with
// another load.
void KSBinaryView::updateScroller()
{
    m_settingScroller = true;
    verticalScrollBar()->setValue(int(fractionForOffset(m_offset, m_size) * kScrollRange));
    m_settingScroller = false;
}

void KSBinaryView::updateHorizontal()
{
    // The width up to the last character cell and a margin of 10 pixels. In the hex form the
    // character column comes last, so charX already includes the others.
    const int content = charX() + int(m_width) * charWidth() + 10;
    horizontalScrollBar()->setRange(0, std::max(0, content - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void KSBinaryView::scrollLineUp()
{
    if (m_offset > 0)
        moveTo(previousLine(m_offset, 1, m_width));
}

void KSBinaryView::scrollPageUp()
{
    if (m_offset > 0)
        moveTo(previousLine(m_offset, visibleLines(), m_width));
}

void KSBinaryView::scrollLineDown()
{
    if (m_offset < m_size)
        moveTo(std::min(nextLine(m_offset, 1, m_width, m_size), m_size));
}

void KSBinaryView::scrollPageDown()
{
    if (m_offset < m_size)
        moveTo(std::min(nextLine(m_offset, visibleLines(), m_width, m_size), m_size));
}

void KSBinaryView::scrollToStart()
{
    setFloatPosition(0.0);
    // setFloatPosition leaves the bar alone, so it is set here.
    updateScroller();
}

void KSBinaryView::scrollToEnd()
{
    setFloatPosition(1.0);
    m_settingScroller = true;
    // Put at its very end by hand: updateScroller would place it by the first row shown, which can
    // lie before the end.
    verticalScrollBar()->setValue(kScrollRange);
    m_settingScroller = false;
}

// Shows the rows at a fraction from 0 to 1 of the file. The bar is not updated, so that a knob
// being dragged stays under the mouse instead of springing to the line's exact place.
void KSBinaryView::setFloatPosition(double fraction)
{
    loadWindow(offsetForFraction(fraction, m_size, m_width));
}

void KSBinaryView::jumpToSelection()
{
    moveTo(jumpOffset(m_selStart, m_width));
}

// Fits the range into the file: the start first, then the length to what is left. In a file of 100
// bytes start 90 and length 20 select 10 bytes. The drag's ends are set too, in ascending order,
// so that a later Shift+arrow goes on from this selection. The view does not scroll;
// jumpToSelection does that.
void KSBinaryView::setSelection(qint64 start, qint64 length)
{
    start = std::clamp<qint64>(start, 0, m_size);
    length = std::clamp<qint64>(length, 0, m_size - start);
    m_selStart = start;
    m_selLength = length;
    m_dragStart = start;
    m_dragEnd = start + length;
    viewport()->update();
}

void KSBinaryView::selectAll()
{
    m_dragStart = 0;
    m_dragEnd = m_size;
    setSelection(0, m_size);
}

bool KSBinaryView::copy()
{
    if (m_fd < 0 || m_selLength == 0)
        return false;
    if (m_selLength > kMaxCopyBytes) {
        Q_EMIT alert(viewerText("Cannot copy"),
                     viewerText("The selection is larger than 64 MB. Select less to copy it."), viewerText("OK"));
        return false;
    }
    // Nothing is read yet: the clipboard takes the object over, and the bytes are read when a
    // program asks for them.
    QApplication::clipboard()->setMimeData(new LazyBytes(m_fd, m_selStart, m_selLength));
    return true;
}

// Starts a search from the selection and waits briefly for it. True means that the match is
// already selected and shown. False can also mean that the search goes on, and then searchFinished
// brings the outcome. A pattern that cannot be parsed, or a search still running, only beeps.
bool KSBinaryView::find(const QString &text, bool caseSensitive, bool wholeWords, bool hex, bool forward)
{
    Result<QByteArray> pattern = hex ? parseHexPattern(text) : textPattern(text);
    if (!pattern || m_search) {
        QApplication::beep();
        return false;
    }
    auto job = std::make_shared<SearchJob>();
    // Forward starts after the selection, so that repeating a search does not find the same match
    // again; backward starts at its beginning. With bytes 100 to 104 selected, forward begins at
    // 104 and backward has 100 bytes to go through.
    const qint64 from = forward ? m_selStart + m_selLength : m_selStart;
    job->total = forward ? m_size - from : from;
    job->patternSize = pattern->size();
    // The worker reads through a descriptor of its own.
    const int fd = m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    const qint64 size = m_size;
    job->thread = std::thread([this, job, fd, size, from, forward, caseSensitive, wholeWords, pat = *pattern] {
        qint64 at = kNotFound;
        if (fd >= 0) {
            ByteReader read = [fd](qint64 offset, char *buf, qint64 length) {
                return preadAll(fd, offset, buf, length);
            };
            ByteSearchOptions options{caseSensitive, wholeWords};
            options.stop = &job->stop;
            options.searched = &job->searched;
            at = forward ? findForward(read, size, pat, from, options) : findBackward(read, size, pat, from, options);
            ::close(fd);
        }
        {
            // The result and done change under one lock, so whoever sees done also sees the
            // result.
            std::lock_guard lock(job->mutex);
            job->result = at;
            job->done = true;
            job->finished.notify_all();
        }
        // The match is shown as soon as the search ends, not at the next
        // turn of the progress poll. The destructor joins this thread, and a
        // call queued to a view that is gone is dropped with it.
        QMetaObject::invokeMethod(this, [this, weak = std::weak_ptr<SearchJob>(job)] {
            // The short wait or the poll may have finished this search already, and another may be
            // running; only the job still in m_search is finished here.
            const std::shared_ptr<SearchJob> ended = weak.lock();
            if (ended && m_search == ended)
                finishSearch();
        }, Qt::QueuedConnection);
    });
    // Stored before control returns to the event loop, and so before the worker's queued call can
    // look for it.
    m_search = job;
    {
        // Most searches end at once: answer them without a progress window.
        // The wait is short, since the window answers nothing meanwhile and
        // Stop cannot be pressed; a longer search reports through
        // searchFinished.
        std::unique_lock lock(job->mutex);
        // The condition is tested before waiting too, so a worker that ended already is not
        // missed.
        if (job->finished.wait_for(lock, kSyncSearchWait, [&] { return job->done; })) {
            // finishSearch may free the job and its mutex with it, so the lock must be given up
            // first.
            lock.unlock();
            return finishSearch();
        }
    }
    showSearchProgress();
    return false;
}

void KSBinaryView::showSearchProgress()
{
    auto *progress = new QProgressDialog(viewerText("Searching\u2026"), viewerText("Stop"), 0, 1000, this);
    progress->setObjectName(QStringLiteral("SearchProgress"));
    progress->setWindowTitle(viewerText("Find"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // The bar may reach its maximum before the worker has ended; the dialog must then stay until
    // finishSearch takes it down.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, &KSBinaryView::stopSearch);
    m_searchProgress = progress;
    // Mapping a window-modal dialog waits on the display server; it is shown
    // from the event loop so that the search's first turn never holds the
    // window, and not at all when the search ends first.
    QTimer::singleShot(0, progress, [this, progress] {
        if (m_searchProgress == progress && m_search)
            progress->show();
    });
    // Made once and used again by later searches, so it looks at m_search on each turn instead of
    // keeping a job.
    if (!m_searchPoll) {
        m_searchPoll = new QTimer(this);
        m_searchPoll->setInterval(50);
        connect(m_searchPoll, &QTimer::timeout, this, [this] {
            if (!m_search)
                return;
            bool done;
            {
                // Held just for this read: finishSearch below may destroy the mutex.
                std::lock_guard lock(m_search->mutex);
                done = m_search->done;
            }
            if (done) {
                finishSearch();
                return;
            }
            // In thousandths: 3 MB of 12 MB gives 250. A total of 0 would divide by zero. setValue
            // on a shown modal dialog handles waiting events, which may finish the search, so
            // nothing may use m_search after it.
            if (m_searchProgress && m_search->total > 0)
                m_searchProgress->setValue(int(m_search->searched.load() * 1000 / m_search->total));
        });
    }
    m_searchPoll->start();
}

// Does not wait. The worker notices the flag and ends like any other search, through finishSearch.
void KSBinaryView::stopSearch()
{
    if (m_search)
        m_search->stop = true;
}

// Reached from the short wait in find, from the worker's queued call and from the poll. The first
// to come takes the job; the others find m_search empty and return false. As it is emptied before
// signals go out, a slot may start the next search.
bool KSBinaryView::finishSearch()
{
    std::shared_ptr<SearchJob> job = std::move(m_search);
    m_search.reset();
    if (!job)
        return false;
    // The worker has already set done, so this waits only for its last few steps; after it the
    // result needs no lock.
    job->thread.join();
    if (m_searchPoll)
        m_searchPoll->stop();
    if (m_searchProgress) {
        m_searchProgress->hide();
        m_searchProgress->deleteLater();
    }
    const qint64 at = job->result;
    bool found = false;
    // The two special results are sorted out first, so that a negative value further down means
    // that nothing was found.
    if (at == kStopped) {
        if (m_notFound)
            m_notFound->setText(viewerText("Stopped"));
    } else if (at == kReadError) {
        qCWarning(lcBytes) << "Error reading the file";
    } else if (at < 0) {
        if (m_notFound)
            m_notFound->setText(viewerText("Not found"));
        Q_EMIT alert(viewerText("End of document reached"),
                     viewerText("The actual end of file is reached. Value not found."), viewerText("OK"));
    } else {
        if (m_notFound)
            m_notFound->clear();
        m_dragStart = at;
        m_dragEnd = at + job->patternSize;
        setSelection(at, job->patternSize);
        jumpToSelection();
        found = true;
    }
    // Sent for a quick search too, and then before find returns.
    Q_EMIT searchFinished(found);
    return found;
}

bool KSBinaryView::findNext(const QString &text, bool caseSensitive, bool wholeWords, bool hex)
{
    return find(text, caseSensitive, wholeWords, hex, true);
}

bool KSBinaryView::findPrev(const QString &text, bool caseSensitive, bool wholeWords, bool hex)
{
    return find(text, caseSensitive, wholeWords, hex, false);
}

// The panel is built at the first call and kept. Its fields keep their values while it is closed,
// and findAgain searches with them.
void KSBinaryView::showFindPanel()
{
    if (!m_findPanel) {
        auto *panel = new QDialog(window());
        panel->setObjectName(QStringLiteral("KSFindPanel"));
        panel->setWindowTitle(viewerText("Find"));
        auto *grid = new QGridLayout(panel);
        m_findField = new QLineEdit;
        m_findField->setObjectName(QStringLiteral("FindField"));
        m_matchCase = new QCheckBox(viewerText("Match case"));
        m_matchCase->setObjectName(QStringLiteral("IgnoreCaseFlag"));
        m_wholeWord = new QCheckBox(viewerText("Whole word"));
        m_wholeWord->setObjectName(QStringLiteral("WholeWord"));
        m_hexValue = new QCheckBox(viewerText("Hex value"));
        m_hexValue->setObjectName(QStringLiteral("HexValue"));
        m_notFound = new QLabel;
        m_notFound->setObjectName(QStringLiteral("NotFoundText"));
        auto *prev = new QPushButton(viewerText("Previous"));
        prev->setObjectName(QStringLiteral("PreviousButton"));
        auto *next = new QPushButton(viewerText("Next"));
        next->setObjectName(QStringLiteral("NextButton"));
        // Enter in the field then searches forward.
        next->setDefault(true);
        grid->addWidget(new QLabel(viewerText("Find:")), 0, 0);
        grid->addWidget(m_findField, 0, 1, 1, 3);
        grid->addWidget(m_matchCase, 1, 1);
        grid->addWidget(m_wholeWord, 1, 2);
        grid->addWidget(m_hexValue, 1, 3);
        grid->addWidget(m_notFound, 2, 0, 1, 2);
        grid->addWidget(prev, 2, 2);
        grid->addWidget(next, 2, 3);
        auto run = [this](bool forward) {
            const QString text = m_findField->text();
            if (text.isEmpty())
                return;
            find(text, m_matchCase->isChecked(), m_wholeWord->isChecked(), m_hexValue->isChecked(), forward);
        };
        connect(next, &QPushButton::clicked, this, [run] { run(true); });
        connect(prev, &QPushButton::clicked, this, [run] { run(false); });
        m_findPanel = panel;
    }
    // Clears what the last search reported.
    m_notFound->clear();
    m_findPanel->show();
    m_findPanel->raise();
    m_findPanel->activateWindow();
    m_findField->setFocus();
}

bool KSBinaryView::findAgain(bool forward)
{
    // Until the panel has been opened there is no field, and nothing to repeat.
    if (!m_findField || m_findField->text().isEmpty())
        return false;
    return find(m_findField->text(), m_matchCase->isChecked(), m_wholeWord->isChecked(), m_hexValue->isChecked(),
                forward);
}

// Rows come from the bytes loaded, not from the viewport's height, and the last may be short: 40
// bytes at 16 a row give the rows at 0, 16 and 32. hexRows and charRows count the same way, so one
// index means the same row in all three, as paintEvent needs.
QStringList KSBinaryView::addressRows() const
{
    QStringList rows;
    for (qint64 i = 0; i * m_width < m_window.size(); ++i)
        rows << addressText(m_offset + i * m_width);
    return rows;
}

QStringList KSBinaryView::hexRows() const
{
    QStringList rows;
    for (qint64 i = 0; i * m_width < m_window.size(); ++i)
        rows << hexText(m_window.mid(qsizetype(i * m_width), qsizetype(m_width)));
    return rows;
}

QStringList KSBinaryView::charRows() const
{
    QStringList rows;
    for (qint64 i = 0; i * m_width < m_window.size(); ++i)
        rows << charText(m_window.mid(qsizetype(i * m_width), qsizetype(m_width)));
    return rows;
}

void KSBinaryView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setFont(m_font);
    // Moves the drawing by the horizontal scroll; byteAt adds the same amount back to a mouse
    // position.
    p.translate(-horizontalScrollBar()->value(), 0);
    const int cw = charWidth();
    const int lh = lineHeight();
    const int ascent = QFontMetrics(m_font).ascent();
    const qint64 selEnd = m_selStart + m_selLength;
    const QColor highlight = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QColor highlightText =
        palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    const QStringList chars = charRows();
    const QStringList hexes = m_form == Form::Hex ? hexRows() : QStringList();
    const QStringList addresses = m_form == Form::Hex ? addressRows() : QStringList();
    for (int i = 0; i < chars.size(); ++i) {
        const int y = i * lh;
        const qint64 lineStart = m_offset + i * m_width;
        const qint64 lineLen = chars[i].size();
        // The part of the selection in this row, empty when b is not above a. For the row at 32
        // with 16 bytes and a selection from 40 to 60, a is 40 and b 48: eight cells from column
        // 8.
        const qint64 a = std::max(m_selStart, lineStart), b = std::min(selEnd, lineStart + lineLen);
        if (b > a) {
            p.fillRect(charX() + int(a - lineStart) * cw, y, int(b - a) * cw, lh, highlight);
            // Three cells a byte, less the gap after the last one: two bytes are marked over five
            // cells.
            if (m_form == Form::Hex)
                p.fillRect(hexX() + int(a - lineStart) * 3 * cw, y, int(b - a) * 3 * cw - cw, lh, highlight);
        }
        p.setPen(palette().color(QPalette::Text));
        if (m_form == Form::Hex) {
            p.setPen(Qt::darkGray);
            drawCells(p, addressX(), y + ascent, addresses[i]);
            p.setPen(palette().color(QPalette::Text));
            drawCells(p, hexX(), y + ascent, hexes[i]);
        }
        drawCells(p, charX(), y + ascent, chars[i]);
        if (b > a) {
            // The selected characters again in the highlight's text colour.
            p.setPen(highlightText);
            p.setClipRect(charX() + int(a - lineStart) * cw, y, int(b - a) * cw, lh);
            drawCells(p, charX(), y + ascent, chars[i]);
            if (m_form == Form::Hex) {
                p.setClipRect(hexX() + int(a - lineStart) * 3 * cw, y, int(b - a) * 3 * cw, lh);
                drawCells(p, hexX(), y + ascent, hexes[i]);
            }
            // Otherwise the next row would be drawn inside this row's clip and vanish.
            p.setClipping(false);
        }
    }
}

// Each character at the left edge of its own cell of charWidth() pixels:
// the marks, the hit tests and the drawn text then agree at every column,
// whatever the font's own advance (often a fraction of a pixel off).
void KSBinaryView::drawCells(QPainter &p, int x, int baseline, const QString &text) const
{
    if (text.isEmpty())
        return;
    const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(text);
    // Placing by cell needs one glyph for each character; where the counts differ the text is
    // drawn the ordinary way.
    if (glyphs.size() != text.size()) {
        p.drawText(x, baseline, text);
        return;
    }
    const int cw = charWidth();
    QList<QPointF> positions(glyphs.size());
    for (qsizetype i = 0; i < positions.size(); ++i)
        positions[i] = QPointF(x + i * cw, baseline);
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    p.drawGlyphRun(QPointF(0, 0), run);
}

void KSBinaryView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Rereads only when the number of bytes to show has changed, so a change of width alone costs
    // no read.
    const qint64 needed = std::min<qint64>(m_width * visibleLines(), std::max<qint64>(0, m_size - m_offset));
    if (needed != m_window.size())
        loadWindow(m_offset);
    updateHorizontal();
}

// The base class's scrolling has no pixels to shift here: paintEvent draws everything anew from
// the window and the horizontal bar.
void KSBinaryView::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool KSBinaryView::viewportEvent(QEvent *event)
{
    // Wheel events go to wheelEvent below (not to the scroll bars).
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void KSBinaryView::wheelEvent(QWheelEvent *event)
{
    const QPoint d = event->angleDelta();
    // One line an event, however large the turn.
    if (d.y() < 0)
        scrollLineDown();
    else if (d.y() > 0)
        scrollLineUp();
    // A sideways turn of 120 moves the content by 30 pixels.
    if (d.x() != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x() / 4);
    event->accept();
}

void KSBinaryView::keyPressEvent(QKeyEvent *e)
{
    // Arrow keys can carry the keypad modifier, and the exact comparisons below would then fail.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const qint64 step = m_form == Form::Hex ? 1 : 1;
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (e->matches(QKeySequence::Find)) {
        showFindPanel();
        return;
    }
    // Tested before the Shift branch, since the shortcut for the previous match often contains
    // Shift.
    if (e->matches(QKeySequence::FindNext) || e->matches(QKeySequence::FindPrevious)) {
        findAgain(e->matches(QKeySequence::FindNext));
        return;
    }
    // Moves only the drag's end; its start stays as the anchor, so the selection can shrink and
    // grow out on the other side. Steps stop at the file's ends: with rows of 16, Up from 10 goes
    // to 0, and Down from 90 in a file of 100 goes to 100.
    if (shift) {
        switch (e->key()) {
        case Qt::Key_Right: m_dragEnd = std::min(m_dragEnd + step, m_size); break;
        case Qt::Key_Left: m_dragEnd = std::max<qint64>(m_dragEnd - step, 0); break;
        case Qt::Key_Up: m_dragEnd = m_dragEnd > m_width ? m_dragEnd - m_width : 0; break;
        case Qt::Key_Down: m_dragEnd = m_dragEnd + m_width < m_size ? m_dragEnd + m_width : m_size; break;
        default: QAbstractScrollArea::keyPressEvent(e); return;
        }
        applyDrag();
        return;
    }
    if (mods == Qt::ControlModifier && (e->key() == Qt::Key_Down || e->key() == Qt::Key_End)) {
        scrollToEnd();
        return;
    }
    if (mods == Qt::ControlModifier && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Home)) {
        scrollToStart();
        return;
    }
    if (mods == Qt::MetaModifier && e->key() == Qt::Key_Down) {
        scrollPageDown();
        return;
    }
    if (mods == Qt::MetaModifier && e->key() == Qt::Key_Up) {
        scrollPageUp();
        return;
    }
    if (mods == Qt::NoModifier) {
        switch (e->key()) {
        case Qt::Key_PageDown: scrollPageDown(); return;
        case Qt::Key_PageUp: scrollPageUp(); return;
        case Qt::Key_Down: scrollLineDown(); return;
        case Qt::Key_Up: scrollLineUp(); return;
        case Qt::Key_Home: scrollToStart(); return;
        case Qt::Key_End: scrollToEnd(); return;
        // Right and Left bring both ends together: an empty selection, like a caret, from which
        // the next search or Shift+arrow starts.
        case Qt::Key_Right:
            m_dragEnd = std::min(m_dragEnd + step, m_size);
            m_dragStart = m_dragEnd;
            applyDrag();
            return;
        case Qt::Key_Left:
            m_dragEnd = std::max<qint64>(m_dragEnd - step, 0);
            m_dragStart = m_dragEnd;
            applyDrag();
            return;
        default: break;
        }
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// Turns a mouse position into the nearest boundary between bytes, from 0 to m_size, not into a
// byte. The column may equal m_width, which is the start of the next row. inside tells that the
// pointer is on a byte's hex group past its start, so that the caller can take in that byte whole.
qint64 KSBinaryView::byteAt(const QPoint &pos, bool *inside) const
{
    const int cw = charWidth();
    const int x = pos.x() + horizontalScrollBar()->value();
    // Division rounds toward zero, so a place just above the viewport would count as row 0; −1
    // makes it the row before.
    const qint64 line = pos.y() < 0 ? -1 : pos.y() / lineHeight();
    qint64 col;
    if (inside)
        *inside = false;
    if (m_form == Form::Hex && x < charX() - cw / 2) {
        // Half a cell is added to round to the nearest boundary. With cells of 8 pixels, 27 pixels
        // into the column gives unit 3, the start of byte 1; 36 pixels gives unit 5, still byte 1
        // but inside it. Left of the column, over the addresses, it is 0.
        const int unit = std::max(0, (x - hexX() + cw / 2) / cw); // character boundary in the hex column
        col = std::min<qint64>(unit / 3, m_width);
        if (inside && unit % 3 != 0 && unit / 3 < m_width)
            *inside = true; // on a group's second or third character: that byte
    } else {
        col = std::clamp<qint64>((x - charX() + cw / 2) / cw, 0, m_width);
    }
    return std::clamp<qint64>(m_offset + line * m_width + col, 0, m_size);
}

// Selects between the drag's two ends in either order. setSelection overwrites both in ascending
// order, so they are put back: a drag from 50 to 20 selects 30 bytes from 20, and its anchor must
// remain 50 for the next move.
void KSBinaryView::applyDrag()
{
    const qint64 start = m_dragStart, end = m_dragEnd;
    const qint64 a = std::min(start, end), b = std::max(start, end);
    setSelection(a, b - a);
    m_dragStart = start;
    m_dragEnd = end;
}

void KSBinaryView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    setFocus();
    bool inside = false;
    const qint64 p = byteAt(e->position().toPoint(), &inside);
    // Shift extends the selection there is. With 20 to 30 selected, a click at 10 gives 10 to 30
    // and one at 40 gives 20 to 40.
    if (e->modifiers() & Qt::ShiftModifier) {
        const qint64 end = m_selStart + m_selLength;
        if (p < m_selStart) {
            m_dragStart = end;
            m_dragEnd = p;
        } else {
            m_dragStart = m_selStart;
            m_dragEnd = p;
        }
    } else {
        m_dragStart = m_dragEnd = p;
        // A click within a byte's hex group selects that byte; one on a boundary leaves an empty
        // selection.
        if (inside)
            m_dragEnd = std::min(p + 1, m_size);
    }
    m_dragging = true;
    applyDrag();
}

void KSBinaryView::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    m_lastDrag = e->position().toPoint();
    bool inside = false;
    qint64 p = byteAt(m_lastDrag, &inside);
    // Going forward, the byte under the pointer is taken in: from 5, a pointer within byte 8 ends
    // the range at 9. Going backward, p already lies before that byte.
    if (inside && p >= m_dragStart)
        p = std::min(p + 1, m_size);
    m_dragEnd = p;
    applyDrag();
    const bool outside = m_lastDrag.y() < 0 || m_lastDrag.y() > viewport()->height();
    if (outside && !m_autoscroll->isActive())
        m_autoscroll->start();
    else if (!outside)
        m_autoscroll->stop();
}

void KSBinaryView::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    // A release outside the viewport would otherwise leave the view scrolling.
    m_autoscroll->stop();
}

} // namespace pf
