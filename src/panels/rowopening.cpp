/*
 * Chooses the action for an opened row by a chain of early returns whose order matters: the disk
 * is asked first for everything but a mounted file system's row.
 */
#include "rowopening.h"

#include "panels/filessource.h"
#include "panels/keys.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

RowOpening rowOpeningFor(const FSItem &row)
{
    RowOpening o;
    const RowRecord &r = row.dictionary();
    if (r.type == keys::TypeFileSystem) {
        o.action = RowOpening::ShowFileSystem;
        return o;
    }
    o.path = row.rawPath();
    o.textExact = QFile::encodeName(QFile::decodeName(o.path)) == o.path;
    struct stat st;
    // stat follows links, so a link whose target is gone ends here as NotFound, and a link to a
    // folder passes the directory test below.
    if (o.path.isEmpty() || ::stat(o.path.constData(), &st) != 0) {
        o.action = RowOpening::NotFound;
        return o;
    }
    if (row.isLevelUp()) {
        o.action = r.value(keys::Selector).toString().isEmpty() ? RowOpening::ShowParent : RowOpening::ShowDrives;
        return o;
    }
    if (S_ISDIR(st.st_mode)) {
        o.action = ::access(o.path.constData(), R_OK | X_OK) == 0 ? RowOpening::ShowFolder : RowOpening::AccessDenied;
        return o;
    }
    if (r.type == keys::TypeSymbolicLink) {
        // A link to a folder was entered above: this one's target is a file.
        o.action = RowOpening::OpenLinkTarget;
        if (const QByteArray target = filesSource::resolveLink(o.path); !target.isEmpty())
            o.path = target;
        // The path may have changed to the target, so the flag is worked out again.
        o.textExact = QFile::encodeName(QFile::decodeName(o.path)) == o.path;
        return o;
    }
    o.action = RowOpening::OpenFile;
    return o;
}

} // namespace pf
