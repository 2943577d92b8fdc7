// What the Get Info panel reads and changes on an item, without widgets:
// identity, renaming, labels, modes, the lock, ownership with and without
// administrator rights, applying to enclosed items, sizes and previews.
// The cases for an unprivileged user run in a child of this test started
// with setpriv as "nobody" (the suite runs as root).
#include "pftest.h"

#include "operations/iteminfo.h"
#include "panels/fmextensions.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

// QFile::encodeName gives the bytes the system calls need, so paths can go straight to lstat,
// chmod and the functions under test.
QByteArray b(const QString &s) { return QFile::encodeName(s); }

// A failed open records the failure but returns from this helper only, because QVERIFY leaves just
// the function it stands in. The data is flushed when f goes out of scope, so a caller can check
// sizes at once. WriteOnly truncates, so a second call replaces the old content.
void writeFile(const QByteArray &path, const QByteArray &data)
{
    QFile f(QFile::decodeName(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the
// set-uid, set-gid and sticky bits beside the nine permission bits, so a stray special bit makes a
// comparison fail. A failed lstat gives mode_t(-1), which no masked mode can equal.
mode_t modeOf(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// unprivilegedUser() sets this variable for the child. Its value is the shared folder's path,
// which asNobody() reads back.
bool inNobodyChild() { return qEnvironmentVariableIsSet("PF_TEST_AS_NOBODY"); }

} // namespace

// One temporary folder serves the whole object and init() empties it, so tests may reuse names
// such as "file" or "link". The unprivileged part is a pair: unprivilegedUser() prepares a shared
// folder as root and starts this same program again, and asNobody() does the checks there.
class TestItemInfo : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Joins bytes, not strings, so a name may hold bytes that are not valid UTF-8. path("") ends
    // in a slash, which renameCases() uses as a prefix.
    QByteArray path(const char *name) const { return b(m_dir.path()) + '/' + name; }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so every row of
    // renameCases() starts from an empty folder. The folder is recreated under the same path,
    // which keeps m_dir.path() valid.
    void init()
    {
        // The child works in the folder its parent prepared and has no use for m_dir.
        if (inNobodyChild())
            return;
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // ---- Tables ---------------------------------------------------------------

    void labelRead_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("index");
        // Values 2 to 15 share a menu position in pairs: 9 minus half the value, rounded down. So
        // 14 and 15 both give 9 - 7 = 2, and 2 and 3 give 9 - 1 = 8. Values outside that range,
        // such as 1, 16, 255 and -2, give position 0.
        const int table[][2] = {{0, 0},  {1, 0},  {2, 8},   {3, 8},  {4, 7},  {5, 7},   {6, 6},  {7, 6},  {8, 5},
                                {9, 5},  {10, 4}, {11, 4},  {12, 3}, {13, 3}, {14, 2},  {15, 2}, {16, 0}, {255, 0},
                                {-2, 0}};
        for (const auto &row : table)
            QTest::addRow("%d", row[0]) << row[0] << row[1];
    }
    void labelRead()
    {
        QFETCH(int, value);
        QFETCH(int, index);
        QCOMPARE(labelMenuIndex(value), index);
    }

    void labelWrittenRoundTrips()
    {
        // The list index is the menu position. Positions 2 to 8 write the odd value of each pair
        // in labelRead_data(), so position 2 writes 15, which reads back as 2.
        const QList<int> written{0, -1, 15, 13, 11, 9, 7, 5, 3};
        for (int i = 0; i < written.size(); ++i)
            QCOMPARE(labelValueAt(i), written[i]);
        // Position 9 is one past the last entry and yields -1, the same value as position 1.
        QCOMPARE(labelValueAt(9), -1);
        const QByteArray f = path("labelled");
        writeFile(f, "x");
        // Position 1 is left out because its value is -1, which does not read back as 1. Position
        // 0 comes last, so it is written over the label 3 left by position 8 and must still read
        // back as 0.
        for (int i : {2, 3, 4, 5, 6, 7, 8, 0}) {
            QVERIFY(setColor(labelValueAt(i), f));
            QCOMPARE(labelMenuIndex(colorOfPath(f)), i);
        }
    }

    void textPreviewExtensions_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("text");
        for (const char *e : {"c", "cp", "h", "m", "cpp", "r", "txt"})
            QTest::newRow(e) << QString::fromLatin1(e) << true;
        // The comparison is case-sensitive: "c" is text but "C" is not, and neither is an empty
        // extension.
        for (const char *e : {"TXT", "Cpp", "C", "hpp", "md", ""})
            QTest::newRow(e) << QString::fromLatin1(e) << false;
    }
    void textPreviewExtensions()
    {
        QFETCH(QString, ext);
        QFETCH(bool, text);
        QCOMPARE(isTextPreviewExtension(ext), text);
    }

    void textPreviewReadsAsciiStart()
    {
        const QByteArray f = path("a.cpp");
        writeFile(f, QByteArray(300, 'a'));
        // 300 characters go in and 256 come out: the preview is cut at that length.
        QCOMPARE(textPreview(f), QString(256, QLatin1Char('a')));
        // The last two bytes are one accented letter in UTF-8. A byte outside ASCII empties the
        // whole preview; it does not stop after "caf".
        writeFile(f, "caf\xc3\xa9");
        QVERIFY(textPreview(f).isEmpty());
        QVERIFY(textPreview(path("missing.c")).isEmpty());
        // Nothing has the other end open, so an ordinary blocking open for reading would hang the
        // test here.
        QVERIFY(::mkfifo(path("pipe.txt").constData(), 0600) == 0);
        QVERIFY(textPreview(path("pipe.txt")).isEmpty()); // never waits on a pipe
    }

    // ---- Identity ---------------------------------------------------------------

    void followsRenameMoveAndDelete()
    {
        const QByteArray f = path("item");
        writeFile(f, "12345");
        // Opened once, before any rename. The checks below use this same object, so it has to find
        // the file again by itself and not by the path it was given.
        auto item = InfoItem::open(f);
        QVERIFY(item);
        QCOMPARE(item.value().currentPath().value_or(""), f);
        QVERIFY(::rename(f.constData(), path("renamed").constData()) == 0);
        QCOMPARE(item.value().currentPath().value_or(""), path("renamed"));
        QVERIFY(::mkdir(path("sub").constData(), 0755) == 0);
        QVERIFY(::rename(path("renamed").constData(), path("sub/moved").constData()) == 0);
        QCOMPARE(item.value().currentPath().value_or(""), path("sub/moved"));
        // The five bytes of "12345" show that the status still belongs to the same file after both
        // moves.
        QCOMPARE(item.value().status().value().size, quint64(5));
        // This removes the file's only name. The item is still held, yet both its status and its
        // path must now come back without a value.
        QVERIFY(::unlink(path("sub/moved").constData()) == 0);
        QVERIFY(!item.value().status());
        QVERIFY(!item.value().currentPath());
        QVERIFY(!InfoItem::open(path("nothing")));
    }

    void linkIsHeldItself()
    {
        // The target does not exist, so an open that followed the link would fail.
        QVERIFY(::symlink("/nonexistent/target", path("dangling").constData()) == 0);
        auto item = InfoItem::open(path("dangling"));
        QVERIFY(item);
        QVERIFY(item.value().status().value().isLink());
        QVERIFY(!item.value().setMode(0644)); // would reach the target
    }

    // ---- Renaming -------------------------------------------------------------------

    void renameCases_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error"); // empty: renamed
        QTest::newRow("colon") << "a:b" << "";
        QTest::newRow("case only") << "FILE" << "";
        QTest::newRow("slash") << "x/y" << "Invalid name. Choose another one.";
        QTest::newRow("dot dot") << ".." << "Invalid name. Choose another one.";
        QTest::newRow("exists") << "other" << "Can't rename. Such item already exists.";
        // 300 characters exceed the 255 bytes that Linux file systems commonly allow for a name.
        // The refusal must carry the panel's own wording.
        QTest::newRow("too long") << QString(300, QLatin1Char('n')) << "Invalid name. Choose another one.";
    }
    void renameCases()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        const QByteArray f = path("file");
        writeFile(f, "mine");
        writeFile(path("other"), "theirs");
        // With this folder in place, "x/y" would be a valid destination for a plain rename(). The
        // name has to be refused for its slash, and the error branch checks that nothing landed in
        // the folder.
        QVERIFY(::mkdir(path("x").constData(), 0755) == 0);
        const auto r = renameItem(f, name);
        if (error.isEmpty()) {
            QVERIFY(r);
            QCOMPARE(r.value(), path("") + b(name));
            QVERIFY(QFile::exists(QFile::decodeName(r.value())));
        } else {
            QVERIFY(!r);
            QCOMPARE(r.error().message, error);
            QVERIFY(QFile::exists(QFile::decodeName(f)));
            QCOMPARE(QDir(m_dir.path() + "/x").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            QFile other(m_dir.path() + "/other");
            QVERIFY(other.open(QIODevice::ReadOnly));
            // rename() silently replaces an existing file, so the content is compared, not just
            // the file's presence.
            QCOMPARE(other.readAll(), QByteArray("theirs"));
        }
    }

    // The field shows "caf\xE9" for a Latin-1 name: an edit keeps that
    // byte, and never lands on the UTF-8 look-alike "caf\uFFFD".
    void renameKeepsBytesThatAreNotUtf8()
    {
        const QByteArray f = path("caf\xE9");
        // Created with open() because writeFile() passes the name through a QString, which cannot
        // carry the lone byte E9 in a UTF-8 locale.
        const int fd = ::open(f.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // The doubled backslash makes this the four visible characters \xE9, as the field shows
        // them. renameItem() must turn them back into the single byte.
        const auto r = renameItem(f, QStringLiteral("caf\\xE9-2"));
        QVERIFY(r);
        QCOMPARE(r.value(), path("caf\xE9-2"));
        struct stat st;
        QVERIFY(::lstat(path("caf\xE9-2").constData(), &st) == 0);
        // Here the backslash is literal: a file named with the visible escape text must not
        // appear.
        QVERIFY(::lstat(path("caf\\xE9-2").constData(), &st) != 0);
        // Removed by its bytes, since init() clears the folder through Qt's string paths.
        QVERIFY(::unlink(r.value().constData()) == 0);
    }

    // The last component is replaced. A parent of "/" must not give "//b", and a trailing slash
    // does not count as an empty component, so "/x/a/" gives "/x/b" and not "/x/a/b".
    void siblingPaths()
    {
        QCOMPARE(siblingPath("/a", "b"), QByteArray("/b"));
        QCOMPARE(siblingPath("/x/a", "b"), QByteArray("/x/b"));
        QCOMPARE(siblingPath("/x/a/", "b"), QByteArray("/x/b"));
    }

    // ---- Mode, lock, ownership ---------------------------------------------------------

    void setModeWritesOnlyTheModeBits()
    {
        const QByteArray f = path("moded");
        writeFile(f, "x");
        QVERIFY(::chmod(f.constData(), 04755) == 0);
        // Opened before the chown below, so an owner remembered from this point would be out of
        // date.
        auto item = InfoItem::open(f);
        QVERIFY(item);
        // Someone changes the owner after the panel read it: the mode
        // change must not write the old owner back.
        QVERIFY(::chown(f.constData(), 65534, 65534) == 0);
        QVERIFY(item.value().setMode(0775));
        // modeOf() keeps the special bits, so this also shows that nothing of the set-uid bit in
        // 04755 is left.
        QCOMPARE(modeOf(f), mode_t(0775));
        struct stat st;
        QVERIFY(::lstat(f.constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
    }

    void lockSetsTheImmutableFlag()
    {
        const QByteArray f = path("locked");
        writeFile(f, "x");
        auto item = InfoItem::open(f);
        // No value means the flag cannot be read here, which differs from a value of false,
        // meaning unlocked.
        const auto probe = item.value().isLocked();
        if (!probe)
            QSKIP("this file system has no immutable flag");
        QVERIFY(item.value().setLocked(true));
        QCOMPARE(item.value().isLocked().value(), true);
        QVERIFY(::unlink(f.constData()) != 0); // really locked
        // Besides testing the way back, this lets the next init() delete the file: an immutable
        // file resists even root.
        QVERIFY(item.value().setLocked(false));
        QCOMPARE(item.value().isLocked().value(), false);
    }

    void chownArgumentTable_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArrayList>("argv");
        // Both programs are named by absolute path, so PATH plays no part in which one runs.
        const QByteArrayList head{"/usr/bin/pkexec", "/usr/bin/chown"};
        QTest::newRow("owner") << "alice" << "" << false << false << QByteArray("/a b")
                               << head + QByteArrayList{"--", "alice", "/a b"};
        // With no owner, the group keeps its leading colon; chown would read a bare "staff" as a
        // user.
        QTest::newRow("group") << "" << "staff" << false << false << QByteArray("/x")
                               << head + QByteArrayList{"--", ":staff", "/x"};
        QTest::newRow("both recursive") << "bob" << "users" << true << false << QByteArray("/t")
                                        << head + QByteArrayList{"-R", "--", "bob:users", "/t"};
        // -h makes chown change the link itself and not its target.
        QTest::newRow("link") << "bob" << "" << false << true << QByteArray("/l")
                              << head + QByteArrayList{"-h", "--", "bob", "/l"};
        // The path begins with a dash and holds shell characters and a byte that is not UTF-8. It
        // must arrive as one unchanged argument, and the "--" before it stops chown from reading
        // it as options.
        QTest::newRow("dash and bytes") << "bob" << "" << false << false << QByteArray("-rf \xff;$(x)")
                                        << head + QByteArrayList{"--", "bob", "-rf \xff;$(x)"};
    }
    void chownArgumentTable()
    {
        QFETCH(QString, owner);
        QFETCH(QString, group);
        QFETCH(bool, recursive);
        QFETCH(bool, link);
        QFETCH(QByteArray, path);
        QFETCH(QByteArrayList, argv);
        const auto got = chownArguments(owner, group, path, recursive, link);
        QCOMPARE(QByteArrayList(got.begin(), got.end()), argv);
    }

    void usersAndGroups()
    {
        const QStringList users = getUsers();
        const QStringList groups = getGroups();
        QVERIFY(users.contains("root"));
        QVERIFY(groups.contains("root"));
        // Accounts whose names begin with an underscore must be left out of both lists.
        for (const QString &n : users + groups)
            QVERIFY2(!n.startsWith(QLatin1Char('_')), qPrintable(n));
    }

    void editingRuleTable_data()
    {
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("volumeWritable");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("expected"); // name|padlock lock modes menus, or name|- on read-only volumes
        // "1|0111" reads: name editable, no padlock, then lock, modes and owner menus enabled. A
        // folder of one's own differs only in the lock, "1|0011". Another user's item gives
        // "0|1001": the padlock shows and only the menus stay usable.
        QTest::newRow("own file") << true << true << "ann" << "ann" << false << "1|0111";
        QTest::newRow("own folder") << true << true << "ann" << "ann" << true << "1|0011";
        QTest::newRow("root") << true << true << "ann" << "root" << false << "1|0111";
        QTest::newRow("other's") << false << true << "root" << "ann" << false << "0|1001";
        QTest::newRow("read-only volume") << false << false << "ann" << "ann" << false << "0|-";
    }
    void editingRuleTable()
    {
        QFETCH(bool, folderWritable);
        QFETCH(bool, volumeWritable);
        QFETCH(QString, owner);
        QFETCH(QString, login);
        QFETCH(bool, isFolder);
        QFETCH(QString, expected);
        EditingFacts f;
        f.folderWritable = folderWritable;
        f.volumeWritable = volumeWritable;
        f.owner = owner;
        f.login = login;
        f.isFolder = isFolder;
        const EditingRules r = editingRules(f);
        QString got = QString::number(r.nameEnabled) + '|';
        // On a read-only volume the remaining rules are absent altogether, not all false, so this
        // must be tested before they are dereferenced.
        if (!r.others)
            got += '-';
        else
            for (bool v : {r.others->padlock, r.others->lockEnabled, r.others->modesEnabled, r.others->ownerGroupEnabled})
                got += QString::number(v);
        QCOMPARE(got, expected);
    }

    // ---- Applying to enclosed items --------------------------------------------------------

    void applyToEnclosedTree()
    {
        // Root needs no widening; the result is the same for any user.
        const QByteArray top = path("tree");
        QVERIFY(::mkdir(top.constData(), 0755) == 0);
        QVERIFY(::mkdir((top + "/private").constData(), 0700) == 0);
        writeFile(top + "/private/secret", "s");
        writeFile(top + "/plain", "p");
        writeFile(path("outside"), "o");
        QVERIFY(::chmod(path("outside").constData(), 0600) == 0);
        // The link leads out of the tree to a file with mode 0600. If the walk followed it, that
        // file would end up with 0750.
        QVERIFY(::symlink(path("outside").constData(), (top + "/link").constData()) == 0);
        // The mode passed in has the set-uid bit, but 0750 is expected below: only the nine
        // permission bits are applied. The null pointer means there is no stop flag.
        QVERIFY(applyToEnclosed(top, 04750, "nobody", "nogroup", nullptr));
        // The empty string stands for the top folder, which is changed along with its contents.
        for (const char *p : {"", "/private", "/private/secret", "/plain"}) {
            QCOMPARE(modeOf(top + p), mode_t(0750));
            struct stat st;
            QVERIFY(::lstat((top + p).constData(), &st) == 0);
            QCOMPARE(st.st_uid, uid_t(65534));
        }
        QCOMPARE(modeOf(path("outside")), mode_t(0600)); // a link's target is left alone
    }

    // ---- Sizes --------------------------------------------------------------------------------

    void sizes()
    {
        writeFile(path("big"), QByteArray(10000, 'x'));
        QVERIFY(::symlink(path("big").constData(), path("link").constData()) == 0);
        // A link counts as itself: its size is the length of the target path it stores, not the
        // 10000 bytes behind it.
        QCOMPARE(calculateSizeForPath(path("link"), nullptr), quint64(path("big").size()));
        QCOMPARE(calculateSizeForPath(path("big"), nullptr), quint64(10000));
        QVERIFY(::mkdir(path("d").constData(), 0755) == 0);
        QVERIFY(::mkdir(path("d/e").constData(), 0755) == 0);
        writeFile(path("d/one"), "1");
        writeFile(path("d/e/two"), "22");
        QVERIFY(::symlink(path("big").constData(), path("d/e/ln").constData()) == 0);
        // 1 byte for "one", 2 for "two" and the stored path length for the link. The folders d and
        // e add nothing.
        QCOMPARE(calculateSizeForPath(path("d"), nullptr), quint64(3 + path("big").size()));
        std::atomic<int> stop{1};
        QCOMPARE(calculateSizeForPath(path("d"), &stop), quint64(0)); // stopped before the first entry
        QCOMPARE(calculateSizeForPath(path("none"), nullptr), quint64(0));
        QVERIFY(sizeText(1234).contains(QLatin1String("bytes)")));
    }

    // ---- An unprivileged user ------------------------------------------------------------------

    void unprivilegedUser()
    {
        // Keeps the child from starting a child of its own.
        if (inNobodyChild())
            QSKIP("runs the child");
        if (::geteuid() != 0)
            QSKIP("needs root to start the child as nobody");
        // A folder every user can reach, with an item of root's and one of nobody's.
        const QByteArray shared = b(QDir::tempPath()) + "/pf-getinfo-" + QByteArray::number(::getpid());
        // Made outside m_dir because QTemporaryDir creates its folder for the owner only, so
        // nobody could not enter it. The process id in the name keeps parallel runs apart.
        QVERIFY(::mkdir(shared.constData(), 0755) == 0);
        writeFile(shared + "/roots", "r");
        QVERIFY(::mkdir((shared + "/mine").constData(), 0755) == 0);
        // Mode 0500 denies writing even to the owner. The next line can still create a file inside
        // because root is not bound by the mode.
        QVERIFY(::mkdir((shared + "/mine/closed").constData(), 0500) == 0);
        writeFile(shared + "/mine/closed/inside", "i");
        QVERIFY(::chown((shared + "/mine/closed/inside").constData(), 65534, 65534) == 0);
        QVERIFY(::chown((shared + "/mine").constData(), 65534, 65534) == 0);
        QVERIFY(::chown((shared + "/mine/closed").constData(), 65534, 65534) == 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PF_TEST_AS_NOBODY", QFile::decodeName(shared));
        child.setProcessEnvironment(env);
        // --clear-groups drops root's supplementary groups, which would otherwise stay with the
        // child. The last argument makes the test program run only asNobody().
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                QCoreApplication::applicationFilePath(), "asNobody"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        // Runs before the child's result is checked, so the folder goes even when a check in the
        // child failed.
        QProcess::execute("rm", {"-rf", QFile::decodeName(shared)});
        // The child's whole output becomes the failure message, so its failing check is visible in
        // the parent's log.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
    }

    void asNobody()
    {
        if (!inNobodyChild())
            QSKIP("only in the child");
        QCOMPARE(loginName(), QStringLiteral("nobody"));
        const QByteArray shared = qgetenv("PF_TEST_AS_NOBODY");
        const QByteArray roots = shared + "/roots";

        // Root's item: boxes and lock disabled with the padlock, menus usable.
        auto item = InfoItem::open(roots);
        QVERIFY(item);
        EditingFacts f;
        // access() judges by the real user id, which --reuid changes together with the effective
        // one. The folder is root's with mode 0755, so this is false.
        f.folderWritable = ::access(shared.constData(), W_OK) == 0;
        f.owner = userName(item.value().status().value().uid);
        f.login = loginName();
        const EditingRules r = editingRules(f);
        QVERIFY(!r.nameEnabled);
        QVERIFY(r.others && r.others->padlock && !r.others->modesEnabled && !r.others->lockEnabled);
        QVERIFY(r.others->ownerGroupEnabled);
        QVERIFY(getUsers().contains("root"));

        // Taking it over needs administrator rights: the argument vector goes
        // to the runner; a cancelled authentication is a refusal.
        std::vector<QByteArray> seen;
        // pkexec exits with 126 when the user dismisses the authentication dialog.
        int answer = 126;
        // The lambda holds seen and answer by reference, so setting answer to 0 later changes the
        // outcome without registering a runner again.
        setPrivilegedRunner([&](const std::vector<QByteArray> &argv) {
            seen = argv;
            return answer;
        });
        QVERIFY(!changeOwnership(roots, "nobody", QString(), false));
        QCOMPARE(QByteArrayList(seen.begin(), seen.end()),
                 (QByteArrayList{"/usr/bin/pkexec", "/usr/bin/chown", "--", "nobody", roots}));
        answer = 0;
        // Nothing has really changed the owner: an exit code of 0 from the runner is enough for
        // success.
        QVERIFY(changeOwnership(roots, "nobody", QString(), false));
        // The plain call suffices where the user may: no runner.
        seen.clear();
        // The child owns this folder and runs with nogroup as its group, and an owner may give a
        // file to a group they belong to.
        QVERIFY(changeOwnership(shared + "/mine", QString(), "nogroup", false));
        QVERIFY(seen.empty());
        // Must happen before the test returns, since the runner refers to local variables.
        setPrivilegedRunner(nullptr);

        // The lock needs a right the user lacks: refused, not ignored.
        auto mine = InfoItem::open(shared + "/mine");
        // On Linux, changing the immutable flag takes a capability that owning the item does not
        // give.
        QVERIFY(!mine.value().setLocked(true));
        if (const auto l = mine.value().isLocked())
            QCOMPARE(l.value(), false);

        // Stopped at the first entry: the folders opened for the walk close again.
        std::atomic<int> stop{1};
        QVERIFY(!applyToEnclosed(shared + "/mine/closed", 0777, "nobody", "nogroup", &stop));
        // Had the widening stayed behind, the owner's rwx would show here as 0700.
        QCOMPARE(modeOf(shared + "/mine/closed"), mode_t(0500));
        // Run to the end: the owner's rwx was added only while it worked.
        QVERIFY(::mkdir((shared + "/mine/inner").constData(), 0700) == 0);
        writeFile(shared + "/mine/inner/file", "f");
        // Mode 0 comes after the file is written, since the owner then cannot enter the folder
        // either. The walk has to add rwx for itself to reach the file inside.
        QVERIFY(::chmod((shared + "/mine/inner").constData(), 0) == 0);
        QVERIFY(applyToEnclosed(shared + "/mine", 0750, "nobody", "nogroup", nullptr));
        for (const char *p : {"", "/inner", "/inner/file", "/closed"})
            QCOMPARE(modeOf(shared + "/mine" + p), mode_t(0750));
    }
};

// The Q_OBJECT class is defined in this source file, so moc's output has to be included here,
// after the class.
PF_TEST_MAIN_CORE(TestItemInfo)
#include "tst_iteminfo.moc"
