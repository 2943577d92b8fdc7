#include "ftpcontroller.h"

#include "base/mainthread.h"
#include "base/notificationcenter.h"
#include "base/pendingcount.h"
#include "filesystems/archive/ksarchive.h"
#include "filesystems/ftp/ftpsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/proxy/ftphttpproxy.h"
#include "filesystems/proxy/socks5ftpsession.h"
#include "filesystems/sftp/sftpsession.h"
#include "panels/keys.h"
#include "panels/volumewatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <thread>

Q_LOGGING_CATEGORY(lcMount, "pf.mount")

namespace pf {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("FTPController", text);
}
} // namespace

FTPController &FTPController::sharedInstance()
{
    static FTPController *instance = new FTPController; // lives as long as the process
    return *instance;
}

// ---- Lookups ----------------------------------------------------------------------

QList<PanelMountRegistry::Session> FTPController::availableSessions()
{
    return m_fileSystems;
}

QList<FileSystemRef> FTPController::mountedFileSystems() const
{
    QList<FileSystemRef> out;
    for (const Session &s : m_fileSystems)
        out << s.fs;
    return out;
}

bool FTPController::containsMountName(const QString &name) const
{
    return indexOfMountPoint(name) >= 0;
}

int FTPController::indexOfMountPoint(const QString &name) const
{
    for (int i = 0; i < m_fileSystems.size(); ++i)
        if (m_fileSystems.at(i).mountName == name)
            return i;
    return -1;
}

int FTPController::indexOfSession(const KSFileSystemProtocol *fs) const
{
    for (int i = 0; i < m_fileSystems.size(); ++i)
        if (m_fileSystems.at(i).fs.get() == fs)
            return i;
    return -1;
}

QString FTPController::mountNameForFileSystem(const KSFileSystemProtocol *fs) const
{
    const int i = indexOfSession(fs);
    return i < 0 ? QString() : m_fileSystems.at(i).mountName;
}

FileSystemRef FTPController::fileSystemAtMountPoint(const QString &mountName)
{
    const int i = indexOfMountPoint(mountName);
    return i < 0 ? nullptr : m_fileSystems.at(i).fs;
}

// ---- Mounting ---------------------------------------------------------------------

QString FTPController::uniqueMountName(const QString &wishedName) const
{
    // The counter is always appended to the wished name, never to the
    // previous candidate: Site, Site (1), Site (2) ...
    QString candidate = wishedName;
    for (int n = 1; containsMountName(candidate); ++n)
        candidate = QStringLiteral("%1 (%2)").arg(wishedName).arg(n);
    return candidate;
}

void FTPController::updateWorkspace()
{
    NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount, QVariant(),
                                               QVariantMap{{VolumeWatcher::DevicePath, QString()}});
}

QString FTPController::mountNewFileSystem(const FileSystemRef &fs, const QString &wishedName)
{
    if (!fs)
        return QString();
    const QString name = uniqueMountName(wishedName);
    fs->setIdentifier(name);
    m_fileSystems.append(Session{name, fs, QDateTime::currentDateTime()});
    qCInfo(lcMount).noquote() << "mounted" << name << fs->description();
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatePath);
    updateWorkspace();
    return name;
}

void FTPController::mountAndDisplayFileSystem(const FileSystemRef &fs, const QString &wishedName)
{
    mountNewFileSystem(fs, wishedName);
    if (PanelPluginHost *host = PanelServices::pluginHost())
        host->activateFileSystem(fs);
    else
        qCWarning(lcMount) << "no plug-in host installed: the mounted file system is not shown";
}

// ---- Unmounting -------------------------------------------------------------------

void FTPController::alert(const QString &title, const QString &message, const QString &button)
{
    if (m_alert)
        m_alert(title, message, button);
    else if (PanelWindow *w = PanelServices::window())
        w->showAlert(title, message, button);
    else
        qCWarning(lcMount).noquote() << title << message;
}

namespace {
// Sessions being closed on threads of their own (their goodbye to the server).
PendingCount g_closing;
} // namespace

void FTPController::removeEntryAt(int index, bool force)
{
    const Session entry = m_fileSystems.takeAt(index);
    FileSystemRef fs = entry.fs;
    NotificationCenter::defaultCenter().post(keys::PanefluxUnmountFTP, QVariant::fromValue(fs));
    if (force && fs && fs->isBusy()) {
        // Quit with an action still running on this file system: ask it to
        // stop and give it a moment; closing it while another thread is
        // inside one of its commands would pull the connection away from
        // under that thread.
        fs->abortAction();
        QElapsedTimer t;
        t.start();
        while (fs->isBusy() && t.elapsed() < m_forcedWaitMs)
            QThread::msleep(20);
    }
    if (fs && fs->isBusy()) {
        qCWarning(lcMount).noquote() << "left" << entry.mountName
                                     << "to the action still running on it; it is closed when that ends";
    } else if (fs && dynamic_cast<KSRequestStopper *>(fs.get())) {
        // A server's goodbye goes on a thread of its own: the window never
        // waits for the network.
        g_closing.add();
        std::thread([fs] {
            fs->closeFileSystem();
            g_closing.done();
        }).detach();
    } else if (fs) {
        fs->closeFileSystem();
    }
    qCInfo(lcMount).noquote() << "unmounted" << entry.mountName;
    // The registry's reference goes here; a thread still using the file
    // system holds its own.
}

bool FTPController::unmountFileSystem(const QString &mountName)
{
    const int i = indexOfMountPoint(mountName);
    if (i < 0)
        return false;
    if (m_fileSystems.at(i).fs && m_fileSystems.at(i).fs->isBusy()) {
        alert(tr("Cannot disconnect session"),
              tr("Sorry, but there is an action going on this session. Wait for its completion or cancel it before "
                 "disconnecting."),
              tr("Close"));
        return false;
    }
    removeEntryAt(i, false);
    updateWorkspace();
    return true;
}

bool FTPController::unmountFSystem(const KSFileSystemProtocol *fs)
{
    const int i = indexOfSession(fs);
    return i >= 0 && unmountFileSystem(m_fileSystems.at(i).mountName);
}

void FTPController::forceUnmountSession(const QString &mountName)
{
    const int i = indexOfMountPoint(mountName);
    if (i >= 0)
        removeEntryAt(i, true);
}

void FTPController::unmountAllFileSystems()
{
    {
        // Connects still running mount nothing any more.
        std::lock_guard<std::mutex> l(m_connectMutex);
        for (const auto &w : m_connecting)
            if (auto fs = w.lock())
                fs->abortAction();
    }
    while (!m_fileSystems.isEmpty())
        forceUnmountSession(m_fileSystems.first().mountName);
    // The goodbyes under way end before the application does (each is a
    // command and the time-out of a silent server at most).
    if (!g_closing.waitForNone(std::chrono::milliseconds(m_forcedWaitMs)))
        qCWarning(lcMount) << "a server session was still closing at quit";
    updateWorkspace();
}

// ---- Panels' other needs ----------------------------------------------------------

void FTPController::openProtocolLog()
{
    LogController::sharedInstance().open();
}

bool FTPController::isArchive(const KSFileSystemProtocol *fs)
{
    return dynamic_cast<const KSArchive *>(fs) != nullptr;
}

void FTPController::showArchiveInfo(const FileSystemRef &fs, const QString &path)
{
    if (auto *info = asked<KSInfoWindowProvider>(fs.get()))
        info->displayInfoWindowForPath(path);
}

void FTPController::resetForTests()
{
    m_fileSystems.clear();
}

// ---- Connect thread ---------------------------------------------------------------

FileSystemRef FTPController::createSession(const ConnectionParams &params, QString *why)
{
    const SessionKind kind = sessionKindFor(params);
    switch (kind) {
    case SessionKind::FTP:
    case SessionKind::FTPS: {
        auto s = std::make_shared<FTPSession>();
        s->setUsesSSL(kind == SessionKind::FTPS);
        return s;
    }
    case SessionKind::SFTP:
        return std::make_shared<SFTPSession>();
    case SessionKind::HTTPProxyFTP: {
        auto s = std::make_shared<FTPHTTPProxy>();
        s->setProxyAddress(params.proxyAddress);
        s->setProxyPort(params.proxyPort);
        return s;
    }
    case SessionKind::Socks5FTP: {
        auto s = std::make_shared<Socks5FTPSession>();
        s->setProxyAddress(params.proxyAddress);
        s->setProxyPort(params.proxyPort);
        return s;
    }
    case SessionKind::Unknown:
        break;
    }
    if (why)
        *why = tr("Sorry, but %1 connections are not available in this version of Paneflux.")
                   .arg(sessionKindName(kind));
    return nullptr;
}

int FTPController::runningConnects() const
{
    std::lock_guard<std::mutex> l(m_connectMutex);
    return int(std::count_if(m_connecting.begin(), m_connecting.end(), [](const auto &w) { return !w.expired(); }));
}

void FTPController::performConnectToFTPServer(const ConnectionParams &params)
{
    std::thread([this, params] { _performConnectToFTPServer(params); }).detach();
}

void FTPController::_performConnectToFTPServer(const ConnectionParams &params)
{
    struct NoFeedback final : ConnectFeedback {
        void displayWait(const QString &, const FileSystemRef &) override {}
        void displayError(const QString &text) override { qCWarning(lcMount).noquote() << text; }
        void close() override {}
    } none;
    ConnectFeedback &feedback = m_feedback ? *m_feedback : none;

    QString why;
    FileSystemRef fs = createSession(params, &why);
    if (!fs) {
        feedback.displayWait(tr("Logging in to server..."), nullptr);
        feedback.displayError(why);
        return;
    }
    {
        std::lock_guard<std::mutex> l(m_connectMutex);
        std::erase_if(m_connecting, [](const auto &w) { return w.expired(); });
        m_connecting.push_back(fs);
    }
    feedback.displayWait(tr("Logging in to server..."), fs);

    // The FTP and SFTP sessions log in and list alike; the first listing
    // of the panel comes from the cache filled here.
    const auto loginAndList = [&params](auto *session) {
        const int rc = session->loginToHost(params.hostName, params.port, params.startDir, params.user,
                                            params.password, params.connectionType);
        if (rc != 0)
            return rc;
        const bool listed = session->prefetchListing(QString());
        // Through an HTTP proxy the listing is the first word with the
        // proxy and the server: if it fails, nothing was reached.
        if (!listed && dynamic_cast<FTPHTTPProxy *>(session))
            return -1;
        return 0;
    };
    int rc = -1;
    if (auto *ftp = dynamic_cast<FTPSession *>(fs.get()))
        rc = loginAndList(ftp);
    else if (auto *sftp = dynamic_cast<SFTPSession *>(fs.get()))
        rc = loginAndList(sftp);
    if (rc == 0) {
        // The attempt ends here: the wait sheet goes before the file system
        // is shown, since showing it can put up windows of its own (a
        // listing that fails says so in an alert) that must not wait under
        // a sheet nobody can close.
        feedback.close();
        if (!fs->isAborted()) {
            const QString wished = params.mountName;
            runOnMainAndWait([this, fs, wished, &feedback] {
                mountAndDisplayFileSystem(fs, wished);
                feedback.mounted(fs);
            });
        } else {
            fs->closeFileSystem();
        }
    } else if (fs->isAborted()) {
        fs->closeFileSystem();
        feedback.close();
    } else {
        QString error = fs->lastError();
        if (error.isEmpty())
            error = tr("Cannot connect to %1.").arg(params.hostName);
        fs->closeFileSystem();
        feedback.displayError(error);
    }
}

} // namespace pf
