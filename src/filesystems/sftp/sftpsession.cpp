/*
 * Runs /usr/bin/ssh as a child process and speaks SFTP over its pipes through an SftpClient, so
 * that a panel can list, rename, delete and transfer files on a server. loginToHost starts the
 * child and makes the client, while ssh's questions come back through askPassphrase. A request
 * takes its turn with an Exchange, checks that the client is usable, encodes its paths and leaves
 * the reason of a failure in the last reply. Stopping works beside the turns: it sets m_shouldStop
 * or ends the child under m_childMutex. Uploads are written under a hidden name, which placeUpload
 * then turns into the wanted one.
 */
#include "sftpsession.h"

#include "base/requeststop.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "base/mainthread.h"
#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/ftprows.h"
#include "filesystems/ftp/ftpsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/passwordprompt.h"
#include "panels/keys.h"
#include "sftpclient.h"
#include "sshconnection.h"
#include "sshprocess.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>

Q_DECLARE_LOGGING_CATEGORY(lcSftp)

namespace pf {

using namespace sftp;

namespace {

const QString kSsh = QStringLiteral("/usr/bin/ssh");
// usable gives this text when there is no client at all; a client that broke gives its own
// lastError instead.
const QString kBroken = QStringLiteral("Connection is broken. Cannot continue.");

// askPassphrase copies the asker under this lock and calls it after the lock is released, so a
// question left open on the screen does not hold up setQuestionAsker.
std::mutex g_askerMutex;
SFTPSession::QuestionAsker g_asker; // guarded by g_askerMutex

// ssh's host-key question, in every form it has had: "(yes/no)?" and
// today's "(yes/no/[fingerprint])?".
bool isHostKeyQuestion(const QString &prompt)
{
    // The searched text stops before the closing parenthesis because that is where the two forms
    // part; "(yes/no)" would miss the one that offers the fingerprint.
    return prompt.contains(QLatin1String("(yes/no"), Qt::CaseInsensitive);
}

// A key's passphrase is not the server's password.
bool isPassphraseQuestion(const QString &prompt)
{
    return prompt.contains(QLatin1String("passphrase"), Qt::CaseInsensitive);
}

// ssh's refusal of a host key that differs from the one in its known-hosts
// file, told as what it means and where the accepted key is; empty when
// the lines say something else.
QString hostKeyChangedText(const QStringList &lines)
{
    // The facts are gathered in one pass and judged after it, since the lines with the fingerprint
    // and the file need not come after the line that tells of the change.
    bool changed = false;
    QString fingerprint, where;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &l = lines.at(i);
        if (l.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED"))
            || l.contains(QLatin1String("has changed and you have requested strict checking")))
            changed = true;
        // "The fingerprint for the ED25519 key sent by the remote host is" / "SHA256:…."
        if (l.startsWith(QLatin1String("The fingerprint for the")) && i + 1 < lines.size())
            fingerprint = lines.at(i + 1).chopped(lines.at(i + 1).endsWith(QLatin1Char('.')) ? 1 : 0);
        // "Offending ED25519 key in /home/u/.ssh/known_hosts:3"
        static const QRegularExpression offending(QStringLiteral("^Offending .* key in (.+):(\\d+)$"));
        if (const auto m = offending.match(l); m.hasMatch())
            where = QStringLiteral("%1 (line %2)").arg(m.captured(1), m.captured(2));
    }
    // A fingerprint or a file found without the refusal itself counts for nothing; the caller then
    // falls back to ssh's last error line.
    if (!changed)
        return QString();
    QString text = QStringLiteral("The server's host key differs from the one accepted before for this server. This "
                                  "can mean that someone is intercepting the connection (an attack), or that the "
                                  "server was reinstalled or got a new key. The connection was refused.");
    // The fingerprint is the line after its heading, less a closing full stop: "SHA256:abc." is
    // shown as "SHA256:abc". It stays empty when the heading was the last line.
    if (!fingerprint.isEmpty())
        text += QStringLiteral("\nThe server's key now: %1").arg(fingerprint);
    text += where.isEmpty() ? QStringLiteral("\nThe accepted key is kept in ssh's known-hosts file (~/.ssh/known_hosts).")
                            : QStringLiteral("\nThe accepted key is kept in %1; remove it there only if you know why "
                                             "the key changed.").arg(where);
    return text;
}

} // namespace

void SFTPSession::setQuestionAsker(QuestionAsker asker)
{
    std::lock_guard lock(g_askerMutex);
    g_asker = std::move(asker);
}

const char *SFTPSession::stateName(SessionState s)
{
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a state that was added to the type but not here.
    switch (s) {
    case SessionState::Disconnected: return "Disconnected";
    case SessionState::Authenticating: return "Authenticating";
    case SessionState::Preparing: return "Preparing";
    case SessionState::Ready: return "Ready";
    case SessionState::Command: return "Command";
    case SessionState::Listing: return "Listing";
    case SessionState::Downloading: return "Downloading";
    case SessionState::Uploading: return "Uploading";
    case SessionState::Closed: return "Closed";
    }
    return "?";
}

// 22 is the standard port of ssh; loginToHost uses the same number when it is given a port of zero
// or less.
SFTPSession::SFTPSession() : ServerSession(22) {}

SFTPSession::~SFTPSession()
{
    endChild();
}

QObject *SFTPSession::panelController()
{
    // shared_from_this needs a session already owned by a shared_ptr; on one made any other way it
    // throws std::bad_weak_ptr.
    return stripFor(shared_from_this());
}

void SFTPSession::setState(SessionState s)
{
    // Storing the new state and getting the old one is a single step, so the log names the state
    // this call replaced even when two threads set states. Setting the same state again logs
    // nothing.
    const SessionState old = m_state.exchange(s);
    if (old != s)
        qCDebug(lcSftp, "[%s] -> [%s]", stateName(old), stateName(s));
}

void SFTPSession::plog(const QString &text) const
{
    QString t = text;
    // Many messages of this class end in "\r\n"; the log gets a plain "\n" in its place. A "\r"
    // standing alone is left as it is.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    logLine(t);
}

void SFTPSession::setLastReply(const QString &text)
{
    {
        // The text is stored trimmed, so the line ends meant for the log do not reach whoever
        // shows the reply. The lock covers the assignment alone and is released before the turn is
        // looked at.
        std::lock_guard lock(m_replyMutex);
        m_lastReply = text.trimmed();
    }
    // Also said after the request's turn ended (a refused command's words):
    // the reply is this thread's.
    if (!m_turns.isHeldByThisThread())
        noteReplyOfThisThread(text.trimmed());
}

QString SFTPSession::currentReply() const
{
    std::lock_guard lock(m_replyMutex);
    return m_lastReply;
}

QString SFTPSession::lastReply() const
{
    // m_lastReply is shared by the threads that use the session, and another request may have
    // overwritten it by now; that is why the reply is asked for by thread, with the shared text
    // handed over as a function.
    return replyOfThisThread([this] { return currentReply(); });
}

void SFTPSession::logAndStore(const QString &text)
{
    plog(text);
    setLastReply(text);
}

void SFTPSession::setWindow(int requests, quint32 readChunk, quint32 writeChunk)
{
    // Set before the session is used (its connect thread, a test): a turn
    // like any request's all the same.
    Exchange exchange(this);
    // The choice outlives the client: each login makes a new SftpClient and applies these values
    // to it, and newSession copies them. As long as nothing was chosen, the client keeps its own
    // defaults.
    m_windowChosen = true;
    m_window = requests;
    m_readChunk = readChunk;
    m_writeChunk = writeChunk;
    if (m_client)
        m_client->setWindow(requests, readChunk, writeChunk);
}

qint64 SFTPSession::sshPid() const
{
    // endChild takes m_process away under this lock, so the pointer cannot vanish between the test
    // and the call. With no child the answer is -1.
    std::lock_guard lock(m_childMutex);
    return m_process ? qint64(m_process->pid()) : -1;
}

QByteArray SFTPSession::path(const QString &p) const
{
    // The name encoding is fixed at login and lives in the client; before a login, and after
    // endChild, paths are turned into UTF-8.
    return m_client ? m_client->encodePath(p) : p.toUtf8();
}

bool SFTPSession::usable()
{
    // Nothing is sent to find out: the answer rests on what the client has already noticed. A
    // connection that died silently still counts as usable until the next request fails on it.
    if (m_client && !m_client->isBroken())
        return true;
    setLastReply(m_client ? m_client->lastError() : kBroken);
    return false;
}

void SFTPSession::endChild()
{
    // A login still registered is withdrawn before its process goes. Calling endChild again finds
    // no login, no client and no process, so loginToHost can call it first thing and the
    // destructor last.
    if (m_loginPid > 0) {
        if (auto *service = SSHConnection::sharedInstance())
            service->removeLogin(pid_t(m_loginPid));
        m_loginPid = -1;
    }
    m_awaitingLogin.store(false);
    std::unique_ptr<SshProcess> process;
    {
        // The process is moved out under the lock but closed after it, so sshPid, abortAction and
        // terminateSession do not wait for the close; from here on they find no child.
        std::lock_guard lock(m_childMutex);
        process = std::move(m_process);
    }
    // The client goes before the process whose pipe ends it uses without owning them.
    m_client.reset();
    if (process)
        process->close();
}

// ---- Login --------------------------------------------------------------------------

int SFTPSession::loginToHost(const QString &host, int port, const QString &startDir, const QString &user,
                             const QString &pass, int conType)
{
    // The turn lasts for the whole login. RealPath and CWD, called below, open an Exchange of
    // their own on the same thread, so turns have to nest.
    Exchange exchange(this);
    if (!exchange.held())
        return -1;
    logAndStore(QStringLiteral("Trying to get connected to SFTP server ...\r\n"));
    // A second login on the same session starts from nothing. With m_isLogged false again,
    // abortAction ends the new child instead of leaving the stop to the transfer loops.
    endChild();
    m_isLogged.store(false);
    rememberLogin(host, port > 0 ? port : 22, startDir, user, pass, conType);
    m_transferMode = 0;
    // The setting is read once for each login, so a change reaches a running session only when it
    // logs in again. Zero or a negative value falls back to 4, the client's own default.
    const qint64 e = ftpkeys::FTPEncoding.value();
    m_encoding = quint32(e > 0 ? e : 4);

    if (!QFileInfo(kSsh).isExecutable()) {
        logAndStore(QStringLiteral("SSH not found at /usr/bin/ssh. Can't continue sftp\r\n"));
        return -1;
    }
    // A host or user that ssh would read as an option is refused.
    if (host.isEmpty() || host.startsWith(QLatin1Char('-'))) {
        logAndStore(QStringLiteral("The host name \"%1\" cannot be used.\r\n").arg(host));
        return -1;
    }
    if (user.startsWith(QLatin1Char('-'))) {
        logAndStore(QStringLiteral("The user name \"%1\" cannot be used.\r\n").arg(user));
        return -1;
    }
    SSHConnection *service = SSHConnection::sharedInstance();
    if (!service) {
        logAndStore(QStringLiteral("Fatal: Couldn't start add-on service.\r\n"));
        return -1;
    }

    // ssh keeps the first value it gets for an option, so the extra options, standing in front,
    // win over the ones appended below.
    QStringList args = m_extraOptions;
    // ssh takes its connect time-out in whole seconds: 30000 ms gives 30, while 500 ms would give
    // 0 and is raised to 1. The three password prompts set here bound how often askPassphrase can
    // be asked for a password in one login.
    args << QStringLiteral("-oPreferredAuthentications=password,publickey,hostbased,keyboard-interactive")
         << QStringLiteral("-oNumberOfPasswordPrompts=3") << QStringLiteral("-oForwardX11=no")
         << QStringLiteral("-oForwardAgent=no") << QStringLiteral("-oClearAllForwardings=yes")
         << QStringLiteral("-oConnectTimeout=%1").arg(std::max(1, m_timeoutMs / 1000))
         << QStringLiteral("-oServerAliveInterval=15");
    // Without a user name the option is left out, and ssh picks the name from its own
    // configuration or the local account.
    if (!user.isEmpty())
        args << QStringLiteral("-l") + user;
    // With -s the last word names a subsystem to start on the server, not a command to run there.
    // "--" ends the options, so the host is read as nothing else.
    args << QStringLiteral("-s") << QStringLiteral("-p") << QString::number(m_port) << QStringLiteral("--") << host
         << QStringLiteral("sftp");
    // "force" makes ssh use the askpass program even where it has a terminal. The socket path
    // leads the program's question back to this process, where askPassphrase answers it.
    const QList<QByteArray> env{"SSH_ASKPASS=" + QFile::encodeName(SSHConnection::askpassProgram()),
                                "SSH_ASKPASS_REQUIRE=force",
                                "PANEFLUX_ASKPASS_SOCKET=" + QFile::encodeName(service->socketPath())};

    auto process = std::make_unique<SshProcess>();
    // m_process owns the object and raw only points at it. endChild ends that, so the error texts
    // needed below are fetched from raw before endChild is called.
    SshProcess *raw = process.get();
    {
        std::lock_guard lock(m_childMutex);
        m_process = std::move(process);
    }
    // Both are set before ssh starts, because its first question may come at once: with
    // m_awaitingLogin still false it would get no answer, and with an old count the first password
    // question would look like a refusal.
    m_passwordQuestions = 0;
    m_awaitingLogin.store(true);
    // The child is started from inside addLogin, which gets its pid from the first function and
    // the answers to its questions from the second.
    const pid_t pid = service->addLogin(
        [&]() -> pid_t { return raw->start(kSsh, args, env) ? raw->pid() : -1; },
        [this](const QString &prompt) { return askPassphrase(prompt); });
    // No child came to be. The reason is read from the process object before endChild destroys it.
    if (pid <= 0) {
        m_awaitingLogin.store(false);
        logAndStore(raw->error() + QStringLiteral("\r\n"));
        endChild();
        return -1;
    }
    m_loginPid = pid;
    // A Stop that came before the child existed.
    if (m_shouldStop.load())
        raw->terminate();

    m_client = std::make_unique<SftpClient>(raw->writeFd(), raw->readFd());
    m_client->setLogger([this](const QString &t) { plog(t); });
    m_client->setTimeout(m_timeoutMs);
    // The client keeps the address of the flag, not its value, so a later abortAction reaches a
    // running transfer without a call into the client.
    m_client->setStopFlag(&m_shouldStop);
    m_client->setEncoding(m_encoding);
    if (m_windowChosen)
        m_client->setWindow(m_window, m_readChunk, m_writeChunk);

    setState(SessionState::Authenticating);
    // ssh connects and asks its questions while this call waits for the server's first packet. A
    // refused password or host key therefore shows here only as a packet that never came.
    const bool initOk = m_client->sshInit();
    // The login's questions are over: later ones get the empty answer.
    m_awaitingLogin.store(false);
    service->removeLogin(pid);
    // Cleared so that a later endChild does not withdraw the same pid once more.
    m_loginPid = -1;
    if (!initOk) {
        const bool cancelled = m_shouldStop.load();
        raw->close();
        QString text = QStringLiteral("User login failure. Can't continue.");
        // ssh says why on its standard error.
        const QStringList why = raw->lastErrorLines();
        const QString changedKey = hostKeyChangedText(why);
        // A login the user stopped gets the bare sentence. Otherwise a changed host key is
        // explained at length, and any other failure adds the last line ssh wrote.
        if (!cancelled && !changedKey.isEmpty())
            text += QLatin1Char('\n') + changedKey;
        else if (!cancelled && !why.isEmpty())
            text += QLatin1Char('\n') + why.last();
        endChild();
        logAndStore(text + QStringLiteral("\r\n"));
        setState(SessionState::Disconnected);
        return -1;
    }
    logAndStore(QStringLiteral("SSH2_FXP_INIT\r\nSSH2_FXP_VERSION\r\n"));

    setState(SessionState::Preparing);
    // RealPath comes first, so there is a current folder even when no start folder was asked for.
    // A start folder that cannot be entered makes the login answer -1.
    if (!RealPath() || (!startDir.isEmpty() && !CWD(startDir))) {
        setState(SessionState::Ready);
        return -1;
    }
    // Set only after the folders are settled: until here a Stop ends the ssh child, from here on
    // it just sets the flag that the transfers read.
    m_isLogged.store(true);
    setState(SessionState::Ready);
    return 0;
}

std::optional<QByteArray> SFTPSession::askPassphrase(const QString &prompt)
{
    // This runs while loginToHost waits in sshInit and holds the turn, so it must not open an
    // Exchange: the login would wait for the answer and the answer for the login. No value means
    // that the question gets no answer from here.
    if (!m_awaitingLogin.load())
        return std::nullopt;
    if (isHostKeyQuestion(prompt)) {
        QuestionAsker asker;
        {
            std::lock_guard lock(g_askerMutex);
            asker = g_asker;
        }
        // With nobody to ask, an unknown host key is refused rather than accepted.
        if (!asker)
            return QByteArray("no");
        bool yes = false;
        // The question is put on the main thread and this thread waits for it, which is why the
        // lambda may refer to the local variables.
        runOnMainAndWait([&] { yes = asker(prompt); });
        return QByteArray(yes ? "yes" : "no");
    }
    if (isPassphraseQuestion(prompt))
        return std::nullopt;
    // The log shows ssh's question and a row of stars; the password itself is not written to it.
    logAndStore(prompt + QStringLiteral("\r\n"));
    logAndStore(QStringLiteral("******\r\n"));
    // ssh asks again only when the server refused the last password: that
    // one is forgotten and the user types another.
    const bool again = ++m_passwordQuestions > 1;
    // At the first question the count is 1 and a stored password is used. At the second it is 2:
    // the stored one is emptied, which leads into the branch below that asks the user.
    if (again)
        setPassword(QString());
    QString password;
    // The local variable hides the method of the same name, hence the explicit this.
    password = this->password();
    if (password.isEmpty()) {
        // No password was given: the user types it now, once; the second
        // connections of transfers log in with it too.
        auto typed = again ? PaswDilog::requestPasswordAgain(
                                 QStringLiteral("The server refused the password of %1@%2.").arg(m_user, m_host))
                           : PaswDilog::requestPassword();
        if (!typed) {
            // Cancel ends the login now instead of letting ssh try an empty
            // password.
            m_shouldStop.store(true);
            // The flag is set before the child is ended: when sshInit then fails, loginToHost
            // finds it set and reports a cancelled login without ssh's own words.
            std::lock_guard lock(m_childMutex);
            if (m_process)
                m_process->terminate();
            return std::nullopt;
        }
        password = *typed;
        wipe(*typed);
        setPassword(password);
    }
    // The caller gets separate UTF-8 bytes, made before the local text is wiped.
    QByteArray answer = password.toUtf8();
    wipe(password);
    return answer;
}

QVariantMap SFTPSession::dictionary() const
{
    QVariantMap d = loginDictionary(m_transferMode.load());
    // Both are written as 0 because the ssh child does the encryption; the TLS switches of FTP
    // have no part in this session.
    d.insert(ftpkeys::UsesSSL, 0);
    d.insert(ftpkeys::ShouldTrySSL, 0);
    return d;
}

std::shared_ptr<KSFileSystemProtocol> SFTPSession::newSession() const
{
    // The new session has the same settings but no connection and no login data; it has to log in
    // by itself before it can send anything.
    auto s = std::make_shared<SFTPSession>();
    s->setTimeout(m_timeoutMs);
    if (m_windowChosen)
        s->setWindow(m_window, m_readChunk, m_writeChunk);
    s->setExtraSshOptions(m_extraOptions);
    return s;
}

int SFTPSession::loginFromDictionary(const QVariantMap &d)
{
    const QString current = d.value(ftpkeys::CurrentDir).toString();
    // Missing entries get defaults here: port 22 and connection type 2. A missing host comes out
    // empty, which loginToHost refuses.
    const int rc = loginToHost(d.value(ftpkeys::HostName).toString(), d.value(ftpkeys::Port, 22).toInt(), current,
                               d.value(ftpkeys::User).toString(), d.value(ftpkeys::Pass).toString(),
                               d.value(ftpkeys::ConType, 2).toInt());
    // This has to follow the login, since loginToHost sets the transfer mode back to 0.
    m_transferMode = d.value(ftpkeys::TransferMode).toInt();
    return rc == 0 ? 0 : -1;
}

void SFTPSession::terminateSession()
{
    // A request of another thread still running ends when its ssh child
    // does: the session is closing under it.
    if (m_turns.isInUse() && !m_turns.isHeldByThisThread()) {
        std::lock_guard lock(m_childMutex);
        if (m_process)
            m_process->terminate();
    }
    // Closing is never stopped: the request's own stop flag is not looked at.
    requestStop::Scope unstoppable(nullptr);
    // Ending the child above makes a running request fail soon and give up its turn; without that,
    // closing would have to sit out a whole transfer.
    Exchange exchange(this);
    logAndStore(QStringLiteral("Closing active FTP session.\r\n"));
    endChild();
    logAndStore(QStringLiteral("SSH closed OK \r\n"));
    // getDirectory looks in the cache before it asks whether there is a connection, so listings
    // kept past this point could still be shown for a closed session.
    forgetListings();
    m_isLogged.store(false);
    setState(SessionState::Closed);
}

void SFTPSession::abortAction()
{
    // No Exchange is opened here: the request to be stopped holds the turn, and waiting for it
    // would make the Stop come too late.
    m_shouldStop.store(true);
    // Before the login has ended, Stop ends the ssh child (it may be
    // waiting for a password); afterwards the transfer loops read the flag.
    if (!m_isLogged.load()) {
        std::lock_guard lock(m_childMutex);
        if (m_process)
            m_process->terminate();
    }
}

// Unlike abortAction, this leaves m_shouldStop alone and does not end the child itself.
void SFTPSession::stopRequest(const std::atomic<bool> *flag)
{
    // The request's own flag is set: its reads and writes look at it, and
    // a failed exchange leaves the client broken, so the next request
    // starts a new connection.
    stopWaitingRequest(flag);
}

// ---- Requests -----------------------------------------------------------------------

bool SFTPSession::RealPath()
{
    Exchange exchange(this);
    if (!exchange.held())
        return false;
    if (!usable())
        return false;
    // The server resolves "." to the absolute path of the folder the login starts in, which
    // becomes the first current folder.
    auto p = m_client->realPath(QByteArrayLiteral("."));
    if (!p) {
        setLastReply(m_client->lastError());
        return false;
    }
    setCurrentFolder(m_client->decodeName(*p));
    return true;
}

bool SFTPSession::CWD(const QString &folder)
{
    Exchange exchange(this);
    if (!exchange.held())
        return false;
    if (!usable())
        return false;
    // SFTP has no command for changing folders. The server is only asked whether the path is a
    // folder; the current folder itself is a note kept in this session.
    auto attrs = m_client->stat(path(folder));
    if (!attrs) {
        setLastReply(m_client->lastError());
        return false;
    }
    if (!attrs->isDirectory()) {
        setLastReply(QStringLiteral("Cannot change current directory. Target isn't a directory"));
        return false;
    }
    QString target = folder;
    if (!target.startsWith(QLatin1Char('/'))) {
        // Listings name their rows from the folder: keep it absolute.
        auto real = m_client->realPath(path(folder));
        // When the server cannot resolve a relative folder, the name is kept as it was given,
        // since the STAT above has already found it to be a folder.
        if (real)
            target = m_client->decodeName(*real);
    }
    setCurrentFolder(target);
    return true;
}

int SFTPSession::simpleRequest(quint8 type, const QString &p, const QString *second, const SftpAttrs *attrs)
{
    Exchange exchange(this);
    if (!exchange.held())
        return -1;
    if (!usable())
        return -1;
    setState(SessionState::Command);
    const QByteArray secondBytes = second ? path(*second) : QByteArray();
    // Callers test for 0, the status of success. A refusal by the server gives its positive code,
    // and -1 covers a turn not held, an unusable client and an answer that never came. The callers
    // put the failure into words.
    const int code = m_client->statusRequest(type, path(p), second ? &secondBytes : nullptr, attrs);
    setState(SessionState::Ready);
    return code;
}

bool SFTPSession::RNFR(const QString &p)
{
    Exchange exchange(this);
    if (!exchange.held())
        return false;
    // Nothing is sent yet. SFTP names both paths in one request, so the old name waits here until
    // RNTO supplies the new one; it stays until the next RNFR overwrites it.
    m_renameFrom = p;
    return true;
}

bool SFTPSession::RNTO(const QString &p)
{
    Exchange exchange(this);
    if (!exchange.held())
        return false;
    const QString from = m_renameFrom;
    if (simpleRequest(FXP_RENAME, from, &p) == 0)
        return true;
    // The client may be missing altogether, as simpleRequest also fails without one. Its reason is
    // fetched before the general text replaces the last reply.
    const QString why = m_client ? m_client->lastError() : QString();
    plog(QStringLiteral("Couldn't rename file\r\n"));
    setLastReply(why.isEmpty() ? QStringLiteral("Coudn't perform rename operation")
                               : QStringLiteral("Coudn't perform rename operation: %1").arg(why));
    return false;
}

bool SFTPSession::CHMOD(const QString &modeAndPath)
{
    // Only the first blank splits the text: "755 /srv/a b" gives the octal mode 0755 and the path
    // "/srv/a b". A blank in front, a digit above 7 or a mode beyond 07777 is refused before
    // anything is sent.
    const qsizetype blank = modeAndPath.indexOf(QLatin1Char(' '));
    bool ok = false;
    const uint mode = blank > 0 ? modeAndPath.left(blank).toUInt(&ok, 8) : 0;
    if (!ok || mode > 07777) {
        logAndStore(QStringLiteral("Coudn't change permissions\r\n"));
        return false;
    }
    SftpAttrs attrs;
    // The flag says which fields the request carries, so size, owner and times of the item are
    // left out of it.
    attrs.flags = ATTR_PERMISSIONS;
    attrs.permissions = mode;
    if (simpleRequest(FXP_SETSTAT, modeAndPath.mid(blank + 1), nullptr, &attrs) == 0)
        return true;
    plog(QStringLiteral("Coudn't change permissions\r\n"));
    setLastReply(QStringLiteral("Coudn't change permissions"));
    return false;
}

bool SFTPSession::DELE(const QString &p)
{
    if (simpleRequest(FXP_REMOVE, p) == 0)
        return true;
    plog(QStringLiteral("Coudn't remove file"));
    setLastReply(QStringLiteral("Couldn't remove file"));
    return false;
}

bool SFTPSession::RMD(const QString &p)
{
    if (simpleRequest(FXP_RMDIR, p) == 0)
        return true;
    logAndStore(QStringLiteral("Coudn't remove directory"));
    return false;
}

bool SFTPSession::makeDir(const QString &p)
{
    SftpAttrs attrs;
    attrs.flags = ATTR_PERMISSIONS;
    // The widest mode is asked for, and a Unix server takes its umask off it: with 022 the folder
    // gets 0755.
    attrs.permissions = 0777;
    if (simpleRequest(FXP_MKDIR, p, nullptr, &attrs) == 0)
        return true;
    logAndStore(QStringLiteral("Coudn't create directory"));
    return false;
}

int SFTPSession::rename(const QString &from, const QString &to)
{
    // renamePathCheck fails with -2; callers of rename see -1 instead.
    return renamePathCheck(from, to) == 0 ? 0 : -1;
}

int SFTPSession::renamePathCheck(const QString &from, const QString &to)
{
    // Some servers rename over an existing item, others refuse with a bare
    // "Failure": the new name is looked up first either way, and nothing
    // of this session's comes between the look and the rename.
    Exchange exchange(this);
    if (!exchange.held())
        return -2;
    // With the same name on both sides the look-up would find the item itself and refuse, so it is
    // skipped.
    if (from != to) {
        // An answer that could not be got stops the rename just as a taken name does; itemExistsAt
        // has then put the reason into the last reply.
        const std::optional<bool> taken = itemExistsAt(to, from);
        if (!taken)
            return -2;
        if (*taken) {
            logAndStore(QStringLiteral("Can't rename. Such item already exists: \"%1\".")
                            .arg(paths::lastComponent(to)));
            return -2;
        }
    }
    return RNFR(from) && RNTO(to) ? 0 : -2;
}

std::optional<bool> SFTPSession::itemExistsAt(const QString &p, const QString &renamed)
{
    Exchange exchange(this);
    if (!exchange.held())
        return std::nullopt;
    if (!usable())
        return std::nullopt;
    setState(SessionState::Command);
    const std::optional<bool> found = m_client->exists(path(p));
    setState(SessionState::Ready);
    if (!found) {
        setLastReply(QStringLiteral("Can't rename: whether \"%1\" exists could not be checked (%2).")
                         .arg(paths::lastComponent(p), m_client ? m_client->lastError() : kBroken));
        return std::nullopt;
    }
    const QString folder = paths::parent(p);
    const QString name = paths::lastComponent(p);
    // Take "/d/readme" renamed to "/d/README" where the server ignores case: the look-up finds an
    // item, though it is the very one being renamed. Then the folder is listed: only "readme"
    // there means the name is free, a separate "README" means it is taken. For any other pair of
    // names the look-up's answer stands.
    if (!*found || renamed.isEmpty() || paths::parent(renamed) != folder
        || paths::lastComponent(renamed).compare(name, Qt::CaseInsensitive) != 0)
        return found;
    // A change of letter case only, on a server that ignores case: the
    // item found may be the renamed one; another one is listed under
    // exactly the new name.
    auto entries = m_client->readDirectory(path(folder));
    if (!entries) {
        setLastReply(m_client->lastError());
        return std::nullopt;
    }
    // Names are compared as the bytes the server sent, so letter case counts and nothing is lost
    // in decoding.
    const QByteArray bytes = path(name);
    return std::any_of(entries->begin(), entries->end(), [&](const NameEntry &e) { return e.name == bytes; });
}

KSItemLookup::Found SFTPSession::lookUpItem(const QString &p, QString *why)
{
    Exchange exchange(this);
    // why may be null, and it is written only together with Unknown; the other answers leave it
    // untouched.
    auto unknown = [&](const QString &text) {
        if (why)
            *why = text;
        return Found::Unknown;
    };
    if (!exchange.held())
        return unknown(QStringLiteral("Stopped"));
    if (!usable())
        return unknown(kBroken);
    if (const auto attrs = m_client->stat(path(p), true))
        return attrs->isDirectory() ? Found::Folder : Found::File;
    // A failed STAT can mean a missing item, a refusal or a lost connection; the last is sorted
    // out here.
    if (!usable())
        return unknown(kBroken);
    // STAT follows links and fails on one whose target is gone, while exists looks at the link
    // itself. Such a link is reported as a file, because it does occupy the name.
    const std::optional<bool> found = m_client->exists(path(p));
    if (!found)
        return unknown(m_client ? m_client->lastError() : kBroken);
    return *found ? Found::File : Found::Nothing;
}

std::optional<QString> SFTPSession::getDirectory(const QString &folderArg)
{
    Exchange exchange(this);
    if (!exchange.held())
        return std::nullopt;
    const QString folder = folderArg.isEmpty() ? currentFolder() : folderArg;
    // The cache is asked before the connection, so a folder already listed can be shown even when
    // the client is broken.
    if (m_cache) {
        if (auto cached = m_cache->getCacheForPath(folder)) {
            setLastReply(QStringLiteral(" Transfer OK."));
            return cached;
        }
    }
    if (!usable())
        return std::nullopt;
    setState(SessionState::Listing);
    auto entries = m_client->readDirectory(path(folder));
    setState(SessionState::Ready);
    if (!entries) {
        setLastReply(m_client->lastError());
        return std::nullopt;
    }
    // A listing during which Stop was pressed is dropped before it can enter the cache.
    if (m_shouldStop.load())
        return std::nullopt;
    // The server's long names, which look like the lines of "ls -l", are joined into one text with
    // a "\r" after each, the form the FTP parser is given later. An empty folder gives an empty
    // text, a failure gives no value.
    QString text;
    for (const NameEntry &e : *entries) {
        text += m_client->decodeName(e.longName);
        text += QLatin1Char('\r');
    }
    if (m_cache)
        m_cache->cachePath(folder, text);
    return text;
}

int SFTPSession::getFileFromServer(const QString &remote, const QString &local, quint64, TransferCounter *counter)
{
    Exchange exchange(this);
    if (!exchange.held())
        return TransferResult::Failed;
    if (!usable())
        return TransferResult::Fatal;
    setState(SessionState::Downloading);
    // The client's results 0, -1 and -255 are passed on as they are, so they have to agree with
    // the TransferResult values they are compared with. Text mode needs transfer mode 2 as well as
    // a path not marked as exact.
    const int rc = m_client->download(path(remote), local, counter, m_transferMode == 2 && !isPathExact(remote));
    setState(SessionState::Ready);
    if (rc != TransferResult::Done)
        logAndStore(m_client->lastError() + QStringLiteral("\r\n"));
    return rc;
}

int SFTPSession::putFileToServer(const QString &remote, const QString &local, TransferCounter *counter)
{
    Exchange exchange(this);
    if (!exchange.held())
        return TransferResult::Failed;
    if (!usable())
        return TransferResult::Fatal;
    setState(SessionState::Uploading);
    // The data goes to a new hidden name beside the target and takes the
    // target's name only once it is all there: a Stop, a failure, a lost
    // connection or a killed program never leaves a short file under the
    // name, nor harms the file being replaced.
    const QString partial = partialUploadName(remote);
    // Noted before it is made: killed during the upload, the next start
    // keeps the note, and the next connection listing the folder removes
    // the part file. The most it can hold is the local file's size (a pipe
    // tells none).
    struct stat localSt {};
    const bool sized = ::stat(fileNames::bytesOfEditableText(local).constData(), &localSt) == 0 && S_ISREG(localSt.st_mode);
    // Without a known size the bound is ~0 >> 2, that is 2^62 - 1. The shift binds tighter than
    // the choice, so a real size is not shifted.
    const serverParts::Part part
        = uploadPart(QStringLiteral("sftp"), partial, sized ? quint64(localSt.st_size) : ~quint64(0) >> 2);
    temporaries::Noted noted = serverParts::note(part);
    // A part file the server was not asked to remove, or refused to, is
    // removed at the next connection that lists its folder.
    auto discard = [&] {
        if (m_client->isBroken() || m_client->statusRequest(FXP_REMOVE, path(partial)) != 0)
            serverParts::keep(part);
    };
    // The last argument demands that the hidden name does not exist yet, so an upload cannot write
    // into a file that is already there.
    int rc = m_client->upload(path(partial), local, counter, true);
    // The Stop may come after the last byte was sent, when the upload itself reports success. The
    // part file is then given up and the target stays as it was.
    if (rc == TransferResult::Done && m_shouldStop.load()) {
        discard();
        setLastReply(QStringLiteral("Stopped."));
        setState(SessionState::Ready);
        return TransferResult::Failed;
    }
    if (rc != TransferResult::Done) {
        // Fetched before discard, whose own REMOVE request may replace the client's last error.
        const QString why = m_client->lastError();
        discard();
        setState(SessionState::Ready);
        logAndStore(why + QStringLiteral("\r\n"));
        return rc;
    }
    rc = placeUpload(partial, remote);
    setState(SessionState::Ready);
    return rc;
}

int SFTPSession::placeUpload(const QString &partial, const QString &remote)
{
    const QByteArray from = path(partial);
    const QByteArray to = path(remote);
    // Where the user chose about the name, the name is looked up once more
    // as the new file is about to take it (a folder that lists nothing
    // shows nothing of what is in it).
    if (const std::optional<bool> mayReplace = pathReplaceChoice(remote)) {
        // A folder under the name is refused whatever the user chose. A file, or an answer that
        // could not be got, is refused only without leave to replace, and a free name goes
        // through.
        QString why;
        const Found at = lookUpItem(remote, &why);
        const QString name = ftp::shownName(paths::lastComponent(remote));
        QString refusal;
        if (at == Found::Folder)
            refusal = QStringLiteral("The server has a folder named \"%1\": the new file was not put in its place, "
                                     "and the folder is unchanged.")
                          .arg(name);
        else if (at == Found::File && !*mayReplace)
            refusal = QStringLiteral("The server has a file named \"%1\" that its listing did not show: the new file "
                                     "was not put in its place, and that file is unchanged.")
                          .arg(name);
        else if (at == Found::Unknown && !*mayReplace)
            refusal = QStringLiteral("Whether the server has a file named \"%1\" could not be checked (%2): the new "
                                     "file was not put in its place, so that nothing is replaced unasked.")
                          .arg(name, why);
        if (!refusal.isEmpty()) {
            // When the part file cannot be removed, the user is told its hidden name, as the data
            // is still there.
            if (m_client->isBroken() || m_client->statusRequest(FXP_REMOVE, from) != 0)
                refusal += QStringLiteral(" The whole new file is on the server under the hidden name \u201c%1\u201d.")
                               .arg(ftp::shownName(paths::lastComponent(partial)));
            plog(refusal + QStringLiteral("\r\n"));
            setLastReply(refusal);
            return m_client->isBroken() ? TransferResult::Fatal : TransferResult::Failed;
        }
    }
    // The file replaced keeps its permissions (a script stays executable).
    if (const auto old = m_client->stat(to, true); old && (old->flags & ATTR_PERMISSIONS) && !old->isDirectory()) {
        SftpAttrs mode;
        mode.flags = ATTR_PERMISSIONS;
        // The mask drops the bits for the file type: 0100755 becomes 0755. The mode is set before
        // the rename, so the file does not appear under its final name with other permissions, and
        // a refusal of it does not stop the upload.
        mode.permissions = old->permissions & 07777;
        m_client->statusRequest(FXP_SETSTAT, from, nullptr, &mode);
    }
    // posix-rename replaces the old file in one step; the plain rename of
    // version 3 refuses a target that exists (OpenSSH's server does).
    if (m_client->offersPosixRename() && m_client->posixRename(from, to) == 0)
        return TransferResult::Done;
    // This is tried both where posix-rename is not offered and where it was refused; it is enough
    // when no file has the name yet.
    if (m_client->statusRequest(FXP_RENAME, from, &to) == 0)
        return TransferResult::Done;
    // The reason of the refused rename is kept now, because the requests that follow can overwrite
    // lastError.
    QString why = m_client->lastError();
    const QString name = ftp::shownName(paths::lastComponent(remote));
    auto failed = [&](const QString &text) {
        plog(text + QStringLiteral("\r\n"));
        setLastReply(text);
        return m_client->isBroken() ? TransferResult::Fatal : TransferResult::Failed;
    };
    if (m_client->isBroken())
        return failed(why);
    // The old file goes only now that the new one is complete.
    // Never a folder: REMOVE is for files.
    const auto target = m_client->stat(to);
    // The conditions run from left to right, so REMOVE is sent only for a target that was found
    // and is no folder. If any of them fails, the part file is removed instead and the upload is
    // given up.
    if (!target || target->isDirectory() || m_client->statusRequest(FXP_REMOVE, to) != 0) {
        if (!m_client->isBroken())
            m_client->statusRequest(FXP_REMOVE, from);
        return failed(QStringLiteral("The server refused to give the uploaded file the name \"%1\"; the file on "
                                     "the server is unchanged. (%2)").arg(name, why));
    }
    // Between the REMOVE and this RENAME the server has no file under the name, which is why this
    // way is taken last.
    if (m_client->statusRequest(FXP_RENAME, from, &to) == 0)
        return TransferResult::Done;
    // The part file is deliberately not removed here: the old file is gone, and this is the only
    // complete copy on the server.
    why = m_client->lastError();
    return failed(QStringLiteral("The old \"%1\" was removed, but the server refused to give the new one its "
                                 "name: it is complete on the server as \"%2\". (%3)")
                      .arg(name, ftp::shownName(paths::lastComponent(partial)), why));
}

// ---- File system ----------------------------------------------------------------------

QString SFTPSession::description() const
{
    return QStringLiteral("SFTP://%1").arg(m_host);
}

QString SFTPSession::realPathToFileSystem() const
{
    return QStringLiteral("SFTP:/%1").arg(m_host);
}

QString SFTPSession::fileSystemIcon() const
{
    return QStringLiteral("folder-remote");
}

QString SFTPSession::getFullPathToFile(const QString &p)
{
    const QString rooted = p.startsWith(QLatin1Char('/')) ? p : QLatin1Char('/') + p;
    const QString port = m_port == 22 ? QString() : QStringLiteral(":%1").arg(m_port);
    const QString user = m_user.isEmpty() ? QString() : m_user + QLatin1Char('@');
    return QStringLiteral("sftp://%1%2%3%4").arg(user, m_host, port, rooted);
}

void SFTPSession::setCurrentDirectory(const QString &p)
{
    // The panel's folder, asked on the window's thread: nothing is sent.
    // The listing that follows looks the folder up in its turn and says
    // when it is not there.
    setCurrentFolder(p);
}

std::optional<std::vector<RowRecord>> SFTPSession::directoryContentsAtPath(const QString &p)
{
    Exchange exchange(this);
    if (!exchange.held())
        return std::nullopt;
    // An empty path means the current folder, here and for location below, so the rows are named
    // from the folder that was listed.
    auto text = getDirectory(p);
    if (!text)
        return std::nullopt;
    const auto entries = ftp::FTPParser::defaultParser().simpleParseListFromFTPString(*text, ftp::SystemUnix);
    const bool hidden = UserDefaults::standard().boolForKey(pf::keys::PanefluxVisualisationMode, false);
    const QString location = p.isEmpty() ? currentFolder() : p;
    // Part files that uploads of instances that died left here go first.
    QStringList removed;
    // The listing may have come from the cache, so the connection is checked before files are
    // looked up and removed.
    if (usable()) {
        removed = sweepPartFiles(
            QStringLiteral("sftp"), location,
            [&](const QString &name) -> std::optional<quint64> {
                for (const ftp::FTPListingEntry &e : entries)
                    if (e.type == ftp::FTPListingEntry::File && e.name == name)
                        return e.realSize;
                return std::nullopt;
            },
            [&](const QString &p) {
                // Only clear answers change the state: There needs a file whose size the server
                // tells, Gone needs a definite "no such file". In all other cases the result goes
                // back as it was made.
                serverParts::LookedUp found;
                if (!usable())
                    return found;
                if (const auto attrs = m_client->stat(path(p), true)) {
                    if (!attrs->isDirectory() && (attrs->flags & ATTR_SIZE)) {
                        found.state = serverParts::LookedUp::There;
                        found.size = attrs->size;
                    }
                } else if (const auto there = m_client->exists(path(p)); there && !*there) {
                    found.state = serverParts::LookedUp::Gone;
                }
                return found;
            },
            [&](const QString &p) { return usable() && m_client->statusRequest(FXP_REMOVE, path(p)) == 0; });
        // The cached text still names the files just removed, so it is thrown away; the rows of
        // this call leave them out below.
        if (!removed.isEmpty() && m_cache)
            m_cache->destroyForPath(location);
    }
    std::vector<RowRecord> rows;
    rows.reserve(entries.size());
    for (const ftp::FTPListingEntry &e : entries) {
        if (!removed.isEmpty() && removed.contains(e.name))
            continue;
        // STAT follows the link: its target decides.
        ftp::appendListingRow(e, location, hidden, [&](const ftp::FTPListingEntry &link) {
            // Without a usable connection a link counts as no folder. Otherwise the question costs
            // a round trip to the server for the link asked about.
            if (!usable())
                return false;
            const auto attrs = m_client->stat(path(listingPath(location, link.name)));
            return attrs && attrs->isDirectory();
        }, rows);
    }
    return rows;
}

std::optional<RowRecord> SFTPSession::getAttributesForItemAtPath(const QString &p)
{
    // The answer is taken from the parent folder's listing, possibly a cached one, so it can be as
    // old as that listing. A name that is not in it gives no value.
    auto text = getDirectory(paths::parent(p));
    if (!text)
        return std::nullopt;
    const auto entries = ftp::FTPParser::defaultParser().dictionaryFromParsedListFromFTPStream(*text, ftp::SystemUnix);
    const auto it = entries.constFind(paths::lastComponent(p));
    if (it == entries.constEnd())
        return std::nullopt;
    return ftp::itemRecord(*it, p);
}

bool SFTPSession::renamePath(const QString &from, const QString &to)
{
    if (renamePathCheck(from, to) != 0)
        return false;
    // A rename can also move an item, so both the folder it left and the one it entered are out of
    // date.
    reloadPath(paths::parent(from));
    reloadPath(paths::parent(to));
    return true;
}

bool SFTPSession::deletePath(const QString &p)
{
    // REMOVE is tried first and RMDIR when it fails, so the caller need not know which kind of
    // item it has. RMDIR takes only empty folders; when both fail, the last reply is the one about
    // the directory.
    if (!DELE(p) && !RMD(p))
        return false;
    reloadPath(paths::parent(p));
    return true;
}

bool SFTPSession::createDirectory(const QString &p)
{
    if (!makeDir(p))
        return false;
    reloadPath(paths::parent(p));
    return true;
}

int SFTPSession::downloadFileFrom(const QString &p, const QString &local, TransferCounter *callBack)
{
    return getFileFromServer(p, local, 0, callBack);
}

int SFTPSession::uploadFileTo(const QString &p, const QString &local, TransferCounter *callBack)
{
    const int rc = putFileToServer(p, local, callBack);
    // Done after a failure too: the upload may have left its part file in the folder or already
    // removed the old file.
    reloadPath(paths::parent(p));
    return rc;
}

void SFTPSession::reloadPath(const QString &p)
{
    // Nothing is fetched here; the folder is read from the server again when its listing is next
    // asked for.
    forgetListing(p);
}

} // namespace pf
