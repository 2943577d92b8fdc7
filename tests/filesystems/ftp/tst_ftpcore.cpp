// The parts of the FTP engine that need no server: the end-of-line machine,
// the reply reader, the stream's waits, the listing parser, the listing
// cache and the protocol log's pending text.
#include "pftest.h"

#include "base/filenames.h"
#include "base/userdefaults.h"
#include "filesystems/ftp/ftpcacher.h"
#include "filesystems/ftp/ftplines.h"
#include "filesystems/ftp/ftpparser.h"
#include "filesystems/ftp/ftprows.h"
#include "panels/panelstatus.h"
#include "filesystems/ftp/ftpstream.h"
#include "filesystems/ftp/logcontroller.h"

#include <QElapsedTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pf;
using namespace pf::ftp;

namespace {

// Feeds data to a LineSplitter in chunks that end at the given offsets, which must rise, and
// collects the lines. The data's size is appended as the last offset, so an empty cut list means
// one single append. With "220 a\r\n230 b\r\n" and a cut at 6 the splitter first sees "220 a\r"
// and then "\n230 b\r\n".
QStringList splitAll(const QByteArray &data, const QList<qsizetype> &cuts)
{
    LineSplitter s;
    QStringList lines;
    qsizetype from = 0;
    QList<qsizetype> points = cuts;
    points.append(data.size());
    for (qsizetype to : points) {
        s.append(data.mid(from, to - from));
        from = to;
        // Drained after each chunk, not once at the end, so the splitter has to decide with no
        // more bytes than a reader would have at that moment.
        while (auto l = s.takeLine())
            lines << QString::fromLatin1(*l);
    }
    // takeLine() holds back text without an end and a line whose end might still go on. This call
    // tells the splitter that no more bytes will come, so the rest can be given out.
    while (auto l = s.takeLineAtEnd())
        lines << QString::fromLatin1(*l);
    return lines;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once per row and reads its columns with
// QFETCH.
class TestFtpCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("220 a\r\n230 b\r\n") << QStringList{"220 a", "230 b"};
        QTest::newRow("LF") << QByteArray("220 a\n230 b\n") << QStringList{"220 a", "230 b"};
        QTest::newRow("lone CR, next byte starts a line") << QByteArray("220 a\r230 b") << QStringList{"220 a", "230 b"};
        QTest::newRow("LF CR") << QByteArray("220 a\n\r230 b\n\r") << QStringList{"220 a", "230 b"};
        // Together with the next row this shows why a CR needs lookahead: after CR CR an LF makes
        // it one end, while other text makes it two ends with an empty line between.
        QTest::newRow("CR CR LF is one end") << QByteArray("220 a\r\r\n230 b") << QStringList{"220 a", "230 b"};
        QTest::newRow("CR CR text: an empty line between") << QByteArray("220 a\r\rx") << QStringList{"220 a", "", "x"};
        QTest::newRow("trailing CR ends the last line") << QByteArray("220 a\r") << QStringList{"220 a"};
        QTest::newRow("no end at all") << QByteArray("220 a") << QStringList{"220 a"};
        QTest::newRow("LF LF: an empty line") << QByteArray("a\n\nb") << QStringList{"a", "", "b"};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
    }
    // The same lines whatever way the bytes are cut into chunks.
    void lineEnds()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, lines);
        QCOMPARE(splitAll(data, {}), lines);
        // Cuts at 0 and at data.size() are included on purpose: they give an empty chunk at the
        // front or the back, which must not produce a line. For empty data the loop still runs
        // once.
        for (qsizetype cut = 0; cut <= data.size(); ++cut)
            QCOMPARE(splitAll(data, {cut}), lines);
        // Offsets 1 to size - 1. splitAll() adds the size itself, so each chunk is a single byte.
        QList<qsizetype> bytewise;
        for (qsizetype i = 1; i < data.size(); ++i)
            bytewise << i;
        QCOMPARE(splitAll(data, bytewise), lines);
    }

    // A server that pauses after a line end which might go on: the line is
    // given at once, and the byte that would have continued its end is
    // dropped when it comes.
    void idleDecision()
    {
        LineSplitter s;
        s.append(QByteArray("220 a\r"));
        // The CR is the last byte so far, and an LF may still follow it, so no line is given yet.
        QVERIFY(!s.takeLine());
        QCOMPARE(s.takeLineIdle().value(), QByteArray("220 a"));
        // This LF belongs to the CR whose line was already given. If it were taken as an end of
        // its own, an empty line would come before "230 b".
        s.append(QByteArray("\n230 b\r\n"));
        QCOMPARE(s.takeLine().value(), QByteArray("230 b"));
        QVERIFY(s.isEmpty());
    }

    void overlongLine()
    {
        // The limit is 1000 and the 5000 bytes hold no line end, so there is no line to take. The
        // caller learns from overlong() that waiting for more is pointless.
        LineSplitter s(1000);
        s.append(QByteArray(5000, 'x'));
        QVERIFY(!s.takeLine());
        QVERIFY(s.overlong());
    }

    void replies_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("status"); // 0 done, 1 invalid, 2 needs more
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("last");
        QTest::newRow("single") << QStringList{"200 ok"} << 0 << 200 << "200 ok";
        QTest::newRow("multi-line greeting")
            << QStringList{"220-Welcome", " to the server", "220-still", "220 Ready"} << 0 << 220 << "220 Ready";
        // A code needs a fourth character after it, a blank or a hyphen as in the other rows. In
        // the invalid rows code and last are fillers that are not compared.
        QTest::newRow("three characters are no reply") << QStringList{"220"} << 1 << 0 << "";
        QTest::newRow("no code") << QStringList{"hello there"} << 1 << 0 << "";
        QTest::newRow("multi-line not finished") << QStringList{"211-a", "211-b"} << 2 << 211 << "211-b";
        // After "211-" only a line with the same code and a blank ends the reply. "200 x" looks
        // like a full reply but is kept as text of the 211 one.
        QTest::newRow("other code does not end it") << QStringList{"211-a", "200 x", "211 end"} << 0 << 211 << "211 end";
    }
    void replies()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, last);
        ReplyAssembler r;
        ReplyAssembler::Status st = ReplyAssembler::Status::NeedMore;
        // Only the status after the last line is kept, so each row describes where the reply
        // stands once its lines are used up.
        for (const QString &l : lines)
            st = r.addLine(l);
        const int got = st == ReplyAssembler::Status::Done ? 0 : st == ReplyAssembler::Status::Invalid ? 1 : 2;
        QCOMPARE(got, status);
        // An invalid line leaves no reply worth comparing. An unfinished one already has its code
        // and its latest line.
        if (status != 1) {
            QCOMPARE(r.reply().code, code);
            QCOMPARE(r.reply().lastLine, last);
        }
        // The message keeps each line, the last one included, with an LF behind it: "211-a\n200
        // x\n211 end\n".
        if (status == 0)
            QCOMPARE(r.reply().message, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    // Bytes the stream's encoding cannot decode come as UTF-8; a wait on a
    // silent peer ends at the time-out, and at once on abort.
    void streamOverSocketPair()
    {
        int sv[2];
        QVERIFY(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
        auto host = std::make_unique<PFFTPHost>();
        // sv[0] is handed to the host here. The test writes to and closes only its own end, sv[1].
        host->adoptConnected(sv[0]);
        FTPStream stream(std::move(host), /*ASCII*/ 1, 300);
        // The bytes c3 a9 are é in UTF-8 and lie outside ASCII, so decoding has to fall back.
        const QByteArray bytes("257 \"/caf\xc3\xa9\"\r\n");
        QVERIFY(::write(sv[1], bytes.constData(), bytes.size()) == bytes.size());
        QCOMPARE(stream.readLine().value(), QString::fromUtf8("257 \"/café\""));

        QElapsedTimer t;
        t.start();
        // Nothing more was written and the peer is still open, so this wait can end only by the
        // time-out of 300. The bound of 3000 below leaves room for a slow machine.
        QVERIFY(!stream.readLine());
        QVERIFY(stream.error().contains(QLatin1String("timed out")));
        QVERIFY(t.elapsed() < 3000);

        // With a minute to wait, a return within the 5 seconds checked below must come from
        // abort() and not from the time-out. The sleep in the thread gives readLine() the chance
        // to be waiting already when abort() comes.
        stream.setTimeout(60000);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stream.abort();
        });
        t.restart();
        QVERIFY(!stream.readLine());
        // Joined before isStopped() is read, so abort() has surely returned by then.
        stopper.join();
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(stream.isStopped());
        ::close(sv[1]);
    }

    void closedMidLine()
    {
        int sv[2];
        QVERIFY(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
        auto host = std::make_unique<PFFTPHost>();
        host->adoptConnected(sv[0]);
        FTPStream stream(std::move(host), 4, 2000);
        QVERIFY(::write(sv[1], "220-Wel", 7) == 7);
        ::close(sv[1]);
        // The bytes sent before the close are still in the socket buffer. They come out as a line
        // although no line end followed, and only the next read reports the closed peer.
        QCOMPARE(stream.readLine().value(), QStringLiteral("220-Wel"));
        QVERIFY(!stream.readLine());
        QVERIFY(stream.peerClosed());
    }

    // ---- listing parser --------------------------------------------------------

    void unixListing_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("link");
        // Must be the same moment that unixListing() gives to setNow(), because the rows without a
        // year depend on it.
        const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
        // Builds an expected date with the UTC offset that local time has at "now". January rows
        // use the June offset too, so the comparison holds in zones with summer time.
        auto at = [&](int y, int m, int d, int hh = 0, int mm = 0) {
            return QDateTime(QDate(y, m, d), QTime(hh, mm), Qt::OffsetFromUTC, now.offsetFromUtc());
        };
        QTest::newRow("folder") << "drwxr-xr-x 2 user staff 512 Mar 3 2007 pub" << "pub" << "FTPFolder" << quint64(0)
                                << at(2007, 3, 3) << "";
        // A line with a time has no year. June is not after the month of "now", so it is 2026,
        // while July in the next row must be 2025.
        QTest::newRow("file, time this year") << "-rw-r--r-- 1 u g 1024 Jun 1 10:30 a.txt" << "a.txt" << "FTPFile"
                                              << quint64(1024) << at(2026, 6, 1, 10, 30) << "";
        QTest::newRow("time in a later month is last year") << "-rw-r--r-- 1 u g 1 Jul 5 10:00 b" << "b" << "FTPFile"
                                                            << quint64(1) << at(2025, 7, 5, 10, 0) << "";
        QTest::newRow("link") << "lrwxrwxrwx 1 u g 9 Jan 5 10:00 site -> /srv/site" << "site" << "FTPLink"
                              << quint64(9) << at(2026, 1, 5, 10, 0) << "/srv/site";
        // 5000000000 is more than 4294967296, so a size kept in 32 bits would be cut.
        QTest::newRow("over 4 GiB") << "-rw-r--r-- 1 u g 5000000000 Jan 5 2020 big.iso" << "big.iso" << "FTPFile"
                                    << quint64(5000000000ull) << at(2020, 1, 5) << "";
        QTest::newRow("blanks in the name stay, leading ones go")
            << "-rw-r--r-- 1 u g 3 Jan 5 2020    two  words  " << "two  words  " << "FTPFile" << quint64(3)
            << at(2020, 1, 5) << "";
        // One column fewer than usual: the size cannot be found by counting columns from the left.
        QTest::newRow("no group column") << "-rw-r--r-- 1 user 77 Jan 5 2020 nogroup" << "nogroup" << "FTPFile"
                                         << quint64(77) << at(2020, 1, 5) << "";
        // Capitalised owner and group names must not be taken for the month. February 29 is a real
        // date here, as 2024 is a leap year.
        QTest::newRow("owner with capitals") << "-rw-r--r-- 1 Alice Staff 12 Feb 29 2024 leap" << "leap" << "FTPFile"
                                             << quint64(12) << at(2024, 2, 29) << "";
        // February 31 does not exist, so the entry is kept and gets the moment set with setNow().
        QTest::newRow("impossible date is now") << "-rw-r--r-- 1 u g 1 Feb 31 2023 odd" << "odd" << "FTPFile"
                                                << quint64(1) << now << "";
    }
    void unixListing()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(quint64, size);
        QFETCH(QDateTime, date);
        QFETCH(QString, link);
        FTPParser p;
        p.setNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        const auto entries = p.simpleParseListFromFTPString(line + QStringLiteral("\r\n"), SystemUnix);
        QCOMPARE(entries.size(), size_t(1));
        const FTPListingEntry &e = entries.front();
        QCOMPARE(e.name, name);
        QCOMPARE(e.typeName(), type);
        QCOMPARE(e.realSize, size);
        QCOMPARE(e.date, date);
        // Rows that are no links expect "". Qt compares a null and an empty string as equal, so
        // either will pass.
        QCOMPARE(e.linkPath, link);
        // The 512 listed for the folder is not used: its size is 0 and its text is "--".
        if (type == QLatin1String("FTPFolder"))
            QCOMPARE(e.sizeText, QStringLiteral("--"));
    }

    // A line that gives no size lists 0, and says that it gave none; a
    // page's rounded "1k" or a listing's "21.5k" is no exact size either: a download cannot be
    // checked against them.
    void sizeNotListed()
    {
        FTPParser p;
        const auto unix = p.simpleParseListFromFTPString(
            QStringLiteral("-rw-r--r-- 1 u g Jan 5 2020 none\r\n-rw-r--r-- 1 u g 0 Jan 5 2020 empty\r\n"
                           "-rw-r--r-- 1 u g 21.5k Jan 5 2020 human\r\n-rw-r--r-- 1 u g 215 Jan 5 2020 exact\r\n"
                           "-rw-r--r-- 1 u g 2.1M Jan 5 2020 big\r\n"),
            SystemUnix);
        QCOMPARE(unix.size(), size_t(5));
        QCOMPARE(unix[4].name, QStringLiteral("big"));
        QCOMPARE(unix[4].sizeText, QStringLiteral("2.1M"));
        // 2.1 * 1024 * 1024 is 2202009.6, rounded to the nearest byte.
        QCOMPARE(unix[4].realSize, quint64(2202010));
        QVERIFY(!unix[4].sizeListed);
        // The first two entries both have size 0. Only sizeListed tells the line without a size
        // from the file that is really empty.
        QCOMPARE(unix[0].realSize, quint64(0));
        QVERIFY(!unix[0].sizeListed);
        QVERIFY(unix[1].sizeListed);
        QVERIFY(!unix[2].sizeListed);
        QVERIFY(unix[3].sizeListed);
        QCOMPARE(unix[3].realSize, quint64(215));
        // The rounded size is shown as the listing gives it, as only about
        // the size, never as a byte count ("21" bytes).
        QCOMPARE(unix[2].realSize, quint64(22016));
        std::vector<RowRecord> rows;
        for (const FTPListingEntry &e : unix)
            appendListingRow(e, QStringLiteral("/"), true, {}, rows);
        QCOMPARE(rows.size(), size_t(5));
        // The escape takes exactly four hex digits, so this is the sign ≈ followed by "21.5k".
        QCOMPARE(rows[2].sizeText(), QStringLiteral("\u224821.5k"));
        QVERIFY(rows[2].value(kSizeApproximate).toBool());
        QVERIFY(!rows[3].value(kSizeApproximate).toBool());
        // The same three cases on a web page: "-" gives no size, "0" is an exact one, and "1k" is
        // rounded but keeps its text.
        const auto web = p.simpleParseListFromFTPString(
            QStringLiteral("<html><BODY>\n<a href=\"a\">a</a>  Jan 05 10:00  -\n<a href=\"b\">b</a>  Jan 05 10:00  0\n"
                           "<a href=\"c\">c</a>  Jan 05 10:00  1k\n</body></html>"),
            SystemHTML);
        QCOMPARE(web.size(), size_t(3));
        QVERIFY(!web[0].sizeListed);
        QVERIFY(web[1].sizeListed);
        QVERIFY(!web[2].sizeListed);
        QCOMPARE(web[2].sizeText, QStringLiteral("1k"));
    }

    void listingForms()
    {
        FTPParser p;
        p.setNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        // "total" is skipped only as the first line; broken lines are left
        // out, the rest stays; LF-only servers are read line by line.
        auto unix = p.simpleParseListFromFTPString(
            QStringLiteral("total 12\n-rw-r--r-- 1 u g 1 Jan 5 2020 a\nnonsense\n-rw-r--r-- 1 u g 2 Jan 5 2020 b\n"),
            SystemUnix);
        QCOMPARE(unix.size(), size_t(2));
        QCOMPARE(unix[1].name, QStringLiteral("b"));
        // Here 0 is passed instead of SystemUnix and the line is still read as a Unix one. It also
        // shows that a first line is not dropped just for being first.
        QCOMPARE(p.simpleParseListFromFTPString(QStringLiteral("-rw-r--r-- 1 u g 1 Jan 5 2020 first\r\n"), 0).size(),
                 size_t(1));

        // DOS lines are recognised by their form even though SystemUnix is passed. "08" is read as
        // 2008, and 10:30PM becomes 22:30.
        auto dos = p.simpleParseListFromFTPString(
            QStringLiteral("01-15-08  10:30PM       1024 report.txt\r\n02-01-09  09:05AM       <DIR>          My Docs\r\n"),
            SystemUnix);
        QCOMPARE(dos.size(), size_t(2));
        QCOMPARE(dos[0].name, QStringLiteral("report.txt"));
        QCOMPARE(dos[0].realSize, quint64(1024));
        QCOMPARE(dos[0].date.toLocalTime().date(), QDate(2008, 1, 15));
        QCOMPARE(dos[0].date.toLocalTime().time(), QTime(22, 30));
        QCOMPARE(dos[1].type, FTPListingEntry::Folder);
        QCOMPARE(dos[1].name, QStringLiteral("My Docs"));
        QCOMPARE(dos[1].date.toLocalTime().time(), QTime(9, 5));

        // Tags and attributes are matched in either case. The name comes from the decoded href, so
        // "read%20me.txt" wins over the text "read me". The slash at the end marks a folder and is
        // removed, 3k is 3 * 1024 = 3072, and the link without a date is left out.
        const QString html = QStringLiteral(
            "<html><BODY>\n<a HREF=\"docs/\">docs/</a>     Mar 03 2007 00:00    -\n"
            "<A href=\"read%20me.txt\">read me</A>  Jan 05 10:00  3k\n<a href=\"x\">no date</a>\n</body></html>");
        auto web = p.simpleParseListFromFTPString(html, SystemHTML);
        QCOMPARE(web.size(), size_t(2));
        QCOMPARE(web[0].name, QStringLiteral("docs"));
        QCOMPARE(web[0].type, FTPListingEntry::Folder);
        QCOMPARE(web[1].name, QStringLiteral("read me.txt"));
        QCOMPARE(web[1].realSize, quint64(3072));

        // The path is what stands between the quotes. If the closing quote is absent the rest of
        // the line is taken, and with no quote at all there is no path.
        QCOMPARE(FTPParser::parsePathFromPWDResponse(QStringLiteral("257 \"/pub/x\" is the current directory")).value(),
                 QStringLiteral("/pub/x"));
        QCOMPARE(FTPParser::parsePathFromPWDResponse(QStringLiteral("257 \"/open")).value(), QStringLiteral("/open"));
        QVERIFY(!FTPParser::parsePathFromPWDResponse(QStringLiteral("257 /nothing")));
        QVERIFY(p.simpleParseListFromFTPString(QString(), 0).empty());
    }

    // ---- listing cache ------------------------------------------------------------

    void cache()
    {
        FTPCacher a(QStringLiteral("example.org"));
        // A second cache for the same host while the first is alive gets a folder of its own,
        // marked with "+", so the two do not see each other's listings.
        FTPCacher b(QStringLiteral("example.org"));
        QVERIFY(a.tempFolder().endsWith(QLatin1String("/_Paneflux/example.org")));
        QVERIFY(b.tempFolder().endsWith(QLatin1String("/_Paneflux/example.org+")));
        // Neither the group nor others may read the folder.
        QCOMPARE(QFileInfo(a.tempFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        // Keys compare exactly: /Pub and /pub are two folders.
        a.cachePath(QStringLiteral("/Pub"), QStringLiteral("upper"));
        // A slash at the end and "/./" do not make a new key: the listing stored under "/pub/" is
        // found again under "/pub/./". Only the letter case separates it from "/Pub".
        a.cachePath(QStringLiteral("/pub/"), QStringLiteral("lower ünï"));
        QCOMPARE(a.getCacheForPath(QStringLiteral("/Pub")).value(), QStringLiteral("upper"));
        QCOMPARE(a.getCacheForPath(QStringLiteral("/pub/./")).value(), QStringLiteral("lower ünï"));
        QVERIFY(!b.isCachedPath(QStringLiteral("/pub")));

        // A file deleted from outside counts as not cached.
        QDir dir(a.tempFolder());
        for (const QString &f : dir.entryList(QDir::Files))
            QVERIFY(dir.remove(f));
        QVERIFY(!a.isCachedPath(QStringLiteral("/Pub")));

        // Destroying never follows a link out of the cache.
        QTemporaryDir outside;
        QFile keep(outside.filePath(QStringLiteral("keep")));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // The link points to a folder that holds a file. A removal that went through it would
        // delete "keep".
        QVERIFY(QFile::link(outside.path(), b.tempFolder() + QStringLiteral("/link")));
        b.cachePath(QStringLiteral("/x"), QStringLiteral("x"));
        b.destroy();
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("keep"))));
        QVERIFY(!QFileInfo::exists(b.tempFolder()));
        QVERIFY(!b.isCachedPath(QStringLiteral("/x")));
        // After destroy() the cache stays closed: storing a listing again has no effect and does
        // not count as cached.
        b.cachePath(QStringLiteral("/x"), QStringLiteral("x"));
        QVERIFY(!b.isCachedPath(QStringLiteral("/x")));
        a.destroy();
    }

    // A kept listing read back a block at a time gives whole lines and the
    // same entries as the whole text, wherever the blocks would have cut:
    // a CR LF between two reads, a line longer than a block, no final line
    // end, a "total" line only skipped first.
    void cacheBlocks_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<qsizetype>("block");
        // The listing holds the awkward cases at once: a "total" line at the top, a byte ff that
        // is not valid UTF-8, a folder that is itself named "total", and a last line without an
        // end.
        const QByteArray unix = "total 3\r\n"
                                "-rw-r--r--   1 u  g   5 Jan 01  2024 a.txt\r\n"
                                "-rw-r--r--   1 u  g   7 Jan 01  2024 name\xff with spaces.txt\r\n"
                                "drwxr-xr-x   2 u  g   0 Feb 02 10:00 total\r\n"
                                "-rw-r--r--   1 u  g   9 Mar 03  2023 last";
        // The sizes run from a single byte, far shorter than a line, to 4096, which takes the
        // whole listing in one block.
        for (qsizetype b : {1, 2, 7, 45, 46, 47, 4096})
            QTest::addRow("unix, blocks of %lld", qlonglong(b)) << unix << b;
        QTest::addRow("DOS, LF only") << QByteArray("01-15-08  10:30PM       <DIR>          folder\n"
                                                    "02-01-09  09:05AM                 1234 file.bin\n")
                                      << qsizetype(5);
        QTest::addRow("empty") << QByteArray() << qsizetype(8);
    }

    void cacheBlocks()
    {
        QFETCH(QByteArray, listing);
        QFETCH(qsizetype, block);
        FTPCacher cache(QStringLiteral("blocks.example.org"));
        // QCOMPARE and QVERIFY leave the function when they fail. The guard removes the cache
        // folder on those ways out too.
        const auto gone = qScopeGuard([&] { cache.destroy(); });
        cache.cachePath(QStringLiteral("/"), listing);
        QByteArray joined;
        QByteArrayList cutInsideALine;
        QVERIFY(cache.forEachBlock(QStringLiteral("/"), block, [&](const QByteArray &b) {
            joined += b;
            // Each block but the last must stop at a line end. Offenders are collected and
            // compared afterwards, because the check macros return without a value and cannot be
            // used in a lambda that returns bool.
            if (joined.size() < listing.size() && !b.endsWith('\n') && !b.endsWith('\r'))
                cutInsideALine << b;
            return true;
        }));
        QCOMPARE(joined, listing);
        QCOMPARE(cutInsideALine, QByteArrayList());
        QCOMPARE(cache.getCacheBytesForPath(QStringLiteral("/")).value(), listing);

        FTPParser p;
        // Fixed, since "Feb 02 10:00" has no year and both passes must arrive at the same date.
        p.setNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC));
        QStringList whole, fed;
        // The reference: the text is decoded and parsed as a whole. Name, size and date are joined
        // into one string per entry, so that a single comparison of the lists covers them.
        QVERIFY(p.forEachEntry(pf::fileNames::editableText(listing), SystemUnix, [&](FTPListingEntry &e) {
            whole << e.name + QLatin1Char(' ') + QString::number(e.realSize) + QLatin1Char(' ') + e.date.toString(Qt::ISODate);
            return true;
        }));
        FTPListingReader reader(p, SystemUnix, [&](FTPListingEntry &e) {
            fed << e.name + QLatin1Char(' ') + QString::number(e.realSize) + QLatin1Char(' ') + e.date.toString(Qt::ISODate);
            return true;
        });
        // Here each block is decoded by itself. That gives the same text only because blocks end
        // at line ends, so a character of several bytes is not split between two of them.
        QVERIFY(cache.forEachBlock(QStringLiteral("/"), block, [&](const QByteArray &b) {
            return reader.feed(pf::fileNames::editableText(b));
        }));
        // Needed after the last block, as the listing may end in a line without a line end, such
        // as "last".
        QVERIFY(reader.finish());
        QCOMPARE(fed, whole);
        // Counts the expected entries from the bytes, so that two equally wrong lists do not pass.
        // The Unix listing has 4 line ends, plus 1 for the unfinished line, minus 1 for "total",
        // which makes 4. Empty input gives 0.
        QCOMPARE(fed.size(), qsizetype(listing.count('\n') + (listing.endsWith('\n') || listing.isEmpty() ? 0 : 1)
                                     - (listing.startsWith("total") ? 1 : 0)));
    }

    // ---- protocol log -----------------------------------------------------------

    void logFromTwoThreads()
    {
        LogController &log = LogController::sharedInstance();
        // The controller is shared, so text that is still pending from before is thrown away
        // first.
        log.takePending();
        auto writer = [&](char tag) {
            // Each line goes in with one call, its line end included. The threads may alternate
            // between lines but must not mix within one.
            for (int i = 0; i < 2000; ++i)
                log.log(QStringLiteral("%1 line %2\n").arg(QLatin1Char(tag)).arg(i));
        };
        std::thread t1(writer, 'a'), t2(writer, 'b');
        t1.join();
        t2.join();
        const QStringList lines = log.takePending().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4000);
        int nextA = 0, nextB = 0;
        for (const QString &l : lines) {
            int &next = l.startsWith(QLatin1Char('a')) ? nextA : nextB;
            QCOMPARE(l.mid(2), QStringLiteral("line %1").arg(next++));
        }
        // takePending() also empties the store, so a second call finds nothing.
        QVERIFY(log.takePending().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included here, after the class.
PF_TEST_MAIN_CORE(TestFtpCore)
#include "tst_ftpcore.moc"
