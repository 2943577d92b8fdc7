// The disc burner's core: the size scan, the media check, the layout and a
// real libburn write onto a "stdio:" pseudo-drive, whose image bsdtar reads
// back.
#include "pftest.h"

#include "burnlayout.h"
#include "burnsizescan.h"
#include "discburner.h"
#include "mediacheck.h"
#include "bytenames.h"

#include <QProcess>
#include <cstdint>
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;
using namespace pf::discwright;

using dwtest::namesIn;
using dwtest::RawTempDir;
using dwtest::readRaw;

namespace {

QByteArray raw(const QString &path) { return QFile::encodeName(path); }

void writeBytes(const QByteArray &path, qint64 size, char fill = 'x') { QVERIFY(dwtest::writeBytes(path, size, fill)); }

void mkdirs(const QByteArray &path) { QVERIFY(QDir().mkpath(QFile::decodeName(path))); }

quint64 scan(const QList<QByteArray> &paths)
{
    BurnSizeScan s;
    s.retrieveSubPaths(paths);
    return s.sizeToProcess();
}

// Every path in the image (bsdtar's listing) and the extracted tree.
struct Image {
    QStringList listing;
    RawTempDir extracted;
};

std::unique_ptr<Image> readImage(const QString &iso)
{
    auto image = std::make_unique<Image>();
    QProcess list;
    list.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), iso});
    list.waitForFinished(60000);
    image->listing = QString::fromLatin1(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!dwtest::extract(iso, image->extracted.path()))
        return {};
    return image;
}

} // namespace

class TestDiscwright : public QObject {
    Q_OBJECT
    RawTempDir m_tmp;

    QByteArray tmp(const char *name) const { return raw(m_tmp.path()) + '/' + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(initBurnLibraries());
    }

    void mediaCheck_data()
    {
        QTest::addColumn<int>("profile");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<uint>("freeBlocks");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<bool>("suitable");
        QTest::addColumn<QString>("prompt");
        const QString burn = QStringLiteral("Click Burn to start the process");
        const QString tooBig = QStringLiteral("This CD cannot fit so much data. Burn may not be performed");
        const QString notWritable = QStringLiteral("This CD is not writable, so you can't burn to it");
        // F blocks take F x 1.9 whole kilobytes; bytes below a kilobyte do not count.
        QTest::newRow("CD-R exactly F x 1.9") << 0x09 << true << 1000u << 1900ull * 1024 << true << burn;
        QTest::newRow("CD-R with 1023 bytes more") << 0x09 << true << 1000u << 1900ull * 1024 + 1023 << true << burn;
        QTest::newRow("CD-R one KB more") << 0x09 << true << 1000u << 1901ull * 1024 << false << tooBig;
        QTest::newRow("CD-RW exactly F x 1.9") << 0x0a << true << 2000u << 3800ull * 1024 << true << burn;
        QTest::newRow("CD-RW one KB more") << 0x0a << true << 2000u << 3801ull * 1024 << false << tooBig;
        QTest::newRow("fractional limit, below") << 0x09 << true << 333u << 632ull * 1024 << true << burn;
        QTest::newRow("fractional limit, above") << 0x09 << true << 333u << 633ull * 1024 << false << tooBig;
        QTest::newRow("a whole CD-R, empty selection") << 0x09 << true << 359847u << 0ull << true << burn;
        QTest::newRow("largest free space") << 0x09 << true << 0xffffffffu << (1ull << 42) << true << burn;
        QTest::newRow("full CD-R, nothing fits") << 0x09 << true << 0u << 1024ull << false << tooBig;
        QTest::newRow("DVD+RW") << 0x1a << true << 2295104u << 1ull << false << notWritable;
        QTest::newRow("DVD-R") << 0x11 << true << 2298496u << 1ull << false << notWritable;
        QTest::newRow("CD-ROM") << 0x08 << false << 0u << 1ull << false << notWritable;
        QTest::newRow("empty drive") << 0 << false << 0u << 1ull << false << notWritable;
        QTest::newRow("closed CD-R") << 0x09 << false << 0u << 0ull << false << notWritable;
        QTest::newRow("image file") << 0xffff << true << 100000u << 1ull << false << notWritable;
    }
    void mediaCheck()
    {
        QFETCH(int, profile);
        QFETCH(bool, writable);
        QFETCH(uint, freeBlocks);
        QFETCH(qulonglong, size);
        QFETCH(bool, suitable);
        QFETCH(QString, prompt);
        const MediaCheck c = checkMedia(profile, writable, freeBlocks, size);
        QCOMPARE(c.suitable, suitable);
        QCOMPARE(c.prompt, prompt);
    }

    // Sizes are file sizes; folders are walked through links, each once.
    void sizeScan()
    {
        const QByteArray root = tmp("scan");
        mkdirs(root + "/a/b");
        writeBytes(root + "/a/one", 1000);
        writeBytes(root + "/a/b/two", 20000);
        writeBytes(root + "/top", 7);
        QVERIFY(::symlink("one", (root + "/a/link-to-file").constData()) == 0);
        QVERIFY(::symlink("missing", (root + "/a/dangling").constData()) == 0);
        QVERIFY(::mkfifo((root + "/a/fifo").constData(), 0600) == 0); // never opened
        const QByteArray outside = tmp("outside");
        mkdirs(outside);
        writeBytes(outside + "/far", 300);
        QVERIFY(::symlink(outside.constData(), (root + "/a/link-to-folder").constData()) == 0);
        QVERIFY(::symlink(outside.constData(), (root + "/a/b/second-link").constData()) == 0);

        QCOMPARE(scan({root + "/top"}), 7ull);
        QCOMPARE(scan({root + "/a/b"}), 20000ull + 300);
        // The link to a file counts its target; the folder reached through two
        // links counts once; the dangling link and the fifo count nothing.
        QCOMPARE(scan({root + "/a"}), 1000ull + 20000 + 1000 + 300);
        QCOMPARE(scan({root + "/top", root + "/a/b"}), 20307ull);
        // A selected link to a folder is walked like the folder.
        QCOMPARE(scan({root + "/a/link-to-folder"}), 300ull);
        QCOMPARE(scan({root + "/nothing-here"}), 0ull);
        QCOMPARE(scan({}), 0ull);
    }

    // Links to a parent and to the folder itself end; every file counts once.
    void linkLoop()
    {
        const QByteArray root = tmp("loop");
        mkdirs(root + "/inner/deeper");
        writeBytes(root + "/f", 100);
        writeBytes(root + "/inner/deeper/g", 10);
        QVERIFY(::symlink("..", (root + "/inner/up").constData()) == 0);
        QVERIFY(::symlink(".", (root + "/inner/deeper/self").constData()) == 0);
        QVERIFY(::symlink(root.constData(), (root + "/inner/deeper/root").constData()) == 0);
        QCOMPARE(scan({root}), 110ull);
        QCOMPARE(scan({root + "/inner"}), 110ull); // the parent, reached through "up", counts
    }

    // Stop ends a large scan at its next folder entry, and the paths after it
    // are not scanned at all.
    void stopDuringScan()
    {
        const QByteArray root = tmp("large");
        for (int i = 0; i < 50; ++i) {
            const QByteArray d = root + "/d" + QByteArray::number(i);
            mkdirs(d);
            for (int j = 0; j < 20; ++j)
                writeBytes(d + "/f" + QByteArray::number(j), 10);
        }
        writeBytes(tmp("after"), 5);
        QCOMPARE(scan({root, tmp("after")}), 50ull * 20 * 10 + 5);

        BurnSizeScan s;
        int folders = 0;
        s.setFolderHook([&](const QByteArray &) {
            if (++folders == 3)
                s.Stop();
        });
        s.retrieveSubPaths({root, tmp("after")});
        QCOMPARE(folders, 3);
        QVERIFY(!s.shouldContinue());
        QVERIFY(s.sizeToProcess() < 50ull * 20 * 10);

        // From another thread, while the scan runs.
        BurnSizeScan t;
        std::atomic<int> entered{0};
        t.setFolderHook([&](const QByteArray &) {
            if (entered.fetch_add(1) == 1)
                while (t.shouldContinue())
                    QThread::msleep(1);
        });
        std::thread worker([&] { t.retrieveSubPaths({root, tmp("after")}); });
        QTRY_VERIFY(entered.load() >= 2);
        t.Stop();
        worker.join();
        QCOMPARE(entered.load(), 2);
    }

    void testDriveSwitch()
    {
        qunsetenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE");
        QVERIFY(testDriveAddress().isEmpty());
        qputenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE", "/dev/sr0"); // only pseudo-drives
        QVERIFY(testDriveAddress().isEmpty());
        const QByteArray adr = "stdio:" + tmp("probe.iso");
        qputenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE", adr);
        QCOMPARE(testDriveAddress(), adr);
        const QList<DriveEntry> drives = listDrives();
        QVERIFY(!drives.isEmpty());
        QCOMPARE(drives.last().address, adr);

        Result<MediaState> m = probeMedia(adr);
        QVERIFY2(m, qPrintable(m ? QString() : m.error().message));
        QCOMPARE(m->profile, kProfileCDR);
        QVERIFY(m->blank);
        QVERIFY(m->freeBlocks > 0);
        qputenv("PANEFLUX_DISCWRIGHT_TEST_FREE_BLOCKS", "1000");
        m = probeMedia(adr);
        QVERIFY(m);
        QCOMPARE(m->freeBlocks, 1000u);
        qunsetenv("PANEFLUX_DISCWRIGHT_TEST_FREE_BLOCKS");
        // Another image file is no CD.
        m = probeMedia("stdio:" + tmp("other.iso"));
        QVERIFY(m);
        QCOMPARE(m->profile, 0xffff);
        QVERIFY(!checkMedia(m->profile, m->blank, m->freeBlocks, 0).suitable);
        qunsetenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE");
    }

    // A real write: names that are not UTF-8 go on the disc as their bytes,
    // contents are exact, a link loop stays a link, the disc is named after
    // the first item.
    void burnToImage()
    {
        const QByteArray src = tmp("burn/Holiday");
        mkdirs(src + "/sub");
        const QByteArray latin1 = "caf\xe9 \xff.txt"; // Latin-1, not UTF-8
        writeBytes(src + '/' + latin1, 5000, 'L');
        writeBytes(src + "/sub/b\xc3\xa4r.txt", 3, 'u');
        writeBytes(src + "/sub/big", 3 * 1024 * 1024 + 17, 'B');
        QVERIFY(::symlink("..", (src + "/sub/up").constData()) == 0);
        const QByteArray loose = tmp("burn/loose \x80");
        writeBytes(loose, 11, 'z');

        const QString iso = m_tmp.filePath(QStringLiteral("disc.iso"));
        auto layout = BurnLayout::createTracks({src, loose});
        QVERIFY2(layout, qPrintable(layout ? QString() : layout.error().message));
        QCOMPARE(layout.value()->volumeName(), QByteArray("Holiday"));
        BurnJob job("stdio:" + raw(iso), layout.value().get());
        int progressCalls = 0;
        job.setProgressHook([&](int, int) { ++progressCalls; });
        QCOMPARE(job.run(), BurnJob::Outcome::Succeeded);
        QVERIFY(job.errorText().isEmpty());
        QVERIFY(job.sectors() > 3 * 1024 * 1024 / 2048);

        auto image = readImage(iso);
        QVERIFY(image);
        const QByteArray out = raw(image->extracted.path());
        QCOMPARE(namesIn(out), (QList<QByteArray>{"Holiday", "loose \x80"}));
        QCOMPARE(namesIn(out + "/Holiday"), (QList<QByteArray>{latin1, "sub"}));
        QCOMPARE(namesIn(out + "/Holiday/sub"), (QList<QByteArray>{"big", "b\xc3\xa4r.txt", "up"}));
        QCOMPARE(readRaw(out + "/Holiday/" + latin1), QByteArray(5000, 'L'));
        QCOMPARE(readRaw(out + "/Holiday/sub/big"), QByteArray(3 * 1024 * 1024 + 17, 'B'));
        QCOMPARE(readRaw(out + "/loose \x80"), QByteArray(11, 'z'));
        QCOMPARE(QFileInfo(QFile::decodeName(out + "/Holiday/sub/up")).symLinkTarget(),
                 QFileInfo(QFile::decodeName(out + "/Holiday")).absoluteFilePath());
        // The primary volume descriptor's volume name.
        QFile f(iso);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.seek(16 * 2048 + 40));
        QCOMPARE(f.read(32).trimmed(), QByteArray("HOLIDAY"));
    }

    // A disc that already holds a session: the new session holds the earlier
    // tree, and a selected item replaces the earlier item of its name. The
    // second session is written behind the first, as on an appendable CD;
    // copying its volume descriptors to the image's start lets bsdtar read
    // the disc as a drive reads the last session.
    void appendSession()
    {
        const QByteArray one = tmp("append/one"), two = tmp("append/two");
        mkdirs(one + "/A");
        mkdirs(two + "/A");
        mkdirs(two + "/C");
        writeBytes(one + "/A/old.txt", 3, 'o');
        writeBytes(one + "/B", 70000, 'b');
        writeBytes(two + "/A/new.txt", 4, 'n');
        writeBytes(two + "/C/c\xe9.txt", 5, 'c');
        const QByteArray iso = tmp("append.iso");

        auto first = BurnLayout::createTracks({one + "/A", one + "/B"});
        QVERIFY(first);
        BurnJob burn("stdio:" + iso, first.value().get());
        QCOMPARE(burn.run(), BurnJob::Outcome::Succeeded);

        auto second = BurnLayout::createTracks({two + "/A", two + "/C"});
        QVERIFY(second);
        IsoDataSource *disc = nullptr;
        QVERIFY(iso_data_source_new_from_file(iso.constData(), &disc) == 1);
        const Result<void> rebuilt = second.value()->rebuildOverImport(disc, 0);
        iso_data_source_unref(disc);
        QVERIFY2(rebuilt, qPrintable(rebuilt ? QString() : rebuilt.error().message));
        const quint32 nwa = quint32((QFileInfo(QFile::decodeName(iso)).size() + 2047) / 2048) + 32;
        const Result<::burn_source *> stream = second.value()->createBurnSource(nwa, true);
        QVERIFY(stream);
        QFile out(QFile::decodeName(iso));
        QVERIFY(out.open(QIODevice::ReadWrite));
        QVERIFY(out.seek(qint64(nwa) * 2048));
        QByteArray buffer(2048, '\0'); // block by block, as a drive takes it
        auto *src = reinterpret_cast<burn::burn_source *>(stream.value());
        for (;;) {
            const int n = src->read_xt ? src->read_xt(src, reinterpret_cast<unsigned char *>(buffer.data()), buffer.size())
                                       : src->read(src, reinterpret_cast<unsigned char *>(buffer.data()), buffer.size());
            if (n <= 0)
                break;
            QCOMPARE(out.write(buffer.constData(), n), qint64(n));
        }
        burn::burn_source_free(src);
        QVERIFY(out.seek((qint64(nwa) + 16) * 2048));
        QByteArray descriptors = out.read(16 * 2048);
        // A session's volume size counts from its own start; read from the
        // image's start it has to reach the session's end.
        for (int at = 0; at + 2048 <= descriptors.size(); at += 2048) {
            auto *d = reinterpret_cast<unsigned char *>(descriptors.data() + at);
            if (d[0] != 1 && d[0] != 2)
                continue;
            const quint32 size = qFromLittleEndian<quint32>(d + 80) + nwa;
            qToLittleEndian<quint32>(size, d + 80);
            qToBigEndian<quint32>(size, d + 84);
        }
        QVERIFY(out.seek(16 * 2048));
        out.write(descriptors);
        out.close();

        auto image = readImage(QFile::decodeName(iso));
        QVERIFY(image);
        const QByteArray root = raw(image->extracted.path());
        QCOMPARE(namesIn(root), (QList<QByteArray>{"A", "B", "C"}));
        QCOMPARE(namesIn(root + "/A"), QList<QByteArray>{"new.txt"});
        QCOMPARE(readRaw(root + "/A/new.txt"), QByteArray("nnnn"));
        QCOMPARE(readRaw(root + "/B"), QByteArray(70000, 'b'));
        QCOMPARE(readRaw(root + "/C/c\xe9.txt"), QByteArray("ccccc"));
    }

    // The disc is named after a first item whose name is not UTF-8, or is
    // longer than a volume name may be: the burn goes through all the same.
    void unusualDiscNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Latin-1") << QByteArray("caf\xe9 \xff");
        QTest::newRow("long") << QByteArray(200, 'n');
        QTest::newRow("punctuation") << QByteArray("a;b*c?d.e f");
    }
    void unusualDiscNames()
    {
        QFETCH(QByteArray, name);
        const QByteArray item = tmp("names/") + name;
        mkdirs(tmp("names"));
        writeBytes(item, 3, 'v');
        auto layout = BurnLayout::createTracks({item});
        QVERIFY(layout);
        const QByteArray iso = tmp("names.iso");
        BurnJob job("stdio:" + iso, layout.value().get());
        QCOMPARE(job.run(), BurnJob::Outcome::Succeeded);
        auto image = readImage(QFile::decodeName(iso));
        QVERIFY(image);
        QCOMPARE(readRaw(raw(image->extracted.path()) + '/' + name), QByteArray("vvv"));
    }

    void layoutErrors()
    {
        auto missing = BurnLayout::createTracks({tmp("no-such-item")});
        QVERIFY(!missing);
        QVERIFY(missing.error().message.contains(QStringLiteral("no-such-item")));
        QVERIFY(!BurnLayout::createTracks({}));
        std::atomic<bool> stopped{true};
        writeBytes(tmp("single"), 1);
        QVERIFY(!BurnLayout::createTracks({tmp("single")}, &stopped));
    }

    // Cancel before the write and during it: the burn ends as cancelled and
    // the drive is free again for the next burn.
    void cancelBurn()
    {
        const QByteArray big = tmp("cancel-big");
        const int fd = ::open(big.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::ftruncate(fd, 96 * 1024 * 1024) == 0); // sparse: quick to make
        ::close(fd);
        auto layout = BurnLayout::createTracks({big});
        QVERIFY(layout);
        const QByteArray adr = "stdio:" + tmp("cancel.iso");

        BurnJob early(adr, layout.value().get());
        early.cancel();
        QCOMPARE(early.run(), BurnJob::Outcome::Cancelled);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(tmp("cancel.iso"))));

        BurnJob during(adr, layout.value().get());
        during.setProgressHook([&](int, int) { during.cancel(); });
        QCOMPARE(during.run(), BurnJob::Outcome::Cancelled);
        QVERIFY(QFileInfo(QFile::decodeName(tmp("cancel.iso"))).size() < 96 * 1024 * 1024);

        writeBytes(tmp("small"), 10);
        auto again = BurnLayout::createTracks({tmp("small")});
        QVERIFY(again);
        BurnJob after(adr, again.value().get());
        QCOMPARE(after.run(), BurnJob::Outcome::Succeeded);
    }

    // A file that shrinks between the layout and the burn would go on the
    // disc padded with zeros: the burn fails and says which file.
    void fileChangedBeforeTheBurn()
    {
        const QByteArray f = tmp("changing.bin");
        writeBytes(f, 100000, 'c');
        auto layout = BurnLayout::createTracks({f});
        QVERIFY(layout);
        QVERIFY(::truncate(f.constData(), 10) == 0);
        BurnJob job("stdio:" + tmp("changed.iso"), layout.value().get());
        QCOMPARE(job.run(), BurnJob::Outcome::Failed);
        QVERIFY2(job.errorText().contains(QStringLiteral("changing.bin")), qPrintable(job.errorText()));

        // The next burn is not blamed for it.
        writeBytes(tmp("steady"), 10);
        auto steady = BurnLayout::createTracks({tmp("steady")});
        QVERIFY(steady);
        BurnJob next("stdio:" + tmp("steady.iso"), steady.value().get());
        QCOMPARE(next.run(), BurnJob::Outcome::Succeeded);
    }

    void unusableDrive()
    {
        auto layout = BurnLayout::createTracks({tmp("single")});
        QVERIFY(layout);
        BurnJob job("/nonexistent/drive", layout.value().get());
        QCOMPARE(job.run(), BurnJob::Outcome::Failed);
        QVERIFY(!job.errorText().isEmpty());
    }
};

PF_TEST_MAIN_CORE(TestDiscwright)
#include "tst_discwright.moc"
