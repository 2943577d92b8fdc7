#include "pftest.h"

#include "panels/panelinterface.h"
#include "paneflux/plugininterfaces.h"
#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/zorazcontroller.h"
#include "terminal/vt/vt100screen.h"

#include <QProcess>
#include <QPluginLoader>
#include <sys/stat.h>

using namespace pf;

namespace {

// The least a panel can answer: where it stands and in which mode. Nothing is ever selected, so
// the plug-in has only the panel's folder to go by.
class Panel final : public PanelInterface {
public:
    QString path;
    QByteArray raw; // the folder's bytes when its text cannot name it
    int mode = LocalFolder;
    QString getDisplayPath() const override { return path; }
    // With raw left empty the bytes follow from path; a test sets raw only when encoding the text
    // would name a different folder.
    QByteArray getRawPath() const override { return raw.isEmpty() ? QFile::encodeName(path) : raw; }
    QStringList getSelectedDisplayPaths() const override { return {}; }
    QList<QByteArray> getSelectedRawPaths() const override { return {}; }
    int panelMode() const override { return mode; }
    KSFileSystemProtocol *currentFileSystem() const override { return nullptr; }
    void deselect() override {}
    void unSubscribe() override {}
    void SubscribeToPath(const QByteArray &) override {}
};

KSLegacyPanefluxPlugin *shellport()
{
    // Static, so the bundle is loaded on the first call and later calls get the same root object.
    // The environment variable is read only that once. A failed load gives null, which
    // initTestCase reports.
    static QPluginLoader loader(qEnvironmentVariable("PANEFLUX_PLUGINS_DIR") + QStringLiteral("/Shellport.bundle/Shellport.so"));
    return qobject_cast<KSLegacyPanefluxPlugin *>(loader.instance());
}

// Returns what the shell wrote before the END line, keeping the newline of the last line:
// "/tmp/a\nEND\n" loses its last four bytes and becomes "/tmp/a\n". This is why callers append a
// newline to the path they expect.
QByteArray waitForFile(const QString &path, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Opened afresh each round: the file may not exist yet, or may hold only part of the
        // output until the end mark is there.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray all = f.readAll();
            if (all.endsWith("\nEND\n"))
                return all.chopped(4);
        }
        // The terminal lives in this same process, so its events must keep running during the
        // wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Timed out. The expected values end in a newline, so an empty result fails the comparison.
    return {};
}

} // namespace

class TestShellport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        PreferencePanel::sharedInstance();
        // Answers the close question with yes, so cleanup can close windows without a person at
        // the screen.
        PseudoTerminal::setCloseQuestionForTests([](PseudoTerminal *) { return true; });
        QVERIFY2(shellport(), "the Shellport bundle does not load");
        QCOMPARE(shellport()->plugInName(), QStringLiteral("Shellport"));
        QCOMPARE(shellport()->menuItemString(), QStringLiteral("Open Shellport"));
    }

    // Runs after every data row too, so a current terminal found by the next row cannot be left
    // over from this one.
    void cleanup()
    {
        for (PseudoTerminal *w : zOrazController::sharedInstance().terminals())
            w->close();
        QTRY_VERIFY(zOrazController::sharedInstance().terminals().isEmpty());
    }

    // bash starts in exactly the panel's folder and runs nothing of its name.
    void folderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << QStringLiteral("with  two blanks ");
        QTest::newRow("parentheses") << QStringLiteral("a (b) c");
        QTest::newRow("single quotes") << QStringLiteral("it's 'quoted'");
        QTest::newRow("double quotes") << QStringLiteral("say \"hi\"");
        // Pasted unquoted into a command line, this name would end the command at the semicolon
        // and run "touch z", leaving a file z behind.
        QTest::newRow("semicolon") << QStringLiteral("x; touch z");
        QTest::newRow("command substitution") << QStringLiteral("$(touch z)");
        QTest::newRow("backquotes and dollar") << QStringLiteral("`touch z` $HOME");
        QTest::newRow("newline") << QStringLiteral("line\ntouch z");
        QTest::newRow("leading dash") << QStringLiteral("-P");
    }
    void folderNames()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(name);
        QVERIFY(QDir().mkpath(folder));
        Panel panel;
        panel.path = folder;
        auto &c = zOrazController::sharedInstance();
        QCOMPARE(shellport()->startOperationWithPaths({}, &panel, &panel, nullptr), 0);
        PseudoTerminal *w = c.currentTerminal();
        QVERIFY(w);
        PTYSession *s = w->currentSession();
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        // The braces send both outputs through one redirection, and the carriage return stands for
        // the Enter key. The file lies beside the tested folder, so its own path holds none of the
        // awkward characters.
        s->insertText(QStringLiteral("{ pwd; echo END; } > '%1'\r").arg(out));
        QCOMPARE(waitForFile(out), QFile::encodeName(folder) + '\n');
        // A name run as a command would create z in the shell's current folder, which could be the
        // folder, its parent or home.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/z")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("z"))));
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/z")));
        // The title is the shell's pseudo-terminal.
        QVERIFY(s->tty().startsWith(QLatin1String("/dev/pts/")));
        QCOMPARE(w->windowTitle(), s->tty());
    }

    // The screen's text, scrollback included.
    static QString screenText(PTYSession *s)
    {
        QStringList lines;
        for (int l = 0; l < s->SCREEN()->numberOfLines(); ++l)
            lines << s->SCREEN()->lineText(l);
        return lines.join('\n');
    }

    // A folder whose name is not UTF-8, with its look-alike (the bytes of
    // U+FFFD in place of the Latin-1 byte) beside it: bash starts in the
    // folder itself. A folder that cannot be entered: bash starts in the
    // home folder and the window says why.
    void folderBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("enters");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9") << true;
        QTest::newRow("lone continuation byte") << QByteArray("\x80 x") << true;
        QTest::newRow("gone") << QByteArray("missing\xE9") << false;
    }
    void folderBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, enters);
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path());
        const QByteArray folder = base + '/' + name;
        if (enters) {
            // Made with the system call because a QString path cannot carry the lone byte.
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            // Decoding turns "caf\xE9" into "caf" and U+FFFD, and encoding that gives
            // "caf\xEF\xBF\xBD", a second folder. A plug-in going by the text would enter this
            // one, and pwd would show it.
            QCOMPARE(::mkdir(QFile::encodeName(QFile::decodeName(folder)).constData(), 0700), 0); // the look-alike
        }
        Panel panel;
        panel.path = QFile::decodeName(folder); // display text only
        panel.raw = folder;
        QCOMPARE(shellport()->startOperationWithPaths({}, &panel, &panel, nullptr), 0);
        PTYSession *s = zOrazController::sharedInstance().currentTerminal()->currentSession();
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        s->insertText(QStringLiteral("{ pwd; echo END; } > '%1'\r").arg(out));
        QCOMPARE(waitForFile(out), (enters ? folder : QFile::encodeName(QDir::homePath())) + '\n');
        if (!enters)
            // The message may wrap anywhere on the screen's lines.
            QTRY_VERIFY2(screenText(s).remove(QLatin1Char('\n')).contains(QStringLiteral("the shell starts in your home folder")),
                         qPrintable(screenText(s)));
        QProcess::execute("rm", {"-rf", "--", dir.path()}); // names that are not UTF-8 too
    }

    void drivesListGivesHome()
    {
        Panel panel;
        panel.path = kDrivesPath;
        panel.mode = PanelInterface::DrivesList;
        QCOMPARE(shellport()->startOperationWithPaths({}, &panel, &panel, nullptr), 0);
        PTYSession *s = zOrazController::sharedInstance().currentTerminal()->currentSession();
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        s->insertText(QStringLiteral("{ pwd; echo END; } > '%1'\r").arg(out));
        QCOMPARE(waitForFile(out), QFile::encodeName(QDir::homePath()) + '\n');
    }

    // A second start opens a separate window; the title comes back after a
    // resize; ending the shell closes its window.
    void windowsAndTitles()
    {
        QTemporaryDir dir;
        Panel panel;
        panel.path = dir.path();
        auto &c = zOrazController::sharedInstance();
        QVERIFY(c.newWindow());
        PseudoTerminal *plain = c.currentTerminal();
        const int plainSessions = plain->sessionCount();
        shellport()->startOperationWithPaths({}, &panel, &panel, nullptr);
        // A QPointer, because the window is deleted once its shell exits and the test waits for it
        // to turn null.
        QPointer<PseudoTerminal> w = c.currentTerminal();
        QVERIFY(w && w != plain);
        QCOMPARE(plain->sessionCount(), plainSessions);
        QCOMPARE(w->sessionCount(), 1);
        PTYSession *s = w->currentSession();
        w->setWindowTitle(QStringLiteral("something else"));
        // Grows by whole character cells, three columns and two rows, so the terminal's grid
        // really changes size.
        w->resize(w->width() + 3 * w->charWidth(), w->height() + 2 * w->charHeight());
        QTRY_COMPARE(w->windowTitle(), s->tty());
        s->insertText(QStringLiteral("exit\r"));
        QTRY_VERIFY(!w);
        QVERIFY(plain->isVisible());
    }
};

PF_TEST_MAIN_WIDGETS(TestShellport)
#include "tst_shellport.moc"
