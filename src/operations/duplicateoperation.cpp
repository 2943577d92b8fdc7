/*
 * Copies each selected item under a free name in the destination, reusing the copy steps of the
 * base class. The worker's loop finds a name, stores it in m_anotherName, from which targetPath()
 * builds every target below that item, and then walks the item. An item for which no name can be
 * found is reported and passed over, and the rest go on.
 */
#include "duplicateoperation.h"

#include "base/paths.h"
#include "operationtexts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pf {

QString DuplicateOperation::windowTitle() const
{
    return QStringLiteral("Duplicate");
}

void DuplicateOperation::promtFunction()
{
    if (view())
        view()->showConfirmation(QStringLiteral("Duplicate items to"), destinationDisplayPath());
}

QByteArray DuplicateOperation::candidateName(const QByteArray &name, int index)
{
    // A leading dot does not start an extension (".profile" has none).
    int dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1)
        dot = -1;
    const QByteArray base = dot < 0 ? name : name.left(dot);
    QByteArray stem = base + " copy";
    if (index > 0)
        stem += QByteArray::number(index);
    return dot < 0 ? stem : stem + name.mid(dot);
}

QByteArray DuplicateOperation::findSuitableName(const QByteArray &name, const QByteArray &folder, int *err)
{
    const QByteArray prefix = folder == "/" ? QByteArray("/") : folder + "/";
    for (int i = 0;; ++i) {
        const QByteArray candidate = candidateName(name, i);
        struct stat st;
        // lstat makes a dangling link count as a taken name. The search gives up with EEXIST after
        // index 1000000.
        if (::lstat((prefix + candidate).constData(), &st) == 0) {
            if (i < 1000000)
                continue;
            if (err)
                *err = EEXIST;
            return {};
        }
        if (errno == ENOENT)
            return candidate;
        // Too long, or a folder we may not search: every later candidate
        // is at least as long and in the same folder.
        if (err)
            *err = errno;
        return {};
    }
}

void DuplicateOperation::retrieveSubPathsForOperation()
{
    onView([](OperationView &v) { v.setAnimating(true); }, false);
    for (const QByteArray &p : std::as_const(m_providedPaths)) {
        if (!shouldContinue())
            break;
        m_topPath = paths::withoutTrailingSlashes(p);
        const int slash = m_topPath.lastIndexOf('/');
        m_lastPathComponent = m_topPath.mid(slash + 1);
        m_detectSource = slash > 0 ? m_topPath.left(slash) : QByteArray("/");
        int err = 0;
        // The name is looked for only after the previous item was copied. Two items called "a"
        // from different folders therefore become "a copy" and "a copy1".
        m_anotherName = findSuitableName(m_lastPathComponent, m_dest, &err);
        if (m_anotherName.isEmpty()) {
            riseException(OperationTexts::descrForPath(m_topPath), QStringLiteral("Cannot copy file"),
                          err == ENAMETOOLONG ? QStringLiteral("The name of the copy would be too long.")
                                              : OperationTexts::unknownError(err),
                          QString(), QStringLiteral("Ignore"), &m_r.unknownError);
            continue;
        }
        Item item;
        item.path = m_topPath;
        if (::lstat(item.path.constData(), &item.st) != 0)
            std::memset(&item.st, 0, sizeof item.st);
        if (RecursiveTraverseForOperation(item) >= 0) {
            if (item.isDir())
                postProcessDirectory(item);
            QByteArray target = m_dest == "/" ? QByteArray("/") : m_dest + "/";
            // The new path is recorded here, whereas the base class records the source path.
            m_succededPaths << target + m_anotherName;
        }
    }
    onView([](OperationView &v) { v.setAnimating(false); }, false);
}

} // namespace pf
