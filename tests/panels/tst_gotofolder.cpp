// Go-to-folder: Tab completion and the resolution of typed paths, over a
// small folder tree. Displayed names are given by the test to show the
// display-name rules.
#include "pftest.h"

#include "base/filenames.h"
#include "panels/gotofolder.h"

#include <QProcess>

#include <sys/stat.h>

using namespace pf;

// Runs completion and both ways of resolving a path over one tree that initTestCase builds once
// and the tests only read. The panel's folder is taken to be "data" throughout, so relative rows
// start there. Expected paths are built from R, which is why the _data methods work only after
// initTestCase.
class GoToFolderTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString R; // the fixture root
    // Gives the displayed name for a folder and an entry in it; a null string means the entry
    // shows under its own name.
    GoToFolder::DisplayNameFn m_names;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The temporary folder may itself lie behind a link, so take the resolved path; the
        // expected results are compared as exact text.
        R = QDir(m_dir.path()).canonicalPath();
        QDir d(R);
        // The names are picked to collide: "apples" differs from "App" only in case, and
        // "Projects" and "projects2" share a prefix in different case.
        for (const char *p : {"Applications", "AppSupport", "apples", "Docs.localized/inner", "data/Projects", "data/projects2"})
            d.mkpath(QString::fromLatin1(p));
        // A regular file that also begins with "App", to show that completion offers folders only.
        QFile f(R + QStringLiteral("/Appfile"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(R + QStringLiteral("/data"), R + QStringLiteral("/Applink")));
        // "Docs.localized" is shown as "Documents".
        m_names = [](const QByteArray &, const QByteArray &e) {
            return e == "Docs.localized" ? QStringLiteral("Documents") : QString();
        };
        // Names that are not text, and two that decode alike.
        const QByteArray root = QFile::encodeName(R);
        QCOMPARE(::mkdir(root + "/bytes", 0755), 0);
        // The first two are not valid UTF-8. The third is, being the bytes of U+FFFD, the sign
        // that decoding puts in place of bad bytes.
        for (const QByteArray &n : {QByteArray("caf\xe9"), QByteArray("\xff"), QByteArray("\xef\xbf\xbd")})
            QCOMPARE(::mkdir(root + "/bytes/" + n, 0755), 0);
        // A byte name beside the four characters it shows, and the bytes of
        // U+FFFD.
        QCOMPARE(::mkdir(root + "/bytes/pair", 0755), 0);
        // The second name is seven plain characters, with a real backslash, x and two letters F.
        // It reads just like the escaped form of the first.
        for (const QByteArray &n : {QByteArray("dir\xff"), QByteArray("dir\\xFF"), QByteArray("dir\xef\xbf\xbd")})
            QCOMPARE(::mkdir(root + "/bytes/pair/" + n, 0755), 0);
        // Only the byte folder has something inside, so reaching "in" proves that the right one of
        // the three was entered.
        QCOMPARE(::mkdir(root + "/bytes/pair/dir\xff/in", 0755), 0);
    }

    // QTemporaryDir removes by text: names that are not text go first.
    void cleanupTestCase() { QCOMPARE(QProcess::execute("rm", {"-rf", "--", R + "/bytes"}), 0); }

    // "attempted" tells a text with nothing to complete from one that was tried without a match;
    // both give an empty list.
    void completion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<QStringList>("candidates");
        const QString r = R;
        // "apples" is absent because the exact-case pass already found something, so the pass that
        // ignores case is not made.
        QTest::newRow("several, links to folders count, files do not")
            << r + "/App" << true << QStringList{r + "/Applications/", r + "/Applink/", r + "/AppSupport/"};
        QTest::newRow("two") << r + "/Appl" << true << QStringList{r + "/Applications/", r + "/Applink/"};
        QTest::newRow("unique") << r + "/Applic" << true << QStringList{r + "/Applications/"};
        QTest::newRow("display name completes as displayed") << r + "/Doc" << true << QStringList{r + "/Documents/"};
        // "proj" matches "projects2" exactly, so "Projects" is left out. The next row types
        // "PROJ", which matches neither exactly, and gets both.
        QTest::newRow("other case: own name, second pass") << r + "/data/proj" << true
                                                            << QStringList{r + "/data/projects2/"};
        QTest::newRow("case-insensitive only when nothing matches exactly")
            << r + "/data/PROJ" << true << QStringList{r + "/data/Projects/", r + "/data/projects2/"};
        QTest::newRow("empty last component") << r + "/data/" << false << QStringList();
        QTest::newRow("nothing matches") << r + "/zzz" << true << QStringList();
        QTest::newRow("exact folder name completes with its slash") << r + "/Applications" << true
                                                                    << QStringList{r + "/Applications/"};
        // Folders on the way are matched by displayed name as well, and the candidate keeps the
        // text as typed, not the name on disk.
        QTest::newRow("typed through displayed name") << r + "/Documents/in" << true
                                                      << QStringList{r + "/Documents/inner/"};
        QTest::newRow("unknown folder on the way") << r + "/nope/in" << true << QStringList();
        QTest::newRow("relative to the panel") << "Proj" << true << QStringList{"Projects/"};
        // The typed part before the last component comes back unchanged, dots included, so the
        // candidate can replace the whole text.
        QTest::newRow("relative with folders") << "../data/Pro" << true << QStringList{"../data/Projects/"};
        QTest::newRow("latin-1 name shown with its escape") << r + "/bytes/caf" << true << QStringList{r + "/bytes/caf\\xE9/"};
        // Matching is done on the shown text: typing a backslash and x is enough to find the
        // folder named by the single byte 0xff.
        QTest::newRow("lone 0xff") << r + "/bytes/\\x" << true << QStringList{r + "/bytes/\\xFF/"};
        // The byte folder and its look-alikes are offered apart: the one
        // whose name is not the text it shows as the shell word of its path.
        const QString byteWord = fileNames::shellWord(QFile::encodeName(r) + "/bytes/pair/dir\xff");
        // All three would otherwise be hard to tell apart in the list. Only the byte folder needs
        // the quoted form, since the other two names are the text they show.
        QTest::newRow("byte folder beside its look-alikes")
            << r + "/bytes/pair/d" << true
            << QStringList{byteWord + "/", r + "/bytes/pair/dir\\xFF/", r + "/bytes/pair/dir" + QChar(0xFFFD) + "/"};
        // The candidate is quoted again as a whole with the new part inside the quotes; the slash
        // follows the closing quote.
        QTest::newRow("inside a shell word") << byteWord + "/i" << true << QStringList{byteWord + "/in/"};
        QTest::newRow("a whole shell word") << byteWord << true << QStringList{byteWord + "/"};
    }
    void completion()
    {
        QFETCH(QString, text);
        const GoToFolder::Completion c = GoToFolder::complete(text, QFile::encodeName(R + QStringLiteral("/data")), m_names);
        QFETCH(QStringList, candidates);
        QTEST(c.attempted, "attempted");
        QStringList got = c.candidates;
        // Both lists are sorted before comparing, so the order of the candidates is not part of
        // this check.
        got.sort();
        candidates.sort();
        QCOMPARE(got, candidates);
    }

    void tildeCompletes()
    {
        QDir(QDir::homePath()).mkpath(QStringLiteral("Music"));
        const GoToFolder::Completion c = GoToFolder::complete(QStringLiteral("~/Mus"), "/");
        // The tilde stays in the candidate and is not expanded to the home folder.
        QCOMPARE(c.candidates, QStringList{QStringLiteral("~/Music/")});
    }

    void resolution_data()
    {
        // Results here end in a slash, even for a file. With skipLast the last component is
        // dropped unseen, so a half-typed name still gives the folder it is in.
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("skipLast");
        QTest::addColumn<QString>("expected"); // "-" for nothing
        const QString r = R;
        QTest::newRow("plain") << r + "/data/Projects" << false << r + "/data/Projects/";
        QTest::newRow("displayed name") << r + "/Documents/inner" << false << r + "/Docs.localized/inner/";
        // A displayed name replaces the name on disk: once the folder shows as "Documents", its
        // own name no longer matches.
        QTest::newRow("own name of a renamed folder does not resolve") << r + "/Docs.localized" << false << "-";
        QTest::newRow("letter case counts") << r + "/data/projects" << false << "-";
        // A component nothing shows must not leave us in another folder.
        QTest::newRow("unmatched component in the middle") << r + "/nope/data" << false << "-";
        QTest::newRow("unmatched last component") << r + "/data/nope" << false << "-";
        // The root has no component to resolve, so it gives nothing, while leaving out the last
        // component gives the root itself.
        QTest::newRow("root names nothing") << "/" << false << "-";
        QTest::newRow("root with skip") << "/" << true << "/";
        QTest::newRow("skip the last") << r + "/data/Proj" << true << r + "/data/";
        QTest::newRow("skip, unmatched before the last") << r + "/nope/Proj" << true << "-";
        QTest::newRow("file resolves too") << r + "/Appfile" << false << r + "/Appfile/";
    }
    void resolution()
    {
        QFETCH(QString, display);
        QFETCH(bool, skipLast);
        QFETCH(QString, expected);
        const std::optional<QByteArray> r = GoToFolder::getPathFromDisplayPath(display, skipLast, m_names);
        // An empty optional turns into "-", which is also what the rows hold for no result; a real
        // path starts with a slash and cannot be mistaken for it.
        QCOMPARE(r.value_or("-"), QFile::encodeName(expected));
    }

    void typedFolder_data()
    {
        // Unlike the results above, these carry no slash at the end, apart from the root.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray r = QFile::encodeName(R);
        const QString t = R;
        QTest::newRow("absolute") << t + "/data/Projects/" << r + "/data/Projects";
        QTest::newRow("relative") << "Projects" << r + "/data/Projects";
        // From "data" the two dots lead up to the root of the tree, and the single dot and last
        // slash fall away.
        QTest::newRow("dots standardised") << "../Applications/./" << r + "/Applications";
        QTest::newRow("displayed name") << t + "/Documents" << r + "/Docs.localized";
        QTest::newRow("home") << "~" << QFile::encodeName(QDir::homePath());
        QTest::newRow("root") << "/" << QByteArray("/");
        QTest::newRow("missing") << t + "/data/Nothing" << QByteArray("-");
        QTest::newRow("missing in the middle") << t + "/nope/Projects" << QByteArray("-");
        QTest::newRow("empty") << "" << QByteArray("-");
        // Typed as shown, reached by the exact bytes, look-alikes apart.
        QTest::newRow("latin-1 as shown") << t + "/bytes/caf\\xE9" << r + "/bytes/caf\xe9";
        QTest::newRow("lone 0xff as shown") << "../bytes/\\xFF" << r + "/bytes/\xff";
        QTest::newRow("U+FFFD itself") << t + "/bytes/" + QChar(0xFFFD) << r + "/bytes/\xef\xbf\xbd";
        // Each candidate of a byte folder and its look-alike opens its own.
        const QString byteWord = fileNames::shellWord(r + "/bytes/pair/dir\xff");
        // Pin down the form of the quoted word first: it writes the byte 0xff in octal as \377.
        // The rows below rely on it being such a word.
        QVERIFY(byteWord.startsWith(QLatin1String("$'")) && byteWord.endsWith(QLatin1String("dir\\377'")));
        QTest::newRow("byte folder's shell word") << byteWord + "/" << r + "/bytes/pair/dir\xff";
        QTest::newRow("below a shell word") << byteWord + "/in" << r + "/bytes/pair/dir\xff/in";
        // Unquoted, the backslash is an ordinary character, so this opens the folder with the
        // seven-character name and not the byte folder.
        QTest::newRow("look-alike by its own text") << t + "/bytes/pair/dir\\xFF/" << r + "/bytes/pair/dir\\xFF";
        // Escapes are read by value and not by spelling: \x69 is the letter i and \xff the byte
        // 255, so this is the same folder as \377 gives.
        QTest::newRow("shell word with other escapes") << QStringLiteral("$'") + t + "/bytes/pair/d\\x69r\\xff'"
                                                       << r + "/bytes/pair/dir\xff";
        // Without its closing quote the word is not guessed at, and nothing is opened.
        QTest::newRow("unclosed shell word") << QStringLiteral("$'") + t + "/bytes/pair/dir\\377" << QByteArray("-");
    }
    void typedFolder()
    {
        QFETCH(QString, text);
        const auto r = GoToFolder::resolveTypedFolder(text, QFile::encodeName(R + QStringLiteral("/data")), m_names);
        QTEST(r.value_or("-"), "expected");
    }
};

PF_TEST_MAIN_CORE(GoToFolderTest)
#include "tst_gotofolder.moc"
