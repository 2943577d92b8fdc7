#pragma once
// FTPItemSession: what the item info window and the control strip of a
// server session need from it besides the file system itself: the host
// the window names, the permission command, the session's last reply and
// its transfer mode. Every FTP-family session (FTP, FTP over TLS, the
// proxies) and the SFTP session give it.
//
// openFTPItemInfo opens that window for an item: the interface layer
// installs the window (setFTPInfoWindowOpener); the sessions' Get Info
// (KSInfoWindowProvider) calls it. makeFTPStrip makes a session's control
// strip with the factory the interface layer installs. Main thread.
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
    // The scheme of the address the window shows: "ftp" for the FTP family.
    virtual QString addressScheme() const { return QStringLiteral("ftp"); }
    // "755 /pub/x": the octal mode, a blank, the path.
    virtual bool CHMOD(const QString &modeAndPath) = 0;
    virtual QString lastReply() const = 0;
    // 0 automatic, 1 binary, 2 text.
    virtual int transferMode() const = 0;
    virtual void setTransferMode(int mode) = 0;
};

using FTPInfoWindowOpener = std::function<void(const std::shared_ptr<KSFileSystemProtocol> &session,
                                               const RowRecord &item, const QString &path)>;
void setFTPInfoWindowOpener(FTPInfoWindowOpener opener);

// Reads the record of the item at path and opens the window with it. The
// panel's lister may be using the session: waits for it briefly, and a
// session still busy gets the alert that it is.
void openFTPItemInfo(const std::shared_ptr<KSFileSystemProtocol> &session, const QString &path);

// The control strip: the session owns what the factory makes; transcript
// lines reach its addLine(QString) slot on the main thread.
using FTPStripFactory = std::function<QObject *(const std::shared_ptr<KSFileSystemProtocol> &session)>;
void setFTPStripFactory(FTPStripFactory factory);
// The session's new strip, or nothing when no factory is installed.
QObject *makeFTPStrip(const std::shared_ptr<KSFileSystemProtocol> &session);

} // namespace pf
