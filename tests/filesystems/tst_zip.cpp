// ZIP archives made by zip (and Python's zipfile where zip cannot make the
// case), read through the file-system protocol and compared with what unzip
// extracts from the same file.
#include "archivefixtures.h"

#include "filesystems/archive/zipcipher.h"
#include "filesystems/archive/ziparchive.h"
#include "pluginhost/archiveclasses.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pf;

// Qt Test runs the slots in the order they are declared, and they share one temporary directory
// and one scripted password prompt. initTestCase builds tree.zip and stored.zip, which later slots
// read or copy but don't change; damaged variants go into files of their own. Some slots depend on
// what earlier ones leave behind: random.zip comes from endRecordSearch and na.zip from
// nonAsciiPassword, so moving or removing those slots affects the ones that use their files.
class TestZip : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Shared by the password tests, so answers left over from one could be served to the next.
    // Those tests clear the queue first, and encryptedEntries counts prompts relative to a
    // starting value, not from zero.
    std::shared_ptr<fx::ScriptedPrompt> m_prompt = std::make_shared<fx::ScriptedPrompt>();

    // The name may contain subfolders, as in "src/empty"; it is simply appended to the temporary
    // directory, which QTemporaryDir removes when the test object is destroyed.
    QString tmp(const QString &name) const { return m_tmp.path() + QLatin1Char('/') + name; }

    // Returns null after logging the reason, so callers must check the pointer with QVERIFY. Tests
    // that expect an archive to be refused call initWithArchiveAtPath directly and look at its
    // result.
    static std::shared_ptr<ZIPArchive> open(const QString &path)
    {
        auto r = KSArchive::initWithArchiveAtPath<ZIPArchive>(path);
        if (!r) {
            qWarning() << r.error().message;
            return nullptr;
        }
        return r.value();
    }

    // Every file of the archive read out through the protocol, by its path
    // relative to the root, compared with unzip's own extraction.
    void compareWithUnzip(const QString &zipPath)
    {
        // baseName stops at the first dot, so tree.zip is extracted into ref-tree. Two archives
        // that differ only after that dot would share a reference folder and mix their files.
        const QString ref = tmp(QStringLiteral("ref-") + QFileInfo(zipPath).baseName());
        // -o overwrites without asking; otherwise unzip would stop for an answer if the reference
        // folder already held the files.
        fx::run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), zipPath, QStringLiteral("-d"), ref});
        const auto expected = fx::filesBelow(ref);
        // With no reference files the loop below would pass without checking a single entry.
        QVERIFY(!expected.isEmpty());
        auto zip = open(zipPath);
        // A failing QVERIFY returns from this helper only. The test is marked as failed, but the
        // calling slot carries on with its next statement.
        QVERIFY(zip);
        // The comparison goes one way: each file unzip produced must come out the same here. An
        // extra entry that only our reader reports would not be noticed, nor is a missing empty
        // folder; the listing tests look at those.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const auto e = fx::extract(*zip, QLatin1Char('/') + it.key(), m_tmp.path());
            QVERIFY2(e.result == 0, qPrintable(it.key() + QLatin1String(": ") + zip->lastError()));
            QVERIFY2(e.data == it.value(), qPrintable(it.key()));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Must be in place before any encrypted entry is read, as the password requests of the
        // later tests are answered from this object's queue.
        PaswDilog::setPrompt(m_prompt);
        const QString src = tmp(QStringLiteral("src"));
        // The sizes are relied on later: 1000 + 100000 under docs, 300000 for big.txt, and 8 bytes
        // each for the Unicode-named file and secret.key.
        fx::writeFile(src + QStringLiteral("/docs/a.txt"), fx::textData(1000));
        fx::writeFile(src + QStringLiteral("/docs/img/b.bin"), fx::randomData(100000));
        fx::writeFile(src + QStringLiteral("/big.txt"), fx::textData(300000, 7));
        fx::writeFile(src + QStringLiteral("/empty"), {});
        fx::writeFile(src + QString::fromUtf8("/naïve ünïcode.txt"), "unicode\n");
        fx::writeFile(src + QStringLiteral("/secret.key"), "private\n");
        // An empty folder leaves no trace in any file's path, so it can be listed only if its own
        // record in the archive is read.
        QDir().mkpath(src + QStringLiteral("/emptydir"));
        ::chmod(QFile::encodeName(src + QStringLiteral("/secret.key")).constData(), 0600);
        // Running zip inside src on "." keeps the stored names relative to the tree. With -r the
        // folders get records too, which makes 9 entries: 6 files plus docs/, docs/img/ and
        // emptydir/.
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), tmp(QStringLiteral("tree.zip")), QStringLiteral(".")}, src);
        // The same tree with -0, so the data is stored uncompressed. Tests that damage bytes use
        // it where the outcome must not depend on how inflate reacts.
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-0"), tmp(QStringLiteral("stored.zip")), QStringLiteral(".")}, src);
    }

    void listsFoldersAndRecords()
    {
        auto zip = open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(zip);
        const auto root = zip->directoryContentsAtPath(QStringLiteral("/"));
        QVERIFY(root);
        // Rows are looked up by name because zip adds files in the order the directory yields
        // them, which differs between machines.
        QMap<QString, RowRecord> byName;
        for (const auto &r : *root)
            byName.insert(r.name, r);
        QCOMPARE(QSet<QString>(byName.keyBegin(), byName.keyEnd()),
                 (QSet<QString>{"docs", "big.txt", "empty", QString::fromUtf8("naïve ünïcode.txt"), "secret.key", "emptydir"}));
        const RowRecord docs = byName.value(QStringLiteral("docs"));
        // A folder's path ends in "/" and a file's does not, so the path alone tells the two
        // apart.
        QCOMPARE(docs.fsPath(), QStringLiteral("/docs/"));
        QCOMPARE(docs.type, keys::TypeArchiveFolder);
        QCOMPARE(docs.kind, QStringLiteral("Folder"));
        QCOMPARE(docs.sizeText(), QStringLiteral("--"));
        const RowRecord big = byName.value(QStringLiteral("big.txt"));
        QCOMPARE(big.fsPath(), QStringLiteral("/big.txt"));
        QCOMPARE(big.realSize, quint64(300000));
        QCOMPARE(big.kind, QStringLiteral("TXT File"));
        QVERIFY(!big.has(RowRecord::HasType)); // the panel's "ArchiveFile" applies
        // The kind is the capitalised extension followed by " File"; with no extension the first
        // part is empty and the leading space remains.
        QCOMPARE(byName.value(QStringLiteral("empty")).kind, QStringLiteral(" File"));
        // Rows carry their paths' bytes, the folder part shared by siblings.
        QCOMPARE(byName.value(QString::fromUtf8("naïve ünïcode.txt")).rawPath(), QByteArray("/na\xc3\xafve \xc3\xbcn\xc3\xaf" "code.txt"));
        const auto img = zip->directoryContentsAtPath(QStringLiteral("/docs/img/"));
        // The size check comes first because front() on an empty list is undefined.
        QVERIFY(img && img->size() == 1);
        QCOMPARE(img->front().rawPath(), QByteArray("/docs/img/b.bin"));
        QCOMPARE(img->front().leaf, QByteArray("b.bin"));
        QCOMPARE(byName.value(QStringLiteral("emptydir")).type, keys::TypeArchiveFolder);
        // Date: the file's time to the DOS resolution of two seconds.
        const QDateTime stamp = QFileInfo(tmp(QStringLiteral("src/big.txt"))).lastModified();
        QVERIFY(qAbs(big.date.secsTo(stamp)) <= 2);

        QCOMPARE(fx::sortedNames(zip->directoryContentsAtPath(QStringLiteral("/docs/"))), (QStringList{"a.txt", "img"}));
        // The way up from /docs/img/ asks for /docs/; a folder is found with or without its "/".
        QCOMPARE(fx::sortedNames(zip->directoryContentsAtPath(QStringLiteral("/docs"))), (QStringList{"a.txt", "img"}));
        QCOMPARE(fx::names(zip->directoryContentsAtPath(QStringLiteral("/docs/img/"))), QStringList{"b.bin"});
        // An unknown folder gives a listing that exists and is empty, not a failed one; the result
        // is dereferenced here without a check.
        QVERIFY(zip->directoryContentsAtPath(QStringLiteral("/nothing/"))->empty());

        // Folder sizes are summed through the subfolders: 1000 for a.txt plus 100000 for
        // img/b.bin.
        QCOMPARE(zip->sizeOfPath(QStringLiteral("/docs/")), quint64(101000));
        QCOMPARE(zip->sizeOfPath(QStringLiteral("/")), quint64(1000 + 100000 + 300000 + 8 + 8));
        // A path that isn't in the archive counts as zero bytes, so the size alone can't tell it
        // from an empty file.
        QCOMPARE(zip->sizeOfPath(QStringLiteral("/nothing")), quint64(0));

        // Unlike the listing row for big.txt, which leaves its type unset, the attributes of a
        // single item name the type even for a plain file.
        const auto attrs = zip->getAttributesForItemAtPath(QStringLiteral("/docs/img/b.bin"));
        QVERIFY(attrs);
        QCOMPARE(attrs->type, keys::TypeArchiveFile);
        QCOMPARE(attrs->realSize, quint64(100000));
        QCOMPARE(zip->getAttributesForItemAtPath(QStringLiteral("/docs/"))->type, keys::TypeArchiveFolder);
        QVERIFY(!zip->getAttributesForItemAtPath(QStringLiteral("/missing")));
    }

    void protocolIsReadOnly()
    {
        auto zip = open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(zip);
        QCOMPARE(zip->identifier(), QStringLiteral("tree.zip"));
        QCOMPARE(zip->description(), QStringLiteral("Archive"));
        QCOMPARE(zip->realPathToFileSystem(), tmp(QStringLiteral("tree.zip")));
        QCOMPARE(zip->currentDirectory(), QStringLiteral("/"));
        // A relative path is accepted and comes back with the leading "/" added.
        zip->setCurrentDirectory(QStringLiteral("docs/"));
        QCOMPARE(zip->currentDirectory(), QStringLiteral("/docs/"));
        QVERIFY(!zip->shouldHaveMountpoint());
        QVERIFY(!zip->isWritablePath(QStringLiteral("/docs/")));
        // Each changing call must report failure; the names used are ones that would be valid on a
        // writable file system.
        QVERIFY(!zip->renamePath(QStringLiteral("/big.txt"), QStringLiteral("/x")));
        QVERIFY(!zip->deletePath(QStringLiteral("/big.txt")));
        QVERIFY(!zip->createDirectory(QStringLiteral("/new")));
        QVERIFY(!zip->isBusy());
        TransferCounter c{0};
        QCOMPARE(zip->uploadFileTo(QStringLiteral("/x"), tmp(QStringLiteral("src/empty")), &c), -1);
        // Extracting a path with no entry fails with the same text as a damaged archive, so the
        // message does not tell the two cases apart.
        QCOMPARE(fx::extract(*zip, QStringLiteral("/missing"), m_tmp.path()).result, -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Archive's structure is corrupted."));
        // The archive offers neither of these optional interfaces, so callers that ask for them
        // have to fall back to copying entry by entry.
        QVERIFY(!asked<KSMultiFileExtractor>(zip.get()));
        QVERIFY(!asked<KSItemActivator>(zip.get()));
    }

    void extractsLikeUnzip_data()
    {
        QTest::addColumn<QString>("archive");
        // Each row names an archive built in initTestCase; the same tree goes once through inflate
        // and once through the plain copy.
        QTest::newRow("deflated") << "tree.zip";
        QTest::newRow("stored") << "stored.zip";
    }
    void extractsLikeUnzip()
    {
        QFETCH(QString, archive);
        compareWithUnzip(tmp(archive));
    }

    void extractedAttributes()
    {
        auto zip = open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(zip);
        // The counter receives the bytes written, 8 for "private\n", which is what a progress
        // display would add up.
        TransferCounter counter{0};
        const auto e = fx::extract(*zip, QStringLiteral("/secret.key"), m_tmp.path(), &counter);
        QCOMPARE(e.result, 0);
        QCOMPARE(counter.load(), quint64(8));
        // A private file stays private; set-id bits never come from an archive.
        QCOMPARE(fx::modeOf(e.local) & 07777, mode_t(0600));
        const QDateTime stamp = QFileInfo(tmp(QStringLiteral("src/secret.key"))).lastModified();
        QVERIFY(qAbs(QFileInfo(e.local).lastModified().secsTo(stamp)) <= 2);
    }

    // A file dated at an odd second: the DOS time keeps two-second steps,
    // the extended timestamp (which zip writes on Unix) the exact second.
    // Copied out, the file takes the exact one where the archive has it.
    void extractedTimeIsTheExactOne_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("exact");
        // The bool is both the expectation and part of the file names in the test below, so a
        // further row with the same value would reuse the existing folder and archive.
        QTest::newRow("extended timestamp") << QStringList{} << true;
        // -X makes zip leave out the extra fields, and the extended timestamp with them.
        QTest::newRow("DOS time only") << QStringList{QStringLiteral("-X")} << false;
    }
    void extractedTimeIsTheExactOne()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, exact);
        // QString::number turns the bool into 1 or 0, giving odd-1 and odd-0. With one shared
        // name, the second row's zip run would update the first row's archive instead of making a
        // new one.
        const QString src = tmp(QStringLiteral("odd-") + QString::number(exact));
        fx::writeFile(src + QStringLiteral("/odd.txt"), "odd second\n");
        // The seconds value 7 is odd on purpose: DOS time counts in steps of two, so it can hold 6
        // or 8 but not 7.
        const qint64 when = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC).toSecsSinceEpoch();
        // The first element is the access time and the second the modification time; zip records
        // the latter.
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(src + QStringLiteral("/odd.txt")).constData(), times, 0), 0);
        const QString archive = src + QStringLiteral(".zip");
        fx::run(QStringLiteral("zip"), QStringList{QStringLiteral("-q")} + options + QStringList{archive, QStringLiteral("odd.txt")}, src);
        auto zip = open(archive);
        QVERIFY(zip);
        const auto e = fx::extract(*zip, QStringLiteral("/odd.txt"), m_tmp.path());
        QCOMPARE(e.result, 0);
        const qint64 got = QFileInfo(e.local).lastModified().toSecsSinceEpoch();
        // With the extended timestamp nothing may be lost. With DOS time alone, 05:06:07 comes
        // back as a neighbouring even second, hence the tolerance.
        if (exact)
            QCOMPARE(got, when);
        else
            QVERIFY2(qAbs(got - when) <= 2, qPrintable(QString::number(got - when)));
    }

    void outputIsNeverWrittenThroughALink()
    {
        auto zip = open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(zip);
        // The victim's content is the evidence: if the output were opened through the link, "keep"
        // would be truncated or replaced by big.txt.
        const QString victim = tmp(QStringLiteral("victim"));
        fx::writeFile(victim, "keep");
        const QString link = tmp(QStringLiteral("link-out"));
        QVERIFY(QFile::link(victim, link));
        TransferCounter c{0};
        // The failure must come from opening the output, which the error text below confirms;
        // big.txt itself extracts without trouble in other tests.
        QCOMPARE(zip->downloadFileFrom(QStringLiteral("/big.txt"), link, &c), -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Can't open output file."));
        QCOMPARE(fx::readFile(victim), QByteArray("keep"));
        // A missing local file is not created either.
        QCOMPARE(zip->downloadFileFrom(QStringLiteral("/big.txt"), tmp(QStringLiteral("nonexistent")), &c), -1);
        QVERIFY(!QFile::exists(tmp(QStringLiteral("nonexistent"))));
    }

    void dataDescriptorSizesComeFromTheCentralDirectory()
    {
        // Written to a pipe, zip cannot seek back: sizes follow the data
        // (flag bit 3) and the local header carries ZIP64 fields.
        const QByteArray data = fx::textData(400000, 3);
        fx::writeFile(tmp(QStringLiteral("stdin.txt")), data);
        // The first "-" sends the archive to standard output and the second reads the data from
        // standard input, which also names the entry "-". Piping through cat matters: with a
        // direct redirect zip would have a seekable file and could go back to fill in the sizes.
        fx::sh(QStringLiteral("zip -q - - < stdin.txt | cat > streamed.zip"), m_tmp.path());
        auto zip = open(tmp(QStringLiteral("streamed.zip")));
        QVERIFY(zip);
        const auto rows = zip->directoryContentsAtPath(QStringLiteral("/"));
        QCOMPARE(rows->size(), size_t(1));
        // A reader that took the size from the local header would not get it there, since zip did
        // not know it yet when writing that header.
        QCOMPARE(rows->front().realSize, quint64(data.size()));
        const auto record = zip->readRecord(zip->findNodeForPath(QStringLiteral("/-")));
        QVERIFY(record);
        // Confirms that the archive really has the trailing descriptor; if zip wrote it
        // differently, the test would otherwise pass without covering the case.
        QVERIFY(record->flags & 0x08);
        // Text compresses, so the packed size must be above zero and below the real one. Zero
        // would mean it was taken from the unfilled local header.
        QVERIFY(record->packedSize > 0 && record->packedSize < quint64(data.size()));
        QCOMPARE(fx::extract(*zip, QStringLiteral("/-"), m_tmp.path()).data, data);
    }

    void zip64FieldsAndManyEntries()
    {
        // Python's writer puts the sizes and the offset into ZIP64 extra fields.
        const QString py = QStringLiteral(
            "import zipfile\n"
            "z = zipfile.ZipFile('z64.zip', 'w', zipfile.ZIP_DEFLATED, allowZip64=True)\n"
            "for i in range(3):\n"
            "    with z.open('f%d.txt' % i, 'w', force_zip64=True) as f: f.write(b'zip64 entry %d\\n' % i * 1000)\n"
            "z.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        compareWithUnzip(tmp(QStringLiteral("z64.zip")));

        // Over 65,535 entries: zip writes the ZIP64 end record.
        const QString many = tmp(QStringLiteral("many"));
        QDir().mkpath(many);
        // The end record's entry count has 16 bits and stops at 65535, so 70000 files force the
        // ZIP64 form. They are empty except for the last, which keeps the run short and still
        // gives one entry whose content can be checked.
        for (int i = 0; i < 70000; ++i) {
            QFile f(many + QStringLiteral("/e%1").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (i == 69999)
                f.write("last\n");
        }
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-0"), tmp(QStringLiteral("many.zip")), QStringLiteral(".")}, many);
        auto zip = open(tmp(QStringLiteral("many.zip")));
        QVERIFY(zip);
        // Reads the end record on its own, so a wrong count shows up here apart from any error in
        // building the listing.
        const auto end = zip->loadCentralEnd();
        QVERIFY(end);
        QCOMPARE(end->centralRecords, quint64(70000));
        QCOMPARE(zip->directoryContentsAtPath(QStringLiteral("/"))->size(), size_t(70000));
        QCOMPARE(fx::extract(*zip, QStringLiteral("/e69999"), m_tmp.path()).data, QByteArray("last\n"));
    }

    void endRecordSearch()
    {
        // A comment of the largest size still finds the end record.
        const QString py = QStringLiteral(
            "import zipfile\n"
            "z = zipfile.ZipFile('comment.zip', 'w')\n"
            "z.writestr('a.txt', 'commented\\n')\n"
            "z.comment = b'c' * 65535\n"
            "z.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        // The end record has 22 fixed bytes followed by the comment, so it starts 22 + 65535 =
        // 65557 bytes before the end of the file. That is the furthest back a backward search ever
        // has to reach.
        auto zip = open(tmp(QStringLiteral("comment.zip")));
        QVERIFY(zip);
        QCOMPARE(fx::extract(*zip, QStringLiteral("/a.txt"), m_tmp.path()).data, QByteArray("commented\n"));

        // Too short, or no end record within reach: does not open.
        fx::writeFile(tmp(QStringLiteral("short.zip")), QByteArray("PK\x05\x06", 4));
        // Four bytes hold the signature but not the 22 bytes of a complete end record, so the
        // length has to be checked before any field is read.
        QVERIFY(!KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(QStringLiteral("short.zip"))));
        QByteArray far = fx::readFile(tmp(QStringLiteral("comment.zip")));
        // The added bytes push the record to 65557 + 70000 = 135557 bytes before the end, beyond
        // what the largest comment could explain.
        far.append(QByteArray(70000, 'x'));
        fx::writeFile(tmp(QStringLiteral("far.zip")), far);
        QVERIFY(!KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(QStringLiteral("far.zip"))));
        // A fixed seed keeps the content the same from run to run. classOpensTheArchive uses this
        // file again.
        fx::writeFile(tmp(QStringLiteral("random.zip")), fx::randomData(50000, 9));
        QVERIFY(!KSArchive::initWithArchiveAtPath<ZIPArchive>(tmp(QStringLiteral("random.zip"))));
    }

    // A central directory that ends early or disagrees with the end
    // record's count opens with what it has, and says the archive is damaged.
    void damagedCentralDirectoryOpensWithWhatItHas_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("alerted");
        // The intact row shows that the 9 entries and the absence of an alert are the normal
        // result, so the other rows measure the damage alone.
        QTest::newRow("intact") << "none" << 9 << false;
        // Reading stops at the header with the wrong signature; the two before it are kept and the
        // ones after it are not searched for.
        QTest::newRow("broken third header") << "signature" << 2 << true;
        QTest::newRow("count larger than the directory") << "count" << 9 << true;
    }
    void damagedCentralDirectoryOpensWithWhatItHas()
    {
        QFETCH(QString, damage);
        QFETCH(int, entries);
        QFETCH(bool, alerted);
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("stored.zip")));
        if (damage == "signature") {
            // Starting from -1 makes the first search begin at byte 0, and at + 1 moves each later
            // search past the previous match. After three rounds this is the third central header.
            qsizetype at = -1;
            for (int i = 0; i < 3; ++i)
                at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 1);
            QVERIFY(at > 0);
            // Changes the third signature byte, so PK 01 02 becomes PK X 02 while the length of
            // the file and the other offsets stay as they were.
            bytes[at + 2] = 'X';
        } else if (damage == "count") {
            // Searches from the back, since the end record is the last structure in the file.
            const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
            QVERIFY(end > 0);
            // Offsets 8 and 10 hold the number of entries on this disk and in total. Both are
            // raised so that they still agree with each other, and only the directory contradicts
            // them: 9 becomes 14. The low byte is enough, as nothing carries.
            bytes[end + 8] = char(bytes[end + 8] + 5);
            bytes[end + 10] = char(bytes[end + 10] + 5);
        }
        fx::writeFile(tmp(QStringLiteral("damaged.zip")), bytes);
        QStringList alerts;
        // The handler refers to the local list, so it must be removed before this function
        // returns. That is why it is reset straight after opening, ahead of the checks that can
        // return early.
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        auto zip = open(tmp(QStringLiteral("damaged.zip")));
        KSArchive::setAlertHandler({});
        QVERIFY(zip);
        int found = 0;
        // Walks the nodes of the tree instead of one listing, because the entries lie at several
        // levels, docs/img/b.bin for example. Node 0 is left out, and isEntry picks out those that
        // stand for stored records.
        for (int i = 1; i < zip->tree().nodeCount(); ++i)
            found += zip->tree().node(i).isEntry() ? 1 : 0;
        QCOMPARE(found, entries);
        // The handler appends a title and a message, so 2 strings mean exactly one alert.
        QCOMPARE(alerts.size(), alerted ? 2 : 0);
        if (alerted) {
            QCOMPARE(alerts.first(), QStringLiteral("The archive is damaged"));
            QVERIFY2(alerts.last().contains(QStringLiteral("of which %1 could be read").arg(entries)), qPrintable(alerts.last()));
        }
    }

    // An entry's output is bounded by its declared size: more bytes than
    // declared, or fewer, is a corrupted archive, and little is written.
    void outputIsBoundedByTheDeclaredSize_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<quint32>("declared");
        // The real content is 200000 zero bytes, so 1000 lies well below it and 300000 well above
        // it. Each method needs both rows because stored data is copied without inflate.
        QTest::newRow("deflated, declares less") << "bomb.zip" << 1000u;
        QTest::newRow("deflated, declares more") << "bomb.zip" << 300000u;
        QTest::newRow("stored, declares less") << "bombstored.zip" << 1000u;
        QTest::newRow("stored, declares more") << "bombstored.zip" << 300000u;
    }
    void outputIsBoundedByTheDeclaredSize()
    {
        QFETCH(QString, archive);
        QFETCH(quint32, declared);
        const QString py = QStringLiteral(
            "import zipfile\n"
            "for name, method in (('bomb.zip', zipfile.ZIP_DEFLATED), ('bombstored.zip', zipfile.ZIP_STORED)):\n"
            "    z = zipfile.ZipFile(name, 'w', method)\n"
            "    z.writestr('zeros', b'\\0' * 200000)\n"
            "    z.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        QByteArray bytes = fx::readFile(tmp(archive));
        // The archive has a single entry whose data is all zeros, so the first match is its
        // central header.
        const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(central > 0);
        // Offset 24 holds the uncompressed size as four little-endian bytes; 300000 is 0x000493E0
        // and is written E0 93 04 00. The local header and the packed size still describe the true
        // 200000 bytes.
        for (int i = 0; i < 4; ++i)
            bytes[central + 24 + i] = char((declared >> (8 * i)) & 0xFF);
        fx::writeFile(tmp(QStringLiteral("lying.zip")), bytes);
        auto zip = open(tmp(QStringLiteral("lying.zip")));
        QVERIFY(zip);
        const auto e = fx::extract(*zip, QStringLiteral("/zeros"), m_tmp.path());
        QCOMPARE(e.result, -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Archive's structure is corrupted."));
        // For the small declaration this caps the output at 1000 bytes out of 200000, which shows
        // that the limit is applied while writing and not once everything is out.
        QVERIFY(e.data.size() <= qsizetype(declared));
    }

    // A name beyond PATH_MAX, or deeper than any folder could be, is refused
    // with a clear text at once; a deep name within the limits is listed, and
    // building the tree stays linear in the name's length.
    void overlongNamesAreRefused()
    {
        // The names are 60001, 5001 and 4002 bytes long, against the limit of 4096 in the alert
        // text. The second consists almost entirely of slashes, so it is long without naming real
        // folders, and the third stays just inside the limit with 2000 levels.
        const QString py = QStringLiteral(
            "import zipfile\n"
            "z = zipfile.ZipFile('deep.zip', 'w')\n"
            "z.writestr('a/' * 30000 + 'f', b'too deep')\n"
            "z.writestr('/' * 5000 + 'g', b'too many components')\n"
            "z.writestr('d/' * 2000 + 'ok', b'deep but fine')\n"
            "z.writestr('top.txt', b'top')\n"
            "z.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        QStringList alerts;
        KSArchive::setAlertHandler([&](const QString &title, const QString &message) { alerts << title << message; });
        QElapsedTimer clock;
        clock.start();
        auto zip = open(tmp(QStringLiteral("deep.zip")));
        // Read right after opening, so the time covers the building of the tree and none of the
        // checks.
        const qint64 ms = clock.elapsed();
        KSArchive::setAlertHandler({});
        QVERIFY(zip);
        // Generous for a loaded machine: a walk that went over the deep
        // name's components again for each one would take minutes.
        QVERIFY2(ms < 15000, qPrintable(QString::number(ms)));
        // There is no "a" folder: a refused name must not leave behind the folders it would have
        // implied.
        QCOMPARE(fx::sortedNames(zip->directoryContentsAtPath(QStringLiteral("/"))), (QStringList{"d", "top.txt"}));
        // One title and one message: the two refused names are counted together in a single alert,
        // not reported one by one.
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts.first(), QStringLiteral("Some items are not shown"));
        QVERIFY2(alerts.last().startsWith(QStringLiteral("2 item(s) of \"deep.zip\" have names longer than 4096 bytes")),
                 qPrintable(alerts.last()));
        // Rebuilds the 4002-byte name with the leading slash of the protocol, so the lookup too
        // has to go down through all 2000 levels.
        const QString deep = QStringLiteral("/") + QStringLiteral("d/").repeated(2000) + QStringLiteral("ok");
        QCOMPARE(fx::extract(*zip, deep, m_tmp.path()).data, QByteArray("deep but fine"));
        // Folder nodes share the text of the name that implied them.
        QCOMPARE(zip->tree().node(zip->findNodeForPath(QStringLiteral("/d/d/"))).path(), QStringLiteral("/d/d/"));
    }

    // A stored symbolic link is made as a link, fresh, never followed; no
    // extracted file takes the link's 0777.
    void symbolicLinksAreMadeAsLinks()
    {
        // System 3 is Unix, and the upper 16 bits of external_attr hold the file mode: 0120777 is
        // the symbolic link type 0120000 with permissions 0777. The link's target is stored as the
        // entry's data.
        const QString py = QStringLiteral(
            "import zipfile\n"
            "z = zipfile.ZipFile('links.zip', 'w')\n"
            "i = zipfile.ZipInfo('link')\n"
            "i.create_system = 3\n"
            "i.external_attr = 0o120777 << 16\n"
            "z.writestr(i, '../outside/target')\n"
            "z.writestr('plain', 'plain')\n"
            "z.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        auto zip = open(tmp(QStringLiteral("links.zip")));
        QVERIFY(zip);
        const QString victim = tmp(QStringLiteral("link-victim"));
        fx::writeFile(victim, "keep");
        const QString local = tmp(QStringLiteral("link-local"));
        // The output path is already a link to the victim. Writing through it would change the
        // victim, so the old link has to be replaced.
        QVERIFY(QFile::link(victim, local));
        TransferCounter c{0};
        QCOMPARE(zip->downloadFileFrom(QStringLiteral("/link"), local, &c), 0);
        QVERIFY(QFileInfo(local).isSymLink());
        QCOMPARE(QFile::encodeName(QFileInfo(local).symLinkTarget()).isEmpty(), false);
        // readlink adds no terminating zero. The buffer is cleared and one byte less than its size
        // is offered, so the text can be used as a C string.
        char target[64] = {};
        // The 17 bytes are those of "../outside/target". It is read with readlink because Qt's
        // symLinkTarget gives an absolute path, which would hide a change to the stored relative
        // text.
        QCOMPARE(::readlink(QFile::encodeName(local).constData(), target, sizeof target - 1), ssize_t(17));
        QCOMPARE(QByteArray(target), QByteArray("../outside/target"));
        QCOMPARE(fx::readFile(victim), QByteArray("keep"));
        // Into a fresh empty file, as the copy makes it.
        const auto e = fx::extract(*zip, QStringLiteral("/link"), m_tmp.path());
        QCOMPARE(e.result, 0);
        QVERIFY(QFileInfo(e.local).isSymLink());
        const auto plain = fx::extract(*zip, QStringLiteral("/plain"), m_tmp.path());
        QCOMPARE(plain.data, QByteArray("plain"));
        QVERIFY((fx::modeOf(plain.local) & 0777) != 0777);
    }

    // The stored permission bits are kept whether or not a file type is
    // stored with them (Python's zipfile writes a bare 0600); only an entry
    // with no stored mode gets rwxr-xr-x. The umask applies, as with unzip.
    void storedPermissionsAreKept_data()
    {
        QTest::addColumn<int>("system");
        QTest::addColumn<int>("stored");
        // The mode expected before the umask; the test removes the umask's bits itself, so the
        // rows hold under any setting.
        QTest::addColumn<int>("permissions");
        QTest::newRow("bare 0600") << 3 << 0600 << 0600;
        QTest::newRow("bare 0640") << 3 << 0640 << 0640;
        QTest::newRow("regular 0600") << 3 << 0100600 << 0600;
        QTest::newRow("bare 0666 under the umask") << 3 << 0666 << 0666;
        // The 04000 bit is the set-user-id bit. It is dropped and the plain permissions 0755
        // remain.
        QTest::newRow("set-id dropped") << 3 << 04755 << 0755;
        QTest::newRow("no stored mode") << 3 << 0 << 0755;
        // The upper half of the attributes is a Unix mode only when the entry says it was made on
        // Unix, so the 0600 here is ignored and the default applies.
        QTest::newRow("made on DOS") << 0 << 0600 << 0755;
    }
    void storedPermissionsAreKept()
    {
        QFETCH(int, system);
        QFETCH(int, stored);
        QFETCH(int, permissions);
        // The mode is put into the name in octal, giving mode-3-600.zip for the first row, so
        // every row has an archive of its own.
        const QString name = QStringLiteral("mode-%1-%2.zip").arg(system).arg(stored, 0, 8);
        const QString py = QStringLiteral(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "i = zipfile.ZipInfo('f')\n"
            "i.create_system = int(sys.argv[2])\n"
            "i.external_attr = (int(sys.argv[3], 8) << 16) or 0x20\n" // zipfile stores 0600 for 0
            "z.writestr(i, 'data')\n"
            "z.close()\n");
        // With -c Python sees "-c" itself as argv[0], so the name, system and mode arrive as
        // argv[1] to argv[3]. The mode is passed as octal text and parsed as such by the script.
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py, name, QString::number(system),
                                            QString::number(stored, 8)}, m_tmp.path());
        auto zip = open(tmp(name));
        QVERIFY(zip);
        // The umask can be read only by setting it, so a value is put in and the old one restored
        // at once.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        const auto e = fx::extract(*zip, QStringLiteral("/f"), m_tmp.path());
        QCOMPARE(e.result, 0);
        QCOMPARE(e.data, QByteArray("data"));
        // Comparing with 07777 also covers the set-id and sticky bits. Under a umask of 022 the
        // row with 0666 must give 0644.
        QCOMPARE(fx::modeOf(e.local) & 07777, mode_t(permissions) & ~mask);
    }

    void corruptDataFails_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("texts");
        // The CRC is all that can catch a changed byte in stored data, so there is just one
        // acceptable text.
        QTest::newRow("stored: CRC") << "stored.zip" << "/big.txt" << QStringList{"CRC Error."};
        // A changed byte in a deflate stream may make the stream invalid, or may decode to
        // different content and be caught by the CRC. Which of the two happens depends on the
        // compressed bytes, so both texts are accepted.
        QTest::newRow("deflated") << "tree.zip" << "/big.txt"
                                  << QStringList{"Archive's structure is corrupted.", "CRC Error."};
    }
    void corruptDataFails()
    {
        QFETCH(QString, archive);
        QFETCH(QString, entry);
        QFETCH(QStringList, texts);
        // The intact archive is opened first only to learn where the entry's data lies.
        auto good = open(tmp(archive));
        QVERIFY(good);
        const auto record = good->readRecord(good->findNodeForPath(entry));
        QVERIFY(record);
        QByteArray bytes = fx::readFile(tmp(archive));
        // Alter a byte in the middle of the entry's data.
        const qsizetype at = qsizetype(record->offset) + 30 + 7 + qsizetype(record->packedSize / 2);
        // The position is the local header's offset plus its 30 fixed bytes, 7 for the name
        // "big.txt" and half the packed size. A local extra field is not added in; it moves the
        // spot slightly forward from the exact middle, still well inside the data. XOR with a
        // nonzero value guarantees that the byte changes.
        bytes[at] = char(bytes[at] ^ 0x55);
        // Written under a new name, because tree.zip and stored.zip are still needed intact by
        // other tests.
        const QString broken = tmp(QStringLiteral("broken-") + archive);
        fx::writeFile(broken, bytes);
        auto zip = open(broken);
        QVERIFY(zip);
        const auto e = fx::extract(*zip, entry, m_tmp.path());
        QCOMPARE(e.result, -1);
        QVERIFY2(texts.contains(zip->lastError()), qPrintable(zip->lastError()));
    }

    void truncatedEntryFails()
    {
        auto good = open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(good);
        const auto record = good->readRecord(good->findNodeForPath(QStringLiteral("/big.txt")));
        QVERIFY(record);
        // Report a compressed size that ends early: inflate runs out of input.
        QByteArray bytes = fx::readFile(tmp(QStringLiteral("tree.zip")));
        qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        // A central header has 46 fixed bytes followed by the name, so comparing the 7 bytes there
        // finds the record of big.txt. The loop also ends with -1 when there is none, which the
        // next check catches.
        while (central >= 0 && bytes.mid(central + 46, 7) != "big.txt")
            central = bytes.indexOf(QByteArray("PK\x01\x02", 4), central + 1);
        QVERIFY(central > 0);
        const quint32 cut = quint32(record->packedSize / 3);
        // Offset 20 holds the compressed size as four little-endian bytes. It is cut to a third
        // while the uncompressed size and the data stay, so the deflate stream stops before its
        // end marker.
        bytes[central + 20] = char(cut & 0xFF);
        bytes[central + 21] = char((cut >> 8) & 0xFF);
        bytes[central + 22] = char((cut >> 16) & 0xFF);
        bytes[central + 23] = char(cut >> 24);
        fx::writeFile(tmp(QStringLiteral("cut.zip")), bytes);
        auto zip = open(tmp(QStringLiteral("cut.zip")));
        QVERIFY(zip);
        QCOMPARE(fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path()).result, -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Archive's structure is corrupted."));
    }

    void unsupportedMethod()
    {
        fx::writeFile(tmp(QStringLiteral("bzsrc/numbers.txt")), fx::textData(50000, 5));
        // bzip2 is method 12 in the ZIP format. It is a regular method that zip can write, so the
        // archive itself is well formed.
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-Z"), QStringLiteral("bzip2"), tmp(QStringLiteral("method12.zip")), QStringLiteral("numbers.txt")}, tmp(QStringLiteral("bzsrc")));
        auto zip = open(tmp(QStringLiteral("method12.zip")));
        QVERIFY(zip);
        // Opening and reading the record must still work; only taking out the data is refused.
        QCOMPARE(zip->readRecord(zip->findNodeForPath(QStringLiteral("/numbers.txt")))->method, quint16(12));
        QCOMPARE(zip->readRecord(zip->findNodeForPath(QStringLiteral("/numbers.txt")))->methodText(), QStringLiteral("Unknown"));
        QCOMPARE(fx::extract(*zip, QStringLiteral("/numbers.txt"), m_tmp.path()).result, -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Unsupported compression method"));
    }

    void folderTest_data()
    {
        // The high byte of madeBy is the system that made the entry and the low byte a version.
        // The low byte of the attributes holds the DOS bits, where 0x10 marks a folder, and the
        // upper 16 bits hold a Unix mode.
        QTest::addColumn<int>("madeBy");
        QTest::addColumn<quint32>("attributes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::newRow("dos dir bit") << 0x0014 << 0x10u << "docs" << true;
        QTest::newRow("ntfs dir bit") << 0x0B14 << 0x10u << "docs" << true;
        QTest::newRow("dos file") << 0x0014 << 0x20u << "docs" << false;
        // Only the low byte differs from the first DOS row, so a test for one exact madeBy value
        // would miss this one.
        QTest::newRow("other dos version") << 0x003F << 0x10u << "docs" << true;
        QTest::newRow("unix dir mode") << 0x031E << (0040755u << 16) << "docs" << true;
        // 0x41ED is 040755 in octal, the same mode as in the row above, here with another version
        // in the low byte.
        QTest::newRow("unix 0x41 high byte") << 0x0314 << 0x41ED0000u << "docs" << true;
        // The mode says regular file (0100000), and on Unix that outweighs the DOS folder bit set
        // beside it.
        QTest::newRow("unix file with dos bits") << 0x031E << ((0100644u << 16) | 0x10u) << "docs" << false;
        // With no mode in the upper half, the DOS bit decides even for an entry made on Unix.
        QTest::newRow("unix without mode") << 0x031E << 0x10u << "docs" << true;
        // Neither mode nor DOS bit is set, so the slash at the end of the name has to be enough.
        QTest::newRow("trailing slash") << 0x0014 << 0u << "docs/" << true;
        QTest::newRow("osx dir") << 0x1314 << (0040755u << 16) << "docs" << true;
    }
    void folderTest()
    {
        QFETCH(int, madeBy);
        QFETCH(quint32, attributes);
        QFETCH(QString, name);
        QFETCH(bool, folder);
        // The rule is a static function of these three values, so the cases need no archive built
        // for them.
        QCOMPARE(ZIPArchive::isDirectory(quint16(madeBy), attributes, name), folder);
    }

    void hostileNamesAreShownAsTheyAre()
    {
        const QString py = QStringLiteral(
            "import zipfile\n"
            "z = zipfile.ZipFile('hostile.zip', 'w')\n"
            "for n in ['../evil.txt', '/abs/x.txt', 'a/../../b.txt', 'ok.txt']:\n"
            "    z.writestr(n, n)\n"
            "z.close()\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        auto zip = open(tmp(QStringLiteral("hostile.zip")));
        QVERIFY(zip);
        const auto rows = zip->directoryContentsAtPath(QStringLiteral("/"));
        // Each name is split at its slashes and nothing is resolved: "../evil.txt" gives a folder
        // "..", the leading slash of "/abs/x.txt" adds no level, and "a/../../b.txt" stays below
        // "a". The rows come in the order of the records.
        QCOMPARE(fx::names(rows), (QStringList{"..", "abs", "a", "ok.txt"}));
        // The stored ".." folder never passes for the way up.
        QCOMPARE(rows->front().displayName(), QStringLiteral(".. (folder)"));
        QCOMPARE(rows->front().type, keys::TypeArchiveFolder);
        // Each entry holds its own name as data, so the content proves which entry was read. The
        // path is the protocol's "/" followed by the stored name, and the ".." in it is looked up
        // as an ordinary folder.
        QCOMPARE(fx::extract(*zip, QStringLiteral("/../evil.txt"), m_tmp.path()).data, QByteArray("../evil.txt"));
    }

    // A name keeps its stored bytes as its path; the text shown is the DOS
    // code page for a name not marked UTF-8 that is no UTF-8, UTF-8 for one
    // that is marked or is valid UTF-8 (beyond the first plane too).
    void namesAreBytesShownByTheirFlag()
    {
        // Built by hand: zipfile would encode the names itself. Each entry is
        // stored, its name's bytes exactly as given, flag bit 11 as given.
        const QString py = QStringLiteral(
            "import struct, zlib\n"
            "out = b''; cd = b''\n"
            "for name, data, flag in ((b'caf\\xe9.txt', b'dos', 0), (b'caf\\xc3\\xa9.txt', b'utf8', 0x800),"
            " (b'\\xf0\\x9f\\x93\\x84.txt', b'page', 0)):\n"
            "    crc = zlib.crc32(data)\n"
            "    cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, flag, 0, 0, 0x21, crc, len(data), len(data),"
            " len(name), 0, 0, 0, 0, 0, len(out)) + name\n"
            "    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flag, 0, 0, 0x21, crc, len(data), len(data),"
            " len(name), 0) + name + data\n"
            "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(cd), len(out), 0)\n"
            "open('flags.zip', 'wb').write(out + cd + end)\n");
        fx::run(QStringLiteral("python3"), {QStringLiteral("-c"), py}, m_tmp.path());
        auto zip = open(tmp(QStringLiteral("flags.zip")));
        QVERIFY(zip);
        const auto rows = zip->directoryContentsAtPath(QStringLiteral("/"));
        // The rows are read by index below, in the order in which the script wrote the entries.
        QVERIFY(rows && rows->size() == 3);
        // 0xE9 begins a three-byte sequence in UTF-8, but a dot follows it, so the name is not
        // valid UTF-8 and the DOS code page applies.
        QCOMPARE(rows->at(0).rawPath(), QByteArray("/caf\xe9.txt"));
        QCOMPARE(rows->at(0).displayName(), QStringLiteral("caf\u0398.txt")); // 0xE9 is a theta in the DOS code page
        QCOMPARE(rows->at(1).rawPath(), QByteArray("/caf\xc3\xa9.txt"));
        QCOMPARE(rows->at(1).displayName(), QStringLiteral("caf\u00e9.txt"));
        // This name lacks the UTF-8 flag but is valid UTF-8, which takes precedence over the DOS
        // code page.
        QCOMPARE(rows->at(2).rawPath(), QByteArray("/\xf0\x9f\x93\x84.txt"));
        QCOMPARE(rows->at(2).displayName(), QString::fromUtf8("\xf0\x9f\x93\x84.txt"));
        // The row's own path is handed back to the archive. It must lead to the same entry even
        // where the bytes could not be decoded as UTF-8.
        QCOMPARE(fx::extract(*zip, rows->at(0).fsPath(), m_tmp.path()).data, QByteArray("dos"));
        QCOMPARE(fx::extract(*zip, rows->at(1).fsPath(), m_tmp.path()).data, QByteArray("utf8"));
    }

    void listingWhileExtracting()
    {
        auto zip = open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(zip);
        const QByteArray expected = fx::readFile(tmp(QStringLiteral("src/big.txt")));
        // The flag is the one thing both threads touch while the worker runs. The result e is
        // written by the worker and read here only after join.
        std::atomic<bool> done{false};
        fx::Extracted e;
        std::thread worker([&] {
            // Twenty copies keep the worker busy long enough to overlap with many listings; the
            // first wrong one ends the loop and stays in e for the checks below.
            for (int i = 0; i < 20; ++i) {
                e = fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path());
                if (e.result != 0 || e.data != expected)
                    break;
            }
            done = true;
        });
        int listings = 0;
        // Collected in a variable instead of checked in the loop: a failing QVERIFY would return
        // while the thread is still joinable, and destroying it then ends the program.
        bool listedRight = true;
        // The second condition ensures at least one listing even if the worker is done before this
        // loop starts.
        while (!done || listings == 0) {
            listedRight = listedRight && fx::sortedNames(zip->directoryContentsAtPath(QStringLiteral("/docs/"))) == QStringList{"a.txt", "img"};
            ++listings;
        }
        worker.join();
        QVERIFY(listedRight);
        QCOMPARE(e.result, 0);
        QVERIFY(e.data == expected);
    }

    void abortStopsTheCopy()
    {
        auto zip = open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(zip);
        // The flag is set before any copy starts and still stops the next one, so it stays in
        // force until it is reset.
        zip->abortAction();
        QVERIFY(zip->isAborted());
        QCOMPARE(fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path()).result, -1);
        zip->resetAbortFlag();
        // The same object works again after the reset, so an abort leaves nothing behind that
        // would need the archive to be reopened.
        QCOMPARE(fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path()).result, 0);
    }

    void encryptedEntries()
    {
        const QString src = tmp(QStringLiteral("src"));
        // Three entries are encrypted with one password, so the test can tell whether it is asked
        // for once or for every entry.
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-P"), QStringLiteral("secret"), tmp(QStringLiteral("enc.zip")), QStringLiteral("big.txt"), QStringLiteral("docs/a.txt"), QStringLiteral("docs/img/b.bin")}, src);
        // Added to the same archive without -e, which gives a mix of encrypted and plain entries.
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), tmp(QStringLiteral("enc.zip")), QStringLiteral("empty"), QStringLiteral("secret.key")}, src);
        const QByteArray big = fx::readFile(src + QStringLiteral("/big.txt"));
        const QByteArray a = fx::readFile(src + QStringLiteral("/docs/a.txt"));
        const QByteArray b = fx::readFile(src + QStringLiteral("/docs/img/b.bin"));
        auto zip = open(tmp(QStringLiteral("enc.zip")));
        QVERIFY(zip);
        QVERIFY(zip->readRecord(zip->findNodeForPath(QStringLiteral("/big.txt")))->isEncrypted());

        // Cancel: the transfer cannot go on.
        m_prompt->answers.clear();
        // The prompt is shared with other tests, so the counts below are differences from this
        // value.
        const int before = m_prompt->askedCount();
        // An empty optional stands for a cancelled prompt. It yields -255, which sets it apart
        // from the -1 of an entry that merely failed.
        m_prompt->push(std::nullopt);
        auto e = fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path());
        QCOMPARE(e.result, -255);
        QCOMPARE(zip->lastError(), QStringLiteral("Operation aborted."));

        // The header's check byte tells most wrong passwords from the right
        // one, and lets one in 256 through: pick one of each kind for this
        // archive (its header bytes are random each time it is made).
        const ArchiveItem bigRecord = *zip->readRecord(zip->findNodeForPath(QStringLiteral("/big.txt")));
        // Traditional ZIP encryption puts 12 bytes in front of an entry's data, and the check byte
        // is among them.
        uchar header[12];
        {
            const QByteArray bytes = fx::readFile(tmp(QStringLiteral("enc.zip")));
            const auto at = qsizetype(bigRecord.offset);
            const uchar *local = reinterpret_cast<const uchar *>(bytes.constData()) + at;
            // The data starts after the 30 fixed bytes, the name and the extra field, whose
            // lengths are little-endian 16-bit values at offsets 26 and 28. They are taken from
            // the local header because its extra field can differ in length from the central one.
            const qsizetype data = at + 30 + (local[26] | local[27] << 8) + (local[28] | local[29] << 8);
            std::memcpy(header, bytes.constData() + data, sizeof header);
        }
        QString refused, slipsThrough;
        // About one candidate in 256 passes the check, so 100000 tries are far more than needed,
        // and the loop stops once there is one of each kind. Until then a later candidate may
        // replace an earlier one of the same kind.
        for (int i = 0; i < 100000 && (refused.isEmpty() || slipsThrough.isEmpty()); ++i) {
            const QString candidate = QStringLiteral("wrong%1").arg(i);
            // Decrypting changes the cipher's keys, so every candidate starts with a cipher of its
            // own.
            ZipCipher c(candidate.toUtf8());
            (c.checkHeader(header, bigRecord.flags, bigRecord.checksum, bigRecord.dosTime) ? slipsThrough : refused) = candidate;
        }
        QVERIFY(!refused.isEmpty() && !slipsThrough.isEmpty());

        // A wrong password that passes the check fails on the data, says so,
        // and is forgotten: the next entry asks again. It fails this entry
        // only (-1): a copy of several goes on with the next.
        m_prompt->push(slipsThrough);
        e = fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path());
        QCOMPARE(e.result, -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Wrong password."));
        // The entry fails only after decryption has begun, so some output may exist already; it
        // just must not be the real content.
        QVERIFY(e.data != big);

        // Wrong, then empty: both wrong, and the local file stays untouched.
        m_prompt->push(refused);
        e = fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path());
        QCOMPARE(e.result, -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Wrong password."));
        QVERIFY(e.data.isEmpty());
        m_prompt->push(QString(""));
        QCOMPARE(fx::extract(*zip, QStringLiteral("/docs/a.txt"), m_tmp.path()).result, -1);
        QCOMPARE(zip->lastError(), QStringLiteral("Wrong password."));

        // Right: asked once, then kept for the other entries.
        m_prompt->push(QStringLiteral("secret"));
        QCOMPARE(fx::extract(*zip, QStringLiteral("/big.txt"), m_tmp.path()).data, big);
        QCOMPARE(fx::extract(*zip, QStringLiteral("/docs/a.txt"), m_tmp.path()).data, a);
        QCOMPARE(fx::extract(*zip, QStringLiteral("/docs/img/b.bin"), m_tmp.path()).data, b);
        // Five prompts: the cancelled one, the two wrong passwords for big.txt, the one for a.txt
        // and the right one. The last two encrypted entries added none.
        QCOMPARE(m_prompt->askedCount() - before, 5);
        // Plain entries after encrypted ones come out unchanged.
        QCOMPARE(fx::extract(*zip, QStringLiteral("/secret.key"), m_tmp.path()).data, QByteArray("private\n"));
        QCOMPARE(fx::extract(*zip, QStringLiteral("/empty"), m_tmp.path()).result, 0);

        // A new archive object asks again: nothing outlives the object.
        auto again = open(tmp(QStringLiteral("enc.zip")));
        m_prompt->push(std::nullopt);
        QCOMPARE(fx::extract(*again, QStringLiteral("/big.txt"), m_tmp.path()).result, -255);
        // The sixth prompt belongs to the second archive object, although the first one still
        // holds the right password.
        QCOMPARE(m_prompt->askedCount() - before, 6);
    }

    void nonAsciiPassword()
    {
        // The euro sign has no place in Latin-1, so converting the password to anything narrower
        // than UTF-8 would lose it and the key would not match the one zip used.
        const QString password = QString::fromUtf8("pässwörd€");
        fx::writeFile(tmp(QStringLiteral("na/n.txt")), "non-ascii\n");
        fx::run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-P"), password, tmp(QStringLiteral("na.zip")), QStringLiteral("n.txt")}, tmp(QStringLiteral("na")));
        auto zip = open(tmp(QStringLiteral("na.zip")));
        QVERIFY(zip);
        m_prompt->answers.clear();
        m_prompt->push(password);
        QCOMPARE(fx::extract(*zip, QStringLiteral("/n.txt"), m_tmp.path()).data, QByteArray("non-ascii\n"));
    }

    void promptFromWorkerThreadKeepsMainLoopRunning()
    {
        // Uses the archive left by nonAsciiPassword, opened afresh so that the password has to be
        // asked for again.
        auto zip = open(tmp(QStringLiteral("na.zip")));
        QVERIFY(zip);
        m_prompt->answers.clear();
        m_prompt->push(QString::fromUtf8("pässwörd€"));
        fx::Extracted e;
        std::atomic<bool> done{false};
        // The worker's extraction asks for the password and waits for the answer, which the main
        // thread has to deliver.
        std::thread worker([&] {
            e = fx::extract(*zip, QStringLiteral("/n.txt"), m_tmp.path());
            done = true;
        });
        // The macro keeps processing events until the flag is set or ten seconds have passed.
        // Joining right away would block the loop that the prompt needs, and neither thread could
        // go on.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000); // the prompt runs on this thread's loop
        worker.join();
        QCOMPARE(e.data, QByteArray("non-ascii\n"));
    }

    void promptFromMainWhileAWorkerWaits()
    {
        // The worker holds the request while its prompt waits for this
        // thread; a request made here meanwhile must not lock them both up.
        m_prompt->answers.clear();
        // The order decides the expected result: the worker's request comes first and takes
        // "first", this thread's request takes "second".
        m_prompt->push(QStringLiteral("first"));
        m_prompt->push(QStringLiteral("second"));
        std::optional<QString> workerAnswer;
        std::atomic<bool> asking{false};
        std::thread worker([&] {
            asking = true;
            workerAnswer = PaswDilog::requestPassword();
        });
        // The worker is running before this thread asks (its request then
        // takes the lock well within the pause, even on a loaded machine).
        while (!asking.load())
            QThread::yieldCurrentThread();
        QThread::msleep(100);
        // While this call waits for its turn it must still let the worker's prompt run on this
        // thread. If it just blocked on the lock, the worker would never get its answer.
        const auto mainAnswer = PaswDilog::requestPassword();
        worker.join();
        QCOMPARE(workerAnswer.value_or(QString()), QStringLiteral("first"));
        QCOMPARE(mainAnswer.value_or(QString()), QStringLiteral("second"));
    }

    void classLookupByExtension_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("klass");
        QTest::newRow("zip") << "/x/a.zip" << "ZIPArchive";
        // Extensions are compared with case, so the capitals find no class.
        QTest::newRow("ZIP capitals") << "/x/a.ZIP" << "";
        QTest::newRow("tar") << "/x/a.tar" << "TARArchive";
        QTest::newRow("Tar") << "/x/a.Tar" << "";
        // The last extension decides: a.tar.gz goes to the gzip class, not to TARArchive.
        QTest::newRow("tar.gz") << "/x/a.tar.gz" << "GZArchive";
        QTest::newRow("tgz") << "/x/a.tgz" << "GZArchive";
        QTest::newRow("tbz2") << "/x/a.tbz2" << "BZ2Archive";
        QTest::newRow("bzip") << "/x/a.bzip" << "BZ2Archive";
        QTest::newRow("bz") << "/x/a.bz" << "BZ2Archive";
        // The whole file name is "zip" with no dot before it, so it has no extension to match.
        QTest::newRow("none") << "/x/zip" << "";
        QTest::newRow("rar") << "/x/a.rar" << "";
    }
    void classLookupByExtension()
    {
        QFETCH(QString, file);
        QFETCH(QString, klass);
        const ArchiveClass *c = findArchivePluginForFile(file);
        // The lookup returns a null pointer when no class matches, which the rows write as an
        // empty name.
        QCOMPARE(c ? c->name : QString(), klass);
    }

    void classOpensTheArchive()
    {
        // The lookup goes by the name, and opening then checks the content. The steps below cover
        // a match that opens, a match whose content is refused, and a name with no match.
        const ArchiveClass *c = findArchivePluginForFile(tmp(QStringLiteral("tree.zip")));
        QVERIFY(c);
        QCOMPARE(c->formats, QStringList{"zip"});
        auto fs = c->open(tmp(QStringLiteral("tree.zip")));
        QVERIFY(fs);
        QCOMPARE(fs.value()->description(), QStringLiteral("Archive"));
        // random.zip has the right extension but no end record, so the failure has to come from
        // opening it.
        QVERIFY(!c->open(tmp(QStringLiteral("random.zip"))));
        QVERIFY(openArchiveForFile(tmp(QStringLiteral("tree.zip"))));
        QVERIFY(!openArchiveForFile(tmp(QStringLiteral("random.zip"))));
        // No class is registered for txt, so this one fails at the lookup.
        QVERIFY(!openArchiveForFile(tmp(QStringLiteral("src/big.txt"))));
    }
};

// The class is declared in a .cpp file, so the code moc generates for Q_OBJECT has to be included
// after it, as the next line does; without it the program would not link.
PF_TEST_MAIN_CORE(TestZip)
#include "tst_zip.moc"
