/*
 * Checks what happens to a typed command line: whether it shows another folder in the panel, stays
 * in the entry with a reason, or runs in a terminal, and how the terminal's shell is led into the
 * panel's folder. The slots share one tree of folders, made once before the first of them runs,
 * and the tables refer to it as "@". No terminal is opened; a recorder takes the request, and two
 * of the slots hand the recorded arguments to a real bash to see where it ends up and what it
 * runs.
 */
#include "pftest.h"

#include "services/commandline.h"
#include "base/privatedir.h"

#include <sys/stat.h>
#include <unistd.h>

using pf::CommandLine;
using Action = pf::CommandLine::Action;

namespace {

// Notes each request for a terminal and reports success without opening one, so that a test can
// compare the request or start the program itself with the same arguments.
class RecordingTerminal : public pf::TerminalService {
public:
    pf::Result<void> openSession(const QString &program, const QStringList &arguments, const QString &input) override
    {
        // One call becomes three strings, with the arguments joined by '|', so that a whole call
        // can be compared at once, for example "bash", "--norc", "ls\n".
        calls << QStringList{program, arguments.join('|'), input};
        argumentLists << arguments;
        return pf::success();
    }
    QList<QStringList> calls;
    // The arguments one by one, for starting bash with them. The joined form in calls cannot be
    // split again when a folder name itself holds a '|'.
    QList<QStringList> argumentLists;
};

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_base; // <root>/top/base

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QDir root(m_root.path());
        QVERIFY(root.mkpath("top/base/sub dir/deeper"));
        QVERIFY(root.mkpath("top/base/Mixed"));
        // A folder really named "~", which lets the rows below tell a quoted tilde from the home
        // folder.
        QVERIFY(root.mkpath("top/base/~"));
        QVERIFY(QDir::home().mkpath("hx"));
        // Canonical, because decide() answers with symbolic links resolved. If the temporary
        // folder were itself reached through a link, the expected paths would not match.
        m_base = QFileInfo(m_root.path() + "/top/base").canonicalFilePath();
        QVERIFY(QFile::link(m_base + "/sub dir", m_base + "/link"));
        QFile f(m_base + "/plain.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void decide_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("panelPath"); // "@" stands for the base folder
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("folder"); // "@" stands for the base folder

        const int show = int(Action::ShowFolder), keep = int(Action::KeepEntry), run = int(Action::RunInTerminal);
        QTest::newRow("relative") << "cd sub dir" << "@" << 0 << show << "@/sub dir";
        QTest::newRow("capitals") << "CD sub dir/deeper" << "@" << 0 << show << "@/sub dir/deeper";
        QTest::newRow("mixed case") << "cD Mixed" << "@" << 0 << show << "@/Mixed";
        QTest::newRow("absolute") << "cd /" << "@" << 0 << show << "/";
        // The "@" in the entry is replaced as well, so this row types the full path of the base
        // folder while the panel shows the root.
        QTest::newRow("absolute into base") << "Cd @" << "/" << 0 << show << "@";
        QTest::newRow("two levels up") << "cd ../.." << "@/sub dir/deeper" << 0 << show << "@";
        QTest::newRow("up from the root") << "cd .." << "/" << 0 << show << "/";
        QTest::newRow("symbolic link resolved") << "cd link" << "@" << 0 << show << "@/sub dir";
        // Typed as in a shell: quotes, backslashes, "~".
        QTest::newRow("double quotes") << "cd \"sub dir\"" << "@" << 0 << show << "@/sub dir";
        // The quotes end before the slash and the rest joins on to the same word, as in a shell,
        // so the name is sub dir/deeper.
        QTest::newRow("single quotes, then more") << "cd 'sub dir'/deeper" << "@" << 0 << show << "@/sub dir/deeper";
        QTest::newRow("escaped blank") << "cd sub\\ dir" << "@" << 0 << show << "@/sub dir";
        QTest::newRow("trailing blank") << "cd \"sub dir\" " << "@" << 0 << show << "@/sub dir";
        QTest::newRow("quoted missing") << "cd \"no where\"" << "@" << 0 << keep << "";
        // "~H" marks the canonical home folder and is replaced in decide(). A bare "~" could not
        // serve as the mark, since the expected folder "@/~" contains one.
        QTest::newRow("tilde is the home folder") << "cd ~" << "@" << 0 << show << "~H";
        QTest::newRow("tilde slash") << "cd ~/hx" << "@/Mixed" << 0 << show << "~H/hx";
        QTest::newRow("tilde from the drives list") << "cd ~/hx" << ":DRIVES" << 1 << show << "~H/hx";
        QTest::newRow("quoted tilde is a name") << "cd '~'" << "@" << 0 << show << "@/~";
        QTest::newRow("tilde inside a name") << "cd ./~" << "@" << 0 << show << "@/~";
        QTest::newRow("missing") << "cd nowhere" << "@" << 0 << keep << "";
        QTest::newRow("a file is no folder") << "cd plain.txt" << "@" << 0 << keep << "";
        // Just one blank separates "cd" from the name. The folder looked for is therefore " sub
        // dir" with a blank in front, which does not exist.
        QTest::newRow("second blank is part of the name") << "cd  sub dir" << "@" << 0 << keep << "";
        // The drives list is no folder that a relative name could start from, so the entry stays,
        // while the absolute path in the next row works.
        QTest::newRow("drives list relative") << "cd Documents" << ":DRIVES" << 1 << keep << "";
        QTest::newRow("drives list absolute") << "cd @" << ":DRIVES" << 1 << show << "@";
        QTest::newRow("cd without blank") << "cd" << "@" << 0 << run << "";
        QTest::newRow("other command") << "ls -l" << "@" << 0 << run << "";
        QTest::newRow("cdrom is a command") << "cdrom" << "@" << 0 << run << "";
        QTest::newRow("mounted file system") << "cd x" << "/remote/dir" << 4 << run << "";
        // The mode decides, not the path: the folder exists on the local disk, yet with mode 4 the
        // "cd" goes to the terminal.
        QTest::newRow("mounted even when local") << "cd sub dir" << "@" << 4 << run << "";
        // A "cd" that is the start of a shell command runs as one.
        QTest::newRow("cd and a command") << "cd sub dir && ls" << "@" << 0 << run << "";
        // The folder is missing, but the entry does not stay as "cd nowhere" alone does: the
        // semicolon makes it a shell command.
        QTest::newRow("cd then a command") << "cd nowhere; ls" << "@" << 0 << run << "";
        QTest::newRow("cd into a pipe") << "cd Mixed | cat" << "@" << 0 << run << "";
        QTest::newRow("cd with a redirection") << "cd Mixed >out" << "@" << 0 << run << "";
        QTest::newRow("cd with a substitution") << "cd $(echo Mixed)" << "@" << 0 << run << "";
        QTest::newRow("drives list has no shell folder") << "cd Documents && ls" << ":DRIVES" << 1 << keep << "";
    }
    void decide()
    {
        QFETCH(QString, entry);
        QFETCH(QString, panelPath);
        QFETCH(int, mode);
        QFETCH(int, action);
        QFETCH(QString, folder);
        entry.replace("@", m_base);
        panelPath.replace("@", m_base);
        folder.replace("@", m_base);
        folder.replace("~H", QFileInfo(QDir::homePath()).canonicalFilePath());
        const CommandLine::Decision d = CommandLine::decide(entry, QFile::encodeName(panelPath), mode);
        QCOMPARE(int(d.action), action);
        // For entries that stay or run the table's folder is empty, so this also checks that
        // decide() names no folder for them.
        QCOMPARE(d.folder, QFile::encodeName(folder));
        // An entry that stays says why, naming the folder without the
        // shell's quotes.
        QCOMPARE(d.reason.isEmpty(), action != int(Action::KeepEntry));
        // Taking off the first three characters removes "cd ", and the double quotes go too: for
        // cd "no where" the reason must contain: no where. Trimming serves the row with two blanks
        // after "cd".
        if (action == int(Action::KeepEntry))
            QVERIFY2(d.reason.contains(entry.mid(3).remove(QLatin1Char('"')).trimmed()), qPrintable(d.reason));
    }

    void quote_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("plain") << QByteArray("/a/b") << QByteArray("'/a/b'");
        // A single quote cannot stand inside single quotes. Each one closes the string, adds an
        // escaped quote and opens the string again, so 'b' turns into '\''b'\'' within the outer
        // quotes.
        QTest::newRow("quotes") << QByteArray("a 'b'") << QByteArray("'a '\\''b'\\'''");
        // An empty name still needs its pair of quotes, or the shell would see no argument at all.
        QTest::newRow("empty") << QByteArray() << QByteArray("''");
    }
    void quote()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(CommandLine::shellQuote(in), out);
    }

    // The shell, run by a real bash as the terminal runs it, lands in
    // exactly the folder and runs nothing from its name: through the start
    // file, and through its arguments when no start file can be written.
    void shellStartsInTheFolder_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("startFile");
        // The names are bytes rather than text because the last one is not valid UTF-8. The touch
        // commands in some of them would leave a file behind if the shell ever ran the name.
        const QList<std::pair<const char *, QByteArray>> names{
            {"quotes dollar semicolon", "a 'b' $c;d"},
            {"command substitution", "$(touch PWNED) `touch PWNED2`"},
            {"backslash and double quotes", "back\\slash \\x41 \"dq\" (paren) & | < > %b %s"},
            {"leading dash", "-L"},
            {"newlines", "two\nlines; touch PWNED3\n"},
            {"non-ascii", QStringLiteral("Ünïcødé ✓").toUtf8()},
            {"not UTF-8", "dir\xff\xfe"},
        };
        for (const auto &[what, name] : names) {
            QTest::addRow("%s, start file", what) << name << true;
            QTest::addRow("%s, no start file", what) << name << false;
        }
    }
    void shellStartsInTheFolder()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, startFile);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The name is appended as bytes and given to mkdir directly, so that the folder on disk
        // has exactly these bytes, whatever a conversion to text would make of them.
        const QByteArray folder = QFile::encodeName(home.path()) + "/" + name;
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        RecordingTerminal terminal;
        // No folder for the start file stands for any failed write.
        QVERIFY(CommandLine::runInTerminal(QString(), folder, CommandLine::LocalFolderMode,
                                           startFile ? home.path() : QString(), terminal).ok());
        QCOMPARE(terminal.calls.size(), 1);
        QStringList arguments = terminal.argumentLists[0];
        // With its input coming from a pipe, bash would not be interactive by itself, and only an
        // interactive bash reads the file named by -rcfile.
        if (startFile)
            arguments << "-i";

        const QString out = home.path() + "/pwd.out";
        QProcess bash;
        bash.setWorkingDirectory(home.path()); // where the terminal starts it
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME keeps the user's own start files out of the test, OUT tells the typed line where to
        // write, and HISTFILE keeps a history file from turning up in the folder listing below.
        env.insert("HOME", home.path());
        env.insert("OUT", out);
        env.insert("HISTFILE", "/dev/null");
        bash.setProcessEnvironment(env);
        bash.start("bash", arguments);
        QVERIFY(bash.waitForStarted());
        // The line is typed into the running shell. printf '%s' adds no newline, so that a folder
        // name which itself ends in a newline can be compared byte for byte.
        bash.write("printf '%s' \"$PWD\" > \"$OUT\"; exit\n");
        bash.closeWriteChannel();
        QVERIFY(bash.waitForFinished(10000));

        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), folder);
        // Exactly these files may exist in the folder bash started in. A PWNED file here, or
        // anything in the target folder, would mean that part of the name was run as a command.
        // Hidden files are listed so that the start file is seen.
        QStringList expected{"pwd.out"};
        if (startFile)
            expected.prepend(".panefluxbash");
        QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden), expected);
        QVERIFY(QDir(QFile::decodeName(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // A folder gone between the start and the shell: the shell ends, and
    // what was typed never runs in the folder it started in.
    void goneFolderEndsTheShell_data()
    {
        QTest::addColumn<bool>("startFile");
        QTest::newRow("start file") << true;
        QTest::newRow("no start file") << false;
    }
    void goneFolderEndsTheShell()
    {
        QFETCH(bool, startFile);
        QTemporaryDir home;
        const QByteArray folder = QFile::encodeName(home.path()) + "/gone";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        RecordingTerminal terminal;
        QVERIFY(CommandLine::runInTerminal(QString(), folder, CommandLine::LocalFolderMode,
                                           startFile ? home.path() : QString(), terminal).ok());
        // Removed only after runInTerminal has accepted the folder. A folder that is missing
        // before the call is a different case: there a bare shell gets an empty start file and
        // opens all the same.
        QCOMPARE(::rmdir(folder.constData()), 0);
        QStringList arguments = terminal.argumentLists[0];
        if (startFile)
            arguments << "-i";
        QProcess bash;
        bash.setWorkingDirectory(home.path());
        bash.start("bash", arguments);
        QVERIFY(bash.waitForStarted());
        // The relative name would create the file in bash's working directory if the shell went on
        // after its failed cd.
        bash.write("touch ran-here\n");
        bash.closeWriteChannel();
        QVERIFY(bash.waitForFinished(10000));
        QVERIFY(!QFileInfo::exists(home.filePath("ran-here")));
    }

    void startFileEmpty_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("drives list") << ":DRIVES" << 1;
        QTest::newRow("mounted path that exists locally") << "@" << 4;
        QTest::newRow("missing folder") << "@/gone" << 0;
        QTest::newRow("a file") << "@/plain.txt" << 0;
    }
    // An empty start file leaves the shell where the terminal starts it. The file must be written
    // even so: if the old one stayed, its cd line would lead the next shell to the wrong place.
    void startFileEmpty()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        path.replace("@", m_base);
        QTemporaryDir home;
        // An older start file is replaced by the empty one.
        QFile old(home.path() + "/.panefluxbash");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("cd /somewhere\n");
        old.close();
        QVERIFY(CommandLine::writeStartFile(home.path(), path, mode).ok());
        QCOMPARE(QFileInfo(home.path() + "/.panefluxbash").size(), qint64(0));
    }

    void runInTerminal()
    {
        QTemporaryDir home;
        // One recorder collects the calls of the whole slot, so the indexes below depend on the
        // order: 0 and 1 use a start file, 2 and 3 have none, and 4 comes after two refusals that
        // must add nothing.
        RecordingTerminal terminal;
        const QByteArray base = QFile::encodeName(m_base);
        QVERIFY(CommandLine::runInTerminal("make -j2", base, 0, home.path(), terminal).ok());
        QVERIFY(CommandLine::runInTerminal("", base, 0, home.path(), terminal).ok());
        QCOMPARE(terminal.calls.size(), 2);
        // By absolute path: a ".panefluxbash" in the folder the shell starts
        // in is never read.
        const QString startFile = home.path() + "/.panefluxbash";
        // The command travels as input with a newline added, as if typed, and not as an argument
        // of bash. For an empty entry there is no newline either.
        QCOMPARE(terminal.calls[0], (QStringList{"bash", "-rcfile|" + startFile, "make -j2\n"}));
        QCOMPARE(terminal.calls[1], (QStringList{"bash", "-rcfile|" + startFile, ""}));
        // The window's folder for it is the private per-user one.
        const auto folder = CommandLine::startFileFolder();
        QVERIFY(folder);
        QCOMPARE(folder.value(), pf::privateTempDir().value());
        QVERIFY(folder.value() != QDir::homePath() && folder.value() != m_base);
        QFile f(home.path() + "/.panefluxbash");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // "--" ends the options of cd, and "|| exit" closes the shell when the folder cannot be
        // entered, which goneFolderEndsTheShell relies on.
        QCOMPARE(f.readAll(), "cd -- " + CommandLine::shellQuote(base) + " || exit\n");

        // No folder to write in: the shell is led into the folder by its
        // arguments, the folder's bytes given as data.
        QVERIFY(CommandLine::runInTerminal("ls", base, 0, QString(), terminal).ok());
        QCOMPARE(terminal.calls[2].size(), 3);
        QVERIFY(terminal.calls[2][1].startsWith("-c|"));
        // After -c and its script, bash takes the next words as $0 and $1, here "bash" and the
        // folder. The script can thus use the folder without having its name in the script's own
        // text.
        QVERIFY(terminal.calls[2][1].endsWith("|bash|" + m_base));
        QCOMPARE(terminal.calls[2][2], QString("ls\n"));
        // Nothing to lead it to (the drives list): the home folder.
        QVERIFY(CommandLine::runInTerminal("ls", ":DRIVES", CommandLine::DrivesMode, QString(), terminal).ok());
        // With --norc bash skips the user's rc file, so no cd from there moves the shell away from
        // where it starts.
        QCOMPARE(terminal.calls[3], (QStringList{"bash", "--norc", "ls\n"}));

        // A typed command for a local folder that cannot be entered, or for
        // a panel showing no local folder, runs nowhere (the reason names
        // the folder); a bare shell starts in the home folder.
        const QByteArray gone = base + "/gone";
        const auto refused = CommandLine::runInTerminal("rm *.o", gone, 0, home.path(), terminal);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().message.contains(m_base + "/gone"), qPrintable(refused.error().message));
        // The base folder exists, but mode 4 says that the panel shows no local folder, so the
        // command must not run in a local one that happens to have the same path.
        QVERIFY(!CommandLine::runInTerminal("rm *.o", base, 4, home.path(), terminal).ok());
        QCOMPARE(terminal.calls.size(), 4);
        QVERIFY(CommandLine::runInTerminal("", gone, 0, home.path(), terminal).ok());
        QCOMPARE(terminal.calls[4], (QStringList{"bash", "-rcfile|" + startFile, ""}));
        // The call succeeded and emptied the file, which until now held the cd line for the base
        // folder from the calls above.
        QCOMPARE(QFileInfo(startFile).size(), 0);

        // Without a terminal the command line says so instead of failing silently.
        const auto r = CommandLine::runInTerminal("ls", base, 0, home.path(), pf::TerminalService::current());
        QVERIFY(!r.ok());
        QVERIFY(r.error().message.contains("No terminal"));
    }

    void printfEscaped()
    {
        // The blank and "%" stay as they are, while the byte 0xff, the backslash and the newline
        // become \x and two hex digits. The backslash has to be escaped too: otherwise a folder
        // name that contains the four characters \x41 would come out as "A" when the escapes are
        // expanded.
        QCOMPARE(CommandLine::printfEscaped("/a b/\xff\\x\n%"), QByteArray("/a b/\\xff\\x5cx\\x0a%"));
    }
};

PF_TEST_MAIN_CORE(TestCommandLine)
#include "tst_commandline.moc"
