// The SFTP packets, framing and client without ssh: packets built and read
// in memory, the client against /usr/lib/openssh/sftp-server run over
// pipes, and against a small server in the test that answers out of order
// and short.
#include "pftest.h"

#include "base/filenames.h"

#include "filesystems/sftp/sftpclient.h"
#include "filesystems/sftp/sshcommand.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pf;
using namespace pf::sftp;

namespace {

// An absolute path, since posix_spawn does not search PATH. Where the program is absent the spawn
// fails and againstSftpServer stops at its check of pid.
const char *kServer = "/usr/lib/openssh/sftp-server";

// sftp-server as a child on two pipes, with its own folder as the current one.
struct ServerOverPipes {
    // Stays -1 when no child was started; the tests check for a positive value before they use the
    // pipes.
    pid_t pid = -1;
    int toServer = -1;
    int fromServer = -1;
    explicit ServerOverPipes(const QString &dir)
    {
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
        // write end of its own input, it would never see end of file there. The dup2 copies at 0
        // and 1 do not carry the flag, so they survive the exec.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t a;
        posix_spawn_file_actions_init(&a);
        posix_spawn_file_actions_adddup2(&a, in[0], 0);
        posix_spawn_file_actions_adddup2(&a, out[1], 1);
        // The folder change happens in the child alone. It is what makes realPath(".") in the test
        // answer with the temporary folder.
        posix_spawn_file_actions_addchdir_np(&a, QFile::encodeName(dir).constData());
        char *argv[] = {const_cast<char *>(kServer), nullptr};
        // An empty environment keeps the child independent of the settings of whoever runs the
        // test.
        char *envp[] = {nullptr};
        // posix_spawn returns its error instead of setting errno, and pid has no dependable value
        // after a failure, so it is set back to -1.
        if (posix_spawn(&pid, kServer, &a, nullptr, argv, envp) != 0)
            pid = -1;
        // The child has its own copies by now. The parent must drop out[1] in particular: while it
        // held that write end, a read from the server could not report end of file after the child
        // exits.
        posix_spawn_file_actions_destroy(&a);
        ::close(in[0]);
        ::close(out[1]);
        toServer = in[1];
        fromServer = out[0];
    }
    ~ServerOverPipes()
    {
        ::close(toServer);
        ::close(fromServer);
        // The guard matters beyond tidiness: kill with pid -1 would signal every process the user
        // may signal. waitpid then reaps the child so that no zombie is left.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Random content makes a block written at the wrong offset show up in a comparison, which a
// repeated byte would hide.
QByteArray randomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    auto *g = QRandomGenerator::global();
    // Whole groups of four bytes are filled from one random number each; the condition i + 4 <= n
    // keeps the last store inside the array.
    for (qsizetype i = 0; i + 4 <= n; i += 4)
        qToLittleEndian(g->generate(), b.data() + i);
    // The remaining zero to three bytes. For n = 3145745 the mask gives 3145744, so one byte is
    // left to fill here.
    for (qsizetype i = n & ~qsizetype(3); i < n; ++i)
        b[i] = char(g->generate());
    return b;
}

// Builds a frame whose header announces length. The body is capped at 262145 bytes, one over the
// limit under test, so a larger announced length would not allocate that much.
QByteArray packetWithLength(quint32 length)
{
    QByteArray frame = frameHeader(length);
    frame.append(QByteArray(qsizetype(std::min<quint32>(length, 262145)), '\x65'));
    return frame;
}

// A server that answers READs out of order and short: it waits until every
// READ of the window has arrived, then answers them last first, each with
// at most half of what was asked (at least one byte), and end of file for
// reads at or past its file's end. With cutAt it claims size but ends the
// file there.
class UnrulyServer {
public:
    UnrulyServer(QByteArray content, int window, qint64 cutAt = -1)
        : m_content(std::move(content)), m_window(window), m_cutAt(cutAt)
    {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_toServer);
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fromServer);
        // Started last, when both socket pairs and all values that run() reads are in place.
        m_thread = std::thread([this] { run(); });
    }
    // The shutdown makes a read waiting in readPacket() return short, which ends run(). The join
    // comes before the closes so that the thread cannot touch a closed descriptor, and because
    // destroying a thread that is still joinable ends the program.
    ~UnrulyServer()
    {
        ::shutdown(m_toServer[0], SHUT_RDWR);
        m_thread.join();
        for (int fd : {m_toServer[0], m_toServer[1], m_fromServer[0], m_fromServer[1]})
            ::close(fd);
    }
    // In both pairs index 0 is the client's end and index 1 the server's. The descriptors stay
    // owned by this class, so the server must outlive the client that uses them; the tests declare
    // it first.
    int clientWrite() const { return m_toServer[0]; }
    int clientRead() const { return m_fromServer[0]; }

private:
    // Reads the four-byte big-endian count, then exactly that many bytes. A short read of either
    // part returns false, which is how run() learns that the client's side was shut down.
    bool readPacket(SSHCommand &p)
    {
        char len[4];
        if (ssh_recv(m_toServer[1], len, 4) != 4)
            return false;
        QByteArray payload(qFromBigEndian<quint32>(len), Qt::Uninitialized);
        if (ssh_recv(m_toServer[1], payload.data(), size_t(payload.size())) != payload.size())
            return false;
        p.setPayload(payload);
        return true;
    }
    void send(const SSHCommand &p)
    {
        const QByteArray f = frameHeader(quint32(p.length())) + p.data();
        ssh_send(m_fromServer[1], f.constData(), size_t(f.size()));
    }
    void status(quint32 id, quint32 code)
    {
        SSHCommand r;
        r.addChar(FXP_STATUS);
        r.addInt(id);
        r.addInt(code);
        // A version 3 status reply ends with a message and a language tag; both are sent empty.
        r.addString(QString());
        r.addString(QString());
        send(r);
    }
    void run()
    {
        // The end that READs meet, kept apart from the size that STAT reports. With cutAt 40000
        // and 100000 bytes of content, STAT says 100000 but reads from 40000 on get end of file.
        const qint64 fileEnd = m_cutAt >= 0 ? m_cutAt : m_content.size();
        struct Read {
            quint32 id;
            quint64 offset;
            quint32 length;
        };
        std::vector<Read> pending;
        SSHCommand p;
        while (readPacket(p)) {
            const quint8 type = *p.getChar();
            // INIT carries no request id, so it must be answered before the id is read below.
            if (type == FXP_INIT) {
                SSHCommand v;
                v.addChar(FXP_VERSION);
                v.addInt(3);
                send(v);
                continue;
            }
            const quint32 id = *p.getInt();
            if (type == FXP_STAT) {
                SSHCommand r;
                r.addChar(FXP_ATTRS);
                r.addInt(id);
                SftpAttrs a;
                // The flags decide which fields encodeAttrs() writes, so they must name both
                // fields set below.
                a.flags = ATTR_SIZE | ATTR_PERMISSIONS;
                a.size = quint64(m_content.size());
                a.permissions = 0100644;
                r.encodeAttrs(a);
                send(r);
            } else if (type == FXP_OPEN) {
                SSHCommand r;
                r.addChar(FXP_HANDLE);
                r.addInt(id);
                r.addBytes(QByteArray("h1"));
                send(r);
            } else if (type == FXP_CLOSE) {
                status(id, FX_OK);
            } else if (type == FXP_READ) {
                // Steps over the handle to reach the offset. It is not compared, since every OPEN
                // hands out the same one.
                p.getBuffer();
                const quint64 offset = *p.getInt64();
                const quint32 length = *p.getInt();
                pending.push_back({id, offset, length});
                // Nothing is answered until m_window READs are waiting. The window given by a test
                // must therefore equal the number of READs the client sends before it needs a
                // reply; with a larger one both sides would wait for each other.
                if (int(pending.size()) < m_window)
                    continue;
                for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
                    if (qint64(it->offset) >= fileEnd) {
                        status(it->id, FX_EOF);
                        continue;
                    }
                    const quint32 avail = quint32(std::min<qint64>(it->length, fileEnd - qint64(it->offset)));
                    // With 200000 bytes the READ at 196608 has 3392 available and gets 1696. When
                    // one byte is left, half of it is 0, and the minimum of 1 keeps the client
                    // moving forward instead of receiving empty data.
                    const quint32 n = std::max<quint32>(1, avail / 2);
                    SSHCommand r;
                    r.addChar(FXP_DATA);
                    r.addInt(it->id);
                    r.addBytes(m_content.constData() + it->offset, n);
                    send(r);
                }
                pending.clear();
                // Follow-up READs for the missing halves come in no fixed number, so waiting for a
                // full window again could hang the test.
                m_window = 1; // later READs one by one
            } else {
                // Other requests are still answered under their id, so the client is not left
                // waiting for a reply.
                status(id, 4);
            }
        }
    }

    QByteArray m_content;
    int m_window;
    qint64 m_cutAt;
    int m_toServer[2];
    int m_fromServer[2];
    std::thread m_thread;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the one
// it is named after. The slots share no members, so each can run alone.
class TestSftpCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void utf8ByteCounts()
    {
        SSHCommand p;
        p.addString(QStringLiteral("r\u00e9sum\u00e9-\u65e5\u672c.txt"));
        // 2 + 2 (é twice) + 6 (two CJK) + ascii: the count is the byte count.
        const QByteArray utf8 = QStringLiteral("r\u00e9sum\u00e9-\u65e5\u672c.txt").toUtf8();
        // The string has 13 characters but takes 19 bytes in UTF-8, so a count taken from the
        // QString would be too small and would cut the name.
        QCOMPARE(*p.getInt(), quint32(utf8.size()));
        QCOMPARE(p.data().mid(4), utf8);
        p.clear();
        p.addString(QStringLiteral("\u00e9t\u00e9"));
        // Five bytes for three characters (2 + 1 + 2), after the four bytes of the count.
        QCOMPARE(p.length(), 4 + 5);
        QCOMPARE(*p.getString(4), QStringLiteral("\u00e9t\u00e9"));
        // A name that is not UTF-8 reads, and keeps its bytes.
        p.clear();
        // The byte 0xff never occurs in valid UTF-8. addBytes puts it in as it is, where addString
        // would encode text.
        p.addBytes(QByteArrayLiteral("name\xff.txt"));
        const auto text = p.getString(4);
        QVERIFY(text);
        QCOMPARE(fileNames::bytesOfEditableText(*text), QByteArrayLiteral("name\xff.txt"));
    }

    void attrsRoundTripAndExtendedAlignment()
    {
        // An attribute record with every field and two extended pairs,
        // followed by a marker that must stay aligned.
        SSHCommand p;
        // The flag word comes first and the fields follow in fixed order: size, uid and gid,
        // permissions, both times, then the number of extended pairs and the pairs themselves.
        p.addInt(ATTR_SIZE | ATTR_UIDGID | ATTR_PERMISSIONS | ATTR_ACMODTIME | ATTR_EXTENDED);
        p.addInt64(0x123456789ull);
        p.addInt(1000);
        p.addInt(100);
        p.addInt(0100644);
        p.addInt(11);
        p.addInt(22);
        p.addInt(2);
        p.addString(QStringLiteral("a@example"));
        p.addString(QStringLiteral("data"));
        p.addString(QStringLiteral("b@example"));
        // Seven bytes, not a multiple of four: a decoder that rounded lengths up would miss the
        // marker that follows.
        p.addBytes(QByteArray(7, 'x'));
        p.addInt(0xCAFEBABE);
        const auto a = p.decodeAttrs();
        QVERIFY(a);
        QCOMPARE(a->size, 0x123456789ull);
        QCOMPARE(a->uid, 1000u);
        QCOMPARE(a->gid, 100u);
        QCOMPARE(a->permissions, 0100644u);
        QCOMPARE(a->atime, 11u);
        QCOMPARE(a->mtime, 22u);
        QCOMPARE(*p.getInt(), 0xCAFEBABEu);

        // Written back, extended pairs are left out.
        SSHCommand w;
        // The copy still has ATTR_EXTENDED set. encodeAttrs() has to clear that bit in what it
        // writes, or a reader would expect a count of pairs that is not there.
        SftpAttrs in = *a;
        w.encodeAttrs(in);
        // Flags, size, uid with gid, permissions, and the two times: 32 bytes.
        QCOMPARE(w.length(), 4 + 8 + 8 + 4 + 8);
        QCOMPARE(*w.getInt(), in.flags & ~quint32(ATTR_EXTENDED));
        // Only the permissions.
        SSHCommand m;
        SftpAttrs mode;
        mode.flags = ATTR_PERMISSIONS;
        mode.permissions = 0777;
        m.encodeAttrs(mode);
        // Eight bytes in all: the flag word and octal 0777, which is 0x1ff. Fields without their
        // flag leave no gap.
        QCOMPARE(m.data(), QByteArray::fromHex("00000004000001ff"));
    }

    void boundedReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // The flag announces an eight-byte size, but three bytes follow.
        QTest::newRow("size cut") << QByteArray::fromHex("00000001000000");
        // One extended pair whose first string claims 0xffffff00 bytes with nothing behind it.
        // Adding that count to the offset in 32 bits could wrap, so it has to be compared with
        // what is left.
        QTest::newRow("string count beyond the packet") << QByteArray::fromHex("8000000000000001ffffff00");
        // 4294967295 pairs announced and none present: the decoder must stop at the first failed
        // read rather than trust the count.
        QTest::newRow("huge extended count") << QByteArray::fromHex("80000000ffffffff");
        // The pair's name "a" is complete; the count of its data stops after three of four bytes.
        QTest::newRow("extended data cut") << QByteArray::fromHex("80000000000000010000000161000000");
        // The first time is there, the second is missing.
        QTest::newRow("times cut") << QByteArray::fromHex("0000000800000001");
    }
    void boundedReads()
    {
        QFETCH(QByteArray, bytes);
        SSHCommand p;
        p.setPayload(bytes);
        QVERIFY(!p.decodeAttrs());
        // The failure is remembered in the packet, so a caller may make several reads and check
        // once. The offset must also not have moved past the end.
        QVERIFY(p.failed());
        QVERIFY(p.offset() <= quint32(bytes.size()));
        // Every later read fails too.
        QVERIFY(!p.getChar());
    }

    void stringCounts()
    {
        SSHCommand p;
        p.setPayload(QByteArray::fromHex("00000005616263"));
        QVERIFY(!p.getBuffer()); // 5 announced, 3 there
        // 0x00040001 is 262145, and all those bytes are present, so only the limit can be the
        // cause of the refusal.
        p.setPayload(QByteArray::fromHex("00040001") + QByteArray(262145, 'a'));
        QVERIFY(!p.getBuffer()); // over 262144
        // Exactly 262144 is accepted. The two failed reads before show too that setPayload()
        // clears the failed state.
        p.setPayload(QByteArray::fromHex("00040000") + QByteArray(262144, 'a'));
        QCOMPARE(p.getBuffer()->size(), 262144);
    }

    void commandNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        // In the reply column "-" stands for no text at all, which differs from the empty string
        // that type 2 gives.
        QTest::newRow("0") << 0 << "Unknown Command" << "-";
        QTest::newRow("INIT") << 1 << "SSH2_FXP_INIT" << "-";
        QTest::newRow("VERSION") << 2 << "" << "";
        QTest::newRow("READ") << 5 << "SSH2_FXP_READ" << "-";
        QTest::newRow("SYMLINK") << 20 << "SSH2_FXP_SYMLINK" << "-";
        QTest::newRow("21") << 21 << "Unknown Command" << "-";
        QTest::newRow("STATUS") << 101 << "Unknown Command" << "SSH2_FXP_STATUS";
        QTest::newRow("DATA") << 103 << "Unknown Command" << "-";
        QTest::newRow("ATTRS") << 105 << "Unknown Command" << "SSH2_FXP_ATTRS";
    }
    void commandNames()
    {
        QFETCH(int, type);
        QFETCH(QString, command);
        QFETCH(QString, reply);
        SSHCommand p;
        p.addChar(quint8(type));
        QCOMPARE(p.commandToText(), command);
        const auto r = p.replyToText();
        QCOMPARE(r ? *r : QStringLiteral("-"), reply);
    }

    void framingLimit()
    {
        // 262144 accepted, one byte more refused, also when split anywhere.
        for (quint32 len : {262144u, 262145u}) {
            const QByteArray stream = packetWithLength(len);
            // 1 and 3 cut inside the four-byte header, 4 falls right behind it, and 5 and 1000 cut
            // inside the payload.
            for (int split : {1, 3, 4, 5, 1000}) {
                FrameReader r;
                QByteArray payload;
                r.feed(stream.constData(), size_t(split));
                const auto first = r.next(&payload);
                r.feed(stream.constData() + split, size_t(stream.size() - split));
                // From a split of 4 on, the length is known after the first feed and the refusal
                // may come at once. That first answer is kept; the reader is asked again only if
                // it wanted more bytes.
                auto status = first == FrameReader::Status::NeedMore ? r.next(&payload) : first;
                if (len == 262144) {
                    QCOMPARE(status, FrameReader::Status::Packet);
                    QCOMPARE(payload.size(), 262144);
                } else {
                    QCOMPARE(status, FrameReader::Status::TooLong);
                }
            }
        }
        // Through the client: the refused reply leaves the log line and a
        // broken stream.
        int fds[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        // Sent from a thread of its own, because 262149 bytes may not fit the socket's buffer and
        // the send would then block before the client starts to read.
        std::thread feeder([&] {
            const QByteArray s = packetWithLength(262145);
            ssh_send(fds[1], s.constData(), size_t(s.size()));
        });
        // One end of a socket pair works in both directions, so the same descriptor serves for
        // writing and reading.
        SftpClient c(fds[0], fds[0]);
        QString log;
        c.setLogger([&](const QString &t) { log += t; });
        SSHCommand reply;
        QVERIFY(!c.sshResponse(reply));
        QVERIFY(log.contains(QLatin1String("Received message too long ")));
        QVERIFY(c.isBroken());
        feeder.join();
        ::close(fds[0]);
        ::close(fds[1]);
    }

    void fullPipeTimesOut()
    {
        // Nobody reads: the send fails after the time-out with the Part's text.
        int fds[2];
        QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        // The test itself keeps the read end open. Were it closed, the write would fail at once
        // with a broken pipe and the time-out would not be reached.
        SftpClient c(fds[1], fds[0]);
        c.setTimeout(300);
        QString log;
        c.setLogger([&](const QString &t) { log += t; });
        SSHCommand big;
        big.addChar(FXP_WRITE);
        big.appendBytes(QByteArray(200000, 'x').constData(), 200000);
        QElapsedTimer t;
        t.start();
        QVERIFY(!c.sshCommand(big));
        // A generous bound, so that a slow machine passes while a send that ignores the time-out
        // is noticed.
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(log.contains(QLatin1String("Could not send packet. \r\n")));
        ::close(fds[0]);
        ::close(fds[1]);
    }

    void againstSftpServer()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("empty"));
        // The 17 extra bytes make the last block a short one for both READs and WRITEs.
        const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
        pftest::writeFixture(dir, QStringLiteral("big.bin"), content);
        ServerOverPipes server(dir.path());
        QVERIFY(server.pid > 0);
        SftpClient c(server.toServer, server.fromServer);
        QStringList log;
        c.setLogger([&](const QString &t) { log << t; });
        QVERIFY(c.sshInit());
        // The server states its limits: WRITEs take the largest that fits a
        // packet with its header, READs stay at 32 KiB within them.
        QCOMPARE(c.readChunk(), quint32(32768));
        QCOMPARE(c.writeChunk(), quint32(261120));
        const auto here = c.realPath(".");
        QVERIFY(here);
        // The server resolves symbolic links, so the expected path must be the canonical one in
        // case the temporary folder lies behind a link.
        QCOMPARE(QString::fromUtf8(*here), QFileInfo(dir.path()).canonicalFilePath());

        // An empty folder lists only its "." and "..".
        auto empty = c.readDirectory(*here + "/empty");
        QVERIFY(empty);
        QCOMPARE(empty->size(), size_t(2));
        for (const NameEntry &e : *empty)
            QVERIFY(e.name == "." || e.name == "..");

        // Round trips; the log has no line for INIT, READ or DATA.
        log.clear();
        const QString down = dir.filePath(QStringLiteral("down.bin"));
        pftest::writeFixture(dir, QStringLiteral("down.bin"), "stale bytes longer than nothing");
        TransferCounter counter{0};
        QCOMPARE(c.download(*here + "/big.bin", down, &counter, false), 0);
        QCOMPARE(pftest::readFixture(down), content);
        // The counter started at 0 and must end at the exact size, with no byte counted twice.
        QCOMPARE(counter.load(), quint64(content.size()));
        for (const QString &line : log) {
            QVERIFY2(!line.contains(QLatin1String("READ")) && !line.contains(QLatin1String("DATA"))
                         && !line.contains(QLatin1String("INIT")),
                     qPrintable(line));
        }
        // Remote path first, then the local one, as in download. Sending back the downloaded copy
        // checks both directions against the same content.
        QCOMPARE(c.upload(*here + "/up.bin", down, &counter), 0);
        QCOMPARE(pftest::readFixture(dir.filePath(QStringLiteral("up.bin"))), content);

        // An empty local file uploads as an empty remote file.
        const QString none = pftest::writeFixture(dir, QStringLiteral("none"), QByteArray());
        pftest::writeFixture(dir, QStringLiteral("was.bin"), "old");
        // There is no data to write, so the old three bytes vanish only if the remote file is
        // truncated when it is opened.
        QCOMPARE(c.upload(*here + "/was.bin", none, nullptr), 0);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("was.bin"))).size(), 0);

        // A refused WRITE: the device is full.
        QCOMPARE(c.upload("/dev/full", down, nullptr), -1);
        QVERIFY(c.lastError().startsWith(QLatin1String("Haven't got SSH2_FX_OK reply")));
        QVERIFY(!c.isBroken());

        // READ counts: one request id each, beside STAT, OPEN and CLOSE.
        c.setWindow(16, 32768, 4096);
        // A full block does not show that the file ends there, so a last READ has to meet end of
        // file: 0 bytes take 1 READ, 32768 take 1 + 1, and 100000 take 4 + 1. The first round also
        // checks that the 3 MiB left in the local file are cut to nothing.
        for (int size : {0, 32768, 100000}) {
            const QString name = QStringLiteral("s%1").arg(size);
            pftest::writeFixture(dir, name, content.left(size));
            const quint32 before = c.processID();
            QCOMPARE(c.download(*here + "/" + name.toUtf8(), down, nullptr, false), 0);
            QCOMPARE(pftest::readFixture(down), content.left(size));
            const int reads = int(c.processID() - before) - 3;
            QCOMPARE(reads, size == 0 ? 1 : size == 32768 ? 2 : 5);
        }

        // Stop in the middle, then the same client lists at once. The file
        // is large enough that the stop comes long before its end, however
        // fast the pipe, and the stopper is joined whatever the answer.
        pftest::writeFixture(dir, QStringLiteral("huge.bin"), QByteArray(64 * 1024 * 1024, 'h'));
        // ended releases the stopper if the download returns before 64 KiB have arrived; without
        // it the loop would spin for ever and the join would hang.
        std::atomic<bool> stop{false}, ended{false};
        c.setStopFlag(&stop);
        // The counter still holds the bytes of the earlier transfers and would trigger the stop
        // before the download began.
        counter = 0;
        std::thread stopper([&] {
            while (counter.load() < 64 * 1024 && !ended)
                std::this_thread::yield();
            stop = true;
        });
        const int stopped = c.download(*here + "/huge.bin", down, &counter, false);
        ended = true;
        // Joined before the result is compared: a failing QCOMPARE returns from the function, and
        // destroying a running std::thread ends the program.
        stopper.join();
        QCOMPARE(stopped, -1);
        // The client still points to this flag, so it is lowered before the next request.
        stop = false;
        QVERIFY(!c.isBroken());
        // Replies to READs that were under way at the stop must not be taken for the answer to
        // this listing.
        auto listing = c.readDirectory(*here);
        QVERIFY(listing);
        QStringList names;
        for (const NameEntry &e : *listing)
            names << QString::fromUtf8(e.name);
        QVERIFY(names.contains(QStringLiteral("big.bin")));

        // A missing file fails without breaking the stream.
        QCOMPARE(c.download(*here + "/missing", down, nullptr, false), -1);
        QVERIFY(!c.isBroken());
        QVERIFY(c.stat(*here + "/big.bin"));
    }

    void outOfOrderAndShortReplies()
    {
        const QByteArray content = randomBytes(200000);
        // 200000 bytes at 32768 per READ need seven, the last for 3392 bytes.
        UnrulyServer server(content, 8); // seven data READs and the closing one
        SftpClient c(server.clientWrite(), server.clientRead());
        // The window of 16 must be at least the server's 8, or the client would wait for a reply
        // before the server had its full batch.
        c.setWindow(16, 32768, 32768);
        QVERIFY(c.sshInit());
        QTemporaryDir dir;
        // The local file starts out 100000 bytes longer than the remote one, so the comparison
        // also fails if the old tail remains.
        const QString local = pftest::writeFixture(dir, QStringLiteral("f"), QByteArray(300000, 'z'));
        QCOMPARE(c.download("/f", local, nullptr, false), 0);
        QCOMPARE(pftest::readFixture(local), content);
    }

    void fileShorterThanItsSizeFails()
    {
        const QByteArray content = randomBytes(100000);
        // Four READs cover the claimed 100000 bytes and one more looks for the end, hence 5. Those
        // at 65536 and beyond get end of file, although STAT promised data there.
        UnrulyServer server(content, 5, 40000);
        SftpClient c(server.clientWrite(), server.clientRead());
        c.setWindow(16, 32768, 32768);
        QVERIFY(c.sshInit());
        QTemporaryDir dir;
        const QString local = pftest::writeFixture(dir, QStringLiteral("f"), QByteArray());
        // End of file before the size from STAT counts as a failure, so a truncated copy is not
        // reported as a complete one.
        QCOMPARE(c.download("/f", local, nullptr, false), -1);
        QVERIFY(c.lastError().contains(QLatin1String("shorter")));
    }
};

// The Q_OBJECT class is defined in a source file rather than a header, so its moc output has to be
// included here, after the class.
PF_TEST_MAIN_CORE(TestSftpCore)
#include "tst_sftpcore.moc"
