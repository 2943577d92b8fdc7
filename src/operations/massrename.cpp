/*
 * Renames each provided item within its own folder, building the new name from a mask and leaving
 * the rename itself to the agent. supposedOperation unsubscribes the panels, runs copying and
 * subscribes them again; copying takes each path through nameFor, checks the resulting name, calls
 * the agent and turns its result into a question or a count. The worker advances the atomic
 * m_handled, which tryList reads to refresh the view. beep then announces the folders whose old
 * paths are gone.
 */
#include "massrename.h"

#include "base/paths.h"
#include "multirename.h"
#include "operationtexts.h"
#include "unixfsproxy.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "panels/keys.h"
#include "panels/panelinterface.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pf {

namespace {
QString descr(const QByteArray &path) { return OperationTexts::descrForPath(path); }
QString systemText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }
} // namespace

MassRename::MassRename(QObject *parent)
    : DynamicOperation(parent)
{
    // Stop leaves a waiting prompt to the user: the run ends after the answer.
    setStopPostsAnswer(false);
}

// Finds at most one star for the base name and one for the extension, then copies the mask
// character by character, putting the two parts in at those positions. With the mask "new_*.*" the
// dot is at 5 and the stars at 4 and 6, so base "photo" and extension "jpg" give "new_photo.jpg".
QString MassRename::nameFor(const QString &path, const QString &mask)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // An item directly under the root gets an empty folder, so the "/" added at the end gives
    // "/name" and not "//name".
    const QString folder = slash <= 0 ? QString() : path.left(slash);
    QString base, ext;
    MultiRename::splitName(path.mid(slash + 1), &base, &ext);

    // A mask without a dot puts dot at the mask's end. No star can lie beyond it, so the extension
    // is not inserted: "*" yields the base alone.
    const qsizetype dot = mask.indexOf(u'.') < 0 ? mask.size() : mask.indexOf(u'.');
    const qsizetype first = mask.indexOf(u'*');
    qsizetype baseStar = -1, extStar = -1;
    qsizetype candidate = first;
    if (first >= 0 && first < dot) {
        baseStar = first;
        candidate = mask.indexOf(u'*', first + 1);
    }
    if (candidate >= 0 && candidate > dot)
        extStar = candidate;
    QString name;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (i == baseStar)
            name += base;
        else if (i == extStar)
            name += ext;
        else
            name += mask.at(i);
    }
    return folder + u'/' + name;
}

QByteArray MassRename::nameFor(const QByteArray &path, const QString &mask)
{
    // The mask works on the name as editable text, in which bytes that are
    // not UTF-8 stand as characters of their own and turn back into them.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray() : path.left(slash);
    // The "/" put in front makes the name look like a path under the root, so the overload for
    // text returns "/" and the new name; mid(1) takes that slash off again. The folder is never
    // turned into text, which keeps its bytes exact.
    const QString renamed = nameFor(QLatin1Char('/') + fileNames::editableText(path.mid(slash + 1)), mask);
    return folder + '/' + fileNames::bytesOfEditableText(renamed.mid(1));
}

bool MassRename::isAcceptableMask(const QString &mask)
{
    return MultiRename::isAcceptableName(mask);
}

QString MassRename::windowTitle() const
{
    return QStringLiteral("Rename");
}

void MassRename::promtFunction()
{
    // Never asked first: the dialog was the confirmation.
    ClosePromptWindow();
}

void MassRename::tryList()
{
    const QString name = currentFilename();
    const int handled = m_handled.load();
    if (OperationView *v = view()) {
        v->setItem(name.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(name));
        v->setProgressValue(handled);
    }
}

void MassRename::supposedOperation()
{
    m_fileAlreadyExists = m_unknownError = 0;
    onView([](OperationView &v) {
        v.setCaption(QStringLiteral("Renaming..."));
        v.setTitle(QStringLiteral("Rename"));
    });
    onMain([this] {
        for (PanelInterface *p : {m_sndr.get(), m_rcvr.get()})
            if (p)
                p->unSubscribe();
    });
    if (shouldContinue())
        copying();
    onMain([this] {
        for (PanelInterface *p : {m_sndr.get(), m_rcvr.get()})
            if (p)
                p->SubscribeToPath(p->getRawPath());
    });
}

void MassRename::copying()
{
    const int count = int(m_providedPaths.size());
    onView([count](OperationView &v) {
        v.setRemains(QString());
        v.initProgress(count);
    });
    for (int i = 0; i < count; ++i) {
        const QByteArray P = m_providedPaths[i];
        setCurrentFilename(fileNames::displayText(paths::lastComponent(P)));
        if (!shouldContinue())
            break;
        const QByteArray N = nameFor(P, m_mask);
        int r = -1;
        int e = ENOTSUP; // no agent: nothing can rename here
        const QByteArray newName = paths::lastComponent(N);
        // An accepted mask can still produce a name that can't be used: ".*" on an item without an
        // extension gives ".". Such names are refused here with EINVAL and never reach the agent.
        if (newName.isEmpty() || newName == "." || newName == ".." || newName.contains('\0') || N.endsWith('/')) {
            e = EINVAL;
        } else if (m_agent) {
            r = m_agent->renamePath(P, N, true);
            // Read straight after the call, since a later call may overwrite errno before
            // systemText uses it.
            e = errno;
        }
        if (r == MaskRenameAgent::Exists) {
            const int a = riseException(descr(N), QStringLiteral("Item exists. Do you want to replace"),
                                        QStringLiteral("with %1?").arg(descr(P)), QStringLiteral("Replace"),
                                        QStringLiteral("Skip"), &m_fileAlreadyExists);
            if (a >= OperationAnswer::Do) {
                // The same rename again, now with false, once the user has agreed to replace the
                // item. Its result goes through the common check below, so a failure here is
                // reported like a first one.
                r = m_agent->renamePath(P, N, false);
                e = errno;
            } else {
                // A skipped item still counts as handled, so progress can reach the total, but it
                // does not count as renamed.
                ++m_handled;
                continue;
            }
        }
        if (r != 0) {
            riseException(descr(N), QStringLiteral("Cannot rename"), systemText(e), QString(), QStringLiteral("Skip"),
                          &m_unknownError);
        } else {
            ++m_renamed;
            // Set only when the first item itself was renamed; a later success does not take its
            // place.
            if (i == 0)
                m_firstNewPath = N;
        }
        ++m_handled;
        onView([h = m_handled.load()](OperationView &v) { v.setProgressValue(h); }, false);
    }
    onMain([this] {
        if (auto *p = m_sndr.get())
            p->deselect();
    });
    if (!m_providedPaths.isEmpty())
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatePath, paths::parent(m_providedPaths.first()));
}

void MassRename::beep()
{
    QByteArray previous;
    for (const QByteArray &raw : std::as_const(m_providedPaths)) {
        struct stat st;
        // An old path that still exists means nothing left it, so its folder needs no notice for
        // this item. lstat looks at the link itself, so a link whose target is missing still
        // counts as present.
        if (::lstat(raw.constData(), &st) == 0)
            continue;
        const QByteArray folder = paths::parent(raw);
        // Joins only neighbours: paths in /a, /a, /b post /a and /b, while /a, /b, /a post three
        // times.
        if (folder != previous)
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folder);
        previous = folder;
    }
    closeWindowLater();
}

} // namespace pf
