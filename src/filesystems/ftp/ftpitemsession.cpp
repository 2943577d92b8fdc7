/*
 * Connects server sessions to an info window and a control strip without knowing either: the
 * interface layer stores two factories here, and the open and make calls run them if they are set.
 * An info request checks the session first, fetches the item's record aside, and hands it to the
 * window opener.
 */
#include "ftpitemsession.h"

#include "base/mainthread.h"

#include "panels/panelservices.h"

#include <QCoreApplication>
#include <QLoggingCategory>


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
    // Asked before the look-up starts, so a busy session brings an alert at once. The session must
    // not be null.
    if (session->isBusy()) {
        if (PanelWindow *w = PanelServices::window())
            w->showAlert(QStringLiteral("Cannot perform the action on FTP server"),
                         QStringLiteral("Sorry, but there is already action performing on this session. Wait for "
                                        "its completion or cancel it."),
                         QStringLiteral("Close"));
        return;
    }
    // The item is looked up in the session's turn on a thread of its own;
    // the window opens when the answer comes.
    auto item = std::make_shared<std::optional<RowRecord>>();
    // Both closures outlive this call, so the record and the error text are shared between them:
    // the first fills them in, the second reads them.
    auto why = std::make_shared<QString>();
    runAside(QCoreApplication::instance(), [session, path, item, why] {
        *item = session->getAttributesForItemAtPath(path);
        if (!*item)
            *why = session->lastError();
    }, [session, path, item, why] {
        if (!*item) {
            qCWarning(lcFtpHost).noquote() << "no information for" << path << *why;
            if (PanelWindow *w = PanelServices::window())
                w->showAlert(QStringLiteral("Info Window"), why->trimmed().isEmpty() ? path : why->trimmed(),
                             QStringLiteral("OK"));
            return;
        }
        // Checked again, because the opener may have been replaced while the look-up ran.
        if (opener())
            opener()(session, **item, path);
    });
}

} // namespace pf
