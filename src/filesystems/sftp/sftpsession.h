#pragma once
// SFTPSession: an SFTP session over a child "/usr/bin/ssh" (subsystem
// sftp), and at the same time the panel file system of that server. The
// sibling of FTPSession: it shares the listing cache, the listing parser,
// the panel rows and the protocol log with it.
//
// ssh runs from an argument vector with "--" before the host, in a session
// of its own, and asks for the password or a host-key answer through the
// askpass program and the password service (SSHConnection); askPassphrase
// answers only while this session's login waits for it. The password never
// reaches the protocol log ("******"), an argument or the environment.
//
// Threads: any (connect thread, operation worker, panel lister) but the
// window's, one request at a time: each call takes the session's turn
// (ServerSession::Exchange) while it talks to the server, so a panel
// listing while an operation renames on the same session waits for its
// turn instead of reading the other's replies. setCurrentDirectory,
// currentDirectory, abortAction, stopRequest and isBusy may come from any
// thread, the window's too, and never wait for it.
// askPassphrase runs on the password service's thread.
#include "filesystems/ftp/ftpitemsession.h"
#include "filesystems/ftp/ftpparser.h"
#include "filesystems/serversession.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/ksserveritems.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pf::ftp {
class FTPCacher;
}

namespace pf::sftp {
class SftpClient;
class SshProcess;
struct SftpAttrs;
} // namespace pf::sftp

namespace pf {

class SFTPSession : public ServerSession,
                    public KSFileSystemProtocol,
                    public KSFullPathProvider,
                    public KSPathReloader,
                    public KSTransferModeProvider,
                    public KSExactBytes,
                    public KSItemLookup,
                    public KSSessionLogin,
                    public KSItemActivator,
                    public KSInfoWindowProvider,
                    public KSPanelControllerProvider,
                    public KSRequestStopper,
                    public FTPItemSession,
                    public std::enable_shared_from_this<SFTPSession> {
public:
    enum class SessionState {
        Disconnected,   // no ssh child
        Authenticating, // ssh runs, INIT sent, waiting for VERSION
        Preparing,      // REALPATH and the start folder
        Ready,          // logged in, no request running
        Command,        // a small request is being answered
        Listing,        // OPENDIR/READDIR
        Downloading,    // READs in flight
        Uploading,      // WRITEs in flight
        Closed,         // ended by terminateSession
    };

    SFTPSession();
    ~SFTPSession() override;

    // The host-key question's answer, asked on the main thread (an alert
    // with Yes and No); installed by the interface layer. Without one every
    // unknown host key is refused.
    using QuestionAsker = std::function<bool(const QString &prompt)>;
    static void setQuestionAsker(QuestionAsker asker);

    // Options put before the others on ssh's command line (tests: their own
    // known-hosts file and configuration).
    void setExtraSshOptions(const QStringList &options) { m_extraOptions = options; }
    // Waits for a silent server give up after this long (default 30 s).
    void setTimeout(int ms) { m_timeoutMs = ms; }
    // Requests in flight and the size of each READ and WRITE (default: 64,
    // and the server's stated limits or 32768).
    void setWindow(int requests, quint32 readChunk, quint32 writeChunk);

    // 0 success, -1 failure; lastError() says why.
    int loginToHost(const QString &host, int port, const QString &startDir, const QString &user, const QString &pass,
                    int conType);
    // The password service's question (prompt from ssh): the password,
    // "yes"/"no" for a host key, or nothing (refused).
    std::optional<QByteArray> askPassphrase(const QString &prompt);
    bool isLogged() const { return m_isLogged.load(); }
    SessionState state() const { return m_state.load(); }
    static const char *stateName(SessionState s);
    // The pid of the ssh child while it runs, else -1 (tests).
    qint64 sshPid() const;

    bool RealPath();
    bool CWD(const QString &path);
    bool PWD() { return true; }
    bool RNFR(const QString &path);
    bool RNTO(const QString &path);
    bool CHMOD(const QString &modeAndPath) override;
    bool DELE(const QString &path);
    bool RMD(const QString &path);
    bool makeDir(const QString &path);
    int rename(const QString &from, const QString &to);          // 0 or -1
    // Never onto an existing item (whatever the server would do): -2 when
    // the new name is taken or cannot be looked up, lastReply saying so.
    int renamePathCheck(const QString &from, const QString &to); // 0 or -2
    // Whether an item is at path now; missing when it cannot be told
    // (lastReply says why). renamed: the item about to take the name, which
    // a server that ignores letter case finds there.
    std::optional<bool> itemExistsAt(const QString &path, const QString &renamed = QString());
    std::optional<QString> getDirectory(const QString &folder);
    bool prefetchListing(const QString &folder) { return bool(getDirectory(folder)); }
    int getFileFromServer(const QString &remote, const QString &local, quint64 rest, TransferCounter *counter);
    int putFileToServer(const QString &remote, const QString &local, TransferCounter *counter);
    // The complete partial upload takes the target's name: posix-rename
    // where offered, else a rename; where the server renames only onto a
    // free name, the old file goes first.
    int placeUpload(const QString &partial, const QString &remote);

    QString hostName() const override { return m_host; }
    QString addressScheme() const override { return QStringLiteral("sftp"); }
    QString userName() const { return m_user; }
    void setTransferMode(int mode) override { m_transferMode = mode; }
    void setLastReply(const QString &text);
    QString lastReply() const override;
    QString currentReply() const override;
    // The client (tests look at its counters).
    sftp::SftpClient *client() { return m_client.get(); }

    // KSFileSystemProtocol
    QString identifier() const override { return m_sessionName; }
    void setIdentifier(const QString &identifier) override { m_sessionName = identifier; }
    QString description() const override;
    QString realPathToFileSystem() const override;
    QString fileSystemIcon() const override;
    bool allowsSharedAccess() const override { return false; }
    bool shouldHaveMountpoint() const override { return true; }
    void setCurrentDirectory(const QString &path) override;
    QString currentDirectory() const override { return currentFolder(); }
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) override;
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &path) override;
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &) override { return true; }
    bool renamePath(const QString &from, const QString &to) override;
    bool deletePath(const QString &path) override;
    bool createDirectory(const QString &path) override;
    int downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack) override;
    int uploadFileTo(const QString &path, const QString &local, TransferCounter *callBack) override;
    void resetAbortFlag() override { m_shouldStop.store(false); }
    void abortAction() override;
    // KSRequestStopper
    void stopRequest(const std::atomic<bool> *flag) override;
    bool isAborted() const override { return m_shouldStop.load(); }
    QString lastError() const override { return lastReply(); }
    bool isBusy() const override { return m_processing.load(); }
    void closeFileSystem() override { terminateSession(); }

    // KSFullPathProvider: sftp://user@host/path, never the password.
    QString getFullPathToFile(const QString &path) override;
    // KSPathReloader
    void reloadPath(const QString &path) override;
    // KSTransferModeProvider
    int transferMode() const override { return m_transferMode.load(); }
    // KSExactBytes
    void keepBytesExact(const QString &path, bool on) override { keepPathExact(path, on); }
    // KSItemLookup: STAT (LSTAT for a link that leads nowhere).
    Found lookUpItem(const QString &path, QString *why) override;
    void setReplaceChoice(const QString &path, std::optional<bool> mayReplace) override
    {
        setPathReplaceChoice(path, mayReplace);
    }
    // KSItemActivator: nothing to do; the panel opens folders itself.
    bool activateItemAtPath(const QString &) override { return true; }
    // KSInfoWindowProvider: the item info window of server items, where the
    // user renames the item and changes its modes.
    void displayInfoWindowForPath(const QString &path) override { openFTPItemInfo(shared_from_this(), path); }
    // KSPanelControllerProvider: the server session control strip, made on
    // first use (main thread); the session owns it.
    QObject *panelController() override;
    // KSSessionLogin
    QVariantMap dictionary() const override;
    std::shared_ptr<KSFileSystemProtocol> newSession() const override;
    int loginFromDictionary(const QVariantMap &dictionary) override;
    void terminateSession() override;

private:
    void setState(SessionState s);
    void plog(const QString &text) const;
    void logAndStore(const QString &text);
    bool usable();
    void endChild();
    QByteArray path(const QString &p) const;
    int simpleRequest(quint8 type, const QString &p, const QString *second = nullptr,
                      const sftp::SftpAttrs *attrs = nullptr);

    // The state below belongs to the thread whose turn it is (m_turns),
    // but for the atomics and what the mutexes guard.
    QString m_renameFrom;
    std::atomic<int> m_transferMode{0}; // the strip sets it on the main thread
    quint32 m_encoding = 4;
    int m_timeoutMs = 30000;
    int m_window = 64;
    quint32 m_readChunk = 32768;
    quint32 m_writeChunk = 32768;
    bool m_windowChosen = false;
    QStringList m_extraOptions;

    std::unique_ptr<sftp::SshProcess> m_process;
    std::unique_ptr<sftp::SftpClient> m_client;
    qint64 m_loginPid = -1; // the ssh child the password service answers for

    mutable std::mutex m_replyMutex; // guards m_lastReply
    QString m_lastReply;
    std::atomic<SessionState> m_state{SessionState::Disconnected};
    std::atomic<bool> m_isLogged{false};
    std::atomic<bool> m_awaitingLogin{false}; // askPassphrase answers only meanwhile
    int m_passwordQuestions = 0; // ssh's password questions in this login (service thread)
    mutable std::mutex m_childMutex; // guards m_process (abortAction and sshPid look from other threads)
};

} // namespace pf
