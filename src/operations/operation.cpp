#include "operation.h"

#include "base/filenames.h"

#include "base/paths.h"
#include "operationtexts.h"

#include "base/notificationcenter.h"
#include "panels/keys.h"
#include "panels/panelservices.h"

#include <QCoreApplication>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

Operation::Operation(QObject *parent)
    : DynamicOperation(parent)
{
    setReadsIgnoreAllDefault(false);
}

Operation::~Operation() = default;

void Operation::initForRect(const QRect &rect)
{
    m_rect = rect;
    loadUI(rect);
}

void Operation::doSupposedOperation(const FileSystemRef &fs, const QStringList &paths, const QString &dest,
                                    PanelInterface *active, PanelInterface *nonactive, bool prompt)
{
    m_panelSession = fs;
    m_paths = paths;
    m_destination = dest;
    {
        std::lock_guard lock(m_sessionMutex);
        m_session = fs;
    }
    m_ticks = 0;
    if (view())
        view()->setTransferStyle();
    // The destination is path text that stands for exact bytes (a local
    // folder whose name is not UTF-8 keeps them).
    QList<QByteArray> raw;
    raw.reserve(paths.size());
    for (const QString &p : paths)
        raw << fileNames::bytesOfEditableText(p);
    DynamicOperation::doSupposedOperation(raw, dest.isEmpty() ? QByteArray() : fileNames::bytesOfEditableText(dest),
                                          active, nonactive, prompt);
}

void Operation::Stop()
{
    DynamicOperation::Stop();
    if (FileSystemRef fs = session())
        fs->abortAction();
}

int Operation::promptWidth(int width, const QString &itemLine, const QString &explanation)
{
    const qsizetype L = std::max(itemLine.size(), explanation.size());
    const int w = L > 70 ? 560 : int(8 * L);
    return std::max(width, width + w - 328);
}

bool Operation::isUsableName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString Operation::stoppedText(const QString &first, quint64 count, bool toServer)
{
    QString line = QStringLiteral("\u201c%1\u201d").arg(first);
    if (count == 2)
        line += QStringLiteral(" and 1 other item");
    else if (count > 2)
        line += QStringLiteral(" and %1 other items").arg(count - 1);
    if (toServer)
        return line + (count > 1 ? QStringLiteral(" are not on the server.") : QStringLiteral(" is not on the server."));
    return line + (count > 1 ? QStringLiteral(" were not copied.") : QStringLiteral(" was not copied."));
}

bool Operation::isServer() const
{
    return asked<KSSessionLogin>(m_panelSession.get()) != nullptr;
}

void Operation::noteStopped(const QString &shownName, quint64 count, StoppedReplace replace)
{
    if (!wasStopped() || count == 0)
        return;
    if (m_stoppedCount == 0) {
        m_stoppedFirst = shownName;
        m_stoppedFirstReplace = replace;
    }
    if (replace == StoppedReplace::Cut && m_stoppedCutName.isEmpty())
        m_stoppedCutName = shownName;
    m_stoppedCount += count;
    qCInfo(lcOps) << "stopped, not copied:" << shownName << count;
}

void Operation::tellStopped()
{
    if (m_stoppedCount == 0 || !wasStopped() || isQuitting())
        return;
    QString text;
    const quint64 others = m_stoppedCount - 1;
    const QString othersText = others == 0 ? QString()
                               : others == 1 ? QStringLiteral(" and 1 other item")
                                             : QStringLiteral(" and %1 other items").arg(others);
    if (m_stoppedFirstReplace == StoppedReplace::Unchanged) {
        // The old file is there: "not on the server" would say it was lost.
        text = QStringLiteral("The new \u201c%1\u201d%2 %3 not sent; the \u201c%1\u201d on the server is unchanged.")
                   .arg(m_stoppedFirst, othersText, others == 0 ? QStringLiteral("was") : QStringLiteral("were"));
    } else if (m_stoppedFirstReplace == StoppedReplace::Cut) {
        text = QStringLiteral("The upload of \u201c%1\u201d was stopped: the \u201c%1\u201d on the server now holds "
                              "only the part of the new file that arrived, and the old one is gone.")
                   .arg(m_stoppedFirst);
        if (others > 0)
            text += others == 1 ? QStringLiteral(" 1 other item was not sent.")
                                : QStringLiteral(" %1 other items were not sent.").arg(others);
    } else {
        text = stoppedText(m_stoppedFirst, m_stoppedCount, sendsToServer());
        if (!m_stoppedCutName.isEmpty())
            text += QStringLiteral(" The \u201c%1\u201d on the server was being overwritten: it now holds only part "
                                   "of the new file, and the old one is gone.")
                        .arg(m_stoppedCutName);
    }
    m_stoppedCount = 0;
    m_stoppedFirstReplace = StoppedReplace::None;
    m_stoppedCutName.clear();
    // After the window has closed, and without holding the end step: the
    // alert waits for the user.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text] {
            if (PanelWindow *w = PanelServices::window())
                w->showAlert(QStringLiteral("Copying stopped"), text, QStringLiteral("OK"));
        },
        Qt::QueuedConnection);
}

FileSystemRef Operation::session() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_session;
}

bool Operation::openSecondConnection(const QString &itemLine, const QString &titleLine, int *remembered)
{
    auto *login = asked<KSSessionLogin>(m_panelSession.get());
    if (!login)
        return true;
    FileSystemRef second = login->newSession();
    auto *secondLogin = second ? asked<KSSessionLogin>(second.get()) : nullptr;
    if (secondLogin && secondLogin->loginFromDictionary(login->dictionary()) == 0) {
        m_secondConnection = second;
        std::lock_guard lock(m_sessionMutex);
        m_session = second;
        return true;
    }
    if (second)
        second->closeFileSystem();
    riseException(itemLine, titleLine, QString(), QString(), QStringLiteral("Ignore"), remembered);
    m_panelSession->resetAbortFlag();
    return false;
}

void Operation::closeSecondConnection()
{
    if (!m_secondConnection)
        return;
    {
        std::lock_guard lock(m_sessionMutex);
        m_session = m_panelSession;
    }
    if (auto *login = asked<KSSessionLogin>(m_secondConnection.get()))
        login->terminateSession();
    m_secondConnection.reset();
}

QString Operation::lastReply() const
{
    const FileSystemRef fs = session();
    return fs ? fs->lastError() : QString();
}

QString Operation::recordName(const RowRecord &record)
{
    if (record.has(RowRecord::HasName))
        return record.name;
    return paths::lastComponent(record.fsPath());
}

bool Operation::isFolder(const RowRecord &record)
{
    return record.has(RowRecord::HasType) && record.type == keys::TypeArchiveFolder;
}

std::optional<std::vector<RowRecord>> Operation::list(const QString &path)
{
    const FileSystemRef fs = session();
    if (!fs)
        return std::nullopt;
    return fs->directoryContentsAtPath(path);
}

void Operation::supposedOperation()
{
    m_stoppedFirst.clear();
    m_stoppedCount = 0;
    m_stoppedFirstReplace = StoppedReplace::None;
    m_stoppedCutName.clear();
    run();
}

void Operation::beep()
{
    // The end step: no completion sound for transfers.
    mainThreadCancel();
    tellStopped();
}

void Operation::mainThreadCancel()
{
    if (!destination().isEmpty())
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, destinationBytes());
    closeWindowLater();
}

void Operation::runningStarted()
{
    if (!view())
        return;
    view()->setPauseButton(OperationView::PauseButton::Hidden);
    view()->setAnimating(true);
    view()->setCaption(QStringLiteral("Calculating size..."));
}

void Operation::confirmationCancelled()
{
    // The window closes right after; only the notice of the end step.
    if (destination().isEmpty())
        return;
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, destinationBytes());
}

void Operation::tryList()
{
    copyingTick(false);
}

void Operation::copyingTick(bool determinate)
{
    ++m_ticks;
    if (!view())
        return;
    ProgressTick tick;
    // The tick counts half seconds; this timer may run at another pace.
    tick.ticks = m_ticks * quint64(tickInterval()) / 500;
    tick.done = m_progressAmount.load();
    tick.total = m_sizeToProcess.load();
    // A file system's path text; a name that is not UTF-8 is shown escaped.
    tick.currentName = fileNames::displayText(fileNames::bytesOfEditableText(paths::lastComponent(currentFilename())));
    const ProgressTick::Lines lines = tick.compute();
    if (tick.done == 0) {
        view()->setRemains(lines.remains);
        return;
    }
    if (determinate)
        view()->setAnimating(false);
    view()->setItem(lines.item);
    if (lines.barValue)
        view()->setProgressValue(*lines.barValue);
    if (lines.timeLeft)
        view()->setTimeLeft(*lines.timeLeft);
    view()->setRemains(lines.remains);
}

QString Operation::copyingLine() const
{
    return QStringLiteral("Copying to \"") + paths::lastComponent(destinationDisplayPath())
        + QLatin1Char('"');
}

void Operation::setCaptionOnMain(const QString &text)
{
    onView([text](OperationView &v) { v.setCaption(text); });
}

void Operation::initProgressOnMain(quint64 total)
{
    onView([total](OperationView &v) {
        v.initProgress(double(total));
        v.setAnimating(false);
    });
}

} // namespace pf
