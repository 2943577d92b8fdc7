// Every test program starts in a home of its own, before any code of it
// runs: HOME and the XDG folders in a new folder, a runtime folder only its
// user may enter, and so a private temporary folder that no running
// instance of the user's shares (a test's start-up clean-up could take an
// instance's temporary folders, and an instance's start-up a test's), and a
// temporary folder (TMPDIR) that goes with the home.
// The environment is read as the test program got it, so this test leaves
// it as it is.
#include "pftest.h"

#include "base/privatedir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray g_home; // HOME as the program got it
} // namespace

class TestIsolation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsInAPrivateHome()
    {
        const struct passwd *user = ::getpwuid(::getuid());
        QVERIFY(user);
        QVERIFY(!g_home.isEmpty());
        QVERIFY2(g_home != QByteArray(user->pw_dir), g_home.constData());
        // New: nothing in it but its folders.
        QCOMPARE(QDir(QFile::decodeName(g_home)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".cache", ".config", ".local", "run", "tmp"}));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QByteArray folder = qgetenv(name);
            QVERIFY2(folder.startsWith(g_home + '/') && QFileInfo(QFile::decodeName(folder)).isDir(), name);
        }
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat st;
        QCOMPARE(::lstat(runtime.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode) && st.st_uid == ::getuid());
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QCOMPARE(pf::privateTempDir().value(), QFile::decodeName(runtime + "/paneflux"));
        // What the test makes in its temporary folder goes with its home.
        QCOMPARE(QDir::tempPath(), QFile::decodeName(g_home + "/tmp"));
        // Under CTest the home is in the suite's folder, not in /tmp itself.
        if (!qEnvironmentVariableIsEmpty("PF_SUITE_TMP_NOTE"))
            QVERIFY2(!g_home.startsWith("/tmp/pfhome-"), g_home.constData());
    }
};

int main(int argc, char **argv)
{
    g_home = qgetenv("HOME");
    QCoreApplication app(argc, argv);
    TestIsolation tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_isolation.moc"
