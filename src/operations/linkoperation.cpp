/*
 * Makes a symbolic link in the destination folder for each provided item, under the item's own
 * name, and asks the user when a link can't be made. supposedOperation unsubscribes both panels,
 * runs linking, subscribes them again and then announces the sources' folder. linking calls
 * linkItem for one path after another and gathers the successes in m_succededPaths. The panels are
 * reached through onMain and checked for null first.
 */
#include "linkoperation.h"

#include "base/paths.h"
#include "operationtexts.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "panels/keys.h"
#include "panels/panelinterface.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

QString descr(const QByteArray &path) { return OperationTexts::descrForPath(path); }

} // namespace

LinkOperation::LinkOperation(QObject *parent)
    : DynamicOperation(parent)
{
    // Stop leaves a waiting prompt to the user: the run ends after the answer.
    setStopPostsAnswer(false);
}

QString LinkOperation::windowTitle() const
{
    return QStringLiteral("Link");
}

void LinkOperation::promtFunction()
{
    if (view())
        view()->showConfirmation(QStringLiteral("Link items to"), destinationDisplayPath());
}

void LinkOperation::supposedOperation()
{
    onView([](OperationView &v) { v.setPauseButton(OperationView::PauseButton::Transparent); });
    onMain([this] {
        for (PanelInterface *p : {m_sndr.get(), m_rcvr.get()})
            if (p)
                p->unSubscribe();
    });
    linking();
    // Reached after a stop as well, because linking leaves its loop and returns normally;
    // otherwise the panels would stay unsubscribed.
    onMain([this] {
        for (PanelInterface *p : {m_sndr.get(), m_rcvr.get()})
            if (p)
                p->SubscribeToPath(p->getRawPath());
    });
    // The check matters: first() must not be called on an empty list.
    if (!m_providedPaths.isEmpty())
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatePath, paths::parent(m_providedPaths.first()));
}

void LinkOperation::linking()
{
    const QString caption = QStringLiteral("Linking to \"%1\"").arg(paths::lastComponent(destinationDisplayPath()));
    const int count = int(m_providedPaths.size());
    onView([caption, count](OperationView &v) {
        v.setCaption(caption);
        v.setRemains(QString::number(count));
        v.setAnimating(true);
    });
    // Zeroed for each run, so that an answer remembered for an earlier run does not settle a
    // question in this one.
    m_notFound = m_unRecognised = m_fileAlreadyExists = 0;
    m_succededPaths.clear();
    for (const QByteArray &p : std::as_const(m_providedPaths)) {
        if (!shouldContinue())
            break;
        // An item that fails is left out of the list, and the loop goes on with the next one.
        if (linkItem(p) == 0)
            m_succededPaths << p;
    }
    onMain([this] {
        if (auto *p = m_sndr.get())
            p->deselect();
    });
    onView([](OperationView &v) { v.setAnimating(false); }, false);
}

int LinkOperation::linkItem(const QByteArray &P)
{
    const QByteArray name = P.mid(P.lastIndexOf('/') + 1);
    setCurrentFilename(fileNames::displayText(name));
    struct stat st;
    if (::stat(P.constData(), &st) != 0) {
        riseException(descr(P), QStringLiteral("Can't link this item"), QStringLiteral("Source path not found."),
                      QString(), QStringLiteral("Ignore"), &m_notFound);
        return -1;
    }
    QByteArray L = m_dest;
    // A destination of "/" already ends in the separator: "/" and "a" give "/a", while "/tmp" and
    // "a" give "/tmp/a".
    if (L.size() > 1)
        L += '/';
    L += name;
    if (::stat(L.constData(), &st) == 0) {
        riseException(descr(L), QStringLiteral("Can't link this item"),
                      QStringLiteral("Such file already exists at the destination."), QString(),
                      QStringLiteral("Ignore"), &m_fileAlreadyExists);
        return -1;
    }
    // Retry answers at least Do and runs symlink again with the same two paths; a lower answer
    // gives the item up.
    while (::symlink(P.constData(), L.constData()) != 0) {
        const int a = riseException(descr(P), QStringLiteral("Can't link this item"),
                                    QStringLiteral("An error ocurred during the operation."), QStringLiteral("Retry"),
                                    QStringLiteral("Skip"), &m_unRecognised);
        if (a < OperationAnswer::Do)
            return -1;
    }
    return 0;
}

void LinkOperation::beep()
{
    // By their bytes: the folders' texts may name others.
    QByteArray folder = m_dest;
    // Without a receiving panel folder stays equal to m_dest, and the location is posted once
    // instead of twice.
    if (auto *p = m_rcvr.get())
        folder = p->getRawPath();
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folder);
    if (folder != m_dest)
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, m_dest);
    closeWindowLater();
}

} // namespace pf
