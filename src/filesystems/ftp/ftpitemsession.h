#pragma once
// FTPItemSession: what the item info window of a server item needs from
// its session besides the file system itself: the host the window names,
// the permission command and the session's last reply. Every FTP-family
// session (FTP, FTP over TLS, the proxies) and the SFTP session give it.
//
// openFTPItemInfo opens that window for an item: the interface layer
// installs the window (setFTPInfoWindowOpener); the sessions' Get Info
// (KSInfoWindowProvider) calls it. Main thread.
#include "panels/ksfilesystemprotocol.h"
#include "panels/rowrecord.h"

#include <QString>
#include <functional>
#include <memory>

namespace pf {

class FTPItemSession {
public:
    virtual ~FTPItemSession() = default;
    virtual QString hostName() const = 0;
    // "755 /pub/x": the octal mode, a blank, the path.
    virtual bool CHMOD(const QString &modeAndPath) = 0;
    virtual QString lastReply() const = 0;
};

using FTPInfoWindowOpener = std::function<void(const std::shared_ptr<KSFileSystemProtocol> &session,
                                               const RowRecord &item, const QString &path)>;
void setFTPInfoWindowOpener(FTPInfoWindowOpener opener);

// Reads the record of the item at path and opens the window with it. The
// panel's lister may be using the session: waits for it briefly, and a
// session still busy gets the alert that it is.
void openFTPItemInfo(const std::shared_ptr<KSFileSystemProtocol> &session, const QString &path);

} // namespace pf
