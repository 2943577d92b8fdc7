/*
 * Turns an edit of a server item's name and permissions into server commands and sends them.
 * planInfoChange compares old with new and prepares the texts; sendInfoChange carries that plan
 * out under the session's lock, then announces the folder. permissionNumberFromRights yields
 * numbers in the same decimal-digit form that the plan compares.
 */
#include "ftpiteminfo.h"

#include "base/notificationcenter.h"
#include "base/paths.h"
#include "filesystems/ftp/ftpitemsession.h"
#include "panels/folderlister.h"
#include "panels/keys.h"

namespace pf {

FTPInfoChange planInfoChange(const QString &path, const QString &newName, int oldPermissions, int newPermissions)
{
    FTPInfoChange c;
    c.path = path;
    const QString folder = paths::parent(path);
    // The root already ends in the separator, so none is added after it: "/a" renamed to b becomes
    // "/b", not "//b".
    c.newPath = folder == QLatin1String("/") ? QLatin1Char('/') + newName : folder + QLatin1Char('/') + newName;
    c.rename = c.newPath != path; // exact: a case-only change is a rename
    c.chmod = newPermissions != oldPermissions;
    if (c.chmod) {
        c.chmodMode = QString::number(newPermissions);
        c.chmodArgument = c.chmodMode + QLatin1Char(' ') + c.newPath;
    }
    return c;
}

int permissionNumberFromRights(const QString &rights)
{
    static const char letters[] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};
    static const int values[] = {400, 200, 100, 40, 20, 10, 4, 2, 1};
    int n = 0;
    for (int i = 0; i < 9; ++i) {
        // Aligns the last nine characters with the table, which skips the type letter: with ten
        // characters, i = 0 reads position 1.
        const qsizetype pos = rights.size() - 9 + i;
        if (pos >= 0 && rights.at(pos) == QLatin1Char(letters[i]))
            n += values[i];
    }
    return n;
}

void sendInfoChange(const std::shared_ptr<KSFileSystemProtocol> &session, const FTPInfoChange &change,
                    const std::function<void(const QString &)> &failed)
{
    auto *server = dynamic_cast<FTPItemSession *>(session.get());
    if (!server || !change.any())
        return;
    const QString folder = paths::parent(change.path);
    {
        // One thread at a time uses a session: the panel's lister waits.
        const auto lock = FolderLister::lockFor(session.get());
        std::lock_guard<std::timed_mutex> held(*lock);
        const bool renamed = change.rename && session->renamePath(change.path, change.newPath);
        if (change.rename && !renamed && !session->isAborted() && failed)
            failed(server->lastReply());
        const QString chmodArgument =
            change.rename && !renamed ? change.chmodMode + QLatin1Char(' ') + change.path : change.chmodArgument;
        // The first abort test skips the command after a Stop during the rename; the second keeps
        // a Stop during the command from being reported as a refusal.
        if (change.chmod && !session->isAborted() && !server->CHMOD(chmodArgument) && !session->isAborted() && failed)
            failed(server->lastReply());
        // A Stop ends this change only: the session stays usable for the
        // refresh below and for everything after it.
        session->resetAbortFlag();
        if (auto *reloader = dynamic_cast<KSPathReloader *>(session.get()))
            reloader->reloadPath(folder);
    }
    // Posted after the block has released the lock, which is not recursive: a receiver taking it
    // on this thread would otherwise block.
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem,
                                             QVariantList{QVariant::fromValue(session), folder});
}

} // namespace pf
