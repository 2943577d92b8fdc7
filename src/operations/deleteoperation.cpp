#include "deleteoperation.h"

#include "base/paths.h"
#include "copyengine.h"
#include "operationtexts.h"
#include "trash.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "panels/keys.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

namespace {

QString descr(const QByteArray &path) { return OperationTexts::descrForPath(path); }
QString shownName(const QByteArray &path) { return fileNames::displayText(path.mid(path.lastIndexOf('/') + 1)); }

QByteArray accountName(uid_t uid)
{
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res)
        return QByteArray(res->pw_name);
    return QByteArray::number(uint(uid));
}

} // namespace

void DeleteOperation::doSupposedOperation(const QList<QByteArray> &paths, bool prompt)
{
    DynamicOperation::doSupposedOperation(paths, QByteArray(), nullptr, nullptr, prompt);
}

QString DeleteOperation::windowTitle() const
{
    return QStringLiteral("Move To Trash");
}

void DeleteOperation::promtFunction()
{
    QStringList quoted;
    for (const QByteArray &p : std::as_const(m_providedPaths))
        quoted << QLatin1Char('"') + shownName(p) + QLatin1Char('"');
    const QString caption = m_providedPaths.size() == 1 ? QStringLiteral("Remove item?") : QStringLiteral("Remove items?");
    if (view())
        view()->showConfirmation(caption, quoted.join(QStringLiteral(", ")));
}

void DeleteOperation::supposedOperation()
{
    m_notHaveRights = m_unRecognised = m_secureDelete = 0;
    deleting();
}

void DeleteOperation::deleting()
{
    const int count = int(m_providedPaths.size());
    onView([count](OperationView &v) {
        v.setCaption(QStringLiteral("Moving to Trash..."));
        v.setRemains(QStringLiteral("%1 items").arg(count));
    });
    initProgress(count);
    onView([](OperationView &v) { v.setAnimating(true); }, false);
    for (int i = 0; i < count; ++i) {
        const QByteArray &path = m_providedPaths.at(i);
        const QString name = shownName(path);
        setCurrentFilename(name);
        if (!shouldContinue())
            break;
        onView(
            [i, name](OperationView &v) {
                v.setProgressValue(i);
                v.setItem(QLatin1Char('"') + name + QLatin1Char('"'));
            },
            false);
        if (mustDelete(path)) {
            secureDelete(path);
            continue;
        }
        auto trashed = Trash::moveToTrash(path);
        if (!trashed.ok()) {
            qCWarning(lcOps) << trashed.error().message;
            cantDelete(path, trashed.error().code);
        }
    }
    onView([](OperationView &v) { v.setAnimating(false); }, false);
    setShouldContinue(false);
}

bool DeleteOperation::mustDelete(const QByteArray &path)
{
    return Trash::isServerVolume(path);
}

void DeleteOperation::secureDelete(const QByteArray &path)
{
    const int a = riseException(descr(path), QStringLiteral("Can't move to Trash"),
                                QStringLiteral("Would you like to delete immediately?"), QStringLiteral("Delete"),
                                QStringLiteral("Skip"), &m_secureDelete);
    if (a < OperationAnswer::Do)
        return;
    // Removed without following any link inside.
    if (CopyEngine::removeTree(path) != 0)
        riseException(descr(path), QStringLiteral("Can't delete"), QStringLiteral("Permission denied."), QString(),
                      QStringLiteral("Ignore"), &m_notHaveRights);
}

void DeleteOperation::cantDelete(const QByteArray &path, int err)
{
    struct stat st;
    const bool readable = ::lstat(path.constData(), &st) == 0;
    if (!readable && errno == ENOENT && err == ENOENT)
        return; // gone meanwhile: nothing to report
    // Someone else's item, or one our rights do not let us move.
    if (!readable || accountName(st.st_uid) != accountName(::geteuid()) || err == EACCES || err == EPERM)
        riseException(descr(path), QStringLiteral("Can't move to Trash"), QStringLiteral("Permission denied."), QString(),
                      QStringLiteral("Ignore"), &m_notHaveRights);
    else
        riseException(descr(path), QStringLiteral("Can't move to Trash"),
                      QStringLiteral("An unrecognised error occured during the operation."), QString(),
                      QStringLiteral("Ignore"), &m_unRecognised);
}

void DeleteOperation::beep()
{
    QByteArray previous;
    for (const QByteArray &p : std::as_const(m_providedPaths)) {
        struct stat st;
        if (::lstat(p.constData(), &st) == 0)
            continue;
        const QByteArray folder = paths::parent(p);
        if (folder != previous)
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folder);
        previous = folder;
    }
    closeWindowLater();
}

} // namespace pf
