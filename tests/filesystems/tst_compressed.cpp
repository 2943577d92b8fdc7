// gzip and bzip2 files made by gzip and bzip2, read out through the
// file-system protocol and compared with gzip -dc and bzip2 -dc.
#include "archivefixtures.h"

#include "filesystems/archive/bz2archive.h"
#include "filesystems/archive/bz2blocks.h"
#include "filesystems/archive/gzarchive.h"

#include "base/notificationcenter.h"
#include "panels/extensions.h"
#include "panels/keys.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

using namespace pf;

namespace {

// The alerts the readers raise, from whichever thread raises them.
class Alerts {
public:
    Alerts()
    {
        KSArchive::setAlertHandler([this](const QString &title, const QString &message) {
            std::lock_guard lock(m_mutex);
            m_seen << title << message;
        });
    }
    ~Alerts() { KSArchive::setAlertHandler({}); }
    QStringList take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_seen, {});
    }

private:
    std::mutex m_mutex;
    QStringList m_seen;
};

// The requests that panels showing a file system list it again.
class Announcements {
public:
    Announcements()
    {
        NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxUpdatedLocationOnFileSystem,
                                                        [this](const Notification &n) {
                                                            const QVariantList pair = n.object.toList();
                                                            if (pair.size() == 2 && pair.at(1).toString() == "/")
                                                                m_seen << pair.at(0).value<std::shared_ptr<KSFileSystemProtocol>>().get();
                                                        });
    }
    ~Announcements() { NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const KSFileSystemProtocol *fs) const { return int(m_seen.count(fs)); }

private:
    QList<const KSFileSystemProtocol *> m_seen;
};

} // namespace

class TestCompressed : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString tmp(const QString &name) const { return m_tmp.path() + QLatin1Char('/') + name; }

    template <typename Reader>
    static std::shared_ptr<Reader> open(const QString &path)
    {
        auto r = KSArchive::initWithArchiveAtPath<Reader>(path);
        return r ? r.value() : nullptr;
    }

    // The one entry of a gzip or bzip2 archive: its row and its contents.
    template <typename Reader>
    void checkSingle(const QString &archive, const QString &entry, const QByteArray &expected)
    {
        auto a = open<Reader>(tmp(archive));
        QVERIFY2(a, qPrintable(archive));
        const auto rows = a->directoryContentsAtPath(QStringLiteral("/"));
        QCOMPARE(fx::names(rows), QStringList{entry});
        const auto e = fx::extract(*a, rows->front().fsPath(), m_tmp.path());
        QVERIFY2(e.result == 0, qPrintable(a->lastError()));
        QVERIFY(e.data == expected);
    }

    static void setTime(const QString &path, qint64 secs)
    {
        struct utimbuf t{time_t(secs), time_t(secs)};
        ::utime(QFile::encodeName(path).constData(), &t);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        fx::writeFile(tmp(QStringLiteral("notes.txt")), fx::textData(200000, 11));
        fx::writeFile(tmp(QStringLiteral("part2.txt")), fx::textData(150000, 12));
        setTime(tmp(QStringLiteral("notes.txt")), 1200000000);
    }

    void gzipNames_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("entry");
        QTest::newRow("no stored name") << "gzip -n -c notes.txt > notes.txt.gz" << "notes.txt.gz" << "notes.txt";
        QTest::newRow("stored name wins") << "cp notes.txt report.pdf && gzip -N -c report.pdf > renamed.gz" << "renamed.gz" << "report.pdf";
        QTest::newRow("tgz holds a tar") << "gzip -n -c notes.txt > backup.tgz" << "backup.tgz" << "backup.tar";
    }
    void gzipNames()
    {
        QFETCH(QString, script);
        QFETCH(QString, archive);
        QFETCH(QString, entry);
        fx::sh(script, m_tmp.path());
        checkSingle<GZArchive>(archive, entry, fx::readFile(tmp(QStringLiteral("notes.txt"))));
    }

    void gzipRecordAndAttributes()
    {
        fx::sh(QStringLiteral("gzip -N -c notes.txt > dated.gz && chmod 640 dated.gz"), m_tmp.path());
        auto gz = open<GZArchive>(tmp(QStringLiteral("dated.gz")));
        QVERIFY(gz);
        const auto record = gz->readRecord(gz->findNodeForPath(QStringLiteral("/notes.txt")));
        QVERIFY(record);
        QCOMPARE(record->size, quint64(200000));
        // The packed size is the deflate stream's: the file less the header
        // ("notes.txt" and its NUL after 10 bytes) and the 8-byte trailer.
        QCOMPARE(record->packedSize, quint64(QFileInfo(tmp(QStringLiteral("dated.gz"))).size() - 10 - 10 - 8));
        QVERIFY(record->packedSize < record->size);
        QCOMPARE(record->methodText(), QStringLiteral("Deflated"));
        QCOMPARE(record->date().toSecsSinceEpoch(), qint64(1200000000));
        const auto e = fx::extract(*gz, QStringLiteral("/notes.txt"), m_tmp.path());
        QCOMPARE(e.result, 0);
        QCOMPARE(fx::modeOf(e.local) & 07777, mode_t(0640));
        QCOMPARE(QFileInfo(e.local).lastModified().toSecsSinceEpoch(), qint64(1200000000));

        // No stored time: the archive's own date, not 1970.
        fx::sh(QStringLiteral("gzip -n -c notes.txt > undated.gz"), m_tmp.path());
        setTime(tmp(QStringLiteral("undated.gz")), 1300000000);
        auto undated = open<GZArchive>(tmp(QStringLiteral("undated.gz")));
        const auto undatedRecord = undated->readRecord(undated->findNodeForPath(QStringLiteral("/undated")));
        QVERIFY(undatedRecord);
        QCOMPARE(undatedRecord->date().toSecsSinceEpoch(), qint64(1300000000));
    }

    void gzipHeaderWithEveryField()
    {
        // Extra field, name (with a folder part, which is dropped), comment
        // and header CRC, as RFC 1952 allows.
        const QString py = QStringLiteral(
            "import zlib, struct\n"
            "data = open('notes.txt', 'rb').read()\n"
            "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
            "body = c.compress(data) + c.flush()\n"
            "head = b'\\x1f\\x8b\\x08' + bytes([4 | 8 | 16 | 2]) + struct.pack('<I', 1234567890) + b'\\x00\\x03'\n"
            "head += struct.pack('<H', 6) + b'AB\\x02\\x00xy'\n"
            "head += b'../odd/inner.txt\\x00' + b'a comment\\x00'\n"
            "head += struct.pack('<H', zlib.crc32(head) & 0xffff)\n"
            "open('fields.gz', 'wb').write(head + body + struct.pack('<II', zlib.crc32(data), len(data)))\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        QCOMPARE(fx::sh(QStringLiteral("gzip -dc fields.gz | cmp - notes.txt && echo same"), m_tmp.path()), QByteArray("same\n"));
        checkSingle<GZArchive>(QStringLiteral("fields.gz"), QStringLiteral("inner.txt"), fx::readFile(tmp(QStringLiteral("notes.txt"))));
    }

    void gzipMembersExtractWhole()
    {
        fx::sh(QStringLiteral("gzip -n -c notes.txt > m1.gz && gzip -n -c part2.txt > m2.gz && cat m1.gz m2.gz m1.gz > joined.txt.gz"), m_tmp.path());
        const QByteArray reference = fx::sh(QStringLiteral("gzip -dc joined.txt.gz"), m_tmp.path());
        QCOMPARE(reference.size(), 550000);
        checkSingle<GZArchive>(QStringLiteral("joined.txt.gz"), QStringLiteral("joined.txt"), reference);
        // The size is all the members', not the last one's trailer.
        auto gz = open<GZArchive>(tmp(QStringLiteral("joined.txt.gz")));
        QVERIFY(gz);
        QCOMPARE(gz->directoryContentsAtPath(QStringLiteral("/"))->front().realSize, quint64(550000));
    }

    // Members whose end, trailer and next header fall on either side of the
    // point where the reader takes in its next slice of the file.
    void gzipMemberEndsAtAReadBoundary_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {261950, 262000, 262050, 262100, 262150, 524200})
            QTest::addRow("%d random bytes first", size) << size;
    }
    void gzipMemberEndsAtAReadBoundary()
    {
        QFETCH(int, size);
        fx::writeFile(tmp(QStringLiteral("noise.bin")), fx::randomData(size, quint32(size)));
        fx::sh(QStringLiteral("gzip -n -c noise.bin > r1.gz && gzip -n -c part2.txt > r2.gz && cat r1.gz r2.gz r1.gz > edge.gz"), m_tmp.path());
        const QByteArray reference = fx::sh(QStringLiteral("gzip -dc edge.gz"), m_tmp.path());
        QCOMPARE(reference.size(), 2 * size + 150000);
        checkSingle<GZArchive>(QStringLiteral("edge.gz"), QStringLiteral("edge"), reference);
    }

    // A .tar.gz cut short says so when it opens, and the inner tar's size,
    // which only the missing end could tell, is not shown as known.
    void gzipCutShortIsSaidOnOpening_data()
    {
        QTest::addColumn<int>("keep"); // bytes kept; -1: all, -2: all but 4
        QTest::newRow("cut in the data") << 30000;
        QTest::newRow("cut in the trailer") << -2;
        QTest::newRow("whole") << -1;
    }
    void gzipCutShortIsSaidOnOpening()
    {
        QFETCH(int, keep);
        fx::writeFile(tmp(QStringLiteral("src/data.bin")), fx::randomData(100000));
        fx::sh(QStringLiteral("tar -cf bundle.tar -C src data.bin && gzip -n -c bundle.tar > whole.tar.gz"), m_tmp.path());
        const quint64 tarSize = quint64(QFileInfo(tmp(QStringLiteral("bundle.tar"))).size());
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("whole.tar.gz")));
        if (keep == -2)
            bytes.chop(4);
        else if (keep >= 0)
            bytes.truncate(keep);
        fx::writeFile(tmp(QStringLiteral("bundle.tar.gz")), bytes);
        QStringList alerts;
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        auto gz = open<GZArchive>(tmp(QStringLiteral("bundle.tar.gz")));
        KSArchive::setAlertHandler({});
        QVERIFY(gz);
        const RowRecord row = gz->directoryContentsAtPath(QStringLiteral("/"))->front();
        QCOMPARE(row.name, QStringLiteral("bundle.tar"));
        const auto e = fx::extract(*gz, QStringLiteral("/bundle.tar"), m_tmp.path());
        if (keep == -1) {
            QCOMPARE(alerts, QStringList());
            QCOMPARE(row.realSize, tarSize);
            QCOMPARE(e.result, 0);
            return;
        }
        QCOMPARE(alerts, (QStringList{"The archive is damaged",
                                      "\"bundle.tar.gz\" is truncated: its data ends early, so \"bundle.tar\" cannot be read whole."}));
        QCOMPARE(row.sizeText(), QStringLiteral("--"));
        QCOMPARE(row.realSize, quint64(0));
        QCOMPARE(e.result, -1);
        QCOMPARE(gz->lastError(), QStringLiteral("The archive ends early (the file is cut short)."));
    }

    // A size is shown only when it is right. A file too big to read through
    // while it opens says "--" at first, whatever its trailer holds; a read
    // of its own then fills in the true size, or says that the file is cut
    // short, and has the panels list the archive again. Its copy still says
    // whether it is whole.
    void gzipSizeShownOnlyWhenKnown_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<qint64>("size"); // -1: never known
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("error");
        const QString cut = QStringLiteral("The archive ends early (the file is cut short).");
        QTest::newRow("whole") << "cp big.gz test.gz" << qint64(6000000) << QString() << QString();
        // The last member's trailer says 6,000,000.
        QTest::newRow("a small member, then a big one") << "cat m.gz big.gz > test.gz" << qint64(6150000) << QString()
                                                        << QString();
        QTest::newRow("cut short") << "head -c 5000000 big.gz > test.gz" << qint64(-1)
                                   << "\"test.gz\" is truncated: its data ends early, so \"test\" cannot be read whole."
                                   << cut;
        QTest::newRow("trailer size changed") << "head -c -4 big.gz > test.gz && printf '\\201\\215\\133\\0' >> test.gz"
                                              << qint64(-1)
                                              << "\"test.gz\" is damaged: its data does not decompress to what it says it holds."
                                              << QStringLiteral("Archive's structure is corrupted.");
    }
    void gzipSizeShownOnlyWhenKnown()
    {
        QFETCH(QString, make);
        QFETCH(qint64, size);
        QFETCH(QString, alert);
        QFETCH(QString, error);
        if (!QFileInfo::exists(tmp(QStringLiteral("big.gz")))) {
            fx::writeFile(tmp(QStringLiteral("big.bin")), fx::randomData(6000000, 5));
            fx::sh(QStringLiteral("gzip -n -c big.bin > big.gz && gzip -n -c part2.txt > m.gz"), m_tmp.path());
        }
        fx::sh(make, m_tmp.path());
        const QByteArray reference = fx::sh(QStringLiteral("gzip -dc test.gz 2>/dev/null"), m_tmp.path());
        Alerts alerts;
        Announcements announced;
        auto gz = open<GZArchive>(tmp(QStringLiteral("test.gz")));
        QVERIFY(gz);
        auto row = [&] { return gz->directoryContentsAtPath(QStringLiteral("/"))->front(); };
        // Before the read has ended: not known, and nothing said yet. The
        // read may end between the two looks, so a size shown must come
        // with the read over (it never starts again).
        if (gz->isMeasuring()) {
            const QString shown = row().sizeText();
            QVERIFY2(shown == QStringLiteral("--") || !gz->isMeasuring(), qPrintable(shown));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!gz->isMeasuring(), 60000);
        if (size >= 0) {
            QCOMPARE(row().realSize, quint64(size));
            QCOMPARE(row().sizeText(), convertedSize(double(size)));
            QCOMPARE(gz->sizeOfPath(QStringLiteral("/")), quint64(size));
            QCOMPARE(alerts.take(), QStringList());
        } else {
            QCOMPARE(row().sizeText(), QStringLiteral("--"));
            QCOMPARE(row().realSize, quint64(0));
            // Nor does the size of the folder holding it (Space) count it as 0.
            QCOMPARE(gz->sizeOfPath(QStringLiteral("/")), KSSizeOfPath::Unknown);
            QCOMPARE(alerts.take(), (QStringList{"The archive is damaged", alert}));
        }
        // The panels showing the archive are told to list it again.
        QTRY_COMPARE(announced.count(gz.get()), 1);
        const auto e = fx::extract(*gz, QStringLiteral("/test"), m_tmp.path());
        if (error.isEmpty()) {
            QVERIFY2(e.result == 0, qPrintable(gz->lastError()));
            QVERIFY(e.data == reference);
        } else {
            QCOMPARE(e.result, -1);
            QCOMPARE(gz->lastError(), error);
        }
    }

    // More than 4 GiB inflated (4 GiB + 256 MiB of zeros, which deflate to
    // 4.5 MB): the trailer's size has wrapped round to 256 MiB, which is
    // never shown. The read can be stopped and is taken up again by the
    // next listing.
    void gzipPast4GiB()
    {
        const quint64 mib = quint64(1) << 20;
        const quint64 chunks = 4096 + 256;
        const QString path = tmp(QStringLiteral("zeros.gz"));
        {
            // Each MiB of zeros after the first deflates to the same bytes
            // (a window of zeros behind it, flushed to a byte boundary).
            z_stream z{};
            QVERIFY(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
            const QByteArray zeros(qsizetype(mib), '\0');
            auto deflateChunk = [&](int flush) {
                QByteArray out(qsizetype(mib), '\0');
                z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
                z.avail_in = flush == Z_FINISH ? 0 : uInt(zeros.size());
                z.next_out = reinterpret_cast<Bytef *>(out.data());
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                out.truncate(out.size() - qsizetype(z.avail_out));
                return out;
            };
            const QByteArray first = deflateChunk(Z_SYNC_FLUSH);
            const QByteArray next = deflateChunk(Z_SYNC_FLUSH);
            QCOMPARE(deflateChunk(Z_SYNC_FLUSH), next);
            const QByteArray last = deflateChunk(Z_FINISH);
            deflateEnd(&z);
            const uLong crcMib = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(zeros.size()));
            uLong crc = 0;
            for (quint64 i = 0; i < chunks; ++i)
                crc = crc32_combine(crc, crcMib, z_off_t(mib));
            QByteArray file("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
            file += first;
            for (quint64 i = 1; i < chunks; ++i)
                file += next;
            file += last;
            const quint32 trailer[2] = {quint32(crc), quint32(chunks * mib)}; // little-endian host
            file.append(reinterpret_cast<const char *>(trailer), 8);
            fx::writeFile(path, file);
        }
        Alerts alerts;
        auto gz = open<GZArchive>(path);
        QVERIFY(gz);
        QVERIFY(gz->isMeasuring());
        QCOMPARE(gz->directoryContentsAtPath(QStringLiteral("/"))->front().sizeText(), QStringLiteral("--"));
        gz->closeFileSystem();
        QVERIFY(!gz->isMeasuring());
        QCOMPARE(gz->readRecord(gz->findNodeForPath(QStringLiteral("/zeros")))->sizeUnknown, true);
        gz->directoryContentsAtPath(QStringLiteral("/")); // reads again
        QTRY_VERIFY_WITH_TIMEOUT(!gz->isMeasuring(), 120000);
        const RowRecord row = gz->directoryContentsAtPath(QStringLiteral("/"))->front();
        QCOMPARE(row.realSize, chunks * mib);
        QCOMPARE(row.sizeText(), convertedSize(double(chunks * mib)));
        QCOMPARE(alerts.take(), QStringList());
    }

    void gzipBrokenData_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("text");
        QTest::newRow("truncated") << "truncate" << "The archive ends early (the file is cut short).";
        QTest::newRow("trailer CRC") << "crc" << "CRC Error.";
        QTest::newRow("second member cut") << "member" << "The archive ends early (the file is cut short).";
    }
    void gzipBrokenData()
    {
        QFETCH(QString, damage);
        QFETCH(QString, text);
        fx::sh(QStringLiteral("gzip -n -c notes.txt > good.gz"), m_tmp.path());
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("good.gz")));
        if (damage == QLatin1String("truncate")) {
            bytes.truncate(bytes.size() / 2);
            bytes += QByteArray(8, '\0'); // still long enough for a "trailer"
        } else if (damage == QLatin1String("crc")) {
            bytes[bytes.size() - 8] = char(bytes[bytes.size() - 8] ^ 1);
        } else {
            bytes += bytes.left(bytes.size() / 2);
        }
        fx::writeFile(tmp(QStringLiteral("bad.gz")), bytes);
        auto gz = open<GZArchive>(tmp(QStringLiteral("bad.gz")));
        QVERIFY(gz);
        QCOMPARE(fx::extract(*gz, QStringLiteral("/bad"), m_tmp.path()).result, -1);
        QCOMPARE(gz->lastError(), text);
    }

    void gzipDoesNotOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not gzip") << fx::textData(1000);
        QTest::newRow("method 7") << QByteArray("\x1f\x8b\x07\x00\x00\x00\x00\x00\x00\x03xxxxxxxxxxxxxx", 24);
        QTest::newRow("too short") << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
        QTest::newRow("name runs to the end") << (QByteArray("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03", 10) + QByteArray(100, 'n'));
    }
    void gzipDoesNotOpen()
    {
        QFETCH(QByteArray, bytes);
        fx::writeFile(tmp(QStringLiteral("no.gz")), bytes);
        QVERIFY(!KSArchive::initWithArchiveAtPath<GZArchive>(tmp(QStringLiteral("no.gz"))));
    }

    void bzip2Names_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("entry");
        QTest::newRow("bz2") << "notes.txt.bz2" << "notes.txt";
        QTest::newRow("bzip2") << "data.bzip2" << "data";
        QTest::newRow("tbz") << "data.tbz" << "data.tar";
        QTest::newRow("tbz2") << "data.tbz2" << "data.tar";
    }
    void bzip2Names()
    {
        QFETCH(QString, archive);
        QFETCH(QString, entry);
        fx::sh(QStringLiteral("bzip2 -c notes.txt > ") + archive, m_tmp.path());
        checkSingle<BZ2Archive>(archive, entry, fx::readFile(tmp(QStringLiteral("notes.txt"))));
    }

    void bzip2RecordCounterAndAttributes()
    {
        fx::sh(QStringLiteral("bzip2 -c notes.txt > attrs.bz2 && chmod 604 attrs.bz2"), m_tmp.path());
        setTime(tmp(QStringLiteral("attrs.bz2")), 1250000000);
        const quint64 archiveSize = quint64(QFileInfo(tmp(QStringLiteral("attrs.bz2"))).size());
        auto bz = open<BZ2Archive>(tmp(QStringLiteral("attrs.bz2")));
        QVERIFY(bz);
        const auto row = bz->directoryContentsAtPath(QStringLiteral("/"))->front();
        QCOMPARE(row.realSize, archiveSize);
        QCOMPARE(row.date.toSecsSinceEpoch(), qint64(1250000000));
        TransferCounter counter{0};
        const auto e = fx::extract(*bz, QStringLiteral("/attrs"), m_tmp.path(), &counter);
        QCOMPARE(e.result, 0);
        QCOMPARE(counter.load(), archiveSize); // compressed bytes, as the record's size
        QCOMPARE(fx::modeOf(e.local) & 07777, mode_t(0604));
        QCOMPARE(QFileInfo(e.local).lastModified().toSecsSinceEpoch(), qint64(1250000000));
    }

    void bzip2StreamsExtractWhole()
    {
        fx::sh(QStringLiteral("bzip2 -c notes.txt > s1.bz2 && bzip2 -1 -c part2.txt > s2.bz2 && : | bzip2 -c > s0.bz2 && cat s1.bz2 s0.bz2 s2.bz2 > joined.bz2"), m_tmp.path());
        const QByteArray reference = fx::sh(QStringLiteral("bzip2 -dc joined.bz2"), m_tmp.path());
        QCOMPARE(reference.size(), 350000);
        checkSingle<BZ2Archive>(QStringLiteral("joined.bz2"), QStringLiteral("joined"), reference);
        // An empty stream alone opens and extracts to nothing.
        checkSingle<BZ2Archive>(QStringLiteral("s0.bz2"), QStringLiteral("s0"), QByteArray());
    }

    // Many blocks, streams of different block sizes, and a block that
    // gives far more than its size (long runs): the blocks are decoded
    // apart and written in their order.
    void bzip2BlocksWrittenInOrder_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("ten blocks in one stream") << "head -c 1000000 big.txt | bzip2 -1 -c > blocks.bz2";
        QTest::newRow("joined streams of levels 1, 9 and 3")
            << "head -c 600000 big.txt | bzip2 -1 -c > blocks.bz2 && tail -c 300000 big.txt | bzip2 -9 -c >> blocks.bz2 && "
               "head -c 700000 big.txt | bzip2 -3 -c >> blocks.bz2";
        QTest::newRow("runs: one block of 6 MB") << "head -c 6000000 /dev/zero | bzip2 -9 -c > blocks.bz2";
        QTest::newRow("one stream per block, as parallel compressors write")
            << "split -b 100000 big.txt part. && for f in part.*; do bzip2 -1 -c $f; done > blocks.bz2 && rm part.*";
        QTest::newRow("trailing bytes after the stream") << "head -c 250000 big.txt | bzip2 -1 -c > blocks.bz2 && printf 'BZ' >> blocks.bz2";
    }
    void bzip2BlocksWrittenInOrder()
    {
        QFETCH(QString, script);
        fx::writeFile(tmp(QStringLiteral("big.txt")), fx::textData(1000000, 21));
        fx::sh(script, m_tmp.path());
        const QByteArray reference = fx::sh(QStringLiteral("bzip2 -dc blocks.bz2 2>/dev/null"), m_tmp.path());
        QVERIFY(reference.size() >= 250000);
        auto bz = open<BZ2Archive>(tmp(QStringLiteral("blocks.bz2")));
        QVERIFY(bz);
        TransferCounter counter{0};
        const auto e = fx::extract(*bz, QStringLiteral("/blocks"), m_tmp.path(), &counter);
        QVERIFY2(e.result == 0, qPrintable(bz->lastError()));
        QVERIFY(e.data == reference);
        QCOMPARE(counter.load(), quint64(QFileInfo(tmp(QStringLiteral("blocks.bz2"))).size()));

        // The same on the calling thread alone, and on two threads; and
        // with room for less than a block's output, so the blocks that do
        // not fit are decoded again in pieces when they are written.
        ArchiveFile file;
        QVERIFY(file.open(tmp(QStringLiteral("blocks.bz2"))));
        for (auto [threads, budget] : {std::pair{0, size_t(0)}, {2, size_t(0)}, {3, size_t(150000)}}) {
            QByteArray out;
            quint64 through = 0;
            Bz2BlockDecoder decoder(file, [] { return false; }, threads);
            decoder.setOutputBudget(budget);
            const auto outcome = decoder.run([&](const char *p, size_t n) { out.append(p, qsizetype(n)); return true; },
                                             [&](quint64 upTo) { through = upTo; });
            QCOMPARE(int(outcome), int(Bz2BlockDecoder::Outcome::Done));
            QVERIFY(out == reference);
            QCOMPARE(through, file.size());
        }
    }

    // A file of many streams of a block or two each (parallel compressors
    // write one stream per block): blocks of later streams are decoded
    // while an earlier one waits to be written; each stream's CRC is
    // still checked, and a block that needs the one-thread reader resumes
    // its own stream without writing anything twice.
    void bzip2StreamsDecodedTogether_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("whole") << "";
        QTest::newRow("false mark in a later stream's second block") << "false mark";
        QTest::newRow("a later stream's CRC flipped") << "crc";
    }
    void bzip2StreamsDecodedTogether()
    {
        QFETCH(QString, damage);
        fx::writeFile(tmp(QStringLiteral("many.txt")), fx::textData(8 * 180000, 23));
        // Eight streams of two blocks each (a level-1 block holds a little
        // under 100,000 bytes).
        fx::sh(QStringLiteral("split -b 180000 many.txt mpart. && for f in mpart.*; do bzip2 -1 -c $f; done > many.bz2 && rm mpart.*"),
               m_tmp.path());
        ArchiveFile file;
        QVERIFY(file.open(tmp(QStringLiteral("many.bz2"))));
        std::vector<Bz2MarkScanner::Mark> marks;
        Bz2MarkScanner scanner(file);
        for (auto m = scanner.next(0); m; m = scanner.next(m->bit + 1))
            marks.push_back(*m);
        QCOMPARE(marks.size(), size_t(24)); // 8 x (two blocks and an end)
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("many.bz2")));
        if (damage == QLatin1String("crc")) {
            // The sixth stream's CRC: the 32 bits after its end mark.
            const quint64 crcBit = marks[17].bit + 48 + 8;
            bytes[qsizetype(crcBit / 8)] = char(bytes[qsizetype(crcBit / 8)] ^ 0x10);
            fx::writeFile(tmp(QStringLiteral("many.bz2")), bytes);
            QVERIFY(file.open(tmp(QStringLiteral("many.bz2"))));
        }

        std::atomic<int> started{0};
        std::vector<Bz2MarkScanner::Mark> falseMarks;
        if (damage == QLatin1String("false mark"))
            falseMarks.push_back({marks[13].bit + 5003, false}); // inside the fifth stream's second block
        QByteArray out;
        bool ahead = false;
        Bz2BlockDecoder decoder(file, [] { return false; }, 4);
        decoder.addFalseMarks(falseMarks);
        decoder.setBlockStartHook([&](quint64) { started.fetch_add(1); });
        const auto outcome = decoder.run(
            [&](const char *p, size_t n) {
                if (out.isEmpty()) {
                    // The first block is held here: the threads go on with
                    // the blocks of the streams after it.
                    QElapsedTimer t;
                    t.start();
                    while (started.load() < 6 && t.elapsed() < 10000)
                        QThread::msleep(5);
                    ahead = started.load() >= 6;
                }
                out.append(p, qsizetype(n));
                return true;
            },
            [](quint64) {});
        QVERIFY2(ahead, "the blocks of later streams waited for the first to be written");
        const QByteArray whole = fx::readFile(tmp(QStringLiteral("many.txt")));
        if (damage.isEmpty()) {
            QCOMPARE(int(outcome), int(Bz2BlockDecoder::Outcome::Done));
            QVERIFY(out == whole);
        } else if (damage == QLatin1String("crc")) {
            QCOMPARE(int(outcome), int(Bz2BlockDecoder::Outcome::Corrupted));
            QVERIFY(whole.startsWith(out) && out.size() == 6 * 180000); // up to the damaged stream's end
        } else {
            QCOMPARE(int(outcome), int(Bz2BlockDecoder::Outcome::Sequential));
            QCOMPARE(decoder.resumeAt(), marks[12].bit / 8 - 4); // the fifth stream's "BZh1"
            QVERIFY(decoder.written() > 90000 && decoder.written() < 100000); // its first block
            QCOMPARE(quint64(out.size()), 4 * 180000 + decoder.written());
            QVERIFY(whole.startsWith(out));
            // Through the archive: the stream is read again on one thread.
            auto bz = open<BZ2Archive>(tmp(QStringLiteral("many.bz2")));
            QVERIFY(bz);
            bz->setFalseBlockMarks({falseMarks.front().bit});
            const auto e = fx::extract(*bz, QStringLiteral("/many"), m_tmp.path());
            QVERIFY2(e.result == 0, qPrintable(bz->lastError()));
            QVERIFY(e.data == whole);
        }
    }

    // The 48 bits of a block mark can stand inside a block's data: a block
    // split there fails to decode, and the stream is read again on one
    // thread without writing twice what was written.
    void bzip2FalseMarkInsideABlock_data()
    {
        QTest::addColumn<int>("block"); // the block whose data holds the false mark
        QTest::newRow("first block") << 0;
        QTest::newRow("third block") << 2;
        QTest::newRow("last block") << 4;
    }
    void bzip2FalseMarkInsideABlock()
    {
        QFETCH(int, block);
        fx::writeFile(tmp(QStringLiteral("five.txt")), fx::textData(450000, 22));
        fx::sh(QStringLiteral("bzip2 -1 -c five.txt > five.bz2"), m_tmp.path());
        ArchiveFile file;
        QVERIFY(file.open(tmp(QStringLiteral("five.bz2"))));
        Bz2MarkScanner scanner(file);
        std::vector<quint64> marks;
        for (auto m = scanner.next(0); m; m = scanner.next(m->bit + 1))
            marks.push_back(m->bit);
        QCOMPARE(marks.size(), size_t(6)); // five blocks and the end
        auto bz = open<BZ2Archive>(tmp(QStringLiteral("five.bz2")));
        QVERIFY(bz);
        bz->setFalseBlockMarks({marks[size_t(block)] + 5003});
        TransferCounter counter{0};
        const auto e = fx::extract(*bz, QStringLiteral("/five"), m_tmp.path(), &counter);
        QVERIFY2(e.result == 0, qPrintable(bz->lastError()));
        QVERIFY(e.data == fx::readFile(tmp(QStringLiteral("five.txt"))));
        QCOMPARE(counter.load(), quint64(file.size()));
    }

    // Marks are found at every bit offset, across the scanner's reads, up
    // to the last whole one; one cut by the file's end is none.
    void bzip2MarksFoundAtAnyBit()
    {
        const quint64 blockMark = 0x314159265359ULL, endMark = 0x177245385090ULL;
        QByteArray bytes = fx::randomData(3 * 1048576 + 40, 7);
        auto put = [&](quint64 bit, quint64 mark) {
            for (int i = 0; i < 48; ++i, ++bit) {
                const char m = char(0x80 >> (bit % 8));
                if ((mark >> (47 - i)) & 1)
                    bytes[qsizetype(bit / 8)] = char(bytes[qsizetype(bit / 8)] | m);
                else
                    bytes[qsizetype(bit / 8)] = char(bytes[qsizetype(bit / 8)] & ~m);
            }
        };
        const quint64 size = quint64(bytes.size());
        std::vector<std::pair<quint64, bool>> placed;
        for (quint64 s = 0; s < 16; ++s)
            placed.push_back({1000 * 8 * (s + 1) + s, s % 3 == 0});
        placed.push_back({1048576ULL * 8 - 21, false});    // across the first read's end
        placed.push_back({1048576ULL * 8 * 2 - 3, true});
        placed.push_back({size * 8 - 48, false});           // the file's last 48 bits
        for (auto [bit, end] : placed)
            put(bit, end ? endMark : blockMark);
        fx::writeFile(tmp(QStringLiteral("marks.bin")), bytes);
        ArchiveFile file;
        QVERIFY(file.open(tmp(QStringLiteral("marks.bin"))));
        Bz2MarkScanner scanner(file);
        std::vector<std::pair<quint64, bool>> found;
        for (auto m = scanner.next(0); m; m = scanner.next(m->bit + 1))
            found.push_back({m->bit, m->endOfStream});
        QCOMPARE(found, placed);

        // Cut inside the last mark: it is not found.
        bytes.chop(1);
        fx::writeFile(tmp(QStringLiteral("marks-cut.bin")), bytes);
        ArchiveFile cut;
        QVERIFY(cut.open(tmp(QStringLiteral("marks-cut.bin"))));
        Bz2MarkScanner cutScanner(cut);
        found.clear();
        for (auto m = cutScanner.next(0); m; m = cutScanner.next(m->bit + 1))
            found.push_back({m->bit, m->endOfStream});
        placed.pop_back();
        QCOMPARE(found, placed);
    }

    // A file cut short says so when copied out, whichever block the cut
    // falls in; damage inside the data says the data is corrupted.
    void bzip2TruncatedOrDamagedFails_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        const QString cut = QStringLiteral("The archive ends early (the file is cut short).");
        const QString corrupted = QStringLiteral("Archive's structure is corrupted.");
        QTest::newRow("cut in the second block") << "cut" << cut;
        QTest::newRow("end marker cut") << "tail" << cut;
        QTest::newRow("second stream cut") << "second" << cut;
        QTest::newRow("byte flipped") << "flip" << corrupted;
        // Every block whole, only the stream's own CRC wrong.
        QTest::newRow("stream CRC flipped") << "crc" << corrupted;
    }
    void bzip2TruncatedOrDamagedFails()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        // 200 kB at 100 kB blocks: two blocks.
        fx::sh(QStringLiteral("bzip2 -1 -c notes.txt > whole.bz2"), m_tmp.path());
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("whole.bz2")));
        if (damage == QLatin1String("cut")) {
            // Cut halfway through the second block: the first one still
            // opens the file.
            const QByteArray first = fx::sh(QStringLiteral("head -c 100000 notes.txt | bzip2 -1 -c | wc -c"), m_tmp.path());
            const qsizetype firstBlock = first.trimmed().toLongLong();
            QVERIFY(firstBlock > 1000 && firstBlock < bytes.size() - 1000);
            bytes.truncate(firstBlock + (bytes.size() - firstBlock) / 2);
        } else if (damage == QLatin1String("tail")) {
            bytes.chop(4);
        } else if (damage == QLatin1String("flip")) {
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        } else if (damage == QLatin1String("crc")) {
            // The stream's CRC is the last 32 bits before the padding: the
            // third byte from the end lies inside it whatever the padding.
            bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x10);
        } else {
            bytes += bytes.left(bytes.size() / 2);
        }
        fx::writeFile(tmp(QStringLiteral("broken.bz2")), bytes);
        auto bz = open<BZ2Archive>(tmp(QStringLiteral("broken.bz2")));
        QVERIFY(bz);
        QCOMPARE(fx::extract(*bz, QStringLiteral("/broken"), m_tmp.path()).result, -1);
        QCOMPARE(bz->lastError(), reason);
    }

    // A file cut inside its first block cannot be opened, and says that it
    // ends early rather than that it is no bzip2 data.
    void bzip2CutInItsFirstBlockSaysSo()
    {
        fx::sh(QStringLiteral("bzip2 -c notes.txt > first.bz2"), m_tmp.path());
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("first.bz2")));
        bytes.truncate(bytes.size() / 2);
        fx::writeFile(tmp(QStringLiteral("first-cut.bz2")), bytes);
        QStringList alerts;
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        QVERIFY(!KSArchive::initWithArchiveAtPath<BZ2Archive>(tmp(QStringLiteral("first-cut.bz2"))));
        KSArchive::setAlertHandler({});
        QCOMPARE(alerts, (QStringList{"Could not open archive",
                                      "\"first-cut.bz2\" cannot be opened: The archive ends early (the file is cut short)."}));
    }

    void bzip2DoesNotOpen()
    {
        fx::writeFile(tmp(QStringLiteral("plain.bz2")), fx::textData(5000));
        QVERIFY(!KSArchive::initWithArchiveAtPath<BZ2Archive>(tmp(QStringLiteral("plain.bz2"))));
        fx::writeFile(tmp(QStringLiteral("header-only.bz2")), QByteArray("BZh9"));
        QVERIFY(!KSArchive::initWithArchiveAtPath<BZ2Archive>(tmp(QStringLiteral("header-only.bz2"))));
    }
};

PF_TEST_MAIN_CORE(TestCompressed)
#include "tst_compressed.moc"
