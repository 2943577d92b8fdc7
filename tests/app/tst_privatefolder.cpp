// The private folder when the usual one cannot be used: with no runtime
// folder the usual one is <tmp>/paneflux-<uid>, a name any local user can
// take first. The program then makes a fresh folder of its own, says once
// why, removes it when it ends, and a later start clears one that a dead
// instance left only through its note, never by its name.
//
// The choice of folder is the process's, so each case runs in a child
// process of this test (this program again, with a mode argument).
#include "pftest.h"

#include "app/appcontroller.h"
#include "base/privatedir.h"

#include <QProcess>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

QByteArray usualName()
{
    return qgetenv("TMPDIR") + "/paneflux-" + QByteArray::number(::getuid());
}

QByteArray notesFolder()
{
    return qgetenv("XDG_STATE_HOME") + "/paneflux/private-folders";
}

QStringList notes()
{
    return QDir(QFile::decodeName(notesFolder())).entryList({QStringLiteral("*.note")}, QDir::Files);
}

// What the window is told at the start.
class NoticeShell : public AppShell {
public:
    QStringList told;
    void createPreferences() override {}
    void loadKeys() override {}
    void loadDefaults() override {}
    void orderFront() override {}
    void firstLaunch() override {}
    void makeKeyAndOrderFront() override {}
    void saveDefaults() override {}
    void removeKindColumns() override {}
    void setApplicationIcon() override {}
    QList<AppWindowState> windows() const override { return {}; }
    bool confirmQuit(const QString &, const QString &, const QString &, const QString &) override { return true; }
    void openAbout() override {}
    void announcePrivateFolder(const QString &why) override { told << why; }
};

// The child: starts as the application does, says which folder it uses and
// what the window was told, makes an instance folder with an edit folder
// in it, then waits: "quit" on its input ends it normally.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NoticeShell shell;
    {
        AppController controller(&shell);
        controller.applicationDidFinishLaunching();
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        // A second start of the window in the same process says nothing.
        controller.applicationDidFinishLaunching();
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
    }
    const Result<QString> dir = privateTempDir();
    const Result<QString> edit = makePrivateSubdir(QStringLiteral("edit-"));
    std::printf("dir %s\n", dir ? qPrintable(dir.value()) : "-");
    std::printf("edit %s\n", edit ? qPrintable(edit.value()) : "-");
    std::printf("told %d %s\n", int(shell.told.size()), shell.told.isEmpty() ? "-" : qPrintable(shell.told.first()));
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin))
        if (QByteArray(line).trimmed() == "quit")
            return 0;
    return 1;
}

struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QMap<QByteArray, QByteArray> said;

    bool start()
    {
        process->setProgram(QCoreApplication::applicationFilePath());
        process->setArguments({QStringLiteral("--child")});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        if (!process->waitForStarted(10000))
            return false;
        QByteArray out;
        while (!out.contains("ready\n")) {
            if (!process->waitForReadyRead(30000))
                return false;
            out += process->readAllStandardOutput();
        }
        for (const QByteArray &line : out.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                said.insert(line.left(space), line.mid(space + 1));
        }
        return true;
    }
    bool quit()
    {
        process->write("quit\n");
        return process->waitForFinished(20000) && process->exitStatus() == QProcess::NormalExit
               && process->exitCode() == 0;
    }
    void kill()
    {
        ::kill(pid_t(process->processId()), SIGKILL);
        process->waitForFinished(10000);
    }
    ~Child()
    {
        if (process->state() != QProcess::NotRunning)
            kill();
    }
};

bool isOwnPrivateFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 0777) == 0700;
}

} // namespace

class TestPrivateFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Every case starts with no usual folder, no fresh one and no note.
        QDir(QFile::decodeName(notesFolder())).removeRecursively();
        const QByteArray usual = usualName();
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), QFile::decodeName(usual)});
        for (const QFileInfo &fi : QDir(QFile::decodeName(qgetenv("TMPDIR"))).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (fi.fileName().startsWith(QFile::decodeName(usual.mid(usual.lastIndexOf('/') + 1)) + QLatin1Char('-')))
                QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), fi.filePath()});
    }

    // The usual folder when nobody is in the way: no notice, no note.
    void usualFolderWhenFree()
    {
        Child c;
        QVERIFY(c.start());
        QCOMPARE(c.said.value("dir"), usualName());
        QCOMPARE(c.said.value("told"), QByteArray("0 -"));
        QVERIFY(notes().isEmpty());
        QVERIFY(c.quit());
        QVERIFY(isOwnPrivateFolder(usualName()));
    }

    // Another's folder, a link, or a file in the usual folder's place: the
    // program works in a fresh folder of its own beside it and says once
    // why; the thing in the way is left as it is; the fresh folder and its
    // note go when the program ends.
    void freshFolderInPlaceOfATakenOne_data()
    {
        QTest::addColumn<QString>("squatter");
        QTest::addColumn<QString>("reason");
        if (::geteuid() == 0)
            QTest::newRow("another user's folder") << "folder" << "is not a private folder of this user";
        QTest::newRow("a link to a folder") << "link" << "is not a private folder of this user";
        QTest::newRow("a file") << "file" << "is not a private folder of this user";
    }
    void freshFolderInPlaceOfATakenOne()
    {
        QFETCH(QString, squatter);
        QFETCH(QString, reason);
        const QByteArray usual = usualName();
        QTemporaryDir elsewhere;
        if (squatter == "folder") {
            QCOMPARE(::mkdir(usual.constData(), 0777), 0);
            QCOMPARE(::chmod(usual.constData(), 0777), 0);
            QCOMPARE(::chown(usual.constData(), 65534, 65534), 0);
        } else if (squatter == "link") {
            QCOMPARE(::symlink(QFile::encodeName(elsewhere.path()).constData(), usual.constData()), 0);
        } else {
            const int fd = ::open(usual.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        struct stat before;
        QCOMPARE(::lstat(usual.constData(), &before), 0);

        Child c;
        QVERIFY(c.start());
        const QByteArray fresh = c.said.value("dir");
        QVERIFY2(fresh.startsWith(usual + "-") && fresh.size() == usual.size() + 7, fresh.constData());
        QVERIFY(isOwnPrivateFolder(fresh));
        QVERIFY(c.said.value("edit").startsWith(fresh + "/instance-"));
        // Told once, with the reason and the folder used.
        const QByteArray told = c.said.value("told");
        QVERIFY2(told.startsWith("1 ") && told.contains(reason.toUtf8()) && told.contains(fresh), told.constData());
        QCOMPARE(notes().size(), 1);
        QVERIFY(pftest::readFixture(QFile::decodeName(notesFolder()) + "/" + notes().first()).endsWith("\n" + fresh));
        // Nothing is put into, or changed in, the other's place.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);

        QVERIFY(c.quit());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(fresh)));
        QVERIFY(notes().isEmpty());
        struct stat after;
        QCOMPARE(::lstat(usual.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(int(after.st_mode), int(before.st_mode));
        QVERIFY(::unlink(usual.constData()) == 0 || ::rmdir(usual.constData()) == 0);
    }

    // A later start clears a killed instance's fresh folder by its note;
    // a running one's stays; a folder of the same name shape that no note
    // names, and one put in place of a noted folder, are never touched.
    void deadInstancesFolderClearedByNote()
    {
        const QByteArray usual = usualName();
        QCOMPARE(::symlink("/nonexistent-elsewhere", usual.constData()), 0);
        Child killed, running, replaced;
        QVERIFY(killed.start() && running.start() && replaced.start());
        const QByteArray killedDir = killed.said.value("dir");
        const QByteArray runningDir = running.said.value("dir");
        const QByteArray replacedDir = replaced.said.value("dir");
        QVERIFY(killedDir != runningDir && killedDir != replacedDir && runningDir != replacedDir);
        QCOMPARE(notes().size(), 3);
        killed.kill();
        replaced.kill();
        QVERIFY(QFileInfo::exists(QFile::decodeName(killed.said.value("edit"))));
        // Another folder now stands at the noted name (made while the noted
        // one still stood, so it is another inode).
        const QByteArray other = usual + "-other1";
        QCOMPARE(::mkdir(other.constData(), 0700), 0);
        QVERIFY(QFile(QFile::decodeName(other + "/theirs")).open(QIODevice::WriteOnly));
        QVERIFY(QDir(QFile::decodeName(replacedDir)).removeRecursively());
        QCOMPARE(::rename(other.constData(), replacedDir.constData()), 0);
        // The same name shape with no note.
        const QByteArray unnoted = usual + "-unnote";
        QCOMPARE(::mkdir(unnoted.constData(), 0700), 0);
        QCOMPARE(::mkdir((unnoted + "/instance-abcdef").constData(), 0700), 0);

        // The next start.
        Child next;
        QVERIFY(next.start());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QVERIFY(!QFileInfo::exists(QFile::decodeName(killedDir)));
        QVERIFY(QFileInfo::exists(QFile::decodeName(running.said.value("edit"))));
        QVERIFY(QFileInfo::exists(QFile::decodeName(replacedDir + "/theirs")));
        QVERIFY(QFileInfo::exists(QFile::decodeName(unnoted + "/instance-abcdef")));
        // The notes left: the running one's and the next start's own.
        QCOMPARE(notes().size(), 2);

        QVERIFY(running.quit() && next.quit());
        QVERIFY(notes().isEmpty());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(runningDir)));
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), QFile::decodeName(replacedDir),
                                                 QFile::decodeName(unnoted)});
        QCOMPARE(::unlink(usual.constData()), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    pftest::setUpPrivateEnvironment();
    // As in a shell with no runtime folder; the temporary folder is the
    // test's own.
    const QByteArray tmp = QFile::encodeName(pftest::privateHome().path()) + "/tmp";
    if (::mkdir(tmp.constData(), 0700) != 0 && errno != EEXIST)
        return 1;
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp);
    QCoreApplication app(argc, argv);
    TestPrivateFolder tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_privatefolder.moc"
