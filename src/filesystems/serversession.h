#pragma once
// ServerSession: the bookkeeping every server session keeps besides its
// protocol, once for the FTP family (FTPSession and the proxies) and SFTP:
// the login it was made with (a second connection and the mount's record
// reuse it), the mount name and the current folder, the busy and stop
// flags, the listing cache, and the control strip that the protocol log
// also reaches.
//
// Threads: one request at a time speaks on the session's connection, in
// the order the requests came (m_turns, taken through Exchange); the login
// fields and the protocol's state belong to the thread whose turn it is.
// The window's thread never takes a turn: it reads only what is guarded
// apart (the folder shown, the password, the flags). The password is also
// read by the password service (guarded by m_passMutex); the flags and the
// strip pointer are atomics; the strip is made and deleted on the main
// thread.
#include "base/pref.h"
#include "filesystems/serverparts.h"
#include "filesystems/sessionturns.h"
#include "panels/ksfilesystemprotocol.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace pf::ftp {
class FTPCacher;
}

namespace pf {

// The keys of a server session's record (KSSessionLogin::dictionary).
namespace ftpkeys {
inline const QString HostName = QStringLiteral("HostName");
inline const QString Port = QStringLiteral("Port");
inline const QString User = QStringLiteral("User");
inline const QString Pass = QStringLiteral("Pass");
inline const QString ConType = QStringLiteral("ConType");
inline const QString StartDir = QStringLiteral("StartDir");
inline const QString CurrentDir = QStringLiteral("CurrentDir");
inline const QString UsesSSL = QStringLiteral("UsesSSL");
inline const QString TransferMode = QStringLiteral("TransferMode");
inline const QString ShouldTrySSL = QStringLiteral("ShouldTrySSL");
// Sessions through a proxy add where it is.
inline const QString ProxyAddress = QStringLiteral("ProxyAddress");
inline const QString ProxyPort = QStringLiteral("ProxyPort");
// The text encoding of names and listings (a platform encoding number).
inline const Pref<qint64> FTPEncoding{QStringLiteral("PanefluxFTPEncoding"), 4};
} // namespace ftpkeys

class ServerSession {
public:
    explicit ServerSession(int defaultPort);
    virtual ~ServerSession();
    ServerSession(const ServerSession &) = delete;
    ServerSession &operator=(const ServerSession &) = delete;

    // The folder the panel asked for last (the listing enters it, not
    // this call): any thread, the window's too.
    QString currentFolder() const;
    void setCurrentFolder(const QString &folder);
    // The user's choice about replacing at a path (KSItemLookup).
    void setPathReplaceChoice(const QString &path, std::optional<bool> mayReplace);
    std::optional<bool> pathReplaceChoice(const QString &path) const;
    // Paths whose transfers go as their exact bytes (KSExactBytes).
    void keepPathExact(const QString &path, bool on);
    bool isPathExact(const QString &path) const;

protected:
    // Sets the busy flag for a command and puts it back however it ends.
    struct BusyGuard {
        std::atomic<bool> &flag;
        const bool on; // false: the flag is not touched (a request that got no turn)
        bool previous = false;
        explicit BusyGuard(std::atomic<bool> &f, bool set = true) : flag(f), on(set)
        {
            if (on)
                previous = f.exchange(true);
        }
        ~BusyGuard()
        {
            if (on)
                flag.store(previous);
        }
    };
    // One request's turn on the connection, and the busy flag while it has
    // it. held() is false when the request was stopped while it waited:
    // then nothing may be sent, and the reason is "Stopped".
    struct Exchange {
        ServerSession *session;
        SessionTurns::Turn turn;
        BusyGuard busy;
        explicit Exchange(ServerSession *s);
        ~Exchange();
        bool held() const { return turn.held(); }
    };
    // A stop of the request of flag (its flag is set already): a request
    // waiting for its turn gives up at once; true when that request is the
    // one speaking now, which the caller then stops.
    bool stopWaitingRequest(const std::atomic<bool> *flag);
    // What the session says about the last request this thread made, once
    // its turn has ended (another thread's request may have changed the
    // session's own reply since); the session's reply when this thread made
    // none.
    QString replyOfThisThread(const std::function<QString()> &sessionReply) const;
    // The session's reply now (the thread whose turn it is).
    virtual QString currentReply() const = 0;
    // A reply this thread gives its own request after its turn ended.
    void noteReplyOfThisThread(const QString &text) const;

    // Keeps what a login is made with; the old login's mount name goes, and
    // the listing cache of the host is opened on first use.
    void rememberLogin(const QString &host, int port, const QString &startDir, const QString &user,
                       const QString &pass, int conType);
    void setPassword(const QString &pass); // wipes the old one
    QString password() const;
    // The keys every session's record has (the password in memory only: a
    // second connection logs in with it).
    QVariantMap loginDictionary(int transferMode) const;

    // The control strip, made on first use with the installed factory
    // (main thread); the session owns it.
    QObject *stripFor(const std::shared_ptr<KSFileSystemProtocol> &self);
    // A protocol log line: the log window and the strip (any thread).
    void logLine(const QString &text) const;
    // The listing cache: one folder, or every folder.
    void forgetListing(const QString &path);
    void forgetListings();
    // A hidden name beside remote for an upload in progress
    // (".paneflux-<random>.part" in remote's folder): the data goes there
    // and takes remote's name only once complete, so a cut upload never
    // leaves a short file under the name, nor harms the file it replaces.
    static QString partialUploadName(const QString &remote);
    // The part file at partial of an upload of size bytes, as it is noted
    // and, when its upload cannot remove it, kept for the next connection
    // (serverparts.h); protocol tells FTP from SFTP.
    serverParts::Part uploadPart(const QString &protocol, const QString &partial, quint64 size) const;
    // Removes in folder, just listed, the part files of uploads that did
    // not end there that were kept for this server and user (listed: the
    // size of a listed file of that name; remove: removes a path). The
    // names removed, for the caller to leave out of its rows.
    QStringList sweepPartFiles(const QString &protocol, const QString &folder,
                               const std::function<std::optional<quint64>(const QString &)> &listed,
                               const std::function<serverParts::LookedUp(const QString &)> &lookUp,
                               const std::function<bool(const QString &)> &remove) const;

    QString m_sessionName;
    QString m_host;
    int m_port;
    QString m_startDir;
    QString m_user;
    int m_conType = 2;
    std::unique_ptr<ftp::FTPCacher> m_cache;
    SessionTurns m_turns;
    std::atomic<bool> m_processing{false};
    std::atomic<bool> m_shouldStop{false};

private:
    const quint64 m_serial; // tells this session's replies from a closed one's at the same address
    QString m_currentFolder; // guarded by m_folderMutex
    mutable std::mutex m_folderMutex;
    QString m_pass; // guarded by m_passMutex
    mutable std::mutex m_passMutex;
    QHash<QString, int> m_exactPaths; // guarded by m_exactMutex: how many keep each
    QHash<QString, bool> m_replaceChoices; // guarded by m_exactMutex
    mutable std::mutex m_exactMutex;
    std::atomic<QObject *> m_strip{nullptr};
};

} // namespace pf
