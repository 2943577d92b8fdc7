// Extricor's RAR file system on archives from the tests' own writer, read
// back by the real bsdtar: the block walk and its item tree (folders,
// comments and recovery records, code page 866 and Unicode names, names
// that try to climb out), damaged files, and every extraction — through
// the real copy-out operation, chosen items, the whole archive, a damaged
// item, and Stop.
#include "../operations/opstest.h"
#include "bytefiles.h"
#include "childprocesses.h"
#include "fusemount.h"
#include "rarwriter.h"

#include "ksrararchive.h"
#include "operations/operationtexts.h"
#include "operations/copyoperation.h"
#include "operations/unpack.h"
#include "base/privatedir.h"
#include "pluginhost/guardedfilesystem.h"

#include <QFileInfo>
#include <QProcess>
#include "base/filenames.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>

using namespace optest;
using pf::extricor::KSRarArchive;
using pf::extricor::RarTree;
using rartest::RarWriter;

namespace {

const QByteArray kCp866Name("\x8f\xe0\xa8\xa2\xa5\xe2.txt"); // "Привет.txt"

QByteArray bytes(const RarWriter &w)
{
    return QByteArray::fromStdString(w.bytes());
}

// Every node as "path D" or "path F size", in tree order, the path made
// of the names the rows show.
QStringList listing(KSRarArchive &a, const QString &folder = QStringLiteral("/"), const QString &shown = {})
{
    QStringList out;
    const auto rows = a.directoryContentsAtPath(folder);
    if (!rows)
        return {QStringLiteral("error")};
    for (const pf::RowRecord &r : *rows) {
        const QString path = shown + QLatin1Char('/') + r.displayName();
        if (r.type == pf::keys::TypeArchiveFolder) {
            out << path + QStringLiteral(" D");
            out += listing(a, r.fsPath(), path);
        } else {
            out << path + QStringLiteral(" F ") + QString::number(r.realSize);
        }
    }
    return out;
}

// An item's path as the panel hands it over: the text of its stored bytes.
QString itemPath(const QByteArray &stored)
{
    return pf::fileNames::editableText(stored);
}

// A RAR 5 archive of a folder and three files, 40 bytes the last one's.
QByteArray rar5Sample()
{
    return QByteArray::fromStdString(rartest::Rar5Writer()
                                         .folder("dir")
                                         .file("dir/a.txt", "alpha\n")
                                         .file("b.txt", "beta\n")
                                         .file("c.bin", std::string(40, 'c'))
                                         .end()
                                         .bytes());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file's bytes by its exact path.
using pftest::readBytes;

// Everything below a folder (hidden names too), as relative byte paths, sorted.
QList<QByteArray> tree(const QByteArray &folder, const QByteArray &prefix = {})
{
    QList<QByteArray> out;
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return out;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        out << prefix + name;
        struct stat st;
        const QByteArray path = folder + '/' + name;
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            out += tree(path, prefix + name + '/');
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The copy command's road: the real copy-out operation, without confirmation.
bool copyOut(pf::Unpack &op, ScriptedView &view, const std::shared_ptr<KSRarArchive> &fs, const QStringList &items,
             const QString &dest)
{
    op.setAutoDelete(false);
    view.attach(&op);
    op.setView(&view);
    QSignalSpy done(&op, &pf::DynamicOperation::finished);
    // Behind the host's guard, as the plug-in host hands it to the panel.
    op.doSupposedOperation(pf::guardedFileSystem(fs), items, dest, nullptr, nullptr, false);
    return done.count() > 0 || done.wait(30000);
}

bool noChildLeft()
{
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Names as an archiver on a UTF-8 system stores them, without the Unicode
// flag: a Latin-1 byte, a byte no encoding shows alike, a valid UTF-8 name
// inside a folder whose name is not UTF-8, and one folder named once under
// the Unicode flag and once in its items' raw names.
RarWriter rawNamesArchive()
{
    RarWriter w;
    w.file("caf\xe9 0.txt", "latin1\n");
    w.file("\xff" "0", "ff\n");
    w.folder("caf\xe9");
    w.file("caf\xe9\\caf\xc3\xa9.txt", "utf8 inside\n");
    w.time((45u << 25) | (6u << 21) | (7u << 16)).folder("caf\xc3\xa9-utf8", RarWriter::UnicodeName);
    w.time((44u << 25) | (1u << 21) | (2u << 16)).file("caf\xc3\xa9-utf8/in.txt", "in\n");
    w.end();
    return w;
}

// The archive most tests share: a folder with a file named with "\", the
// names of the issue, a comment and recovery records between items.
RarWriter mixedArchive()
{
    RarWriter w;
    w.oldComment("archive comment");
    w.folder("dir");
    w.file("dir\\a.txt", "alpha\n");
    w.subBlock("CMT", "new-style comment");
    w.file("-x", "minus\n");
    w.file("a[1].txt", "bracket\n");
    w.file(kCp866Name.toStdString(), "cp866\n");
    w.unicodeFile("uni.txt", u"\u00e9t\u00e9.txt", "unicode\n");
    w.utf8File("\xc3\xa9t\xc3\xa9-utf8.txt", "utf8\n");
    w.file("x/y/z.txt", "deep\n");
    w.subBlock("RR", std::string(64, 'r'));
    w.protect(std::string(32, 'p'));
    w.file("big.bin", "large\n", RarWriter::Large);
    w.end();
    return w;
}

} // namespace

class TestExtricor : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_mixed;

    QString fresh()
    {
        static int n = 0;
        const QString d = m_tmp.filePath(QStringLiteral("dest%1").arg(++n));
        QDir().mkpath(d);
        return d;
    }
    std::shared_ptr<KSRarArchive> open(const QString &path)
    {
        auto a = KSRarArchive::open(path);
        return a ? *a : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_mixed = pftest::writeFixture(m_tmp, "mixed.rar", bytes(mixedArchive()));
    }
    // Names that are not UTF-8 are beyond QTemporaryDir's removal.
    void cleanupTestCase() { QProcess::execute("rm", {"-rf", "--", m_tmp.path()}); }

    void walk_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("folder header and a name with backslashes")
            << bytes(RarWriter().folder("dir").file("dir\\a.txt", "alpha"))
            << QStringList{"/dir D", "/dir/a.txt F 5"};
        QTest::newRow("folders only implied by names")
            << bytes(RarWriter().file("x/y/z.txt", "zz")) << QStringList{"/x D", "/x/y D", "/x/y/z.txt F 2"};
        QTest::newRow("comments and recovery records between items")
            << bytes(RarWriter()
                         .oldComment("old")
                         .subBlock("CMT", "c")
                         .file("a", "1")
                         .subBlock("RR", std::string(100, 'r'))
                         .protect(std::string(50, 'p'))
                         .file("b", "22")
                         .end())
            << QStringList{"/a F 1", "/b F 2"};
        QTest::newRow("dot, dot-dot, empty components and a leading slash are dropped")
            << bytes(RarWriter()
                         .file("../evil.txt", "e")
                         .file("./dot//x.txt", "x")
                         .file("/abs/y.txt", "y")
                         .file("a/../b.txt", "b")
                         .file("..", "")
                         .folder("."))
            << QStringList{"/evil.txt F 1", "/dot D", "/dot/x.txt F 1", "/abs D", "/abs/y.txt F 1",
                           "/a D", "/a/b.txt F 1"};
        QTest::newRow("code page 866")
            << bytes(RarWriter().file(kCp866Name.toStdString(), "c")) << QStringList{"/Привет.txt F 1"};
        QTest::newRow("Unicode name after the zero byte")
            << bytes(RarWriter().unicodeFile("garbled", u"\u00e9t\u00e9/\u4e2d.txt", "u"))
            << QStringList{"/été D", "/été/中.txt F 1"};
        QTest::newRow("Unicode flag without a zero byte: UTF-8")
            << bytes(RarWriter().utf8File("\xc3\xa9t\xc3\xa9.txt", "u")) << QStringList{"/été.txt F 1"};
        QTest::newRow("large-file header")
            << bytes(RarWriter().file("big.bin", "123", RarWriter::Large)) << QStringList{"/big.bin F 3"};
        // Shown in code page 866, placed by their bytes: the folder named
        // two ways is one row, shown as its own header names it.
        QTest::newRow("names without the Unicode flag")
            << bytes(rawNamesArchive())
            << QStringList{"/cafщ 0.txt F 7", "/\u00a0" "0 F 3", "/cafщ D", "/cafщ/caf├й.txt F 12",
                           "/café-utf8 D", "/café-utf8/in.txt F 3"};
        QTest::newRow("the same name twice: the first item")
            << bytes(RarWriter().file("d.txt", "one").file("d.txt", "second")) << QStringList{"/d.txt F 3"};
        QTest::newRow("nothing after the end block")
            << bytes(RarWriter().file("a", "1").end().raw("junk after the end")) << QStringList{"/a F 1"};
        QTest::newRow("no items") << bytes(RarWriter()) << QStringList{};
    }
    void walk()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, expected);
        auto a = open(pftest::writeFixture(m_tmp, "walk.rar", archive));
        QVERIFY(a);
        QCOMPARE(listing(*a), expected);
    }

    // The names bsdtar is given are the names it reports.
    void toolNamesAreBsdtarsNames()
    {
        auto a = open(m_mixed);
        QVERIFY(a);
        QProcess p;
        p.setProcessEnvironment([] {
            auto e = QProcessEnvironment::systemEnvironment();
            e.insert("LC_ALL", "C.UTF-8");
            return e;
        }());
        p.start(QString::fromLocal8Bit(pf::extricor::RarTool::toolPath()), {"-tf", m_mixed});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        // bsdtar writes the bytes it cannot show as "\ooo".
        QList<QByteArray> listed;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            QByteArray name;
            for (qsizetype i = 0; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 3 < line.size() && line.mid(i + 1, 3).toInt(nullptr, 8) > 0) {
                    name += char(line.mid(i + 1, 3).toInt(nullptr, 8));
                    i += 3;
                } else {
                    name += line[i];
                }
            }
            listed << name;
        }
        QList<QByteArray> ours;
        for (const auto &item : a->tree()->items())
            ours << item.toolName;
        QCOMPARE(ours, listed);
    }

    void rows()
    {
        auto a = open(m_mixed);
        QVERIFY(a);
        const auto root = a->directoryContentsAtPath("/");
        QVERIFY(root && !root->empty());
        const pf::RowRecord &dir = root->front();
        QCOMPARE(dir.name, QString("dir"));
        QCOMPARE(dir.sizeText(), QString("--"));
        QCOMPARE(dir.kind, QString("Folder"));
        const auto file = a->getAttributesForItemAtPath("/dir/a.txt");
        QVERIFY(file);
        QCOMPARE(file->realSize, quint64(6));
        QCOMPARE(file->type, pf::keys::TypeArchiveFile);
        QCOMPARE(file->sizeText(), QString());
        QCOMPARE(a->directoryContentsAtPath("/dir/")->size(), size_t(1)); // a trailing "/" is ignored
        QVERIFY(a->directoryContentsAtPath("/nowhere")->empty());
        QVERIFY(!a->getAttributesForItemAtPath("/nowhere"));
        // A folder only implied by names answers as a folder, dated when
        // the archive opened; a stored one shows its stored date.
        QCOMPARE(a->getAttributesForItemAtPath("/x/y")->type, pf::keys::TypeArchiveFolder);
        QVERIFY(qAbs(a->getAttributesForItemAtPath("/x")->date.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(dir.date, QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::LocalTime));
    }

    // Rows show each item's stored date and a copied item keeps it, alone
    // or among others: RAR 4's MS-DOS time (with the odd second its
    // extended time adds), RAR 5's Unix time and its Windows time record.
    void storedDatesAreShownAndKept_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QDateTime>("date");
        const QDateTime local(QDate(2019, 5, 6), QTime(7, 8, 11), Qt::LocalTime);
        // 2019-05-06 07:08:10, then mtime present (8) plus one second (4).
        const uint32_t dos = (39u << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 5u;
        QTest::newRow("RAR 4") << bytes(RarWriter().time(dos, std::string("\x00\xc0", 2)).file("a.txt", "alpha").file("b.txt", "beta").end())
                               << local;
        QTest::newRow("RAR 5 Unix time")
            << QByteArray::fromStdString(rartest::Rar5Writer().file("a.txt", "alpha", 1600000000).file("b.txt", "beta", 1600000000).end().bytes())
            << QDateTime::fromSecsSinceEpoch(1600000000);
        const uint64_t fileTime = (uint64_t(1650000000) + 11644473600ull) * 10000000ull + 1234567;
        QTest::newRow("RAR 5 Windows time")
            << QByteArray::fromStdString(rartest::Rar5Writer().file("a.txt", "alpha", 0, fileTime).file("b.txt", "beta", 0, fileTime).end().bytes())
            << QDateTime::fromSecsSinceEpoch(1650000000);
    }
    void storedDatesAreShownAndKept()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QDateTime, date);
        auto a = open(pftest::writeFixture(m_tmp, "dated.rar", archive));
        QVERIFY(a);
        QCOMPARE(a->directoryContentsAtPath("/")->front().date, date);
        QCOMPARE(a->getAttributesForItemAtPath("/b.txt")->date, date);
        const QString one = fresh();
        QFile(one + "/a.txt").open(QIODevice::WriteOnly);
        QCOMPARE(a->downloadFileFrom("/a.txt", one + "/a.txt", nullptr), 0);
        QCOMPARE(QFileInfo(one + "/a.txt").lastModified(), date);
        const QString several = fresh();
        QVERIFY2(a->getFiles({"/a.txt", "/b.txt"}, several), qPrintable(a->lastError()));
        QCOMPARE(QFileInfo(several + "/a.txt").lastModified(), date);
        QCOMPARE(QFileInfo(several + "/b.txt").lastModified(), date);
    }

    // A RAR 5 archive cut short is refused as a cut RAR 4 one is, wherever
    // the cut falls, although bsdtar lists some such files without a word.
    void rar5CutShortSaysSo_data()
    {
        QTest::addColumn<int>("cut"); // bytes taken off the end
        const int whole = int(rar5Sample().size());
        QTest::newRow("in the end-of-archive header") << 2;
        QTest::newRow("before the end-of-archive header") << 8;
        QTest::newRow("in an item's data") << 30;
        QTest::newRow("in a file header") << whole - 60;
    }
    void rar5CutShortSaysSo()
    {
        QFETCH(int, cut);
        const QByteArray whole = rar5Sample();
        QVERIFY(KSRarArchive::open(pftest::writeFixture(m_tmp, "five.rar", whole)));
        auto a = KSRarArchive::open(pftest::writeFixture(m_tmp, "five-cut.rar", whole.left(whole.size() - cut)));
        QVERIFY(!a);
        QVERIFY2(a.error().message.startsWith("The archive ends early: "), qPrintable(a.error().message));
    }

    void damagedFilesDoNotOpen_data()
    {
        QTest::addColumn<QByteArray>("archive");
        const QByteArray good = bytes(RarWriter().file("a.txt", "alpha").end());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a zip file") << QByteArray("PK\x03\x04 not a rar");
        QTest::newRow("shorter than the marker") << QByteArray("Rar!\x1a");
        QTest::newRow("no archive header") << QByteArray("Rar!\x1a\x07\x00", 7);
        QTest::newRow("a block header cut short") << good.left(20 + 3);
        QByteArray tiny = good;
        tiny[20 + 5] = 3; // HEAD_SIZE 3 of the file header
        tiny[20 + 6] = 0;
        QTest::newRow("a header size below 7") << tiny;
        QByteArray shortName = good;
        shortName[20 + 26] = char(0xff); // NAME_SIZE beyond the header
        QTest::newRow("a name longer than its header") << shortName;
        QByteArray past = good;
        past[20 + 10] = char(0x7f); // PACK_SIZE far past the end
        QTest::newRow("data past the end of the file") << past;
        QTest::newRow("data cut short") << good.left(good.size() - 9);
        QTest::newRow("encrypted headers") << bytes(RarWriter(0x80).file("a", "1"));
        QTest::newRow("RAR 5 that bsdtar cannot list") << QByteArray("Rar!\x1a\x07\x01\x00 and no header", 23);
    }
    void damagedFilesDoNotOpen()
    {
        QFETCH(QByteArray, archive);
        auto a = KSRarArchive::open(pftest::writeFixture(m_tmp, "bad.rar", archive));
        QVERIFY(!a);
        QVERIFY(!a.error().message.isEmpty());
    }

    void unicodeNameForms_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("expected");
        // plain name, zero, high byte, flag byte, data
        QTest::newRow("codes 0 and 1") << QByteArray("ab\0\x04\x10" "a\x10", 7) << QString("a\u0410");
        QTest::newRow("code 3: a run of the plain name")
            << QByteArray("abcd\0\x00\xc0\x02", 8) << QString("abcd");
        QTest::newRow("code 3: a run with a correction")
            << QByteArray("ab\0\x04\xc0\x80\x10", 7) << QString("\u0471\u0472");
        QTest::newRow("cut short") << QByteArray("ab\0\x00\x80\x41", 6) << QString();
    }
    void unicodeNameForms()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, expected);
        QCOMPARE(pf::extricor::decodeRarUnicodeName(field, field.indexOf('\0') + 1, field.size()), expected);
    }

    void treeToolPaths_data()
    {
        QTest::addColumn<QByteArray>("toolPath");
        QTest::addColumn<int>("strip");
        QTest::newRow("root item") << QByteArray("a.txt") << 0;
        QTest::newRow("in a folder") << QByteArray("d/e/a.txt") << 2;
        QTest::newRow("dot and double slash") << QByteArray("./dot//x.txt") << 3;
        QTest::newRow("leading slash") << QByteArray("/abs/y") << 2;
        QTest::newRow("folder with a trailing slash") << QByteArray("d/sub/") << 1;
    }
    void treeToolPaths()
    {
        QFETCH(QByteArray, toolPath);
        QFETCH(int, strip);
        QCOMPARE(RarTree::stripCount(toolPath), strip);
    }

    // The copy command's road: the real copy-out operation over the archive.
    // One file at a time: each lands under its stored name.
    void copyOneItemOut_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("localName");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("leading minus") << "/-x" << QByteArray("-x") << QByteArray("minus\n");
        QTest::newRow("glob characters") << "/a[1].txt" << QByteArray("a[1].txt") << QByteArray("bracket\n");
        QTest::newRow("code page 866") << itemPath("/" + kCp866Name) << kCp866Name << QByteArray("cp866\n");
        QTest::newRow("Unicode name") << "/été.txt" << QByteArray("été.txt") << QByteArray("unicode\n");
        QTest::newRow("in a folder") << "/dir/a.txt" << QByteArray("a.txt") << QByteArray("alpha\n");
        QTest::newRow("large-file header") << "/big.bin" << QByteArray("big.bin") << QByteArray("large\n");
    }
    void copyOneItemOut()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, localName);
        QFETCH(QByteArray, content);
        auto a = open(m_mixed);
        QVERIFY(a);
        const QString dest = fresh();
        pf::Unpack op;
        ScriptedView view;
        QVERIFY(copyOut(op, view, a, {item}, dest));
        QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        QCOMPARE(tree(QFile::encodeName(dest)), QList<QByteArray>{localName});
        QCOMPARE(readBytes(QFile::encodeName(dest) + "/" + localName), content);
        QCOMPARE(op.progressAmount(), quint64(content.size()));
        QVERIFY(noChildLeft());
    }

    // Folders copied out keep their stored times, set once their items are
    // in, also when merged into a folder that was there; a folder only
    // implied by names has none and gets the time of the copy.
    void foldersKeepTheirStoredTimes()
    {
        auto a = open(m_mixed);
        QVERIFY(a);
        const QDateTime stored(QDate(2024, 1, 2), QTime(3, 4), Qt::LocalTime);
        const QString dest = fresh();
        const QString merged = fresh();
        QVERIFY(QDir().mkpath(merged + "/dir"));
        QFile(merged + "/dir/other").open(QIODevice::WriteOnly);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        for (const auto &[to, items] : {std::pair{dest, QStringList{"/dir", "/x"}}, {merged, QStringList{"/dir"}}}) {
            pf::Unpack op;
            ScriptedView view;
            QVERIFY(copyOut(op, view, a, items, to));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
            QCOMPARE(QFileInfo(to + "/dir").lastModified(), stored);
        }
        QVERIFY(QFileInfo(dest + "/x").lastModified() >= before);
        QVERIFY(QFileInfo::exists(merged + "/dir/other") && QFileInfo::exists(merged + "/dir/a.txt"));
    }

    // Names stored as raw bytes land as those bytes, exactly where bsdtar
    // puts them, whether copied one by one or together; the folder named
    // two ways is one folder with its stored date.
    void rawNamesLandAsStored()
    {
        const QString archive = pftest::writeFixture(m_tmp, "raw.rar", bytes(rawNamesArchive()));
        auto a = open(archive);
        QVERIFY(a);
        const QString byTool = fresh();
        KSRarArchive whole;
        QVERIFY(whole.decompressArchive(QFile::encodeName(archive), QFile::encodeName(byTool)));
        const QList<QByteArray> expected = tree(QFile::encodeName(byTool));
        QCOMPARE(expected, (QList<QByteArray>{"caf\xc3\xa9-utf8", "caf\xc3\xa9-utf8/in.txt", "caf\xe9", "caf\xe9 0.txt",
                                              "caf\xe9/caf\xc3\xa9.txt", "\xff" "0"}));

        const auto root = a->directoryContentsAtPath("/");
        QVERIFY(root);
        QCOMPARE(root->size(), size_t(4));
        QStringList paths;
        for (const pf::RowRecord &r : *root) {
            paths << r.fsPath();
            if (r.displayName() == QStringLiteral("café-utf8"))
                QCOMPARE(r.date, QDateTime(QDate(2025, 6, 7), QTime(0, 0), Qt::LocalTime));
        }

        // Together, through the file system's own run.
        const QString together = fresh();
        QVERIFY2(a->getFiles(paths, together), qPrintable(a->lastError()));
        QCOMPARE(tree(QFile::encodeName(together)), expected);
        // One by one through the copy command, as a panel selection of
        // each row would.
        const QString single = fresh();
        for (const QString &p : paths) {
            pf::Unpack op;
            ScriptedView view;
            QVERIFY(copyOut(op, view, a, {p}, single));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        }
        QCOMPARE(tree(QFile::encodeName(single)), expected);
        for (const QByteArray &rel : expected) {
            const QByteArray want = readBytes(QFile::encodeName(byTool) + "/" + rel);
            QCOMPARE(readBytes(QFile::encodeName(together) + "/" + rel), want);
            QCOMPARE(readBytes(QFile::encodeName(single) + "/" + rel), want);
        }
        QVERIFY(noChildLeft());
    }

    // A folder onto FAT through FUSE, holding a file larger than FAT keeps
    // (by its listed size): that file is refused with the reason before
    // anything of it is made, instead of the file system's own run writing
    // it until the target refuses more, and the rest still arrives.
    void tooLargeForTheTargetIsRefusedFirst()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString archive = pftest::writeFixture(
            dir, "big.rar",
            QByteArray::fromStdString(rartest::Rar5Writer()
                                          .folder("d")
                                          .file("d/big.iso", "head", 0, 0, 4400000000u)
                                          .file("d/small.txt", "small\n")
                                          .end()
                                          .bytes()));
        auto a = open(archive);
        QVERIFY(a);
        pf::Unpack op;
        ScriptedView view;
        view.answers = {pf::OperationAnswer::Skip};
        QVERIFY(copyOut(op, view, a, {"/d"}, dir.filePath("fat")));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / " + pf::OperationTexts::tooLargeText(quint64(1) << 31)});
        QCOMPARE(view.prompts[0].itemLine, QString("big.iso"));
        QCOMPARE(tree(QFile::encodeName(dir.filePath("fat"))), (QList<QByteArray>{"d", "d/small.txt"}));
        QCOMPARE(readBytes(QFile::encodeName(dir.filePath("fat/d/small.txt"))), QByteArray("small\n"));
        QVERIFY(noChildLeft());
    }

    // Several items or a folder: the file system extracts them in one run.
    void copyChosenItemsOut_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<QByteArray>>("expected"); // relative paths as bytes
        QTest::addColumn<QByteArray>("destName");        // the destination folder's name
        // One naming rule with the single copy: every item lands under its
        // stored name.
        QTest::newRow("root items, a CP866 name as stored")
            << QStringList{"/-x", "/a[1].txt", itemPath("/" + kCp866Name)}
            << QList<QByteArray>{"-x", "a[1].txt", kCp866Name} << QByteArray("dest");
        QTest::newRow("Unicode names, both forms")
            << QStringList{"/été.txt", "/été-utf8.txt"}
            << QList<QByteArray>{QByteArray("été-utf8.txt"), QByteArray("été.txt")} << QByteArray("dest");
        QTest::newRow("a folder") << QStringList{"/dir"} << QList<QByteArray>{"dir", "dir/a.txt"} << QByteArray("dest");
        QTest::newRow("an implied folder inside another") << QStringList{"/x/y"} << QList<QByteArray>{"y", "y/z.txt"}
                                                          << QByteArray("dest");
        QTest::newRow("into a folder whose name is not UTF-8")
            << QStringList{"/dir", "/big.bin"} << QList<QByteArray>{"big.bin", "dir", "dir/a.txt"}
            << QByteArray("caf\xE9");
    }
    void copyChosenItemsOut()
    {
        QFETCH(QStringList, items);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(QByteArray, destName);
        auto a = open(m_mixed);
        QVERIFY(a);
        const QByteArray destBytes = QFile::encodeName(fresh()) + '/' + destName;
        QVERIFY(::mkdir(destBytes.constData(), 0700) == 0);
        // Its look-alike (U+FFFD for the byte that is not UTF-8) is another folder.
        const QByteArray lookAlike = QFile::encodeName(QFile::decodeName(destBytes));
        if (lookAlike != destBytes)
            QVERIFY(::mkdir(lookAlike.constData(), 0700) == 0);
        const QString dest = pf::fileNames::editableText(destBytes);
        if (lookAlike != destBytes) {
            // The folder named as the copy names it, as editable text.
            QVERIFY2(a->getFiles(items, dest), qPrintable(a->lastError()));
        } else {
            pf::Unpack op;
            ScriptedView view;
            QVERIFY(copyOut(op, view, a, items, dest));
            QVERIFY2(view.prompts.isEmpty(), qPrintable(view.titles().join(';')));
        }
        QCOMPARE(tree(destBytes), expected);
        if (lookAlike != destBytes)
            QCOMPARE(tree(lookAlike), QList<QByteArray>{});
        const QHash<QByteArray, QByteArray> contents{
            {"-x", "minus\n"},          {"a[1].txt", "bracket\n"},   {kCp866Name, "cp866\n"},
            {QByteArray("été.txt"), "unicode\n"}, {QByteArray("été-utf8.txt"), "utf8\n"}, {"dir/a.txt", "alpha\n"},
            {"y/z.txt", "deep\n"},      {"big.bin", "large\n"}};
        for (const QByteArray &rel : expected)
            if (contents.contains(rel))
                QCOMPARE(readBytes(destBytes + "/" + rel), contents.value(rel));
        QVERIFY(noChildLeft());
    }

    // Several items copied out at once meet what is in the destination as
    // one item does: each clash asks, Skip keeps the old file, Replace puts
    // the new one in its place; a folder merges into the folder there;
    // nothing of the copy's own is left behind.
    void chosenItemsAskBeforeReplacing_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("inDir");
        QTest::newRow("skip both") << QList<int>{pf::OperationAnswer::Skip, pf::OperationAnswer::Skip}
                                   << QByteArray("old a") << QByteArray("old dir/a");
        QTest::newRow("replace, then skip") << QList<int>{pf::OperationAnswer::Do, pf::OperationAnswer::Skip}
                                            << QByteArray("new a") << QByteArray("old dir/a");
        QTest::newRow("replace all") << QList<int>{pf::OperationAnswer::DoAll} << QByteArray("new a")
                                     << QByteArray("new dir/a");
    }
    void chosenItemsAskBeforeReplacing()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, inDir);
        auto rar = open(pftest::writeFixture(m_tmp, "clash.rar",
                                             QByteArray::fromStdString(RarWriter()
                                                                           .file("a.txt", "new a")
                                                                           .file("b.txt", "new b")
                                                                           .folder("dir")
                                                                           .file("dir\\a.txt", "new dir/a")
                                                                           .end()
                                                                           .bytes())));
        QVERIFY(rar);
        const QString dest = fresh();
        QDir().mkpath(dest + "/dir");
        QFile old(dest + "/a.txt");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old a");
        old.close();
        QFile oldInDir(dest + "/dir/a.txt");
        QVERIFY(oldInDir.open(QIODevice::WriteOnly));
        oldInDir.write("old dir/a");
        oldInDir.close();

        pf::Unpack op;
        ScriptedView view;
        view.answers = answers;
        QVERIFY(copyOut(op, view, rar, {"/a.txt", "/b.txt", "/dir"}, dest));
        QStringList asked;
        for (const auto &p : view.prompts)
            asked << p.itemLine + " / " + p.titleLine;
        QCOMPARE(asked.size(), answers.size() == 1 ? 1 : 2);
        QCOMPARE(asked.first(), QStringLiteral("a.txt / File already exists"));
        // While it asks, the heading says what happens, not "Calculating size...".
        QCOMPARE(view.captionsAtPrompts.first(),
                 QStringLiteral("Copying to \"%1\"").arg(QFileInfo(dest).fileName()));
        QCOMPARE(readAll(dest + "/a.txt"), a);
        QCOMPARE(readAll(dest + "/dir/a.txt"), inDir);
        QCOMPARE(readAll(dest + "/b.txt"), QByteArray("new b"));
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"a.txt", "b.txt", "dir"}));
    }

    // Damaged items, each in an archive with a good one before and after
    // it: the copy of the damaged one fails with its reason, alone or among
    // others, and leaves no file under its name; the good ones arrive.
    void damagedItemsFail_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason"); // in the failure's text
        QTest::addColumn<bool>("afterArrives"); // bsdtar stops at a damaged header: nothing after it is reached
        auto build = [](const std::function<void(std::string &)> &damage) {
            std::string raw = RarWriter().file("good.txt", "fine").file("bad.txt", "data!").file("after.txt", "later").end().bytes();
            damage(raw);
            return QByteArray::fromStdString(raw);
        };
        // The header's own CRC: bsdtar refuses the block.
        QTest::newRow("header CRC") << build([](std::string &raw) { raw[raw.find("bad.txt") - 32] ^= char(0xff); })
                                    << "CRC" << false;
        // The stored data changed, the header as it was: bsdtar writes the
        // bytes as they are; only the item's CRC can tell.
        QTest::newRow("data against its CRC") << build([](std::string &raw) { raw[raw.find("data!")] = 'D'; })
                                              << "does not match its checksum" << true;
        // The header says more bytes than the item holds (its CRC and its
        // own header CRC made to fit): only the size can tell.
        QTest::newRow("size against the data") << build([](std::string &raw) {
            const size_t head = raw.find("bad.txt") - 32;
            raw[head + 11] = char(9); // UNP_SIZE 9 for 5 bytes
            const std::string covered = raw.substr(head + 2, 32 + 7 - 2);
            const uint16_t crc = uint16_t(RarWriter::crc(covered) & 0xffff);
            raw[head] = char(crc & 0xff);
            raw[head + 1] = char(crc >> 8);
        }) << "5 bytes of 9" << true;
    }
    void damagedItemsFail()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QFETCH(bool, afterArrives);
        auto a = open(pftest::writeFixture(m_tmp, "damaged.rar", archive));
        QVERIFY(a);
        // One item, as the copy hands it over: its local file stays empty.
        const QString dest = fresh();
        QFile(dest + "/bad.txt").open(QIODevice::WriteOnly);
        QCOMPARE(a->downloadFileFrom("/bad.txt", dest + "/bad.txt", nullptr), -1);
        QVERIFY2(a->lastError().contains(reason, Qt::CaseInsensitive), qPrintable(a->lastError()));
        QCOMPARE(QFileInfo(dest + "/bad.txt").size(), 0);

        // Through the copy command: the prompt says why; nothing is left.
        pf::Unpack op;
        ScriptedView view;
        const QString dest2 = fresh();
        QVERIFY(copyOut(op, view, a, {"/bad.txt"}, dest2));
        QCOMPARE(view.prompts.size(), 1);
        QVERIFY2(view.titles().first().startsWith("Cannot unpack file / ") && view.titles().first().contains(reason),
                 qPrintable(view.titles().join(';')));
        QCOMPARE(tree(QFile::encodeName(dest2)), QList<QByteArray>{});

        // Among others: the others arrive whole, the damaged one not at all.
        ScriptedView view2;
        pf::Unpack op2;
        const QString dest3 = fresh();
        QVERIFY(copyOut(op2, view2, a, {"/good.txt", "/bad.txt", "/after.txt"}, dest3));
        QCOMPARE(view2.prompts.size(), 1);
        QVERIFY2(view2.prompts.first().explanation.contains(reason, Qt::CaseInsensitive),
                 qPrintable(view2.prompts.first().explanation));
        // Headed by the item it is about, not the first one handed over.
        QCOMPARE(view2.prompts.first().itemLine, QString("bad.txt"));
        const QList<QByteArray> arrived = afterArrives ? QList<QByteArray>{"after.txt", "good.txt"} : QList<QByteArray>{"good.txt"};
        QCOMPARE(tree(QFile::encodeName(dest3)), arrived);
        QCOMPARE(readAll(dest3 + "/good.txt"), QByteArray("fine"));
        if (afterArrives)
            QCOMPARE(readAll(dest3 + "/after.txt"), QByteArray("later"));
        QVERIFY(noChildLeft());
    }

    // A RAR 5 archive: bsdtar lists it, and it is browsed and copied from
    // like any other.
    void rar5ThroughTheTool()
    {
        const std::string odd = "odd\nname \\ x"; // RAR 5 names are UTF-8
        const QString five = pftest::writeFixture(m_tmp, "five.rar",
                                           QByteArray::fromStdString(rartest::Rar5Writer()
                                                                         .folder("dir")
                                                                         .file("dir/a.txt", "alpha\n")
                                                                         .file("\xc3\xa9t\xc3\xa9.txt", "unicode\n")
                                                                         .file(odd, "odd")
                                                                         .end()
                                                                         .bytes()));
        auto opened = KSRarArchive::open(five);
        QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().message));
        auto a = *opened;
        QCOMPARE(listing(*a), (QStringList{"/dir D", "/dir/a.txt F 6", "/été.txt F 8",
                                           "/" + pf::fileNames::displayText(QByteArray::fromStdString(odd)) + " F 3"}));
        const QString dest = fresh();
        QFile(dest + "/a.txt").open(QIODevice::WriteOnly);
        QCOMPARE(a->downloadFileFrom("/dir/a.txt", dest + "/a.txt", nullptr), 0);
        QCOMPARE(readAll(dest + "/a.txt"), QByteArray("alpha\n"));
        const QString dest2 = fresh();
        QVERIFY2(a->getFiles({"/dir", "/été.txt", "/" + pf::fileNames::editableText(QByteArray::fromStdString(odd))}, dest2),
                 qPrintable(a->lastError()));
        QCOMPARE(tree(QFile::encodeName(dest2)),
                 (QList<QByteArray>{"dir", "dir/a.txt", QByteArray::fromStdString(odd), QByteArray("été.txt")}));
        QCOMPARE(readBytes(QFile::encodeName(dest2) + "/" + QByteArray::fromStdString(odd)), QByteArray("odd"));
        QVERIFY(noChildLeft());
    }

    // Nothing can be written into a RAR: an upload fails and says why.
    void uploadFails()
    {
        auto a = open(pftest::writeFixture(m_tmp, "ro.rar", QByteArray::fromStdString(RarWriter().file("a.txt", "a").end().bytes())));
        QVERIFY(a);
        const QString local = pftest::writeFixture(m_tmp, "local.txt", "local");
        QCOMPARE(a->uploadFileTo(local, "/local.txt", nullptr), -1);
        QCOMPARE(a->lastError(), QStringLiteral("Operation not supported"));
        QVERIFY(!a->getAttributesForItemAtPath("/local.txt"));
    }

    // An encrypted item: the tool never waits for a password.
    void encryptedItemNeverWaits()
    {
        auto a = open(pftest::writeFixture(
            m_tmp, "enc.rar", bytes(RarWriter().file("secret.txt", "data", RarWriter::Encrypted).end())));
        QVERIFY(a);
        const QString dest = fresh();
        QFile(dest + "/secret.txt").open(QIODevice::WriteOnly);
        QElapsedTimer t;
        t.start();
        (void)a->downloadFileFrom("/secret.txt", dest + "/secret.txt", nullptr);
        (void)a->getFiles({"/secret.txt"}, dest);
        QVERIFY(t.elapsed() < 10000);
        QVERIFY(noChildLeft());
    }

    // The whole archive: existing files are overwritten, names kept as
    // stored, ".." refused by the tool (a failure), nothing outside.
    void wholeArchive()
    {
        const QString dest = fresh();
        QVERIFY(QDir().mkpath(dest + "/dir"));
        QFile old(dest + "/dir/a.txt");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer");
        old.close();
        KSRarArchive a;
        QVERIFY(a.decompressArchive(QFile::encodeName(m_mixed), QFile::encodeName(dest)));
        QCOMPARE(readAll(dest + "/dir/a.txt"), QByteArray("alpha\n"));
        QCOMPARE(readAll(dest + "/x/y/z.txt"), QByteArray("deep\n"));
        QCOMPARE(::access((QFile::encodeName(dest) + "/" + kCp866Name).constData(), F_OK), 0);
        QCOMPARE(readAll(dest + "/-x"), QByteArray("minus\n"));

        const QString dest2 = fresh();
        const QString evil = pftest::writeFixture(
            m_tmp, "evil.rar", bytes(RarWriter().file("../evil.txt", "e").file("ok.txt", "o").end()));
        const auto r = a.decompressArchive(QFile::encodeName(evil), QFile::encodeName(dest2));
        QVERIFY(!r);
        QVERIFY2(r.error().message.contains(".."), qPrintable(r.error().message));
        QVERIFY(!QFile::exists(dest2 + "/../evil.txt"));
        QCOMPARE(readAll(dest2 + "/ok.txt"), QByteArray("o"));

        const auto missing = a.decompressArchive(QFile::encodeName(m_tmp.filePath("missing.rar")), QFile::encodeName(dest2));
        QVERIFY(!missing);
        QVERIFY(!missing.error().message.isEmpty());
        QVERIFY(noChildLeft());
    }

    // The whole archive, an item's stored data changed and its header as
    // it was: the tool writes the bytes without a word, the check after it
    // names the item, as the copy of that item out of the panel does.
    void wholeArchiveChecksEveryItem()
    {
        std::string raw = RarWriter().file("good.txt", "fine").file("bad.txt", "data!").end().bytes();
        raw[raw.find("data!")] = 'D';
        const QString archive = pftest::writeFixture(m_tmp, "badcrc.rar", QByteArray::fromStdString(raw));
        const QString dest = fresh();
        KSRarArchive whole;
        const auto r = whole.decompressArchive(QFile::encodeName(archive), QFile::encodeName(dest));
        QVERIFY(!r);
        QVERIFY2(r.error().message.startsWith("bad.txt: ") && r.error().message.contains("checksum (CRC)"),
                 qPrintable(r.error().message));
        QVERIFY(!r.error().message.contains("good.txt"));
        QCOMPARE(whole.lastError(), r.error().message);
        QVERIFY(noChildLeft());
    }

    // The program killed while its tool unpacks: the tool ends with it
    // rather than going on alone. The tool waits on an archive that is a
    // pipe the test holds open, so it is still at work when the kill comes.
    void killedProgramEndsTheTool()
    {
        const QByteArray fifo = QFile::encodeName(m_tmp.filePath("killed.rar"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--decompress-child", QFile::decodeName(fifo), fresh()});
        QVERIFY(child.waitForStarted());
        int writer = -1;
        QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0, 20000);
        QList<pid_t> tools;
        QTRY_VERIFY_WITH_TIMEOUT(!(tools = pftest::childrenOf(pid_t(child.processId()))).isEmpty(), 20000);
        QCOMPARE(tools.size(), 1);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(pftest::processEnded(tools.front()), 20000);
        ::close(writer);
        ::unlink(fifo.constData());
    }

    // The program killed while a copy of chosen items lands in its staging
    // folder: the folder stays hidden, and is removed by the next start or
    // by the next copy into that folder, both from the note the dead
    // instance kept of it (its device, inode and owner). The archive becomes
    // a pipe nobody writes once opened, so the copy is still at work when
    // the kill comes.
    void killedCopyLeavesAStagingFolderThatGoes_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("next start") << "start";
        QTest::newRow("next copy there") << "copy-out";
        QTest::newRow("next F5 there") << "copy";
    }
    void killedCopyLeavesAStagingFolderThatGoes()
    {
        QFETCH(QString, by);
        // The child leaves the archive's name to a pipe: each row has its own.
        const QString archive = pftest::writeFixture(m_tmp, QStringLiteral("staged-%1.rar").arg(QTest::currentDataTag()).replace(' ', '-'),
                                                     bytes(mixedArchive()));
        const QString dest = fresh();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--copy-child", archive, dest});
        QVERIFY(child.waitForStarted());
        auto staged = [&] {
            return QDir(dest).entryList({".paneflux-copy-*"}, QDir::Dirs | QDir::Hidden);
        };
        QTRY_VERIFY_WITH_TIMEOUT(staged().size() == 1 && QFileInfo::exists(dest + "/" + staged().first() + "/items/dir"), 20000);
        QList<pid_t> tools;
        QTRY_VERIFY_WITH_TIMEOUT(!(tools = pftest::childrenOf(pid_t(child.processId()))).isEmpty(), 20000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(pftest::processEnded(tools.front()), 20000);
        QCOMPARE(staged().size(), 1);
        // A folder of the user's that looks alike stays, even with the mark
        // file an older version put in its own, and another owner's.
        QVERIFY(QDir().mkpath(dest + "/.paneflux-copy-Users1/items"));
        QVERIFY(pftest::writeFixture(m_tmp, "mark", "Paneflux staging folder\n").size() > 0);
        QVERIFY(QFile::copy(m_tmp.filePath("mark"), dest + "/.paneflux-copy-Users1/.paneflux-stage"));
        QVERIFY(QFile::copy(m_tmp.filePath("mark"), dest + "/.paneflux-copy-Users1/items/mine.txt"));
        if (::geteuid() == 0)
            for (const char *p : {"", "/items", "/items/mine.txt", "/.paneflux-stage"})
                QCOMPARE(::chown(QFile::encodeName(dest + "/.paneflux-copy-Users1" + p).constData(), 65534, 65534), 0);

        QVERIFY(QFile::remove(archive));
        QVERIFY(QFile::rename(archive + ".kept", archive));
        if (by == "start") {
            QVERIFY(pf::removeLeftoverInstances() >= 1);
        } else if (by == "copy") {
            QVERIFY(pftest::writeFixture(m_tmp, "plain.txt", "plain\n").size() > 0);
            pf::CopyOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {m_tmp.filePath("plain.txt")}, dest));
            QCOMPARE(readAll(dest + "/plain.txt"), QByteArray("plain\n"));
        } else {
            auto a = open(archive);
            QVERIFY(a);
            pf::Unpack op;
            ScriptedView view;
            QVERIFY(copyOut(op, view, a, {"/dir", "/-x"}, dest));
            QCOMPARE(readAll(dest + "/dir/a.txt"), QByteArray("alpha\n"));
        }
        QCOMPARE(staged(), QStringList{".paneflux-copy-Users1"});
        QCOMPARE(readAll(dest + "/.paneflux-copy-Users1/items/mine.txt"), QByteArray("Paneflux staging folder\n"));
    }

    // Stop ends the tool at once and leaves no child, whichever road runs
    // it. The tool is kept waiting on an archive that is a pipe nobody writes.
    void stopEndsTheTool()
    {
        const QString fifo = m_tmp.filePath("slow.rar");
        auto a = open(m_mixed);
        QVERIFY(a);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // The open archive now reads from the pipe.
        QVERIFY(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(m_tmp.filePath("swap.rar")).constData()) == 0);
        const QString realPath = a->realPathToFileSystem();
        QVERIFY(::rename(QFile::encodeName(realPath).constData(), QFile::encodeName(m_tmp.filePath("kept.rar")).constData()) == 0);
        QVERIFY(::rename(QFile::encodeName(m_tmp.filePath("swap.rar")).constData(), QFile::encodeName(realPath).constData()) == 0);

        auto stopAfter = [&](auto &&work) {
            std::atomic<bool> finished{false};
            int answer = 0;
            std::thread t([&] {
                answer = work();
                finished = true;
            });
            QTest::qWait(300);
            const bool wasWaiting = !finished;
            a->abortAction();
            for (int i = 0; i < 500 && !finished; ++i)
                QTest::qWait(10);
            t.join();
            a->resetAbortFlag();
            return wasWaiting && finished ? answer : 99;
        };
        const QString dest = fresh();
        QFile(dest + "/a.txt").open(QIODevice::WriteOnly);
        QCOMPARE(stopAfter([&] { return a->downloadFileFrom("/dir/a.txt", dest + "/a.txt", nullptr); }), -1);
        QVERIFY(a->isAborted() == false);
        QCOMPARE(stopAfter([&] { return a->getFiles({"/dir"}, dest) ? 1 : 0; }), 0);
        KSRarArchive whole;
        std::atomic<bool> finished{false};
        int code = 0;
        std::thread t([&] {
            const auto r = whole.decompressArchive(QFile::encodeName(realPath), QFile::encodeName(dest));
            code = r ? 0 : r.error().code;
            finished = true;
        });
        QTest::qWait(300);
        const bool wasWaiting = !finished;
        whole.abortAction();
        t.join();
        QVERIFY(wasWaiting);
        QCOMPARE(code, ECANCELED);
        QVERIFY(noChildLeft());
        QVERIFY(::rename(QFile::encodeName(m_tmp.filePath("kept.rar")).constData(), QFile::encodeName(realPath).constData()) == 0);
    }
};

int main(int argc, char **argv)
{
    // The child of the kill test unpacks an archive until it is killed; it
    // keeps the parent's private folders.
    const bool child = argc == 4 && std::strcmp(argv[1], "--decompress-child") == 0;
    if (!child && !(argc == 4 && std::strcmp(argv[1], "--copy-child") == 0))
        pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    if (child) {
        KSRarArchive whole;
        return whole.decompressArchive(QByteArray(argv[2]), QByteArray(argv[3])) ? 0 : 1;
    }
    // The child of the staging test: opens the archive, which then becomes
    // a pipe nobody writes (the archive kept beside it), and copies two
    // items out until it is killed.
    if (argc == 4 && std::strcmp(argv[1], "--copy-child") == 0) {
        const QByteArray archive(argv[2]);
        auto a = KSRarArchive::open(QFile::decodeName(archive));
        if (!a || ::rename(archive.constData(), (archive + ".kept").constData()) != 0
            || ::mkfifo(archive.constData(), 0600) != 0)
            return 2;
        pf::Unpack op;
        ScriptedView view;
        return copyOut(op, view, *a, {"/dir", "/-x"}, QFile::decodeName(QByteArray(argv[3]))) ? 0 : 1;
    }
    TestExtricor tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_extricor.moc"
