#include "opstest.h"
#include "fusemount.h"

#include "base/heldfolder.h"
#include "base/posix.h"
#include "operations/copyengine.h"
#include "operations/ksfolderiterator.h"
#include "operations/kspathiterator.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/xattr.h>

using pf::CopyEngine;
using namespace optest;

namespace {

// The names in folder that look like partial files, sorted.
QStringList partialFiles(const QString &folder)
{
    QStringList out;
    for (const QString &n : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (n.startsWith(".paneflux-") && n.endsWith(".part"))
            out << n;
    return out;
}

bool appendTo(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(data) == data.size();
}

// The same length, other bytes, a new modification time.
bool rewriteStart(const QString &path)
{
    const int fd = ::open(enc(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, "changed", 7, 0) == 7 && ::futimens(fd, nullptr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

class TestCopyEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Small files go in unnamed and are linked in; big ones through a
    // partial file: both keep everything and never replace.
    void copyKeepsDataModeTimesAndAttributes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("big") << 3 * 1024 * 1024 + 17;
        QTest::newRow("small") << 100 * 1000 + 3;
        QTest::newRow("empty") << 0;
    }
    void copyKeepsDataModeTimesAndAttributes()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString src = dir.filePath("src.bin"), dst = dir.filePath("dst.bin");
        QByteArray data(size, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        QVERIFY(writeFile(src, data, 0751));
        const struct timespec times[2] = {{1000000000, 5}, {1200000000, 123456789}};
        QCOMPARE(::utimensat(AT_FDCWD, enc(src).constData(), times, 0), 0);
        const bool xattrs = ::setxattr(enc(src).constData(), "user.test", "v1", 2, 0) == 0;

        std::atomic<quint64> bytes{0};
        std::atomic<bool> go{true};
        CopyEngine::Control ctl;
        ctl.bytes = &bytes;
        ctl.keepGoing = &go;
        ctl.chunkSize = 1 << 20; // several chunks
        QVERIFY(CopyEngine::copyFile(enc(src), enc(dst), false, ctl).ok());
        const struct stat st = statOf(dst); // before reading it changes the access time
        QCOMPARE(readFile(dst), data);
        QCOMPARE(bytes.load(), quint64(data.size()));
        QCOMPARE(modeOf(dst), mode_t(0751));
        QCOMPARE(st.st_mtim.tv_sec, 1200000000);
        QCOMPARE(st.st_mtim.tv_nsec, 123456789);
        QCOMPARE(st.st_atim.tv_sec, 1000000000);
        if (xattrs) {
            char v[8] = {};
            QCOMPARE(::getxattr(enc(dst).constData(), "user.test", v, sizeof v), ssize_t(2));
            QCOMPARE(QByteArray(v), QByteArray("v1"));
        }
        // Something at the target: nothing is touched.
        QVERIFY(writeFile(dst, "keep"));
        auto s = CopyEngine::copyFile(enc(src), enc(dst), false, ctl);
        QCOMPARE(s.err, EEXIST);
        QCOMPARE(s.stage, CopyEngine::Status::Target);
        QCOMPARE(readFile(dst), QByteArray("keep"));
        // A link at the target is not followed, nor replaced.
        QVERIFY(QFile::remove(dst));
        QCOMPARE(::symlink("elsewhere", enc(dst).constData()), 0);
        s = CopyEngine::copyFile(enc(src), enc(dst), false, ctl);
        QCOMPARE(s.err, EEXIST);
        QVERIFY(QFileInfo(dst).isSymLink() && !exists(dir.filePath("elsewhere")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"dst.bin", "src.bin"}));
    }

    // Files looked up by name in folders held open: a name that is not
    // UTF-8, in folders reached by other paths than the ones given.
    void copyBetweenHeldFolders()
    {
        QTemporaryDir dir;
        const QByteArray root = enc(dir.path());
        QVERIFY(QDir().mkpath(dir.filePath("a")) && QDir().mkpath(dir.filePath("b")));
        const QByteArray name = "caf\xe9 \xff";
        QVERIFY(writeRaw(root + "/a/" + name, "bytes"));
        pf::posix::HeldFolder from, to;
        const int srcDir = from.open(root + "/a"), dstDir = to.open(root + "/b");
        QVERIFY(srcDir >= 0 && dstDir >= 0);
        QCOMPARE(from.open(root + "/a"), srcDir); // held, not opened again
        // The folder moves away: the held one is still the folder meant.
        QCOMPARE(::rename((root + "/b").constData(), (root + "/b2").constData()), 0);
        CopyEngine::Control ctl;
        QVERIFY(CopyEngine::copyFileAt(srcDir, name.constData(), dstDir, root + "/b/" + name, false, ctl).ok());
        QCOMPARE(readRaw(root + "/b2/" + name), QByteArray("bytes"));
        auto s = CopyEngine::copyFileAt(srcDir, name.constData(), dstDir, root + "/b/" + name, false, ctl);
        QCOMPARE(s.err, EEXIST);
        QCOMPARE(s.stage, CopyEngine::Status::Target);
        s = CopyEngine::copyFileAt(srcDir, "missing", dstDir, root + "/b/missing", false, ctl);
        QCOMPARE(s.err, ENOENT);
        QCOMPARE(s.stage, CopyEngine::Status::Source);
        QCOMPARE(to.open(root + "/nowhere"), -1);
        QCOMPARE(CopyEngine::removeTree(root), 0);
    }

    void sparseFileStaysSparse()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("sparse"), dst = dir.filePath("copy");
        {
            int fd = ::open(enc(src).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::pwrite(fd, "head", 4, 0), ssize_t(4));
            QCOMPARE(::pwrite(fd, "middle", 6, 64 << 20), ssize_t(6));
            QCOMPARE(::ftruncate(fd, 200 << 20), 0); // a trailing hole too
            ::close(fd);
        }
        std::atomic<quint64> bytes{0};
        CopyEngine::Control ctl;
        ctl.bytes = &bytes;
        QVERIFY(CopyEngine::copyFile(enc(src), enc(dst), false, ctl).ok());
        const struct stat s = statOf(src), d = statOf(dst);
        QCOMPARE(d.st_size, s.st_size);
        QVERIFY2(d.st_blocks <= s.st_blocks + 64, "the copy filled the holes");
        QCOMPARE(bytes.load(), quint64(s.st_size)); // holes count as done
        QFile f(dst);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(4), QByteArray("head"));
        QVERIFY(f.seek(64 << 20));
        QCOMPARE(f.read(6), QByteArray("middle"));
    }

    // A source on a FUSE file system that does not say where its holes are
    // (it answers the whole file as data): the zero blocks are found by
    // reading, and become holes again at the target.
    void holesOfASourceThatDoesNotSayWhereTheyAre()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath("real"), src = dir.filePath("fuse/sparse"), dst = dir.filePath("copy");
        QVERIFY(QDir().mkpath(real));
        const QByteArray data(40 * 1024, 'd');
        {
            int fd = ::open(enc(real + "/sparse").constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::pwrite(fd, data.constData(), size_t(data.size()), 0), ssize_t(data.size()));
            // Not on a block boundary, with a short run of zeros inside.
            QCOMPARE(::pwrite(fd, data.constData(), 20000, (24 << 20) + 1000), ssize_t(20000));
            QCOMPARE(::pwrite(fd, data.constData(), 20000, (24 << 20) + 30000), ssize_t(20000));
            QCOMPARE(::ftruncate(fd, 64 << 20), 0); // a trailing hole too
            ::close(fd);
        }
        auto fuse = fusetest::FuseMount::bind(real, dir.filePath("fuse"));
        FUSETEST_REQUIRE(fuse);
        std::atomic<quint64> bytes{0};
        CopyEngine::Control ctl;
        ctl.bytes = &bytes;
        ctl.chunkSize = 4 << 20;
        QVERIFY(CopyEngine::copyFile(enc(src), enc(dst), false, ctl).ok());
        const struct stat d = statOf(dst);
        QCOMPARE(d.st_size, off_t(64 << 20));
        QVERIFY2(d.st_blocks < 2048, qPrintable(QString("the copy took %1 blocks").arg(d.st_blocks)));
        QCOMPARE(bytes.load(), quint64(64 << 20));
        QFile a(real + "/sparse"), b(dst);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        while (!a.atEnd())
            QVERIFY(a.read(4 << 20) == b.read(4 << 20));
        QVERIFY(b.atEnd());
    }

    // A FUSE file system with neither the no-replace rename nor hard links
    // nor unnamed files, nor modes, owners or attributes (FAT): every file
    // takes its name, a taken name is never replaced, and a name FAT
    // cannot hold is said to be that, with nothing left behind.
    void fatTargetTakesEveryFile()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString fatDir = dir.filePath("fat");
        QByteArray big(3 * 1024 * 1024 + 5, 'b'), small(5000, 's');
        QVERIFY(writeFile(dir.filePath("big"), big, 0640) && writeFile(dir.filePath("small"), small));
        QVERIFY(::setxattr(enc(dir.filePath("small")).constData(), "user.k", "v", 1, 0) == 0 || errno == ENOTSUP);
        const struct timespec times[2] = {{1000000000, 0}, {1200000001, 500000000}};
        QCOMPARE(::utimensat(AT_FDCWD, enc(dir.filePath("big")).constData(), times, 0), 0);
        CopyEngine::Control ctl;
        for (const char *name : {"big", "small"}) {
            const auto s = CopyEngine::copyFile(enc(dir.filePath(name)), enc(fatDir + '/' + name), false, ctl);
            QVERIFY2(s.ok(), qPrintable(QString("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(s.err)))));
        }
        QCOMPARE(readFile(fatDir + "/big"), big);
        QCOMPARE(readFile(fatDir + "/small"), small);
        QVERIFY(std::abs(statOf(fatDir + "/big").st_mtim.tv_sec - 1200000001) <= 2); // FAT keeps 2 s steps
        // A taken name, in any letter case: refused before anything is written.
        QVERIFY(writeFile(dir.filePath("other"), "other"));
        for (const char *name : {"small", "SMALL"}) {
            const auto s = CopyEngine::copyFile(enc(dir.filePath("other")), enc(fatDir + '/' + name), false, ctl);
            QCOMPARE(s.err, EEXIST);
            QCOMPARE(s.stage, CopyEngine::Status::Target);
        }
        QCOMPARE(readFile(fatDir + "/small"), small);
        // A name FAT cannot hold.
        const auto s = CopyEngine::copyFile(enc(dir.filePath("other")), enc(fatDir + "/a:b"), false, ctl);
        QCOMPARE(s.stage, CopyEngine::Status::Name);
        QStringList names = QDir(fatDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        QCOMPARE(names, (QStringList{"big", "small"}));
    }

    // Where a file takes its name over a placeholder (FAT through FUSE),
    // the complete file is first renamed to a name bound to its final one:
    // a copy killed while the placeholder stands leaves the whole file
    // where the next clean-up puts it in its place, never a leftover
    // beside an empty file under the real name.
    void fatCompleteFileIsBoundToItsNameBeforeThePlaceholder()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString fatDir = dir.filePath("fat");
        const QByteArray big(2 * 1024 * 1024 + 1, 'b');
        QVERIFY(writeFile(dir.filePath("big"), big) && writeFile(dir.filePath("small"), "small"));
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, enc(fatDir).constData(), IN_CREATE | IN_MOVED_TO) >= 0);
        CopyEngine::Control ctl;
        for (const char *name : {"big", "small"})
            QVERIFY(CopyEngine::copyFile(enc(dir.filePath(name)), enc(fatDir + '/' + name), false, ctl).ok());
        QCOMPARE(readFile(fatDir + "/big"), big);
        QStringList events;
        alignas(struct inotify_event) char buf[8192];
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
            for (char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(p);
                const QByteArray name(e->name);
                QString shown = QString::fromUtf8(name);
                for (const char *target : {"big", "small"})
                    if (name.startsWith(".") && CopyEngine::boundName(name, target) == name)
                        shown = QStringLiteral("<bound for %1>").arg(target);
                if (!CopyEngine::isPartialName(name.constData()))
                    events << ((e->mask & IN_CREATE) ? (e->mask & IN_ISDIR) ? "made folder " : "made " : "renamed to ")
                            + shown;
                p += sizeof(struct inotify_event) + e->len;
            }
        }
        ::close(watch);
        // The name is tried by an empty folder, never an empty file that
        // another program could open and write into before the rename.
        QCOMPARE(events, (QStringList{"renamed to <bound for big>", "made folder big", "renamed to big",
                                      "renamed to <bound for small>", "made folder small", "renamed to small"}));
    }

    // A complete file bound to its final name is put in its place by the
    // clean-up of the note its copy left (at the next start, or the next
    // copy there): where the copy died before the name was taken, or while
    // its empty placeholder stood there; a folder with something in it is
    // not one, and the whole copy is kept beside it under a name in sight.
    void boundFileTakesItsNotedName()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString d = dir.filePath("fat");
        auto put = [](const QString &path, const QByteArray &data) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        };
        // A bound file, noted as its copy noted its partial file.
        auto boundFor = [&](const char *name, const QByteArray &data) {
            const QByteArray partial = CopyEngine::partialNameBeside(enc(d + "/x"), true);
            const QByteArray bound = CopyEngine::boundName(partial, name);
            if (!put(QFile::decodeName(bound), data)
                || !leaveDeadNote({pf::temporaries::kCopy, enc(d), partial.mid(partial.lastIndexOf('/') + 1), name,
                                   pf::temporaries::identityAt(AT_FDCWD, bound.constData())}))
                return QString();
            return QFile::decodeName(bound);
        };
        const QString toFree = boundFor("free.bin", "free"), toWaiting = boundFor("waiting.bin", "waiting"),
                      toTaken = boundFor("taken", "taken");
        QVERIFY(!toFree.isEmpty() && !toWaiting.isEmpty() && !toTaken.isEmpty());
        QVERIFY(QDir().mkpath(d + "/waiting.bin") && QDir().mkpath(d + "/taken/kept"));
        QCOMPARE(CopyEngine::removeLeftovers(enc(d)), 3);
        QCOMPARE(readFile(d + "/free.bin"), QByteArray("free"));
        QCOMPARE(readFile(d + "/waiting.bin"), QByteArray("waiting"));
        // A folder with something in it is the user's: the whole copy is
        // kept beside it in sight, never hidden.
        QVERIFY(QFileInfo(d + "/taken/kept").isDir() && !exists(toTaken));
        QCOMPARE(readFile(d + "/taken (copy)"), QByteArray("taken"));
        QVERIFY(!exists(toFree) && !exists(toWaiting));
    }

    // FAT through FUSE refuses a growing truncate and a write past the end:
    // a sparse file arrives whole, its holes as zeros, as cp copies it. A
    // full disk there (the driver says "Operation not permitted") is told
    // as a full disk.
    void sparseFileAndFullDiskOnFat()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"), 8);
        FUSETEST_REQUIRE(fat);
        const QString src = dir.filePath("sparse");
        const int fd = ::open(enc(src).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, "head", 4, 0), ssize_t(4));
        QCOMPARE(::pwrite(fd, "middle", 6, 1 << 20), ssize_t(6));
        QCOMPARE(::ftruncate(fd, 3 << 20), 0);
        ::close(fd);
        CopyEngine::Control ctl;
        for (const char *name : {"sparse", "small-sparse"}) {
            ctl.syncFrom = qstrcmp(name, "sparse") == 0 ? 1u << 20 : 64u << 20; // partial and unnamed paths
            const auto s = CopyEngine::copyFile(enc(src), enc(dir.filePath("fat/") + name), false, ctl);
            QVERIFY2(s.ok(), std::strerror(s.err));
            QCOMPARE(readFile(dir.filePath("fat/") + name), readFile(src));
        }
        QVERIFY(writeFile(dir.filePath("big"), QByteArray(12 << 20, 'b')));
        const auto full = CopyEngine::copyFile(enc(dir.filePath("big")), enc(dir.filePath("fat/big")), false, ctl);
        QCOMPARE(full.err, ENOSPC);
        QVERIFY(!exists(dir.filePath("fat/big")));
    }

    // The FUSE FAT driver mangles a folder where files with hidden names
    // longer than one long-name entry are renamed (files with the wrong
    // data, stray short names): a folder of many files copied there
    // arrives exact, with nothing else beside them.
    void fatFolderOfManyFilesArrivesExact()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString to = dir.filePath("fat/many");
        QVERIFY(QDir().mkpath(to) && QDir().mkpath(dir.filePath("src")));
        // 150: enough for the driver to mangle a few with long names, and
        // still quick (it slows with every file in a folder).
        constexpr int kFiles = 150;
        auto content = [](int i) { return QByteArray::number(i).repeated(1 + i % 97) + '\n'; };
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(writeFile(dir.filePath(QStringLiteral("src/f%1.bin").arg(i)), content(i)));
        CopyEngine::Control ctl;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("/f%1.bin").arg(i);
            const auto s = CopyEngine::copyFile(enc(dir.filePath("src") + name), enc(to + name), false, ctl);
            QVERIFY2(s.ok(), qPrintable(name + ": " + QString::fromLocal8Bit(std::strerror(s.err))));
        }
        for (int i = 0; i < kFiles; ++i)
            QCOMPARE(readFile(to + QStringLiteral("/f%1.bin").arg(i)), content(i));
        const QStringList names = QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(names.size(), kFiles);
        for (const QString &n : names)
            QVERIFY2(n.startsWith("f") && n.endsWith(".bin"), qPrintable(n));
    }

    // What FAT cannot hold is refused with that reason, and what the
    // refused call made in its place (the FUSE FAT driver makes a regular
    // file, then fails a FIFO or device) goes again; a file that was at the
    // name before stays.
    void fatRefusesLinksAndSpecialFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("device") << "device";
    }
    void fatRefusesLinksAndSpecialFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString fatDir = dir.filePath("fat");
        QString src = dir.filePath(kind);
        if (kind == "link")
            QCOMPARE(::symlink("somewhere", enc(src).constData()), 0);
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(enc(src).constData(), 0644), 0);
        else
            src = "/dev/null";
        const struct stat st = statOf(src);
        auto s = CopyEngine::copySpecial(enc(src), enc(fatDir + "/item"), st);
        QCOMPARE(s.stage, CopyEngine::Status::Unsupported);
        QVERIFY(s.err != 0);
        QCOMPARE(QDir(fatDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        // Something already there, even empty, is not the call's to remove.
        QFile taken(fatDir + "/taken"); // FAT has no modes to set
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        s = CopyEngine::copySpecial(enc(src), enc(fatDir + "/taken"), st);
        QVERIFY(!s.ok());
        QVERIFY(exists(fatDir + "/taken"));
    }

    // A file larger than the target keeps is refused before a byte is
    // written: FAT through FUSE stops writing at 2 GiB (FAT itself at
    // 4 GiB - 1). The sources are sparse; the FAT image is far smaller.
    void fatRefusesATooLargeFileBeforeWriting_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("4.4 GB") << Q_INT64_C(4400000000);
        QTest::newRow("2 GiB and one byte") << (Q_INT64_C(1) << 31) + 1;
    }
    void fatRefusesATooLargeFileBeforeWriting()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString fatDir = dir.filePath("fat"), src = dir.filePath("huge");
        {
            const int fd = ::open(enc(src).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::pwrite(fd, "head", 4, 0), ssize_t(4));
            QCOMPARE(::ftruncate(fd, off_t(size)), 0);
            ::close(fd);
        }
        std::atomic<quint64> bytes{0};
        CopyEngine::Control ctl;
        ctl.bytes = &bytes;
        const auto s = CopyEngine::copyFile(enc(src), enc(fatDir + "/huge"), false, ctl);
        QCOMPARE(s.stage, CopyEngine::Status::TooLarge);
        QCOMPARE(s.err, EFBIG);
        QCOMPARE(bytes.load(), quint64(0));
        QCOMPARE(QDir(fatDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        // The limit the prompt names.
        QCOMPARE(pf::posix::largestFileSize(pf::posix::HeldFolder().open(enc(fatDir))), quint64(1) << 31);
    }

    void fileThatCopyFileRangeCannotReadFallsBack()
    {
        // procfs answers 0 to copy_file_range although the file has data.
        QTemporaryDir dir;
        const QString dst = dir.filePath("status");
        CopyEngine::Control ctl;
        QVERIFY(CopyEngine::copyFile("/proc/self/status", enc(dst), false, ctl).ok());
        QVERIFY(readFile(dst).contains("Name:"));
    }

    void stopInTheMiddleRemovesThePartialTarget_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("big") << (4 << 20);
        QTest::newRow("small") << (512 << 10);
    }
    void stopInTheMiddleRemovesThePartialTarget()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString src = dir.filePath("big"), dst = dir.filePath("big.copy");
        QVERIFY(writeFile(src, QByteArray(size, 'x')));
        std::atomic<bool> go{true};
        int chunks = 0;
        CopyEngine::Control ctl;
        ctl.keepGoing = &go;
        ctl.chunkSize = size / 16;
        ctl.afterChunk = [&] {
            if (++chunks == 3)
                go = false;
        };
        auto s = CopyEngine::copyFile(enc(src), enc(dst), false, ctl);
        QCOMPARE(s.err, ECANCELED);
        QCOMPARE(chunks, 3);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"big"});
        QCOMPARE(readFile(src).size(), size);
    }

    // The data goes to a hidden partial file, private and locked while it is
    // written; the final name appears only complete. Stop leaves neither.
    void partialFileUntilComplete()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("big"), dst = dir.filePath("big.copy");
        QVERIFY(writeFile(src, QByteArray(2 << 20, 'p'), 0644));
        for (const bool stop : {true, false}) {
            std::atomic<bool> go{true};
            QStringList seen;
            CopyEngine::Control ctl;
            ctl.keepGoing = &go;
            ctl.chunkSize = 256 * 1024;
            ctl.afterChunk = [&] {
                QVERIFY(!exists(dst));
                const QStringList partials = partialFiles(dir.path());
                QCOMPARE(partials.size(), 1);
                QVERIFY(CopyEngine::isPartialName(enc(partials[0]).constData()));
                QCOMPARE(modeOf(dir.filePath(partials[0])), mode_t(0600));
                // A running copy's partial file is never taken for a leftover.
                QCOMPARE(CopyEngine::removeLeftovers(enc(dir.path())), 0);
                seen = partials;
                if (stop)
                    go = false;
            };
            auto s = CopyEngine::copyFile(enc(src), enc(dst), false, ctl);
            QVERIFY(!seen.isEmpty());
            QCOMPARE(s.err, stop ? ECANCELED : 0);
            QCOMPARE(exists(dst), !stop);
            QCOMPARE(partialFiles(dir.path()), QStringList());
        }
        QCOMPARE(readFile(dst), QByteArray(2 << 20, 'p'));
        QCOMPARE(modeOf(dst), mode_t(0644));
    }

    // A source that shrinks, grows or is rewritten while it is read is
    // reported as changed, and nothing is left at the target.
    void sourceChangedDuringTheCopy_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sparse");
        QTest::newRow("shrinks") << "shrink" << false;
        QTest::newRow("grows") << "grow" << false;
        QTest::newRow("rewritten, same length") << "rewrite" << false;
        QTest::newRow("sparse, shrinks") << "shrink" << true;
        QTest::newRow("sparse, grows") << "grow" << true;
    }
    void sourceChangedDuringTheCopy()
    {
        QFETCH(QString, change);
        QFETCH(bool, sparse);
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), dst = dir.filePath("dst");
        const QByteArray s8 = enc(src);
        {
            int fd = ::open(s8.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            const QByteArray block(1 << 20, 'd');
            if (sparse) {
                QCOMPARE(::pwrite(fd, block.constData(), block.size(), 0), ssize_t(block.size()));
                QCOMPARE(::pwrite(fd, block.constData(), block.size(), 8 << 20), ssize_t(block.size()));
            } else {
                for (int i = 0; i < 4; ++i)
                    QCOMPARE(::write(fd, block.constData(), block.size()), ssize_t(block.size()));
            }
            const struct timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
            QCOMPARE(::futimens(fd, t), 0);
            ::close(fd);
        }
        bool done = false;
        CopyEngine::Control ctl;
        ctl.chunkSize = 256 * 1024;
        ctl.afterChunk = [&] {
            if (std::exchange(done, true))
                return;
            if (change == "shrink")
                QCOMPARE(::truncate(s8.constData(), 512 * 1024), 0);
            else if (change == "grow")
                QVERIFY(appendTo(src, "more"));
            else
                QVERIFY(rewriteStart(src));
        };
        auto s = CopyEngine::copyFile(s8, enc(dst), false, ctl);
        QVERIFY(done);
        QCOMPARE(s.stage, CopyEngine::Status::Changed);
        QCOMPARE(s.err, ESTALE);
        QVERIFY(!exists(dst));
        QCOMPARE(partialFiles(dir.path()), QStringList());
    }

    // Leftovers of a copy that died are the partial files its notes name
    // (name, device, inode, owner) that nobody holds. A held one, and
    // everything no note names stay, whatever their names: a folder, a
    // link, files under names the engine makes, files the user named alike
    // (no check digits, or wrong ones), another owner's file.
    void leftoversAreTheUnheldPartialFiles()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        auto generated = [&] { return QFile::decodeName(CopyEngine::partialNameBeside(enc(d + "/x"))); };
        auto noted = [&](const QString &path, const QString &partial, const char *finalName) {
            return leaveDeadNote({pf::temporaries::kCopy, enc(d), enc(QFileInfo(partial).fileName()), finalName,
                                  pf::temporaries::identityAt(AT_FDCWD, enc(path).constData())});
        };
        const QString dead = generated(), held = generated(), unnoted = generated(), aside = generated(),
                      link = generated();
        QVERIFY(writeFile(dead, "left over") && noted(dead, dead, "dead.bin"));
        QVERIFY(writeFile(held, "being written") && noted(held, held, "held.bin"));
        QVERIFY(writeFile(unnoted, "the user's"));
        QVERIFY(QDir().mkpath(aside));
        QCOMPARE(::symlink("/nowhere", enc(link).constData()), 0);
        // Complete files of copies killed just before they took their
        // names: one whose empty placeholder stands at its name is put in
        // its place; one whose name holds data meanwhile stays, and so does
        // one no note names.
        auto boundFor = [&](const char *name, bool withNote) {
            const QString partial = generated();
            const QString bound = QFile::decodeName(CopyEngine::boundName(enc(partial), name));
            if (!writeFile(bound, "whole") || (withNote && !noted(bound, partial, name)))
                return QString();
            return bound;
        };
        QVERIFY(writeFile(d + "/item.bin", "") && writeFile(d + "/other.bin", "written meanwhile"));
        const QString finished = boundFor("item.bin", true), written = boundFor("other.bin", true),
                      unmeant = boundFor("gone.bin", false);
        QVERIFY(!finished.isEmpty() && !written.isEmpty() && !unmeant.isEmpty());
        QVERIFY(!CopyEngine::isPartialName(enc(QFileInfo(finished).fileName()).constData()));
        // Made by the user: the old form, words, and a generated name with
        // one check digit changed.
        QString forged = QFileInfo(generated()).fileName();
        const int digit = forged.size() - int(sizeof ".part");
        forged[digit] = forged[digit] == u'0' ? u'1' : u'0';
        const QStringList mine{".paneflux-notes.part", ".paneflux-x.part", ".paneflux-dead1.part", forged,
                               ".paneflux-x.part.mine", "paneflux-y.part"};
        for (const QString &n : mine) {
            QVERIFY(!CopyEngine::isPartialName(enc(n).constData()));
            QVERIFY(writeFile(d + '/' + n, "the user's"));
        }
        // Another user's file, noted as ours was: not the one the note names.
        const QString theirs = generated();
        QVERIFY(writeFile(theirs, "theirs"));
        if (::geteuid() == 0) {
            QVERIFY(noted(theirs, theirs, "theirs.bin"));
            QCOMPARE(::chown(enc(theirs).constData(), 4243, 4243), 0);
        }
        const int heldFd = ::open(enc(held).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(heldFd >= 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        QCOMPARE(::fcntl(heldFd, F_OFD_SETLK, &fl), 0);
        QCOMPARE(CopyEngine::removeLeftovers(enc(d)), 3);
        QCOMPARE(readFile(d + "/item.bin"), QByteArray("whole"));
        QVERIFY(!exists(finished));
        QCOMPARE(readFile(d + "/other.bin"), QByteArray("written meanwhile"));
        // The whole copy whose name holds data meanwhile: in sight beside it.
        QVERIFY(!exists(written));
        QCOMPARE(readFile(d + "/other.bin (copy)"), QByteArray("whole"));
        QVERIFY(exists(unmeant));
        QVERIFY(!exists(dead) && exists(held) && QFileInfo(aside).isDir() && QFileInfo(link).isSymLink());
        QCOMPARE(readFile(unnoted), QByteArray("the user's"));
        QCOMPARE(readFile(theirs), QByteArray("theirs"));
        for (const QString &n : mine)
            QCOMPARE(readFile(d + '/' + n), QByteArray("the user's"));
        ::close(heldFd);
    }

    void diskFullRemovesThePartialTarget()
    {
        QTemporaryDir dir;
        TmpfsMount small(dir.filePath("small"), "size=256k");
        OPTEST_REQUIRE_TMPFS(small);
        const QString src = dir.filePath("big"), dst = dir.filePath("small/big");
        QVERIFY(writeFile(src, QByteArray(1 << 20, 'y')));
        CopyEngine::Control ctl;
        auto s = CopyEngine::copyFile(enc(src), enc(dst), false, ctl);
        QCOMPARE(s.err, ENOSPC);
        QVERIFY(!exists(dst));
    }

    void specialItemsAreRecreatedNotFollowed()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("link"), fifo = dir.filePath("fifo");
        QCOMPARE(::symlink("../somewhere/else", enc(link).constData()), 0);
        QCOMPARE(::mkfifo(enc(fifo).constData(), 0640), 0);
        for (const QString &p : {link, fifo}) {
            const QString copy = p + ".copy";
            QVERIFY(CopyEngine::copySpecial(enc(p), enc(copy), statOf(p)).ok());
            QCOMPARE(statOf(copy).st_mode & S_IFMT, statOf(p).st_mode & S_IFMT);
        }
        QCOMPARE(QFile::symLinkTarget(link + ".copy"), QFile::symLinkTarget(link));
        // A FIFO given as a file is refused, never opened for a blocking read.
        auto s = CopyEngine::copyFile(enc(fifo), enc(dir.filePath("x")), false, {});
        QCOMPARE(s.stage, CopyEngine::Status::Source);
        QVERIFY(!exists(dir.filePath("x")));
    }

    void removeTreeNeverFollowsLinks()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(outside + "/precious", "keep"));
        const QString tree = dir.filePath("tree");
        QVERIFY(QDir().mkpath(tree + "/sub/deeper"));
        QVERIFY(writeFile(tree + "/sub/deeper/f", "x"));
        QCOMPARE(::symlink(enc(outside).constData(), enc(tree + "/sub/to-outside").constData()), 0);
        QCOMPARE(::symlink(enc(tree).constData(), enc(tree + "/sub/loop").constData()), 0);
        QCOMPARE(::chmod(enc(tree + "/sub/deeper").constData(), 0500), 0);
        QCOMPARE(CopyEngine::removeTree(enc(tree)), 0);
        QVERIFY(!exists(tree));
        QCOMPARE(readFile(outside + "/precious"), QByteArray("keep"));
    }

    // The folder tree walkers.
    void walkers()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("A");
        QVERIFY(QDir().mkpath(a + "/B/C"));
        QVERIFY(writeFile(a + "/f1", "12345"));
        QVERIFY(writeFile(a + "/B/f2", "12"));
        QVERIFY(QDir().mkpath(dir.filePath("empty")));
        QCOMPARE(::symlink(enc(a).constData(), enc(a + "/B/C/up").constData()), 0); // a loop if followed
        QCOMPARE(::symlink("/usr", enc(a + "/B/usr").constData()), 0);

        auto names = [&](auto &walker, const QString &path, bool reverse) {
            QStringList seen;
            walker.setAction([&](const pf::WalkRecord &r) {
                seen << QFile::decodeName(r.path()).mid(dir.path().size() + 1) + "=" + QString::number(r.FileSize);
            });
            std::atomic<int> cancel{0};
            if constexpr (std::is_same_v<std::decay_t<decltype(walker)>, pf::KSFolderIterator>) {
                if (reverse)
                    walker.deiteratePath(enc(path), &cancel);
                else
                    walker.iteratePath(enc(path), &cancel);
            } else {
                walker.iteratePath(enc(path), &cancel);
            }
            seen.sort();
            return seen;
        };
        pf::KSPathIterator files;
        pf::KSFolderIterator folders;
        QCOMPARE(names(files, a + "/f1", false), QStringList{"A/f1=5"});
        QVERIFY(names(files, dir.filePath("empty"), false).isEmpty());
        QCOMPARE(names(folders, dir.filePath("empty"), false), QStringList{"empty=0"});
        QCOMPARE(names(folders, dir.filePath("empty"), true), QStringList{"empty=0"});
        // Links are reported as themselves (their own size), never entered.
        const QStringList all = names(files, a, false);
        QCOMPARE(all.size(), 4);
        QVERIFY(all.contains("A/f1=5") && all.contains("A/B/f2=2"));

        // Order: A, B, C before; C, B, A after.
        QStringList order;
        std::atomic<int> cancel{0};
        folders.setAction([&](const pf::WalkRecord &r) { order << QFile::decodeName(r.path()).section('/', -1); });
        folders.iteratePath(enc(a), &cancel);
        QCOMPARE(order, (QStringList{"A", "B", "C"}));
        order.clear();
        folders.deiteratePath(enc(a), &cancel);
        QCOMPARE(order, (QStringList{"C", "B", "A"}));

        // Cancel set during a report: no further reports.
        order.clear();
        folders.setAction([&](const pf::WalkRecord &r) {
            order << QFile::decodeName(r.path());
            cancel = 1;
        });
        folders.iteratePath(enc(a), &cancel);
        QCOMPARE(order.size(), 1);
    }
};

PF_TEST_MAIN_CORE(TestCopyEngine)
#include "tst_copyengine.moc"
