#include "ftpitemsession.h"

#include "panels/folderlister.h"
#include "panels/panelservices.h"

#include <QLoggingCategory>
#include <QThread>

#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcFtpHost)

namespace pf {

namespace {
FTPInfoWindowOpener &opener()
{
    static FTPInfoWindowOpener f; // main thread only
    return f;
}
FTPStripFactory &stripFactory()
{
    static FTPStripFactory f; // main thread only
    return f;
}
} // namespace

void setFTPStripFactory(FTPStripFactory factory)
{
    stripFactory() = std::move(factory);
}

QObject *makeFTPStrip(const std::shared_ptr<KSFileSystemProtocol> &session)
{
    return stripFactory() ? stripFactory()(session) : nullptr;
}

void setFTPInfoWindowOpener(FTPInfoWindowOpener f)
{
    opener() = std::move(f);
}

void openFTPItemInfo(const std::shared_ptr<KSFileSystemProtocol> &session, const QString &path)
{
    if (!opener()) {
        qCWarning(lcFtpHost) << "no info window installed";
        return;
    }
    std::optional<RowRecord> item;
    {
        const auto lock = FolderLister::lockFor(session.get());
        std::unique_lock<std::mutex> held(*lock, std::defer_lock);
        for (int i = 0; i < 10 && !held.try_lock(); ++i)
            QThread::msleep(20);
        if (!held.owns_lock() || session->isBusy()) {
            if (PanelWindow *w = PanelServices::window())
                w->showAlert(QStringLiteral("Cannot perform the action on FTP server"),
                             QStringLiteral("Sorry, but there is already action performing on this session. Wait for "
                                            "its completion or cancel it."),
                             QStringLiteral("Close"));
            return;
        }
        item = session->getAttributesForItemAtPath(path);
    }
    if (!item) {
        qCWarning(lcFtpHost).noquote() << "no information for" << path << session->lastError();
        return;
    }
    opener()(session, *item, path);
}

} // namespace pf
