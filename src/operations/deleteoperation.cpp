/*
 * Moves the chosen items to the Trash one by one on the worker thread. Where an item's volume has
 * no Trash, the user is asked and the item is removed outright instead. Every question and failure
 * goes through riseException with one of three remembered answers, so an answer given for all is
 * not asked for again in the same run. When the loop ends, beep() looks at which items are really
 * gone and announces their folders.
 */
#include "deleteoperation.h"

#include "base/paths.h"
#include "operationtexts.h"
#include "trash.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/posix.h"
#include "panels/keys.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcOps)

namespace pf {

namespace {

QString descr(const QByteArray &path) { return OperationTexts::descrForPath(path); }
QString shownName(const QByteArray &path) { return fileNames::displayText(path.mid(path.lastIndexOf('/') + 1)); }

// The reentrant lookup is used because this runs on the worker thread. An account without an entry
// gives its number as text, so uid 1234 reads "1234" and two unknown accounts still compare as
// different.
QByteArray accountName(uid_t uid)
{
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res)
        return QByteArray(res->pw_name);
    return QByteArray::number(uint(uid));
}

// The system's text for an error ("Permission denied").
QString reasonText(int err)
{
    // A code of 0 is read as EIO, so a failure without a code is not described as a success.
    // Trailing periods go because callers put the text inside parentheses or add their own.
    QString text = QString::fromLocal8Bit(std::strerror(err ? err : EIO));
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The same as a sentence ("Permission denied.").
QString errorText(int err)
{
    return reasonText(err) + QLatin1Char('.');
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
    // The remembered answers last for one run only; zero means not asked yet.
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
        // Checked before each item, so a stop leaves the remaining items alone, while an item
        // already being moved or removed is finished first.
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
        // Tells the two kinds of failure apart: with noTrash set the volume cannot have a Trash
        // and immediate deletion is offered; otherwise this one item could not be moved and that
        // is only reported.
        bool noTrash = false;
        auto trashed = Trash::moveToTrash(path, &noTrash);
        if (!trashed.ok()) {
            qCWarning(lcOps) << trashed.error().message;
            if (noTrash)
                secureDelete(path, QStringLiteral("No Trash can be made on the volume \u201c%1\u201d (%2). Would you "
                                                  "like to delete immediately?")
                                       .arg(fileNames::displayText(Trash::mountPointOf(path)),
                                            reasonText(trashed.error().code)));
            else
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

void DeleteOperation::secureDelete(const QByteArray &path, const QString &explanation)
{
    // Asks first; an answer below Do leaves the item where it is. The question's answer is kept in
    // m_secureDelete, apart from m_notHaveRights, so agreeing to delete everything does not also
    // silence later failure reports.
    const int a = riseException(descr(path), QStringLiteral("Can't move to Trash"),
                                explanation.isEmpty() ? QStringLiteral("Would you like to delete immediately?")
                                                      : explanation,
                                QStringLiteral("Delete"), QStringLiteral("Skip"), &m_secureDelete);
    if (a < OperationAnswer::Do)
        return;
    // Removed without following any link inside, and without changing
    // the mode of any folder: what the user's rights do not let go stays
    // as it was.
    const QByteArray clean = paths::withoutTrailingSlashes(path);
    struct stat st;
    // The type must be read before the removal, because it picks the wording of a failure
    // afterwards. The path has no trailing slash here, since with one lstat would look through a
    // link to the folder behind it.
    const bool folder = ::lstat(clean.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const posix::TreeRemoval r = posix::removeTree(AT_FDCWD, clean.constData(), false);
    if (r.gone)
        return;
    riseException(descr(path), QStringLiteral("Can't delete"),
                  partlyDeletedText(r.error, r.removed, folder ? shownName(clean) : QString(), r.stayed), QString(),
                  QStringLiteral("Ignore"), &m_notHaveRights);
}

// Builds the text sentence by sentence. With EACCES, 1 deleted, folder "Docs" and 3 left it reads:
// Permission denied. 1 item was deleted. “Docs” is still there with 3 items left in it. For an
// empty folder name only the reason is given.
QString DeleteOperation::partlyDeletedText(int err, quint64 deleted, const QString &folder, quint64 left)
{
    QString text = errorText(err);
    if (folder.isEmpty())
        return text;
    const QLocale locale;
    text += deleted == 1 ? QStringLiteral(" 1 item was deleted.")
                         : QStringLiteral(" %1 items were deleted.").arg(locale.toString(deleted));
    text += left == 1 ? QStringLiteral(" \u201c%1\u201d is still there with 1 item left in it.").arg(folder)
                      : QStringLiteral(" \u201c%1\u201d is still there with %2 items left in it.")
                            .arg(folder, locale.toString(left));
    return text;
}

// Picks between two reports, each with its own remembered answer. The owner is compared by account
// name, and only when lstat succeeded, since st holds nothing otherwise. An item that cannot be
// looked at is reported as a matter of permission.
void DeleteOperation::cantDelete(const QByteArray &path, int err)
{
    struct stat st;
    const bool readable = ::lstat(path.constData(), &st) == 0;
    // errno still belongs to the lstat above. Both the move and this second look must say ENOENT
    // before the item counts as gone.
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

// Runs after the worker's loop and checks the disk rather than the answers given, so skipped items
// announce nothing. Neighbouring items of one folder share one notice: /a/1, /a/2, /b/3 posts /a
// and /b once each.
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
