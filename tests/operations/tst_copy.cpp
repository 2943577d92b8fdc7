#include "opstest.h"
#include "childprocesses.h"
#include "fusemount.h"
#include "leftovernotes.h"

#include "base/instancerecords.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "base/privatedir.h"
#include "base/temporaries.h"
#include "base/userdefaults.h"
#include "operations/asidefolder.h"
#include "operations/copyengine.h"
#include "operations/copyoperation.h"
#include "operations/duplicateoperation.h"
#include "operations/linkoperation.h"
#include "operations/moveoperation.h"

#include <memory>
#include "panels/keys.h"

#include <QDirIterator>
#include <sys/xattr.h>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <QScopeGuard>

using namespace optest;
using pf::OperationAnswer::Do;
using pf::OperationAnswer::DoAll;
using pf::OperationAnswer::Skip;
using pf::OperationAnswer::SkipAll;

// A FUSE file system that keeps no extended attributes, mounted at
// dir/mnt for one test: "fat" (fusefat), "exfat" (exfat-fuse) or "sshfs"
// (a loopback sshd's folder).
static std::unique_ptr<fusetest::FuseMount> mountWithoutAttributes(const QString &fs, const QTemporaryDir &dir)
{
    if (fs == "sshfs")
        return fusetest::FuseMount::sshfs(dir.filePath("mnt"));
    if (fs == "exfat")
        return fusetest::FuseMount::exfat(dir.filePath("fs.img"), dir.filePath("mnt"));
    return fusetest::FuseMount::fat(dir.filePath("fs.img"), dir.filePath("mnt"));
}

// The process's records folder handed to nobody for a while (the way to it
// opened for searching): a copy run as nobody notes its temporaries there.
// Given back to root when it ends.
class RecordsForNobody {
public:
    RecordsForNobody()
    {
        const auto own = pf::instancerecords::ownFolder();
        if (!own)
            return;
        m_own = own.value();
        ::mkdir((m_own + "/temporaries").constData(), 0700);
        for (QByteArray up = pf::paths::parent(m_own); up.size() > 1 && up != "/tmp"; up = pf::paths::parent(up)) {
            struct stat st;
            if (::stat(up.constData(), &st) != 0)
                return;
            m_modes.push_back({up, st.st_mode & 07777});
            if (::chmod(up.constData(), (st.st_mode & 07777) | 0011) != 0)
                return;
        }
        m_ok = ::chown(m_own.constData(), 65534, 65534) == 0
            && ::chown((m_own + "/temporaries").constData(), 65534, 65534) == 0;
    }
    ~RecordsForNobody()
    {
        if (m_own.isEmpty())
            return;
        [[maybe_unused]] int a = ::chown(m_own.constData(), 0, 0);
        [[maybe_unused]] int b = ::chown((m_own + "/temporaries").constData(), 0, 0);
        for (const auto &[path, mode] : m_modes)
            ::chmod(path.constData(), mode);
    }
    bool ok() const { return m_ok; }

private:
    QByteArray m_own;
    std::vector<std::pair<QByteArray, mode_t>> m_modes;
    bool m_ok = false;
};

class TestCopy : public QObject {
    Q_OBJECT

    NoticeRecorder m_notices;

private Q_SLOTS:
    void init() { m_notices.clear(); }

    // Answers per kind of error: a stored 2 or 4 answers later prompts of
    // that kind at once; other kinds still ask.
    void answerCodes_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("replaced"); // which of a, b, c got the new content
        QTest::addColumn<int>("prompts");
        QTest::addColumn<bool>("ignoreAll");
        QTest::newRow("skip each") << QList<int>{Skip, Skip, Skip, Skip} << "" << 4 << false;
        QTest::newRow("skip all") << QList<int>{SkipAll, Skip} << "" << 2 << false;
        QTest::newRow("replace some") << QList<int>{Do, Skip, Do, Skip} << "ac" << 4 << false;
        QTest::newRow("replace all") << QList<int>{DoAll, Skip} << "abc" << 2 << false;
        QTest::newRow("ignore all errors") << QList<int>{} << "" << 0 << true;
        // A retry for all would never end: the folder prompt asks again.
        QTest::newRow("retry for all") << QList<int>{Skip, Skip, Skip, DoAll, Skip} << "" << 5 << false;
    }
    void answerCodes()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QString, replaced);
        QFETCH(int, prompts);
        QFETCH(bool, ignoreAll);
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(src + "/d") && QDir().mkpath(dst));
        QStringList items;
        for (const char *n : {"a", "b", "c"}) {
            QVERIFY(writeFile(src + "/" + n, "new"));
            QVERIFY(writeFile(dst + "/" + n, "old"));
            items << src + "/" + n;
        }
        // A file where the folder d must go: a prompt of another kind.
        QVERIFY(writeFile(dst + "/d", "file"));
        items << src + "/d";
        if (ignoreAll)
            pf::UserDefaults::standard().setObject("PanefluxShouldAlwaysIgnoreErrors", 1);
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = answers;
        QVERIFY(run(op, view, items, dst));
        pf::UserDefaults::standard().removeObject("PanefluxShouldAlwaysIgnoreErrors");
        QCOMPARE(view.prompts.size(), prompts);
        QCOMPARE(view.ignoreAll, ignoreAll);
        for (const char *n : {"a", "b", "c"})
            QCOMPARE(readFile(dst + "/" + n), QByteArray(replaced.contains(n) ? "new" : "old"));
        if (prompts) {
            QCOMPARE(view.prompts.first().titleLine, QString("File exists. Do you want to replace"));
            QVERIFY(view.prompts.first().explanation.startsWith("with \"a\", 3, "));
            QCOMPARE(view.prompts.last().explanation,
                     QString("Cannot create a folder at the destination. A file of that name is in the way."));
            QCOMPARE(view.prompts.last().functionTitle, QString("Retry"));
        }
        QCOMPARE(readFile(dst + "/d"), QByteArray("file"));
    }

    // What may not be copied where; exact paths and identities, never letter case.
    void refusals_data()
    {
        QTest::addColumn<QString>("item");  // relative to the fixture
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("prompt"); // empty: copied
        QTest::addColumn<QString>("copied"); // relative path that must exist after
        QTest::newRow("into a sibling with a longer name") << "a/b" << "a/bc" << "" << "a/bc/b/f";
        QTest::newRow("folder into itself") << "a/b" << "a/b" << "You can't copy folder to its own subfolder." << "";
        QTest::newRow("folder into its subfolder") << "a/b" << "a/b/sub" << "You can't copy folder to its own subfolder." << "";
        QTest::newRow("into its subfolder through a link") << "a/b" << "tosub" << "You can't copy folder to its own subfolder." << "";
        QTest::newRow("file into its own folder") << "a/x" << "a" << "You cannot copy item into itself" << "";
        QTest::newRow("folder into its own folder") << "a/b" << "a" << "You cannot copy/move item into itself" << "";
        QTest::newRow("file through a link to its folder") << "a/x" << "linkA" << "You cannot copy item into itself" << "";
        QTest::newRow("into a folder differing in case") << "a/x" << "A" << "" << "A/x";
        QTest::newRow("the root folder") << "/" << "A" << "This item cannot be copied/moved." << "";
    }
    void refusals()
    {
        QFETCH(QString, item);
        QFETCH(QString, dest);
        QFETCH(QString, prompt);
        QFETCH(QString, copied);
        QTemporaryDir dir;
        const QString root = dir.path() + "/";
        QVERIFY(QDir().mkpath(root + "a/b/sub") && QDir().mkpath(root + "a/bc") && QDir().mkpath(root + "A"));
        QVERIFY(writeFile(root + "a/b/f", "f") && writeFile(root + "a/x", "x"));
        QCOMPARE(::symlink(enc(root + "a").constData(), enc(root + "linkA").constData()), 0);
        QCOMPARE(::symlink(enc(root + "a/b/sub").constData(), enc(root + "tosub").constData()), 0);
        pf::CopyOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {item.startsWith('/') ? item : root + item}, root + dest));
        if (prompt.isEmpty()) {
            QCOMPARE(view.titles(), QStringList());
            QVERIFY(exists(root + copied));
        } else {
            QCOMPARE(view.prompts.size(), 1);
            QCOMPARE(view.prompts.first().explanation, prompt);
        }
        QVERIFY(!exists(root + "a/b/sub/b") && !exists(root + "a/b/b"));
    }

    // The destination folder moved or deleted after it was chosen: the
    // prompt names it before anything is read, and nothing is written
    // elsewhere; Retry goes on once it is back.
    void intoAFolderThatIsGone_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }
    void intoAFolderThatIsGone()
    {
        QFETCH(bool, move);
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), dst = dir.filePath("out");
        QVERIFY(QDir().mkpath(src) && QDir().mkpath(dst));
        QVERIFY(writeFile(src + "/f", "f"));
        QVERIFY(QDir().rename(dst, dir.filePath("out-renamed")));
        const QString expected = QStringLiteral("%1 / The folder \"out\" is no longer there.")
                                     .arg(move ? "Cannot move" : "Cannot copy");
        {
            std::unique_ptr<pf::CopyOperation> op(move ? new pf::MoveOperation : new pf::CopyOperation);
            ScriptedView view;
            QVERIFY(run(*op, view, {src + "/f"}, dst));
            QCOMPARE(view.titles(), QStringList{expected});
            QCOMPARE(view.prompts.first().itemLine, dst);
            QCOMPARE(view.prompts.first().functionTitle, QString("Retry"));
            QVERIFY(exists(src + "/f") && !exists(dst) && !exists(dir.filePath("out-renamed/f")));
        }
        std::unique_ptr<pf::CopyOperation> op(move ? new pf::MoveOperation : new pf::CopyOperation);
        ScriptedView view;
        view.onPrompt = [&](const pf::OperationPrompt &) {
            QDir().mkpath(dst);
            op->postAnswer(Do);
        };
        QVERIFY(run(*op, view, {src + "/f"}, dst));
        QCOMPARE(view.titles(), QStringList{expected});
        QCOMPARE(readFile(dst + "/f"), QByteArray("f"));
        QCOMPARE(exists(src + "/f"), !move);
    }

    // A file onto a folder of its name: Replace removes the folder as a whole.
    void replaceOfAFolder()
    {
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst + "/x/inner"));
        QVERIFY(writeFile(dst + "/x/inner/old", "old"));
        QVERIFY(writeFile(dir.filePath("x"), "file"));
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {Do};
        QVERIFY(run(op, view, {dir.filePath("x")}, dst));
        QCOMPARE(view.prompts.size(), 1);
        QCOMPARE(view.prompts.first().functionTitle, QString("Replace"));
        QCOMPARE(readFile(dst + "/x"), QByteArray("file"));
    }

    // An existing folder keeps its mode and takes the source's dates; a
    // folder the copy makes takes the source's mode and dates.
    void mergeKeepsModesAndDates()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("d"), dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(src + "/new") && QDir().mkpath(dst + "/d"));
        QVERIFY(writeFile(src + "/f", "f") && writeFile(src + "/new/g", "g") && writeFile(dst + "/d/kept", "k"));
        QCOMPARE(::chmod(enc(src).constData(), 0700), 0);
        QCOMPARE(::chmod(enc(src + "/new").constData(), 0511), 0);
        QCOMPARE(::chmod(enc(dst + "/d").constData(), 0750), 0);
        const struct timespec t[2] = {{1100000000, 0}, {1300000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, enc(src + "/new").constData(), t, 0), 0);
        QCOMPARE(::utimensat(AT_FDCWD, enc(src).constData(), t, 0), 0);

        pf::CopyOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {src}, dst));
        QCOMPARE(view.titles(), QStringList());
        QCOMPARE(modeOf(dst + "/d"), mode_t(0750));
        QCOMPARE(modeOf(dst + "/d/new"), mode_t(0511));
        QVERIFY(exists(dst + "/d/kept") && exists(dst + "/d/f") && exists(dst + "/d/new/g"));
        // The top-level folder too: its touch comes before its dates.
        QCOMPARE(statOf(dst + "/d").st_mtim.tv_sec, 1300000000);
        QCOMPARE(statOf(dst + "/d/new").st_mtim.tv_sec, 1300000000);
        QVERIFY(m_notices.contains(QString("PanefluxReloadItem ") + dst + "/d"));
    }

    // Links: a top-level link to a file is copied as the file; links inside
    // a tree are never followed (a link to a folder or a loop stays a link).
    void linksAndOddNames()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(src + "/tree") && QDir().mkpath(dst));
        QVERIFY(writeFile(src + "/file", "data"));
        QCOMPARE(::symlink("file", enc(src + "/tofile").constData()), 0);
        QCOMPARE(::symlink("..", enc(src + "/tree/up").constData()), 0);
        QCOMPARE(::symlink("loop2", enc(src + "/tree/loop1").constData()), 0);
        QCOMPARE(::symlink("loop1", enc(src + "/tree/loop2").constData()), 0);
        const QByteArray odd[] = {"new\nline", "-rf", "--", "\xff\xfe bytes"};
        for (const QByteArray &n : odd) {
            int fd = ::open((enc(src + "/tree/") + n).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, n.constData(), size_t(n.size())), ssize_t(n.size()));
            ::close(fd);
        }
        pf::CopyOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {src + "/tofile", src + "/tree"}, dst));
        QCOMPARE(view.titles(), QStringList());
        QCOMPARE(QFileInfo(dst + "/tofile").isSymLink(), false);
        QCOMPARE(readFile(dst + "/tofile"), QByteArray("data"));
        QCOMPARE(QFile::symLinkTarget(dst + "/tree/up"), QFileInfo(dst).absoluteFilePath());
        QVERIFY(QFileInfo(dst + "/tree/loop1").isSymLink());
        for (const QByteArray &n : odd) {
            struct stat st;
            QVERIFY2(::lstat((enc(dst + "/tree/") + n).constData(), &st) == 0, n.constData());
            QCOMPARE(qint64(st.st_size), qint64(n.size()));
        }
        // QTemporaryDir cannot remove names that are not valid UTF-8.
        QCOMPARE(pf::CopyEngine::removeTree(enc(dir.path())), 0);
    }

    void permissionDenied()
    {
        QTemporaryDir dir;
        QCOMPARE(::chmod(enc(dir.path()).constData(), 0755), 0);
        const QString src = dir.filePath("src"), dst = dir.filePath("dst"), ro = dir.filePath("ro");
        QVERIFY(QDir().mkpath(src + "/closed") && QDir().mkpath(dst) && QDir().mkpath(ro));
        QVERIFY(writeFile(src + "/secret", "s", 0000) && writeFile(src + "/open", "o"));
        QCOMPARE(::chmod(enc(src + "/closed").constData(), 0000), 0);
        QCOMPARE(::chmod(enc(dst).constData(), 0777), 0);
        QCOMPARE(::chmod(enc(ro).constData(), 0555), 0);
        QStringList prompts;
        {
            AsUnprivileged nobody;
            pf::CopyOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {src + "/secret", src + "/closed", src + "/open"}, dst));
            prompts = view.titles();
        }
        QCOMPARE(prompts, (QStringList{"Cannot copy file / This file cannot be read.",
                                       "Cannot copy folder / This folder cannot be read."}));
        QVERIFY(!exists(dst + "/secret") && !exists(dst + "/closed"));
        QCOMPARE(readFile(dst + "/open"), QByteArray("o"));
        {
            AsUnprivileged nobody;
            pf::CopyOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {src + "/open", dst}, ro));
            prompts = view.titles();
        }
        QCOMPARE(prompts, (QStringList{"Cannot copy file / An unknown error happened. (Permission denied)",
                                       "Cannot copy folder / Cannot create a folder at the destination. You do not "
                                       "have permission to write in the destination folder."}));
    }

    // A source that disappears after the size pass: its prompt, then the rest.
    void sourceVanishesMidRun()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(src) && QDir().mkpath(dst));
        QVERIFY(writeFile(src + "/1", QByteArray(300000, '1')) && writeFile(src + "/2", "2") && writeFile(src + "/3", "3"));
        pf::CopyOperation op;
        op.setChunkSizeForTesting(65536);
        op.setChunkHookForTesting([&] { QFile::remove(src + "/2"); });
        ScriptedView view;
        QVERIFY(run(op, view, {src + "/1", src + "/2", src + "/3"}, dst));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / This file cannot be read."});
        QVERIFY(exists(dst + "/1") && !exists(dst + "/2") && exists(dst + "/3"));
    }

    // A copy killed in the middle (kill -9 of the process): nothing under the
    // final name, the new folder with the source's rights, and the next copy
    // into that folder clears the leftover and completes.
    void killedInTheMiddle_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::newRow("local") << "local";
        QTest::newRow("exfat") << "exfat";
        QTest::newRow("sshfs") << "sshfs";
    }
    void killedInTheMiddle()
    {
        QFETCH(QString, fs);
        QTemporaryDir dir;
        std::unique_ptr<fusetest::FuseMount> mount;
        if (fs != "local") {
            mount = mountWithoutAttributes(fs, dir);
            FUSETEST_REQUIRE(mount);
        }
        const QString src = dir.filePath("tree"), dst = fs == "local" ? dir.filePath("dst") : dir.filePath("mnt/dst");
        QVERIFY(QDir().mkpath(src) && QDir().mkpath(dst));
        QCOMPARE(::chmod(enc(src).constData(), 0751), 0);
        const QByteArray data(4 << 20, 'k');
        QVERIFY(writeFile(src + "/big", data));
        QVERIFY(pftest::killOnceItSays({"--copy-child", src, dst}, "mid"));

        QVERIFY(!exists(dst + "/tree/big"));
        const QStringList left = QDir(dst + "/tree").entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY(left[0].startsWith(".paneflux-") && left[0].endsWith(".part"));
        const bool modes = fs != "exfat";
        if (modes)
            QCOMPARE(modeOf(dst + "/tree"), mode_t(0751 | 0700));

        pf::CopyOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {src}, dst));
        QCOMPARE(view.titles(), QStringList());
        QCOMPARE(QDir(dst + "/tree").entryList(QDir::Files | QDir::Hidden), QStringList{"big"});
        QCOMPARE(readFile(dst + "/tree/big"), data);
        if (modes)
            QCOMPARE(modeOf(dst + "/tree"), mode_t(0751));
    }

    // A copy killed in the middle leaves its partial file only until the
    // next start, which knows the folder from the copy's note, or until a
    // folder (not only a file) is copied into that folder; the user's
    // look-alike and another running copy's partial file stay, and so
    // does a copy of it the user put under its name, which took its inode
    // number. The start says what it removed.
    void killedCopyIsClearedLater_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("by");
        QTest::addColumn<bool>("reused"); // a copy of it under its name took its number
        QTest::newRow("local, next start") << "local" << "start" << false;
        QTest::newRow("local, folder copied in") << "local" << "folder" << false;
        QTest::newRow("local, its number taken by a copy of it") << "local" << "start" << true;
        QTest::newRow("fat, next start") << "fat" << "start" << false;
        QTest::newRow("exfat, next start") << "exfat" << "start" << false;
        QTest::newRow("sshfs, next start") << "sshfs" << "start" << false;
    }
    void killedCopyIsClearedLater()
    {
        QFETCH(QString, fs);
        QFETCH(QString, by);
        QFETCH(bool, reused);
        QTemporaryDir dir;
        std::unique_ptr<fusetest::FuseMount> mount;
        if (fs != "local") {
            mount = mountWithoutAttributes(fs, dir);
            FUSETEST_REQUIRE(mount);
        }
        const QString src = dir.filePath("tree"), dst = fs == "local" ? dir.filePath("dst") : dir.filePath("mnt/dst");
        QVERIFY(QDir().mkpath(src) && QDir().mkpath(dst + "/tree"));
        QVERIFY(writeFile(src + "/big", QByteArray(4 << 20, 'k')));
        // The user's file named alike, and a partial file a live copy holds.
        // (No mode is set: FAT has none.)
        auto put = [](const QString &path, const QByteArray &data) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        };
        const QString mine = dst + "/tree/.paneflux-notes.part";
        QVERIFY(put(mine, "mine"));
        // A file under a name the engine makes (a partial file copied here,
        // say) that no note names is the user's.
        const QString copied = QFile::decodeName(pf::CopyEngine::partialNameBeside(enc(dst + "/tree/x"), fs == "fat"));
        QVERIFY(put(copied, "copied"));
        const QByteArray live = pf::CopyEngine::partialNameBeside(enc(dst + "/tree/x"), fs == "fat");
        QVERIFY(put(QFile::decodeName(live), "live"));
        const int liveFd = ::open(live.constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(liveFd >= 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        QCOMPARE(::fcntl(liveFd, F_OFD_SETLK, &fl), 0);

        QVERIFY(pftest::killOnceItSays({"--copy-child", src, dst}, "mid"));
        auto hidden = [&] {
            QStringList l = QDir(dst + "/tree").entryList(QDir::Files | QDir::Hidden);
            l.sort();
            return l;
        };
        QStringList left{".paneflux-notes.part", QFileInfo(QFile::decodeName(live)).fileName(),
                         QFileInfo(copied).fileName()};
        QStringList partial = hidden();
        for (const QString &n : left)
            partial.removeOne(n);
        QCOMPARE(partial.size(), 1);
        const QString leftover = dst + "/tree/" + partial.front();
        const QByteArray leftoverData = readFile(leftover);
        if (reused) {
            // cp -a of it, removed, and the copy under its name: the new
            // file took the number the note names.
            QCOMPARE(QProcess::execute("cp", {"-a", leftover, leftover + ".mine"}), 0);
            QVERIFY(QFile::remove(leftover));
            QVERIFY(QFile::rename(leftover + ".mine", leftover));
            QCOMPARE(pftest::giveNotedNumberTo(leftover), 1);
            left << partial.front();
        }
        (void)pf::temporaries::takeTold();

        if (by == "start") {
            pf::CopyEngine::installCleaner();
            pf::removeLeftoverInstances();
        } else {
            QVERIFY(QDir().mkpath(dir.filePath("other/inner")));
            pf::CopyOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {dir.filePath("other")}, dst + "/tree"));
        }
        left.sort();
        QCOMPARE(hidden(), left);
        QCOMPARE(readFile(mine), QByteArray("mine"));
        QCOMPARE(readFile(copied), QByteArray("copied"));
        const QList<pf::temporaries::Told> told = pf::temporaries::takeTold();
        if (reused) {
            QCOMPARE(readFile(leftover), leftoverData);
            QVERIFY(told.isEmpty());
        } else {
            QCOMPARE(told.size(), 1);
            QCOMPARE(int(told[0].kind), int(pf::temporaries::Told::Removed));
        }
        ::close(liveFd);
    }

    // A file replacing a folder moves the folder aside first. A copy killed
    // while it is aside leaves it under a hidden name only until the next
    // start or the next copy into that folder, both from the copy's note: it
    // goes back under its own name. Killed once the file stands under the
    // name, both are kept, the folder in sight; killed once the folder is
    // marked gone, it goes. The user's look-alike stays, and so does an
    // exact copy of the hidden folder put in its place: no note names it.
    void killedReplacementPutsTheFolderBack_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("folderAt"); // where the old folder is in the end; empty: gone
        QTest::addColumn<QByteArray>("fileAt"); // what "victim" holds in the end, "" for the folder
        QTest::addColumn<bool>("copyOfIt"); // the hidden folder swapped for a copy of it holding the user's file
        QTest::newRow("aside, next start") << "local" << "aside" << "start" << "victim" << QByteArray() << false;
        QTest::newRow("gone, a copy of it, next copy there") << "local" << "gone" << "copy" << "" << QByteArray("new")
                                                             << true;
        QTest::newRow("gone, a copy of it, next start") << "local" << "gone" << "start" << "" << QByteArray("new")
                                                        << true;
        QTest::newRow("aside, a copy of it, next start") << "local" << "aside" << "start" << "" << QByteArray()
                                                         << true;
        QTest::newRow("aside, next copy there") << "local" << "aside" << "copy" << "victim" << QByteArray() << false;
        // A power cut empties the runtime folder: the note is on disk.
        QTest::newRow("aside, a reboot, next start") << "local" << "aside" << "reboot" << "victim" << QByteArray()
                                                     << false;
        QTest::newRow("placed, next start") << "local" << "placed" << "start" << "victim (restored)" << QByteArray("new") << false;
        QTest::newRow("placed, next copy there") << "local" << "placed" << "copy" << "victim (restored)"
                                                 << QByteArray("new") << false;
        QTest::newRow("gone, next start") << "local" << "gone" << "start" << "" << QByteArray("new") << false;
        QTest::newRow("exfat, aside, next copy there") << "exfat" << "aside" << "copy" << "victim" << QByteArray() << false;
        QTest::newRow("exfat, placed, next start") << "exfat" << "placed" << "start" << "victim (restored)"
                                                   << QByteArray("new") << false;
    }
    void killedReplacementPutsTheFolderBack()
    {
        QFETCH(QString, fs);
        QFETCH(QString, at);
        QFETCH(QString, by);
        QFETCH(QString, folderAt);
        QFETCH(QByteArray, fileAt);
        QFETCH(bool, copyOfIt);
        QTemporaryDir dir;
        std::unique_ptr<fusetest::FuseMount> mount;
        if (fs != "local") {
            mount = mountWithoutAttributes(fs, dir);
            FUSETEST_REQUIRE(mount);
        }
        const QString dst = fs == "local" ? dir.filePath("dst") : dir.filePath("mnt/dst");
        QVERIFY(QDir().mkpath(dst + "/victim/sub") && writeFile(dst + "/victim/sub/old", "old"));
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        const QString mine = dst + "/.victim.pf-aside-00000000000000";
        QVERIFY(QDir().mkpath(mine));

        QVERIFY(pftest::killOnceItSays({"--replace-child", dir.filePath("src/victim"), dst, at}, at.toUtf8()));
        auto all = [&] {
            QStringList l = QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            l.sort();
            return l;
        };
        if (at == "aside")
            QVERIFY(!all().contains("victim"));
        QString decoy;
        if (copyOfIt) {
            // The real one goes elsewhere, and an exact copy of it takes its
            // name, with the user's file put inside: no note names it.
            QStringList hiddenNow = all().filter(at == "gone" ? ".pf-gone-" : ".pf-aside-");
            hiddenNow.removeOne(".victim.pf-aside-00000000000000");
            QCOMPARE(hiddenNow.size(), 1);
            decoy = hiddenNow.first();
            QCOMPARE(::rename(enc(dst + "/" + decoy).constData(), enc(dir.filePath("real")).constData()), 0);
            QCOMPARE(QProcess::execute("cp", {"-a", dir.filePath("real"), dst + "/" + decoy}), 0);
            QVERIFY(writeFile(dst + "/" + decoy + "/mine.txt", "mine"));
        }

        if (by == "reboot") {
            QVERIFY(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/paneflux").removeRecursively());
            pf::CopyEngine::installCleaner();
            pf::AsideFolder::installCleaner();
            pf::removeLeftoverInstances();
        } else if (by == "start") {
            pf::CopyEngine::installCleaner();
            pf::AsideFolder::installCleaner();
            QVERIFY(pf::removeLeftoverInstances() >= 1);
        } else {
            QVERIFY(writeFile(dir.filePath("other"), "other"));
            pf::CopyOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {dir.filePath("other")}, dst));
            QCOMPARE(view.titles(), QStringList());
            QVERIFY(QFile::remove(dst + "/other"));
        }
        QStringList want{".victim.pf-aside-00000000000000"};
        if (!(copyOfIt && at == "aside"))
            want << "victim";
        if (!folderAt.isEmpty() && folderAt != "victim")
            want << folderAt;
        if (copyOfIt)
            want << decoy;
        want.sort();
        QStringList got = all();
        // On a FUSE volume that keeps no birth time, the part file's time
        // may still move after the copy noted it (the volume sets it when
        // it lets go of the file, after the close): not proved then, it is
        // kept in sight under a name of its own instead of removed.
        const QString keptInSight = QStringLiteral("victim (unfinished copy)");
        if (fs != "local" && got.contains(keptInSight)) {
            QVERIFY(QByteArray("new").startsWith(readFile(dst + "/" + keptInSight)));
            got.removeOne(keptInSight);
        }
        QCOMPARE(got, want);
        if (!folderAt.isEmpty())
            QCOMPARE(readFile(dst + "/" + folderAt + "/sub/old"), QByteArray("old"));
        if (!fileAt.isEmpty())
            QCOMPARE(readFile(dst + "/victim"), fileAt);
        if (copyOfIt) {
            QCOMPARE(readFile(dst + "/" + decoy + "/mine.txt"), QByteArray("mine"));
            QCOMPARE(readFile(dst + "/" + decoy + "/sub/old"), QByteArray("old"));
            QCOMPARE(readFile(dir.filePath("real/sub/old")), QByteArray("old"));
        }
    }

    // A start that finds the folder refusing to give the folder aside its
    // name back (immutable for now) keeps the note, and the start after puts
    // it back: the note is all that says where the user's folder is.
    void killedReplacementPutBackOnceItsFolderAllows()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: an immutable flag on a folder");
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst + "/victim/sub") && writeFile(dst + "/victim/sub/old", "old"));
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        QVERIFY(pftest::killOnceItSays({"--replace-child", dir.filePath("src/victim"), dst, "aside"}, "aside"));
        auto all = [&] {
            QStringList l = QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            l.sort();
            return l;
        };
        const QStringList killed = all();
        QVERIFY(!killed.contains("victim"));
        auto unlock = qScopeGuard([&] { optest::setImmutable(dst, false); });
        if (!optest::setImmutable(dst, true))
            QSKIP("the file system here keeps no immutable flag");
        pf::CopyEngine::installCleaner();
        pf::AsideFolder::installCleaner();
        pf::removeLeftoverInstances();
        QCOMPARE(all(), killed);

        QVERIFY(optest::setImmutable(dst, false));
        pf::removeLeftoverInstances();
        QCOMPARE(all(), QStringList{"victim"});
        QCOMPARE(readFile(dst + "/victim/sub/old"), QByteArray("old"));
    }

    // A replaced folder that cannot be removed whole (a file in a read-only
    // folder in it is immutable), killed while that folder is opened to be
    // emptied: the next start leaves what stays in sight, "victim (old)",
    // with the folder's own mode (not the one it was opened to), and says
    // so.
    void killedWhileEmptyingTheReplacedFolder()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: an immutable flag");
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst + "/victim/ro") && writeFile(dst + "/victim/ro/kept", "kept")
                && writeFile(dst + "/victim/ro/goes", "goes"));
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        auto unlock = qScopeGuard([&] {
            optest::setImmutable(dst + "/victim (old)/ro/kept", false);
            ::chmod(enc(dst + "/victim (old)/ro").constData(), 0700);
        });
        if (!optest::setImmutable(dst + "/victim/ro/kept", true))
            QSKIP("the file system here keeps no immutable flag");
        QCOMPARE(::chmod(enc(dst + "/victim/ro").constData(), 0555), 0);
        QVERIFY(pftest::killOnceItSays({"--replace-child", dir.filePath("src/victim"), dst, "opened"}, "opened"));

        (void)pf::temporaries::takeTold();
        pf::CopyEngine::installCleaner();
        pf::AsideFolder::installCleaner();
        pf::removeLeftoverInstances();
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"victim", "victim (old)"}));
        QCOMPARE(readFile(dst + "/victim"), QByteArray("new"));
        QCOMPARE(QDir(dst + "/victim (old)/ro").entryList(QDir::Files), QStringList{"kept"});
        QCOMPARE(modeOf(dst + "/victim (old)/ro"), mode_t(0555));
        const QList<pf::temporaries::Told> told = pf::temporaries::takeTold();
        QCOMPARE(told.size(), 1);
        QCOMPARE(int(told[0].kind), int(pf::temporaries::Told::InSight));
        QCOMPARE(told[0].path, enc(dst + "/victim (old)"));
    }

    // A folder set aside on a disk that comes back under another device
    // name (a USB disk back as sdc1 instead of sdb1; here an image on
    // another loop device), at the same place: the next start knows the
    // volume by what survives and puts the folder back. A folder of that
    // disk bound elsewhere while the note was made does not make the note
    // name the bound folder's volume.
    void killedReplacementOnADiskBackUnderAnotherName()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: loop devices and mounts");
        QTemporaryDir dir;
        const QString image = dir.filePath("disk.img"), other = dir.filePath("other.img"), mnt = dir.filePath("mnt");
        QVERIFY(QDir().mkpath(mnt) && QDir().mkpath(dir.filePath("bound")));
        auto quiet = [](const QString &program, const QStringList &args, QByteArray *out = nullptr) {
            QProcess p;
            p.start(program, args);
            const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            if (out)
                *out = p.readAllStandardOutput().trimmed();
            return ok;
        };
        if (!quiet("truncate", {"-s", "32M", image}) || !quiet("truncate", {"-s", "1M", other})
            || !quiet("mkfs.ext4", {"-q", "-F", image}))
            QSKIP("no ext4 image can be made here");
        QStringList loops;
        auto attach = [&](const QString &file) {
            QByteArray device;
            if (!quiet("losetup", {"-f", "--show", file}, &device) || device.isEmpty())
                return QString();
            loops << QString::fromLocal8Bit(device);
            return loops.last();
        };
        auto cleanUp = qScopeGuard([&] {
            ::umount2(enc(dir.filePath("bound")).constData(), MNT_DETACH);
            ::umount2(enc(mnt).constData(), MNT_DETACH);
            for (const QString &l : loops)
                quiet("losetup", {"-d", l});
        });
        const QString first = attach(image);
        if (first.isEmpty() || ::mount(enc(first).constData(), enc(mnt).constData(), "ext4", 0, nullptr) != 0)
            QSKIP("no loop device can be mounted here");
        const QString dst = mnt + "/dst";
        QVERIFY(QDir().mkpath(dst + "/victim/sub") && writeFile(dst + "/victim/sub/old", "old"));
        QVERIFY(QDir().mkpath(mnt + "/shared"));
        QCOMPARE(::mount(enc(mnt + "/shared").constData(), enc(dir.filePath("bound")).constData(), nullptr, MS_BIND,
                         nullptr),
                 0);
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        QVERIFY(pftest::killOnceItSays({"--replace-child", dir.filePath("src/victim"), dst, "aside"}, "aside"));
        QVERIFY(!exists(dst + "/victim"));

        // Back under another device: the first one is taken by another disk.
        QCOMPARE(::umount2(enc(dir.filePath("bound")).constData(), 0), 0);
        QCOMPARE(::umount2(enc(mnt).constData(), 0), 0);
        QVERIFY(quiet("losetup", {"-d", first}));
        loops.removeOne(first);
        QVERIFY(!attach(other).isEmpty());
        const QString second = attach(image);
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(::mount(enc(second).constData(), enc(mnt).constData(), "ext4", 0, nullptr), 0);

        (void)pf::temporaries::takeTold();
        pf::CopyEngine::installCleaner();
        pf::AsideFolder::installCleaner();
        pf::removeLeftoverInstances();
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"victim"});
        QCOMPARE(readFile(dst + "/victim/sub/old"), QByteArray("old"));
        const QList<pf::temporaries::Told> told = pf::temporaries::takeTold();
        QCOMPARE(int(std::count_if(told.begin(), told.end(),
                                   [](const pf::temporaries::Told &t) { return t.kind == pf::temporaries::Told::PutBack; })),
                 1);
    }

    // A start that cannot look at the folder where a folder was set aside
    // (a loop of links stands in the way for now, as a folder without the
    // right to search it or a network volume's stale handle would) takes it
    // for out of reach, never for gone: the note stays and the start after
    // puts the folder back.
    void killedReplacementInAFolderOutOfReach()
    {
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst + "/victim/sub") && writeFile(dst + "/victim/sub/old", "old"));
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        QVERIFY(pftest::killOnceItSays({"--replace-child", dir.filePath("src/victim"), dst, "aside"}, "aside"));
        const QByteArray away = enc(dir.filePath("dst-away")), at = enc(dst);
        QCOMPARE(::rename(at.constData(), away.constData()), 0);
        QCOMPARE(::symlink("dst", at.constData()), 0);
        pf::CopyEngine::installCleaner();
        pf::AsideFolder::installCleaner();
        pf::removeLeftoverInstances();

        QCOMPARE(::unlink(at.constData()), 0);
        QCOMPARE(::rename(away.constData(), at.constData()), 0);
        pf::removeLeftoverInstances();
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"victim"});
        QCOMPARE(readFile(dst + "/victim/sub/old"), QByteArray("old"));
    }

    // A copy killed once its partial file is made and before the file is
    // noted leaves nothing in the folder: the file gets its name only once
    // its note is written.
    void killedBeforeThePartialFileIsNoted()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("tree"), dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(src) && QDir().mkpath(dst));
        const int probe = ::open(enc(dst).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0)
            QSKIP("the file system here makes no unnamed files");
        ::close(probe);
        QVERIFY(writeFile(src + "/big", QByteArray(4 << 20, 'k')));
        QVERIFY(pftest::killOnceItSays({"--made-child", src, dst}, "made"));
        QCOMPARE(QDir(dst + "/tree").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A folder replaced by a copy that cannot be removed whole (a file in
    // it is immutable; as an ordinary user, a sub-folder of it belongs to
    // another owner): the copy says so, and what is left of it is in sight
    // as "NAME (old)", its folders with the modes they had. A later copy
    // into that folder has nothing to say.
    void replacedFolderThatCannotGoWhole_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("deeper"); // the folder holding what stays, in victim/kept
        QTest::newRow("an immutable file") << "immutable" << "deeper";
        QTest::newRow("another owner's sub-folder") << "owner" << "deeper";
        // Its path from the folder it was in passes 4,000 bytes (still
        // short enough for the checks here to name it).
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names << QString(198, QLatin1Char('a' + i));
        QTest::newRow("an immutable file 4,000 bytes down") << "immutable" << names.join('/');
    }
    void replacedFolderThatCannotGoWhole()
    {
        QFETCH(QString, why);
        QFETCH(QString, deeper);
        if (::geteuid() != 0)
            QSKIP("needs root: an immutable flag, or a sub-folder of another owner");
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst + "/victim/kept/" + deeper) && writeFile(dst + "/victim/kept/" + deeper + "/file", "old"));
        QVERIFY(writeFile(dst + "/victim/loose", "loose"));
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        QCOMPARE(::chmod(enc(dst + "/victim").constData(), 0751), 0);
        QCOMPARE(::chmod(enc(dst + "/victim/kept").constData(), 0755), 0);
        QCOMPARE(::chmod(enc(dst + "/victim/kept/" + deeper).constData(), 0555), 0);
        const QByteArray stuck = enc(dst + "/victim/kept/" + deeper + "/file");
        std::unique_ptr<RecordsForNobody> records;
        std::unique_ptr<AsUnprivileged> nobody;
        if (why == "immutable") {
            if (!optest::setImmutable(QFile::decodeName(stuck), true))
                QSKIP("the file system here keeps no immutable flag");
        } else {
            // Everything is nobody's but "kept" and what it holds, root's.
            for (const QString &p : {dir.path(), dst, dst + "/victim", dst + "/victim/loose", dir.filePath("src"),
                                     dir.filePath("src/victim")})
                QCOMPARE(::chown(enc(p).constData(), 65534, 65534), 0);
            records = std::make_unique<RecordsForNobody>();
            QVERIFY(records->ok());
            nobody = std::make_unique<AsUnprivileged>();
        }
        auto unstick = qScopeGuard([&] {
            nobody.reset();
            records.reset();
            for (const QString &p : {dst + "/victim (old)/kept/" + deeper + "/file", dst + "/victim/kept/" + deeper + "/file"})
                optest::setImmutable(p, false);
        });
        {
            pf::CopyOperation op;
            ScriptedView view;
            view.answers = {Do, Do};
            QVERIFY(run(op, view, {dir.filePath("src/victim")}, dst));
            QCOMPARE(view.titles().size(), 2); // the replace question, then this
            QVERIFY2(view.prompts.last().titleLine.contains("The old folder could not be removed whole"),
                     qPrintable(view.titles().join('\n')));
            QVERIFY(view.prompts.last().explanation.contains("\u201cvictim (old)\u201d"));
        }
        QCOMPARE(readFile(dst + "/victim"), QByteArray("new"));
        QStringList all = QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        all.sort();
        QCOMPARE(all, (QStringList{"victim", "victim (old)"}));
        QCOMPARE(readFile(dst + "/victim (old)/kept/" + deeper + "/file"), QByteArray("old"));
        QVERIFY(!exists(dst + "/victim (old)/loose"));
        QCOMPARE(modeOf(dst + "/victim (old)"), mode_t(0751));
        QCOMPARE(modeOf(dst + "/victim (old)/kept"), mode_t(0755));
        QCOMPARE(modeOf(dst + "/victim (old)/kept/" + deeper), mode_t(0555));

        // The next copy there: nothing left to clear, nothing to say.
        QVERIFY(writeFile(dir.filePath("other"), "other"));
        if (nobody)
            QCOMPARE(::chown(enc(dir.filePath("other")).constData(), 65534, 65534), 0);
        pf::CopyOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {dir.filePath("other")}, dst));
        QCOMPARE(view.titles(), QStringList());
        QCOMPARE(readFile(dst + "/victim (old)/kept/" + deeper + "/file"), QByteArray("old"));
    }

    // A folder is set aside only once its note stands: where the state
    // folder cannot be written, the replacement is refused with the reason,
    // and the folder stays as it was, under its own name.
    void folderNotSetAsideWithoutItsNote()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: a user who cannot reach the state folder");
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst + "/victim") && writeFile(dst + "/victim/old", "old"));
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        for (const QString &p : {dir.path(), dst, dst + "/victim", dst + "/victim/old", dir.filePath("src"),
                                 dir.filePath("src/victim")})
            QCOMPARE(::chown(enc(p).constData(), 65534, 65534), 0);
        const auto records = pf::instancerecords::ownFolder();
        QVERIFY(records.ok());
        {
            // The state folder is root's, out of nobody's reach.
            AsUnprivileged nobody;
            pf::CopyOperation op;
            ScriptedView view;
            view.answers = {Do, Skip};
            QVERIFY(run(op, view, {dir.filePath("src/victim")}, dst));
            QCOMPARE(view.titles().size(), 2); // the replace question, then this
            QCOMPARE(view.prompts.last().titleLine, QString("Can't remove folder"));
            QVERIFY2(view.prompts.last().explanation.contains("cannot write its records"),
                     qPrintable(view.prompts.last().explanation));
        }
        QStringList all = QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(all, QStringList{"victim"});
        QCOMPARE(readFile(dst + "/victim/old"), QByteArray("old"));
        // Out of reach for a while is not gone: this instance keeps its
        // records folder, still locked.
        const auto after = pf::instancerecords::ownFolder();
        QVERIFY(after.ok());
        QCOMPARE(after.value(), records.value());
    }

    // A folder moved aside on a volume (here a FUSE mount) when the copy is
    // killed, and the volume not mounted at the next start: the start keeps
    // the note, and once the volume is back (the next start, or the next
    // copy into that folder) the folder goes back under its own name.
    void asideOnAVolumeThatComesBackLater_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("a later start") << "start";
        QTest::newRow("the next copy there") << "copy";
    }
    void asideOnAVolumeThatComesBackLater()
    {
        QFETCH(QString, by);
        QTemporaryDir dir;
        const QString real = dir.filePath("real"), mnt = dir.filePath("mnt");
        QVERIFY(QDir().mkpath(real + "/dst/victim/sub") && writeFile(real + "/dst/victim/sub/old", "old"));
        QVERIFY(QDir().mkpath(mnt));
        QVERIFY(QDir().mkpath(dir.filePath("src")) && writeFile(dir.filePath("src/victim"), "new"));
        auto mount = fusetest::FuseMount::bind(real, mnt);
        FUSETEST_REQUIRE(mount);
        const QString dst = mnt + "/dst";

        QVERIFY(pftest::killOnceItSays({"--replace-child", dir.filePath("src/victim"), dst, "aside"}, "aside"));
        mount.reset();
        auto all = [&] {
            QStringList l = QDir(real + "/dst").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            l.sort();
            return l;
        };
        // The folder aside, and the file that was to replace it, partly
        // written.
        const QStringList killed = all();
        QCOMPARE(killed.size(), 2);
        QVERIFY(killed[0].startsWith(".paneflux-") && killed[1].startsWith(".victim.pf-aside-"));

        // The start without the volume keeps the dead instance's notes.
        pf::CopyEngine::installCleaner();
        pf::AsideFolder::installCleaner();
        pf::removeLeftoverInstances();
        QCOMPARE(all(), killed);

        mount = fusetest::FuseMount::bind(real, mnt);
        FUSETEST_REQUIRE(mount);
        // The volume keeps no birth times, and it may come back under
        // another device number (one the kernel gave to another mount
        // meanwhile): the partial file is not proved to be the one noted
        // (its time changed as it was written, and its number may be
        // another item's) and gets a name in sight, never left hidden
        // without a word; the folder set aside is proved by its volume and
        // time and goes back all the same.
        struct stat was, now;
        QCOMPARE(::stat(enc(real).constData(), &was), 0);
        QCOMPARE(::stat(enc(mnt).constData(), &now), 0);
        QVERIFY(now.st_dev != was.st_dev);
        if (by == "start") {
            pf::removeLeftoverInstances();
        } else {
            QVERIFY(writeFile(dir.filePath("other"), "other"));
            pf::CopyOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {dir.filePath("other")}, dst));
            QCOMPARE(view.titles(), QStringList());
            QVERIFY(QFile::remove(dst + "/other"));
        }
        QCOMPARE(all(), (QStringList{"victim", "victim (unfinished copy)"}));
        QCOMPARE(readFile(real + "/dst/victim/sub/old"), QByteArray("old"));
    }

    // A file that shrinks while it is copied is no success: the prompt, and
    // Retry copies it as it now is.
    void sourceChangedWhileCopied()
    {
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst));
        QVERIFY(writeFile(dir.filePath("log"), QByteArray(1 << 20, 'l')));
        pf::CopyOperation op;
        op.setChunkSizeForTesting(65536);
        bool shrunk = false;
        op.setChunkHookForTesting([&] {
            if (!std::exchange(shrunk, true))
                QVERIFY(::truncate(enc(dir.filePath("log")).constData(), 1000) == 0);
        });
        ScriptedView view;
        view.answers = {Do};
        QVERIFY(run(op, view, {dir.filePath("log")}, dst));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / The file changed while it was being copied."});
        QCOMPARE(readFile(dst + "/log"), QByteArray(1000, 'l'));
    }

    // Stop inside a large file: the partial file is removed, no sound, and
    // the panels are still refreshed and subscribed again.
    void stopInTheMiddleOfALargeFile()
    {
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst));
        QVERIFY(writeFile(dir.filePath("big"), QByteArray(8 << 20, 'b')) && writeFile(dir.filePath("after"), "a"));
        RecordingPanel left(dir.path()), right(dst);
        pf::CopyOperation op;
        op.setChunkSizeForTesting(256 * 1024);
        int chunks = 0;
        op.setChunkHookForTesting([&] {
            if (++chunks == 4)
                op.Stop();
        });
        ScriptedView view;
        QVERIFY(run(op, view, {dir.filePath("big"), dir.filePath("after")}, dst, &left, &right));
        QVERIFY(op.wasStopped());
        QVERIFY(!exists(dst + "/big") && !exists(dst + "/after"));
        QVERIFY(!view.sound);
        QTRY_VERIFY(view.closed);
        QVERIFY(m_notices.contains("PanefluxUpdatedLocation " + dst));
        QCOMPARE(right.calls, (QStringList{"unSubscribe", "SubscribeToPath " + dst}));
        QCOMPARE(left.calls, (QStringList{"unSubscribe", "deselect", "SubscribeToPath " + dir.path()}));
    }

    // Disk full: the prompt, nothing half-written left, the source untouched.
    void diskFull()
    {
        QTemporaryDir dir;
        TmpfsMount small(dir.filePath("small"), "size=1m");
        OPTEST_REQUIRE_TMPFS(small);
        const QString src = dir.filePath("src");
        QVERIFY(QDir().mkpath(src));
        QVERIFY(writeFile(src + "/a", QByteArray(300 * 1024, 'a')));
        QVERIFY(writeFile(src + "/b", QByteArray(1536 * 1024, 'b'))); // never fits, whatever the order
        QVERIFY(writeFile(src + "/c", QByteArray(100 * 1024, 'c')));
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(run(op, view, {src}, dir.filePath("small")));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / There's not enough free space to fit this file. "});
        QCOMPARE(view.prompts.first().skipTitle, QString("Skip"));
        QCOMPARE(readFile(dir.filePath("small/src/a")).size(), 300 * 1024);
        QVERIFY(!exists(dir.filePath("small/src/b")));
        QCOMPARE(readFile(dir.filePath("small/src/c")).size(), 100 * 1024);
        QCOMPARE(readFile(src + "/b").size(), 1536 * 1024);
    }

    // Replace on a full disk: the new copy is written beside the old item and
    // fails there; the old file (or folder) stays as it was, no leftovers.
    void replaceThatFailsKeepsTheOld_data()
    {
        QTest::addColumn<bool>("oldIsFolder");
        QTest::addColumn<bool>("move");
        QTest::newRow("copy over a file") << false << false;
        QTest::newRow("copy over a folder") << true << false;
        QTest::newRow("move across volumes over a file") << false << true;
    }
    void replaceThatFailsKeepsTheOld()
    {
        QFETCH(bool, oldIsFolder);
        QFETCH(bool, move);
        QTemporaryDir dir;
        TmpfsMount small(dir.filePath("small"), "size=1m");
        OPTEST_REQUIRE_TMPFS(small);
        const QString dst = dir.filePath("small");
        QVERIFY(writeFile(dir.filePath("x"), QByteArray(1536 * 1024, 'n')));
        if (oldIsFolder) {
            QVERIFY(QDir().mkpath(dst + "/x/inner"));
            QVERIFY(writeFile(dst + "/x/inner/old", QByteArray(100 * 1024, 'o')));
        } else {
            QVERIFY(writeFile(dst + "/x", QByteArray(100 * 1024, 'o')));
        }
        std::unique_ptr<pf::CopyOperation> op(move ? new pf::MoveOperation : new pf::CopyOperation);
        ScriptedView view;
        view.answers = {Do, Skip};
        QVERIFY(run(*op, view, {dir.filePath("x")}, dst));
        QCOMPARE(view.prompts.size(), 2);
        QCOMPARE(view.prompts.first().titleLine, QString("File exists. Do you want to replace"));
        QCOMPARE(view.prompts.last().explanation, QString("There's not enough free space to fit this file. "));
        QCOMPARE(readFile(dst + (oldIsFolder ? "/x/inner/old" : "/x")), QByteArray(100 * 1024, 'o'));
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{"x"});
        QCOMPARE(readFile(dir.filePath("x")).size(), 1536 * 1024);
    }

    // A successful Replace puts the new item in the old one's place in one
    // step; a folder in the way goes only after the file is in.
    void replaceThatSucceeds()
    {
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst + "/folder/inner"));
        QVERIFY(writeFile(dst + "/file", "old") && writeFile(dst + "/folder/inner/old", "old"));
        QCOMPARE(::symlink("file", enc(dst + "/link").constData()), 0);
        for (const char *n : {"file", "folder", "link"})
            QVERIFY(writeFile(dir.filePath(n), n));
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {DoAll};
        QVERIFY(run(op, view, {dir.filePath("file"), dir.filePath("folder"), dir.filePath("link")}, dst));
        QCOMPARE(view.prompts.size(), 1);
        for (const char *n : {"file", "folder", "link"}) {
            QCOMPARE(readFile(dst + "/" + n), QByteArray(n));
            QVERIFY(!QFileInfo(dst + "/" + n).isSymLink());
        }
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"file", "folder", "link"}));
    }

    // The replace question keeps its words and says when Replace would
    // take a folder away, and how much is in it (at every depth); a link
    // to a folder is replaced as the link it is.
    void replaceQuestionNamesAFolder_data()
    {
        QTest::addColumn<QString>("inTheWay"); // "file", "link" or the folder's items ("" for none)
        QTest::addColumn<QString>("line");     // the line after "with …?"; empty: none
        QTest::newRow("a file") << "file" << "";
        QTest::newRow("a link to a folder") << "link" << "";
        QTest::newRow("an empty folder") << "" << "The item at the destination is an empty folder.";
        QTest::newRow("a folder of one item") << "a" << "The item at the destination is a folder holding 1 item.";
        QTest::newRow("a folder of four items at two depths")
            << "a,sub/,sub/b,sub/c" << "The item at the destination is a folder holding 4 items.";
    }
    void replaceQuestionNamesAFolder()
    {
        QFETCH(QString, inTheWay);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst"), x = dst + "/x";
        QVERIFY(QDir().mkpath(dst + "/elsewhere") && writeFile(dir.filePath("x"), "new"));
        if (inTheWay == "file") {
            QVERIFY(writeFile(x, "old"));
        } else if (inTheWay == "link") {
            QCOMPARE(::symlink("elsewhere", enc(x).constData()), 0);
        } else {
            QVERIFY(QDir().mkpath(x));
            for (const QString &item : inTheWay.split(',', Qt::SkipEmptyParts))
                QVERIFY(item.endsWith('/') ? QDir().mkpath(x + "/" + item) : writeFile(x + "/" + item, "old"));
        }
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(run(op, view, {dir.filePath("x")}, dst));
        QCOMPARE(view.prompts.size(), 1);
        QCOMPARE(view.prompts.first().titleLine, QString("File exists. Do you want to replace"));
        const QStringList lines = view.prompts.first().explanation.split('\n');
        QVERIFY2(lines.first().startsWith("with \"x\", 3, ") && lines.first().endsWith("?"), qPrintable(lines.first()));
        QCOMPARE(lines.mid(1), line.isEmpty() ? QStringList() : QStringList{line});
        QVERIFY(inTheWay == "file" ? readFile(x) == "old" : QFileInfo(x).isDir());
    }

    // A folder that Replace cannot put aside (a file system is mounted on
    // it) is named as a folder, and why, in words: the folder stays, and
    // nothing of the copy is left beside it.
    void replacedFolderInUseSaysWhy()
    {
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst"), x = dst + "/x";
        QVERIFY(QDir().mkpath(x) && QDir().mkpath(dir.filePath("other")) && writeFile(dir.filePath("x"), "new"));
        auto mount = fusetest::FuseMount::bind(dir.filePath("other"), x);
        if (!mount->ok())
            QSKIP(qPrintable(mount->error()));
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {Do, Skip};
        QVERIFY(run(op, view, {dir.filePath("x")}, dst));
        QCOMPARE(view.titles().mid(1),
                 QStringList{"Can't remove folder / Unable to remove folder from destination: it is in use (another "
                             "file system is mounted there)."});
        QVERIFY(QFileInfo(x).isDir());
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"x"});
    }

    // A folder that cannot be made says why: a file of its name in the way,
    // a read-only file system (a real read-only mount), a folder we may not
    // write.
    void folderNotCreatedSaysWhy_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("why");
        QTest::newRow("a file in the way") << "file" << "A file of that name is in the way.";
        QTest::newRow("read-only file system") << "read-only" << "The destination is on a read-only file system.";
    }
    void folderNotCreatedSaysWhy()
    {
        QFETCH(QString, destination);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(src + "/d") && writeFile(src + "/d/f", "f") && QDir().mkpath(dst));
        std::unique_ptr<fusetest::FuseMount> mount;
        QString target = dst;
        if (destination == "file") {
            QVERIFY(writeFile(dst + "/d", "file"));
        } else {
            mount = fusetest::FuseMount::bind(dst, dir.filePath("ro"), true);
            if (!mount->ok())
                QSKIP(qPrintable(mount->error()));
            target = dir.filePath("ro");
        }
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(run(op, view, {src + "/d"}, target));
        QCOMPARE(view.titles(), QStringList{"Cannot copy folder / Cannot create a folder at the destination. " + why});
        QCOMPARE(view.prompts.first().functionTitle, QString("Retry"));
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 destination == "file" ? QStringList{"d"} : QStringList());
    }

    // Into itself, by identity: a bind mount of the folder's own subfolder as
    // the destination is refused before anything is written, for copy and move.
    void intoABindMountOfItsSubfolder_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }
    void intoABindMountOfItsSubfolder()
    {
        QFETCH(bool, move);
        QTemporaryDir dir;
        const QString root = dir.path() + "/";
        QVERIFY(QDir().mkpath(root + "a/b/sub") && QDir().mkpath(root + "m"));
        QVERIFY(writeFile(root + "a/b/f", "f"));
        if (::mount(enc(root + "a/b/sub").constData(), enc(root + "m").constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP(qPrintable(QStringLiteral("cannot bind-mount here (%1); needs root or CAP_SYS_ADMIN")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{enc(root + "m")};
        std::unique_ptr<pf::CopyOperation> op(move ? new pf::MoveOperation : new pf::CopyOperation);
        ScriptedView view;
        view.answers = {Skip, Skip};
        QVERIFY(run(*op, view, {root + "a/b"}, root + "m", nullptr, nullptr, 10000));
        // The refusal is asked once, in the words of the operation the user chose.
        QCOMPARE(view.prompts.size(), 1);
        QCOMPARE(view.prompts.first().explanation,
                 QString(move ? "You can't move folder to its own subfolder." : "You can't copy folder to its own subfolder."));
        QCOMPARE(QDir(root + "a/b/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(readFile(root + "a/b/f"), QByteArray("f"));
    }

    // What is logged is the error of the call that failed: a full disk says
    // so, for a folder and for a file.
    void fullDiskIsLoggedAsSuch()
    {
        QTemporaryDir dir;
        TmpfsMount small(dir.filePath("small"), "size=1m,nr_inodes=3");
        OPTEST_REQUIRE_TMPFS(small);
        const QString src = dir.filePath("src");
        QVERIFY(QDir().mkpath(src + "/sub/deeper") && writeFile(src + "/f", "f"));
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            logged << m;
        });
        pf::CopyOperation op;
        ScriptedView view;
        const bool ran = run(op, view, {src}, dir.filePath("small"));
        qInstallMessageHandler(previous);
        QVERIFY(ran);
        QVERIFY(!view.prompts.isEmpty());
        const QString all = logged.join('\n');
        QVERIFY2(all.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(all));
        QVERIFY2(!all.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(all));
    }

    // A full target says which room ran out: out of items (inodes) with
    // bytes to spare is not "not enough free space", which the panel's free
    // space would contradict.
    void fullTargetSaysWhy_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("explanation");
        const QString items = "The file system has no room for more items, although it has free space. ";
        const QString bytes = "There's not enough free space to fit this file. ";
        for (const bool move : {false, true}) {
            const char *verb = move ? "move" : "copy";
            QTest::addRow("%s, no items left", verb) << move << QByteArray("size=4m,nr_inodes=3") << 4 << items;
            QTest::addRow("%s, no bytes left", verb) << move << QByteArray("size=64k") << 1 << bytes;
        }
    }
    void fullTargetSaysWhy()
    {
        QFETCH(bool, move);
        QFETCH(QByteArray, options);
        QFETCH(int, files);
        QFETCH(QString, explanation);
        QTemporaryDir dir;
        TmpfsMount small(dir.filePath("small"), options);
        OPTEST_REQUIRE_TMPFS(small);
        QStringList sources;
        for (int i = 0; i < files; ++i) {
            sources << dir.filePath(QString("f%1").arg(i));
            QVERIFY(writeFile(sources.last(), QByteArray(files == 1 ? 300 * 1024 : 10, 'x')));
        }
        std::unique_ptr<pf::CopyOperation> op(move ? new pf::MoveOperation : new pf::CopyOperation);
        ScriptedView view;
        QVERIFY(run(*op, view, sources, dir.filePath("small")));
        QVERIFY(!view.prompts.isEmpty());
        QCOMPARE(view.prompts.first().titleLine, QString("Cannot copy file"));
        QCOMPARE(view.prompts.first().explanation, explanation);
    }

    // The confirmation names the target folder as the panels show it: a
    // byte that is not text reads "\xFF", not the U+FFFD of a look-alike.
    void confirmationShowsBytesAsListed()
    {
        QTemporaryDir dir;
        const QByteArray folder = enc(dir.path()) + "/d\xff";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        QVERIFY(writeFile(QFile::decodeName(enc(dir.path()) + "/f"), "f"));
        QVERIFY(::symlink("../f", (folder + "/f").constData()) == 0);
        for (const bool duplicate : {false, true}) {
            std::unique_ptr<pf::CopyOperation> op(duplicate ? new pf::DuplicateOperation : new pf::CopyOperation);
            op->setAutoDelete(false);
            ScriptedView view(op.get());
            op->setView(&view);
            QSignalSpy done(op.get(), &pf::DynamicOperation::finished);
            const QByteArray item = duplicate ? folder + "/f" : enc(dir.path()) + "/f";
            op->doSupposedOperation(QList<QByteArray>{item}, folder, nullptr, nullptr, true);
            QVERIFY(view.confirmed);
            QCOMPARE(view.confirmTarget, QFile::decodeName(enc(dir.path())) + "/d\\xFF");
            op->Pause(); // Cancel
            QVERIFY(done.count() || done.wait(10000));
        }
        QCOMPARE(pf::CopyEngine::removeTree(enc(dir.path()) + "/d\xff"), 0);
    }

    // Names are bytes: "\xff" and the bytes of U+FFFD are two files, and
    // Latin-1 and Shift JIS names are names like any other. Copy and move
    // act on exactly the item asked for, by its bytes.
    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }
    void namesThatAreNotUtf8()
    {
        QFETCH(bool, move);
        QTemporaryDir dir;
        const QByteArray root = enc(dir.path());
        const QByteArray src = root + "/src", dst = root + "/dst";
        QVERIFY(::mkdir(src.constData(), 0755) == 0 && ::mkdir(dst.constData(), 0755) == 0);
        const QByteArray names[] = {"\xff", "\xef\xbf\xbd", "caf\xe9", "\x83\x65\x83\x58\x83\x67"}; // Latin-1, Shift JIS
        for (const QByteArray &n : names) {
            const int fd = ::open((src + "/" + n).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, n.constData(), size_t(n.size())), ssize_t(n.size()));
            ::close(fd);
        }
        // Only "\xff": its sibling stays where it is, untouched.
        std::unique_ptr<pf::CopyOperation> op(move ? new pf::MoveOperation : new pf::CopyOperation);
        ScriptedView view;
        op->setAutoDelete(false);
        view.attach(op.get());
        op->setView(&view);
        QSignalSpy done(op.get(), &pf::DynamicOperation::finished);
        op->doSupposedOperation(QList<QByteArray>{src + "/\xff", src + "/caf\xe9", src + "/\x83\x65\x83\x58\x83\x67"}, dst,
                                nullptr, nullptr, false);
        QVERIFY(done.count() > 0 || done.wait(20000));
        QCOMPARE(view.titles(), QStringList());
        const auto content = readRaw;
        for (const QByteArray &n : {QByteArray("\xff"), QByteArray("caf\xe9"), QByteArray("\x83\x65\x83\x58\x83\x67")}) {
            QCOMPARE(content(dst + "/" + n), n);
            QCOMPARE(content(src + "/" + n), move ? QByteArray("<missing>") : n);
        }
        QCOMPARE(content(dst + "/\xef\xbf\xbd"), QByteArray("<missing>"));
        QCOMPARE(content(src + "/\xef\xbf\xbd"), QByteArray("\xef\xbf\xbd"));
        QCOMPARE(op->succededRawPaths().size(), 3);
        QCOMPARE(op->succededRawPaths().first(), src + "/\xff");
        QCOMPARE(pf::CopyEngine::removeTree(root), 0);
    }

    // The confirmation: Cancel touches nothing; OK runs.
    void confirmation()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("f"), "f") && QDir().mkpath(dir.filePath("dst")));
        for (bool ok : {false, true}) {
            pf::CopyOperation op;
            op.setAutoDelete(false);
            ScriptedView view(&op);
            op.setView(&view);
            QSignalSpy done(&op, &pf::DynamicOperation::finished);
            op.doSupposedOperation({QFile::encodeName(dir.filePath("f"))}, QFile::encodeName(dir.filePath("dst")), true);
            QVERIFY(view.confirmed && !view.running);
            QCOMPARE(view.title, QString("Copy"));
            QCOMPARE(view.confirmCaption, QString("Copy items to"));
            QVERIFY2(view.confirmTarget.endsWith("/dst/") || view.confirmTarget.endsWith("/dst"), qPrintable(view.confirmTarget));
            if (ok)
                op.ClosePromptWindow();
            else
                op.Pause();
            QVERIFY(done.count() || done.wait(10000));
            QCOMPARE(exists(dir.filePath("dst/f")), ok);
            QCOMPARE(view.closed, !ok || view.closed);
        }
    }

    // Stop while a prompt waits answers it with 2; the run ends after the item.
    void stopWhilePromptWaits()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("dst")));
        for (const char *n : {"a", "b"}) {
            QVERIFY(writeFile(dir.filePath(n), "new"));
            QVERIFY(writeFile(dir.filePath(QString("dst/") + n), "old"));
        }
        pf::CopyOperation op;
        ScriptedView view;
        view.onPrompt = [&](const pf::OperationPrompt &) { QTimer::singleShot(50, &op, [&] { op.Stop(); }); };
        QVERIFY(run(op, view, {dir.filePath("a"), dir.filePath("b")}, dir.filePath("dst")));
        QCOMPARE(view.prompts.size(), 1);
        QCOMPARE(readFile(dir.filePath("dst/a")), QByteArray("old"));
        QCOMPARE(readFile(dir.filePath("dst/b")), QByteArray("old"));
    }

    // Pause holds the walk without spinning; Stop while paused ends both.
    void stopWhilePaused()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("src")) && QDir().mkpath(dir.filePath("dst")));
        for (int i = 0; i < 20; ++i)
            QVERIFY(writeFile(dir.filePath(QString("src/f%1").arg(i)), QByteArray(1000, 'x')));
        pf::CopyOperation op;
        std::atomic<bool> first{true};
        op.setChunkHookForTesting([&] {
            if (first.exchange(false)) {
                QMetaObject::invokeMethod(&op, [&] { op.Pause(); }, Qt::BlockingQueuedConnection);
            }
        });
        ScriptedView view;
        view.attach(&op);
        op.setAutoDelete(false);
        op.setView(&view);
        QSignalSpy done(&op, &pf::DynamicOperation::finished);
        op.doSupposedOperation({QFile::encodeName(dir.filePath("src"))}, QFile::encodeName(dir.filePath("dst")), false);
        QTRY_VERIFY(op.isPaused());
        const quint64 held = op.progressAmount();
        QTest::qWait(300);
        QCOMPARE(op.progressAmount(), held);
        QVERIFY(done.isEmpty());
        op.Stop();
        QVERIFY(done.wait(5000));
        QVERIFY(QDir(dir.filePath("dst/src")).entryList(QDir::Files).size() < 20);
    }

    void emptyListAndSound()
    {
        pf::CopyOperation op;
        ScriptedView view;
        QTemporaryDir dir;
        QVERIFY(run(op, view, {}, dir.path()));
        QTRY_VERIFY(view.closed);
        QVERIFY(!view.sound);
        QVERIFY(!pf::DynamicOperation::shouldSignalCompletion(210763775));
        QVERIFY(pf::DynamicOperation::shouldSignalCompletion(210763776));
        pf::UserDefaults::standard().setObject("PanefluxPlaysSounds", 1);
        QVERIFY(!pf::DynamicOperation::shouldSignalCompletion(210763776));
        pf::UserDefaults::standard().setObject("PanefluxPlaysSounds", 0);
        QVERIFY(pf::DynamicOperation::shouldSignalCompletion(210763776));
        pf::UserDefaults::standard().removeObject("PanefluxPlaysSounds");
    }

    void duplicateNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("extension") << "report.txt" << QStringList{"report copy.txt", "report copy1.txt", "report copy2.txt"};
        QTest::newRow("none") << "README" << QStringList{"README copy", "README copy1"};
        QTest::newRow("two dots") << "archive.tar.gz" << QStringList{"archive.tar copy.gz", "archive.tar copy1.gz"};
        QTest::newRow("leading dot") << ".profile" << QStringList{".profile copy", ".profile copy1"};
    }
    void duplicateNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(name), "content"));
        for (const QString &expected : names) {
            pf::DuplicateOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {dir.filePath(name)}, dir.path()));
            QCOMPARE(op.succededPaths(), QStringList{dir.filePath(expected)});
            QCOMPARE(readFile(dir.filePath(expected)), QByteArray("content"));
        }
    }

    // A name that leaves no room for " copy": the search stops at once and
    // the prompt says why.
    void duplicateOfALongName()
    {
        QTemporaryDir dir;
        const QString name(255, QLatin1Char('n'));
        QVERIFY(writeFile(dir.filePath(name), "content"));
        pf::DuplicateOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {dir.filePath(name)}, dir.path()));
        QCOMPARE(view.titles(), QStringList{"Cannot copy file / The name of the copy would be too long."});
        QCOMPARE(op.succededPaths(), QStringList());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void duplicatedFolderKeepsDates()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("folder")) && writeFile(dir.filePath("folder/f"), "f"));
        const struct timespec t[2] = {{1100000000, 0}, {1300000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, enc(dir.filePath("folder")).constData(), t, 0), 0);
        pf::DuplicateOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {dir.filePath("folder")}, dir.path()));
        QCOMPARE(view.title, QString("Duplicate"));
        QCOMPARE(statOf(dir.filePath("folder copy")).st_mtim.tv_sec, 1300000000);
        QVERIFY(exists(dir.filePath("folder copy/f")));
        QVERIFY(m_notices.objectsOf("PanefluxReloadItem").isEmpty());
    }

    void link()
    {
        QTemporaryDir dir;
        const QString dst = dir.filePath("dst");
        QVERIFY(QDir().mkpath(dst) && writeFile(dir.filePath("f"), "f") && writeFile(dir.filePath("taken"), "t"));
        QVERIFY(writeFile(dst + "/taken", "there"));
        QCOMPARE(::symlink("nowhere", enc(dst + "/broken").constData()), 0);
        QVERIFY(writeFile(dir.filePath("broken"), "b"));
        pf::LinkOperation op;
        ScriptedView view;
        view.answers = {Skip, Skip, Do, Skip};
        RecordingPanel right(dst);
        QVERIFY(run(op, view, {dir.filePath("f"), dir.filePath("missing"), dir.filePath("taken"), dir.filePath("broken")},
                    dst, nullptr, &right));
        QCOMPARE(QFile::symLinkTarget(dst + "/f"), dir.filePath("f"));
        QCOMPARE(view.titles(), (QStringList{"Can't link this item / Source path not found.",
                                             "Can't link this item / Such file already exists at the destination.",
                                             // a broken link is not seen (links are followed): the creation fails
                                             "Can't link this item / An error ocurred during the operation.",
                                             "Can't link this item / An error ocurred during the operation."}));
        QCOMPARE(view.prompts.at(2).functionTitle, QString("Retry"));
        QCOMPARE(view.pause, pf::OperationView::PauseButton::Transparent);
        QVERIFY(m_notices.contains("PanefluxUpdatedLocation " + dst));
        QVERIFY(m_notices.contains("PanefluxUpdatePath " + dir.path()));
    }

    // Linking into "/" makes /name, not //name (needs a writable root).
    void linkIntoRoot()
    {
        if (::access("/", W_OK) != 0)
            QSKIP("the root folder is not writable here");
        QTemporaryDir dir;
        const QString name = QStringLiteral("pf-link-test-%1").arg(::getpid());
        QVERIFY(writeFile(dir.filePath(name), "x"));
        pf::LinkOperation op;
        ScriptedView view;
        QVERIFY(run(op, view, {dir.filePath(name)}, "/"));
        const QString link = "/" + name;
        const QString target = QFile::symLinkTarget(link);
        ::unlink(enc(link).constData());
        QCOMPARE(target, dir.filePath(name));
        QCOMPARE(view.titles(), QStringList());
    }

    // F5 and F6 onto FAT, exFAT and a server's folder mounted through FUSE
    // (no no-replace rename, no unnamed files, no attributes; FAT and exFAT:
    // no hard links, modes or owners, 2 s times; sshfs: the server's owner):
    // every file arrives, without a single prompt, and nothing partial is
    // left; a move within it renames.
    void ontoFuseFileSystems_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("kind");
        for (const char *fs : {"fat", "exfat", "sshfs"}) {
            QTest::addRow("%s: copy", fs) << QString(fs) << "copy";
            QTest::addRow("%s: move across volumes", fs) << QString(fs) << "move";
            QTest::addRow("%s: move within", fs) << QString(fs) << "move within";
        }
    }
    void ontoFuseFileSystems()
    {
        QFETCH(QString, fs);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        auto mount = mountWithoutAttributes(fs, dir);
        FUSETEST_REQUIRE(mount);
        const QString fatDir = dir.filePath("mnt");
        const QString src = kind == "move within" ? fatDir + "/src" : dir.filePath("src");
        QVERIFY(QDir().mkpath(src + "/t/sub/deeper") && QDir().mkpath(fatDir + "/to"));
        const QByteArray big(2 * 1024 * 1024 + 3, 'b');
        // FAT has no modes: the files are written without setting one.
        auto put = [](const QString &path, const QByteArray &data) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        };
        QVERIFY(put(src + "/t/a", "aaa") && put(src + "/t/sub/big", big) && put(src + "/t/sub/c", "c") && put(src + "/loose", "loose"));
        std::unique_ptr<pf::CopyOperation> op;
        if (kind == "copy")
            op = std::make_unique<pf::CopyOperation>();
        else
            op = std::make_unique<pf::MoveOperation>();
        ScriptedView view;
        QVERIFY(run(*op, view, {src + "/t", src + "/loose"}, fatDir + "/to"));
        QCOMPARE(view.titles(), QStringList());
        const QString to = fatDir + "/to";
        QCOMPARE(readFile(to + "/t/a"), QByteArray("aaa"));
        QCOMPARE(readFile(to + "/t/sub/big"), big);
        QCOMPARE(readFile(to + "/t/sub/c"), QByteArray("c"));
        QCOMPARE(readFile(to + "/loose"), QByteArray("loose"));
        QVERIFY(QFileInfo(to + "/t/sub/deeper").isDir());
        QStringList all;
        QDirIterator it(fatDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next().mid(fatDir.size() + 1);
        QCOMPARE(all.filter(".paneflux-"), QStringList());
        QCOMPARE(exists(src + "/t/a") && exists(src + "/loose"), kind == "copy");
    }

    // F5 and F6 onto FAT or a server's folder through sshfs, which hold no
    // extended attributes: a move leaves an item whose comment or label
    // would be lost in place unless the user lets them go (asked once for
    // the whole move); a copy says once, at its end, what arrived without
    // them; an attribute nobody sees goes without a word, as cp -a lets it
    // go.
    void attributesTheTargetCannotKeep_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("answer"); // 0: Stop
        QTest::addColumn<bool>("fileFirst");
        for (const char *fs : {"fat", "sshfs"}) {
            auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", fs, name) << QString(fs); };
            row("move, skipped at the folder") << "move" << int(Skip) << false;
            row("move, skipped at a file") << "move" << int(Skip) << true;
            row("move, stopped at a file") << "move" << 0 << true;
            row("move, let go") << "move" << int(pf::OperationAnswer::Do) << false;
            row("copy") << "copy" << int(Skip) << false;
        }
    }
    void attributesTheTargetCannotKeep()
    {
        QFETCH(QString, fs);
        QFETCH(QString, kind);
        QFETCH(int, answer);
        QFETCH(bool, fileFirst);
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        QVERIFY(QDir().mkpath(src + "/t"));
        QVERIFY(writeFile(src + "/t/labelled", "l") && writeFile(src + "/t/plain", "p") && writeFile(src + "/noted", "n")
                && writeFile(src + "/other", "o"));
        auto set = [](const QString &path, const char *name, const QByteArray &value) {
            return ::setxattr(enc(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
        };
        if (!set(src + "/t", "user.xdg.comment", "a folder's note"))
            QSKIP("no user attributes where the tests run");
        QVERIFY(set(src + "/t/labelled", "user.paneflux.label", "5") && set(src + "/t/plain", "user.other", "x")
                && set(src + "/noted", "user.xdg.comment", "remember") && set(src + "/other", "user.other", "y"));
        auto mount = mountWithoutAttributes(fs, dir);
        FUSETEST_REQUIRE(mount);
        const QString to = dir.filePath("mnt") + "/to";
        QVERIFY(QDir().mkpath(to));

        // Only an attribute nobody sees: it goes without a question.
        {
            pf::MoveOperation op;
            ScriptedView view;
            QVERIFY(run(op, view, {src + "/other"}, to));
            QCOMPARE(view.titles(), QStringList());
            QVERIFY(!exists(src + "/other"));
            QCOMPARE(readFile(to + "/other"), QByteArray("o"));
        }

        std::unique_ptr<pf::CopyOperation> op;
        if (kind == "copy")
            op = std::make_unique<pf::CopyOperation>();
        else
            op = std::make_unique<pf::MoveOperation>();
        ScriptedView view;
        if (answer == 0) {
            view.onPrompt = [&](const pf::OperationPrompt &) { op->Stop(); };
        } else {
            view.answers = {answer, answer, answer};
        }
        const QStringList items = fileFirst ? QStringList{src + "/noted", src + "/t"} : QStringList{src + "/t", src + "/noted"};
        QVERIFY(run(*op, view, items, to));
        QCOMPARE(view.prompts.size(), 1);
        const pf::OperationPrompt &p = view.prompts.first();
        if (kind == "copy") {
            QCOMPARE(p.titleLine, QString("Copied without comments and labels"));
            QVERIFY2(p.itemLine.endsWith(" and 2 other items"), qPrintable(p.itemLine));
            QCOMPARE(p.functionTitle, QString());
        } else {
            // Asked about the first item before anything of it moved.
            QVERIFY2(p.itemLine.startsWith(fileFirst ? "\"noted\", " : "\"t\", "), qPrintable(p.itemLine));
            QCOMPARE(p.titleLine, QString("The destination cannot keep this item's comment"));
            QCOMPARE(p.functionTitle, QString("Move"));
            QCOMPARE(p.skipTitle, QString("Skip"));
        }
        const bool moved = kind == "move" && answer == pf::OperationAnswer::Do;
        const bool arrived = kind == "copy" || moved;
        QCOMPARE(readFile(to + "/t/labelled"), arrived ? QByteArray("l") : QByteArray("<missing>"));
        QCOMPARE(readFile(to + "/t/plain"), arrived ? QByteArray("p") : QByteArray("<missing>"));
        QCOMPARE(readFile(to + "/noted"), arrived ? QByteArray("n") : QByteArray("<missing>"));
        QCOMPARE(exists(to + "/t"), arrived);
        // What stays keeps what it had.
        QCOMPARE(exists(src + "/t") || exists(src + "/noted"), !moved);
        if (!moved) {
            char value[64];
            const ssize_t n = ::getxattr(enc(src + "/noted").constData(), "user.xdg.comment", value, sizeof value);
            QCOMPARE(QByteArray(value, int(std::max<ssize_t>(n, 0))), QByteArray("remember"));
            QCOMPARE(readFile(src + "/t/labelled"), QByteArray("l"));
        }
        QStringList partial;
        QDirIterator it(dir.filePath("mnt"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString f = it.next(); f.contains(".paneflux-"))
                partial << f;
        QCOMPARE(partial, QStringList());
    }

    // An empty folder a move leaves in place for its comment is not taken
    // for one the move emptied.
    void emptyFolderKeptForItsComment_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::newRow("fat") << "fat";
        QTest::newRow("sshfs") << "sshfs";
    }
    void emptyFolderKeptForItsComment()
    {
        QFETCH(QString, fs);
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        QVERIFY(QDir().mkpath(src + "/t/e") && writeFile(src + "/t/f", "f"));
        if (::setxattr(enc(src + "/t/e").constData(), "user.xdg.comment", "keep", 4, 0) != 0)
            QSKIP("no user attributes where the tests run");
        auto mount = mountWithoutAttributes(fs, dir);
        FUSETEST_REQUIRE(mount);
        pf::MoveOperation op;
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(run(op, view, {src + "/t"}, dir.filePath("mnt")));
        QCOMPARE(view.prompts.size(), 1);
        QCOMPARE(readFile(dir.filePath("mnt/t/f")), QByteArray("f"));
        QVERIFY(!exists(dir.filePath("mnt/t/e")) && !exists(src + "/t/f"));
        char value[8];
        QCOMPARE(::getxattr(enc(src + "/t/e").constData(), "user.xdg.comment", value, sizeof value), ssize_t(4));
    }

    // A file system that ignores case (FAT) takes "Readme.txt" for the
    // README.txt it holds: the question names each by its own name.
    void caseOnlyCollisionNamesTheItemOnTheDisk()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString to = dir.filePath("fat");
        QVERIFY(writeFile(dir.filePath("Readme.txt"), "new"));
        {
            QFile onFat(to + "/README.txt"); // FAT has no modes to set
            QVERIFY(onFat.open(QIODevice::WriteOnly) && onFat.write("old on the disk") == 15);
        }
        if (!exists(to + "/Readme.txt"))
            QSKIP("this FAT mount tells case apart");
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {Skip};
        QVERIFY(run(op, view, {dir.filePath("Readme.txt")}, to));
        QCOMPARE(view.prompts.size(), 1);
        QVERIFY2(view.prompts.first().itemLine.startsWith("\"README.txt\", 15, "), qPrintable(view.prompts.first().itemLine));
        QVERIFY2(view.prompts.first().explanation.startsWith("with \"Readme.txt\", 3, "),
                 qPrintable(view.prompts.first().explanation));
        QCOMPARE(readFile(to + "/README.txt"), QByteArray("old on the disk"));
    }

    // What FAT cannot take is refused with its reason, a file too large for
    // it before a byte is written; the rest arrives, and nothing stands
    // there for what did not (no empty file where the FIFO was refused).
    void ontoFatTheRefusalsSayWhy()
    {
        QTemporaryDir dir;
        auto fat = fusetest::FuseMount::fat(dir.filePath("fat.img"), dir.filePath("fat"));
        FUSETEST_REQUIRE(fat);
        const QString src = dir.filePath("src/t"), fatDir = dir.filePath("fat");
        QVERIFY(QDir().mkpath(src));
        QVERIFY(writeFile(src + "/ok", "ok"));
        const int fd = ::open(enc(src + "/huge").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, off_t(4400000000)), 0); // sparse
        ::close(fd);
        QCOMPARE(::symlink("nowhere", enc(src + "/link").constData()), 0);
        QCOMPARE(::mkfifo(enc(src + "/fifo").constData(), 0644), 0);
        pf::CopyOperation op;
        ScriptedView view;
        view.answers = {Skip, Skip, Skip};
        QVERIFY(run(op, view, {src}, fatDir));
        QStringList titles = view.titles();
        titles.sort();
        QCOMPARE(titles,
                 (QStringList{"Cannot copy file / The file is larger than the file system at the destination allows. "
                              "(It keeps files of up to 2.00 GB.)",
                              "Cannot copy file / The file system at the destination cannot hold special files (FIFOs, "
                              "devices, sockets). ",
                              "Cannot copy file / The file system at the destination cannot hold symbolic links. "}));
        QCOMPARE(QDir(fatDir + "/t").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"ok"});
        QCOMPARE(readFile(fatDir + "/t/ok"), QByteArray("ok"));
    }
};

// The child of killedInTheMiddle: copies a folder into dest and says "mid"
// once the first file is partly written, then waits to be killed.
static int copyChild(const QString &source, const QString &dest)
{
    pf::CopyOperation op;
    op.setChunkSizeForTesting(65536);
    int chunks = 0;
    op.setChunkHookForTesting([&] {
        if (++chunks != 2)
            return;
        std::fputs("mid\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    ScriptedView view;
    return run(op, view, {source}, dest) ? 0 : 1;
}

// The child of killedBeforeThePartialFileIsNoted: copies a folder into
// dest and says "made" once the first partial file is made, then waits to
// be killed.
static int madeChild(const QString &source, const QString &dest)
{
    pf::CopyEngine::setMadeHookForTesting([] {
        std::fputs("made\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    pf::CopyOperation op;
    ScriptedView view;
    return run(op, view, {source}, dest) ? 0 : 1;
}

// The child of killedReplacementPutsTheFolderBack: copies a file over a
// folder of its name in dest, answering Replace, and says the step's name
// once it is reached, then waits to be killed.
static int replaceChild(const QString &source, const QString &dest, const QByteArray &stopAt)
{
    pf::AsideFolder::setStepHookForTesting([stopAt](const char *step) {
        if (stopAt != step)
            return;
        std::printf("%s\n", step);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    pf::CopyOperation op;
    ScriptedView view;
    view.answers = {Do};
    return run(op, view, {source}, dest) ? 0 : 1;
}

int main(int argc, char **argv)
{
    // The children keep the parent's private folders: a killed child could
    // not remove its own.
    const bool child = argc == 4 && std::strcmp(argv[1], "--copy-child") == 0;
    const bool maker = argc == 4 && std::strcmp(argv[1], "--made-child") == 0;
    const bool replacer = argc == 5 && std::strcmp(argv[1], "--replace-child") == 0;
    if (!child && !maker && !replacer)
        pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    if (child)
        return copyChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (maker)
        return madeChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (replacer)
        return replaceChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argv[4]);
    TestCopy tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_copy.moc"
