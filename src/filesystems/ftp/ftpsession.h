#pragma once
// FTPSession: one logged-in FTP (or explicit FTP over TLS) session with one
// server, and at the same time the panel file system of that server.
//
// The session talks through FTPStream over PFFTPHost and cannot tell what
// lies beneath. Its progress is one state (SessionState), changed only by
// setState, which logs "[old] -> [new]" (pf.ftp).
//
// Threads: one request at a time, on whichever thread calls (the connect
// thread, an operation's worker, a panel's lister) but the window's: each
// public request takes the session's turn (ServerSession::Exchange), so no
// command goes out between another command and its reply, and the control
// connection is closed or replaced only by the thread whose turn it is.
// setCurrentDirectory, currentDirectory, abortAction, stopRequest and
// isBusy may come from any thread, the window's too, and never wait: the
// abort flag and the busy flags are atomics, the folder shown has its own
// lock and the data stream pointer is guarded by m_dataMutex.
#include "filesystems/serversession.h"
#include "ftpitemsession.h"
#include "ftpparser.h"
#include "ftptransfer.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/ksserveritems.h"

#include <QMutex>
#include <QObject>
#include <functional>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>

typedef struct ssl_session_st SSL_SESSION;

namespace pf::ftp {
class FTPStream;
class FTPCacher;
class PFFTPHost;
class TlsContext;
} // namespace pf::ftp

namespace pf {

class FTPSession : public ServerSession,
                   public KSFileSystemProtocol,
                   public KSFullPathProvider,
                   public KSPathReloader,
                   public KSTransferModeProvider,
                   public KSReplacesInPlace,
                   public KSExactBytes,
                   public KSItemLookup,
                   public KSUploadNotes,
                   public KSDownloadNotes,
                   public KSSessionLogin,
                   public KSItemActivator,
                   public KSPanelControllerProvider,
                   public KSInfoWindowProvider,
                   public KSRequestStopper,
                   public FTPItemSession,
                   public std::enable_shared_from_this<FTPSession> {
public:
    enum class SessionState {
        Disconnected, // no control connection
        Connecting,   // opening the control connection
        Greeting,     // waiting for the server's greeting
        SecuringControl, // AUTH TLS, handshake, PBSZ, PROT
        LoggingIn,    // USER, PASS
        Preparing,    // SYST, start folder, PWD
        Ready,        // logged in, no command running
        Command,      // a command is being sent and answered
        Listing,      // a LIST runs on a data connection
        Downloading,  // a RETR runs on a data connection
        Uploading,    // a STOR runs on a data connection
        Closed,       // ended by terminateSession
    };
    enum { Active = 1, Passive = 2 };
    // The most entries a folder's listing may have: each becomes a panel
    // row, and past this many the folder says its listing is too long.
    static constexpr size_t kMaxListingEntries = 500000;

    FTPSession();
    ~FTPSession() override;

    // Before login: explicit TLS (AUTH TLS, PBSZ 0, PROT P).
    void setUsesSSL(bool on) { m_usesSSL = on; }
    bool usesSSL() const { return m_usesSSL; }
    // Waits on a silent server give up after this long (default 30 s).
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }

    // 0 success, -1 no connection or TLS refused, otherwise the failing
    // reply code; lastReply() says why.
    virtual int loginToHost(const QString &host, int port, const QString &startDir, const QString &user,
                            const QString &pass, int conType);

    // One command and its reply; true when the code is below 400. Refuses
    // an argument holding CR, LF or NUL before anything is sent.
    bool sendCommand(const QString &command, const std::optional<QString> &argument = std::nullopt);
    bool silentSendCommand(const QString &command);
    bool readResponse();
    void setLastReply(const QString &text) { m_lastReply = text; }
    // The reply to this thread's last request (ServerSession::replyOfThisThread).
    QString lastReply() const override { return replyOfThisThread([this] { return m_lastReply; }); }
    QString lastMessage() const { return m_lastMessage; }
    int lastReplyIntValue() const { return m_lastReplyIntValue; }
    bool isAlive() const;
    SessionState state() const { return m_state.load(); }
    bool isProcessingCommand() const { return m_processing.load(); }

    // The commands below are virtual for the sessions through a proxy.
    virtual bool CWD(const QString &folder);
    bool PWD();
    virtual bool makeDir(const QString &path);
    virtual bool RNFR(const QString &path);
    virtual bool RNTO(const QString &path);
    // Whether the server can be asked to rename at all (a carrier that
    // cannot refuses RNFR with its reason).
    virtual bool renames() const { return true; }
    int rename(const QString &from, const QString &to); // 0 or -1
    // Never onto an existing item: -2 when the new name is taken (or
    // cannot be looked up), lastReply saying so.
    int renamePathCheck(const QString &from, const QString &to); // 0 or -2
    // Whether an item is at path on the server now: a fresh listing of its
    // folder, then SIZE and CWD for what a listing leaves out. Missing when
    // it cannot be told (lastReply says why). renamed: the item about to
    // take the name, which a server that ignores letter case may find there.
    std::optional<bool> itemExistsAt(const QString &path, const QString &renamed = QString());
    bool CHMOD(const QString &modeAndPath) override;
    virtual bool DELE(const QString &path);
    virtual bool RMD(const QString &path);

    QString hostName() const override { return m_host; }
    QString userName() const { return m_user; }
    int systemType() const { return m_systemType; }
    int connectionType() const { return m_connectionType; }
    void setConnectionType(int type) { m_connectionType = type; }
    void setTransferMode(int mode) override { m_transferMode = mode; }
    bool shouldUseTextMode(const QString &path) const;
    void reloadSession();

    // Transfers: the listing of a folder, a download (resumed at rest when
    // the server can), an upload. The loops are one for every carrier; the
    // carrier is the protected hooks below.
    std::optional<QString> getDirectory(const QString &folder);
    // The listing of a folder fetched into the cache (at connect): true
    // when it is at hand. No text of it is made.
    bool prefetchListing(const QString &folder);
    // Every entry of a folder's listing (fetched unless cached) a block at
    // a time: no text of the whole listing is made. False when it cannot
    // be had (lastReply says why); fn answers false to stop early.
    bool forEachListedEntry(const QString &folder, const std::function<bool(ftp::FTPListingEntry &)> &fn);
    int getFileFromServer(const QString &remote, const QString &local, quint64 rest, TransferCounter *counter);
    int putFileToServer(const QString &remote, const QString &local, TransferCounter *counter);

    // Rows from listing entries (also used by expanded folders).
    void addFTPPath(const ftp::FTPListingEntry &entry, const QString &location, bool hidden,
                    std::vector<RowRecord> &rows);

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
    void resetAbortFlag() override;
    void abortAction() override;
    // KSRequestStopper
    void stopRequest(const std::atomic<bool> *flag) override;
    bool isAborted() const override { return m_shouldStop.load(); }
    QString lastError() const override { return lastReply(); }
    bool isBusy() const override;
    void closeFileSystem() override { terminateSession(); }

    // KSFullPathProvider: ftp://user@host/path, never the password.
    QString getFullPathToFile(const QString &path) override;
    // KSPathReloader
    void reloadPath(const QString &path) override;
    // KSTransferModeProvider
    int transferMode() const override { return m_transferMode; }
    // KSReplacesInPlace
    bool replacesInPlace() const override { return !uploadsBesideTarget(); }
    // KSExactBytes
    void keepBytesExact(const QString &path, bool on) override { keepPathExact(path, on); }
    // KSItemLookup: SIZE, CWD and MDTM, whatever the listing shows.
    Found lookUpItem(const QString &path, QString *why) override;
    void setReplaceChoice(const QString &path, std::optional<bool> mayReplace) override
    {
        setPathReplaceChoice(path, mayReplace);
    }
    using Note = KSUploadNotes::Note; // an upload's or a download's
    // KSUploadNotes (the thread that uploaded)
    Note takeUploadNote() override { return std::exchange(m_uploadNote, Note()); }
    // KSDownloadNotes (the thread that downloaded)
    Note takeDownloadNote() override { return std::exchange(m_downloadNote, Note()); }
    // KSItemActivator: nothing to do; the panel opens folders itself.
    bool activateItemAtPath(const QString &) override { return true; }
    // KSSessionLogin
    QVariantMap dictionary() const override;
    std::shared_ptr<KSFileSystemProtocol> newSession() const override;
    int loginFromDictionary(const QVariantMap &dictionary) override;
    void terminateSession() override;

    // KSPanelControllerProvider: the session control strip (makeFTPStrip),
    // made on first use (main thread). The session owns it.
    QObject *panelController() override;
    // KSInfoWindowProvider: the item info window (openFTPItemInfo).
    void displayInfoWindowForPath(const QString &path) override;

    static const char *stateName(SessionState s);

protected:
    // Sets a state for a step and puts Ready back however it ends.
    struct StateScope {
        FTPSession *session;
        StateScope(FTPSession *s, SessionState state) : session(s) { s->setState(state); }
        ~StateScope() { session->setState(SessionState::Ready); }
    };

    // One transfer as its carrier sees it. The FTP session opens a data
    // connection from its control connection and reads the verdict there;
    // FTPHTTPProxy makes one HTTP exchange with its proxy instead. Either
    // publishes the stream the bytes travel on as m_data.
    struct Transfer {
        enum Kind { Listing, Download, Upload };
        Kind kind = Listing;
        QString remote;                // the path on the server
        QString type;                  // "A" or "I"
        // Set by openTransfer: the data is network text (TYPE A on the data
        // connection); its line ends change on the way.
        bool text = false;
        quint64 rest = 0;              // download: where to resume
        qint64 size = 0;               // upload: the local file's size
        TransferCounter *counter = nullptr;
        // Set by openTransfer:
        quint64 offset = 0;            // download: where the peer starts
        std::optional<quint64> length; // what may arrive at most
        // download without a length: the size the listing gave, the least
        // that must arrive (looked up by getFileFromServer)
        std::optional<quint64> listedLength;
        bool exactLength = false;      // the length was promised: fewer bytes is a cut transfer
        bool sendsExactly = false;     // upload: the peer was promised exactly size bytes
        qint64 limit = 0;              // listing: the most it may be
        QByteArray first;              // body bytes read with the answer's head
        QString peer = QStringLiteral("server"); // who sent too much
    };
    // Before the local file is opened: Done, or the answer.
    virtual int transferReady();
    // Whether an upload goes to a hidden partial name beside its target and
    // is renamed into place (a carrier that cannot rename writes the target).
    virtual bool uploadsBesideTarget() const { return true; }
    // One local file to the path given, as it is; *sent (when given) turns
    // true once a file may have been made on the server.
    int sendFileToServer(const QString &remote, const QString &local, TransferCounter *counter, bool *sent);
    // The complete partial upload takes the target's name: by RNFR/RNTO;
    // where the server renames only onto a free name, the old file goes
    // first; where it renames nothing, a new name is sent to directly.
    int placeUpload(const QString &partial, const QString &remote, const QString &local, TransferCounter *counter);
    // Removes a partial upload after a failure or a Stop, where the
    // connection allows it; the reply that says why the upload failed stays.
    // False when the part file could not be removed (no connection).
    bool discardPartialUpload(const QString &partial);
    // An upload to the target's own name, for a server that renames
    // nothing: only where no file has that name yet (SIZE answers 550).
    // The sentence naming a partial upload the server kept (empty: none).
    static QString leftBehindText(const QString &partial);
    int sendWithoutRename(const QString &remote, const QString &local, TransferCounter *counter, const QString &why);
    // Whether the stored file of size bytes ends with tail, fetched as
    // bytes from size - tail's length on; false when it cannot be told.
    bool storedTailIs(const QString &remote, quint64 size, const QByteArray &tail);
    // Runs commands that a Stop must not cut (the control connection's
    // stop flag is off meanwhile).
    void withoutStop(const std::function<void()> &fn);
    // Opens the carrier; false with *code the answer (m_lastReply says why).
    virtual bool openTransfer(Transfer &t, int *code);
    // After a failed loop: tells the peer (ABOR) and drops the data stream.
    // peerFinished: the data had ended before the failure.
    virtual void cancelTransfer(bool peerFinished);
    // After the loop: drops the data stream and takes the peer's verdict;
    // Done, or the answer (m_lastReply says why).
    virtual int finishTransfer(Transfer &t);
    // The folder a listing names, and what comes before it is listed.
    virtual QString listingFolder(const QString &folder) const;
    virtual bool enterListingFolder(const QString &folder);
    // The reply a listing from the cache leaves behind.
    virtual void noteCachedListing();
    // A listing's bytes as text.
    virtual QString listingText(const QByteArray &bytes) const;
    // The bytes of a listing kept in the cache on disk (read back through
    // listingText).
    virtual QByteArray listingToKeep(const QByteArray &bytes) const { return bytes; }
    // Where a fetched listing is: in the cache, or (no cache) in memory.
    enum class ListingAt { Nowhere, Cache, Memory };
    // Enters the folder and fetches its listing unless the cache has it;
    // *folderOut is the folder listed, *bytes the listing when in memory.
    ListingAt fetchListing(const QString &folder, QString *folderOut, QByteArray *bytes);
    // The entries of the cached listing of folder; false when none is kept.
    bool forEachCachedEntry(const QString &folder, const std::function<bool(ftp::FTPListingEntry &)> &fn) const;
    // The last entry of that name in the cached listing of folder (a later
    // entry of a name replaces an earlier one).
    std::optional<ftp::FTPListingEntry> cachedEntry(const QString &folder, const QString &name) const;
    QString transferFailure(const ftp::TransferEnd &end, const Transfer &t, const QString &local) const;
    QString transferType(const QString &path) const;
    // The record of a listed name holding "/" from the cached listing of the
    // folder it was shown in; nothing when no such listing names it.
    std::optional<RowRecord> listedNameWithSlash(const QString &path) const;
    // Whether the cached listing of the parent shows path as a folder or link.
    bool isListedFolder(const QString &path) const;
    ftp::FTPStream *currentDataStream() const;

    // The control connection's endpoint, connected; nothing on failure
    // (the reason is in the protocol log and m_connectError).
    virtual std::unique_ptr<ftp::PFFTPHost> connectControlHost();
    virtual std::unique_ptr<ftp::PFFTPHost> activeDataHost();
    virtual std::unique_ptr<ftp::PFFTPHost> passiveDataHost();
    // PASV and the port of its 227 reply; nothing on failure (m_dataError
    // or the reply says why).
    std::optional<quint16> passivePort();

    QString currentReply() const override { return m_lastReply; }
    void setState(SessionState s);
    bool openControl();
    void closeControl();
    bool controlUsable();
    bool relogin();
    void plog(const QString &text) const;
    // TYPE, the optional commands before the transfer command, the
    // transfer command, accepting (active) and TLS. Nothing on failure,
    // with *code the answer (-1 or a reply code).
    bool openDataStream(const QString &type, const QString &command, const QString &argument, int *code,
                        const std::function<void()> &beforeTransfer = {});
    void publishDataStream(std::unique_ptr<ftp::FTPStream> stream);
    void dropDataStream();
    void abortTransfer();
    void readReplyAfterFailure();
    ftp::TlsContext &tls();
    quint32 fileEncoding() const;

    std::unique_ptr<ftp::FTPStream> m_control;
    std::unique_ptr<ftp::FTPStream> m_data; // guarded by m_dataMutex (pointer only)
    mutable QMutex m_dataMutex;
    std::unique_ptr<ftp::TlsContext> m_tls;
    ftp::FTPParser m_parser;

    std::atomic<SessionState> m_state{SessionState::Disconnected};
    bool m_usesSSL = false;
    bool m_shouldTrySSL = true;
    bool m_inLogin = false;
    int m_systemType = ftp::SystemUnix;
    int m_connectionType = Passive;
    int m_transferMode = 0;
    quint32 m_encoding = 4;
    int m_timeoutMs = 30000;
    QString m_lastReply;
    QString m_lastMessage;
    // The folder the control connection is in (CWD, PWD): a new login
    // enters it again. The panel's folder is ServerSession::currentFolder.
    QString m_serverFolder;
    int m_lastReplyIntValue = 0;
    bool m_replyComplete = false;
    bool m_renamesNothing = false; // the server refused RNFR of a finished upload
    bool m_uploadExact = false;    // the upload under way goes as its bytes (its thread)
    // Whether this server (host and port, any session of this process) was
    // seen to send a text's bytes as they are stored, not in the network
    // form: text uploads to it go as they are too.
    bool sendsTextAsStored() const;
    void noteSendsTextAsStored() const;
    Note m_uploadNote;             // the note of the last upload (its thread)
    Note m_downloadNote;           // the note of the last download (its thread)
    QString m_dataError; // why the last data endpoint could not be made
    QString m_connectError; // why connectControlHost made no endpoint
    // The TLS session the next data connection resumes: the control
    // connection's at first, then the latest resumable one a data
    // connection ended with (TLS 1.3 tickets are for one use). Owned.
    SSL_SESSION *m_tlsSession = nullptr;
    void keepTlsSession(SSL_SESSION *session); // the last readResponse read a whole reply
};

} // namespace pf
