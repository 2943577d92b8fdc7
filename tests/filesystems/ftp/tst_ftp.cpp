// The FTP session against real servers on loopback: pyftpdlib (with
// scripted behaviours) and small raw servers that misbehave.
#include "ftpservers.h"
#include "../../operations/opstest.h"
#include "../../panels/support/recordingservices.h"
#include "fusemount.h"

#include "base/privatedir.h"
#include "base/userdefaults.h"
#include "filesystems/serverparts.h"
#include "base/requeststop.h"
#include "filesystems/ftp/ftpsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "base/filenames.h"
#include "operations/fsdelete.h"
#include "operations/fsupload.h"
#include "operations/operationtexts.h"
#include "operations/multirenamerun.h"
#include "operations/unixfsproxy.h"
#include "operations/unpack.h"
#include "panels/keys.h"
#include "panels/textpaths.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pf;
using namespace ftptest;

namespace {

QString takeLog()
{
    return LogController::sharedInstance().takePending();
}

struct Root {
    QTemporaryDir dir;
    QString path(const QString &rel) const { return dir.filePath(rel); }
    QByteArray bytes(const QByteArray &rel) const { return QFile::encodeName(dir.path()) + '/' + rel; }
};

bool writeBytesPath(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    ::close(fd);
    return ok;
}

QByteArray readBytesPath(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "(missing)";
    return f.readAll();
}

// An operation run headless on a session, waited for.
template <typename Op>
bool runOp(Op &op, optest::ScriptedView &view, const std::shared_ptr<FTPSession> &fs, const QStringList &paths,
           const QString &dest)
{
    op.setAutoDelete(false);
    view.attach(&op);
    op.setView(&view);
    QSignalSpy done(&op, &DynamicOperation::finished);
    op.doSupposedOperation(fs, paths, dest, nullptr, nullptr, false);
    return done.count() > 0 || done.wait(60000);
}

// Whether an upload over old (the file "victim.bin" in folder) has got
// under way on the server: the old file changed, or another file there
// holds at least `least` bytes.
bool uploadUnderWay(const QString &folder, const QByteArray &old, qint64 least = 256 * 1024)
{
    const QDir dir(folder);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (fi.fileName() == QLatin1String("victim.bin")) {
            if (readFile(fi.filePath()) != old)
                return true;
        } else if (fi.size() >= least) {
            return true;
        }
    }
    return false;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A writer for a FIFO that an upload reads as its local file, opened once
// the reader has it open; blocking after that.
int openFifoWriter(const QByteArray &fifo)
{
    int fd = -1;
    QElapsedTimer t;
    t.start();
    while ((fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && t.elapsed() < 20000)
        QThread::msleep(10);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, 0);
    return fd;
}

} // namespace

class TestFtp : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<FTPSession> login(int port, int conType = FTPSession::Passive, int *rc = nullptr)
    {
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(10000);
        const int r = s->loginToHost(QStringLiteral("127.0.0.1"), port, QString(), QStringLiteral("tester"),
                                     QStringLiteral("secret"), conType);
        if (rc)
            *rc = r;
        return r == 0 ? s : nullptr;
    }

private Q_SLOTS:
    void init() { takeLog(); }

    // A panel browses the server: rows, links, dot-files, the cache, the
    // log without the password.
    void browse()
    {
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("pub/inner")));
        QVERIFY(writeFile(root.path(QStringLiteral("a.txt")), "hello"));
        QVERIFY(writeFile(root.path(QStringLiteral(".profile")), "x"));
        QVERIFY(QFile::link(QStringLiteral("pub"), root.path(QStringLiteral("linkdir"))));
        QVERIFY(QFile::link(QStringLiteral("a.txt"), root.path(QStringLiteral("linkfile"))));
        QVERIFY(QFile::link(QStringLiteral("nowhere"), root.path(QStringLiteral("broken"))));
        PyServer server({"--root", root.dir.path(), "--banner", "multi"});
        QVERIFY(server.port() > 0);
        auto s = login(server.port());
        QVERIFY(s);
        QString log = takeLog();
        QVERIFY2(log.contains(QLatin1String("220-Welcome\n220-to the test server\n220 Ready\n")), qPrintable(log));
        QVERIFY(log.contains(QLatin1String("> PASS *****\n")));
        QVERIFY(!log.contains(QLatin1String("secret")));
        QCOMPARE(s->currentDirectory(), QStringLiteral("/"));

        UserDefaults::standard().setBool(pf::keys::PanefluxVisualisationMode, false);
        auto rows = s->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(rows);
        QHash<QString, RowRecord> byName;
        for (const RowRecord &r : *rows)
            byName.insert(r.name, r);
        QCOMPARE(QSet<QString>(byName.keyBegin(), byName.keyEnd()),
                 (QSet<QString>{"pub", "a.txt", "linkdir", "linkfile", "broken"}));
        QCOMPARE(byName["pub"].type, keys::TypeArchiveFolder);
        QCOMPARE(byName["linkdir"].type, keys::TypeArchiveFolder);
        QVERIFY(byName["linkdir"].acceptDrop);
        QVERIFY(!byName["linkfile"].has(RowRecord::HasType));
        QVERIFY(!byName["broken"].acceptDrop);
        QCOMPARE(byName["a.txt"].realSize, quint64(5));
        QCOMPARE(byName["a.txt"].fsPath(), QStringLiteral("/a.txt"));
        QCOMPARE(byName["a.txt"].value(QStringLiteral("FTPPermissions")).toString(), QStringLiteral("-rw-r--r--"));
        QCOMPARE(s->currentDirectory(), QStringLiteral("/"));

        // Cached: only CWD goes out.
        takeLog();
        UserDefaults::standard().setBool(pf::keys::PanefluxVisualisationMode, true);
        QVERIFY(s->getDirectory(QStringLiteral("/")));
        QCOMPARE(s->lastReply(), QStringLiteral(" Transfer OK."));
        rows = s->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(rows);
        log = takeLog();
        QVERIFY(!log.contains(QLatin1String("LIST")));
        QCOMPARE(rows->size(), size_t(6)); // .profile shows now
        UserDefaults::standard().removeObject(pf::keys::PanefluxVisualisationMode);

        // Changes drop the folder's cached listing.
        QVERIFY(s->createDirectory(QStringLiteral("/made")));
        QVERIFY(QFileInfo(root.path(QStringLiteral("made"))).isDir());
        rows = s->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(std::any_of(rows->begin(), rows->end(), [](const RowRecord &r) { return r.name == "made"; }));
        QVERIFY(s->renamePath(QStringLiteral("/made"), QStringLiteral("/renamed")));
        QVERIFY(s->deletePath(QStringLiteral("/renamed")));
        QVERIFY(!QFileInfo::exists(root.path(QStringLiteral("renamed"))));
        QVERIFY(!s->deletePath(QStringLiteral("/renamed")));
        QVERIFY(s->lastError().startsWith(QLatin1String("550")));

        auto attrs = s->getAttributesForItemAtPath(QStringLiteral("/pub/inner"));
        QVERIFY(attrs);
        QCOMPARE(attrs->type, keys::TypeArchiveFolder);

        QCOMPARE(s->getFullPathToFile(QStringLiteral("/pub/a.txt")), QStringLiteral("ftp://tester@127.0.0.1/pub/a.txt"));
        QVERIFY(!s->isBusy());
        s->terminateSession();
        QVERIFY(!s->isAlive());
    }

    // CR, LF or NUL in an argument never reaches the server.
    void refusesLineBreaks()
    {
        Root root;
        QVERIFY(writeFile(root.path(QStringLiteral("victim")), "x"));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        takeLog();
        for (const QString &name : {QStringLiteral("/a\r\nDELE victim"), QStringLiteral("/b\nDELE victim"),
                                    QStringLiteral("/c\rx"), QStringLiteral("/d") + QChar(0) + QStringLiteral("e")}) {
            QVERIFY(!s->createDirectory(name));
            QVERIFY(s->lastError().contains(QLatin1String("line break")));
        }
        QVERIFY(!takeLog().contains(QLatin1String("MKD")));
        QVERIFY(QFile::exists(root.path(QStringLiteral("victim"))));
        QVERIFY(s->createDirectory(QStringLiteral("/fine")));
    }

    void user230SendsNoPassword()
    {
        Root root;
        PyServer server({"--root", root.dir.path(), "--user230"});
        auto s = login(server.port());
        QVERIFY(s);
        const QString log = takeLog();
        QVERIFY(log.contains(QLatin1String("230 Logged in without a password.")));
        QVERIFY(!log.contains(QLatin1String("PASS")));
    }

    // 421 to a command: exactly one new login and one resend; a second 421
    // fails the command.
    void reconnectOn421()
    {
        Root root;
        {
            PyServer server({"--root", root.dir.path(), "--fail421", "MKD:1"});
            auto s = login(server.port());
            QVERIFY(s);
            takeLog();
            QVERIFY(s->createDirectory(QStringLiteral("/x")));
            const QString log = takeLog();
            QCOMPARE(log.count(QLatin1String("Trying to connect...")), 1);
            QCOMPARE(log.count(QLatin1String("> MKD /x")), 2);
            QVERIFY(QFileInfo(root.path(QStringLiteral("x"))).isDir());
        }
        {
            PyServer server({"--root", root.dir.path(), "--fail421", "MKD:2"});
            auto s = login(server.port());
            QVERIFY(s);
            takeLog();
            QVERIFY(!s->createDirectory(QStringLiteral("/y")));
            const QString log = takeLog();
            QCOMPARE(log.count(QLatin1String("Trying to connect...")), 1);
            QCOMPARE(s->lastReplyIntValue(), 421);
            QVERIFY(!s->isBusy());
        }
    }

    // The server ended the connection while the session was idle: the next command logs in again,
    // in the folder the session was in, and keeps the transfer mode.
    void reconnectAfterIdleDrop()
    {
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("pub")));
        QVERIFY(writeFile(root.path(QStringLiteral("pub/f")), "data"));
        PyServer server({"--root", root.dir.path(), "--drop-after", "TYPE:1"});
        auto s = login(server.port());
        QVERIFY(s);
        QVERIFY(s->CWD(QStringLiteral("/pub")));
        s->setTransferMode(1);
        QVERIFY(s->sendCommand(QStringLiteral("TYPE"), QStringLiteral("I")));
        QThread::msleep(300);
        takeLog();
        auto text = s->getDirectory(QString());
        QVERIFY2(text, qPrintable(s->lastReply()));
        QVERIFY(text->contains(QLatin1String(" f")));
        const QString log = takeLog();
        QVERIFY2(log.count(QLatin1String("Trying to connect...")) == 1, qPrintable(log));
        QVERIFY(log.contains(QLatin1String("> CWD /pub")));
        QCOMPARE(s->transferMode(), 1);
    }

    // 50 MB round trips, passive and active, byte-identical; the PORT text.
    void roundTrip_data()
    {
        QTest::addColumn<int>("conType");
        QTest::newRow("passive") << int(FTPSession::Passive);
        QTest::newRow("active") << int(FTPSession::Active);
    }
    void roundTrip()
    {
        QFETCH(int, conType);
        Root root;
        QTemporaryDir local;
        const QByteArray data = randomBytes(50 * 1024 * 1024 + 7, 11);
        QVERIFY(writeFile(local.filePath(QStringLiteral("up.bin")), data));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port(), conType);
        QVERIFY(s);
        TransferCounter up{0};
        QCOMPARE(s->uploadFileTo(QStringLiteral("/up.bin"), local.filePath(QStringLiteral("up.bin")), &up), 0);
        QCOMPARE(up.load(), quint64(data.size()));
        QVERIFY(readFile(root.path(QStringLiteral("up.bin"))) == data);
        QVERIFY(writeFile(local.filePath(QStringLiteral("down.bin")), QByteArray()));
        TransferCounter down{0};
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/up.bin"), local.filePath(QStringLiteral("down.bin")), &down), 0);
        QCOMPARE(down.load(), quint64(data.size()));
        QVERIFY(readFile(local.filePath(QStringLiteral("down.bin"))) == data);
        const QString log = takeLog();
        if (conType == FTPSession::Active) {
            static const QRegularExpression port(QStringLiteral("> PORT 127,0,0,1,(\\d+),(\\d+)\n"));
            QVERIFY(port.match(log).hasMatch());
            QVERIFY(!log.contains(QLatin1String("PASV")));
        }
        QVERIFY(log.contains(QLatin1String("> REST 0\n")));
        QVERIFY(!s->isBusy());
    }

    // Resume from an offset; a refused-then-restarted file never keeps old
    // bytes past its end; a download shorter than announced is a failure.
    void resumeAndShortDownload()
    {
        Root root;
        QTemporaryDir local;
        const QByteArray data = randomBytes(3 * 1024 * 1024 + 5, 3);
        QVERIFY(writeFile(root.path(QStringLiteral("f.bin")), data));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        const QString part = local.filePath(QStringLiteral("part.bin"));
        QVERIFY(writeFile(part, data.left(1000000)));
        TransferCounter counter{0};
        QCOMPARE(s->getFileFromServer(QStringLiteral("/f.bin"), part, 1000000, &counter), 0);
        QCOMPARE(counter.load(), quint64(data.size()));
        QVERIFY(readFile(part) == data);
        QVERIFY(takeLog().contains(QLatin1String("> REST 1000000\n")));

        // The file on the server shrinks under a stale local copy.
        QVERIFY(writeFile(root.path(QStringLiteral("f.bin")), data.left(100)));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/f.bin"), part, nullptr), 0);
        QVERIFY(readFile(part) == data.left(100));
    }

    void shortDownloadFails()
    {
        Root root;
        QTemporaryDir local;
        QVERIFY(writeFile(root.path(QStringLiteral("f.bin")), randomBytes(200000, 5)));
        PyServer server({"--root", root.dir.path(), "--size-lies", "1000"});
        auto s = login(server.port());
        QVERIFY(s);
        const QString target = local.filePath(QStringLiteral("f.bin"));
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/f.bin"), target, nullptr), TransferResult::Failed);
        QVERIFY2(s->lastError().contains(QLatin1String("incomplete")), qPrintable(s->lastError()));
        QVERIFY(!s->isBusy());
    }

    // Downloads that end early with 226: text judged by the bytes on the
    // wire against the stored size (never fewer in TYPE A), and, from a
    // server that does not answer SIZE, against the size its listing gave.
    // Nothing is taken for the whole file.
    void cutDownloadsFail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("sizeKnown");
        QTest::newRow("text, 60 % of SIZE") << "f.txt" << 60 << true;
        QTest::newRow("text, 90 % of SIZE") << "f.txt" << 90 << true;
        QTest::newRow("binary, no SIZE, 30 % of the listed size") << "f.bin" << 30 << false;
        QTest::newRow("binary, no SIZE, 60 % of the listed size") << "f.bin" << 60 << false;
        QTest::newRow("text, no SIZE, 60 % of the listed size") << "f.txt" << 60 << false;
    }
    void cutDownloadsFail()
    {
        QFETCH(QString, name);
        QFETCH(int, percent);
        QFETCH(bool, sizeKnown);
        Root root;
        QTemporaryDir local;
        QByteArray whole;
        while (whole.size() < 100000)
            whole += "a line of the server's text, long enough to matter: " + QByteArray::number(whole.size()) + '\n';
        const QByteArray cut = whole.left(whole.size() * percent / 100);
        QVERIFY(writeFile(root.path(name), sizeKnown ? cut : whole));
        // The server announces the whole size, or lists it and tells no size.
        PyServer server(sizeKnown ? QStringList{"--root", root.dir.path(), "--size-lies",
                                                QString::number(whole.size() - cut.size())}
                                  : QStringList{"--root", root.dir.path(), "--no-size"});
        auto s = login(server.port());
        QVERIFY(s);
        if (!sizeKnown) {
            QVERIFY(s->directoryContentsAtPath(QStringLiteral("/")));
            QVERIFY(writeFile(root.path(name), cut)); // what the server sends now
        }
        const QString target = local.filePath(name);
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(s->downloadFileFrom("/" + name, target, nullptr), TransferResult::Failed);
        QVERIFY2(s->lastError().startsWith(QLatin1String("The download is incomplete:")), qPrintable(s->lastError()));
        QVERIFY2(s->lastError().contains(QStringLiteral("of %1 bytes").arg(whole.size()))
                     || s->lastError().contains(QStringLiteral("of the %1 bytes the server's listing gives").arg(whole.size())),
                 qPrintable(s->lastError()));
        QVERIFY(!s->isBusy());
        // The whole file, as the listing and SIZE say, still comes down.
        QVERIFY(writeFile(root.path(name), whole));
        if (!sizeKnown)
            QCOMPARE(s->downloadFileFrom("/" + name, target, nullptr), 0);
    }

    // Text downloads (Autodetect, .txt) that end early with 226, from a
    // server that sends each LF as CR LF (its wire count passes the stored
    // size before the end) and from one that sends the stored bytes as they
    // are, of LF and CR LF texts: whole is the local or the wire length
    // being the stored size; a cut is refused and nothing else is taken.
    void textCutsRefused_data()
    {
        QTest::addColumn<bool>("converts");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<int>("cut"); // bytes short of the whole, -1: 50 %, -2: 99 %
        for (const bool converts : {true, false})
            for (const QByteArray &lineEnd : {QByteArray("\n"), QByteArray("\r\n")})
                for (const int cut : {-1, -2, 1, 0}) {
                    const QByteArray name = QByteArray(converts ? "converting" : "as stored") + ", "
                                            + (lineEnd == "\n" ? "LF" : "CR LF") + ", "
                                            + (cut == -1 ? "50 %" : cut == -2 ? "99 %" : cut == 1 ? "N-1" : "whole");
                    QTest::newRow(name.constData()) << converts << lineEnd << cut;
                }
    }
    void textCutsRefused()
    {
        QFETCH(bool, converts);
        QFETCH(QByteArray, lineEnd);
        QFETCH(int, cut);
        Root root;
        QTemporaryDir local;
        QByteArray whole;
        while (whole.size() < 20000)
            whole += "line " + QByteArray::number(whole.size()) + " of the text" + lineEnd;
        const int shortBy = cut == -1 ? int(whole.size()) / 2 : cut == -2 ? int(whole.size()) / 100 : cut;
        QVERIFY(writeFile(root.path(QStringLiteral("f.txt")), whole.left(whole.size() - shortBy)));
        QStringList args{"--root", root.dir.path()};
        if (shortBy > 0)
            args << "--size-lies" << QString::number(shortBy);
        if (!converts)
            args << "--ascii-as-stored";
        PyServer server(args);
        auto s = login(server.port());
        QVERIFY(s);
        QCOMPARE(s->transferMode(), 0);
        const QString target = local.filePath(QStringLiteral("f.txt"));
        QVERIFY(writeFile(target, QByteArray()));
        const int rc = s->downloadFileFrom(QStringLiteral("/f.txt"), target, nullptr);
        QVERIFY(takeLog().contains(QLatin1String("> TYPE A\n")));
        if (shortBy == 0) {
            QCOMPARE(rc, 0);
            QCOMPARE(readFile(target), QByteArray(whole).replace("\r\n", "\n"));
            QVERIFY(s->takeDownloadNote().text.isEmpty());
            return;
        }
        QCOMPARE(rc, int(TransferResult::Failed));
        QVERIFY2(s->lastError().startsWith(QLatin1String("The download is incomplete:"))
                     && s->lastError().contains(QStringLiteral("of %1 bytes").arg(whole.size())),
                 qPrintable(s->lastError()));
        QVERIFY(!s->isBusy());
        // Through a copy (F5) nothing lands under the name.
        QTemporaryDir into;
        pf::Unpack op;
        optest::ScriptedView view;
        view.answers = {pf::OperationAnswer::Skip};
        QVERIFY(runOp(op, view, s, {QStringLiteral("/f.txt")}, into.path()));
        QCOMPARE(view.prompts.size(), 1);
        QVERIFY2(view.titles().first().contains(QLatin1String("incomplete")), qPrintable(view.titles().first()));
        QCOMPARE(entriesOf(into.path()), QStringList());
    }

    // vsftpd (sends the stored bytes as they are) gives LF and CR LF texts
    // whole, their line ends made LF.
    void textWholeFromVsftpd()
    {
        Root root;
        QByteArray lf, crlf;
        while (lf.size() < 20000) {
            lf += "line " + QByteArray::number(lf.size()) + "\n";
            crlf += "line " + QByteArray::number(lf.size()) + "\r\n";
        }
        QVERIFY(writeFile(root.path(QStringLiteral("lf.txt")), lf));
        QVERIFY(writeFile(root.path(QStringLiteral("crlf.txt")), crlf));
        Vsftpd vs(root.dir.path());
        QVERIFY(vs.port() > 0);
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(10000);
        QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), vs.port(), QString(), QStringLiteral("anonymous"), QString(),
                                FTPSession::Passive),
                 0);
        const QString base = s->currentDirectory() == QLatin1String("/") ? QString() : s->currentDirectory();
        QTemporaryDir local;
        for (const auto &[name, bytes] : {std::pair{QStringLiteral("lf.txt"), lf}, std::pair{QStringLiteral("crlf.txt"), crlf}}) {
            const QString target = local.filePath(name);
            QVERIFY(writeFile(target, QByteArray()));
            QCOMPARE(s->downloadFileFrom(base + "/" + name, target, nullptr), 0);
            QCOMPARE(readFile(target), QByteArray(bytes).replace("\r\n", "\n"));
            QVERIFY(s->takeDownloadNote().text.isEmpty());
        }
        QVERIFY(takeLog().contains(QLatin1String("> TYPE A\n")));
    }

    // The server restarts under an open session, and a command in between
    // found it gone (a panel's refresh): the editor's save (an upload) and
    // a download log in again, as the other commands do.
    void transfersLogInAgainAfterRestart()
    {
        Root root;
        QTemporaryDir local;
        QVERIFY(writeFile(root.path(QStringLiteral("there.txt")), "there\n"));
        const int port = freePort();
        const QStringList args{"--root", root.dir.path(), "--port", QString::number(port)};
        std::optional<PyServer> server(std::in_place, args);
        QCOMPARE(server->port(), port);
        auto s = login(port);
        QVERIFY(s);
        QVERIFY(s->directoryContentsAtPath(QStringLiteral("/")));
        server.reset();
        QVERIFY(!s->directoryContentsAtPath(QStringLiteral("/gone")));
        server.emplace(args);
        QCOMPARE(server->port(), port);
        QVERIFY(writeFile(local.filePath(QStringLiteral("saved.txt")), "saved\n"));
        QCOMPARE(s->uploadFileTo(QStringLiteral("/saved.txt"), local.filePath(QStringLiteral("saved.txt")), nullptr), 0);
        QCOMPARE(readFile(root.path(QStringLiteral("saved.txt"))), QByteArray("saved\n"));
        server.reset();
        QVERIFY(!s->directoryContentsAtPath(QStringLiteral("/gone")));
        server.emplace(args);
        const QString target = local.filePath(QStringLiteral("there.txt"));
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/there.txt"), target, nullptr), 0);
        QCOMPARE(readFile(target), QByteArray("there\n"));
        // A session its user ended stays ended.
        s->terminateSession();
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/there.txt"), target, nullptr), int(TransferResult::Fatal));
    }

    // A copy from a server that tells no size (the scripted one answers
    // SIZE with 550 and sends "data"), through the copy's own connection,
    // which lists the folder for the size: a listed size is the check; a
    // listing that gives none lets the file arrive with a note, once,
    // saying that its length could not be checked.
    void lengthFromTheListingOrSaidUnchecked_data()
    {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<QString>("said");
        QTest::newRow("no size listed") << QByteArray() << "Length not checked / The length of \u201cf.bin\u201d could "
                                                            "not be checked against the server";
        QTest::newRow("listed as sent") << QByteArray("4") << QString();
        QTest::newRow("listed larger") << QByteArray("100")
                                       << "Cannot copy file / The download is incomplete: 4 of the 100 bytes";
    }
    void lengthFromTheListingOrSaidUnchecked()
    {
        QFETCH(QByteArray, size);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString listing = dir.filePath(QStringLiteral("listing"));
        QVERIFY(writeFile(listing, "-rw-r--r--   1 u  g " + size + " Jan 01  2024 f.bin\r\n"));
        PyServer server({"--raw", "listing", "--listing", listing});
        auto s = login(server.port());
        QVERIFY(s);
        QTemporaryDir local;
        pf::Unpack op;
        optest::ScriptedView view;
        view.answers = {pf::OperationAnswer::Skip};
        QVERIFY(runOp(op, view, s, {QStringLiteral("/f.bin")}, local.path()));
        QCOMPARE(view.prompts.size(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty())
            QVERIFY2(view.titles().first().startsWith(said), qPrintable(view.titles().first()));
        const bool arrives = !said.startsWith(QLatin1String("Cannot"));
        QCOMPARE(entriesOf(local.path()), arrives ? QStringList{"f.bin"} : QStringList());
        if (arrives)
            QCOMPARE(readFile(local.filePath(QStringLiteral("f.bin"))), QByteArray("data"));
        // A session that never listed the folder lists it for the size.
        auto fresh = login(server.port());
        QVERIFY(fresh);
        const QString target = local.filePath(QStringLiteral("again.bin"));
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(fresh->downloadFileFrom(QStringLiteral("/f.bin"), target, nullptr),
                 arrives ? 0 : int(TransferResult::Failed));
        const QString note = fresh->takeDownloadNote().text;
        QCOMPARE(note.isEmpty(), !said.startsWith(QLatin1String("Length")));
        QVERIFY(fresh->takeDownloadNote().text.isEmpty()); // said once
    }

    // A write that fails during an upload is a failure even when the server
    // then answers 226.
    void cutUploadFails()
    {
        Root root;
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(QStringLiteral("big")), randomBytes(20 * 1024 * 1024, 9)));
        PyServer server({"--root", root.dir.path(), "--cut-stor", "100000"});
        auto s = login(server.port());
        QVERIFY(s);
        const int rc = s->uploadFileTo(QStringLiteral("/big"), local.filePath(QStringLiteral("big")), nullptr);
        QVERIFY2(rc != 0, qPrintable(s->lastError()));
        QVERIFY(!s->isBusy());
        // The session goes on.
        QVERIFY(s->createDirectory(QStringLiteral("/after")));
    }

    // Text files (Autodetect picks text mode for .txt) copied down and up
    // again through the operations. A server that converts (pyftpdlib,
    // vsftpd told to) sends CR LF line ends and takes them back: the local
    // copy and the one sent back are its file byte for byte. vsftpd by
    // default sends and stores the bytes as they are: once it was seen
    // sending a text unchanged, texts go to it unchanged too, and the copy
    // sent back is again its file byte for byte. long.txt has a CR LF
    // across every 64 KiB of the wire, lone CRs and one at its end.
    void textModeLineEnds_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("converts");
        QTest::newRow("pyftpdlib") << "pyftpdlib" << true;
        QTest::newRow("vsftpd, ASCII enabled") << "vsftpd ascii" << true;
        QTest::newRow("vsftpd") << "vsftpd" << false;
    }
    void textModeLineEnds()
    {
        QFETCH(QString, server);
        QFETCH(bool, converts);
        Root root;
        QFile::setPermissions(root.dir.path(), QFile::Permissions(0x7777)); // vsftpd's anonymous users write it
        QByteArray longText = "x";
        for (int i = 0; i < 4; ++i)
            longText += QByteArray(65534, 'y') + '\n';
        longText += "a lone\rCR\nand one at the end\r";
        const QList<std::pair<QString, QByteArray>> files{{"lines.txt", "first line\nsecond line\nthird\n"},
                                                          {"long.txt", longText}};
        QCOMPARE(files[0].second.size(), 29);
        for (const auto &[name, bytes] : files)
            QVERIFY(writeFile(root.path(name), bytes));
        std::optional<PyServer> py;
        std::optional<Vsftpd> vs;
        std::shared_ptr<FTPSession> s;
        if (server == "pyftpdlib") {
            py.emplace(QStringList{"--root", root.dir.path()});
            s = login(py->port());
        } else {
            vs.emplace(root.dir.path(), QString(), QString(),
                       converts ? "ascii_download_enable=YES\nascii_upload_enable=YES\n" : "");
            QVERIFY(vs->port() > 0);
            s = std::make_shared<FTPSession>();
            s->setTimeout(10000);
            if (s->loginToHost(QStringLiteral("127.0.0.1"), vs->port(), QString(), QStringLiteral("anonymous"), QString(),
                               FTPSession::Passive) != 0)
                s.reset();
        }
        QVERIFY(s);
        QCOMPARE(s->transferMode(), 0);
        const QString base = s->currentDirectory();
        const QString remote = base == QLatin1String("/") ? QString() : base;
        QTemporaryDir local;
        {
            pf::Unpack op;
            optest::ScriptedView view;
            QVERIFY(runOp(op, view, s, {remote + "/lines.txt", remote + "/long.txt"}, local.path()));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join('\n')));
        }
        for (const auto &[name, bytes] : files)
            QVERIFY2(readFile(local.filePath(name)) == bytes, qPrintable(name));
        QVERIFY(s->createDirectory(remote + "/back"));
        {
            pf::FSUpload op;
            optest::ScriptedView view;
            QVERIFY(runOp(op, view, s, {local.filePath("lines.txt"), local.filePath("long.txt")}, remote + "/back"));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join('\n')));
        }
        for (const auto &[name, bytes] : files) {
            QByteArray stored = bytes;
            // pyftpdlib keeps a CR that ends a received block back for the
            // LF that may follow, and drops it when the data ends there.
            if (server == "pyftpdlib" && stored.endsWith('\r'))
                stored.chop(1);
            QVERIFY2(readFile(root.path("back/" + name)) == stored, qPrintable(name));
        }
        QVERIFY(takeLog().contains(QLatin1String("> TYPE A\n")));
    }

    // The size the server declares bounds a text download at twice its
    // bytes (every byte a line end sent as two): a server that sends more
    // fails the copy.
    void textDownloadBounded()
    {
        Root root;
        QTemporaryDir local;
        QVERIFY(writeFile(root.path(QStringLiteral("f.txt")), QByteArray(1000, '\n')));
        PyServer server({"--root", root.dir.path(), "--size-lies", "-600"});
        auto s = login(server.port());
        QVERIFY(s);
        const QString target = local.filePath(QStringLiteral("f.txt"));
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/f.txt"), target, nullptr), TransferResult::Failed);
        QCOMPARE(s->lastError(), QStringLiteral("The server sent more than the file's 400 bytes."));
        QVERIFY(!s->isBusy());
    }

    // Stop during a download: the transfer ends, the session is reused.
    void abortThenReuse()
    {
        Root root;
        QTemporaryDir local;
        QVERIFY(writeFile(root.path(QStringLiteral("big")), randomBytes(200 * 1024 * 1024, 1)));
        QVERIFY(writeFile(root.path(QStringLiteral("small")), "small"));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        const QString target = local.filePath(QStringLiteral("big"));
        QVERIFY(writeFile(target, QByteArray()));
        TransferCounter counter{0};
        std::thread stopper([&] {
            while (counter.load() < 2 * 1024 * 1024)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            s->abortAction();
        });
        const int rc = s->downloadFileFrom(QStringLiteral("/big"), target, &counter);
        stopper.join();
        QCOMPARE(rc, TransferResult::Failed);
        QVERIFY(s->isAborted());
        QVERIFY(!s->isBusy());
        s->resetAbortFlag();
        const QString small = local.filePath(QStringLiteral("small"));
        QVERIFY(writeFile(small, QByteArray()));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/small"), small, nullptr), 0);
        QCOMPARE(readFile(small), QByteArray("small"));
        QVERIFY(s->directoryContentsAtPath(QStringLiteral("/")));
    }

    // One request at a time speaks on the connection, in the order they
    // came: while the server holds a listing (and reads no command), a
    // second request waits for its turn instead of sending; a stopped
    // request ends at once, waiting or speaking, and the session answers
    // the next one. The folders listed are those asked.
    void requestsTakeTurns()
    {
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("slow")) && QDir(root.dir.path()).mkpath(QStringLiteral("other")));
        QVERIFY(writeFile(root.path(QStringLiteral("slow/s.txt")), "s"));
        QVERIFY(writeFile(root.path(QStringLiteral("other/o.txt")), "o"));
        QTemporaryDir control;
        const QString release = control.filePath(QStringLiteral("release"));
        PyServer server({"--root", root.dir.path(), "--hold-listing", "slow:" + release});
        auto s = login(server.port());
        QVERIFY(s);
        auto namesOf = [](const std::optional<std::vector<RowRecord>> &rows) {
            QStringList out;
            for (const RowRecord &r : rows.value_or(std::vector<RowRecord>()))
                out << r.name;
            return out;
        };
        // A request on a thread of its own with a stop flag of its own.
        struct Request {
            std::atomic<bool> stop{false};
            std::atomic<bool> done{false};
            std::optional<std::vector<RowRecord>> rows;
            QString error;
            std::thread thread;
        };
        auto start = [&](Request &r, const QString &folder) {
            r.thread = std::thread([&r, s, folder] {
                const requestStop::Scope stoppable(&r.stop);
                r.rows = s->directoryContentsAtPath(folder);
                if (!r.rows)
                    r.error = s->lastError();
                r.done = true;
            });
        };
        auto stop = [&](Request &r) {
            r.stop = true;
            s->stopRequest(&r.stop);
        };
        auto finished = [](Request &r) {
            QElapsedTimer t;
            t.start();
            while (!r.done && t.elapsed() < 20000)
                QThread::msleep(5);
            r.thread.join();
            return t.elapsed();
        };

        // Both are answered, each with its own folder.
        Request held, waiting;
        start(held, QStringLiteral("/slow"));
        QTRY_VERIFY(s->isBusy());
        start(waiting, QStringLiteral("/other"));
        QTest::qWait(300);
        QVERIFY(!held.done && !waiting.done);
        QVERIFY(writeFile(release, "go"));
        finished(held);
        finished(waiting);
        QCOMPARE(namesOf(held.rows), QStringList{"s.txt"});
        QCOMPARE(namesOf(waiting.rows), QStringList{"o.txt"});

        // A waiting request stopped ends before the held one; the held one
        // stopped ends too; the next request is answered.
        QVERIFY(QFile::remove(release));
        s->reloadPath(QStringLiteral("/slow"));
        Request held2, waiting2;
        start(held2, QStringLiteral("/slow"));
        QTRY_VERIFY(s->isBusy());
        start(waiting2, QStringLiteral("/other"));
        QTest::qWait(300);
        stop(waiting2);
        QVERIFY(finished(waiting2) < 2000);
        QVERIFY(!waiting2.rows);
        QCOMPARE(waiting2.error, QStringLiteral("Stopped"));
        QVERIFY(!held2.done);
        stop(held2);
        QVERIFY(finished(held2) < 2000);
        QVERIFY(!held2.rows);
        Request next;
        s->reloadPath(QStringLiteral("/other"));
        start(next, QStringLiteral("/other"));
        finished(next);
        QCOMPARE(namesOf(next.rows), QStringList{"o.txt"});
        QVERIFY(!s->isBusy());
    }

    // Servers that misbehave give a clear error within the time-out, and
    // Stop ends any wait.
    void misbehavingServers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("never answers") << "silent" << "timed out";
        QTest::newRow("10 MB line") << "longline" << "too long";
        QTest::newRow("closes mid-reply") << "midreply" << "closed";
    }
    void misbehavingServers()
    {
        QFETCH(QString, mode);
        QFETCH(QString, error);
        PyServer server({"--raw", mode});
        QVERIFY(server.port() > 0);
        FTPSession s;
        s.setTimeout(1500);
        QElapsedTimer t;
        t.start();
        const int rc = s.loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("u"),
                                     QStringLiteral("p"), FTPSession::Passive);
        QCOMPARE(rc, -1);
        QVERIFY2(s.lastError().contains(error), qPrintable(s.lastError()));
        QVERIFY(t.elapsed() < 10000);
        QVERIFY(!s.isBusy());
    }

    void stopEndsAWait()
    {
        PyServer server({"--raw", "silent"});
        FTPSession s;
        s.setTimeout(120000);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.abortAction();
        });
        QElapsedTimer t;
        t.start();
        QCOMPARE(s.loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("u"),
                               QStringLiteral("p"), FTPSession::Passive),
                 -1);
        stopper.join();
        QVERIFY(t.elapsed() < 5000);
    }

    // PASV numbers outside 0-255 are an error, not a connection somewhere.
    void badPassiveReply()
    {
        PyServer server({"--raw", "badpasv"});
        auto s = login(server.port());
        QVERIFY(s);
        QVERIFY(!s->getDirectory(QStringLiteral("/")));
        QVERIFY2(s->lastError().contains(QLatin1String("passive reply is not valid")), qPrintable(s->lastError()));
        QVERIFY(!s->isBusy());
    }

    // The passive reply's address is not used: data goes to the server the
    // control connection reached.
    void passiveReplyAddressIgnored()
    {
        Root root;
        QVERIFY(writeFile(root.path(QStringLiteral("f")), "payload"));
        PyServer server({"--root", root.dir.path(), "--masquerade", "10.255.255.1"});
        auto s = login(server.port());
        QVERIFY(s);
        takeLog();
        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("f"));
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/f"), target, nullptr), 0);
        QCOMPARE(readFile(target), QByteArray("payload"));
        QVERIFY(takeLog().contains(QLatin1String("(10,255,255,1,")));
    }

    // Names are the server's bytes: one name that is not UTF-8 leaves the
    // others as they are, and each is copied out, uploaded, renamed and
    // deleted by its own bytes, never by its display text (vsftpd sends
    // and takes names as raw bytes).
    void namesAreBytes()
    {
        Root root;
        const QByteArray latin = "name\xff.txt", replacement = "name\xef\xbf\xbd.txt", cafe = "caf\xc3\xa9.txt";
        QVERIFY(writeBytesPath(root.bytes(latin), "latin"));
        QVERIFY(writeBytesPath(root.bytes(replacement), "replacement"));
        QVERIFY(writeBytesPath(root.bytes(cafe), "cafe"));
        QFile::setPermissions(root.dir.path(), QFile::Permissions(0x7777)); // anonymous users list and write it
        Vsftpd server(root.dir.path());
        QVERIFY(server.port() > 0);
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(10000);
        QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("anonymous"),
                                QString(), FTPSession::Passive),
                 0);
        // vsftpd runs unconfined here: its anonymous root is the folder's real path.
        const QString base = s->currentDirectory();
        const QByteArray baseBytes = fileNames::bytesOfEditableText(base) + '/';
        QCOMPARE(baseBytes, root.bytes(""));
        auto rows = s->directoryContentsAtPath(base);
        QVERIFY(rows);
        QHash<QByteArray, QString> shown;
        for (const RowRecord &r : *rows)
            shown.insert(r.rawPath(), r.displayName());
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.value(baseBytes + latin), QStringLiteral("name\\xFF.txt"));
        QCOMPARE(shown.value(baseBytes + replacement), QStringLiteral("name\uFFFD.txt"));
        QCOMPARE(shown.value(baseBytes + cafe), QStringLiteral("caf\u00e9.txt"));

        // Copied out through the operation, each to a local file of the same bytes.
        QTemporaryDir local;
        const QByteArray l = QFile::encodeName(local.path()) + '/';
        const QByteArray up = "up\xfe.txt";
        // QTemporaryDir cannot remove names that are not UTF-8: they go by their bytes.
        const auto tidy = qScopeGuard([&] {
            for (const QByteArray &n : {latin, replacement, cafe, up, QByteArray("moved\xfd")}) {
                ::unlink(root.bytes(n).constData());
                ::unlink((l + n).constData());
            }
        });
        QStringList paths;
        for (const QByteArray &n : {latin, replacement, cafe})
            paths << fileNames::editableText(baseBytes + n);
        {
            pf::Unpack op;
            optest::ScriptedView view;
            QVERIFY(runOp(op, view, s, paths, local.path()));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join('\n')));
        }
        QCOMPARE(readBytesPath(l + latin), QByteArray("latin"));
        QCOMPARE(readBytesPath(l + replacement), QByteArray("replacement"));
        QCOMPARE(readBytesPath(l + cafe), QByteArray("cafe"));

        // A local name that is not UTF-8 goes up as its own bytes.
        QVERIFY(writeBytesPath(l + up, "up"));
        {
            pf::FSUpload op;
            optest::ScriptedView view;
            QVERIFY(runOp(op, view, s, {textPaths::forOpening(l + up)}, base));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join('\n')));
        }
        QCOMPARE(readBytesPath(root.bytes(up)), QByteArray("up"));
        QVERIFY(!QFileInfo::exists(root.path(QStringLiteral("up\\xFE.txt"))));

        QVERIFY(s->renamePath(fileNames::editableText(baseBytes + up), fileNames::editableText(baseBytes + "moved\xfd")));
        QCOMPARE(readBytesPath(root.bytes("moved\xfd")), QByteArray("up"));
        {
            pf::FSDelete op;
            optest::ScriptedView view;
            QVERIFY(runOp(op, view, s, {fileNames::editableText(baseBytes + latin)}, QString()));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join('\n')));
        }
        QCOMPARE(readBytesPath(root.bytes(latin)), QByteArray("(missing)"));
        QCOMPARE(readBytesPath(root.bytes(replacement)), QByteArray("replacement"));
    }

    // A refused deletion of a file reports the answer to DELE (not to the
    // RMD tried after it); a listed name that holds "/" is never fetched and
    // says why, in the words of a copy.
    void refusalsSayWhatFailed()
    {
        QTemporaryDir dir;
        const QString listing = dir.filePath(QStringLiteral("listing"));
        QVERIFY(writeFile(listing, "-rw-r--r--   1 u  g   4 Jan 01  2024 ok.txt\r\n"
                                   "-rw-r--r--   1 u  g   5 Jan 01  2024 /etc/passwd\r\n"
                                   "drwxr-xr-x   2 u  g   0 Jan 01  2024 sub\r\n"));
        PyServer server({"--raw", "listing", "--listing", listing});
        auto s = login(server.port());
        QVERIFY(s);
        auto rows = s->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(rows);
        QString slashed;
        for (const RowRecord &r : *rows)
            if (r.name == QLatin1String("/etc/passwd"))
                slashed = r.fsPath();
        QVERIFY(!slashed.isEmpty());
        {
            pf::FSDelete op;
            optest::ScriptedView view;
            view.answers = {pf::OperationAnswer::Skip, pf::OperationAnswer::Skip};
            QVERIFY(runOp(op, view, s, {QStringLiteral("/ok.txt"), QStringLiteral("/sub")}, QString()));
            QCOMPARE(view.titles(), (QStringList{"Can't delete file / 550 Delete operation failed.",
                                                 "Can't delete directory / 550 Remove directory operation failed."}));
        }
        QTemporaryDir local;
        {
            pf::Unpack op;
            optest::ScriptedView view;
            QVERIFY(runOp(op, view, s, {slashed, QStringLiteral("/ok.txt")}, local.path()));
            QCOMPARE(view.titles(),
                     QStringList{"Cannot copy file / The server's name cannot be used for a local file."});
        }
        QCOMPARE(QDir(local.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"ok.txt"});
        QCOMPARE(readFile(listing + QStringLiteral(".retr")), QByteArray("/ok.txt\n"));
    }

    // A listing of several MiB is read back from the cache a block at a
    // time: every line makes its row, whichever block it falls in (names
    // of many lengths, one not UTF-8, CR LF and LF ends), and a later entry
    // of a name is the one its record comes from.
    void bigListingInBlocks()
    {
        QTemporaryDir dir;
        const QString listing = dir.filePath(QStringLiteral("listing"));
        QByteArray text = "total 1\r\n";
        QSet<QByteArray> names;
        for (int i = 0; i < 60000; ++i) {
            QByteArray name = "f" + QByteArray::number(i) + QByteArray(i % 97, 'x') + (i % 1000 == 7 ? "\xff" : "");
            names.insert(name);
            text += "-rw-r--r-- 1 u g " + QByteArray::number(i) + " Jan 01  2024 " + name
                    + (i % 2 ? "\r\n" : "\n");
        }
        text += "-rw-r--r-- 1 u g 424242 Jan 01  2024 f0\r\n"; // f0 again, listed last
        QVERIFY(text.size() > 4 * (1 << 20));
        QVERIFY(writeFile(listing, text));
        PyServer server({"--raw", "listing", "--listing", listing});
        auto s = login(server.port());
        QVERIFY(s);
        for (int round = 0; round < 2; ++round) { // fetched, then from the cache
            auto rows = s->directoryContentsAtPath(QStringLiteral("/"));
            QVERIFY(rows);
            QSet<QByteArray> listed;
            for (const RowRecord &r : *rows) {
                QVERIFY(r.rawPath().startsWith('/'));
                listed.insert(r.rawPath().mid(1));
            }
            QCOMPARE(rows->size(), size_t(60001));
            QCOMPARE(listed, names);
        }
        const auto last = s->getAttributesForItemAtPath(QStringLiteral("/f0"));
        QVERIFY(last);
        QCOMPARE(last->realSize, quint64(424242));
        const QString odd = fileNames::editableText("/f59007" + QByteArray(59007 % 97, 'x') + "\xff");
        const auto oddRecord = s->getAttributesForItemAtPath(odd);
        QVERIFY2(oddRecord, qPrintable(s->lastError()));
        QCOMPARE(oddRecord->realSize, quint64(59007));
    }

    // A listing of more entries than a folder may have is refused with a
    // text, not shown at any cost.
    void listingTooLong()
    {
        QTemporaryDir dir;
        const QString listing = dir.filePath(QStringLiteral("listing"));
        QFile f(listing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray chunk;
        for (size_t i = 0; i <= FTPSession::kMaxListingEntries + 16; ++i) {
            chunk += "-rw-r--r-- 1 u g 5 Jan 01  2024 f" + QByteArray::number(qulonglong(i)) + "\r\n";
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
        f.close();
        PyServer server({"--raw", "listing", "--listing", listing});
        auto s = login(server.port());
        QVERIFY(s);
        QVERIFY(!s->directoryContentsAtPath(QStringLiteral("/")));
        QCOMPARE(s->lastError(), QStringLiteral("The folder's listing is too long."));
        // The session goes on.
        QVERIFY(s->createDirectory(QStringLiteral("/after")));
    }

    // kill -9 of the program in the middle of a replacing upload: the
    // server keeps the old file whole (the new data went to a hidden name).
    // The next start keeps the upload's note, and the next connection that
    // lists the folder removes that hidden part file, and only it: a file
    // of the same form that no upload noted stays.
    // On vsftpd, which lists no dot-files, the part file is looked up by
    // its name and removed all the same.
    void killedReplacingUploadKeepsOldFile_data()
    {
        QTest::addColumn<bool>("vsftpd");
        QTest::newRow("pyftpdlib") << false;
        QTest::newRow("vsftpd, no dot-files listed") << true;
    }
    void killedReplacingUploadKeepsOldFile()
    {
        QFETCH(bool, vsftpd);
        ::signal(SIGPIPE, SIG_IGN);
        Root root;
        const QByteArray old = randomBytes(1024 * 1024, 21);
        QVERIFY(writeFile(root.path(QStringLiteral("victim.bin")), old));
        std::optional<PyServer> py;
        std::optional<Vsftpd> vs;
        if (vsftpd)
            vs.emplace(root.dir.path());
        else
            py.emplace(QStringList{"--root", root.dir.path()});
        const int port = vsftpd ? vs->port() : py->port();
        QVERIFY(port > 0);
        // vsftpd runs unconfined here: its anonymous root is the folder's real path.
        const QString base = vsftpd ? QDir(root.dir.path()).canonicalPath() : QString();
        const QString user = vsftpd ? QStringLiteral("anonymous") : QStringLiteral("tester");
        QTemporaryDir local;
        const QString fifo = local.filePath(QStringLiteral("new.bin"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QProcess child;
        pftest::endWithTest(child);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PF_TEST_UPLOAD_CHILD"),
                   QStringList{QString::number(port), fifo, base + QStringLiteral("/victim.bin"), user}.join('\n'));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted(10000));
        const int fd = openFifoWriter(QFile::encodeName(fifo));
        QVERIFY(fd >= 0);
        auto closer = qScopeGuard([fd] { ::close(fd); });
        const QByteArray fresh = randomBytes(1024 * 1024, 22);
        QVERIFY(::write(fd, fresh.constData(), size_t(fresh.size())) == fresh.size());
        QTRY_VERIFY_WITH_TIMEOUT(uploadUnderWay(root.dir.path(), old), 20000);
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(readFile(root.path(QStringLiteral("victim.bin"))), old);

        const QString alike = QStringLiteral(".paneflux-notours.part");
        QVERIFY(writeFile(root.path(alike), "the user's"));
        auto hidden = [&] {
            QStringList names = QDir(root.dir.path()).entryList({QStringLiteral(".paneflux-*")}, QDir::Files | QDir::Hidden);
            names.removeAll(alike);
            return names;
        };
        QCOMPARE(hidden().size(), 1);
        pf::serverParts::installCleaner();
        QVERIFY(pf::removeLeftoverInstances() >= 1);
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(10000);
        QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), port, QString(), user,
                                vsftpd ? QString() : QStringLiteral("secret"), FTPSession::Passive),
                 0);
        const auto rows = s->directoryContentsAtPath(vsftpd ? base : QStringLiteral("/"));
        QVERIFY(rows);
        QCOMPARE(hidden(), QStringList());
        QCOMPARE(readFile(root.path(alike)), QByteArray("the user's"));
        QCOMPARE(readFile(root.path(QStringLiteral("victim.bin"))), old);
        for (const pf::RowRecord &r : *rows)
            QVERIFY2(r.name == QLatin1String("victim.bin") || r.name == alike, qPrintable(r.name));
        QVERIFY(UserDefaults::standard().arrayForKey(QStringLiteral("PanefluxServerPartFiles")).isEmpty());
    }

    // Stop during a replacing upload, after a first file has arrived: the
    // old file stays whole, the partial data is removed, nothing later is
    // sent, nothing is reported as done, and once the window is gone one
    // alert names the item in flight and counts the others not copied.
    void stoppedUploadIsNoSuccess_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("sentBeforeStop");
        QTest::newRow("while sending") << QStringList() << qint64(1ll << 30) << qint64(256 * 1024);
        // All of the file is sent; Stop comes as the client waits for the
        // server's reply to it.
        QTest::newRow("waiting for the reply") << QStringList{"--stor-reply-delay", "30"} << qint64(700 * 1024)
                                               << qint64(700 * 1024);
    }
    void stoppedUploadIsNoSuccess()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(qint64, size);
        QFETCH(qint64, sentBeforeStop);
        pftest::RecordingWindow window;
        PanelServices::setWindow(&window);
        auto restore = qScopeGuard([] { PanelServices::setWindow(nullptr); });
        Root root;
        const QByteArray old = randomBytes(1024 * 1024, 23);
        QVERIFY(writeFile(root.path(QStringLiteral("victim.bin")), old));
        PyServer server(QStringList{"--root", root.dir.path()} + serverArgs);
        auto s = login(server.port());
        QVERIFY(s);
        QTemporaryDir local;
        const QByteArray first = randomBytes(100 * 1024 + 7, 25);
        QVERIFY(writeFile(local.filePath(QStringLiteral("first.bin")), first));
        const QString big = local.filePath(QStringLiteral("victim.bin"));
        QVERIFY(writeFile(big, QByteArray()));
        QVERIFY(::truncate(QFile::encodeName(big).constData(), size) == 0);
        QVERIFY(QDir(local.path()).mkpath(QStringLiteral("later/sub")));
        QVERIFY(writeFile(local.filePath(QStringLiteral("later/a")), "a"));
        QVERIFY(writeFile(local.filePath(QStringLiteral("later/sub/b")), "b"));
        QVERIFY(writeFile(local.filePath(QStringLiteral("z.txt")), "z"));
        pf::FSUpload op;
        optest::ScriptedView view;
        view.answers = {OperationAnswer::Do}; // Replace
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            QElapsedTimer t;
            t.start();
            while (!uploadUnderWay(root.dir.path(), old, sentBeforeStop) && t.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            op.Stop();
            stopped = true;
        });
        const bool ended = runOp(op, view, s,
                                 {local.filePath(QStringLiteral("first.bin")), big, local.filePath(QStringLiteral("later")),
                                  local.filePath(QStringLiteral("z.txt"))},
                                 QStringLiteral("/"));
        stopper.join();
        QVERIFY(ended);
        QVERIFY(stopped);
        QCOMPARE(view.titles(), QStringList{QStringLiteral("Item already exists / Do you want to replace it?")});
        QCOMPARE(readFile(root.path(QStringLiteral("victim.bin"))), old);
        QCOMPARE(readFile(root.path(QStringLiteral("first.bin"))), first);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(root.dir.path()),
                                  (QStringList{QStringLiteral("first.bin"), QStringLiteral("victim.bin")}), 20000);
        // The old file is there, unchanged: the alert says so.
        QCOMPARE(window.calls, QStringList{QStringLiteral("alert Copying stopped | The new \u201cvictim.bin\u201d and 3 "
                                                          "other items were not sent; the \u201cvictim.bin\u201d on the "
                                                          "server is unchanged. | OK")});
    }

    // A download into a local folder whose file system's writes go out
    // behind the call (sshfs, whose server's disk is full) learns of the
    // refused write when the file is closed: the download fails, never
    // whole with nothing in the file.
    void downloadOntoAVolumeThatRefusesTheDataLate()
    {
        if (::geteuid() != 0)
            QSKIP("a loopback sshd and a small tmpfs need root");
        QTemporaryDir dir;
        auto mount = fusetest::FuseMount::sshfsOnSmallServer(dir.path());
        FUSETEST_REQUIRE(mount);
        const QString target = dir.filePath(QStringLiteral("mnt/f.bin"));
        QVERIFY(writeFile(target, QByteArray()));
        QVERIFY(fusetest::fillUp(dir.filePath(QStringLiteral("server/filler"))));
        Root root;
        // One write of the local file system's: its server's refusal comes
        // back after the call.
        QVERIFY(writeFile(root.path(QStringLiteral("f.bin")), QByteArray(32 * 1024, 'x')));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/f.bin"), target, nullptr), int(TransferResult::Failed));
        QVERIFY2(s->lastError().startsWith(QStringLiteral("Cannot write ") + target), qPrintable(s->lastError()));
    }

    // A folder the server will not make (a read-only login) is said once,
    // with the server's answer, and nothing in it is tried; nothing of it
    // counts as sent.
    void folderTheServerWillNotMakeIsSaid()
    {
        Root root;
        QTemporaryDir local;
        QVERIFY(QDir(local.path()).mkpath(QStringLiteral("empty")));
        QVERIFY(QDir(local.path()).mkpath(QStringLiteral("full/inner")));
        QVERIFY(writeFile(local.filePath(QStringLiteral("full/inner/a.txt")), "a"));
        PyServer server({"--root", root.dir.path(), "--read-only"});
        auto s = login(server.port());
        QVERIFY(s);
        pf::FSUpload op;
        optest::ScriptedView view;
        view.answers = {OperationAnswer::Skip, OperationAnswer::Skip};
        QVERIFY(runOp(op, view, s, {local.filePath(QStringLiteral("empty")), local.filePath(QStringLiteral("full"))},
                      QStringLiteral("/")));
        QCOMPARE(view.prompts.size(), 2);
        QStringList items;
        for (const pf::OperationPrompt &p : std::as_const(view.prompts)) {
            QCOMPARE(p.titleLine, QStringLiteral("Cannot create folder"));
            QVERIFY2(p.explanation.startsWith(QLatin1String("550")), qPrintable(p.explanation));
            items << p.itemLine;
        }
        QCOMPARE(items, (QStringList{QStringLiteral("/empty"), QStringLiteral("/full")}));
        QCOMPARE(entriesOf(root.dir.path()), QStringList());
    }

    // F5 of a local folder onto a server folder of its name: the question
    // says it is a folder and merges; inside, each file of the same name is
    // asked about (here: one replaced, one skipped), new ones just arrive.
    // "Apply to all" on the folder's question answers folders only: each
    // file is still asked.
    void folderOntoServerFolderMerges_data()
    {
        QTest::addColumn<int>("merge");
        QTest::newRow("Merge") << int(OperationAnswer::Do);
        QTest::newRow("Merge, apply to all") << int(OperationAnswer::DoAll);
    }
    void folderOntoServerFolderMerges()
    {
        QFETCH(int, merge);
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("docs/inner")));
        QVERIFY(writeFile(root.path(QStringLiteral("docs/a.txt")), "server a"));
        QVERIFY(writeFile(root.path(QStringLiteral("docs/b.txt")), "server b"));
        QVERIFY(writeFile(root.path(QStringLiteral("docs/inner/c.txt")), "server c"));
        QVERIFY(writeFile(root.path(QStringLiteral("docs/only.txt")), "server only"));
        QTemporaryDir local;
        QVERIFY(QDir(local.path()).mkpath(QStringLiteral("docs/inner")));
        QVERIFY(writeFile(local.filePath(QStringLiteral("docs/a.txt")), "local a"));
        QVERIFY(writeFile(local.filePath(QStringLiteral("docs/b.txt")), "local b"));
        QVERIFY(writeFile(local.filePath(QStringLiteral("docs/inner/c.txt")), "local c"));
        QVERIFY(writeFile(local.filePath(QStringLiteral("docs/new.txt")), "local new"));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        pf::FSUpload op;
        optest::ScriptedView view;
        // Merge; a.txt: Replace; b.txt: Skip; inner/c.txt: Replace (the
        // walk's order of names is the folder's, so the answers go by name).
        view.onPrompt = [&](const pf::OperationPrompt &p) {
            if (p.titleLine.startsWith(QLatin1String("Folder")))
                op.postAnswer(merge);
            else
                op.postAnswer(p.itemLine.contains(QLatin1String("b.txt")) ? OperationAnswer::Skip : OperationAnswer::Do);
        };
        QVERIFY(runOp(op, view, s, {local.filePath(QStringLiteral("docs"))}, QStringLiteral("/")));
        QStringList titles = view.titles();
        QVERIFY2(titles.value(0).startsWith(QLatin1String("Folder already exists / The server has a folder of this name.")),
                 qPrintable(titles.join('\n')));
        QCOMPARE(titles.mid(1), (QStringList(3, QStringLiteral("Item already exists / Do you want to replace it?"))));
        QStringList asked;
        for (const pf::OperationPrompt &p : view.prompts.mid(1))
            asked << p.itemLine;
        asked.sort();
        QVERIFY2(asked.size() == 3 && asked[0].contains(QLatin1String("/docs/a.txt")) && asked[1].contains(QLatin1String("/docs/b.txt"))
                     && asked[2].contains(QLatin1String("/docs/inner/c.txt")),
                 qPrintable(asked.join('\n')));
        QCOMPARE(readFile(root.path(QStringLiteral("docs/a.txt"))), QByteArray("local a"));
        QCOMPARE(readFile(root.path(QStringLiteral("docs/b.txt"))), QByteArray("server b"));
        QCOMPARE(readFile(root.path(QStringLiteral("docs/inner/c.txt"))), QByteArray("local c"));
        QCOMPARE(readFile(root.path(QStringLiteral("docs/new.txt"))), QByteArray("local new"));
        QCOMPARE(readFile(root.path(QStringLiteral("docs/only.txt"))), QByteArray("server only"));
    }

    // vsftpd lists no dot-files by default. F5 of ".hidden.txt" onto the
    // server's own asks as for any file of its name: Skip keeps it, Replace
    // replaces it. An upload held to the user's choice that finds the name
    // taken as its file is about to take it changes nothing.
    void uploadOntoNameTheListingHides_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Skip") << int(OperationAnswer::Skip);
        QTest::newRow("Replace") << int(OperationAnswer::Do);
    }
    void uploadOntoNameTheListingHides()
    {
        QFETCH(int, answer);
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("pub")));
        QVERIFY(writeFile(root.path(QStringLiteral("pub/.hidden.txt")), "the server's"));
        Vsftpd server(root.dir.path());
        QVERIFY(server.port() > 0);
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(10000);
        QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("anonymous"),
                                QString(), FTPSession::Passive),
                 0);
        const QString pub = s->currentDirectory() + QStringLiteral("/pub");
        const auto rows = s->directoryContentsAtPath(pub);
        QVERIFY(rows);
        for (const RowRecord &r : *rows)
            QVERIFY2(r.name != QLatin1String(".hidden.txt"), "the server lists dot-files");
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(QStringLiteral(".hidden.txt")), "mine"));
        pf::FSUpload op;
        optest::ScriptedView view;
        view.answers = {answer};
        QVERIFY(runOp(op, view, s, {local.filePath(QStringLiteral(".hidden.txt"))}, pub));
        QCOMPARE(view.titles(), QStringList{QStringLiteral("Item already exists / Do you want to replace it?")});
        QCOMPARE(readFile(root.path(QStringLiteral("pub/.hidden.txt"))),
                 QByteArray(answer == OperationAnswer::Do ? "mine" : "the server's"));
        QCOMPARE(entriesOf(root.path(QStringLiteral("pub"))), QStringList{QStringLiteral(".hidden.txt")});

        // The session's own last look: an upload the user did not let
        // replace finds the name taken, and nothing changes.
        const QByteArray before = readFile(root.path(QStringLiteral("pub/.hidden.txt")));
        QVERIFY(writeFile(local.filePath(QStringLiteral("other.txt")), "other"));
        s->setReplaceChoice(pub + QStringLiteral("/.hidden.txt"), false);
        QCOMPARE(s->uploadFileTo(pub + QStringLiteral("/.hidden.txt"), local.filePath(QStringLiteral("other.txt")), nullptr),
                 int(TransferResult::Failed));
        s->setReplaceChoice(pub + QStringLiteral("/.hidden.txt"), std::nullopt);
        QVERIFY2(s->lastError().contains(QLatin1String("did not show")), qPrintable(s->lastError()));
        QCOMPARE(readFile(root.path(QStringLiteral("pub/.hidden.txt"))), before);
        QCOMPARE(entriesOf(root.path(QStringLiteral("pub"))), QStringList{QStringLiteral(".hidden.txt")});
    }

    // A local file onto a server folder of its name (and a folder onto a
    // file): the question says what the server's item is and offers no
    // Replace; the folder stays, and no DELE is ever sent for it, not even
    // by an upload told it may replace.
    void fileOntoServerFolderIsSaid()
    {
        Root root;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("docs/inner")));
        QVERIFY(writeFile(root.path(QStringLiteral("docs/inner/keep.txt")), "kept"));
        QVERIFY(writeFile(root.path(QStringLiteral("plain")), "a file"));
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(QStringLiteral("docs")), "a local file"));
        QVERIFY(QDir(local.path()).mkpath(QStringLiteral("plain")));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        pf::FSUpload op;
        optest::ScriptedView view;
        view.answers = {OperationAnswer::Do, OperationAnswer::Do};
        QVERIFY(runOp(op, view, s, {local.filePath(QStringLiteral("docs")), local.filePath(QStringLiteral("plain"))},
                      QStringLiteral("/")));
        QCOMPARE(view.prompts.size(), 2);
        QCOMPARE(view.prompts[0].titleLine, QStringLiteral("Item already exists"));
        QVERIFY2(view.prompts[0].explanation.startsWith(QLatin1String("The item on the server is a folder.")),
                 qPrintable(view.prompts[0].explanation));
        QVERIFY2(view.prompts[1].explanation.startsWith(QLatin1String("The item on the server is a file.")),
                 qPrintable(view.prompts[1].explanation));
        for (const pf::OperationPrompt &p : std::as_const(view.prompts))
            QVERIFY(p.functionTitle.isEmpty());
        QCOMPARE(readFile(root.path(QStringLiteral("docs/inner/keep.txt"))), QByteArray("kept"));
        QCOMPARE(readFile(root.path(QStringLiteral("plain"))), QByteArray("a file"));

        takeLog();
        s->setReplaceChoice(QStringLiteral("/docs"), true);
        QCOMPARE(s->uploadFileTo(QStringLiteral("/docs"), local.filePath(QStringLiteral("docs")), nullptr),
                 int(TransferResult::Failed));
        s->setReplaceChoice(QStringLiteral("/docs"), std::nullopt);
        QVERIFY2(s->lastError().contains(QLatin1String("has a folder named")), qPrintable(s->lastError()));
        QVERIFY(!takeLog().contains(QLatin1String("DELE /docs\n")));
        QCOMPARE(entriesOf(root.dir.path()), (QStringList{QStringLiteral("docs"), QStringLiteral("plain")}));
        QCOMPARE(readFile(root.path(QStringLiteral("docs/inner/keep.txt"))), QByteArray("kept"));
    }

    // A text cut where its counts look whole, on a server that sends each
    // LF as CR LF and ends the data early with 226: after exactly the stored
    // size on the wire (the local file lacks its last lines), or one byte
    // short, in the CR of the last line end. Both are refused; nothing is
    // taken for the whole file.
    void textCutsThatLookWhole_data()
    {
        QTest::addColumn<int>("shortOfWire"); // -1: the wire ends at the stored size
        QTest::newRow("wire count = SIZE") << -1;
        QTest::newRow("a CR at the wire's end") << 1;
    }
    void textCutsThatLookWhole()
    {
        QFETCH(int, shortOfWire);
        Root root;
        QTemporaryDir local;
        QByteArray whole;
        while (whole.size() < 11500)
            whole += "line " + QByteArray::number(whole.size()) + " of the text\n";
        QVERIFY(writeFile(root.path(QStringLiteral("f.txt")), whole));
        const qsizetype wire = whole.size() + whole.count('\n');
        const qsizetype cutAt = shortOfWire < 0 ? whole.size() : wire - shortOfWire;
        PyServer server({"--root", root.dir.path(), "--cut-retr-at", QString::number(cutAt)});
        auto s = login(server.port());
        QVERIFY(s);
        const QString target = local.filePath(QStringLiteral("f.txt"));
        QVERIFY(writeFile(target, QByteArray()));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/f.txt"), target, nullptr), int(TransferResult::Failed));
        QVERIFY(takeLog().contains(QLatin1String("> TYPE A\n")));
        QVERIFY2(s->lastError().startsWith(QLatin1String("The download is incomplete:"))
                     && s->lastError().contains(QStringLiteral("of %1 bytes").arg(whole.size())),
                 qPrintable(s->lastError()));
        QVERIFY(!s->isBusy());
        // A text that ends in a CR of its own, sent whole, is whole.
        QVERIFY(writeFile(root.path(QStringLiteral("cr.txt")), "one\ntwo\r"));
        QCOMPARE(s->downloadFileFrom(QStringLiteral("/cr.txt"), target, nullptr), 0);
        QCOMPARE(readFile(target), QByteArray("one\ntwo\r"));
    }

    // Text uploads to vsftpd (which stores TYPE A uploads as they come, by
    // default): a CR LF text never gets a second CR, and once the server
    // was seen sending a text's bytes as they are, an LF text goes as it is.
    void textUploadsKeepLineEnds_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("downloadFirst");
        QTest::newRow("CR LF") << QByteArray("\r\n") << false;
        QTest::newRow("LF, after a text download") << QByteArray("\n") << true;
    }
    void textUploadsKeepLineEnds()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, downloadFirst);
        Root root;
        QFile::setPermissions(root.dir.path(), QFile::Permissions(0x7777));
        // The first line's CR ends the first block read, its LF starts the next.
        QByteArray text = QByteArray(64 * 1024 - 1, 'x') + lineEnd;
        while (text.size() < 90000)
            text += "line " + QByteArray::number(text.size()) + lineEnd;
        QVERIFY(writeFile(root.path(QStringLiteral("seen.txt")), "one\ntwo\n"));
        Vsftpd server(root.dir.path());
        QVERIFY(server.port() > 0);
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(10000);
        QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("anonymous"),
                                QString(), FTPSession::Passive),
                 0);
        const QString base = s->currentDirectory();
        QTemporaryDir local;
        if (downloadFirst) {
            QVERIFY(writeFile(local.filePath(QStringLiteral("seen.txt")), QByteArray()));
            QCOMPARE(s->downloadFileFrom(base + QStringLiteral("/seen.txt"), local.filePath(QStringLiteral("seen.txt")), nullptr), 0);
        }
        QVERIFY(writeFile(local.filePath(QStringLiteral("up.txt")), text));
        takeLog();
        QCOMPARE(s->uploadFileTo(base + QStringLiteral("/up.txt"), local.filePath(QStringLiteral("up.txt")), nullptr), 0);
        QVERIFY(takeLog().contains(QLatin1String("> TYPE A\n")));
        QVERIFY(readFile(root.path(QStringLiteral("up.txt"))) == text);
    }

    // Stop inside a folder: nothing of the file in flight remains, nothing
    // later is sent, and the alert names that file and counts the files
    // of the folder and after it.
    void stoppedInsideAFolderSaysWhatIsMissing()
    {
        pftest::RecordingWindow window;
        PanelServices::setWindow(&window);
        auto restore = qScopeGuard([] { PanelServices::setWindow(nullptr); });
        Root root;
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        QTemporaryDir local;
        QVERIFY(QDir(local.path()).mkpath(QStringLiteral("pack")));
        for (const char *name : {"pack/b1", "pack/b2", "pack/b3"}) {
            const QString big = local.filePath(QLatin1String(name));
            QVERIFY(writeFile(big, QByteArray()));
            QVERIFY(::truncate(QFile::encodeName(big).constData(), 1ll << 30) == 0);
        }
        QVERIFY(writeFile(local.filePath(QStringLiteral("z.txt")), "z"));
        pf::FSUpload op;
        optest::ScriptedView view;
        std::thread stopper([&] {
            QElapsedTimer t;
            t.start();
            while (!uploadUnderWay(root.path(QStringLiteral("pack")), QByteArray()) && t.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            op.Stop();
        });
        const bool ended =
            runOp(op, view, s, {local.filePath(QStringLiteral("pack")), local.filePath(QStringLiteral("z.txt"))},
                  QStringLiteral("/"));
        stopper.join();
        QVERIFY(ended);
        QVERIFY(view.prompts.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(entriesOf(root.path(QStringLiteral("pack"))).isEmpty(), 20000);
        QCOMPARE(entriesOf(root.dir.path()), QStringList{QStringLiteral("pack")});
        QCOMPARE(window.calls.size(), 1);
        static const QRegularExpression said(
            QStringLiteral("^alert Copying stopped \\| \u201cpack/b[123]\u201d and 3 other items are not on the server\\. \\| OK$"));
        QVERIFY2(said.match(window.calls.first()).hasMatch(), qPrintable(window.calls.first()));
    }

    // Stop while a selected server folder is being emptied: the alert says
    // how many items were deleted, that the folder is still there with how
    // many items left in it, and that the later selected item was not
    // deleted; the counts are the server's.
    void stoppedDeleteSaysWhatRemains()
    {
        pftest::RecordingWindow window;
        PanelServices::setWindow(&window);
        auto restore = qScopeGuard([] { PanelServices::setWindow(nullptr); });
        Root root;
        constexpr int kFiles = 3000;
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("big")));
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(writeFile(root.path(QStringLiteral("big/f%1").arg(i)), "x"));
        QVERIFY(writeFile(root.path(QStringLiteral("later.txt")), "later"));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        pf::FSDelete op;
        optest::ScriptedView view;
        std::thread stopper([&] {
            QElapsedTimer t;
            t.start();
            while (QDir(root.path(QStringLiteral("big"))).entryList(QDir::Files).size() > kFiles - 100
                   && t.elapsed() < 30000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            op.Stop();
        });
        const bool ended = runOp(op, view, s, {QStringLiteral("/big"), QStringLiteral("/later.txt")}, QString());
        stopper.join();
        QVERIFY(ended);
        QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join('\n')));
        QVERIFY(QFileInfo::exists(root.path(QStringLiteral("later.txt"))));
        const int left = QDir(root.path(QStringLiteral("big"))).entryList(QDir::Files).size();
        QVERIFY(left > 0 && left < kFiles);
        const QLocale locale;
        QTRY_COMPARE(window.calls,
                     QStringList{QStringLiteral("alert Deleting stopped | %1 items were deleted. \u201cbig\u201d is still "
                                                "on the server with %2 items left in it. 1 other selected item was "
                                                "not deleted. | OK")
                                     .arg(locale.toString(kFiles - left), locale.toString(left))});
    }

    // A whole replacing upload takes the old file's name and keeps its
    // permissions as the panel listed them; the partial name is gone.
    void replacingUploadTakesTheName()
    {
        Root root;
        QVERIFY(writeFile(root.path(QStringLiteral("victim.bin")), "old"));
        QVERIFY(::chmod(QFile::encodeName(root.path(QStringLiteral("victim.bin"))).constData(), 0750) == 0);
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        QVERIFY(s->directoryContentsAtPath(QStringLiteral("/")));
        QTemporaryDir local;
        const QByteArray fresh = randomBytes(3 * 1024 * 1024 + 1, 24);
        QVERIFY(writeFile(local.filePath(QStringLiteral("new.bin")), fresh));
        QCOMPARE(s->uploadFileTo(QStringLiteral("/victim.bin"), local.filePath(QStringLiteral("new.bin")), nullptr), 0);
        QVERIFY(readFile(root.path(QStringLiteral("victim.bin"))) == fresh);
        QCOMPARE(entriesOf(root.dir.path()), QStringList{QStringLiteral("victim.bin")});
        QCOMPARE(QFileInfo(root.path(QStringLiteral("victim.bin"))).permissions() & 0x0777, QFileDevice::Permissions(0x0750));
        const QString log = takeLog();
        QVERIFY2(log.contains(QLatin1String("> RNTO /victim.bin\n")), qPrintable(log));
    }

    // A server that renames only onto a free name: the old file goes once
    // the new one is complete, then the new one takes its name.
    void replaceWhereRenameRefusesAnExistingName()
    {
        Root root;
        QVERIFY(writeFile(root.path(QStringLiteral("victim.bin")), "old"));
        PyServer server({"--root", root.dir.path(), "--rnto-no-replace"});
        auto s = login(server.port());
        QVERIFY(s);
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(QStringLiteral("new.bin")), "the new content"));
        QCOMPARE(s->uploadFileTo(QStringLiteral("/victim.bin"), local.filePath(QStringLiteral("new.bin")), nullptr), 0);
        QCOMPARE(readFile(root.path(QStringLiteral("victim.bin"))), QByteArray("the new content"));
        QCOMPARE(entriesOf(root.dir.path()), QStringList{QStringLiteral("victim.bin")});
        const QString log = takeLog();
        static const QRegularExpression order(QStringLiteral("> RNTO /victim.bin\n553 .*> DELE /victim.bin\n250 .*> RNTO /victim.bin\n250 "),
                                              QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(order.match(log).hasMatch(), qPrintable(log));
        // A folder in the way is not removed: the upload fails, nothing stays.
        QVERIFY(QDir(root.dir.path()).mkdir(QStringLiteral("folder")));
        QCOMPARE(s->uploadFileTo(QStringLiteral("/folder"), local.filePath(QStringLiteral("new.bin")), nullptr),
                 TransferResult::Failed);
        QVERIFY2(s->lastError().contains(QLatin1String("unchanged")), qPrintable(s->lastError()));
        QCOMPARE(entriesOf(root.dir.path()), (QStringList{QStringLiteral("folder"), QStringLiteral("victim.bin")}));
    }

    // An upload-only folder (vsftpd: anonymous users store, but neither
    // rename nor delete): new files still arrive whole; a file that is there
    // is left as it is. The partial file the first upload leaves behind
    // (whole, hidden, which the server will not remove) is named, whether
    // that upload was a Replace that failed or a new file that arrived.
    void serverThatRenamesNothing_data()
    {
        QTest::addColumn<bool>("replaceFirst");
        QTest::newRow("Replace first") << true;
        QTest::newRow("new file first") << false;
    }
    void serverThatRenamesNothing()
    {
        QFETCH(bool, replaceFirst);
        Root root;
        QFile::setPermissions(root.dir.path(), QFile::Permissions(0x7777));
        QVERIFY(writeFile(root.path(QStringLiteral("there.bin")), "old"));
        Vsftpd server(root.dir.path(), QString(), QString(), "anon_other_write_enable=NO\n");
        QVERIFY(server.port() > 0);
        FTPSession s;
        s.setTimeout(10000);
        QCOMPARE(s.loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("anonymous"),
                               QString(), FTPSession::Passive),
                 0);
        const QString base = s.currentDirectory() == QLatin1String("/") ? QString() : s.currentDirectory();
        QTemporaryDir local;
        const QByteArray data = randomBytes(300000, 26);
        QVERIFY(writeFile(local.filePath(QStringLiteral("up.bin")), data));
        const QString up = local.filePath(QStringLiteral("up.bin"));
        const auto partials = [&] {
            return QDir(root.dir.path()).entryList({QStringLiteral(".paneflux-*")}, QDir::Files | QDir::Hidden);
        };
        const auto replace = [&] {
            QCOMPARE(s.uploadFileTo(base + QStringLiteral("/there.bin"), up, nullptr), TransferResult::Failed);
            QVERIFY2(s.lastError().contains(QLatin1String("unchanged")), qPrintable(s.lastError()));
            QCOMPARE(readFile(root.path(QStringLiteral("there.bin"))), QByteArray("old"));
        };
        if (replaceFirst) {
            replace();
            QCOMPARE(partials().size(), 1);
            QVERIFY(readFile(root.path(partials().first())) == data);
            QVERIFY2(s.lastError().contains(QStringLiteral("\u201c%1\u201d").arg(partials().first()))
                         && s.lastError().contains(QLatin1String("still there")),
                     qPrintable(s.lastError()));
        }
        QCOMPARE(s.uploadFileTo(base + QStringLiteral("/one.bin"), up, nullptr), 0);
        const QString note = s.takeUploadNote().text;
        if (replaceFirst) {
            QCOMPARE(note, QString());
        } else {
            QCOMPARE(partials().size(), 1);
            QVERIFY2(note.contains(QStringLiteral("\u201c%1\u201d").arg(partials().first())), qPrintable(note));
        }
        QCOMPARE(s.uploadFileTo(base + QStringLiteral("/two.bin"), up, nullptr), 0);
        QCOMPARE(s.takeUploadNote().text, QString());
        QVERIFY(readFile(root.path(QStringLiteral("one.bin"))) == data);
        QVERIFY(readFile(root.path(QStringLiteral("two.bin"))) == data);
        if (!replaceFirst)
            replace();
        QCOMPARE(partials().size(), 1);
    }

    // A server that refuses SITE CHMOD (vsftpd, anonymous): the replaced
    // file arrives, and the user is told that its permissions (named) could
    // not be kept.
    void replaceWherePermissionsCannotBeKept()
    {
        Root root;
        QFile::setPermissions(root.dir.path(), QFile::Permissions(0x7777));
        const QString victim = root.path(QStringLiteral("victim.bin"));
        QVERIFY(writeFile(victim, "old"));
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0640) == 0);
        Vsftpd server(root.dir.path());
        QVERIFY(server.port() > 0);
        auto s = std::make_shared<FTPSession>();
        s->setTimeout(10000);
        QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("anonymous"),
                                QString(), FTPSession::Passive),
                 0);
        const QString base = s->currentDirectory() == QLatin1String("/") ? QString() : s->currentDirectory();
        QTemporaryDir local;
        QVERIFY(writeFile(local.filePath(QStringLiteral("victim.bin")), "the new content"));
        pf::FSUpload op;
        optest::ScriptedView view;
        view.answers = {OperationAnswer::Do, OperationAnswer::Skip}; // Replace, then OK
        QVERIFY(runOp(op, view, s, {local.filePath(QStringLiteral("victim.bin"))}, base.isEmpty() ? "/" : base));
        QCOMPARE(readFile(victim), QByteArray("the new content"));
        QVERIFY((QFileInfo(victim).permissions() & 0x0777) != QFileDevice::Permissions(0x0640));
        QCOMPARE(view.prompts.size(), 2);
        QCOMPARE(view.prompts[1].titleLine, QStringLiteral("Permissions not kept"));
        const QString said = view.prompts[1].explanation;
        QVERIFY2(said.contains(QStringLiteral("\u201cvictim.bin\u201d was replaced"))
                     && said.contains(QLatin1String("rw-r----- (0640)")),
                 qPrintable(said));
    }

    // A server that announces more than it sends: the download fails in
    // text and in binary mode, and nothing is left under the final name.
    void announcedMoreThanSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QByteArray lines;
        for (int i = 0; i < 20000; ++i)
            lines += "line " + QByteArray::number(i) + '\n';
        QTest::newRow("text") << "f.txt" << lines;
        QTest::newRow("binary") << "f.bin" << randomBytes(200000, 25);
    }
    void announcedMoreThanSent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        Root root;
        QVERIFY(writeFile(root.path(name), content));
        PyServer server({"--root", root.dir.path(), "--size-lies", "1000000"});
        auto s = login(server.port());
        QVERIFY(s);
        QCOMPARE(s->transferMode(), 0);
        QTemporaryDir local;
        pf::Unpack op;
        optest::ScriptedView view;
        QVERIFY(runOp(op, view, s, {QLatin1Char('/') + name}, local.path()));
        QCOMPARE(view.prompts.size(), 1);
        QVERIFY2(view.prompts[0].explanation.contains(QLatin1String("incomplete")), qPrintable(view.titles().join('\n')));
        QCOMPARE(entriesOf(local.path()), QStringList());
    }

    // A server's file larger than the local target keeps (FAT through
    // FUSE) is refused by the size the listing gives, before it is asked
    // for: nothing of it is fetched or left there, and the file beside it
    // still arrives. The server's file is sparse.
    void tooLargeForTheTargetIsNeverFetched()
    {
        QTemporaryDir local;
        auto fat = fusetest::FuseMount::fat(local.filePath("fat.img"), local.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString fatDir = local.filePath("fat");
        Root root;
        {
            QFile big(root.path("big.iso"));
            QVERIFY(big.open(QIODevice::WriteOnly) && big.write("head") == 4 && big.resize(Q_INT64_C(4400000000)));
        }
        QVERIFY(writeFile(root.path("small.txt"), "small"));
        PyServer server({"--root", root.dir.path()});
        auto s = login(server.port());
        QVERIFY(s);
        takeLog();
        pf::Unpack op;
        optest::ScriptedView view;
        view.answers = {pf::OperationAnswer::Skip};
        QVERIFY(runOp(op, view, s, {QStringLiteral("/big.iso"), QStringLiteral("/small.txt")}, fatDir));
        QCOMPARE(view.titles().join('\n'), QString("Cannot copy file / " + pf::OperationTexts::tooLargeText(quint64(1) << 31)));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / " + pf::OperationTexts::tooLargeText(quint64(1) << 31)});
        QCOMPARE(view.prompts[0].itemLine, QStringLiteral("big.iso"));
        QCOMPARE(view.prompts[0].skipTitle, QStringLiteral("Skip"));
        QCOMPARE(entriesOf(fatDir), QStringList{"small.txt"});
        QCOMPARE(readFile(fatDir + "/small.txt"), QByteArray("small"));
        const QString log = takeLog();
        QVERIFY2(log.contains(QLatin1String("RETR /small.txt")) && !log.contains(QLatin1String("RETR /big.iso")),
                 qPrintable(log));
        QCOMPARE(op.progressAmount(), quint64(5));
    }

    // A rename on a server never replaces what has the new name, even what
    // the listing leaves out (vsftpd hides dot-files): it is refused and
    // says why. The multi-rename tool's runs and undo go through the same
    // rename: a name taken twice renames the first item only, the count is
    // the renames made, and the undo puts back only those.
    void renameNeverReplaces_data()
    {
        QTest::addColumn<bool>("vsftpd");
        QTest::newRow("pyftpdlib") << false;
        QTest::newRow("vsftpd") << true;
    }
    void renameNeverReplaces()
    {
        QFETCH(bool, vsftpd);
        Root root;
        const QList<std::pair<QString, QByteArray>> files{
            {"m1.txt", "one"}, {"keep.txt", "keep"}, {".hidden", "secret"}, {"a1.txt", "A1"},
            {"a2.txt", "A2"},  {"b1.txt", "B1"},     {"x.txt", "X"}};
        for (const auto &[name, data] : files)
            QVERIFY(writeFile(root.path(name), data));
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral("dir")));
        QVERIFY(QDir(root.dir.path()).mkpath(QStringLiteral(".hdir")));
        QFile::setPermissions(root.dir.path(), QFile::Permissions(0x7777));
        std::optional<PyServer> py;
        std::optional<Vsftpd> vs;
        std::shared_ptr<FTPSession> s;
        if (vsftpd) {
            vs.emplace(root.dir.path());
            QVERIFY(vs->port() > 0);
            s = std::make_shared<FTPSession>();
            s->setTimeout(10000);
            QCOMPARE(s->loginToHost(QStringLiteral("127.0.0.1"), vs->port(), QString(), QStringLiteral("anonymous"),
                                    QString(), FTPSession::Passive),
                     0);
        } else {
            py.emplace(QStringList{"--root", root.dir.path()});
            s = login(py->port());
        }
        QVERIFY(s);
        const QString base = s->currentDirectory() == QLatin1String("/") ? QString() : s->currentDirectory();
        auto at = [&](const QString &name) { return base + u'/' + name; };
        auto content = [&](const QString &name) { return readFile(root.path(name)); };
        QVERIFY(s->directoryContentsAtPath(at(QString())));

        for (const QString target : {"keep.txt", ".hidden", "dir", ".hdir"}) {
            QVERIFY2(!s->renamePath(at("m1.txt"), at(target)), qPrintable(target));
            QVERIFY2(s->lastError().contains(QLatin1String("already exists")), qPrintable(s->lastError()));
        }
        QCOMPARE(content("m1.txt"), QByteArray("one"));
        QCOMPARE(content("keep.txt"), QByteArray("keep"));
        QCOMPARE(content(".hidden"), QByteArray("secret"));
        QVERIFY(QFileInfo(root.path("dir")).isDir() && QDir(root.path("dir")).isEmpty());
        // A free name is taken, and the panel's listing shows it.
        QVERIFY2(s->renamePath(at("m1.txt"), at("m2.txt")), qPrintable(s->lastError()));
        QCOMPARE(content("m2.txt"), QByteArray("one"));
        auto rows = s->directoryContentsAtPath(at(QString()));
        QVERIFY(rows && std::any_of(rows->begin(), rows->end(), [](const RowRecord &r) { return r.name == "m2.txt"; }));

        FileSystemRenameAgent agent(s);
        std::atomic<bool> cancel{false};
        QMap<int, int> checks;
        MultiRenameRun::Hooks hooks;
        hooks.confirmDuplicates = [] { return true; }; // "Continue anyway?" Yes
        hooks.setCheck = [&](int i, int c) { checks[i] = c; };
        QMap<int, QString> reasons;
        hooks.setReason = [&](int i, const QString &why) { reasons[i] = why; };
        auto items = [&](const QStringList &names) {
            QList<MultiRenameItem> list;
            for (const QString &n : names)
                list << MultiRenameItem{at(n).toUtf8(), n, QDateTime::currentDateTime()};
            return list;
        };
        MultiRenameSettings settings;
        settings.nameMask = QStringLiteral("[N1-1]");
        const auto out = MultiRenameRun::run(items({"a1.txt", "a2.txt", "b1.txt"}), settings, &agent, cancel, hooks);
        QCOMPARE(out.renamed, 2);
        QCOMPARE(checks, (QMap<int, int>{{0, 1}, {1, -1}, {2, 1}}));
        QCOMPARE(reasons.keys(), QList<int>{1});
        QVERIFY2(reasons[1].contains(QLatin1String("already exists")), qPrintable(reasons[1]));
        QCOMPARE(content("a.txt"), QByteArray("A1"));
        QCOMPARE(content("a2.txt"), QByteArray("A2"));
        QCOMPARE(content("b.txt"), QByteArray("B1"));
        checks.clear();
        QCOMPARE(MultiRenameRun::undo(out.undo, &agent, cancel, nullptr, hooks), 2);
        QCOMPARE(content("a1.txt"), QByteArray("A1"));
        QCOMPARE(content("a2.txt"), QByteArray("A2"));
        QCOMPARE(content("b1.txt"), QByteArray("B1"));
        QVERIFY(!QFileInfo::exists(root.path("a.txt")) && !QFileInfo::exists(root.path("b.txt")));

        // The mask "x" on b1.txt beside an unselected x.txt.
        checks.clear();
        settings.nameMask = QStringLiteral("x");
        const auto one = MultiRenameRun::run(items({"b1.txt"}), settings, &agent, cancel, hooks);
        QCOMPARE(one.renamed, 0);
        QCOMPARE(checks, (QMap<int, int>{{0, -1}}));
        QCOMPARE(content("x.txt"), QByteArray("X"));
        QCOMPARE(content("b1.txt"), QByteArray("B1"));
    }

    void wrongPassword()
    {
        Root root;
        PyServer server({"--root", root.dir.path()});
        FTPSession s;
        s.setTimeout(10000);
        QCOMPARE(s.loginToHost(QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("tester"),
                               QStringLiteral("wrong"), FTPSession::Passive),
                 530);
        QVERIFY(s.lastError().startsWith(QLatin1String("530")));
        QVERIFY(!takeLog().contains(QLatin1String("wrong")));
    }
};

// The test program as a client that killedReplacingUploadKeepsOldFile
// kills: it logs in to the port given and uploads a local file (a FIFO the
// test feeds) over a path on the server.
static int uploadChild()
{
    const QStringList a = qEnvironmentVariable("PF_TEST_UPLOAD_CHILD").split(QLatin1Char('\n'));
    if (a.size() != 4)
        return 2;
    FTPSession s;
    s.setTimeout(10000);
    const bool anonymous = a[3] == QLatin1String("anonymous");
    if (s.loginToHost(QStringLiteral("127.0.0.1"), a[0].toInt(), QString(), a[3],
                      anonymous ? QString() : QStringLiteral("secret"), FTPSession::Passive)
        != 0)
        return 3;
    return s.uploadFileTo(a[2], a[1], nullptr) == 0 ? 0 : 4;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("PF_TEST_UPLOAD_CHILD")) {
        QCoreApplication app(argc, argv);
        return uploadChild();
    }
    pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    TestFtp tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_ftp.moc"
