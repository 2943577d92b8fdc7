// Creating and unpacking archives with the real zip, unzip, tar, gzip and
// bzip2, checked with the tools' own tests.
#include "../common/pftest.h"
#include "../common/fusemount.h"
#include "../common/childprocesses.h"

#include "base/privatedir.h"

#include "filesystems/archive/tararchive.h"
#include "filesystems/archivetools/archivers.h"
#include "filesystems/archivetools/toolrun.h"
#include "filesystems/archivetools/workfolder.h"
#include "pluginhost/archiveclasses.h"

#include <QDirIterator>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace pf;

namespace {

// Answers the prompts from a script and records what a run shows.
struct ScriptFeedback : ToolFeedback {
    QStringList titles, prompts, alerts, currents;
    QList<double> maxes;
    QList<int> answers; // next prompt answers; Ignore when empty
    double max = 0, value = 0;
    std::function<void()> stop;
    std::function<void(const QString &)> onOpen;
    bool open = false;

    void openProgress(const QString &title, std::function<void()> s) override
    {
        titles << title;
        stop = std::move(s);
        open = true;
        if (onOpen)
            onOpen(title);
    }
    void setCurrentString(const QString &t) override { currents << t; }
    void setPercentString(const QString &) override {}
    void setComplimentString(const QString &) override {}
    void setMaxValue(double v) override
    {
        max = v;
        maxes << v;
    }
    void setValue(double v) override { value = v; }
    void closeProgress() override { open = false; }
    int displayError(const QString &text) override
    {
        prompts << text;
        return answers.isEmpty() ? 2 : answers.takeFirst();
    }
    void alert(const QString &title, const QString &message) override { alerts << title + QLatin1Char('|') + message; }
};

QByteArray b(const QString &s) { return QFile::encodeName(s); }

void writeFile(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

QByteArray readFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    QByteArray data;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        data.append(buf, n);
    ::close(fd);
    return data;
}

// Relative path (exact bytes) → contents of every file under root, "/" for
// folders.
void walk(const QByteArray &root, const QByteArray &rel, QMap<QByteArray, QByteArray> &m)
{
    DIR *d = ::opendir((root + rel).constData());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray r = rel + "/" + name;
        struct stat st {};
        ::lstat((root + r).constData(), &st);
        if (S_ISDIR(st.st_mode)) {
            m.insert(r, "/");
            walk(root, r, m);
        } else {
            m.insert(r, readFile(root + r));
        }
    }
    ::closedir(d);
}

QMap<QByteArray, QByteArray> tree(const QByteArray &root)
{
    QMap<QByteArray, QByteArray> m;
    walk(root, "", m);
    return m;
}

int tool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral(".paneflux-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

QStringList visible(const QByteArray &dir)
{
    return QDir(QFile::decodeName(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
}

// A file anywhere below dir that the tool has started to write.
bool toolHasWritten(const QByteArray &dir)
{
    QDirIterator it(QFile::decodeName(dir), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().size() > 0)
            return true;
    }
    return false;
}

using pftest::childrenOf;
using pftest::processEnded;

QString classFor(const QByteArray &path)
{
    const ArchiveClass *c = findArchivePluginForFile(QFile::decodeName(path));
    return c ? c->name : QString();
}

} // namespace

class TestArchiveTools : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QByteArray m_root;

    // src/ with option-like names, a name that is not UTF-8 and a folder.
    QByteArray makeSources()
    {
        const QByteArray src = m_root + "/src";
        QDir().mkpath(QFile::decodeName(src + "/sub/deeper"));
        writeFile(src + "/-T", "dash T\n");
        writeFile(src + "/--checkpoint=1", "checkpoint\n");
        writeFile(src + "/caf\xe9.txt", "latin-1 name\n");
        writeFile(src + "/sub/one.txt", "one\n");
        writeFile(src + "/sub/deeper/two.txt", "two\n");
        return src;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        // Names that are not UTF-8 are beyond QTemporaryDir's removal.
        tool("/bin/rm", {"-rf", m_tmp.path()});
    }

    void init()
    {
        QVERIFY(m_tmp.isValid());
        m_root = b(m_tmp.path()) + "/" + QByteArray(QTest::currentTestFunction()) + "-"
                 + QByteArray(QTest::currentDataTag()).replace(' ', '_');
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root)));
    }

    void itemCount_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<quint64>("count");
        QTest::newRow("folder with two files") << QStringList{"d/a", "d/b"} << QStringList{"d"} << quint64(3);
        QTest::newRow("two files and a sub-folder with one")
            << QStringList{"d/a", "d/b", "d/s/c"} << QStringList{"d"} << quint64(5);
        QTest::newRow("plain files") << QStringList{"a", "b"} << QStringList{"a", "b"} << quint64(2);
        QTest::newRow("missing name") << QStringList{"a"} << QStringList{"a", "gone"} << quint64(2);
    }
    void itemCount()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, names);
        QFETCH(quint64, count);
        for (const QString &f : files) {
            QDir().mkpath(QFileInfo(QFile::decodeName(m_root) + "/" + f).path());
            writeFile(m_root + "/" + b(f), "x");
        }
        std::vector<QByteArray> n;
        for (const QString &s : names)
            n.push_back(b(s));
        const int fd = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY);
        std::atomic<bool> stop{false};
        QCOMPARE(countArchiveItems(fd, n, stop), count);
        ::close(fd);
    }

    // Each format made from the fixture, checked by its own tool, then
    // unpacked by Decompress into a fresh folder and compared byte for byte.
    void roundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("check");
        QTest::newRow("zip") << int(ArchiveFormat::Zip) << "zip" << QStringList{"/usr/bin/unzip", "-t"};
        QTest::newRow("tar") << int(ArchiveFormat::Tar) << "tar" << QStringList{"/usr/bin/tar", "-tf"};
        QTest::newRow("tar.gz") << int(ArchiveFormat::Tgz) << "tgz" << QStringList{"/usr/bin/tar", "-tzf"};
        QTest::newRow("tar.bz2") << int(ArchiveFormat::Tbz) << "tbz" << QStringList{"/usr/bin/tar", "-tjf"};
    }
    void roundTrip()
    {
        QFETCH(int, format);
        QFETCH(QString, ext);
        QFETCH(QStringList, check);
        const QByteArray src = makeSources();
        const std::vector<QByteArray> sources{src + "/-T", src + "/--checkpoint=1", src + "/caf\xe9.txt", src + "/sub"};
        const QByteArray archive = m_root + "/out." + b(ext);
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat(format), sources, archive, &fb), RunStatus::Finished);
        QVERIFY2(fb.prompts.isEmpty(), qPrintable(fb.prompts.join("\n")));
        QVERIFY(!fb.open);
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
        QByteArray listing;
        QCOMPARE(tool(check.at(0), {check.at(1), QFile::decodeName(archive)}, &listing), 0);
        // Option-like names were archived as data.
        QVERIFY2(listing.contains("-T") && listing.contains("--checkpoint=1"), listing.constData());
        // Four sources; sub holds one file and one folder with one file.
        QVERIFY2(fb.maxes.contains(7.0), qPrintable(QString::number(fb.maxes.value(0))));

        // Decompress picks the class by extension ("tgz" → gzip class →
        // tar), unpacking into "out".
        QByteArray dest;
        ScriptFeedback un;
        QCOMPARE(decompressArchives({archive}, classFor, &un, &dest), RunStatus::Finished);
        QVERIFY2(un.prompts.isEmpty(), qPrintable(un.prompts.join("\n")));
        QCOMPARE(dest, m_root + "/out");
        const auto expected = tree(src);
        QCOMPARE(expected.value("/caf\xe9.txt"), QByteArray("latin-1 name\n"));
        QCOMPARE(tree(dest), expected);
    }

    // gzip and bzip2 of one file: the gzip header names the file with time
    // 0; the tools' own tests pass; Decompress restores the bytes.
    void singleFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("gzip") << int(ArchiveFormat::Gz) << QByteArray(100000, 'g') + "end";
        QTest::newRow("bzip2") << int(ArchiveFormat::Bz2) << QByteArray(100000, 'b') + "end";
        QTest::newRow("gzip of an empty file") << int(ArchiveFormat::Gz) << QByteArray();
        QTest::newRow("bzip2 of an empty file") << int(ArchiveFormat::Bz2) << QByteArray();
    }
    void singleFile()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, content);
        const bool gz = ArchiveFormat(format) == ArchiveFormat::Gz;
        const QByteArray file = m_root + "/r\xe9sum\xe9.txt";
        writeFile(file, content);
        const QByteArray archive = file + (gz ? ".gz" : ".bz2");
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat(format), {file}, archive, &fb), RunStatus::Finished);
        QVERIFY2(fb.prompts.isEmpty(), qPrintable(fb.prompts.join("\n")));
        // The name is not UTF-8: the shell finds it, the test's own QString
        // arguments could not carry it.
        QCOMPARE(tool("/bin/sh", {"-c", QString("cd '%1' && %2 -t ./*.%3").arg(QFile::decodeName(m_root), gz ? "gzip" : "bzip2", gz ? "gz" : "bz2")}), 0);
        const QByteArray packed = readFile(archive);
        if (gz) {
            QCOMPARE(packed.left(10), QByteArray::fromHex("1f8b0808000000000000"));
            QCOMPARE(packed.mid(10, 11), QByteArray("r\xe9sum\xe9.txt") + '\0');
        }
        QCOMPARE(::rename(file.constData(), (file + ".orig").constData()), 0);
        QByteArray dest;
        ScriptFeedback un;
        QCOMPARE(decompressArchives({archive}, classFor, &un, &dest), RunStatus::Finished);
        QCOMPARE(readFile(dest + "/r\xe9sum\xe9.txt"), content);
    }

    void singleFileFormatsRefuseFoldersAndMany()
    {
        const QByteArray src = makeSources();
        for (const auto &[format, sources] :
             std::vector<std::pair<ArchiveFormat, std::vector<QByteArray>>>{{ArchiveFormat::Gz, {src + "/sub"}},
                                                                             {ArchiveFormat::Bz2, {src + "/sub"}},
                                                                             {ArchiveFormat::Gz, {src + "/-T", src + "/sub/one.txt"}}}) {
            ScriptFeedback fb;
            QCOMPARE(createArchiveWith(format, sources, m_root + "/x.gz", &fb), RunStatus::Failed);
            QCOMPARE(fb.alerts.size(), 1);
            QVERIFY(fb.alerts.front().startsWith("Can't compress selected items|"));
            QVERIFY(fb.titles.isEmpty());
        }
        QCOMPARE(QDir(QFile::decodeName(m_root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"src"});
    }

    void emptySelectionCreatesNothing()
    {
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat::Zip, {}, m_root + "/x.zip", &fb), RunStatus::Failed);
        QVERIFY(!QFile::exists(QFile::decodeName(m_root + "/x.zip")));
        QVERIFY(fb.titles.isEmpty() && fb.prompts.isEmpty());
    }

    // Stop during either phase of a big tar.gz leaves neither the archive
    // nor a temporary file, and an old archive of that name survives.
    void stopLeavesNothing_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("tar phase") << "Compress TAR";
        QTest::newRow("gzip phase") << "Compress GZ";
    }
    void stopLeavesNothing()
    {
        QFETCH(QString, phase);
        const QByteArray src = m_root + "/big";
        QDir().mkpath(QFile::decodeName(src));
        // Incompressible data keeps gzip busy long enough to be stopped.
        QFile random("/dev/urandom");
        QVERIFY(random.open(QIODevice::ReadOnly));
        for (int i = 0; i < 48; ++i)
            writeFile(src + "/part" + QByteArray::number(i), random.read(1 << 20));
        const QByteArray archive = m_root + "/big.tgz";
        writeFile(archive, "old archive");
        ScriptFeedback fb;
        fb.onOpen = [&](const QString &title) {
            if (title == phase)
                QTimer::singleShot(50, [&] { fb.stop(); });
        };
        QCOMPARE(createArchiveWith(ArchiveFormat::Tgz, {src}, archive, &fb), RunStatus::Stopped);
        QVERIFY(fb.prompts.isEmpty());
        QCOMPARE(readFile(archive), QByteArray("old archive"));
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
    }

    // A stream the tool finds cut short: its error and Stop leave neither
    // the folder nor a part of the stream under any visible name.
    void cutStreamAndStopLeaveNothing_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("gz") << "gz";
        QTest::newRow("bz2") << "bz2";
        QTest::newRow("zip") << "zip";
    }
    void cutStreamAndStopLeaveNothing()
    {
        QFETCH(QString, ext);
        QFile random("/dev/urandom");
        QVERIFY(random.open(QIODevice::ReadOnly));
        writeFile(m_root + "/cut", random.read(2 << 20));
        const QString root = QFile::decodeName(m_root);
        const QString make = ext == "gz" ? "gzip -c cut > whole" : ext == "bz2" ? "bzip2 -c cut > whole"
                                                                              : "zip -q whole.zip cut && mv whole.zip whole";
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + root + "' && " + make + " && rm cut"}), 0);
        const QByteArray whole = readFile(m_root + "/whole");
        QVERIFY(whole.size() > (1 << 20));
        ::unlink((m_root + "/whole").constData());
        const QByteArray archive = m_root + "/cut." + ext.toLatin1();
        writeFile(archive, whole.left(whole.size() / 2));
        ScriptFeedback fb;
        fb.answers = {1}; // Stop
        QVERIFY(decompressArchives({archive}, classFor, &fb) != RunStatus::Finished);
        // A cut ZIP is refused before its tool runs, with the reader's words.
        QCOMPARE(fb.prompts.size() + fb.alerts.size(), 1);
        if (ext == "zip")
            QVERIFY2(fb.alerts.value(0).startsWith("Decompression error|\"cut.zip\" cannot be read: "),
                     qPrintable(fb.alerts.value(0)));
        QCOMPARE(visible(m_root), QStringList{"cut." + ext});
        QCOMPARE(leftovers(root), QStringList());
    }

    // A tar cut at a block's edge: bsdtar takes the end of the file for the
    // archive's end and ends well; Decompress checks the end as the panel
    // does, refuses with the panel's words, and leaves nothing. A whole tar
    // and one with only its end marker's second block missing (as tools
    // write it, and bsdtar's reading) are taken.
    void tarCutAtABlockEdgeIsRefused_data()
    {
        QTest::addColumn<QString>("ext");
        // 0 whole; -1 after the 5th item's data; -2 one end block only; -3
        // other bytes after the end marker
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("said"); // in the alert; empty: none, and the folder arrives
        QTest::newRow("tar, whole") << "tar" << 0 << QString();
        QTest::newRow("tar, one end block") << "tar" << -2 << QString();
        QTest::newRow("tar, cut after an item") << "tar" << -1 << "is truncated: it ends before its end-of-archive marker";
        QTest::newRow("tgz, whole") << "tgz" << 0 << QString();
        QTest::newRow("tgz, cut after an item") << "tgz" << -1 << "is truncated: it ends before its end-of-archive marker";
        QTest::newRow("tbz, cut after an item") << "tbz" << -1 << "is truncated: it ends before its end-of-archive marker";
        // Bytes after the end marker, which the panel passes over: the tool
        // reading on past it (for joined tars) calls them damage.
        QTest::newRow("tar, other bytes after its end") << "tar" << -3 << QString();
        QTest::newRow("tgz, other bytes after its end") << "tgz" << -3 << QString();
    }
    void tarCutAtABlockEdgeIsRefused()
    {
        QFETCH(QString, ext);
        QFETCH(int, cut);
        QFETCH(QString, said);
        const QByteArray src = m_root + "/src";
        QVERIFY(QDir().mkpath(QFile::decodeName(src)));
        QStringList names;
        for (int i = 1; i <= 13; ++i) {
            names << QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
            writeFile(src + "/" + b(names.last()), QByteArray(700, char('a' + i)));
        }
        QVERIFY(tool("/usr/bin/tar", QStringList{"--format=ustar", "-C", QFile::decodeName(src), "-cf",
                                                 QFile::decodeName(m_root + "/whole.tar")} + names) == 0);
        QByteArray tar = readFile(m_root + "/whole.tar");
        // Each item: a header and two blocks of data.
        if (cut == -1)
            tar = tar.left(5 * 3 * 512);
        else if (cut == -2)
            tar = tar.left(13 * 3 * 512 + 512);
        else if (cut == -3)
            tar += QByteArray("a trailer that is no tar header\n").repeated(40);
        ::unlink((m_root + "/whole.tar").constData());
        const QByteArray archive = m_root + "/cut." + b(ext);
        writeFile(m_root + "/cut.tar", tar);
        if (ext == "tgz")
            QCOMPARE(tool("/bin/sh", {"-c", "gzip -c '" + QFile::decodeName(m_root) + "/cut.tar' > '" + QFile::decodeName(archive) + "'"}), 0);
        else if (ext == "tbz")
            QCOMPARE(tool("/bin/sh", {"-c", "bzip2 -c '" + QFile::decodeName(m_root) + "/cut.tar' > '" + QFile::decodeName(archive) + "'"}), 0);
        if (ext != "tar")
            ::unlink((m_root + "/cut.tar").constData());
        QVERIFY(tool("/bin/rm", {"-rf", QFile::decodeName(src)}) == 0);

        ScriptFeedback fb;
        QByteArray dest;
        const RunStatus status = decompressArchives({archive}, classFor, &fb, &dest);
        if (said.isEmpty()) {
            QCOMPARE(status, RunStatus::Finished);
            QVERIFY2(fb.alerts.isEmpty(), qPrintable(fb.alerts.join('\n')));
            QVERIFY2(fb.prompts.isEmpty(), qPrintable(fb.prompts.join('\n')));
            QCOMPARE(QDir(QFile::decodeName(dest)).entryList(QDir::Files).size(), 13);
        } else {
            QCOMPARE(status, RunStatus::Failed);
            QCOMPARE(fb.alerts.size(), 1);
            QVERIFY2(fb.alerts.first().startsWith("Decompression error|The archive is damaged\n\"cut." + ext + "\" ")
                         && fb.alerts.first().contains(said),
                     qPrintable(fb.alerts.first()));
            QCOMPARE(visible(m_root), QStringList{"cut." + ext});
        }
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
    }

    // The program killed while a tool writes: the tool ends with it, nothing
    // shows under a final name, and the next run in that folder removes the
    // hidden work folder it left. The tool reads from a pipe the test feeds,
    // so it is still at work when the kill comes.
    void killedRunLeavesNothingTheNextRunKeeps_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("input");
        QTest::newRow("decompress gz") << "decompress" << "big.gz";
        QTest::newRow("decompress zip") << "decompress" << "big.zip";
        QTest::newRow("compress gz") << "compress" << "big300";
    }
    void killedRunLeavesNothingTheNextRunKeeps()
    {
        QFETCH(QString, mode);
        QFETCH(QString, input);
        const QString root = QFile::decodeName(m_root);
        const QString side = root + "-side";
        QVERIFY(QDir().mkpath(side));
        QFile random("/dev/urandom");
        QVERIFY(random.open(QIODevice::ReadOnly));
        writeFile(b(side) + "/big300", random.read(8 << 20));
        QByteArray stream;
        if (input == "big.gz") {
            QCOMPARE(tool("/bin/sh", {"-c", "cd '" + side + "' && gzip -1 -c big300 > s"}), 0);
            stream = readFile(b(side) + "/s");
        } else if (input == "big.zip") {
            QCOMPARE(tool("/bin/sh", {"-c", "cd '" + side + "' && zip -q -1 s.zip big300"}), 0);
            stream = readFile(b(side) + "/s.zip");
        } else {
            stream = readFile(b(side) + "/big300");
        }
        const QByteArray fifo = m_root + "/" + b(input);
        QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--tool-child", mode, QFile::decodeName(fifo)});
        QVERIFY(child.waitForStarted());
        int writer = -1;
        QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0, 20000);
        ::fcntl(writer, F_SETFL, 0);
        const QByteArray half = stream.left(stream.size() / 2);
        QCOMPARE(::write(writer, half.constData(), size_t(half.size())), ssize_t(half.size()));
        QTRY_VERIFY_WITH_TIMEOUT(toolHasWritten(m_root), 20000);
        const QList<pid_t> tools = childrenOf(pid_t(child.processId()));
        QCOMPARE(tools.size(), 1);

        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(20000));
        // The tool still has input to wait for: it would sit there, or write
        // on, if it outlived the program.
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(tools.front()), 20000);
        ::close(writer);
        QCOMPARE(visible(m_root), QStringList{input});
        QCOMPARE(leftovers(root).size(), 1);

        // The next run there (which makes a new work folder) removes it.
        ::unlink(fifo.constData());
        writeFile(m_root + "/small", "small\n");
        ScriptFeedback fb;
        if (mode == "compress") {
            QCOMPARE(createArchiveWith(ArchiveFormat::Gz, {m_root + "/small"}, m_root + "/small.gz", &fb),
                     RunStatus::Finished);
            QCOMPARE(visible(m_root), (QStringList{"small", "small.gz"}));
        } else {
            QCOMPARE(tool("/bin/sh", {"-c", "cd '" + root + "' && gzip small"}), 0);
            QCOMPARE(decompressArchives({m_root + "/small.gz"}, classFor, &fb), RunStatus::Finished);
            QCOMPARE(readFile(m_root + "/small/small"), QByteArray("small\n"));
        }
        QCOMPARE(leftovers(root), QStringList());
    }

    // On FAT through FUSE (no rename that refuses to replace, no modes):
    // Compress and Decompress give their results the final names all the
    // same, and a name already taken is never replaced.
    void onFat()
    {
        const QString mount = QFile::decodeName(m_root) + "/fat";
        auto fat = fusetest::FuseMount::fat(QFile::decodeName(m_root) + "/fat.img", mount);
        FUSETEST_REQUIRE(fat);
        const QByteArray src = makeSources();
        const QByteArray m = b(mount);
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat::Tgz, {src + "/sub"}, m + "/sub.tgz", &fb), RunStatus::Finished);
        QVERIFY(QDir().mkpath(mount + "/sub/kept"));
        QByteArray dest;
        QCOMPARE(decompressArchives({m + "/sub.tgz"}, classFor, &fb, &dest), RunStatus::Finished);
        QCOMPARE(dest, m + "/sub 1");
        QCOMPARE(readFile(dest + "/sub/deeper/two.txt"), QByteArray("two\n"));
        QVERIFY(QFileInfo(mount + "/sub/kept").isDir());
        QCOMPARE(fb.prompts, QStringList());
        QCOMPARE(leftovers(mount), QStringList());

        // ZIP, whose tool goes back over what it wrote (the FUSE FAT
        // driver refuses such writes): whole, and nothing beside it.
        QCOMPARE(createArchiveWith(ArchiveFormat::Zip, {src + "/sub"}, m + "/sub.zip", &fb), RunStatus::Finished);
        QCOMPARE(decompressArchives({m + "/sub.zip"}, classFor, &fb, &dest), RunStatus::Finished);
        QCOMPARE(readFile(dest + "/sub/deeper/two.txt"), QByteArray("two\n"));
        QCOMPARE(fb.prompts, QStringList());
        QCOMPARE(leftovers(mount), QStringList());
    }

    // Onto FAT through FUSE (files of up to 2 GiB), an archive holding a
    // larger file is refused before its tool starts: the file is named with
    // the reason, and nothing is written. The sizes are what the archive
    // states (sparse and made-up members: no gigabytes are written here).
    void tooLargeMemberRefusedOnFat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("make"); // shell, in the folder src holding small.txt
        QTest::addColumn<QString>("refused"); // the member named, or empty: decompressed
        // GNU tar's sparse member: its headers state its own size.
        QTest::newRow("sparse tar") << "big.tar"
                                    << "truncate -s 4400M big.img && tar --sparse -cf ../big.tar small.txt big.img"
                                    << "big.img";
        // A ZIP64 size in the central directory; its data is never read.
        QTest::newRow("zip64")
            << "big.zip"
            << "python3 -c \"import struct, zlib\n"
               "n = b'huge.bin'; d = zlib.compress(b'x')[2:-4]; u = 4400 << 20\n"
               "x = struct.pack('<HHQ', 1, 8, u)\n"
               "lh = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0x21, 0, len(d), 0xFFFFFFFF, len(n), len(x))\n"
               "cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x31e, 45, 0, 8, 0, 0x21, 0, len(d), 0xFFFFFFFF,"
               " len(n), len(x), 0, 0, 0, 0o100644 << 16, 0) + n + x\n"
               "out = lh + n + x + d\n"
               "open('../big.zip', 'wb').write(out + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd),"
               " len(out), 0))\""
            << "huge.bin";
        QTest::newRow("small zip") << "small.zip" << "zip -q ../small.zip small.txt" << "";
    }
    void tooLargeMemberRefusedOnFat()
    {
        QFETCH(QString, name);
        QFETCH(QString, make);
        QFETCH(QString, refused);
        const QString mount = QFile::decodeName(m_root) + "/fat";
        auto fat = fusetest::FuseMount::fat(QFile::decodeName(m_root) + "/fat.img", mount);
        FUSETEST_REQUIRE(fat);
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root) + "/src"));
        writeFile(m_root + "/src/small.txt", "small\n");
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + QFile::decodeName(m_root) + "/src' && " + make}), 0);
        QCOMPARE(tool("/bin/cp", {QFile::decodeName(m_root) + "/" + name, mount}), 0);
        const QByteArray archive = b(mount + "/" + name);

        ScriptFeedback fb;
        QByteArray dest;
        const RunStatus status = decompressArchives({archive}, classFor, &fb, &dest);
        QCOMPARE(leftovers(mount), QStringList());
        if (refused.isEmpty()) {
            QCOMPARE(status, RunStatus::Finished);
            QCOMPARE(fb.alerts, QStringList());
            QCOMPARE(readFile(dest + "/small.txt"), QByteArray("small\n"));
            return;
        }
        QCOMPARE(status, RunStatus::Failed);
        QCOMPARE(fb.titles, QStringList()); // the tool never started
        QCOMPARE(fb.prompts, QStringList());
        QCOMPARE(fb.alerts.size(), 1);
        const QString said = fb.alerts.front();
        QVERIFY2(said.startsWith("Decompression error|\"" + refused + "\"")
                     && said.contains("larger than the file system at the destination allows"),
                 qPrintable(said));
        QCOMPARE(visible(b(mount)), QStringList{name});
    }

    // Decompress onto FAT through FUSE moves the result's items out one by
    // one (the driver loses a renamed folder's content): every item keeps
    // its date there, and a run killed on the way leaves no half-full
    // result once the next start has run: that start fills it up. A file
    // the user put into the half-full result meanwhile is never replaced:
    // the archive's item of that name waits in the work folder, whose note
    // stays, until the name is free.
    void decompressOntoFatFillsTheResult_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<bool>("usersFile");
        QTest::newRow("whole run") << false << false;
        QTest::newRow("killed while moving") << true << false;
        QTest::newRow("killed while moving, the user adds a file") << true << true;
    }
    void decompressOntoFatFillsTheResult()
    {
        QFETCH(bool, killed);
        QFETCH(bool, usersFile);
        const QString mount = QFile::decodeName(m_root) + "/fat";
        auto fat = fusetest::FuseMount::fat(QFile::decodeName(m_root) + "/fat.img", mount);
        FUSETEST_REQUIRE(fat);
        const QString src = QFile::decodeName(m_root) + "/many";
        QVERIFY(QDir().mkpath(src + "/sub"));
        constexpr int kFiles = 60;
        QStringList names{"sub"};
        for (int i = 0; i < kFiles; ++i) {
            names << QStringLiteral("f%1.txt").arg(i);
            writeFile(b(src + "/" + names.back()), QByteArray::number(i) + '\n');
        }
        writeFile(b(src + "/sub/deep.txt"), "deep\n");
        names.sort();
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + src + "' && touch -d '2001-02-03 04:05:06' * sub/* && tar czf '" + mount
                                            + "/many.tgz' *"}),
                 0);
        const QByteArray archive = b(mount + "/many.tgz");
        const QDateTime stamp(QDate(2001, 2, 3), QTime(4, 5, 6));
        if (killed) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {"--tool-child", "decompress-pause", QFile::decodeName(archive)});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(60000));
            QCOMPARE(child.readAll(), QByteArray("mid\n"));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            QVERIFY(QDir(mount + "/many").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() < names.size());
            WorkFolder::installCleaner();
            if (usersFile) {
                // A file still in the work folder: the user's takes its name.
                const QStringList work = leftovers(mount);
                QCOMPARE(work.size(), 1);
                QDirIterator it(mount + '/' + work[0], {QStringLiteral("f*.txt")}, QDir::Files,
                                QDirIterator::Subdirectories);
                QVERIFY(it.hasNext());
                const QString waiting = QFileInfo(it.next()).fileName();
                writeFile(b(mount + "/many/" + waiting), "mine\n");
                removeLeftoverInstances();
                QCOMPARE(readFile(b(mount + "/many/" + waiting)), QByteArray("mine\n"));
                QCOMPARE(leftovers(mount), work);
                // Once the name is free, the next start puts the archive's
                // item there.
                QVERIFY(QFile::remove(mount + "/many/" + waiting));
            }
            removeLeftoverInstances();
        } else {
            ScriptFeedback fb;
            QCOMPARE(decompressArchives({archive}, classFor, &fb), RunStatus::Finished);
        }
        QCOMPARE(visible(b(mount)), (QStringList{"many", "many.tgz"}));
        QCOMPARE(leftovers(mount), QStringList());
        QStringList got = QDir(mount + "/many").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        got.sort();
        QCOMPARE(got, names);
        for (const QString &n : {QStringLiteral("f0.txt"), QStringLiteral("f%1.txt").arg(kFiles - 1),
                                 QStringLiteral("sub"), QStringLiteral("sub/deep.txt")})
            QCOMPARE(QFileInfo(mount + "/many/" + n).lastModified(), stamp);
        QCOMPARE(readFile(b(mount + "/many/sub/deep.txt")), QByteArray("deep\n"));
    }

    // Onto sshfs, which cannot set a symbolic link's own time: the link's
    // "Can't restore time" is a note told after the run, never a prompt
    // whose Stop discards a result in which every item was written.
    void linkTimeOnSshfsIsANote()
    {
        const QString mount = QFile::decodeName(m_root) + "/sshfs";
        QVERIFY(QDir().mkpath(mount));
        auto fs = fusetest::FuseMount::sshfs(mount);
        FUSETEST_REQUIRE(fs);
        const QString src = QFile::decodeName(m_root) + "/linked";
        QVERIFY(QDir().mkpath(src + "/m"));
        writeFile(b(src + "/m/a"), "a\n");
        QCOMPARE(::symlink("a", b(src + "/m/sym").constData()), 0);
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + src + "' && tar czf '" + mount + "/links.tgz' m"}), 0);
        ScriptFeedback fb;
        fb.answers = {1, 1}; // Stop, were anything asked
        QByteArray dest;
        QCOMPARE(decompressArchives({b(mount + "/links.tgz")}, classFor, &fb, &dest), RunStatus::Finished);
        QCOMPARE(fb.prompts, QStringList());
        QCOMPARE(readFile(dest + "/m/a"), QByteArray("a\n"));
        char target[16] = {};
        QCOMPARE(::readlink((dest + "/m/sym").constData(), target, sizeof target - 1), ssize_t(1));
        QCOMPARE(QByteArray(target), QByteArray("a"));
        // sshfs of this machine may keep link times after all: then nothing is said.
        qInfo() << "link time notes:" << fb.alerts;
        if (!fb.alerts.isEmpty())
            QVERIFY2(fb.alerts.size() == 1 && fb.alerts.first().startsWith("Link times not kept|")
                         && fb.alerts.first().endsWith("\nm/sym"),
                     qPrintable(fb.alerts.join('\n')));
        QCOMPARE(leftovers(mount), QStringList());
    }

    // A tgz without its gzip trailer, and one cut inside its data: bsdtar's
    // "(null)" and "Unknown error -1" are said in words, and Stop leaves
    // nothing.
    void cutTgzIsSaidInWords_data()
    {
        QTest::addColumn<int>("keep"); // bytes of the tgz kept: -8 all but its trailer, else half
        QTest::addColumn<QString>("said");
        QTest::newRow("no trailer") << -8 << ": the archive is damaged or cut short.";
        QTest::newRow("cut in its data") << 0 << "the archive is cut short: its gzip data ends too soon.";
    }
    void cutTgzIsSaidInWords()
    {
        QFETCH(int, keep);
        QFETCH(QString, said);
        const QString src = QFile::decodeName(m_root) + "/words";
        QVERIFY(QDir().mkpath(src + "/m"));
        writeFile(b(src + "/m/big.txt"), QByteArray(300000, 'x') + QByteArray::number(keep));
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + src + "' && tar czf ../whole.tgz m"}), 0);
        QVERIFY(tool("/bin/rm", {"-rf", src}) == 0);
        QByteArray tgz = readFile(m_root + "/whole.tgz");
        ::unlink((m_root + "/whole.tgz").constData());
        tgz = keep < 0 ? tgz.left(tgz.size() + keep) : tgz.left(tgz.size() / 2);
        writeFile(m_root + "/cut.tgz", tgz);
        ScriptFeedback fb;
        fb.answers = {1}; // Stop
        QCOMPARE(decompressArchives({m_root + "/cut.tgz"}, classFor, &fb), RunStatus::Failed);
        const QString all = (fb.prompts + fb.alerts).join('\n');
        QVERIFY2(all.contains(said), qPrintable(all));
        QVERIFY2(!all.contains(QLatin1String("(null)")) && !all.contains(QLatin1String("Unknown error")), qPrintable(all));
        QCOMPARE(visible(m_root), QStringList{"cut.tgz"});
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
    }

    // The items the tool refuses to write are each said in words: a path
    // through a link of the archive, a name climbing out, a hard link whose
    // target was not written; never the error numbers the tool tacks on
    // (": Success", ": No such file or directory", "Unknown error -1").
    void refusedItemsAreSaidInWords()
    {
        const QString r = QFile::decodeName(m_root);
        QVERIFY(QDir().mkpath(r + "/one/in") && QDir().mkpath(r + "/two/lnk") && QDir().mkpath(r + "/outside"));
        writeFile(b(r + "/one/in/x.txt"), "x\n");
        writeFile(b(r + "/one/in/a.txt"), "a\n");
        writeFile(b(r + "/two/lnk/through.txt"), "through\n");
        QVERIFY(QFile::link(r + "/outside", r + "/one/lnk"));
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + r + "/one' && ln in/a.txt hl && tar cf ../refused.tar lnk in/a.txt hl"
                                        " && tar --delete -f ../refused.tar in/a.txt"
                                        " && tar rf ../refused.tar -C ../two lnk/through.txt"
                                        " && cd in && tar rPf ../../refused.tar ../in/x.txt"}),
                 0);
        ScriptFeedback fb;
        fb.answers = {1}; // Stop
        QCOMPARE(decompressArchives({m_root + "/refused.tar"}, classFor, &fb), RunStatus::Failed);
        const QString all = (fb.prompts + fb.alerts).join('\n');
        for (const char *said : {"lnk/through.txt: not written: its path leads through a symbolic link",
                                 "hl: not written: it is a hard link to \u201cin/a.txt\u201d, which was not written.",
                                 "../in/x.txt: not written: its name leads out of the folder"})
            QVERIFY2(all.contains(QString::fromUtf8(said)), qPrintable(all));
        for (const char *noise : {": Success", "No such file or directory", "Unknown error"})
            QVERIFY2(!all.contains(QLatin1String(noise)), qPrintable(all));
        QVERIFY(QDir(r + "/outside").isEmpty());
    }

    // A cut .gz, .tar.gz or .bz2 (decompressed as one file) says that the
    // file is cut short, in words, not the tool's "unexpected end of file";
    // Stop leaves nothing.
    void cutCompressedFileIsSaidInWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("said");
        QTest::newRow("gz") << "cut.gz" << "The file is cut short: its gzip data ends too soon.";
        QTest::newRow("tar.gz") << "cut.tar.gz" << "cut short: its gzip data ends too soon.";
        QTest::newRow("bz2") << "cut.bz2" << "The file is cut short: its bzip2 data ends too soon.";
    }
    void cutCompressedFileIsSaidInWords()
    {
        QFETCH(QString, name);
        QFETCH(QString, said);
        QFile random("/dev/urandom");
        QVERIFY(random.open(QIODevice::ReadOnly));
        writeFile(m_root + "/data", random.read(200000));
        const QString root = QFile::decodeName(m_root);
        const QString make = name.endsWith("bz2") ? "bzip2 -c data > whole" : "gzip -c data > whole";
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + root + "' && " + make + " && rm data"}), 0);
        const QByteArray whole = readFile(m_root + "/whole");
        ::unlink((m_root + "/whole").constData());
        writeFile(m_root + "/" + b(name), whole.left(whole.size() / 2));
        ScriptFeedback fb;
        fb.answers = {1}; // Stop
        QVERIFY(decompressArchives({m_root + "/" + b(name)}, classFor, &fb) != RunStatus::Finished);
        const QString all = (fb.prompts + fb.alerts).join('\n');
        QVERIFY2(all.contains(said), qPrintable(all));
        QVERIFY2(!all.contains(QLatin1String("unexpected end of file")), qPrintable(all));
        QCOMPARE(visible(m_root), QStringList{name});
        QCOMPARE(leftovers(root), QStringList());
    }

    // Two tars joined end to end: the panel lists the items of both, and
    // Decompress makes both, plain and compressed.
    void joinedTarsMakeBothParts_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("tar") << "tar";
        QTest::newRow("tgz") << "tgz";
    }
    void joinedTarsMakeBothParts()
    {
        QFETCH(QString, ext);
        const QString r = QFile::decodeName(m_root);
        QVERIFY(QDir().mkpath(r + "/src/p1") && QDir().mkpath(r + "/src/p2"));
        writeFile(b(r + "/src/p1/one"), "one\n");
        writeFile(b(r + "/src/p2/two"), "two\n");
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + r + "/src' && tar cf ../a.tar p1 && tar cf ../b.tar p2 && cd .. && cat a.tar "
                                        "b.tar > joined.tar && rm -rf a.tar b.tar src"
                                        + QString(ext == "tgz" ? " && gzip -c joined.tar > joined.tgz && rm joined.tar" : "")}),
                 0);
        const QByteArray archive = m_root + "/joined." + b(ext);
        if (ext == "tar") {
            auto opened = KSArchive::openQuietly<TARArchive>(QFile::decodeName(archive));
            QVERIFY(opened);
            const std::shared_ptr<KSArchive> a = *opened;
            const auto rows = a->directoryContentsAtPath(QStringLiteral("/"));
            QVERIFY(rows);
            QStringList names;
            for (const RowRecord &row : *rows)
                names << row.name;
            names.sort();
            QCOMPARE(names, (QStringList{"p1", "p2"}));
        }
        ScriptFeedback fb;
        QByteArray dest;
        QCOMPARE(decompressArchives({archive}, classFor, &fb, &dest), RunStatus::Finished);
        QCOMPARE(fb.prompts + fb.alerts, QStringList());
        QCOMPARE(readFile(dest + "/p1/one"), QByteArray("one\n"));
        QCOMPARE(readFile(dest + "/p2/two"), QByteArray("two\n"));
    }

    // Only a work folder that is provably ours and whose run has ended is
    // removed: never a look-alike of the user's, nor a live run's.
    void leftoverRemovalKeepsWhatIsNotProvablyOurs()
    {
        const Fd dir(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(dir.valid());
        const auto live = WorkFolder::create(dir.get());
        QVERIFY(live);
        writeFile(m_root + "/" + live->name() + "/data", "being written");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root + "/.paneflux-notes.work/sub")));
        writeFile(m_root + "/.paneflux-notes.work/sub/mine", "mine");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root + "/.paneflux-abc.work")));
        writeFile(m_root + "/.paneflux-abc.work/.paneflux-owner", "something of the user's\n");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root + "/.paneflux-other.work")));
        writeFile(m_root + "/.paneflux-other.work/.paneflux-owner", "Paneflux work folder\nhost elsewhere.example\n");
        writeFile(m_root + "/.paneflux-f1le.work", "a file");
        const QStringList before = leftovers(QFile::decodeName(m_root));
        QCOMPARE(before.size(), 5);
        QCOMPARE(WorkFolder::removeLeftovers(dir.get()), 0);
        QCOMPARE(leftovers(QFile::decodeName(m_root)), before);
        QCOMPARE(readFile(m_root + "/" + live->name() + "/data"), QByteArray("being written"));
        QCOMPARE(readFile(m_root + "/.paneflux-notes.work/sub/mine"), QByteArray("mine"));
    }

    // A run killed once its work folder is made leaves that folder, which
    // the next start, or the next run in that folder, removes: the very
    // folder its note names. Copies the user made of it (cp -a, a file of
    // the user's put inside) stay: one under a fresh name of the same
    // shape, and one put under its own name once it was moved away.
    void killedRunsWorkFolderGoesButCopiesStay_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<bool>("copied"); // a copy in the leftover's place
        QTest::newRow("next start") << "start" << false;
        QTest::newRow("next run") << "run" << false;
        QTest::newRow("a copy in its place, next start") << "start" << true;
        QTest::newRow("a copy in its place, next run") << "run" << true;
    }
    void killedRunsWorkFolderGoesButCopiesStay()
    {
        QFETCH(QString, by);
        QFETCH(bool, copied);
        const QString root = QFile::decodeName(m_root);
        writeFile(m_root + "/one", "one\n");
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + root + "' && gzip one"}), 0);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--tool-child", "decompress-noted", root + "/one.gz"});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readAll(), QByteArray("noted\n"));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        const QStringList left = leftovers(root);
        QCOMPARE(left.size(), 1);
        const QString leftover = root + "/" + left.front();

        // The user's copies, with the leftover's owner, mode and times.
        QStringList kept{".paneflux-userscopy1.work"};
        QCOMPARE(QProcess::execute("cp", {"-a", leftover, root + "/" + kept.front()}), 0);
        writeFile(m_root + "/" + b(kept.front()) + "/mine", "mine\n");
        QVERIFY(QDir().mkpath(root + "/moved"));
        if (copied) {
            QVERIFY(QDir().rename(leftover, root + "/moved/" + left.front()));
            QCOMPARE(QProcess::execute("cp", {"-a", root + "/moved/" + left.front(), leftover}), 0);
            writeFile(b(leftover) + "/mine", "mine too\n");
            kept << left.front();
        }
        kept.sort();

        if (by == "start") {
            WorkFolder::installCleaner();
            removeLeftoverInstances();
        } else {
            writeFile(m_root + "/two", "two\n");
            QCOMPARE(tool("/bin/sh", {"-c", "cd '" + root + "' && gzip two"}), 0);
            ScriptFeedback fb;
            QCOMPARE(decompressArchives({m_root + "/two.gz"}, classFor, &fb), RunStatus::Finished);
        }
        QCOMPARE(leftovers(root), kept);
        QCOMPARE(readFile(m_root + "/.paneflux-userscopy1.work/mine"), QByteArray("mine\n"));
        if (copied) {
            QCOMPARE(readFile(b(leftover) + "/mine"), QByteArray("mine too\n"));
            QVERIFY(QFileInfo(root + "/moved/" + left.front()).isDir());
        }
    }

    // An archive made inside a folder it packs holds only the user's items:
    // the run's work folder lies beside the sources, not in them, and goes.
    void archiveInsideAPackedFolderHoldsOnlyTheUsersItems_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("zip") << int(ArchiveFormat::Zip) << "zip" << QStringList{"/usr/bin/unzip", "-Z1"};
        QTest::newRow("tar") << int(ArchiveFormat::Tar) << "tar" << QStringList{"/usr/bin/tar", "-tf"};
        QTest::newRow("tar.gz") << int(ArchiveFormat::Tgz) << "tgz" << QStringList{"/usr/bin/tar", "-tzf"};
    }
    void archiveInsideAPackedFolderHoldsOnlyTheUsersItems()
    {
        QFETCH(int, format);
        QFETCH(QString, ext);
        QFETCH(QStringList, list);
        const QByteArray src = makeSources();
        const QByteArray archive = src + "/sub/deeper/out." + b(ext);
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat(format), {src + "/sub"}, archive, &fb), RunStatus::Finished);
        QVERIFY2(fb.prompts.isEmpty(), qPrintable(fb.prompts.join('\n')));
        QByteArray listing;
        QCOMPARE(tool(list.at(0), {list.at(1), QFile::decodeName(archive)}, &listing), 0);
        QStringList names = QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts);
        names.sort();
        QCOMPARE(names, (QStringList{"sub/", "sub/deeper/", "sub/deeper/two.txt", "sub/one.txt"}));
        for (const QByteArray &dir : {src, src + "/sub", src + "/sub/deeper"})
            QCOMPARE(leftovers(QFile::decodeName(dir)), QStringList());

    }

    // No archive keeps comments and labels: a Compress of items that carry
    // them says so once, naming the first and counting the others; one of
    // items without them says nothing.
    void unkeptCommentsAndLabelsAreToldOnce_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("zip") << int(ArchiveFormat::Zip);
        QTest::newRow("tar") << int(ArchiveFormat::Tar);
    }
    void unkeptCommentsAndLabelsAreToldOnce()
    {
        QFETCH(int, format);
        const QByteArray src = makeSources();
        ScriptFeedback plain;
        QCOMPARE(createArchiveWith(ArchiveFormat(format), {src + "/sub"}, m_root + "/plain.a", &plain), RunStatus::Finished);
        QCOMPARE(plain.alerts, QStringList());
        if (::lsetxattr((src + "/sub/deeper/two.txt").constData(), "user.xdg.comment", "note", 4, 0) != 0)
            QSKIP("no user attributes on this file system");
        QCOMPARE(::lsetxattr((src + "/sub/deeper").constData(), "user.paneflux.label", "3", 1, 0), 0);
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat(format), {src + "/sub"}, m_root + "/noted.a", &fb), RunStatus::Finished);
        QCOMPARE(fb.alerts, QStringList{"Compressed without comments and labels|\"deeper\" and 1 other item\n"
                                        "The archive cannot keep them."});
    }

    // Decompress says why in words of its own where the tool would not: an
    // encrypted ZIP (the tool cannot be given a password), a ZIP cut short
    // anywhere (the tool says "(null)", or nothing when only the directory
    // is cut). A pax tar whose names are not UTF-8 arrives whole without a
    // word, as bsdtar writes each under its stored bytes.
    void zipThatCannotBeUnpackedSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said"); // the alert's start after "Decompression error|"
        QTest::newRow("encrypted") << "encrypted" << "\"x.zip\" is protected with a password, which Decompress cannot ask for.";
        QTest::newRow("cut in a header") << "40" << "\"x.zip\" cannot be read: ";
        QTest::newRow("cut after a header") << "70" << "\"x.zip\" cannot be read: ";
        QTest::newRow("cut in its directory") << "-30" << "\"x.zip\" cannot be read: ";
    }
    void zipThatCannotBeUnpackedSaysWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QByteArray src = m_root + "/src";
        QVERIFY(QDir().mkpath(QFile::decodeName(src)));
        writeFile(src + "/a.txt", "hello\n");
        writeFile(src + "/b.txt", "world\n");
        const QString zip = QFile::decodeName(m_root + "/x.zip");
        QStringList args{"-q", "-j", zip, QFile::decodeName(src + "/a.txt"), QFile::decodeName(src + "/b.txt")};
        if (kind == "encrypted")
            args = QStringList{"-P", "secret"} + args;
        QCOMPARE(tool("/usr/bin/zip", args), 0);
        QVERIFY(tool("/bin/rm", {"-rf", QFile::decodeName(src)}) == 0);
        if (kind != "encrypted") {
            const QByteArray whole = readFile(m_root + "/x.zip");
            const int keep = kind.toInt() > 0 ? kind.toInt() : int(whole.size()) + kind.toInt();
            writeFile(m_root + "/x.zip", whole.left(keep));
        }
        ScriptFeedback fb;
        QCOMPARE(decompressArchives({m_root + "/x.zip"}, classFor, &fb), RunStatus::Failed);
        QCOMPARE(fb.prompts, QStringList());
        QCOMPARE(fb.alerts.size(), 1);
        QVERIFY2(fb.alerts.first().startsWith("Decompression error|" + said) && !fb.alerts.first().contains("(null)"),
                 qPrintable(fb.alerts.first()));
        QCOMPARE(visible(m_root), QStringList{"x.zip"});
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
    }

    // A file no class unpacks (a tar compressed with xz) is said, not
    // passed over without a word, and nothing is made beside it.
    void unknownFormatSaysWhy()
    {
        const QByteArray src = m_root + "/src";
        QVERIFY(QDir().mkpath(QFile::decodeName(src)));
        writeFile(src + "/a.txt", "hello\n");
        QCOMPARE(tool("/usr/bin/tar", {"-C", QFile::decodeName(m_root), "-cJf", QFile::decodeName(m_root + "/x.tar.xz"), "src"}), 0);
        QVERIFY(tool("/bin/rm", {"-rf", QFile::decodeName(src)}) == 0);
        ScriptFeedback fb;
        QCOMPARE(decompressArchives({m_root + "/x.tar.xz"}, classFor, &fb), RunStatus::Failed);
        QCOMPARE(fb.alerts.size(), 1);
        QVERIFY2(fb.alerts.first().startsWith(QString::fromUtf8("Decompression error|\u201cx.tar.xz\u201d cannot be decompressed")),
                 qPrintable(fb.alerts.first()));
        QCOMPARE(visible(m_root), QStringList{"x.tar.xz"});
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
        QVERIFY(QFile::remove(QFile::decodeName(m_root + "/x.tar.xz")));
    }

    void paxNamesThatAreNotUtf8ArriveWithoutAWord()
    {
        const QByteArray src = m_root + "/src";
        QVERIFY(::mkdir(src.constData(), 0755) == 0 && ::mkdir((src + "/d\xe9").constData(), 0755) == 0);
        writeFile(src + "/caf\xe9.txt", "cafe\n");
        writeFile(src + "/d\xe9/x\xe9", "x\n");
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + QFile::decodeName(src) + "' && /usr/bin/tar --format=pax -cf ../names.tar ./*"}), 0);
        ScriptFeedback fb;
        QByteArray dest;
        QCOMPARE(decompressArchives({m_root + "/names.tar"}, classFor, &fb, &dest), RunStatus::Finished);
        QCOMPARE(fb.prompts, QStringList());
        QCOMPARE(fb.alerts, QStringList());
        QCOMPARE(readFile(dest + "/caf\xe9.txt"), QByteArray("cafe\n"));
        QCOMPARE(readFile(dest + "/d\xe9/x\xe9"), QByteArray("x\n"));
    }

    void replacesFileButNeverFolder()
    {
        const QByteArray src = makeSources();
        writeFile(m_root + "/a.zip", "old");
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat::Zip, {src + "/sub"}, m_root + "/a.zip", &fb), RunStatus::Finished);
        QCOMPARE(tool("/usr/bin/unzip", {"-t", QFile::decodeName(m_root + "/a.zip")}), 0);

        QDir().mkpath(QFile::decodeName(m_root + "/d.zip/inside"));
        ScriptFeedback refused;
        QCOMPARE(createArchiveWith(ArchiveFormat::Zip, {src + "/sub"}, m_root + "/d.zip", &refused), RunStatus::Failed);
        QCOMPARE(refused.prompts, QStringList{"Cannot create archive file at this location"});
        QVERIFY(QFileInfo(QFile::decodeName(m_root + "/d.zip/inside")).isDir());
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
    }

    // zip only warns about a chosen item it cannot find, and ends well;
    // what it stored is checked against the sources, so the archive
    // without that item is not made, and the user is told which is
    // missing. A tool's failure is reported and its Stop answer leaves
    // nothing.
    void zipMissingItemMakesNoArchive()
    {
        const QByteArray src = makeSources();
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat::Zip, {src + "/sub", src + "/not-there"}, m_root + "/w.zip", &fb),
                 RunStatus::Failed);
        QCOMPARE(fb.prompts.size(), 1);
        QVERIFY2(fb.prompts.front().contains("not-there"), qPrintable(fb.prompts.front()));
        QVERIFY(!QFileInfo::exists(QFile::decodeName(m_root + "/w.zip")));
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());
    }

    void failedToolIsNoSuccess()
    {
        const QByteArray src = makeSources();
        ScriptFeedback fb;
        fb.answers = {1}; // Stop
        QCOMPARE(createArchiveWith(ArchiveFormat::Tar, {src + "/not-there"}, m_root + "/f.tar", &fb),
                 RunStatus::Stopped);
        QCOMPARE(fb.prompts.size(), 1);
        QVERIFY2(fb.prompts.front().contains("not-there"), qPrintable(fb.prompts.front()));
        QVERIFY(!fb.prompts.front().startsWith("/usr/bin/tar:"));
        QVERIFY(!QFile::exists(QFile::decodeName(m_root + "/f.tar")));
        QCOMPARE(leftovers(QFile::decodeName(m_root)), QStringList());

        // zip with nothing to do writes only warnings and exits with 12:
        // the status is the failure the user is told about.
        ScriptFeedback nothing;
        nothing.answers = {1};
        QVERIFY(createArchiveWith(ArchiveFormat::Zip, {src + "/not-there"}, m_root + "/n.zip", &nothing)
                != RunStatus::Finished);
        QCOMPARE(nothing.prompts.size(), 1);
        QVERIFY2(nothing.prompts.front().contains("Nothing to do"), qPrintable(nothing.prompts.front()));
        QVERIFY(!QFile::exists(QFile::decodeName(m_root + "/n.zip")));
    }

    // Error texts arriving one after another: Ignore asks again, Ignore All
    // silences the rest of the run.
    void ignoreAndIgnoreAll_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("promptCount");
        QTest::addColumn<int>("status");
        QTest::newRow("Ignore") << QList<int>{2, 2, 2} << 3 << int(RunStatus::Finished);
        QTest::newRow("Ignore All") << QList<int>{3} << 1 << int(RunStatus::Finished);
        QTest::newRow("Stop") << QList<int>{1} << 1 << int(RunStatus::Stopped);
    }
    void ignoreAndIgnoreAll()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, promptCount);
        QFETCH(int, status);
        ScriptFeedback fb;
        fb.answers = answers;
        ToolRun run(&fb);
        ToolCommand c;
        c.program = "/bin/sh";
        c.arguments = {"-c", "echo one >&2; sleep 0.3; echo two >&2; sleep 0.3; echo three >&2; sleep 0.3; exit 1"};
        QCOMPARE(int(run.run(c, ToolRun::Progress::Lines)), status);
        QCOMPARE(fb.prompts.size(), promptCount);
        QCOMPARE(fb.prompts.front().trimmed(), QString("one"));
    }

    void toolThatCannotStartEndsTheWait()
    {
        ScriptFeedback fb;
        ToolRun run(&fb);
        ToolCommand c;
        c.program = "/nonexistent/archiver";
        QCOMPARE(run.run(c, ToolRun::Progress::Lines), RunStatus::Failed);
        QCOMPARE(fb.prompts.size(), 1);
        QVERIFY(fb.prompts.front().startsWith("Cannot start /nonexistent/archiver"));
    }

    // Decompress: "name", then "name 1", "name 2"; the first archive only;
    // an unclaimed extension does nothing; ".tar.gz" leaves the tar file.
    void decompressDestinations()
    {
        const QByteArray src = makeSources();
        const QByteArray zip = m_root + "/pack.zip";
        ScriptFeedback fb;
        QCOMPARE(createArchiveWith(ArchiveFormat::Zip, {src + "/sub"}, zip, &fb), RunStatus::Finished);
        QCOMPARE(createArchiveWith(ArchiveFormat::Tar, {src + "/sub"}, m_root + "/second.tar", &fb),
                 RunStatus::Finished);
        writeFile(m_root + "/pack", "a file in the way");
        for (const QByteArray expected : {QByteArray("pack 1"), QByteArray("pack 2")}) {
            QByteArray dest;
            QCOMPARE(decompressArchives({zip, m_root + "/second.tar"}, classFor, &fb, &dest), RunStatus::Finished);
            QCOMPARE(dest, m_root + "/" + expected);
            QCOMPARE(readFile(dest + "/sub/deeper/two.txt"), QByteArray("two\n"));
        }
        QVERIFY(!QFile::exists(QFile::decodeName(m_root + "/second")));

        writeFile(m_root + "/notes.xyz", "text");
        ScriptFeedback quiet;
        QCOMPARE(decompressArchives({m_root + "/notes.xyz"}, classFor, &quiet), RunStatus::Failed);
        // Said, in one alert; nothing is made.
        QVERIFY(quiet.titles.isEmpty() && quiet.prompts.isEmpty());
        QCOMPARE(quiet.alerts.size(), 1);
        QVERIFY(!QFile::exists(QFile::decodeName(m_root + "/notes")));

        // A gzip of a tar file unpacks to the tar file.
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + QFile::decodeName(m_root) + "' && gzip -k second.tar"}), 0);
        QByteArray dest;
        QCOMPARE(decompressArchives({m_root + "/second.tar.gz"}, classFor, &fb, &dest), RunStatus::Finished);
        QCOMPARE(readFile(dest + "/second.tar"), readFile(m_root + "/second.tar"));
    }

    // Decompress writes every name's exact bytes, whatever the format ("\xff"
    // and a line feed included, two names that differ only there stay two),
    // and says which item it could not write instead of ending quietly.
    void decompressKeepsNameBytes_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("zip") << "zip";
        QTest::newRow("tar") << "tar";
        QTest::newRow("tgz") << "tgz";
    }
    void decompressKeepsNameBytes()
    {
        QFETCH(QString, ext);
        // Made by hand with exact names: two names too long for any folder
        // come last, so everything before them is written.
        const QString py = QStringLiteral(
            "import io, struct, sys, tarfile, zlib\n"
            "names = [b'a\\xffb', b'ab', b'new\\nline', b'caf\\xe9.txt', b'L' * 300, b'M' * 300]\n"
            "ext = sys.argv[1]\n"
            "if ext == 'zip':\n"
            "    out = b''; cd = b''\n"
            "    for n in names:\n"
            "        d = n; crc = zlib.crc32(d)\n"
            "        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x31e, 20, 0, 0, 0, 0x21, crc, len(d), len(d),"
            " len(n), 0, 0, 0, 0, 0o100644 << 16, len(out)) + n\n"
            "        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, crc, len(d), len(d), len(n), 0) + n + d\n"
            "    open('names.zip', 'wb').write(out + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(names),"
            " len(names), len(cd), len(out), 0))\n"
            "else:\n"
            "    t = tarfile.open('names.' + ext, 'w:gz' if ext == 'tgz' else 'w', format=tarfile.GNU_FORMAT,"
            " encoding='utf-8', errors='surrogateescape')\n"
            "    for n in names:\n"
            "        i = tarfile.TarInfo(n.decode('utf-8', 'surrogateescape')); i.size = len(n)\n"
            "        t.addfile(i, io.BytesIO(n))\n"
            "    t.close()\n");
        QCOMPARE(tool("/bin/sh", {"-c", "cd '" + QFile::decodeName(m_root) + "' && python3 -c \"$0\" " + ext, py}), 0);
        ScriptFeedback fb;
        QByteArray dest;
        const RunStatus status = decompressArchives({m_root + "/names." + ext.toLatin1()}, classFor, &fb, &dest);
        QCOMPARE(dest, m_root + "/names");
        const auto written = tree(dest);
        QCOMPARE(written.keys(), (QList<QByteArray>{"/ab", "/a\xff" "b", "/caf\xe9.txt", "/new\nline"}));
        for (auto it = written.begin(); it != written.end(); ++it)
            QCOMPARE(it.value(), it.key().mid(1));
        // The items that could not be written are named in one error prompt,
        // whole, however the tool wrote its text (answered Ignore: the rest
        // stays).
        QCOMPARE(status, RunStatus::Finished);
        QCOMPARE(fb.prompts.size(), 1);
        const QString said = fb.prompts.front();
        QVERIFY2(said.contains("LLLL") && said.contains("MMMM") && !said.contains("bsdtar:"), qPrintable(said));
    }

    void defaultPath_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one file") << QStringList{"/home/u/report.txt"} << "zip" << "/home/u/report.zip";
        QTest::newRow("one file, tgz") << QStringList{"/home/u/report.txt"} << "tgz" << "/home/u/report.tgz";
        QTest::newRow("one folder") << QStringList{"/home/u/Photos"} << "tar" << "/home/u/Photos.tar";
        QTest::newRow("three in a folder") << QStringList{"/home/u/a", "/home/u/b.c", "/home/u/d"} << "zip"
                                           << "/home/u/u.zip";
        QTest::newRow("in the root") << QStringList{"/a", "/b"} << "bz2" << "/Archive.bz2";
        QTest::newRow("dot in a folder name") << QStringList{"/x.d/file"} << "gz" << "/x.d/file.gz";
        QTest::newRow("hidden file") << QStringList{"/x/.profile"} << "zip" << "/x/.profile.zip";
    }
    void defaultPath()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, ext);
        QFETCH(QString, expected);
        QCOMPARE(replaceExtension(defaultArchivePath(sources), ext), expected);
        // A change of format replaces the extension again.
        QCOMPARE(replaceExtension(replaceExtension(defaultArchivePath(sources), "tbz"), ext), expected);
    }
};

// The program side of the kill test: a Decompress of the archive, or a
// Compress of the file to gzip, to be killed while its tool runs.
static int toolChild(const QString &mode, const QByteArray &path)
{
    ScriptFeedback fb;
    if (mode == QLatin1String("decompress-pause")) {
        // Killed by the test once some items are in the result.
        static int moved = 0;
        WorkFolder::setMovedHookForTesting([] {
            if (++moved != 20)
                return;
            std::fputs("mid\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
    }
    if (mode == QLatin1String("decompress-noted")) {
        // Killed by the test once its work folder is made and noted.
        WorkFolder::setNotedHookForTesting([] {
            std::fputs("noted\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
    }
    if (mode == QLatin1String("compress"))
        return createArchiveWith(ArchiveFormat::Gz, {path}, path + ".gz", &fb) == RunStatus::Finished ? 0 : 1;
    return decompressArchives({path}, classFor, &fb) == RunStatus::Finished ? 0 : 1;
}

int main(int argc, char **argv)
{
    // The child keeps the parent's private folders: a killed child could
    // not remove its own.
    const bool child = argc == 4 && std::strcmp(argv[1], "--tool-child") == 0;
    if (!child)
        pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    if (child)
        return toolChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]));
    TestArchiveTools tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_archivetools.moc"
