#pragma once
// What the item info window of a server item sends when the user applies
// it, and the sending itself (on the window's worker thread).
//
// A rename is sent whenever the new path differs from the old one at all:
// servers compare names exactly, so a change of letter case alone is a
// real rename and is sent too. The permission change goes as "SITE CHMOD"
// with the three permission digits written as a decimal number (a zero
// owner digit is not written: ---r--r-- gives "44"), a blank and the new
// path. No widgets.
#include "panels/ksfilesystemprotocol.h"

#include <QString>
#include <functional>
#include <memory>

namespace pf {

struct FTPInfoChange {
    QString path;    // the item's path now
    QString newPath; // the folder of path, "/", the new name
    bool rename = false;
    bool chmod = false;
    QString chmodArgument; // "755 /pub/x"
    QString chmodMode;     // "755"
    bool any() const { return rename || chmod; }
};

// oldPermissions, newPermissions: owner × 100 + group × 10 + others.
FTPInfoChange planInfoChange(const QString &path, const QString &newName, int oldPermissions, int newPermissions);

// The permission number of a listing's permission text, read from its end
// ("drwxr-xr-x" → 755); anything but the letter at a position leaves that
// bit off, and so does a position before the start of a shorter text.
int permissionNumberFromRights(const QString &rights);

// Sends the change: the rename first, then the permission change for the
// new path, or for the item's own path when the rename was refused (the
// change asked still reaches the item, never a file that has the new name). A refused command that the user did not cancel goes to
// failed(lastReply), which may wait for the user. Afterwards the folder's
// cached listing is dropped and every panel showing it is told. Holds the
// session's panel lock while it sends. Any thread but the main one. The
// session is an FTPItemSession (FTP family or SFTP); another does nothing.
void sendInfoChange(const std::shared_ptr<KSFileSystemProtocol> &session, const FTPInfoChange &change,
                    const std::function<void(const QString &reply)> &failed);

} // namespace pf
