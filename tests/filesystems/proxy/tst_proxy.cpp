// FTP through proxies against real peers on loopback: squid in front of
// pyftpdlib for ftp:// URLs through HTTP, dante (CONNECT and BIND) and
// microsocks (CONNECT only) for SOCKS5, and scripted misbehaving proxies.
#include "proxypeers.h"
#include "../../operations/opstest.h"

#include "base/filenames.h"
#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/proxy/ftphttpproxy.h"
#include "filesystems/proxy/socks5ftpsession.h"
#include "operations/fsupload.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace pf;
using namespace ftptest;
using namespace proxytest;

namespace {

// Reserved characters, a blank and a letter beyond ASCII: each must reach
// the server as it is.
const QString kPassword = QStringLiteral("p@ss:w/rd ?#%\u00e9");

// Everything the protocol log got since the test began.
QString g_seen;

// Drains the pending log text and also appends it to g_seen. A check can so look at just the lines
// since the last call, while a test can still search everything logged since init(). Read the log
// through this function: text taken straight from the controller would be missing from g_seen.
QString takeLog()
{
    const QString text = LogController::sharedInstance().takePending();
    g_seen += text;
    return text;
}

// The folder an FTP server serves, removed with the object. Tests declare it before the servers
// and proxies, so that C++ destroys it after them and no server loses its root while it runs.
struct Root {
    QTemporaryDir dir;
    QString path(const QString &rel) const { return dir.filePath(rel); }
};

// Sorted, so that comparisons do not depend on the order in which the server lists. A failed
// listing (nullopt) gives the same empty list as an empty folder; where that matters, check the
// optional itself first.
QStringList names(const std::optional<std::vector<RowRecord>> &rows)
{
    QStringList out;
    if (rows)
        for (const RowRecord &r : *rows)
            out << r.name;
    out.sort();
    return out;
}

// Gives a session that is set up for the proxy, or null if loginToHost() fails. Login sends
// nothing here, so a non-null result does not show that the proxy or the server can be reached;
// the first listing or transfer shows that.
std::shared_ptr<FTPHTTPProxy> httpSession(int proxyPort, int ftpPort, const QString &password = kPassword)
{
    auto s = std::make_shared<FTPHTTPProxy>();
    s->setTimeout(20000);
    s->setProxyAddress(QStringLiteral("127.0.0.1"));
    s->setProxyPort(proxyPort);
    if (s->loginToHost(QStringLiteral("127.0.0.1"), ftpPort, QString(), QStringLiteral("tester"), password,
                       FTPSession::Passive) != 0)
        return nullptr;
    return s;
}

// Unlike the HTTP variant, this login really connects through the proxy. On failure the caller
// gets null and the session is dropped together with its lastError(); rc is filled before that, so
// the login's code survives. A test that needs the error text has to build its own session.
std::shared_ptr<Socks5FTPSession> socksSession(int proxyPort, int ftpPort, int conType, int *rc = nullptr,
                                               const QString &host = QStringLiteral("127.0.0.1"))
{
    auto s = std::make_shared<Socks5FTPSession>();
    s->setTimeout(10000);
    s->setProxyAddress(QStringLiteral("127.0.0.1"));
    s->setProxyPort(proxyPort);
    const int r = s->loginToHost(host, ftpPort, QString(), QStringLiteral("tester"), kPassword, conType);
    if (rc)
        *rc = r;
    return r == 0 ? s : nullptr;
}

// Upload then download of the same bytes; both byte-identical.
void roundTrip(FTPSession &s, const Root &root, qint64 size)
{
    // A failed check returns from this helper only: QtTest marks the test as failed, but the
    // calling test goes on with its next line.
    QTemporaryDir local;
    const QByteArray data = randomBytes(size, 5);
    QVERIFY(writeFile(local.filePath(QStringLiteral("up.bin")), data));
    TransferCounter up{0};
    QCOMPARE(s.uploadFileTo(QStringLiteral("/up.bin"), local.filePath(QStringLiteral("up.bin")), &up), 0);
    // The counter must equal the file's size exactly, so it may count the file's bytes only, not
    // request heads or other protocol text.
    QCOMPARE(up.load(), quint64(data.size()));
    QVERIFY(readFile(root.path(QStringLiteral("up.bin"))) == data);
    // The target already holds text, so the comparison below also fails if the download appends to
    // the file instead of replacing its contents.
    QVERIFY(writeFile(local.filePath(QStringLiteral("down.bin")), "old contents that are longer"));
    TransferCounter down{0};
    QCOMPARE(s.downloadFileFrom(QStringLiteral("/up.bin"), local.filePath(QStringLiteral("down.bin")), &down), 0);
    QCOMPARE(down.load(), quint64(data.size()));
    QVERIFY(readFile(local.filePath(QStringLiteral("down.bin"))) == data);
}

} // namespace

// Each test starts the servers and proxies it needs on fresh ports and stops them as its locals
// go, so tests do not share peers. What they do share is the process-wide protocol log with
// g_seen, which init() empties, and the listing cache on disk.
class TestProxy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this before each test function and before each data row. The order counts:
    // takeLog() moves leftovers of the previous test into g_seen, and only then is g_seen cleared.
    void init()
    {
        takeLog();
        g_seen.clear();
    }

    // ---- HTTP proxy (squid) -------------------------------------------------------

    // Browse, download and upload through squid; what cannot be asked
    // through it fails with its text; the password never reaches the log.
    void squidBrowseAndTransfer()
    {
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("sp ace")));
        QVERIFY(writeFile(root.path(QStringLiteral("a.txt")), "hello"));
        QVERIFY(writeFile(root.path(QStringLiteral("sp ace/caf\u00e9 & co.txt")), "inner bytes"));
        PyServer ftp({"--root", root.dir.path(), "--password", kPassword});
        Squid squid;
        QVERIFY(ftp.port() > 0);
        QVERIFY2(squid.port() > 0, "squid did not start");
        auto s = httpSession(squid.port(), ftp.port());
        QVERIFY(s);
        QVERIFY2(!takeLog().contains(QLatin1String("Sending request")), "logging in sends nothing");

        QCOMPARE(names(s->directoryContentsAtPath(QStringLiteral("/"))), (QStringList{"a.txt", "sp ace"}));
        // squid repeats the URL in its page; the cached copy on disk holds no password.
        QDirIterator cached(ftp::FTPCacher::cacheRoot(), QDir::Files, QDirIterator::Subdirectories);
        // Counts the cached pages that really are squid's listing. Only "/" has been listed so
        // far, so exactly one is expected; without this count the password check in the loop would
        // also pass on an empty cache folder.
        int pages = 0;
        while (cached.hasNext()) {
            const QByteArray page = readFile(cached.next());
            // Looks for both spellings: "@" becomes "%40" in a URL, so the password's start would
            // show up there as "p%40ss".
            QVERIFY(!page.contains("p%40ss") && !page.contains("p@ss"));
            pages += page.contains("Directory: ftp://127.0.0.1") ? 1 : 0;
        }
        QCOMPARE(pages, 1);
        QCOMPARE(names(s->directoryContentsAtPath(QStringLiteral("/sp ace"))),
                 (QStringList{QStringLiteral("caf\u00e9 & co.txt")}));
        // Listed again: from the cache, nothing sent.
        takeLog();
        QVERIFY(s->getDirectory(QStringLiteral("/sp ace")));
        QCOMPARE(s->lastReply(), QStringLiteral("HTTP 200 Ok!"));
        QVERIFY(!takeLog().contains(QLatin1String("GET ")));

        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("c.txt"));
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/sp ace/caf\u00e9 & co.txt"), target, nullptr), 0);
        QCOMPARE(readFile(target), QByteArray("inner bytes"));

        // 10 * 1024 * 1024 + 3 is 10485763 bytes, an odd number, so a transfer in blocks of any
        // even size ends with a partly filled block.
        roundTrip(*s, root, 10 * 1024 * 1024 + 3);
        // After the upload the next listing bypasses the proxy's cache,
        // the one after it does not.
        takeLog();
        // Both listings run before the log is read, so the count of 1 covers the pair: 0 would
        // mean that the upload did not ask for a fresh listing, 2 that the request for one was not
        // dropped after its first use.
        QVERIFY(names(s->directoryContentsAtPath(QStringLiteral("/"))).contains(QStringLiteral("up.bin")));
        QVERIFY(s->directoryContentsAtPath(QStringLiteral("/sp ace/")));
        QCOMPARE(takeLog().count(QLatin1String("Pragma: no-cache")), 1);

        // Pairs a call with the exact text it must leave in lastError(). The call is a lambda so
        // that it runs inside the loop, right before its own text is checked; run earlier, a later
        // refusal would have overwritten the error.
        struct Refused {
            std::function<bool()> call;
            const char *text;
        };
        const Refused refused[] = {
            {[&] { return s->renamePath(QStringLiteral("/a.txt"), QStringLiteral("/b.txt")); },
             "Sorry, can't rename through HTTP proxy."},
            {[&] { return s->createDirectory(QStringLiteral("/new")); }, "Sorry, can't make directory through HTTP proxy."},
            {[&] { return s->CHMOD(QStringLiteral("755 /a.txt")); },
             "Sorry, can't change permissions through HTTP proxy."},
        };
        for (const Refused &r : refused) {
            QVERIFY(!r.call());
            QCOMPARE(s->lastError(), QLatin1String(r.text));
        }
        // The refusals must not have touched the server: the file keeps its old name and the new
        // folder was not made.
        QVERIFY(QFile::exists(root.path(QStringLiteral("a.txt"))));
        QVERIFY(!QFile::exists(root.path(QStringLiteral("new"))));

        // squid 5 does not carry DELETE to FTP servers: the refusal is
        // reported and the server still lists the file.
        if (!s->deletePath(QStringLiteral("/a.txt"))) {
            QVERIFY2(s->lastError().startsWith(QLatin1String("HTTP/")), qPrintable(s->lastError()));
            QVERIFY(QFile::exists(root.path(QStringLiteral("a.txt"))));
            // Without the reload the listing could come from the session's cache, as "/sp ace" did
            // above, and would say nothing about what the server holds now.
            s->reloadPath(QStringLiteral("/"));
            QVERIFY(names(s->directoryContentsAtPath(QStringLiteral("/"))).contains(QStringLiteral("a.txt")));
        } else {
            // If the proxy does carry the DELETE, the file must be gone both from a fresh listing
            // and from the disk. Either outcome passes, as long as the session's answer agrees
            // with the server.
            s->reloadPath(QStringLiteral("/"));
            QVERIFY(!names(s->directoryContentsAtPath(QStringLiteral("/"))).contains(QStringLiteral("a.txt")));
            QVERIFY(!QFile::exists(root.path(QStringLiteral("a.txt"))));
        }

        // A second connection made from the session's dictionary goes
        // through the same proxy.
        auto second = std::dynamic_pointer_cast<FTPHTTPProxy>(s->newSession());
        QVERIFY(second);
        // The new session gets no proxy settings from the test, so the dictionary has to carry
        // them along with the server and the login; the port check below confirms it.
        QCOMPARE(second->loginFromDictionary(s->dictionary()), 0);
        QCOMPARE(second->proxyPort(), squid.port());
        QVERIFY(writeFile(local.filePath(QStringLiteral("second")), "second upload"));
        QCOMPARE(second->uploadFileTo(QStringLiteral("/sp ace/second"), local.filePath(QStringLiteral("second")), nullptr), 0);
        QCOMPARE(readFile(root.path(QStringLiteral("sp ace/second"))), QByteArray("second upload"));

        // Called for its side effect: it moves the last pending lines into g_seen, which then
        // holds the whole test's log, including the parts that earlier calls took.
        takeLog();
        const QString log = g_seen;
        // These two checks come first to show that requests and their masked header were logged at
        // all; otherwise the absence checks below would pass on an empty log. Those look for the
        // password in three forms: Base64 with the user name, plain, and percent-encoded.
        QVERIFY(log.contains(QLatin1String("GET ftp://tester@127.0.0.1:")));
        QVERIFY(log.contains(QLatin1String("Authorization: Basic *****")));
        QVERIFY(!log.contains(QString::fromLatin1(QByteArray("tester:").append(kPassword.toUtf8()).toBase64())));
        QVERIFY(!log.contains(kPassword));
        QVERIFY(!log.contains(QLatin1String("p%40ss")));
        // squid logs every URL it was asked for: none holds the password.
        QTRY_VERIFY_WITH_TIMEOUT(squid.accessLog().contains("PUT ftp://tester@127.0.0.1:"), 10000);
        // Read once, after the wait above has seen a PUT entry, so that both searches look at the
        // same text and that text is not empty.
        const QByteArray access = squid.accessLog();
        QVERIFY(!access.contains("p%40ss") && !access.contains("p@ss"));
        s->terminateSession();
        second->terminateSession();
    }

    // Through squid to vsftpd (which sends and takes names as raw bytes):
    // a name that is not UTF-8 is listed and fetched by its own bytes, not
    // as its look-alike beside it. A start folder given from the server's
    // root is reached there, not below the login folder; one that is not
    // there is named in the error.
    void squidByteNamesAndRootFolders()
    {
        Root root;
        // Paths are built as bytes here because a QString cannot carry the byte 0xFE through the
        // usual UTF-8 encoding; for the same reason the files are made with ::open and not with
        // writeFile().
        const QByteArray base = QFile::encodeName(root.dir.path()) + '/';
        // Not "\xff": squid doubles it as the Telnet IAC (RFC 959), which
        // vsftpd does not undo.
        const QByteArray latin = "name\xfe.txt", lookalike = "name\xef\xbf\xbd.txt";
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(writeFile(root.path(QStringLiteral("sub/inner.txt")), "inner"));
        // Each file's content says which one it is. The second name holds EF BF BD, the UTF-8 form
        // of U+FFFD, which decoders put in place of an invalid byte. A session that decodes 0xFE
        // and encodes the result again would therefore fetch "lookalike" instead of "latin".
        const QList<std::pair<QByteArray, QByteArray>> files{{latin, "latin"}, {lookalike, "lookalike"}};
        for (const auto &[name, data] : files) {
            const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
            ::close(fd);
        }
        // Removes the two files by their bytes, since removal through QString names cannot be
        // relied on for a name that is not UTF-8. The guard also runs when a check returns early,
        // and it runs before root is destroyed because it is declared later.
        const auto tidy = qScopeGuard([&] {
            ::unlink((base + latin).constData());
            ::unlink((base + lookalike).constData());
        });
        // QTemporaryDir creates its folder for the owner alone. Each hex digit 7 grants read,
        // write and enter to one class of users, so the server's anonymous user can get in.
        QFile::setPermissions(root.dir.path(), QFile::Permissions(0x7777)); // anonymous users list it
        Vsftpd ftp(root.dir.path());
        Squid squid;
        QVERIFY(ftp.port() > 0);
        QVERIFY2(squid.port() > 0, "squid did not start");
        // Logs in anonymously, with empty user and password, and returns null on failure. An empty
        // startDir means the login folder, a path from "/" one counted from the server's root.
        const auto login = [&](const QString &startDir) {
            auto s = std::make_shared<FTPHTTPProxy>();
            s->setTimeout(20000);
            s->setProxyAddress(QStringLiteral("127.0.0.1"));
            s->setProxyPort(squid.port());
            return s->loginToHost(QStringLiteral("127.0.0.1"), ftp.port(), startDir, QString(), QString(),
                                  FTPSession::Passive) == 0 ? s : nullptr;
        };

        // No start folder: the login folder, the entries by their bytes.
        auto s = login(QString());
        QVERIFY(s);
        const auto rows = s->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY2(rows, qPrintable(s->lastError()));
        QList<QByteArray> listed;
        for (const RowRecord &r : *rows)
            listed << r.rawPath();
        // Sorted by byte value to make the order fixed: 0xEF comes before 0xFE, and "/n" before
        // "/s".
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, (QList<QByteArray>{"/name\xef\xbf\xbd.txt", "/name\xfe.txt", "/sub"}));
        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("f"));
        QVERIFY(writeFile(target, QByteArray()));
        // editableText() turns the raw bytes into text that the session can turn back into the
        // same bytes. The "%FE" in the logged request and the content "latin" confirm that the
        // byte made the whole trip.
        QCOMPARE(s->downloadFileFrom(fileNames::editableText("/" + latin), target, nullptr), 0);
        QCOMPARE(readFile(target), QByteArray("latin"));
        QVERIFY(takeLog().contains(QLatin1String("/name%FE.txt HTTP/1.")));
        s->terminateSession();

        // The start folder from the server's root (vsftpd runs unconfined
        // here: its root is the machine's), and a copy's second session
        // made from the first one's record reads paths the same way.
        const QString sub = root.dir.path() + QStringLiteral("/sub");
        auto r = login(sub);
        QVERIFY(r);
        QCOMPARE(names(r->directoryContentsAtPath(sub)), QStringList{"inner.txt"});
        auto second = std::dynamic_pointer_cast<FTPHTTPProxy>(r->newSession());
        QCOMPARE(second->loginFromDictionary(r->dictionary()), 0);
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(second->downloadFileFrom(sub + QStringLiteral("/inner.txt"), target, nullptr), 0);
        QCOMPARE(readFile(target), QByteArray("inner"));
        r->terminateSession();
        second->terminateSession();

        // Login succeeds even for a folder that does not exist, because nothing is sent yet. The
        // error comes with the first listing, where the empty path stands for the start folder.
        auto missing = login(root.dir.path() + QStringLiteral("/gone"));
        QVERIFY(missing);
        QVERIFY(!missing->getDirectory(QString()));
        const QString e = missing->lastError();
        QVERIFY2(e.contains(QStringLiteral("\u201c%1/gone/\u201d was not found").arg(root.dir.path())), qPrintable(e));
        QVERIFY2(e.contains(QLatin1String("404")), qPrintable(e));
        missing->terminateSession();
    }

    void unreachableProxy()
    {
        // freePort() gives a port on which nothing listens, so the connection is refused at once
        // instead of running into the timeout. The FTP port 21 is not contacted, as the attempt
        // ends at the proxy.
        auto s = httpSession(freePort(), 21);
        QVERIFY(s); // logging in sends nothing
        QVERIFY(!s->getDirectory(QString()));
        QCOMPARE(s->lastError(), QStringLiteral("Sorry, but FTP session cannot initialize. Failed connect to 127.0.0.1"));
        // A failed action must release the session too; one left busy could not be told from one
        // still at work.
        QVERIFY(!s->isBusy());
    }

    // Proxies that cut, split, stall or break the protocol.
    void misbehavingHttpProxies_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("content"); // empty: the download fails
        // A part of the text expected in lastError(); it stays empty in the rows that succeed and
        // is not looked at there.
        QTest::addColumn<QString>("error");
        QTest::newRow("head split across reads") << "split" << QByteArray("hello world") << QString();
        QTest::newRow("202 succeeds") << "status:202" << QByteArray("ok") << QString();
        QTest::newRow("203 fails") << "status:203" << QByteArray() << "HTTP/1.0 203 Said So";
        QTest::newRow("cut before Content-Length") << "short" << QByteArray() << "incomplete";
        QTest::newRow("chunked") << "chunked" << QByteArray() << "chunks";
        QTest::newRow("endless head") << "endless" << QByteArray() << "too long";
    }
    void misbehavingHttpProxies()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        Fake proxy({"--http", mode});
        QVERIFY(proxy.port() > 0);
        // 2121 is not the FTP default, so it has to appear in the requested URL. With port 21 the
        // URL carries no port, as the lines expected in noCacheAfterUpload() show.
        auto s = httpSession(proxy.port(), 2121);
        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("f"));
        QVERIFY(writeFile(target, "previous"));
        const int rc = s->downloadFileFrom(QStringLiteral("/dir/f"), target, nullptr);
        if (content.isEmpty()) {
            QCOMPARE(rc, TransferResult::Failed);
            QVERIFY2(s->lastError().contains(error), qPrintable(s->lastError()));
        } else {
            QCOMPARE(rc, 0);
            QCOMPARE(readFile(target), content);
        }
        QVERIFY(!s->isBusy());
        // The request as the proxy got it: HTTP/1.0, the server's port in
        // the URL, the password in the Authorization header only.
        QVERIFY(proxy.requests().startsWith("GET ftp://tester@127.0.0.1:2121/dir/f HTTP/1.0\r\n"));
        QVERIFY(proxy.requests().contains("\r\nAuthorization: Basic " + QByteArray("tester:").append(kPassword.toUtf8()).toBase64()
                                          + "\r\n"));
        const QString log = takeLog();
        QVERIFY(log.contains(QLatin1String("Authorization: Basic *****")));
        QVERIFY(!log.contains(QLatin1String("p%40ss")) && !log.contains(kPassword));
    }

    // Replace through squid: the proxy writes the server's file itself, so
    // the Replace question says that a failed upload leaves it cut, and
    // after the server resets the upload the error says that the file on
    // the server is now cut.
    void squidReplaceWarnsAndSaysWhatIsCut()
    {
        Root root;
        const QByteArray old = randomBytes(3 * 1024 * 1024, 41);
        QVERIFY(writeFile(root.path(QStringLiteral("victim.bin")), old));
        // The new file has 8 * 1024 * 1024 = 8388608 bytes, far more than the 1000000 given here,
        // so the upload is cut in the middle and not after its end.
        PyServer ftp({"--root", root.dir.path(), "--password", kPassword, "--cut-stor", "1000000"});
        Squid squid;
        QVERIFY(ftp.port() > 0);
        QVERIFY2(squid.port() > 0, "squid did not start");
        auto s = httpSession(squid.port(), ftp.port());
        QVERIFY(s);
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(QStringLiteral("victim.bin")), randomBytes(8 * 1024 * 1024, 42)));
        pf::FSUpload op;
        optest::ScriptedView view;
        // The operation is a local variable, so it must not delete itself when it finishes.
        op.setAutoDelete(false);
        view.attach(&op);
        op.setView(&view);
        view.answers = {OperationAnswer::Do, OperationAnswer::Skip}; // Replace, then Ignore
        // The spy has to exist before the operation starts, or a quick finish would be missed. The
        // wait below tests the count first for a similar reason: wait() looks for a further signal
        // and would time out if finished() had already come.
        QSignalSpy done(&op, &DynamicOperation::finished);
        op.doSupposedOperation(s, {local.filePath(QStringLiteral("victim.bin"))}, QStringLiteral("/"), nullptr, nullptr,
                               false);
        QVERIFY(done.count() > 0 || done.wait(60000));
        QVERIFY(view.prompts.size() >= 1);
        QCOMPARE(view.prompts[0].titleLine, QStringLiteral("Item already exists"));
        QVERIFY2(view.prompts[0].explanation.contains(QLatin1String("leaves that file cut")),
                 qPrintable(view.prompts[0].explanation));
        QCOMPARE(view.prompts.size(), 2);
        QCOMPARE(view.prompts[1].titleLine, QStringLiteral("Can't upload file"));
        QVERIFY2(view.prompts[1].explanation.startsWith(QStringLiteral("The server's \u201cvictim.bin\u201d is now cut")),
                 qPrintable(view.prompts[1].explanation));
        // The server's old file has really been damaged, so the message about the cut file is true
        // and not just a guess after an error.
        QVERIFY(readFile(root.path(QStringLiteral("victim.bin"))) != old);
    }

    // Pragma: no-cache goes with the first listing after a change only.
    void noCacheAfterUpload()
    {
        Fake proxy({"--http", "ok"});
        auto s = httpSession(proxy.port(), 21);
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(QStringLiteral("u")), "12345"));
        QVERIFY(s->getDirectory(QStringLiteral("/a")));
        QCOMPARE(s->uploadFileTo(QStringLiteral("/a/u"), local.filePath(QStringLiteral("u")), nullptr), 0);
        QVERIFY(s->noCache());
        QVERIFY(s->getDirectory(QStringLiteral("/b")));
        QVERIFY(s->getDirectory(QStringLiteral("/c")));
        const QList<QByteArray> requests = proxy.requests().split('\n');
        QStringList lines;
        for (const QByteArray &l : requests)
            if (l.startsWith("GET ") || l.startsWith("PUT ") || l.startsWith("Pragma"))
                lines << QString::fromLatin1(l.trimmed()).section(QLatin1Char('@'), -1);
        QCOMPARE(lines, (QStringList{"127.0.0.1/a/ HTTP/1.0", "127.0.0.1/a/u HTTP/1.0", "127.0.0.1/b/ HTTP/1.0",
                                     "Pragma: no-cache", "127.0.0.1/c/ HTTP/1.0"}));
        QVERIFY(proxy.requests().contains("Content-Length: 5\r\nConnection: close\r\n\r\n12345"));
    }

    void stopEndsAProxyWait()
    {
        Fake proxy({"--http", "silent"});
        auto s = httpSession(proxy.port(), 21);
        // The timeout is far above the 5 seconds allowed below, so a quick return can come only
        // from abortAction(), not from the timeout. The call comes from a second thread because
        // getDirectory() blocks this one; the 300 ms let it get into its wait first.
        s->setTimeout(120000);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s->abortAction();
        });
        QElapsedTimer t;
        t.start();
        QVERIFY(!s->getDirectory(QStringLiteral("/")));
        stopper.join();
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(!s->isBusy());
    }

    // ---- SOCKS5 ------------------------------------------------------------------

    void socksRoundTrip_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<int>("conType");
        QTest::newRow("dante, passive (CONNECT)") << "dante" << int(FTPSession::Passive);
        QTest::newRow("dante, active (BIND)") << "dante" << int(FTPSession::Active);
        // There is no active row for microsocks because it cannot BIND; socksWithoutBind() covers
        // that case.
        QTest::newRow("microsocks, passive") << "microsocks" << int(FTPSession::Passive);
    }
    void socksRoundTrip()
    {
        QFETCH(QString, proxy);
        QFETCH(int, conType);
        std::unique_ptr<Peer> peer;
        if (proxy == QLatin1String("dante"))
            peer = std::make_unique<Dante>();
        else
            peer = std::make_unique<Microsocks>();
        QVERIFY2(peer->port() > 0, "the proxy did not start");
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("pub")));
        PyServer ftp({"--root", root.dir.path(), "--password", kPassword});
        auto s = socksSession(peer->port(), ftp.port(), conType);
        QVERIFY(s);
        QVERIFY(takeLog().contains(QLatin1String("Socks v5 connected Ok!\n")));
        QCOMPARE(names(s->directoryContentsAtPath(QStringLiteral("/"))), (QStringList{"pub"}));
        roundTrip(*s, root, 10 * 1024 * 1024 + 1);
        QVERIFY(s->createDirectory(QStringLiteral("/pub/new")));
        QVERIFY(s->renamePath(QStringLiteral("/up.bin"), QStringLiteral("/pub/new/moved.bin")));
        QVERIFY(QFile::exists(root.path(QStringLiteral("pub/new/moved.bin"))));
        const QString log = takeLog();
        // PORT must name the proxy's address, and PASV must be absent: falling back to passive
        // mode would make the transfers work without testing BIND at all.
        if (conType == FTPSession::Active) {
            QVERIFY(log.contains(QLatin1String("> PORT 127,0,0,1,")));
            QVERIFY(!log.contains(QLatin1String("PASV")));
        }
        QVERIFY(!log.contains(kPassword));

        // A second connection from the dictionary goes through the proxy too.
        auto second = std::dynamic_pointer_cast<Socks5FTPSession>(s->newSession());
        QVERIFY(second);
        QCOMPARE(second->loginFromDictionary(s->dictionary()), 0);
        // The log was emptied above, so this line can only come from the second session's own
        // login.
        QVERIFY(takeLog().contains(QLatin1String("Socks v5 connected Ok!\n")));
        second->terminateSession();
        s->terminateSession();
    }

    // microsocks cannot BIND: active mode fails with the proxy's reason.
    void socksWithoutBind()
    {
        Microsocks proxy;
        Root root;
        PyServer ftp({"--root", root.dir.path(), "--password", kPassword});
        // Login succeeds because the control connection needs CONNECT only. BIND is first asked
        // for when the listing needs a data connection, so the failure shows up there.
        auto s = socksSession(proxy.port(), ftp.port(), FTPSession::Active);
        QVERIFY(s);
        QVERIFY(!s->getDirectory(QStringLiteral("/")));
        QVERIFY2(s->lastError().contains(QLatin1String("SOCKS")), qPrintable(s->lastError()));
        QVERIFY(!s->isBusy());
    }

    // A proxy that takes only logins (microsocks with a user, dante with
    // "socksmethod: username"): the error the user reads says so.
    void socksLoginOnlyProxyRefused_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::newRow("microsocks") << "microsocks";
        QTest::newRow("dante") << "dante";
    }
    void socksLoginOnlyProxyRefused()
    {
        QFETCH(QString, proxy);
        // Constructing a peer starts its program, so the optionals make sure that only the proxy
        // named by the row runs.
        std::optional<Dante> dante;
        std::optional<Microsocks> microsocks;
        if (proxy == QLatin1String("dante"))
            dante.emplace(QByteArrayLiteral("username"));
        else
            microsocks.emplace(QStringLiteral("someone"), QStringLiteral("pw"));
        const int port = dante ? dante->port() : microsocks->port();
        QVERIFY(port > 0);
        // Built by hand because socksSession() returns null after a failed login, and the error
        // text checked below would be lost with the session.
        auto s = std::make_shared<Socks5FTPSession>();
        s->setTimeout(10000);
        s->setProxyAddress(QStringLiteral("127.0.0.1"));
        s->setProxyPort(port);
        QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), 21, QString(), QStringLiteral("tester"), kPassword,
                                FTPSession::Passive),
                 -1);
        QVERIFY2(s->lastError().contains(QLatin1String("requires a user name and password")), qPrintable(s->lastError()));
        QVERIFY(!takeLog().contains(kPassword));
    }

    // What the proxy is asked and what its replies may hold.
    void socksAddressTypes_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("replyType");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("request");
        // The request in hex: version 05, command 01 (CONNECT), 00, address type 01 (IPv4), then
        // 7f000001 for 127.0.0.1. The name row has type 03, length 09 and the nine letters of
        // "localhost", so the name goes to the proxy unresolved. The port that follows changes
        // from run to run, which is why the test compares only the beginning.
        const QByteArray ipv4 = "REQUEST 050100017f000001";
        const QByteArray name = "REQUEST 05010003096c6f63616c686f7374";
        QTest::newRow("dotted address, IPv4 reply") << "127.0.0.1" << 1 << true << ipv4;
        QTest::newRow("name, name reply") << "localhost" << 3 << true << name;
        // An IPv6 address takes 16 bytes where IPv4 takes 4. Bytes of the reply left unread would
        // be taken for the start of the FTP server's greeting, so a login that works shows that
        // the reply was read to its end.
        QTest::newRow("IPv6 reply consumed whole") << "127.0.0.1" << 4 << true << ipv4;
        QTest::newRow("unknown reply type") << "127.0.0.1" << 9 << false << ipv4;
    }
    void socksAddressTypes()
    {
        QFETCH(QString, host);
        QFETCH(int, replyType);
        QFETCH(bool, ok);
        QFETCH(QByteArray, request);
        Root root;
        PyServer ftp({"--root", root.dir.path(), "--password", kPassword});
        Fake proxy({"--socks", "relay", "--atype", QString::number(replyType)});
        int rc = 0;
        auto s = socksSession(proxy.port(), ftp.port(), FTPSession::Passive, &rc, host);
        QCOMPARE(bool(s), ok);
        QVERIFY(proxy.requests().startsWith("GREETING 050100\n" + request));
        if (ok) {
            QVERIFY(s->getDirectory(QStringLiteral("/")));
            s->terminateSession();
        } else {
            QCOMPARE(rc, -1);
            QVERIFY(takeLog().contains(QLatin1String("unknown address type 9")));
        }
    }

    // PORT after BIND names the proxy's port high byte first.
    void portAfterBind()
    {
        Root root;
        PyServer ftp({"--root", root.dir.path(), "--password", kPassword});
        // 4660 is 18 * 256 + 52, so the port must be sent as "18,52". The two bytes differ, so a
        // swapped order would give "52,18" and fail.
        Fake proxy({"--socks", "relay", "--bind-port", "4660"});
        auto s = socksSession(proxy.port(), ftp.port(), FTPSession::Active);
        QVERIFY(s);
        // The listing is expected to fail; what counts is what was sent before that: the PORT line
        // to the server and the BIND request to the proxy.
        QVERIFY(!s->getDirectory(QStringLiteral("/")));
        QVERIFY(takeLog().contains(QLatin1String("> PORT 127,0,0,1,18,52\n")));
        QVERIFY(proxy.requests().contains("REQUEST 050200017f0000010000"));
    }
};

PF_TEST_MAIN_CORE(TestProxy)
#include "tst_proxy.moc"
