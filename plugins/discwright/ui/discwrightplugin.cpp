/*
 * Takes a selection from its paths to a burned disc. Each start creates one PanefluxBurnerPlugIn,
 * which measures the items and builds the layout on a detached thread, asks for the drive in
 * launch(), then runs the burn on a second detached thread while a timer polls its progress. The
 * threads own their data through shared pointers and report back with runOnMain, where a QPointer
 * tells whether the object still exists. Whichever way a start ends, the object has to delete
 * itself, as nothing else owns it.
 */
#include "discwrightplugin.h"

#include "burnlayout.h"
#include "burnsizescan.h"
#include "discburner.h"
#include "ui/burnsetuppanel.h"
#include "ui/burnsizingwindow.h"

#include "base/filenames.h"
#include "base/mainthread.h"
#include "base/notificationcenter.h"
#include "panels/panelinterface.h"
#include "panels/textpaths.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>
#include <thread>

Q_LOGGING_CATEGORY(lcDiscwrightUi, "pf.discwright")

namespace pf::discwright {

namespace {

const QString PanefluxPlugInDeniesQuitting = QStringLiteral("PanefluxPlugInDeniesQuitting");
const QString PanefluxPlugInAllowsQuitting = QStringLiteral("PanefluxPlugInAllowsQuitting");

// open() returns at once, so callers can end themselves while the box is still up; it belongs to
// parent and deletes itself when closed.
void alert(QWidget *parent, const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("DiscwrightAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    box->open();
}

} // namespace

// What the scan thread and the main thread share.
struct ScanState {
    BurnSizeScan scan;
    // Set by Stop() together with the scan's own stop, because createTracks() is handed this flag
    // and not the scan.
    std::atomic<bool> stopped{false};
    std::unique_ptr<BurnLayout> layout; // scan thread, then main thread after the hand-over
    QString layoutError;
};

// What the burn thread and the main thread share.
struct BurnState {
    BurnState(QByteArray address, std::unique_ptr<BurnLayout> l) : layout(std::move(l)), job(std::move(address), layout.get()) {}
    // Must stay declared before job: the job is built with the raw pointer from layout.get(), and
    // reverse destruction order keeps the layout alive until the job is gone.
    std::unique_ptr<BurnLayout> layout;
    BurnJob job;
};

int DiscwrightPlugin::startOperationWithPaths(const QStringList &paths, PanelInterface *activePanel, PanelInterface *,
                                              QWidget *mainWindow)
{
    // The selection by its bytes when the panel has it.
    QList<QByteArray> raw;
    if (activePanel) {
        raw = activePanel->getSelectedRawPaths();
        // A count that differs means the two lists cannot be paired: with 3 paths and 2 raw ones,
        // all 3 are converted from their texts below.
        if (raw.size() != paths.size())
            raw.clear();
    }
    // Otherwise the texts the host hands out name their items exactly
    // (an alias for a name that is not UTF-8): their bytes again.
    if (raw.isEmpty())
        for (const QString &p : paths)
            raw << textPaths::bytesOf(p);
    auto *instance = new PanefluxBurnerPlugIn;
    return instance->startOperationWithPaths(raw, mainWindow);
}

PanefluxBurnerPlugIn::PanefluxBurnerPlugIn() : m_scan(std::make_shared<ScanState>())
{
    setObjectName(QStringLiteral("PanefluxBurnerPlugIn"));
}

PanefluxBurnerPlugIn::~PanefluxBurnerPlugIn()
{
    // A burn still running is cancelled; the lock is released whatever happens.
    if (m_burn)
        m_burn->job.cancel();
    // Does nothing when burnDidFinish() has already released it. The windows below are QPointers,
    // null if their parent took them along, and deleting null has no effect.
    allowQuitting();
    delete m_window.data();
    delete m_setup.data();
    delete m_progress.data();
}

int PanefluxBurnerPlugIn::startOperationWithPaths(const QList<QByteArray> &paths, QWidget *mainWindow)
{
    m_mainWindow = mainWindow;
    m_window = new BurnSizingWindow(mainWindow);
    connect(m_window, &BurnSizingWindow::stopPressed, this, &PanefluxBurnerPlugIn::Stop);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // No thread starts for an empty selection, so launch() will not come to clean up: the window
    // and this object are ended here.
    if (paths.isEmpty()) {
        m_window->close();
        deleteLater();
        return -1;
    }
    m_providedPaths = paths;
    QPointer<PanefluxBurnerPlugIn> self(this);
    std::shared_ptr<ScanState> state = m_scan;
    // The thread works on its own reference to the state, so it can outlive this object. self is
    // tested only in the lambda handed to runOnMain.
    std::thread([state, paths, self] {
        state->scan.retrieveSubPaths(paths);
        if (state->scan.shouldContinue()) {
            Result<std::unique_ptr<BurnLayout>> made = BurnLayout::createTracks(paths, &state->stopped);
            if (made)
                state->layout = std::move(made.value());
            else
                state->layoutError = made.error().message;
        }
        runOnMain([self] {
            if (self)
                self->launch();
        });
    }).detach();
    return 0;
}

void PanefluxBurnerPlugIn::Stop()
{
    m_scan->scan.Stop();
    m_scan->stopped.store(true);
}

void PanefluxBurnerPlugIn::launch()
{
    if (m_window) {
        m_window->close();
        m_window->deleteLater();
    }
    // Tested before the layout, since a stopped scan leaves none either and must end quietly, not
    // with an alert.
    if (!m_scan->scan.shouldContinue()) {
        deleteLater();
        return;
    }
    if (!m_scan->layout) {
        qCWarning(lcDiscwrightUi) << "no layout:" << m_scan->layoutError;
        alert(m_mainWindow, QStringLiteral("Cannot burn items"), QStringLiteral("Impossible to create the layout for burning."));
        deleteLater();
        return;
    }
    m_setup = new BurnSetupPanel(m_scan->scan.sizeToProcess(), m_mainWindow);
    m_setup->setAttribute(Qt::WA_DeleteOnClose);
    // The panel still exists when finished arrives, as closing only schedules its deletion, so the
    // chosen address can be read here.
    connect(m_setup, &QDialog::finished, this, [this](int result) {
        const QByteArray address = m_setup ? m_setup->deviceAddress() : QByteArray();
        if (result == QDialog::Accepted && !address.isEmpty())
            burn(address);
        else
            deleteLater();
    });
    // Gone with its parent window without an answer: nothing more to do.
    connect(m_setup, &QObject::destroyed, this, [this] {
        // destroyed also follows an ordinary close. After an accepted one m_burn is set and the
        // burn goes on; after a cancel this repeats a deleteLater() that is already pending, which
        // is harmless.
        if (!m_burn)
            deleteLater();
    });
    m_setup->open();
}

void PanefluxBurnerPlugIn::burn(const QByteArray &address)
{
    // The layout moves out of the scan state here, so burn() can run only once per start.
    m_burn = std::make_shared<BurnState>(address, std::move(m_scan->layout));
    NotificationCenter::defaultCenter().post(PanefluxPlugInDeniesQuitting);
    m_quitDenied = true;

    m_progress = new KSProgressWindow(QStringLiteral("Burning"), m_mainWindow);
    m_progress->setObjectName(QStringLiteral("DiscwrightProgress"));
    m_progress->setWorkerObject(static_cast<KSProgressWorker *>(this));
    m_progress->setCurrentString(QStringLiteral("Preparing to burn…"));
    m_progress->startAnimation();
    m_progressTimer = new QTimer(this);
    connect(m_progressTimer, &QTimer::timeout, this, &PanefluxBurnerPlugIn::showProgress);
    m_progressTimer->start(300);

    QPointer<PanefluxBurnerPlugIn> self(this);
    std::shared_ptr<BurnState> state = m_burn;
    // run() blocks this thread until the burn ends. The captured state keeps the job and layout
    // alive even if the plug-in object goes first.
    std::thread([state, self] {
        const BurnJob::Outcome outcome = state->job.run();
        const QString error = state->job.errorText();
        runOnMain([state, self, outcome, error] {
            if (self)
                self->burnDidFinish(int(outcome), error);
        });
    }).detach();
}

void PanefluxBurnerPlugIn::showProgress()
{
    if (!m_progress || !m_burn)
        return;
    const int sectors = m_burn->job.sectors();
    const int sector = m_burn->job.sector();
    // Until the job knows its total, the window keeps "Preparing to burn…"; this also avoids
    // dividing by zero below.
    if (sectors <= 0)
        return;
    m_progress->setCurrentString(m_burn->job.cancelRequested() ? QStringLiteral("Stopping…")
                                                               : QStringLiteral("Writing the disc…"));
    m_progress->setMaxValue(sectors);
    m_progress->setValue(sector);
    // Widened to 64 bits before multiplying, as the products can exceed an int. Sector 90000 of
    // 360000 gives 25% and, at 2048 bytes a sector, "175 of 703 MB", both rounded down.
    m_progress->setPercentString(QStringLiteral("%1%").arg(qMin(100, int(qint64(sector) * 100 / sectors))));
    m_progress->setComplimentString(QStringLiteral("%1 of %2 MB").arg(qint64(sector) * 2048 / 1048576).arg(qint64(sectors) * 2048 / 1048576));
}

// Only asks the job to stop; the window stays, showing "Stopping…", until burnDidFinish() closes
// it.
void PanefluxBurnerPlugIn::abortAction(QObject *)
{
    if (m_burn)
        m_burn->job.cancel();
}

void PanefluxBurnerPlugIn::burnDidFinish(int outcome, const QString &error)
{
    if (m_progressTimer)
        m_progressTimer->stop();
    if (m_progress) {
        m_progress->close();
        m_progress->deleteLater();
    }
    allowQuitting();
    if (BurnJob::Outcome(outcome) == BurnJob::Outcome::Failed)
        alert(m_mainWindow, QStringLiteral("Burn failed"), error);
    deleteLater();
}

// Called from both burnDidFinish() and the destructor; the flag makes sure each denial is answered
// by exactly one allowance, and that none is posted when no burn began.
void PanefluxBurnerPlugIn::allowQuitting()
{
    if (!m_quitDenied)
        return;
    m_quitDenied = false;
    NotificationCenter::defaultCenter().post(PanefluxPlugInAllowsQuitting);
}

} // namespace pf::discwright
