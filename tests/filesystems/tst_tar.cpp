// tar archives made by GNU tar in its four formats, read through the
// file-system protocol and compared with tar's own extraction.
#include "archivefixtures.h"
#include "fusemount.h"

#include "filesystems/archive/tararchive.h"

#include <functional>
#include <QScopeGuard>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {
// Every path of the tree below a folder of the archive, folders with "/".
void walk(KSArchive &a, const QString &folder, QStringList &out)
{
    // The listing covers one folder level, so the tree is reached by recursion. The result is
    // dereferenced without a check, which means callers must pass a folder that the archive lists.
    const auto rows = a.directoryContentsAtPath(folder);
    for (const RowRecord &row : *rows) {
        const bool isFolder = row.type == keys::TypeArchiveFolder;
        // Folder paths are given a trailing slash if they lack one, because "tar -tf" prints
        // folders that way and the two lists are compared as plain strings. The same slashed path
        // is then used to list the folder's contents.
        QString p = row.fsPath();
        if (isFolder && !p.endsWith(QLatin1Char('/')))
            p += QLatin1Char('/');
        out << p;
        if (isFolder)
            walk(a, p, out);
    }
}

// Returns a link's target as the stored bytes. QFileInfo::symLinkTarget would not do here: it
// gives an absolute path, which would hide a relative target that had been rewritten. A failed
// read gives an empty array.
QByteArray rawLink(const QString &path)
{
    char buf[4096];
    // readlink puts no terminator after the target, so the length has to come from its return
    // value.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, int(n));
}

// Rewrites a header's numeric field and its checksum.
void patchField(QByteArray &tar, qsizetype header, int offset, const QByteArray &value)
{
    // As many bytes are replaced as are put in, so the archive keeps its length and the later
    // headers stay on their 512-byte boundaries.
    tar.replace(header + offset, value.size(), value);
    // The checksum of a tar header is the sum of its 512 bytes with the checksum field itself
    // counted as eight spaces, so the field is blanked before summing.
    tar.replace(header + 148, 8, QByteArray(8, ' '));
    quint32 sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += uchar(tar[header + i]);
    // Six octal digits, a NUL and a space fill the eight bytes. Six digits are enough: 512 bytes
    // of 255 add up to 130560, which is 377000 in octal. The length 2 is passed because the NUL
    // would otherwise end the literal.
    tar.replace(header + 148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
}
} // namespace

// Qt Test runs the slots in the order they are declared, and some tests use files left by earlier
// ones: recordsAndAttributes and linksAreMadeFresh open the gnu.tar made by matchesTar, and
// truncatedArchiveOpensWithWhatItHas cuts the three-gnu.tar made by damagedHeaderIsSearchedPast.
// Moving or running one of them alone breaks that chain.
class TestTar : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Every test shares this one folder, so a name used twice means the same file; bogus.tar,
    // damaged.tar and cut.tar are overwritten on purpose from row to row.
    QString tmp(const QString &name) const { return m_tmp.path() + QLatin1Char('/') + name; }
    QString m_longName;

    // Turns a failed open into a null pointer, so tests check the result before using it, and
    // notATar can expect null.
    std::shared_ptr<TARArchive> open(const QString &path)
    {
        auto r = KSArchive::initWithArchiveAtPath<TARArchive>(path);
        return r ? r.value() : nullptr;
    }

private Q_SLOTS:
    // Builds the two source trees that matchesTar packs. Both get the same basic entries; only
    // "long" also gets a name and a link target that ustar has no room for.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // A source tree every format can hold, and one with long names.
        for (const QString &base : {tmp(QStringLiteral("short")), tmp(QStringLiteral("long"))}) {
            // 1000 and 100000 are not multiples of 512, so both files end in padding that must not
            // turn up in the extracted data.
            fx::writeFile(base + QStringLiteral("/docs/a.txt"), fx::textData(1000));
            fx::writeFile(base + QStringLiteral("/docs/img/b.bin"), fx::randomData(100000));
            fx::writeFile(base + QStringLiteral("/empty"), {});
            fx::writeFile(base + QStringLiteral("/setuid"), "#!/bin/sh\n");
            fx::writeFile(base + QString::fromUtf8("/ünï.txt"), "unicode\n");
            // tar stores this as "./" and the name, 102 bytes in all, which is more than the 100
            // bytes of a header's name field. It therefore cannot be stored in that field alone.
            fx::writeFile(base + QStringLiteral("/") + QString(100, QLatin1Char('n')), "hundred\n");
            // Nothing lies beneath this folder, so it is listed only if its own entry is read; no
            // other path implies it.
            QDir().mkpath(base + QStringLiteral("/emptydir"));
            ::chmod(QFile::encodeName(base + QStringLiteral("/setuid")).constData(), 04755);
            QVERIFY(QFile::link(QStringLiteral("docs/a.txt"), base + QStringLiteral("/rel-link")));
            // The target need not exist: the tests compare the text of the link and do not follow
            // it.
            QVERIFY(QFile::link(QStringLiteral("/usr/lib/liby"), base + QStringLiteral("/abs-link")));
            // Both names share one inode, so tar stores the data once and writes the other name as
            // a hard link entry. Extracting that entry must still give the full content.
            QVERIFY(::link(QFile::encodeName(base + QStringLiteral("/docs/a.txt")).constData(),
                           QFile::encodeName(base + QStringLiteral("/hard.txt")).constData()) == 0);
        }
        // ustar splits this into prefix and name; GNU and pax need their own records.
        const QString deep = QStringLiteral("/deep-") + QString(60, QLatin1Char('d')) + QStringLiteral("/sub-") + QString(60, QLatin1Char('s'));
        // The path has 140 characters, 66 and 65 for the two folders and 9 for the file, so it
        // does not fit in a 100-byte name field, yet it has slashes at which it can be split.
        fx::writeFile(tmp(QStringLiteral("short")) + deep + QStringLiteral("/file.txt"), "deep\n");
        // This is 164 characters in a single path component. ustar can split a path only at a
        // slash, so no split helps, and the file goes into the "long" tree alone.
        m_longName = QStringLiteral("very-long-") + QString(150, QLatin1Char('x')) + QStringLiteral(".txt");
        fx::writeFile(tmp(QStringLiteral("long")) + deep + QLatin1Char('/') + m_longName, "long\n");
        // 120 characters overrun the 100-byte link name field, and ustar has no prefix for link
        // targets. GNU and pax tar store such a target in an extra record before the entry.
        QVERIFY(QFile::link(QString(120, QLatin1Char('t')), tmp(QStringLiteral("long/long-target-link"))));
    }

    void matchesTar_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("big");
        // The formats are paired with the tree they can hold: gnu and pax take "long", ustar and
        // v7 take "short".
        QTest::newRow("gnu") << "gnu" << "long" << false;
        QTest::newRow("pax") << "pax" << "long" << false;
        QTest::newRow("ustar") << "ustar" << "short" << false;
        QTest::newRow("v7") << "v7" << "short" << false;
        // Archives past a megabyte build their tree while their headers are
        // still being read: the same answers, over many batches of entries.
        QTest::newRow("gnu, big") << "gnu" << "long" << true;
        QTest::newRow("pax, big") << "pax" << "long" << true;
    }
    // GNU tar serves as the reference three times over: it makes the archive, its listing gives
    // the expected paths, and its extraction into a separate folder gives the expected bytes and
    // link targets.
    void matchesTar()
    {
        QFETCH(QString, format);
        QFETCH(QString, source);
        QFETCH(bool, big);
        // The big rows get a file name of their own, so that gnu.tar keeps its small form for the
        // tests that open it later.
        const QString archive = tmp(format + (big ? QStringLiteral("-big.tar") : QStringLiteral(".tar")));
        const QString src = tmp(source);
        if (format == QLatin1String("v7")) // v7 holds no names beyond 99 bytes
            fx::sh(QStringLiteral("tar --format=v7 -cf %1 -C %2 docs empty setuid rel-link abs-link hard.txt emptydir").arg(archive, src));
        else
            fx::run(QStringLiteral("tar"), {QStringLiteral("--format=") + format, QStringLiteral("-cf"), archive, QStringLiteral("-C"), src, QStringLiteral(".")});
        // The padding is appended to the finished archive, so the entries of the source tree come
        // first and 2600 small files and one file of 1.5 MiB are added to them.
        if (big) {
            const QString pad = tmp(QStringLiteral("pad"));
            // The padding tree is made by the first big row and reused by the second.
            if (!QFile::exists(pad + QStringLiteral("/padding.bin"))) {
                fx::writeFile(pad + QStringLiteral("/padding.bin"), fx::randomData(1536 * 1024));
                // The files are spread over seven folders by i % 7. The last one, 2599, is 7 * 371
                // + 2 and so lands in d2, which is the path looked for further down.
                for (int i = 0; i < 2600; ++i)
                    fx::writeFile(pad + QStringLiteral("/many/d%1/f%2.txt").arg(i % 7).arg(i), QByteArray::number(i));
            }
            // The names are given without "./", unlike those packed from ".", so one archive holds
            // both ways of writing a path and both must end up in the same tree.
            fx::run(QStringLiteral("tar"), {QStringLiteral("--format=") + format, QStringLiteral("-rf"), archive, QStringLiteral("-C"), pad, QStringLiteral("many"), QStringLiteral("padding.bin")});
        }
        const QString ref = tmp(QStringLiteral("ref-") + format + (big ? QStringLiteral("-big") : QString()));
        QDir().mkpath(ref);
        fx::run(QStringLiteral("tar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), ref});

        auto tar = open(archive);
        QVERIFY(tar);
        QStringList listed;
        walk(*tar, QStringLiteral("/"), listed);
        QStringList expected;
        for (const QString &line : QString::fromUtf8(fx::run(QStringLiteral("tar"), {QStringLiteral("-tf"), archive})).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Brings both spellings to the rooted form that walk returns: "./docs/a.txt" and
            // "docs/a.txt" both become "/docs/a.txt". The entry "./" becomes "/", the root itself,
            // which walk does not list and which is left out here too.
            QString p = line.startsWith(QLatin1String("./")) ? line.mid(1) : QLatin1Char('/') + line;
            if (p != QLatin1String("/"))
                expected << p;
        }
        // walk goes folder by folder while tar prints in archive order, so both lists are sorted
        // and only the set of paths is compared, duplicates included.
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        if (big)
            QVERIFY(listed.contains(QStringLiteral("/many/d2/f2599.txt")) && listed.size() > 2600);

        // Every file's bytes and every link's target as tar made them.
        for (const QString &path : listed) {
            if (path.endsWith(QLatin1Char('/')))
                continue;
            const QString refPath = ref + path;
            const auto e = fx::extract(*tar, path, m_tmp.path());
            QVERIFY2(e.result == 0, qPrintable(path + QLatin1String(": ") + tar->lastError()));
            // The reference decides the kind of check. isSymLink looks at the link itself, so a
            // link with no target on disk is still recognised; a hard link counts as an ordinary
            // file and is compared by its content.
            if (QFileInfo(refPath).isSymLink()) {
                QCOMPARE(rawLink(e.local), rawLink(refPath));
            } else {
                // A plain check with the path as its message names the file that differs, which a
                // comparison of the contents would not.
                QVERIFY2(e.data == fx::readFile(refPath), qPrintable(path));
            }
        }
        if (source == QLatin1String("long")) {
            // A path that is not found gives -1, so the node is checked before its record is read.
            QVERIFY(tar->findNodeForPath(QStringLiteral("/long-target-link")) > 0);
            const auto link = tar->readRecord(tar->findNodeForPath(QStringLiteral("/long-target-link")));
            QCOMPARE(link->linkPath, QString(120, QLatin1Char('t')));
        }
    }

    void recordsAndAttributes()
    {
        auto tar = open(tmp(QStringLiteral("gnu.tar")));
        QVERIFY(tar);
        const auto b = tar->readRecord(tar->findNodeForPath(QStringLiteral("/docs/img/b.bin")));
        QVERIFY(b);
        QCOMPARE(b->size, quint64(100000));
        // Tar does not compress, so the packed size equals the real one. It is the size of the
        // data without the padding: on disk the entry takes 196 blocks, or 100352 bytes.
        QCOMPARE(b->packedSize, quint64(100000));
        QCOMPARE(b->methodText(), QStringLiteral("No Compression"));
        // Compared in whole seconds, since the archive's time field holds no fraction while the
        // source file's time may have one.
        QCOMPARE(b->date().toSecsSinceEpoch(), QFileInfo(tmp(QStringLiteral("long/docs/img/b.bin"))).lastModified().toSecsSinceEpoch());
        const auto docs = tar->readRecord(tar->findNodeForPath(QStringLiteral("/docs/")));
        QVERIFY(docs && docs->isFolder());
        QCOMPARE(tar->readRecord(tar->findNodeForPath(QStringLiteral("/rel-link")))->link, ArchiveItem::Link::Symbolic);
        // Whichever of the two names tar met second is the hard link.
        const auto hard = tar->readRecord(tar->findNodeForPath(QStringLiteral("/hard.txt")));
        const auto first = tar->readRecord(tar->findNodeForPath(QStringLiteral("/docs/a.txt")));
        // With two booleans, != is an exclusive or: exactly one of the names must be the hard
        // link. Which one depends on the order in which tar read the folder.
        QVERIFY((hard->link == ArchiveItem::Link::Hard) != (first->link == ArchiveItem::Link::Hard));
        // The file was given mode 04755, but the text shows the plain permission bits, with "x"
        // and not "s" in the owner's place.
        QCOMPARE(tar->readRecord(tar->findNodeForPath(QStringLiteral("/setuid")))->attributesText(), QStringLiteral("rwxr-xr-x"));
        QCOMPARE(tar->readRecord(tar->findNodeForPath(QStringLiteral("/") + QString(100, QLatin1Char('n'))))->size, quint64(8));

        // Set-id bits are never applied to an extracted file.
        const auto e = fx::extract(*tar, QStringLiteral("/setuid"), m_tmp.path());
        QCOMPARE(e.result, 0);
        // The mask 07777 keeps the set-id and sticky bits in the comparison; with 0777 a
        // set-user-ID bit left on the file would go unnoticed.
        QCOMPARE(fx::modeOf(e.local) & 07777, mode_t(0755));
    }

    // Into a local folder whose file system's writes go out behind the call
    // (sshfs, whose server's disk is full): the refused write shows when
    // the file is closed, and the extraction fails, never whole with
    // nothing in the file.
    void extractOntoAVolumeThatRefusesTheDataLate()
    {
        if (::geteuid() != 0)
            QSKIP("a loopback sshd and a small tmpfs need root");
        // A folder of its own holds the mount and the server's files, apart from the folder the
        // other tests share.
        QTemporaryDir dir;
        fx::writeFile(dir.filePath(QStringLiteral("src/a.txt")), fx::textData(32 * 1024));
        fx::run(QStringLiteral("tar"), {QStringLiteral("-cf"), dir.filePath(QStringLiteral("a.tar")), QStringLiteral("a.txt")},
                dir.filePath(QStringLiteral("src")));
        auto tar = open(dir.filePath(QStringLiteral("a.tar")));
        QVERIFY(tar);
        auto mount = fusetest::FuseMount::sshfsOnSmallServer(dir.path());
        FUSETEST_REQUIRE(mount);
        const QString local = dir.filePath(QStringLiteral("mnt/a.txt"));
        // The empty file is made while the server still has room. Once the filler has taken the
        // space, what is left to be refused is the data and not the creation of the file.
        fx::writeFile(local, {});
        // The filler is written on the server's side, under "server", while the extraction goes
        // through "mnt".
        QVERIFY(fusetest::fillUp(dir.filePath(QStringLiteral("server/filler"))));
        // One write of the local file system's: its server's refusal comes
        // back after the call.
        TransferCounter c{0};
        QCOMPARE(tar->downloadFileFrom(QStringLiteral("/a.txt"), local, &c), int(TransferResult::Failed));
        // The text must speak of the output file, so that a full disk is not reported as a damaged
        // archive.
        QVERIFY2(tar->lastError().startsWith(QLatin1String("Can't write output file")), qPrintable(tar->lastError()));
    }

    void linksAreMadeFresh()
    {
        auto tar = open(tmp(QStringLiteral("gnu.tar")));
        QVERIFY(tar);
        // Whatever sits at the local path is replaced, never written through.
        const QString victim = tmp(QStringLiteral("victim"));
        fx::writeFile(victim, "keep");
        const QString local = tmp(QStringLiteral("link-here"));
        // The local path starts out as a link to victim. Opening it for writing would follow the
        // link and overwrite victim, so the old link has to be removed first.
        QVERIFY(QFile::link(victim, local));
        TransferCounter c{0};
        QCOMPARE(tar->downloadFileFrom(QStringLiteral("/rel-link"), local, &c), 0);
        QVERIFY(QFileInfo(local).isSymLink());
        QCOMPARE(fx::readFile(victim), QByteArray("keep"));
        // The target is kept as stored: relative stays relative.
        QCOMPARE(rawLink(local), QByteArray("docs/a.txt"));
    }

    void numbers_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("valid");
        // Octal 1750 is 512 + 448 + 40 = 1000. The lengths are given explicitly because the fields
        // contain NULs.
        QTest::newRow("octal") << QByteArray("00000001750\0", 12) << qint64(1000) << true;
        // The same number with spaces in front and a space and NULs behind: the padding on either
        // side must not change the value.
        QTest::newRow("blank padded") << QByteArray("     1750 \0\0", 12) << qint64(1000) << true;
        // Eleven sevens are 8^11 - 1, one byte short of 8 GiB, so the value does not fit in 32
        // bits.
        QTest::newRow("above 16 MiB") << QByteArray("77777777777\0", 12) << qint64(8589934591) << true;
        // All twelve bytes are digits, with no terminator, giving 8^12 - 1. The parser has to stop
        // at the field's length and not run on until a NUL.
        QTest::newRow("full field") << QByteArray("777777777777", 12) << qint64(68719476735) << true;
        // A field of NULs alone is a valid zero and not an error.
        QTest::newRow("empty") << QByteArray(12, '\0') << qint64(0) << true;
        // A first byte of 0x80 marks a binary, big-endian number. The last four bytes, 00 02 00
        // 00, make 2 * 65536 = 131072.
        QTest::newRow("base-256") << (QByteArray(1, '\x80') + QByteArray(7, '\0') + QByteArray("\x00\x02\x00\x00", 4)) << qint64(131072) << true;
        // The 01 is followed by seven more bytes, which puts it at bit 56: a value that needs most
        // of a 64-bit integer.
        QTest::newRow("base-256 large") << (QByteArray(1, '\x80') + QByteArray(3, '\0') + QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00", 8)) << (qint64(1) << 56) << true;
        // With every bit set the field is -1 in two's complement, so the sign must be carried into
        // the result.
        QTest::newRow("base-256 negative") << QByteArray(12, '\xff') << qint64(-1) << true;
        // Eleven bytes of 7f make an 87-bit number. It must be refused rather than cut down to its
        // low 64 bits; the 0 in this row is not compared.
        QTest::newRow("base-256 overflow") << (QByteArray(1, '\x80') + QByteArray(11, '\x7f')) << qint64(0) << false;
    }
    void numbers()
    {
        QFETCH(QByteArray, field);
        QFETCH(qint64, value);
        QFETCH(bool, valid);
        const auto v = TARArchive::parseNumber(reinterpret_cast<const uchar *>(field.constData()), size_t(field.size()));
        QCOMPARE(v.has_value(), valid);
        if (valid)
            QCOMPARE(*v, value);
    }

    void base256SizeAndOldDates()
    {
        fx::writeFile(tmp(QStringLiteral("b256/old.txt")), fx::textData(3000, 4));
        // 1950 lies before the epoch, so the time is negative and cannot be written in octal
        // digits.
        fx::sh(QStringLiteral("touch -d '1950-06-01 00:00:00 UTC' old.txt && tar --format=gnu -cf ../b256.tar old.txt"), tmp(QStringLiteral("b256")));
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("b256.tar")));
        // The size field is the 12 bytes at offset 124: the marker, nine zeros and 0x0bb8, which
        // is 11 * 256 + 184 = 3000, the file's real size. The header offset is 0 because old.txt
        // is the archive's first entry.
        patchField(bytes, 0, 124, QByteArray(1, '\x80') + QByteArray(9, '\0') + QByteArray("\x0b\xb8", 2));
        fx::writeFile(tmp(QStringLiteral("b256.tar")), bytes);
        auto tar = open(tmp(QStringLiteral("b256.tar")));
        QVERIFY(tar);
        const auto r = tar->readRecord(tar->findNodeForPath(QStringLiteral("/old.txt")));
        QVERIFY(r);
        QCOMPARE(r->size, quint64(3000));
        // Converted to UTC before the day is taken: the time is midnight UTC, and in a zone west
        // of it the local date would be May 31.
        QCOMPARE(r->date().toUTC().date(), QDate(1950, 6, 1)); // a negative time in base-256
        QCOMPARE(fx::extract(*tar, QStringLiteral("/old.txt"), m_tmp.path()).data, fx::readFile(tmp(QStringLiteral("b256/old.txt"))));
    }

    void damagedHeaderIsSearchedPast()
    {
        // Break one header's checksum: the walk finds the headers after it.
        fx::writeFile(tmp(QStringLiteral("three/1.txt")), fx::textData(700, 1));
        fx::writeFile(tmp(QStringLiteral("three/2.txt")), fx::textData(700, 2));
        fx::writeFile(tmp(QStringLiteral("three/3.txt")), fx::textData(700, 3));
        for (const QString &format : {QStringLiteral("gnu"), QStringLiteral("v7")}) {
            fx::sh(QStringLiteral("tar --format=%1 -cf ../three-%1.tar 1.txt 2.txt 3.txt").arg(format), tmp(QStringLiteral("three")));
            QByteArray bytes = fx::readFile(tmp(QStringLiteral("three-%1.tar").arg(format)));
            const qsizetype second = 512 + 1024; // header, 700 bytes of data padded to 1024
            QCOMPARE(bytes.mid(second, 5), QByteArray("2.txt"));
            // Offset 148 is the first digit of the checksum. A real sum is at most 377000 in
            // octal, so that digit is not a 7 in a good header, and the change is certain to break
            // it.
            bytes[second + 148] = '7';
            fx::writeFile(tmp(QStringLiteral("damaged.tar")), bytes);
            auto tar = open(tmp(QStringLiteral("damaged.tar")));
            QVERIFY(tar);
            QCOMPARE(fx::sortedNames(tar->directoryContentsAtPath(QStringLiteral("/"))), (QStringList{"1.txt", "3.txt"}));
            // Finding the third name is not enough; its data must also be read from the right
            // place, after a header at byte 3072.
            QCOMPARE(fx::extract(*tar, QStringLiteral("/3.txt"), m_tmp.path()).data, fx::readFile(tmp(QStringLiteral("three/3.txt"))));
        }
    }

    // A folder of tens of thousands of entries is listed in slices side by
    // side: every row, in the archive's order, with its own values.
    void bigFolderListsWhole()
    {
        const QString dir = tmp(QStringLiteral("flat"));
        QDir().mkpath(dir);
        const int n = 30000;
        // Every third file, starting with 0, is a .png and the rest are .txt, so neighbouring rows
        // differ in kind. The number is padded to five digits, as in f00001.txt.
        for (int i = 0; i < n; ++i)
            QFile(dir + QStringLiteral("/f%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 3 ? "txt" : "png"))
                .open(QIODevice::WriteOnly);
        // The one file with content, and a number outside the loop's range. Its size of 6 must
        // show up in its own row and in no other.
        fx::writeFile(dir + QStringLiteral("/f99999.txt"), "sized\n");
        fx::run(QStringLiteral("tar"), {QStringLiteral("-cf"), tmp(QStringLiteral("flat.tar")), QStringLiteral("-C"), dir, QStringLiteral(".")});
        auto tar = open(tmp(QStringLiteral("flat.tar")));
        QVERIFY(tar);
        auto rows = tar->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(rows);
        QStringList names;
        for (const RowRecord &r : *rows) {
            names << r.name;
            QCOMPARE(r.fsPath(), QLatin1Char('/') + r.name);
            QCOMPARE(r.displayName(), r.name);
            QCOMPARE(r.kind, r.name.endsWith(QLatin1String(".png")) ? QStringLiteral("PNG File") : QStringLiteral("TXT File"));
            QCOMPARE(r.realSize, r.name == QLatin1String("f99999.txt") ? 6u : 0u);
        }
        // This list is deliberately not sorted: the rows must come in the order in which tar wrote
        // them. mid(2) drops the leading "./".
        QStringList expected;
        for (const QString &line : QString::fromUtf8(fx::run(QStringLiteral("tar"), {QStringLiteral("-tf"), tmp(QStringLiteral("flat.tar"))})).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line != QLatin1String("./"))
                expected << line.mid(2);
        QCOMPARE(names.size(), n + 1);
        QCOMPARE(names, expected);

        // Listed again, with the first listing's rows gone: the same rows.
        const std::vector<QByteArray> paths = [&] {
            std::vector<QByteArray> p;
            for (const RowRecord &r : *rows)
                p.push_back(r.rawPath());
            return p;
        }();
        // Moving the rows out and resetting them releases the first listing, so the second cannot
        // lean on its memory. The paths and names compared below were copied before that.
        auto first = std::move(rows);
        first.reset();
        const auto again = tar->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(again);
        QCOMPARE(again->size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            QCOMPARE((*again)[i].rawPath(), paths[i]);
            QCOMPARE((*again)[i].name, names[qsizetype(i)]);
        }
    }

    void truncatedArchiveOpensWithWhatItHas()
    {
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("three-gnu.tar")));
        // 2348 bytes keep 1.txt whole, the header of 2.txt and 300 of its 700 bytes. 2.txt is
        // therefore listed but cannot be extracted, and 3.txt is gone altogether.
        bytes.truncate(512 + 1024 + 512 + 300); // inside 2.txt's data
        fx::writeFile(tmp(QStringLiteral("cut.tar")), bytes);
        auto tar = open(tmp(QStringLiteral("cut.tar")));
        QVERIFY(tar);
        QCOMPARE(fx::sortedNames(tar->directoryContentsAtPath(QStringLiteral("/"))), (QStringList{"1.txt", "2.txt"}));
        QCOMPARE(fx::extract(*tar, QStringLiteral("/1.txt"), m_tmp.path()).result, 0);
        QCOMPARE(fx::extract(*tar, QStringLiteral("/2.txt"), m_tmp.path()).result, -1);
        QCOMPARE(tar->lastError(), QStringLiteral("Archive's structure is corrupted."));
    }

    // A pax path far deeper than any folder could be: refused with a clear
    // text at once, the other entries listed.
    void overlongPaxPathIsRefused()
    {
        // The name is 100000 folders deep and 200001 bytes long. Python writes it into a pax
        // record without needing such a path on disk; the script runs in the shared folder, so
        // deep.tar lands there.
        const QString py = QStringLiteral(
            "import io, tarfile\n"
            "t = tarfile.open('deep.tar', 'w', format=tarfile.PAX_FORMAT)\n"
            "for name, data in (('p/' * 100000 + 'f', b'deep'), ('ok.txt', b'ok')):\n"
            "    i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
            "t.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        QStringList alerts;
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        auto tar = open(tmp(QStringLiteral("deep.tar")));
        // The handler refers to the local list of alerts, so it is taken out again once the open
        // is over, before that list goes out of scope.
        KSArchive::setAlertHandler({});
        QVERIFY(tar);
        QCOMPARE(fx::names(tar->directoryContentsAtPath(QStringLiteral("/"))), QStringList{"ok.txt"});
        QCOMPARE(alerts.value(0), QStringLiteral("Some items are not shown"));
        // A handful of nodes shows that the path was refused before its folders were built, not
        // after up to 100000 of them had been added to the tree.
        QVERIFY(tar->tree().nodeCount() < 10);
    }

    // Names are their stored bytes: "caf\xe9.txt" and the UTF-8 "café.txt"
    // are two rows, each with its own bytes as its path and its own
    // content; only the text shown is decoded.
    void namesAreBytes()
    {
        // surrogateescape carries bytes that are not UTF-8 through Python's strings and back, so
        // the names reach the archive exactly as written here.
        const QString py = QStringLiteral(
            "import tarfile, io\n"
            "t = tarfile.open('bytes.tar', 'w', format=tarfile.GNU_FORMAT, encoding='utf-8', errors='surrogateescape')\n"
            "for name, data in ((b'caf\\xe9.txt', b'latin'), ('caf\\u00e9.txt'.encode(), b'utf8'), (b'd\\xff/in', b'deep')):\n"
            "    i = tarfile.TarInfo(name.decode('utf-8', 'surrogateescape')); i.size = len(data)\n"
            "    t.addfile(i, io.BytesIO(data))\n"
            "t.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        auto tar = open(tmp(QStringLiteral("bytes.tar")));
        QVERIFY(tar);
        const auto rows = tar->directoryContentsAtPath(QStringLiteral("/"));
        // The maps are keyed by the raw path, which tells the two names apart whatever text they
        // are shown as.
        QMap<QByteArray, QString> shown;
        QMap<QByteArray, QString> paths;
        for (const RowRecord &r : *rows) {
            shown.insert(r.rawPath(), r.displayName());
            paths.insert(r.rawPath(), r.fsPath());
        }
        // The byte that cannot be decoded is shown as an escape, "\xE9", while the valid UTF-8
        // name is shown as its letter.
        QCOMPARE(shown, (QMap<QByteArray, QString>{{"/caf\xe9.txt", QStringLiteral("caf\\xE9.txt")},
                                                    {"/caf\xc3\xa9.txt", QStringLiteral("caf\u00e9.txt")},
                                                    {"/d\xff/", QStringLiteral("d\\xFF")}}));
        // Extraction is given the row's fsPath, not its displayed name: the escape is text for the
        // reader and does not lead back to the stored bytes.
        QCOMPARE(fx::extract(*tar, paths.value("/caf\xe9.txt"), m_tmp.path()).data, QByteArray("latin"));
        QCOMPARE(fx::extract(*tar, paths.value("/caf\xc3\xa9.txt"), m_tmp.path()).data, QByteArray("utf8"));
        // A folder whose name is not UTF-8 (implied by the name beneath it:
        // its path ends in "/") lists and extracts by its path.
        const auto inner = tar->directoryContentsAtPath(paths.value("/d\xff/"));
        QVERIFY(inner && inner->size() == 1);
        QCOMPARE(inner->front().rawPath(), QByteArray("/d\xff/in"));
        QCOMPARE(fx::extract(*tar, inner->front().fsPath(), m_tmp.path()).data, QByteArray("deep"));
        // The folder's size is the sum of what lies beneath it, here the four bytes of "deep".
        QCOMPARE(tar->sizeOfPath(paths.value("/d\xff/")), quint64(4));
    }

    // A tar cut short says so wherever the cut falls: in an item's data, in
    // a header, in the padding after the last item's data, or before or in
    // the zero blocks that end it; what was read before the cut is shown.
    void truncatedTarSaysSo_data()
    {
        QTest::addColumn<int>("cut"); // bytes kept after the second header
        QTest::addColumn<QString>("said"); // part of the alert; "": none
        const QString incomplete = QStringLiteral("its last item is incomplete");
        const QString noEnd = QStringLiteral("it ends before its end-of-archive marker");
        // b.bin's header is at 1024, c.txt's at 2560, its data ends at 3078,
        // the zero blocks run from 3584 to 4608.
        QTest::newRow("in the data") << 512 + 100 << incomplete;
        // The cut is counted from byte 1024, where b.bin's header begins. 1024 + 1736 = 2760 is
        // 200 bytes into the header of c.txt.
        QTest::newRow("in a header") << 512 + 1024 + 200 << incomplete;
        // Only 3100 bytes are kept: c.txt's data ends at 3078, so the item is complete and 22
        // bytes of its padding remain. The alert must then speak of the missing end and not of an
        // incomplete item.
        QTest::newRow("in the last item's padding") << 3100 - 1024 << noEnd;
        QTest::newRow("before the end-of-archive blocks") << 3584 - 1024 << noEnd;
        QTest::newRow("in the first end-of-archive block") << 3800 - 1024 << noEnd;
        // One whole zero block is enough to count as the end, so this cut gives no alert although
        // the second block is missing.
        QTest::newRow("after one end-of-archive block") << 4096 - 1024 << QString();
        // A negative cut leaves the archive as tar made it, the control row for the others.
        QTest::newRow("whole (not cut)") << -1 << QString();
    }
    void truncatedTarSaysSo()
    {
        QFETCH(int, cut);
        QFETCH(QString, said);
        const QString dir = tmp(QStringLiteral("cut"));
        fx::writeFile(dir + QStringLiteral("/a.txt"), "first\n");
        fx::writeFile(dir + QStringLiteral("/b.bin"), fx::randomData(1000));
        fx::writeFile(dir + QStringLiteral("/c.txt"), "third\n");
        QByteArray whole = fx::run(QStringLiteral("tar"), {QStringLiteral("-cf"), QStringLiteral("-"), QStringLiteral("a.txt"),
                                                           QStringLiteral("b.bin"), QStringLiteral("c.txt")}, dir);
        // a.txt: header + 1 block; b.bin starts at 1024.
        if (cut >= 0)
            whole.truncate(1024 + cut);
        fx::writeFile(tmp(QStringLiteral("cut.tar")), whole);
        QStringList alerts;
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        auto tar = open(tmp(QStringLiteral("cut.tar")));
        KSArchive::setAlertHandler({});
        QVERIFY(tar);
        // a.txt lies before every cut, so it must be listed in each row, alert or not.
        QVERIFY(fx::names(tar->directoryContentsAtPath(QStringLiteral("/"))).contains(QStringLiteral("a.txt")));
        if (said.isEmpty()) {
            QCOMPARE(alerts, QStringList());
            return;
        }
        // Each alert adds a title and a message, so two strings mean that exactly one was raised.
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts.value(0), QStringLiteral("The archive is damaged"));
        QVERIFY2(alerts.value(1).startsWith(QStringLiteral("\"cut.tar\" is truncated: ") + said), qPrintable(alerts.value(1)));
    }

    // A hard link whose target is not there to copy is refused with that
    // reason, not as a damaged archive.
    void hardLinkRefusalSaysWhy()
    {
        // Python's tarfile writes the link entries as told, without looking for their targets,
        // which makes it possible to store one to a missing name and one to a folder.
        const QString py = QStringLiteral(
            "import tarfile, io\n"
            "t = tarfile.open('links.tar', 'w')\n"
            "d = tarfile.TarInfo('dir'); d.type = tarfile.DIRTYPE; t.addfile(d)\n"
            "for name, target in (('gone.txt', 'missing.txt'), ('todir.txt', 'dir')):\n"
            "    l = tarfile.TarInfo(name); l.type = tarfile.LNKTYPE; l.linkname = target; t.addfile(l)\n"
            "t.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        auto tar = open(tmp(QStringLiteral("links.tar")));
        QVERIFY(tar);
        QCOMPARE(fx::extract(*tar, QStringLiteral("/gone.txt"), m_tmp.path()).result, -1);
        QCOMPARE(tar->lastError(), QStringLiteral("\"gone.txt\" is a hard link to \"missing.txt\", which is not in the archive."));
        QCOMPARE(fx::extract(*tar, QStringLiteral("/todir.txt"), m_tmp.path()).result, -1);
        QCOMPARE(tar->lastError(), QStringLiteral("\"todir.txt\" is a hard link to \"dir\", which is not a file."));
    }

    // An item stored beneath a link item has no folder to be shown in: it
    // is said to be not shown, and nothing is placed under the link.
    void itemsBeneathALinkAreSaid()
    {
        // The link comes before the item beneath it, so the link's node already exists when
        // "link/passwd" has to be placed.
        const QString py = QStringLiteral(
            "import tarfile, io\n"
            "t = tarfile.open('link.tar', 'w')\n"
            "l = tarfile.TarInfo('link'); l.type = tarfile.SYMTYPE; l.linkname = '/etc'; t.addfile(l)\n"
            "i = tarfile.TarInfo('link/passwd'); i.size = 3; t.addfile(i, io.BytesIO(b'bad'))\n"
            "i = tarfile.TarInfo('ok.txt'); i.size = 2; t.addfile(i, io.BytesIO(b'ok'))\n"
            "t.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        QStringList alerts;
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        auto tar = open(tmp(QStringLiteral("link.tar")));
        KSArchive::setAlertHandler({});
        QVERIFY(tar);
        // The link itself and the unrelated file stay visible; only the item beneath the link is
        // left out.
        QCOMPARE(fx::sortedNames(tar->directoryContentsAtPath(QStringLiteral("/"))), (QStringList{"link", "ok.txt"}));
        QCOMPARE(tar->findNodeForPath(QStringLiteral("/link/passwd")), -1);
        QCOMPARE(alerts.value(0), QStringLiteral("Some items are not shown"));
        QVERIFY2(alerts.value(1).startsWith(QStringLiteral("1 item(s) of \"link.tar\" are stored beneath a link")),
                 qPrintable(alerts.value(1)));
    }

    void notATar_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("shorter than a header") << QByteArray(300, 'x');
        QTest::newRow("text") << fx::textData(5000);
        // 10240 zeros are twenty empty blocks, the shape GNU tar gives an archive with no entries.
        // It too is refused, since it holds no record.
        QTest::newRow("zeros") << QByteArray(10240, '\0');
    }
    void notATar()
    {
        QFETCH(QByteArray, bytes);
        QStringList alerts;
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        fx::writeFile(tmp(QStringLiteral("bogus.tar")), bytes);
        QVERIFY(!open(tmp(QStringLiteral("bogus.tar"))));
        KSArchive::setAlertHandler({});
        // The whole list is compared, so a second alert for the same failure would fail the test
        // as well.
        QCOMPARE(alerts, (QStringList{"Could not open TAR archive",
                                      "Could not open \"bogus.tar\" because it doesn't contain a single TAR record."}));
    }
};

PF_TEST_MAIN_CORE(TestTar)
#include "tst_tar.moc"
