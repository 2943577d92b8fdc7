#include "pftest.h"
#include "fusemount.h"

#include "base/editrecovery.h"
#include "base/encodings.h"
#include "base/heap.h"
#include "base/places.h"
#include "base/posix.h"
#include "base/privatedir.h"
#include "base/safejoin.h"

#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <optional>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFoundations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void safeJoin_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("plain") << "/d" << "a.txt" << "/d/a.txt";
        QTest::newRow("nested") << "/d/" << "a/b/c" << "/d/a/b/c";
        QTest::newRow("dot prefix") << "/d" << "./a//b/" << "/d/a/b";
        QTest::newRow("root dest") << "/" << "x" << "/x";
        QTest::newRow("parent") << "/d" << "../x" << "";
        QTest::newRow("inner parent") << "/d" << "a/../../x" << "";
        QTest::newRow("absolute") << "/d" << "/etc/passwd" << "";
        QTest::newRow("slash only") << "/d" << "/" << "";
        QTest::newRow("dot only") << "/d" << "." << "";
        QTest::newRow("dotdot only") << "/d" << ".." << "";
        QTest::newRow("empty") << "/d" << "" << "";
        QTest::newRow("nul") << "/d" << QString("a") + QChar(0) + "b" << "";
        QTest::newRow("dots in name") << "/d" << "..a/b.." << "/d/..a/b..";
    }
    void safeJoin()
    {
        QFETCH(QString, root);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        auto r = pf::safeJoin(root, name);
        if (expected.isEmpty()) {
            QVERIFY(!r.ok());
            QVERIFY(!r.error().message.isEmpty());
        } else {
            QVERIFY(r.ok());
            QCOMPARE(r.value(), expected);
        }
    }

    void encodings_data()
    {
        QTest::addColumn<quint32>("number");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf8") << 4u << QByteArray("\xc3\xa9t\xc3\xa9") << QString::fromUtf8("été");
        QTest::newRow("mac roman") << 30u << QByteArray("\x8e") << QString::fromUtf8("é");
        QTest::newRow("latin1") << 5u << QByteArray("\xe9") << QString::fromUtf8("é");
        QTest::newRow("koi8-r") << 0x80000A02u << QByteArray("\xf0\xd2\xc9") << QString::fromUtf8("При");
        QTest::newRow("cp1251") << 11u << QByteArray("\xcf\xf0\xe8") << QString::fromUtf8("При");
        QTest::newRow("shift-jis") << 8u << QByteArray("\x82\xa0") << QString::fromUtf8("あ");
        QTest::newRow("gb18030") << 0x80000632u << QByteArray("\xc4\xe3") << QString::fromUtf8("你");
    }
    void encodings()
    {
        QFETCH(quint32, number);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        auto d = pf::decodeText(bytes, number);
        QVERIFY2(d.ok(), qPrintable(d.ok() ? QString() : d.error().message));
        QCOMPARE(d.value(), text);
        auto e = pf::encodeText(text, number);
        QVERIFY(e.ok());
        QCOMPARE(e.value(), bytes);
    }
    void encodingErrors()
    {
        QVERIFY(!pf::decodeText("\xff\xfe\xc3", 4).ok());           // malformed UTF-8
        QVERIFY(!pf::decodeText("abc", 0xdeadbeef).ok());            // unknown number
        QVERIFY(!pf::encodeText(QString::fromUtf8("你"), 1).ok());   // not ASCII
        QCOMPARE(pf::decodeTextLenient("a\xff", 4).size(), 2);
        const auto &list = pf::availableEncodings();
        QVERIFY(list.size() > 30);
        QCOMPARE(list.front().number, 4u); // Unicode first
    }

    void renameNoReplace()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a"), b = dir.filePath("b"), A = dir.filePath("A");
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::WriteOnly)); fa.write("aaa"); fa.close();
        QVERIFY(fb.open(QIODevice::WriteOnly)); fb.write("bb"); fb.close();
        auto r = pf::posix::renameNoReplace(QFile::encodeName(a), QFile::encodeName(b));
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, EEXIST);
        QCOMPARE(QFileInfo(a).size(), 3);
        QCOMPARE(QFileInfo(b).size(), 2);
        QVERIFY(pf::posix::renameNoReplace(QFile::encodeName(a), QFile::encodeName(A)).ok()); // letter case only: a real rename
        QVERIFY(!QFileInfo::exists(a));
        QCOMPARE(QFileInfo(A).size(), 3);
    }

    // A FUSE file system with neither the no-replace flag nor hard links
    // (FAT here; exFAT and phone drivers alike): the rename still never
    // replaces, and a refused rename leaves no placeholder behind.
    void renameNoReplaceWithoutFlagOrLinks()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("m"));
        FUSETEST_REQUIRE(fat);
        const QByteArray m = QFile::encodeName(dir.filePath("m"));
        auto make = [](const QByteArray &path, const QByteArray &data) {
            QFile f(QFile::decodeName(path));
            return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        };
        auto content = [](const QByteArray &path) {
            QFile f(QFile::decodeName(path));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        auto names = [&] {
            QStringList l = QDir(QFile::decodeName(m)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            l.sort();
            return l;
        };
        QVERIFY(make(m + "/a", "aaa") && make(m + "/b", "bb") && QDir().mkpath(QFile::decodeName(m + "/D/sub")));
        QVERIFY(make(m + "/D/sub/f", "f"));

        using pf::posix::renameNoReplaceAt;
        // A file to a free name, and back.
        QCOMPARE(renameNoReplaceAt(AT_FDCWD, m + "/a", AT_FDCWD, m + "/D/c"), 0);
        QCOMPARE(content(m + "/D/c"), QByteArray("aaa"));
        QCOMPARE(renameNoReplaceAt(AT_FDCWD, m + "/D/c", AT_FDCWD, m + "/a"), 0);
        // Onto a taken name, in any letter case: refused, both untouched.
        QCOMPARE(renameNoReplaceAt(AT_FDCWD, m + "/a", AT_FDCWD, m + "/b"), EEXIST);
        QCOMPARE(renameNoReplaceAt(AT_FDCWD, m + "/a", AT_FDCWD, m + "/B"), EEXIST);
        QCOMPARE(renameNoReplaceAt(AT_FDCWD, m + "/D", AT_FDCWD, m + "/b"), EEXIST);
        QCOMPARE(content(m + "/a"), QByteArray("aaa"));
        QCOMPARE(content(m + "/b"), QByteArray("bb"));
        // A folder that the file system will not rename over an empty one
        // is refused, and the placeholder taken for its name goes again.
        QVERIFY(renameNoReplaceAt(AT_FDCWD, m + "/D", AT_FDCWD, m + "/E") != 0);
        QCOMPARE(content(m + "/D/sub/f"), QByteArray("f"));
        // Refused by the rename itself (a folder into its own subfolder).
        QCOMPARE(renameNoReplaceAt(AT_FDCWD, m + "/D", AT_FDCWD, m + "/D/sub/D"), EINVAL);
        QCOMPARE(QDir(QFile::decodeName(m + "/D/sub")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"f"});
        // A name FAT cannot hold: its refusal, and nothing left.
        QVERIFY(renameNoReplaceAt(AT_FDCWD, m + "/a", AT_FDCWD, m + "/a:b") != 0);
        QCOMPARE(names(), (QStringList{"D", "a", "b"}));
    }

    // A tree of any depth goes, holding one descriptor at a time: a
    // folder 200,000 levels down (as an archive may store it), a folder
    // stored without permissions on the way, and a link that leads out of
    // the tree, which is removed and not followed.
    void removeTreeAnyDepth()
    {
        // In memory where the machine has a tmpfs for it: on a disk, 200,000
        // folders cost minutes of the disk's time, not of the walk's.
        const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
        QTemporaryDir dir(shm ? QStringLiteral("/dev/shm/pf-deep-XXXXXX") : QDir::tempPath() + QStringLiteral("/pf-deep-XXXXXX"));
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(QDir().mkpath(dir.filePath("outside")));
        QFile keep(dir.filePath("outside/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly) && keep.write("kept") == 4);
        keep.close();

        const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(rootFd >= 0);
        auto closeRoot = qScopeGuard([rootFd] { ::close(rootFd); });
        QCOMPARE(::mkdirat(rootFd, "tree", 0700), 0);
        int fd = ::openat(rootFd, "tree", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int depth = 200000;
        for (int i = 0; i < depth && fd >= 0; ++i) {
            if (i == 1000)
                QCOMPARE(::symlinkat(root.constData(), fd, "up"), 0);
            if (::mkdirat(fd, "d", 0700) != 0) {
                ::close(fd);
                QFAIL("mkdirat");
            }
            const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (i == 1500)
                ::fchmod(fd, 0500);
            ::close(fd);
            fd = sub;
        }
        QVERIFY(fd >= 0);
        const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
        QVERIFY(file >= 0);
        ::close(file);
        ::fchmod(fd, 0);
        ::close(fd);

        QVERIFY(pf::posix::removeTreeAt(rootFd, "tree"));
        QCOMPARE(::faccessat(rootFd, "tree", F_OK, AT_SYMLINK_NOFOLLOW), -1);
        QVERIFY(QFileInfo::exists(dir.filePath("outside/keep.txt")));
        // Nothing at all is fine too.
        QVERIFY(pf::posix::removeTreeAt(rootFd, "tree"));
    }

    void xattrs()
    {
        QTemporaryDir dir(QDir::homePath() + "/xattrXXXXXX");
        const QByteArray f = QFile::encodeName(dir.filePath("f"));
        QFile file(dir.filePath("f"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto set = pf::posix::setXattr(f, "user.paneflux.label", "3");
        if (!set.ok() && set.error().code == ENOTSUP)
            QSKIP("this file system keeps no user attributes");
        QVERIFY(set.ok());
        auto get = pf::posix::getXattr(f, "user.paneflux.label");
        QVERIFY(get.ok());
        QCOMPARE(get.value(), QByteArray("3"));
        auto missing = pf::posix::getXattr(f, "user.xdg.comment");
        QVERIFY(!missing.ok());
        QCOMPARE(missing.error().code, ENODATA);
        QVERIFY(pf::posix::removeXattr(f, "user.paneflux.label").ok());
        QVERIFY(!pf::posix::getXattr(f, "user.paneflux.label").ok());
    }

    // A program started on its own gets its arguments, working folder and
    // environment as exact bytes; a folder or program it cannot have is an
    // error, not a silent success.
    void spawnDetachedKeepsBytes()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray folder = root + "/dir\xff", log = root + "/log";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        const QByteArray script = root + "/rec.sh";
        QFile f(QFile::decodeName(script));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n{ printf '%s\\n' \"$1\"; pwd -P; printf '%s\\n' \"$WHERE\"; } > '" + log + ".part' && mv '" + log
                + ".part' '" + log + "'\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(pf::posix::spawnDetached(script, {"lit\xff.txt"}, folder, QList<QByteArray>{"WHERE=" + folder}).ok());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QFile::decodeName(log)), 20000);
        QFile out(QFile::decodeName(log));
        QVERIFY(out.open(QIODevice::ReadOnly));
        char *real = ::realpath(folder.constData(), nullptr);
        QVERIFY(real);
        const QByteArray realFolder(real);
        std::free(real);
        QCOMPARE(out.readAll(), QByteArray("lit\xff.txt\n" + realFolder + "\n" + folder + "\n"));
        QCOMPARE(::rmdir(folder.constData()), 0); // QTemporaryDir removes by text

        const auto noFolder = pf::posix::spawnDetached(script, {}, root + "/gone");
        QVERIFY(!noFolder.ok());
        QCOMPARE(noFolder.error().code, ENOENT);
        const auto noProgram = pf::posix::spawnDetached(root + "/missing", {});
        QVERIFY(!noProgram.ok());
        QCOMPARE(noProgram.error().code, ENOENT);
    }

    void xattrsOnFileSystemWithoutUserAttributes()
    {
        // /proc keeps no user attributes: the error is reported, not ignored.
        auto r = pf::posix::setXattr(QByteArrayLiteral("/proc/self/status"), "user.paneflux.label", "1");
        QVERIFY(!r.ok());
    }

    void listDirectory()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        d.mkdir("sub");
        QFile f(dir.filePath("file\nwith newline"));
        QVERIFY(f.open(QIODevice::WriteOnly)); f.write("12345"); f.close();
        QVERIFY(QFile::link("missing-target", dir.filePath("broken")));
        auto r = pf::posix::listDirectory(QFile::encodeName(dir.path()));
        QVERIFY(r.ok());
        QCOMPARE(int(r->size()), 3);
        QHash<QByteArray, pf::posix::DirEntry> byName;
        for (const auto &e : r.value())
            byName.insert(e.name, e);
        QVERIFY(byName.value("sub").isDir());
        QCOMPARE(byName.value("file\nwith newline").size, quint64(5));
        QVERIFY(byName.value("broken").isLink());
        QVERIFY(!pf::posix::listDirectory(QFile::encodeName(dir.filePath("nope"))).ok());
        auto link = pf::posix::readLinkBytes(QFile::encodeName(dir.filePath("broken")));
        QVERIFY(link.ok());
        QCOMPARE(link.value(), QByteArray("missing-target"));

        // Names read first: the same entries in the same order, namesRead
        // once before the first entry is looked at; an entry gone in between
        // is told so.
        struct Seen {
            QByteArray name;
            quint64 size;
            bool failed;
        };
        auto scan = [&](bool namesFirst, const std::function<void()> &between) {
            std::vector<Seen> seen;
            int calls = 0;
            auto r = pf::posix::scanDirectory(QFile::encodeName(dir.path()),
                [&](const char *n, size_t len, const pf::posix::DirEntry &e) {
                    seen.push_back({QByteArray(n, qsizetype(len)), e.size, e.statFailed});
                },
                namesFirst ? std::function<void()>([&] {
                    ++calls;
                    QVERIFY(seen.empty());
                    if (between)
                        between();
                })
                           : std::function<void()>());
            [&] { QVERIFY(r.ok()); }();
            [&] { QCOMPARE(calls, namesFirst ? 1 : 0); }();
            return seen;
        };
        const auto plain = scan(false, {});
        const auto first = scan(true, {});
        QCOMPARE(first.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            QCOMPARE(first[i].name, plain[i].name);
            QCOMPARE(first[i].size, plain[i].size);
        }
        const auto gone = scan(true, [&] { QFile::remove(dir.filePath("file\nwith newline")); });
        bool told = false;
        for (const Seen &s : gone)
            told = told || (s.name == "file\nwith newline" && s.failed);
        QVERIFY(told);
    }

    void privateDirIsOwnedAndClosed()
    {
        auto r = pf::privateTempDir();
        QVERIFY(r.ok());
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(r.value()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        auto sub = pf::makePrivateSubdir("run-");
        QVERIFY(sub.ok());
        const QString instance = pf::instanceTempDir().value();
        QVERIFY(instance.startsWith(r.value() + "/instance-"));
        QVERIFY(sub->startsWith(instance + "/run-"));
    }

    // A temporary sub-folder goes with the last release of it; one held
    // for good stays; nothing that is not such a sub-folder is removed.
    void temporaryFoldersGoWhenDone()
    {
        const QByteArray view = QFile::encodeName(pf::makePrivateSubdir("view-").value());
        QVERIFY(QDir().mkpath(QFile::decodeName(view + "/sub")));
        QFile file(QFile::decodeName(view + "/sub/copy.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(pf::privateSubdirOf(view + "/sub/copy.txt"), view);
        pf::holdPrivateSubdir(view); // the job
        pf::holdPrivateSubdir(pf::privateSubdirOf(view + "/sub/copy.txt")); // a window
        pf::releasePrivateSubdir(view);
        QVERIFY(QFileInfo::exists(QFile::decodeName(view + "/sub/copy.txt")));
        pf::releasePrivateSubdir(view);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(view)));

        const QByteArray run = QFile::encodeName(pf::makePrivateSubdir("run-").value());
        pf::holdPrivateSubdir(run); // handed to another program
        QVERIFY(QFileInfo::exists(QFile::decodeName(run)));

        QTemporaryDir elsewhere;
        const QByteArray outside = QFile::encodeName(elsewhere.path());
        const QByteArray instance = QFile::encodeName(pf::instanceTempDir().value());
        for (const QByteArray &p : {outside, instance, instance + "/..", QByteArray()}) {
            QVERIFY(pf::privateSubdirOf(p).isEmpty() || p == instance + "/..");
            pf::holdPrivateSubdir(p);
            pf::releasePrivateSubdir(p);
        }
        QVERIFY(QFileInfo::exists(elsewhere.path()) && QFileInfo::exists(QFile::decodeName(instance)));
    }

    // At start, the folders of instances that no longer run go: one nobody
    // holds locked. A running instance's (held by another process), this
    // instance's own, a link and other folders stay.
    void leftoverInstancesRemoved()
    {
        const QString root = pf::privateTempDir().value();
        const QString own = pf::instanceTempDir().value();
        const QString dead = root + "/instance-dead01";
        const QString live = root + "/instance-live01";
        QVERIFY(QDir().mkpath(dead + "/view-abc123") && QDir().mkpath(live + "/edit-abc123"));
        QVERIFY(QDir().mkpath(root + "/_Paneflux/host"));
        QTemporaryDir target;
        QVERIFY(QFile::link(target.path(), root + "/instance-link01"));
        QProcess holder;
        // Another running instance: one process that holds the lock. It
        // says so once the flock program, which shares the lock while it
        // runs, has ended: the kill below then ends the last holder.
        holder.start("sh", {"-c", "exec 9<\"$1\"; flock 9; echo held; exec sleep 60", "sh", live});
        QVERIFY(holder.waitForReadyRead(5000));

        QCOMPARE(pf::removeLeftoverInstances(), 1);
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(QFileInfo::exists(live + "/edit-abc123"));
        QVERIFY(QFileInfo::exists(own));
        QVERIFY(QFileInfo(root + "/instance-link01").isSymLink() && QFileInfo::exists(target.path()));
        QVERIFY(QFileInfo::exists(root + "/_Paneflux/host"));

        holder.kill();
        holder.waitForFinished();
        QCOMPARE(pf::removeLeftoverInstances(), 1);
        QVERIFY(!QFileInfo::exists(live));
        QVERIFY(QFile::remove(root + "/instance-link01"));
    }

    // An instance killed while an edit of a server file was not sent: the
    // start-up clean-up keeps the edited copy in the recovery folder (also
    // when that lies on another file system than the temporary folder),
    // with where it came from, and tells of it once. Copies as they were
    // fetched, and folders the editor never used, go with the instance.
    void leftoverEditsKept_data()
    {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::newRow("same file system") << false;
        QTest::newRow("other file system") << true;
    }
    void leftoverEditsKept()
    {
        QFETCH(bool, otherFileSystem);
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        std::optional<QTemporaryDir> elsewhere;
        if (otherFileSystem) {
            struct stat shm, runtime;
            if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(pf::privateTempDir().value()).constData(), &runtime) != 0
                || shm.st_dev == runtime.st_dev)
                QSKIP("no second file system for the recovery folder");
            elsewhere.emplace(QStringLiteral("/dev/shm/pf-data-XXXXXX"));
            QVERIFY(elsewhere->isValid());
            qputenv("XDG_DATA_HOME", QFile::encodeName(elsewhere->path()));
        }
        const QString root = pf::privateTempDir().value();
        const QString dead = root + "/instance-kill01";
        QVERIFY(QDir().mkpath(dead + "/edit-aaaaaa") && QDir().mkpath(dead + "/edit-bbbbbb")
                && QDir().mkpath(dead + "/edit-cccccc") && QDir().mkpath(dead + "/view-dddddd"));
        // By bytes: a name that is not UTF-8 stays itself.
        auto write = [](const QByteArray &path, const QByteArray &data) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const bool ok = fd >= 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size();
            return ::close(fd) == 0 && ok;
        };
        const QByteArray deadBytes = QFile::encodeName(dead);
        const QByteArray edited = deadBytes + "/edit-aaaaaa/notes \xff.txt";
        QVERIFY(write(edited, "as fetched\n"));
        QVERIFY(pf::editrecovery::noteFetched(edited, "ftp://me@host/pub/notes.txt"));
        QVERIFY(!pf::editrecovery::isUnsent(edited));
        QVERIFY(write(deadBytes + "/edit-bbbbbb/same.txt", "untouched\n"));
        QVERIFY(pf::editrecovery::noteFetched(deadBytes + "/edit-bbbbbb/same.txt", "ftp://me@host/same.txt"));
        QVERIFY(write(deadBytes + "/edit-cccccc/partial.txt", "half a down"));
        // The edit is saved in the copy (a line added), then the upload fails
        // and the instance is killed while it holds its folder.
        QProcess holder; // said once the flock program, which shares the lock, has ended
        holder.start("sh", {"-c", "exec 9<\"$1\"; flock 9; echo held; exec sleep 60", "sh", dead});
        QVERIFY(holder.waitForReadyRead(5000));
        QVERIFY(write(edited, "as fetched\nan added line\n"));
        QVERIFY(pf::editrecovery::isUnsent(edited));
        QCOMPARE(pf::removeLeftoverInstances(), 0);
        QVERIFY(pf::editrecovery::unannounced().isEmpty());
        ::kill(pid_t(holder.processId()), SIGKILL);
        holder.waitForFinished();

        QCOMPARE(pf::removeLeftoverInstances(), 1);
        QVERIFY(!QFileInfo::exists(dead));
        const QList<pf::editrecovery::Kept> kept = pf::editrecovery::unannounced();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().origin, QStringLiteral("ftp://me@host/pub/notes.txt"));
        QVERIFY(kept.first().path.startsWith(QFile::encodeName(pf::editrecovery::recoveryFolder()) + '/'));
        QVERIFY(kept.first().path.endsWith("/notes \xff.txt"));
        QFile copy;
        const int fd = ::open(kept.first().path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0 && copy.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(copy.readAll(), QByteArray("as fetched\nan added line\n"));
        QCOMPARE(QDir(pf::editrecovery::recoveryFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        // Offered until it is opened.
        QCOMPARE(pf::editrecovery::unannounced().size(), 1);
        QVERIFY(pf::editrecovery::markTold(kept.first().path));
        QVERIFY(pf::editrecovery::unannounced().isEmpty());
        // rm: the name that is not UTF-8 goes by its bytes.
        QCOMPARE(QProcess::execute("rm", {"-rf", "--", pf::editrecovery::recoveryFolder()}), 0);
    }

    // A copy sent to its server after an edit is what the server holds.
    void sentEditNotKept()
    {
        QTemporaryDir dir;
        const QByteArray copy = QFile::encodeName(dir.path()) + "/a.txt";
        QFile f(QFile::decodeName(copy));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("one") == 3);
        f.close();
        QVERIFY(pf::editrecovery::noteFetched(copy, "sftp://me@host/a.txt"));
        QVERIFY(f.open(QIODevice::Append) && f.write(" two") == 4);
        f.close();
        QVERIFY(pf::editrecovery::isUnsent(copy));
        QVERIFY(pf::editrecovery::noteSent(copy));
        QVERIFY(!pf::editrecovery::isUnsent(copy));
    }

    void places()
    {
        QList<QByteArray> mounts{"/media/me/USB", "/mnt/data", "/mnt/b\xff"};
        pf::Places::setMountListOverrideForTesting(&mounts);
        QCOMPARE(pf::Places::mountedLocalVolumePaths(), (QList<QByteArray>{"/", "/media/me/USB", "/mnt/data", "/mnt/b\xff"}));
        QVERIFY(pf::Places::isVolumeRoot("/media/me/USB/"));
        QVERIFY(!pf::Places::isVolumeRoot("/"));
        QVERIFY(!pf::Places::isVolumeRoot("/media/me"));
        QCOMPARE(pf::Places::volumeRootOf("/media/me/USB/x/y"), QByteArray("/media/me/USB"));
        QCOMPARE(pf::Places::volumeRootOf("/media/me/USB2/x"), QByteArray("/"));
        // A mount point is its bytes: its look-alikes are plain folders.
        QVERIFY(pf::Places::isVolumeRoot("/mnt/b\xff"));
        QVERIFY(!pf::Places::isVolumeRoot("/mnt/b\xef\xbf\xbd"));
        QVERIFY(!pf::Places::isVolumeRoot("/mnt/b\\xFF"));
        QCOMPARE(pf::Places::volumeRootOf("/mnt/b\xff/x"), QByteArray("/mnt/b\xff"));
        QCOMPARE(pf::Places::volumeRootOf("/mnt/b\xef\xbf\xbd/x"), QByteArray("/"));
        pf::Places::setMountListOverrideForTesting(nullptr);
        QCOMPARE(pf::Places::mountedLocalVolumePaths().first(), QByteArray("/"));

        // A server mounted through the desktop (its FUSE folder) is a
        // volume too, after the mount table's, under its own name; once
        // unmounted it is gone.
        const QByteArray server = QByteArrayLiteral("/run/user/1000/gvfs/sftp:host=files.example.org");
        pf::Places::setDesktopMounts({{server, QStringLiteral("files.example.org")}, {QByteArrayLiteral("/"), QStringLiteral("root")}});
        QCOMPARE(pf::Places::mountedLocalVolumePaths().last(), server);
        QCOMPARE(pf::Places::mountedLocalVolumePaths().count(QByteArrayLiteral("/")), 1);
        QVERIFY(pf::Places::isVolumeRoot(server));
        QCOMPARE(pf::Places::volumeRootOf(server + QByteArrayLiteral("/home/me")), server);
        QCOMPARE(pf::Places::volumeDisplayName(server), QStringLiteral("files.example.org"));
        // A name the desktop decoded from a folder name that is not UTF-8
        // (U+FFFD for the byte) is shown as every such name is.
        pf::Places::setDesktopMounts({{"/run/user/1000/m\xff", QString::fromUtf8("m\xef\xbf\xbd")}});
        QCOMPARE(pf::Places::volumeDisplayName("/run/user/1000/m\xff"), QStringLiteral("m\\xFF"));
        pf::Places::setDesktopMounts({});
        QVERIFY(!pf::Places::mountedLocalVolumePaths().contains(server));
    }

    // Arrays that grow past the big-block size move into blocks of their
    // own and back, keeping every element; small blocks after a readied
    // thread heap are ordinary ones.
    void bigArrays()
    {
        pf::heap::BigVector<quint64> v;
        const quint64 n = 3 * pf::heap::BigBlock / sizeof(quint64) + 12345;
        for (quint64 i = 0; i < n; ++i)
            v.push_back(i * 2654435761u);
        if (!pf::heap::Sanitized)
            QCOMPARE(quintptr(v.data()) % (2 * 1024 * 1024), quintptr(0));
        v.resize(1000);
        v.shrink_to_fit();
        v.resize(n, 7);
        bool same = true;
        for (quint64 i = 0; i < n; ++i)
            same = same && v[i] == (i < 1000 ? i * 2654435761u : 7);
        QVERIFY(same);

        pf::heap::prepareThreadHeap(6 * 1024 * 1024);
        std::vector<QByteArray> texts;
        for (int i = 0; i < 20000; ++i)
            texts.push_back(QByteArray::number(i).repeated(8));
        QCOMPARE(texts.back(), QByteArray("19999").repeated(8));
    }
};

PF_TEST_MAIN_CORE(TestFoundations)
#include "tst_foundations.moc"
