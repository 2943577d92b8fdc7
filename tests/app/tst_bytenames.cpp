// File names are bytes, through the real window: names that are not UTF-8
// are listed, chosen in a panel and handed to Copy, Move, Move to Trash,
// inline rename and Open by their exact bytes. Two siblings whose names
// decode to the same text ("\xff" and the bytes of U+FFFD) must never be
// taken for each other. Commands act on what the user chose, nothing else:
// Compress packs the items it names, the command line runs in the panel's
// folder, and a copy out of an encrypted ZIP goes on past a wrong password.
#include "appdriver.h"
#include "bytefiles.h"
#include "memoryfilesystem.h"
#include "pftest.h"
#include "sanitizers.h"

#include "app/ui/applicationshell.h"
#include "app/ui/browsepanel.h"
#include "app/ui/commandmenus.h"
#include "app/ui/composition.h"
#include "app/ui/favoritesclass.h"
#include "services/favourites.h"
#include "panels/filemimedata.h"
#include "app/ui/pfwindow.h"
#include "services/ui/sidetabs.h"
#include "base/filenames.h"
#include "base/privatedir.h"
#include "base/userdefaults.h"
#include "filesystems/ui/kscompressdialog.h"
#include "filesystems/ui/paswdialogwindow.h"
#include "operations/ui/multirenamecontroller.h"
#include "ui_RenameTool.h"
#include "panels/fsitem.h"
#include "panels/keys.h"
#include "panels/savedtabs.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/pathbar.h"
#include "pluginhost/ui/paneflux.h"
#include "terminal/ui/pseudoterminal.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/pfedit.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

const QByteArray kFF("\xff");

// The left side's tabs of a window, as the folders their panels show
// (switching to each in turn, as a user does), ending on the tab that was
// current.
QList<QByteArray> tabFolders(PfWindow *window)
{
    KSGTabView *bar = static_cast<TabbedSide *>(window->left()->tabView())->tabView();
    const int current = bar->indexOfTab(bar->currentTab());
    QList<QByteArray> out;
    for (int i = 0; i < bar->numberOfTabs(); ++i) {
        bar->switchToTabAtIndex(i);
        MyTableView *p = window->left()->panel();
        if (!p || !QTest::qWaitFor([&] { return !p->isListing() && p->rowCount() > 0; }, 10000))
            return {};
        out << p->getRawPath();
    }
    bar->switchToTabAtIndex(current);
    return out;
}

// A second run of the application, started after the first one quit: it
// prints the index of the left side's current tab, then each left tab's
// folder in hex, one a line.
int runRestartedApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    Composition::installServices();
    ApplicationShell shell;
    shell.start();
    if (!QTest::qWaitFor([&] { return shell.window() && shell.window()->isVisible(); }, 10000))
        return 3;
    KSGTabView *bar = static_cast<TabbedSide *>(shell.window()->left()->tabView())->tabView();
    std::printf("%d\n", bar->indexOfTab(bar->currentTab()));
    for (const QByteArray &folder : tabFolders(shell.window()))
        std::printf("%s\n", folder.toHex().constData());
    std::fflush(stdout);
    return 0;
}
const QByteArray kFFFD("\xef\xbf\xbd"); // U+FFFD, what a lossy decoder makes of "\xff"

using pftest::writeBytes;

// The content of a regular file, or "<missing>".
QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "<missing>";
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::close(fd);
    return out;
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

QList<QByteArray> sorted(QList<QByteArray> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The names in a folder, sorted, as bytes.
QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> out;
    if (DIR *d = ::opendir(folder.constData())) {
        while (dirent *e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") && qstrcmp(e->d_name, ".."))
                out << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TestByteNames : public QObject {
    Q_OBJECT
    std::unique_ptr<ApplicationShell> m_shell;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;

    PfWindow *window() const { return m_shell->window(); }
    MyTableView *left() const { return window()->left()->panel(); }
    MyTableView *right() const { return window()->right()->panel(); }
    KSGTabView *leftTabs() const { return static_cast<TabbedSide *>(window()->left()->tabView())->tabView(); }

    QList<QByteArray> leftTabFolders() { return tabFolders(window()); }

    static bool show(MyTableView *p, const QByteArray &folder, const QByteArray &row)
    {
        p->displayLocation(folder);
        return QTest::qWaitFor(
            [&] { return p->getRawPath() == folder && !p->isListing() && (row.isEmpty() || p->indexOfPath(row) >= 0); },
            10000);
    }
    // Puts the focus and the cursor on the row named by path.
    static bool choose(MyTableView *p, const QByteArray &path)
    {
        p->setFocus();
        const int row = p->indexOfPath(path);
        if (row < 0)
            return false;
        p->selectRow(row, false);
        return p->getSelectedRawPaths() == QList<QByteArray>{path};
    }
    void run(const QString &command) { pftest::runCommand(*m_shell, command); }
    // Opens in the left panel a ZIP of these files (each holding "body of"
    // and its name) locked with the password "right"; the right panel
    // shows the folder dest.
    void openLockedZip(const QList<QByteArray> &names, const QByteArray &dest)
    {
        const QByteArray w = m_root + "/w";
        QStringList arguments{"-q", "-P", "right", "locked.zip"};
        for (const QByteArray &n : names) {
            QVERIFY(writeBytes(w + "/" + n, "body of " + n));
            arguments << QString::fromUtf8(n);
        }
        QProcess zip;
        zip.setWorkingDirectory(QFile::decodeName(w));
        zip.start("zip", arguments);
        QVERIFY(zip.waitForFinished(10000) && zip.exitCode() == 0);
        for (const QByteArray &n : names)
            QCOMPARE(::unlink(w + "/" + n), 0);
        QVERIFY(show(right(), dest, QByteArray()));
        QVERIFY(show(left(), w, w + "/locked.zip"));
        QVERIFY(choose(left(), w + "/locked.zip"));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!left()->isListing() && left()->indexOfPath("/" + names.back()) >= 0);
    }
    // The locked ZIP of a.txt, b.txt and c.txt shown in the left panel with
    // every item selected; copies go to d.
    void selectLockedZipItems(const QByteArray &d)
    {
        openLockedZip({"a.txt", "b.txt", "c.txt"}, d);
        if (QTest::currentTestFailed())
            return;
        left()->setFocus();
        left()->selectAll();
        QCOMPARE(left()->getSelectedRawPaths(), (QList<QByteArray>{"/a.txt", "/b.txt", "/c.txt"}));
    }

    // A user at a copy out of the locked ZIP, every 20 ms while `user`
    // runs: `answer` answers each password prompt (counted in `asked`);
    // each error prompt is noted in `reported` ("item: reason") and
    // answered with Ignore.
    void actAsUser(QTimer &user, int &asked, QStringList &reported,
                   const std::function<void(PaswDialogWindow *)> &answer)
    {
        auto answered = std::make_shared<bool>(false);
        connect(&user, &QTimer::timeout, this, [&asked, &reported, answered, answer] {
            if (auto *dialog = qobject_cast<PaswDialogWindow *>(QApplication::activeModalWidget());
                dialog && dialog->isVisible()) {
                ++asked;
                *answered = false;
                answer(dialog);
                return;
            }
            QWidget *op = pftest::visibleTopLevel("DynamicOperation");
            QWidget *prompt = op ? op->findChild<QWidget *>(QStringLiteral("PromptArea")) : nullptr;
            if (!prompt || !prompt->isVisible()) {
                *answered = false;
                return;
            }
            // Two prompts may follow each other with no moment between:
            // a new one is told by its text.
            const QString line = op->findChild<QLabel *>(QStringLiteral("FileName"))->toolTip() + ": "
                + op->findChild<QLabel *>(QStringLiteral("ErrorDescription"))->toolTip();
            if (*answered && !reported.isEmpty() && reported.last() == line)
                return;
            *answered = true;
            reported << line;
            op->findChild<QPushButton *>(QStringLiteral("Skip"))->click();
        });
        user.start(20);
    }
    // Renames the cursor row in place, as Ctrl+Return and typing do.
    static bool renameInPlace(MyTableView *p, const QString &typed)
    {
        QTest::keyClick(p, Qt::Key_Return, Qt::ControlModifier);
        if (!p->isEditingName())
            return false;
        p->nameEditor()->setText(typed);
        QTest::keyClick(p->nameEditor(), Qt::Key_Return);
        return !p->isEditingName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        prefs::ShouldPromptOperations.set(false);
        pftest::startApplication(m_shell);
    }
    void cleanupTestCase() { m_shell.reset(); }
    void cleanup()
    {
        // QTemporaryDir removes by text: names that are not text go first.
        if (m_dir)
            QCOMPARE(QProcess::execute("rm", {"-rf", "--", m_dir->path()}), 0);
        m_dir.reset();
    }
    void init()
    {
        // Under HOME, so the Trash used is the home Trash.
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + "/bytes-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_root = QFile::encodeName(m_dir->path());
        QCOMPARE(::mkdir(m_root + "/w", 0755), 0);
        QCOMPARE(::mkdir(m_root + "/d", 0755), 0);
    }

    // Copy, Move, Move to Trash and inline rename act on the chosen sibling
    // only, and carry its content, not the other one's.
    void siblingsStayApart_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QByteArray>("other");
        for (const QString c : {"Copy:", "Move:", "Delete:", "rename"}) {
            QTest::addRow("%s \\xff", qPrintable(c)) << c << kFF << kFFFD;
            QTest::addRow("%s U+FFFD", qPrintable(c)) << c << kFFFD << kFF;
        }
    }
    void siblingsStayApart()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArray, other);
        const QByteArray w = m_root + "/w", d = m_root + "/d";
        const QByteArray body = "content of " + chosen.toHex(), otherBody = "content of " + other.toHex();
        QVERIFY(writeBytes(w + "/" + chosen, body));
        QVERIFY(writeBytes(w + "/" + other, otherBody));
        QVERIFY(show(right(), d, QByteArray()));
        QVERIFY(show(left(), w, w + "/" + chosen));
        QVERIFY(left()->indexOfPath(w + "/" + other) >= 0);
        QVERIFY(choose(left(), w + "/" + chosen));
        QCOMPARE(window()->currentPanel(), left());

        QList<QByteArray> expectW{chosen, other}, expectD;
        if (command == "rename") {
            QVERIFY(renameInPlace(left(), "renamed"));
            expectW = {other, "renamed"};
            QCOMPARE(readRaw(w + "/renamed"), body);
            // The row follows the item.
            QTRY_VERIFY(left()->indexOfPath(w + "/renamed") >= 0);
        } else {
            run(command);
            if (command == "Copy:") {
                expectD = {chosen};
            } else if (command == "Move:") {
                expectW = {other};
                expectD = {chosen};
            } else {
                expectW = {other};
                const QByteArray trash = QFile::encodeName(QDir::homePath()) + "/.local/share/Trash";
                QTRY_COMPARE(readRaw(trash + "/files/" + chosen), body);
                QVERIFY(readRaw(trash + "/info/" + chosen + ".trashinfo").contains(
                    "\nPath=" + (w + "/" + chosen).toPercentEncoding("/") + "\n"));
                QCOMPARE(namesIn(trash + "/files"), QList<QByteArray>{chosen});
                QVERIFY(::system(("rm -rf '" + trash + "'").constData()) == 0);
            }
            QTRY_COMPARE(namesIn(d), expectD);
            QTRY_COMPARE(namesIn(w), sorted(expectW));
            if (!expectD.isEmpty())
                QCOMPARE(readRaw(d + "/" + chosen), body);
        }
        QCOMPARE(namesIn(w), sorted(expectW));
        QCOMPARE(readRaw(w + "/" + other), otherBody);
        if (command != "Copy:" && command != "rename") {
            // The panel lets go of the row that left, and only of it.
            QTRY_VERIFY(left()->indexOfPath(w + "/" + chosen) < 0);
            QVERIFY(left()->indexOfPath(w + "/" + other) >= 0);
        }
    }

    // Return on a folder row opens that folder, not its look-alike.
    void openChosenFolder_data()
    {
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QByteArray>("other");
        QTest::newRow("\\xff") << kFF << kFFFD;
        QTest::newRow("U+FFFD") << kFFFD << kFF;
    }
    void openChosenFolder()
    {
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArray, other);
        const QByteArray w = m_root + "/w";
        for (const QByteArray &n : {chosen, other}) {
            QCOMPARE(::mkdir(w + "/" + n, 0755), 0);
            QVERIFY(writeBytes(w + "/" + n + "/inside-" + n.toHex(), "x"));
        }
        QVERIFY(show(left(), w, w + "/" + chosen));
        QVERIFY(choose(left(), w + "/" + chosen));
        QTest::keyClick(left(), Qt::Key_Return);
        const QByteArray opened = w + "/" + chosen;
        QTRY_COMPARE(left()->getRawPath(), opened);
        QTRY_VERIFY(left()->indexOfPath(opened + "/inside-" + chosen.toHex()) >= 0);
        QCOMPARE(left()->rowCount(), 2); // ".." and the one file
        // "Show This Folder in the Other Panel" shows that folder too.
        left()->setFocus();
        run("DuplicatePanel:");
        QTRY_COMPARE(right()->getRawPath(), opened);
        QTRY_VERIFY(right()->indexOfPath(opened + "/inside-" + chosen.toHex()) >= 0);
        left()->setFocus();
        // Its ".." row leads back, with the cursor on the folder left.
        QTest::keyClick(left(), Qt::Key_Backspace);
        QTRY_COMPARE(left()->getRawPath(), w);
        QTRY_COMPARE(left()->getSelectedRawPaths(), QList<QByteArray>{opened});
    }

    // Space sizes the chosen folder, not its look-alike.
    void folderSizeOfChosen()
    {
        const QByteArray w = m_root + "/w";
        QCOMPARE(::mkdir(w + "/" + kFF, 0755), 0);
        QCOMPARE(::mkdir(w + "/" + kFFFD, 0755), 0);
        QVERIFY(writeBytes(w + "/" + kFF + "/big", QByteArray(1500, 'x')));
        QVERIFY(writeBytes(w + "/" + kFFFD + "/small", QByteArray(7, 'y')));
        QVERIFY(show(left(), w, w + "/" + kFF));
        for (const auto &[name, size] : {std::pair{kFF, 1500}, std::pair{kFFFD, 7}}) {
            QVERIFY(choose(left(), w + "/" + name));
            QTest::keyClick(left(), Qt::Key_Space);
            const FSItemPtr row = left()->itemAtRow(left()->indexOfPath(w + "/" + name));
            QTRY_COMPARE(row->size(), quint64(size));
        }
    }

    // View (F3) and Edit (F4) open the chosen sibling; the editor saves
    // into it, the sibling untouched.
    void viewAndEdit_data()
    {
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QByteArray>("other");
        QTest::newRow("\\xff") << kFF << kFFFD;
        QTest::newRow("U+FFFD") << kFFFD << kFF;
    }
    void viewAndEdit()
    {
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArray, other);
        const QByteArray w = m_root + "/w";
        const QByteArray body = "text of " + chosen.toHex(), otherBody = "text of " + other.toHex();
        QVERIFY(writeBytes(w + "/" + chosen, body));
        QVERIFY(writeBytes(w + "/" + other, otherBody));
        QVERIFY(show(left(), w, w + "/" + chosen));
        for (const QString &command : {QStringLiteral("View:"), QStringLiteral("Edit:")}) {
            QVERIFY(choose(left(), w + "/" + chosen));
            const QList<QWidget *> before = QApplication::topLevelWidgets();
            run(command);
            KSViewer *opened = nullptr;
            QTRY_VERIFY((opened = pftest::newTopLevel<KSViewer>(before)));
            QVERIFY2(opened->windowTitle().startsWith(fileNames::displayText(chosen)), qPrintable(opened->windowTitle()));
            QPlainTextEdit *text = nullptr;
            QTRY_VERIFY((text = opened->findChild<QPlainTextEdit *>()) && !text->toPlainText().isEmpty());
            QCOMPARE(text->toPlainText().toUtf8(), body);
            if (auto *editor = qobject_cast<PF_Edit *>(opened)) {
                text->selectAll();
                QTest::keyClicks(text, QStringLiteral("edited"));
                QVERIFY(editor->performSave());
            }
            opened->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCOMPARE(readRaw(w + "/" + chosen), QByteArray("edited"));
        QCOMPARE(readRaw(w + "/" + other), otherBody);
        QCOMPARE(namesIn(w), sorted({chosen, other})); // nothing left beside them
        struct stat st;
        QVERIFY(::lstat((w + "/" + chosen).constData(), &st) == 0 && S_ISREG(st.st_mode));
    }

    // Edit on a file inside an archive opens no editor: it says why, naming
    // the archive as the panel shows it, and the archive stays as it was.
    void editInsideAnArchiveSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("pack");
        // The look-alike of a byte name: archives open by an exact text.
        QTest::newRow("zip") << QByteArray("pack\\xFF.zip") << QStringList{"zip", "-q"};
        QTest::newRow("tgz") << QByteArray("pack\\xFF.tgz") << QStringList{"tar", "-czf"};
        // A name that is not text opens as a folder too (through its alias).
        QTest::newRow("zip, name not text") << QByteArray("pack\xff.zip") << QStringList{"zip", "-q"};
        QTest::newRow("tgz, name not text") << QByteArray("pack\xff.tgz") << QStringList{"tar", "-czf"};
    }
    void editInsideAnArchiveSaysWhy()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, pack);
        const QByteArray w = m_root + "/w";
        QVERIFY(writeBytes(w + "/inner.txt", "inside"));
        // The tools write under a plain name; the archive gets its own after.
        QProcess tool;
        tool.setWorkingDirectory(QFile::decodeName(w));
        tool.start(pack.takeFirst(), pack << QStringLiteral("made.tmp") << QStringLiteral("inner.txt"));
        QVERIFY(tool.waitForFinished(10000) && tool.exitCode() == 0);
        QCOMPARE(::rename((w + "/made.tmp").constData(), (w + "/" + archive).constData()), 0);
        const QByteArray before = readRaw(w + "/" + archive);

        QVERIFY(show(left(), w, w + "/" + archive));
        QVERIFY(choose(left(), w + "/" + archive));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!left()->isListing() && left()->rowCount() > 1);
        int file = -1;
        for (int i = 0; i < left()->rowCount() && file < 0; ++i)
            if (FSItemPtr r = left()->itemAtRow(i); r && r->name() != QLatin1String(".."))
                file = i;
        QVERIFY(file >= 0);
        left()->setFocus();
        left()->selectRow(file, false);

        QString title, said;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                said = box->informativeText();
                box->accept();
            }
        });
        user.start(20);
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        run(QStringLiteral("Edit:"));
        QTRY_VERIFY(!said.isEmpty());
        user.stop();
        QCOMPARE(title, QStringLiteral("Cannot edit"));
        QVERIFY2(said.startsWith(QStringLiteral("\u201c") + fileNames::displayText(archive) + QStringLiteral("\u201d is read-only")),
                 qPrintable(said));
        QVERIFY(!pftest::newTopLevel<KSViewer>(windows));
        QCOMPARE(readRaw(w + "/" + archive), before);
        // Up out of the archive: its own folder, never its alias's.
        left()->setFocus();
        QTest::keyClick(left(), Qt::Key_Backspace);
        QTRY_COMPARE(left()->getRawPath(), w);
    }

    // Compress packs the chosen sibling by its bytes into an archive made in
    // the sources' own folder (a folder whose name is not text either), and
    // Decompress unpacks that archive beside it.
    void compressAndDecompress()
    {
        const QByteArray c = m_root + "/in\xfe";
        QCOMPARE(::mkdir(c.constData(), 0755), 0);
        QVERIFY(writeBytes(c + "/" + kFF, "ff body"));
        QVERIFY(writeBytes(c + "/" + kFFFD, "fffd body"));
        QVERIFY(show(left(), c, c + "/" + kFF));
        QVERIFY(choose(left(), c + "/" + kFF));
        run("Compress:");
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d && d->isVisible());
        d->selectCell(0, 1); // tar
        d->pathField()->setText(fileNames::displayText(c) + "/packed.tar");
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        const QByteArray archive = readRaw(c + "/packed.tar");
        QVERIFY(archive != "<missing>");
        QProcess tar;
        tar.start("tar", {"-t", "--quoting-style=literal"});
        QVERIFY(tar.waitForStarted());
        tar.write(archive);
        tar.closeWriteChannel();
        QVERIFY(tar.waitForFinished());
        QList<QByteArray> names = tar.readAllStandardOutput().split('\n');
        names.removeAll(QByteArray());
        QCOMPARE(names.size(), 1);
        QVERIFY2(names.front() == kFF || names.front().endsWith("/" + kFF), names.front().toHex().constData());

        QTRY_VERIFY(left()->indexOfPath(c + "/packed.tar") >= 0);
        QVERIFY(choose(left(), c + "/packed.tar"));
        run("Decompress:");
        QTRY_COMPARE(readRaw(c + "/packed/" + kFF), QByteArray("ff body"));
        QCOMPARE(namesIn(c + "/packed"), QList<QByteArray>{kFF});
    }

    // Compress chosen again while its dialog is open, for other items:
    // the dialog proposes an archive for those items, so OK (even with
    // Replace) never makes or overwrites the first items' archive with the
    // second items' content.
    void compressAgainProposesForTheNewItems()
    {
        const QByteArray w = m_root + "/w";
        for (const QByteArray &n : {QByteArray("alpha"), QByteArray("beta")}) {
            QCOMPARE(::mkdir(w + "/" + n, 0755), 0);
            QVERIFY(writeBytes(w + "/" + n + "/" + n + ".txt", n + " body"));
        }
        QVERIFY(writeBytes(w + "/alpha.zip", "the user's own archive"));
        QVERIFY(show(left(), w, w + "/beta"));
        QVERIFY(choose(left(), w + "/alpha"));
        // ZIP, the format each Compress restores.
        UserDefaults::standard().setInteger(QStringLiteral("CompDlgFormatCol"), 0);
        UserDefaults::standard().setInteger(QStringLiteral("CompDlgFormatRow"), 0);
        run("Compress:");
        KSCompressDialog *d = KSCompressDialog::sharedInstance();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->pathField()->text(), fileNames::displayText(w) + "/alpha.zip");

        QVERIFY(choose(left(), w + "/beta"));
        run("Compress:");
        QCOMPARE(KSCompressDialog::sharedInstance(), d);
        QCOMPARE(d->pathField()->text(), fileNames::displayText(w) + "/beta.zip");
        d->performOk();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        QCOMPARE(readRaw(w + "/alpha.zip"), QByteArray("the user's own archive"));
        QProcess unzip;
        unzip.start("unzip", {"-Z1", QFile::decodeName(w + "/beta.zip")});
        QVERIFY(unzip.waitForFinished(10000) && unzip.exitCode() == 0);
        QCOMPARE(unzip.readAllStandardOutput(), QByteArray("beta/\nbeta/beta.txt\n"));
    }

    // A command typed in the command line runs in the panel's folder, found
    // by its bytes (not the sibling its display text names), also when the
    // start file cannot be written because the private folder is refused
    // (another user made it first): never in the home folder.
    void commandLineRunsInThePanelsFolder_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("start file written") << false;
        QTest::newRow("private folder refused") << true;
    }
    void commandLineRunsInThePanelsFolder()
    {
        QFETCH(bool, refused);
        const QByteArray w = m_root + "/w";
        const QByteArray ff = w + "/dir" + kFF;
        for (const QByteArray &n : {"dir" + kFF, QByteArray("dir\\xFF")})
            QCOMPARE(::mkdir(w + "/" + n, 0755), 0);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
        if (refused) {
            // What is there under the private folder's name is not ours.
            const QByteArray other = m_root + "/run";
            QCOMPARE(::mkdir(other, 0700), 0);
            QVERIFY(writeBytes(other + "/paneflux", ""));
            qputenv("XDG_RUNTIME_DIR", other);
        }
        QVERIFY(show(left(), ff, QByteArray()));
        auto *line = qobject_cast<QLineEdit *>(window()->commandLine());
        QVERIFY(line);
        const QByteArray out = m_root + "/pwd.out";
        line->setFocus();
        QTest::keyClicks(line, "pwd > " + QFile::decodeName(out) + "; exit");
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(readRaw(out).endsWith('\n'), pftest::scaledTimeout(20000));
        QCOMPARE(readRaw(out), ff + "\n");
        QVERIFY(line->text().isEmpty());
        // The session ended with its shell, and its window with it.
        QTRY_VERIFY([] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (qobject_cast<PseudoTerminal *>(t) && t->isVisible())
                    return false;
            return true;
        }());
    }

    // Inside an archive, in the real window, entries are their stored bytes:
    // a tar holding "caf\xe9.txt" and the UTF-8 "café.txt" shows two rows,
    // and Copy writes each under its own bytes with its own content.
    void archiveEntriesAreBytes()
    {
        // Into a folder whose own name is not UTF-8 either.
        const QByteArray w = m_root + "/w", d = m_root + "/d\xfe";
        QCOMPARE(::mkdir(d.constData(), 0755), 0);
        QProcess py;
        py.setWorkingDirectory(QFile::decodeName(w));
        py.start("python3", {"-c",
                             "import tarfile, io\n"
                             "t = tarfile.open('names.tar', 'w', format=tarfile.GNU_FORMAT, encoding='utf-8',"
                             " errors='surrogateescape')\n"
                             "for name, data in ((b'caf\\xe9.txt', b'latin'), ('caf\\u00e9.txt'.encode(), b'utf8'),"
                             " (b'd\\xff/in', b'deep')):\n"
                             "    i = tarfile.TarInfo(name.decode('utf-8', 'surrogateescape')); i.size = len(data)\n"
                             "    t.addfile(i, io.BytesIO(data))\n"
                             "t.close()\n"});
        QVERIFY(py.waitForFinished(10000) && py.exitCode() == 0);
        QVERIFY(show(right(), d, QByteArray()));
        QVERIFY(show(left(), w, w + "/names.tar"));
        QVERIFY(choose(left(), w + "/names.tar"));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::MountedFileSystem));
        const QByteArray latin = "caf\xe9.txt", utf8 = "caf\xc3\xa9.txt";
        QTRY_VERIFY(!left()->isListing() && left()->indexOfPath("/" + latin) >= 0);
        QCOMPARE(left()->itemAtRow(left()->indexOfPath("/" + latin))->displayName(), QStringLiteral("caf\\xE9.txt"));
        for (const QByteArray &name : {latin, utf8}) {
            QVERIFY2(choose(left(), "/" + name), name.toHex().constData());
            run("Copy:");
            QTRY_VERIFY(namesIn(d).contains(name));
        }
        // A folder whose name is not UTF-8 (implied by the name beneath it)
        // copies out under its bytes, opens, and what it holds copies.
        QVERIFY(choose(left(), QByteArray("/d\xff/")));
        run("Copy:");
        QTRY_COMPARE(readRaw(d + "/d\xff/in"), QByteArray("deep"));
        QVERIFY(choose(left(), QByteArray("/d\xff/")));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_VERIFY(!left()->isListing() && left()->indexOfPath(QByteArray("/d\xff/in")) >= 0);
        QVERIFY(choose(left(), QByteArray("/d\xff/in")));
        run("Copy:");
        QTRY_COMPARE(namesIn(d), sorted({latin, utf8, "d\xff", "in"}));
        QCOMPARE(readRaw(d + "/" + latin), QByteArray("latin"));
        QCOMPARE(readRaw(d + "/" + utf8), QByteArray("utf8"));
        QCOMPARE(readRaw(d + "/in"), QByteArray("deep"));
        left()->displayLocation(m_root);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // View (F3) on an archive entry whose name is not UTF-8 fetches it
    // under its own bytes and opens it, as any other entry; its look-alike
    // beside it is not the one shown.
    void archiveEntryViewed()
    {
        const QByteArray w = m_root + "/w";
        QProcess py;
        py.setWorkingDirectory(QFile::decodeName(w));
        py.start("python3", {"-c",
                             "import tarfile, io\n"
                             "t = tarfile.open('view.tar', 'w', format=tarfile.GNU_FORMAT, encoding='utf-8',"
                             " errors='surrogateescape')\n"
                             "for name, data in ((b'name\\xff.txt', b'latin'), (b'name\\xef\\xbf\\xbd.txt', b'lookalike')):\n"
                             "    i = tarfile.TarInfo(name.decode('utf-8', 'surrogateescape')); i.size = len(data)\n"
                             "    t.addfile(i, io.BytesIO(data))\n"
                             "t.close()\n"});
        QVERIFY(py.waitForFinished(10000) && py.exitCode() == 0);
        QVERIFY(show(left(), w, w + "/view.tar"));
        QVERIFY(choose(left(), w + "/view.tar"));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!left()->isListing() && left()->indexOfPath(QByteArray("/name\xff.txt")) >= 0);
        QVERIFY(choose(left(), QByteArray("/name\xff.txt")));
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        run("View:");
        KSViewer *opened = nullptr;
        QTRY_VERIFY((opened = pftest::newTopLevel<KSViewer>(before)));
        QVERIFY2(opened->windowTitle().startsWith(QStringLiteral("name\\xFF.txt")), qPrintable(opened->windowTitle()));
        QPlainTextEdit *text = nullptr;
        QTRY_VERIFY((text = opened->findChild<QPlainTextEdit *>()) && !text->toPlainText().isEmpty());
        QCOMPARE(text->toPlainText(), QStringLiteral("latin"));
        opened->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        left()->displayLocation(m_root);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // Space on a folder row inside an archive shows the size of what the
    // folder holds, in the real window.
    void archiveFolderSizes()
    {
        const QByteArray w = m_root + "/w";
        QProcess py;
        py.setWorkingDirectory(QFile::decodeName(w));
        py.start("python3", {"-c",
                             "import tarfile, io\n"
                             "t = tarfile.open('sizes.tar', 'w')\n"
                             "for name, data in (('sub/x', b'abc'), ('sub/deeper/y', b'defg'), ('top', b'z')):\n"
                             "    i = tarfile.TarInfo(name); i.size = len(data)\n"
                             "    t.addfile(i, io.BytesIO(data))\n"
                             "t.close()\n"});
        QVERIFY(py.waitForFinished(10000) && py.exitCode() == 0);
        QVERIFY(show(left(), w, w + "/sizes.tar"));
        QVERIFY(choose(left(), w + "/sizes.tar"));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!left()->isListing() && left()->indexOfPath(QByteArray("/sub/")) >= 0);
        // "sub" is only implied by the names beneath it: its path ends in "/".
        const int sub = left()->indexOfPath(QByteArray("/sub/"));
        QVERIFY(choose(left(), "/sub/"));
        QTest::keyClick(left(), Qt::Key_Space);
        QTRY_COMPARE(left()->itemAtRow(sub)->size(), quint64(7));
        left()->displayLocation(m_root);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // A panel's folder renamed outside (a shell's mv) is followed to its
    // new name, not to its look-alike beside it; removed, the panel shows
    // that it is gone, not its old rows; a copy into it then names the
    // folder that is not there and writes nothing anywhere.
    void panelFolderRenamedOrRemovedOutside()
    {
        constexpr int kWait = pftest::scaledTimeout(20000);
        const QByteArray out = m_root + "/d/out" + kFF;
        const QByteArray renamed = m_root + "/d/out" + kFF + "-renamed";
        const QByteArray lookalike = m_root + "/d/out" + kFFFD + "-renamed";
        QCOMPARE(::mkdir(out.constData(), 0755), 0);
        QCOMPARE(::mkdir(lookalike.constData(), 0755), 0);
        QVERIFY(writeBytes(out + "/a.txt", "a"));
        QVERIFY(writeBytes(lookalike + "/other.txt", "o"));
        QVERIFY(writeBytes(m_root + "/w/f.txt", "f"));
        QVERIFY(show(right(), out, out + "/a.txt"));
        QVERIFY(show(left(), m_root + "/w", m_root + "/w/f.txt"));
        QVERIFY(choose(right(), out + "/a.txt"));

        QCOMPARE(::rename(out.constData(), renamed.constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(right()->getRawPath() == renamed && !right()->isListing()
                                     && right()->indexOfPath(renamed + "/a.txt") >= 0, kWait);
        QCOMPARE(right()->getSelectedRawPaths(), QList<QByteArray>{renamed + "/a.txt"});

        QCOMPARE(::unlink((renamed + "/a.txt").constData()), 0);
        QCOMPARE(::rmdir(renamed.constData()), 0);
        const QString gone = QStringLiteral("The folder \"%1\" is no longer there.")
                                 .arg(fileNames::displayText(QByteArray("out" + kFF + "-renamed")));
        QTRY_COMPARE_WITH_TIMEOUT(right()->statusText(), gone, kWait);
        QCOMPARE(right()->indexOfPath(renamed + "/a.txt"), -1);
        QCOMPARE(right()->rowCount(), 1); // ".." only
        QVERIFY(right()->getSelectedRawPaths().isEmpty());

        QVERIFY(choose(left(), m_root + "/w/f.txt"));
        run("Copy:");
        QWidget *op = nullptr;
        QLabel *why = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((op = pftest::visibleTopLevel("DynamicOperation"))
                                     && (why = op->findChild<QLabel *>("ErrorDescription")) && why->isVisible()
                                     && !why->toolTip().isEmpty(),
                                 kWait);
        QCOMPARE(why->toolTip(), gone);
        op->findChild<QPushButton *>("Skip")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!pftest::visibleTopLevel("DynamicOperation"), kWait);
        QVERIFY(!exists(renamed));
        QCOMPARE(namesIn(lookalike), QList<QByteArray>{"other.txt"});
        QCOMPARE(namesIn(m_root + "/w"), QList<QByteArray>{"f.txt"});
        QVERIFY(show(right(), m_root + "/d", QByteArray()));
    }

    // An alert a reader raises reaches the user over the window: Return on
    // a file that is no tar says "Could not open TAR archive".
    void archiveAlertsAreShown()
    {
        const QByteArray w = m_root + "/w";
        QVERIFY(writeBytes(w + "/bogus.tar", QByteArray(2000, 'x')));
        QVERIFY(show(left(), w, w + "/bogus.tar"));
        QVERIFY(choose(left(), w + "/bogus.tar"));
        QTest::keyClick(left(), Qt::Key_Return);
        QWidget *alert = nullptr;
        QTRY_VERIFY((alert = pftest::visibleTopLevel("ArchiveAlert")));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Could not open TAR archive"));
        alert->close();
        QTRY_VERIFY(!pftest::visibleTopLevel("ArchiveAlert"));

        // Decompress of the same file: the tool's error is shown under a
        // title that says what failed, in a prompt that, like the progress
        // window it sits on, stays above the main window.
        QString title;
        bool above = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QWidget *box = pftest::visibleTopLevel("CompressionError")) {
                title = box->windowTitle();
                above = pftest::staysAbove(box, window());
                box->close();
            }
        });
        poll.start(20);
        run("Decompress:");
        QTRY_VERIFY(!title.isEmpty());
        QCOMPARE(title, QStringLiteral("Decompression error"));
        QVERIFY(above);
        // Nothing came out: no empty folder is left beside the file.
        QTRY_VERIFY(::access((w + "/bogus").constData(), F_OK) != 0);
    }

    // A wrong ZIP password: the copy's prompt gives the reader's reason,
    // not a generic failure, and nothing is left under the item's name.
    void wrongZipPasswordSaysSo()
    {
        const QByteArray d = m_root + "/d";
        openLockedZip({"a.txt"}, d);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(choose(left(), "/a.txt"));
        bool asked = false;
        QTimer typist;
        QList<QByteArray> whileAsked;
        connect(&typist, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<PaswDialogWindow *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            typist.stop();
            asked = true;
            whileAsked = namesIn(d);
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("paswField"));
            field->insert(QStringLiteral("wrong"));
            QTest::keyClick(field, Qt::Key_Return);
        });
        typist.start(20);
        run("Copy:");
        QWidget *op = nullptr;
        QLabel *reason = nullptr;
        QTRY_VERIFY((op = pftest::visibleTopLevel("DynamicOperation"))
                    && (reason = op->findChild<QLabel *>(QStringLiteral("ErrorDescription")))
                    && !reason->toolTip().isEmpty());
        QVERIFY(asked);
        // Nothing sits under the item's name while the password is asked
        // (a log-out at the prompt leaves no empty file there).
        QVERIFY2(!whileAsked.contains("a.txt"), whileAsked.join(' ').constData());
        QCOMPARE(reason->toolTip(), QStringLiteral("Wrong password."));
        op->findChild<QPushButton *>(QStringLiteral("Skip"))->click();
        QTRY_VERIFY(!pftest::visibleTopLevel("DynamicOperation"));
        QCOMPARE(namesIn(d), QList<QByteArray>{});
        left()->displayLocation(m_root);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // Several encrypted items copied out of a ZIP: a wrong password fails
    // that item only. After Ignore the next item is tried, asking again;
    // each item not copied is named in its own prompt, and the right
    // password copies the rest.
    void wrongZipPasswordGoesOn()
    {
        const QByteArray d = m_root + "/d";
        selectLockedZipItems(d);
        if (QTest::currentTestFailed())
            return;

        // The user types a wrong password twice, then the right one, and
        // answers each error prompt with Ignore.
        QStringList passwords{"wrong", "also wrong", "right"};
        int asked = 0;
        QStringList reported;
        QTimer user;
        actAsUser(user, asked, reported, [&](PaswDialogWindow *dialog) {
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("paswField"));
            field->insert(passwords.isEmpty() ? QString() : passwords.takeFirst());
            QTest::keyClick(field, Qt::Key_Return);
        });
        run("Copy:");
        QTRY_VERIFY2_WITH_TIMEOUT(namesIn(d).size() == 1 && !pftest::visibleTopLevel("DynamicOperation"),
                                  qPrintable(QStringLiteral("asked %1, reported %2, copied %3").arg(asked).arg(reported.join(" | ")).arg(namesIn(d).size())),
                                  pftest::scaledTimeout(20000));
        user.stop();
        QCOMPARE(reported, (QStringList{"a.txt: Wrong password.", "b.txt: Wrong password."}));
        QCOMPARE(asked, 3);
        QCOMPARE(namesIn(d), QList<QByteArray>{"c.txt"});
        QCOMPARE(readRaw(d + "/c.txt"), QByteArray("body of c.txt"));
        left()->displayLocation(m_root);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // Cancel in the password prompt stops a copy of several encrypted
    // items; the items it never reached are named as not copied, not
    // dropped silently.
    void zipPasswordCancelNamesTheRest()
    {
        const QByteArray d = m_root + "/d";
        selectLockedZipItems(d);
        if (QTest::currentTestFailed())
            return;

        int asked = 0;
        QStringList reported;
        QTimer user;
        actAsUser(user, asked, reported, [](PaswDialogWindow *dialog) {
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        run("Copy:");
        QTRY_VERIFY_WITH_TIMEOUT(asked > 0 && !pftest::visibleTopLevel("DynamicOperation"), pftest::scaledTimeout(20000));
        user.stop();
        QCOMPARE(asked, 1);
        QCOMPARE(reported, (QStringList{"a.txt: Operation aborted.", "b.txt, c.txt: The copy stopped before these items."}));
        QCOMPARE(namesIn(d), QList<QByteArray>{});
        left()->displayLocation(m_root);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // A plug-in is given texts that reach the chosen item, and what it asks
    // with them (copy, Trash) acts on that item, not on its look-alike.
    void pluginPathsReachTheItem()
    {
        const QByteArray w = m_root + "/w", d = m_root + "/d";
        QVERIFY(writeBytes(w + "/" + kFF, "ff body"));
        QVERIFY(writeBytes(w + "/" + kFFFD, "fffd body"));
        QVERIFY(show(right(), d, QByteArray()));
        QVERIFY(show(left(), w, w + "/" + kFF));
        QVERIFY(choose(left(), w + "/" + kFF));
        PanefluxProtocol *host = Paneflux::sharedInstance();
        bool ok = false;
        const QStringList selected = host->selectedPaths(&ok);
        QVERIFY(ok);
        QCOMPARE(selected.size(), 1);
        QFile through(selected.front());
        QVERIFY(through.open(QIODevice::ReadOnly));
        QCOMPARE(through.readAll(), QByteArray("ff body"));
        QCOMPARE(QFile::encodeName(host->targetPath()), d);

        host->copyPaths(selected, host->targetPath(), false);
        QTRY_COMPARE(namesIn(d), QList<QByteArray>{kFF});
        QCOMPARE(readRaw(d + "/" + kFF), QByteArray("ff body"));
        host->moveToTrashFileAtPath(selected.front(), false);
        QTRY_COMPARE(namesIn(w), QList<QByteArray>{kFFFD});
        QCOMPARE(readRaw(w + "/" + kFFFD), QByteArray("fffd body"));
        const QByteArray trash = QFile::encodeName(QDir::homePath()) + "/.local/share/Trash";
        QCOMPARE(readRaw(trash + "/files/" + kFF), QByteArray("ff body"));
        QVERIFY(::system(("rm -rf '" + trash + "'").constData()) == 0);
    }

    // The copy View fetches out of an archive and the one Edit fetches from
    // a server live in private folders that go when their windows close.
    void fetchedCopiesGoWithTheirWindows()
    {
        const QByteArray w = m_root + "/w";
        QVERIFY(writeBytes(w + "/a.txt", "archived"));
        QProcess tar;
        tar.setWorkingDirectory(QFile::decodeName(w));
        tar.start("tar", {"-cf", "one.tar", "a.txt"});
        QVERIFY(tar.waitForFinished(10000) && tar.exitCode() == 0);
        QVERIFY(show(left(), w, w + "/one.tar"));
        QVERIFY(choose(left(), w + "/one.tar"));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!left()->isListing() && left()->indexOfPath(QByteArray("/a.txt")) >= 0);
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        fs->addFile("/srv/b.txt", "served");
        right()->displayArchiveLocation(fs, "/srv");
        QTRY_COMPARE(right()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!right()->isListing() && right()->indexOfPath(QByteArray("/srv/b.txt")) >= 0);

        const QString instance = instanceTempDir().value();
        for (const auto &[panel, row, command, body] :
             {std::tuple{left(), QByteArray("/a.txt"), QStringLiteral("View:"), QByteArray("archived")},
              std::tuple{right(), QByteArray("/srv/b.txt"), QStringLiteral("Edit:"), QByteArray("served")}}) {
            QVERIFY(choose(panel, row));
            const QList<QWidget *> before = QApplication::topLevelWidgets();
            run(command);
            KSViewer *opened = nullptr;
            QTRY_VERIFY((opened = pftest::newTopLevel<KSViewer>(before)));
            const QString copy = opened->providedPaths().value(0);
            QVERIFY2(copy.startsWith(instance + "/"), qPrintable(copy));
            QCOMPARE(readRaw(QFile::encodeName(copy)), body);
            const QString folder = copy.left(copy.indexOf('/', instance.size() + 1));
            // The fetch has ended; the window still shows the copy.
            QTRY_VERIFY(!pftest::visibleTopLevel("DynamicOperation"));
            QVERIFY(QFileInfo::exists(copy));
            opened->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTRY_VERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        }
        left()->displayLocation(m_root);
        QTRY_COMPARE(left()->panelMode(), int(MyTableView::LocalFolder));
        left()->setFocus();
        right()->showDrives();
    }

    // Copy into a mounted file system uploads the chosen item's content,
    // named on the server by the item's own bytes (two look-alikes stay two).
    void uploadTheChosenItem()
    {
        const QByteArray w = m_root + "/w";
        QVERIFY(writeBytes(w + "/" + kFF, "ff body"));
        QVERIFY(writeBytes(w + "/" + kFFFD, "fffd body"));
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        fs->addFolder("/up");
        right()->displayArchiveLocation(fs, "/up");
        QTRY_COMPARE(right()->panelMode(), int(MyTableView::MountedFileSystem));
        QTRY_VERIFY(!right()->isListing());
        QVERIFY(show(left(), w, w + "/" + kFF));
        for (const QByteArray &name : {kFF, kFFFD}) {
            QVERIFY(choose(left(), w + "/" + name));
            run("Copy:");
            QTRY_COMPARE(fs->contents("/up/" + fileNames::editableText(name)), readRaw(w + "/" + name));
        }
        QCOMPARE(fs->contents("/up/" + fileNames::editableText(kFF)), QByteArray("ff body"));
        QVERIFY(fs->contents("/up/\\xFF").isEmpty()); // never the display text as a name
        QCOMPARE(fs->contents("/up/" + QString(QChar(0xFFFD))), QByteArray("fffd body"));
        left()->setFocus();
        right()->showDrives();
    }

    // A tab keeps the exact folder it shows: a new tab made from the tab
    // bar, a folder opened from a locked tab, switching between tabs, and
    // quitting and starting again each land in "\xff" or its look-alike,
    // never one for the other.
    void tabsKeepTheirFolder()
    {
        const QByteArray w = m_root + "/w";
        for (const QByteArray &n : {kFF, kFFFD}) {
            QCOMPARE(::mkdir(w + "/" + n, 0755), 0);
            QVERIFY(writeBytes(w + "/" + n + "/inside-" + n.toHex(), "x"));
        }
        const QByteArray ff = w + "/" + kFF, fffd = w + "/" + kFFFD;
        KSGTabView *bar = leftTabs();
        while (bar->numberOfTabs() > 1)
            bar->removeTab(bar->tabAtIndex(bar->numberOfTabs() - 1));
        bar->switchToTabAtIndex(0);
        QVERIFY(show(left(), ff, ff + "/inside-" + kFF.toHex()));

        // "New Tab" from the tab bar's menu: the same folder.
        std::unique_ptr<QMenu> menu(bar->menuForPosition(bar->width() - 2.0));
        QAction *newTab = nullptr;
        for (QAction *a : menu->actions())
            if (a->text().trimmed() == QLatin1String("New Tab"))
                newTab = a;
        QVERIFY(newTab);
        newTab->trigger();
        QTRY_COMPARE(bar->numberOfTabs(), 2);
        QTRY_COMPARE(left()->getRawPath(), ff);
        QTRY_VERIFY(left()->indexOfPath(ff + "/inside-" + kFF.toHex()) >= 0);
        QCOMPARE(*bar->tabAtIndex(1)->representedObject().path, ff);

        // This tab goes to the look-alike; locked, it opens "\xff" from its
        // parent in a third tab.
        QVERIFY(show(left(), fffd, fffd + "/inside-" + kFFFD.toHex()));
        QCOMPARE(*bar->tabAtIndex(1)->representedObject().path, fffd);
        prefs::ChangeLocked.set(true);
        QVERIFY(show(left(), w, ff));
        bar->tabAtIndex(1)->lock();
        QVERIFY(choose(left(), ff));
        QTest::keyClick(left(), Qt::Key_Return);
        QTRY_COMPARE(bar->numberOfTabs(), 3);
        QTRY_COMPARE(left()->getRawPath(), ff);
        prefs::ChangeLocked.set(false);
        bar->switchToTabAtIndex(1);
        bar->tabAtIndex(1)->unlock();
        QVERIFY(show(left(), fffd, QByteArray()));
        bar->switchToTabAtIndex(2);
        QTRY_COMPARE(left()->getRawPath(), ff);

        // Switching shows each tab's own folder.
        QCOMPARE(leftTabFolders(), (QList<QByteArray>{ff, fffd, ff}));
        bar->switchToTabAtIndex(1);

        // Quit (what it saves) and start the application again: the same
        // tabs, the same current one.
        m_shell->controller()->applicationWillTerminate();
        QProcess again;
        again.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--restarted")});
        QVERIFY(again.waitForStarted());
        const bool ended = again.waitForFinished(pftest::scaledTimeout(60000));
        if (!ended) {
            again.kill();
            again.waitForFinished();
        }
        QVERIFY2(ended && again.exitCode() == 0, again.readAllStandardError().right(2000).constData());
        const QByteArray expected = "1\n" + ff.toHex() + "\n" + fffd.toHex() + "\n" + ff.toHex() + "\n";
        QCOMPARE(again.readAllStandardOutput(), expected);
        // The saved record holds the byte name as bytes, the look-alike as text.
        const QVariantList saved = UserDefaults::standard().arrayForKey(prefs::LeftTabs);
        QCOMPARE(saved.size(), 4);
        QCOMPARE(saved.at(0).toMap().value(tabkeys::RepresentedObject).typeId(), int(QMetaType::QByteArray));
        QCOMPARE(saved.at(1).toMap().value(tabkeys::RepresentedObject).typeId(), int(QMetaType::QString));

        while (leftTabs()->numberOfTabs() > 1)
            leftTabs()->removeTab(leftTabs()->tabAtIndex(leftTabs()->numberOfTabs() - 1));
        leftTabs()->switchToTabAtIndex(0);
        left()->showDrives();
    }

    // A component of the path bar leads to that folder of the path shown,
    // not to a folder literally named by its display text.
    void pathBarComponentByBytes()
    {
        const QByteArray w = m_root + "/w";
        const QByteArray ff = w + "/" + kFF, literal = w + "/\\xFF";
        QCOMPARE(::mkdir(ff, 0755), 0);
        QCOMPARE(::mkdir(ff + "/sub", 0755), 0);
        QCOMPARE(::mkdir(literal, 0755), 0);
        QVERIFY(writeBytes(ff + "/in-ff", "x"));
        QVERIFY(writeBytes(literal + "/in-literal", "x"));
        QVERIFY(show(left(), ff + "/sub", QByteArray()));
        left()->setFocus();
        KSPathControl *bar = window()->left()->findChild<KSPathControl *>();
        QVERIFY(bar);
        PathSourceRef component;
        QTRY_VERIFY([&] {
            for (KSRolloverButton *b : bar->components())
                if (b->representedObject() && b->representedObject()->path() == fileNames::displayText(ff))
                    component = b->representedObject();
            return component != nullptr;
        }());
        bar->buttonPressed(component);
        QTRY_COMPARE(left()->getRawPath(), ff);
        QTRY_VERIFY(left()->indexOfPath(ff + "/in-ff") >= 0);
    }

    // The multi-rename tool renames the chosen "\xff" item by its bytes
    // (the new name built from the old one keeps them); the look-alike
    // sibling is untouched, and Undo brings the exact old name back.
    void multiRenameByBytes()
    {
        const QByteArray w = m_root + "/w";
        QVERIFY(writeBytes(w + "/a" + kFF + ".txt", "ff body"));
        QVERIFY(writeBytes(w + "/a" + kFFFD + ".txt", "fffd body"));
        QVERIFY(show(left(), w, w + "/a" + kFF + ".txt"));
        QVERIFY(choose(left(), w + "/a" + kFF + ".txt"));
        run("multiRename:");
        MultiRenameController *tool = MultiRenameController::sharedInstance();
        QTRY_VERIFY(tool->window() && tool->window()->isVisible());
        QCOMPARE(tool->dataSource()->count(), 1);
        const int oldColumn = int(tool->dataSource()->columns().indexOf("OldName"));
        const int newColumn = int(tool->dataSource()->columns().indexOf("NewName"));
        QCOMPARE(tool->dataSource()->index(0, oldColumn).data().toString(), QStringLiteral("a\\xFF.txt"));
        tool->ui().NameField->setEditText("new_[N]");
        QTRY_COMPARE(tool->dataSource()->index(0, newColumn).data().toString(), QStringLiteral("new_a\\xFF.txt"));
        tool->performOk();
        QTRY_VERIFY(!tool->isRunning() && tool->undoCount() == 1);
        QCOMPARE(namesIn(w), sorted({"a" + kFFFD + ".txt", "new_a" + kFF + ".txt"}));
        QCOMPARE(readRaw(w + "/new_a" + kFF + ".txt"), QByteArray("ff body"));
        QCOMPARE(readRaw(w + "/a" + kFFFD + ".txt"), QByteArray("fffd body"));
        // The panel, quiet while the run renamed, lists the folder at its end.
        QTRY_VERIFY(left()->indexOfPath(w + "/new_a" + kFF + ".txt") >= 0);
        QVERIFY(left()->isSubscribed());

        tool->performUndo();
        QTRY_VERIFY(!tool->isRunning() && tool->undoCount() == 0);
        QCOMPARE(namesIn(w), sorted({"a" + kFF + ".txt", "a" + kFFFD + ".txt"}));
        QCOMPARE(readRaw(w + "/a" + kFF + ".txt"), QByteArray("ff body"));
        QTRY_VERIFY(left()->indexOfPath(w + "/a" + kFF + ".txt") >= 0);
        tool->ui().NameField->setEditText("[N]");
        tool->window()->close();
        QTRY_VERIFY(!tool->window()->isVisible());
        // ... and follows the folder's changes again.
        QVERIFY(left()->isSubscribed());
    }

    // Names in a legacy encoding are listed with their undecodable bytes
    // visible, copied to the other panel byte-exact, and renamed there.
    void legacyEncodings_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("latin-1") << QByteArray("caf\xe9.txt") << "caf\\xE9.txt";
        QTest::newRow("shift jis") << QByteArray("\x83\x65\x83\x58\x83\x67.txt") << "\\x83e\\x83X\\x83g.txt";
    }
    void legacyEncodings()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray w = m_root + "/w", d = m_root + "/d";
        QVERIFY(writeBytes(w + "/" + name, "legacy " + name));
        QVERIFY(show(right(), d, QByteArray()));
        QVERIFY(show(left(), w, w + "/" + name));
        const FSItemPtr row = left()->itemAtRow(left()->indexOfPath(w + "/" + name));
        QCOMPARE(row->displayName(), shown);
        QCOMPARE(row->name(), shown);

        QVERIFY(choose(left(), w + "/" + name));
        run("Copy:");
        QTRY_COMPARE(namesIn(d), QList<QByteArray>{name});
        QCOMPARE(readRaw(d + "/" + name), "legacy " + name);
        QTRY_VERIFY(right()->indexOfPath(d + "/" + name) >= 0);

        // Renamed in the other panel: the typed name is stored as UTF-8,
        // the copy's bytes go and the original stays.
        QVERIFY(choose(right(), d + "/" + name));
        QVERIFY(renameInPlace(right(), QString::fromUtf8("新しい名前.txt")));
        QTRY_COMPARE(namesIn(d), QList<QByteArray>{"\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84\xe5\x90\x8d\xe5\x89\x8d.txt"});
        QCOMPARE(namesIn(w), QList<QByteArray>{name});
        // Leaving the field as it was renames nothing.
        QVERIFY(choose(left(), w + "/" + name));
        QTest::keyClick(left(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(left()->isEditingName());
        QTest::keyClick(left()->nameEditor(), Qt::Key_Return);
        QVERIFY(!left()->isEditingName());
        QCOMPARE(namesIn(w), QList<QByteArray>{name});
    }

    // Editing part of a name in place keeps its other bytes: the field shows
    // a byte that is not text as the list does ("\xFF", never the "\uFFFD"
    // of its look-alike), and writes it back as that byte.
    void partialRenameKeepsBytes()
    {
        const QByteArray w = m_root + "/w";
        const QByteArray name = "caf" + kFF + ".txt";
        QVERIFY(writeBytes(w + "/" + name, "cafe body"));
        QVERIFY(writeBytes(w + "/caf" + kFFFD + ".txt", "look-alike"));
        QVERIFY(show(left(), w, w + "/" + name));
        QVERIFY(choose(left(), w + "/" + name));
        QTest::keyClick(left(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(left()->isEditingName());
        QLineEdit *field = left()->nameEditor();
        const int row = left()->indexOfPath(w + "/" + name);
        QCOMPARE(left()->itemAtRow(row)->displayName(), QStringLiteral("caf\\xFF.txt"));
        QCOMPARE(field->text(), QStringLiteral("caf\\xFF.txt"));
        QTest::keyClick(field, Qt::Key_End);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClicks(field, "_r");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!left()->isEditingName());
        QCOMPARE(namesIn(w), sorted({"caf" + kFF + "_r.txt", "caf" + kFFFD + ".txt"}));
        QCOMPARE(readRaw(w + "/caf" + kFF + "_r.txt"), QByteArray("cafe body"));
        QTRY_VERIFY(left()->indexOfPath(w + "/caf" + kFF + "_r.txt") >= 0);
    }

    // New Folder and New File by their own keys, and both buttons of New…
    // (F7), in a folder whose name is not text make the item in that folder,
    // never in a sibling that shows the same text or is literally named by
    // it; and they make it there when no such sibling exists.
    void newItemsInByteNamedFolder_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("button"); // New…'s button; empty: the command makes it
        QTest::addColumn<QByteArray>("made");
        QTest::addColumn<bool>("lookAlikes");
        for (const bool siblings : {true, false}) {
            const char *where = siblings ? "beside look-alikes" : "alone";
            QTest::addRow("New Folder, %s", where) << "makeNewFolder:" << "" << QByteArray("Untitled Folder") << siblings;
            QTest::addRow("New File, %s", where) << "makeNewFile:" << "" << QByteArray("Untitled file") << siblings;
            QTest::addRow("New... folder, %s", where) << "Create:" << "FolderButton" << QByteArray("typed folder") << siblings;
            QTest::addRow("New... file, %s", where) << "Create:" << "FileButton" << QByteArray("typed file") << siblings;
        }
    }
    void newItemsInByteNamedFolder()
    {
        QFETCH(QString, command);
        QFETCH(QString, button);
        QFETCH(QByteArray, made);
        QFETCH(bool, lookAlikes);
        const QByteArray w = m_root + "/w";
        const QByteArray ff = w + "/dir" + kFF;
        const QList<QByteArray> siblings{"dir" + kFFFD, QByteArray("dir\\xFF")};
        QCOMPARE(::mkdir(ff, 0755), 0);
        if (lookAlikes)
            for (const QByteArray &n : siblings)
                QCOMPARE(::mkdir(w + "/" + n, 0755), 0);
        QVERIFY(show(left(), ff, QByteArray()));
        left()->setFocus();
        run(command);
        if (button.isEmpty()) {
            QTRY_VERIFY(exists(ff + "/" + made));
            // Its name is open for editing at once.
            QTRY_VERIFY(left()->isEditingName());
            QCOMPARE(left()->nameEditor()->text(), QString::fromUtf8(made));
            QTest::keyClick(left()->nameEditor(), Qt::Key_Escape);
        } else {
            QWidget *dialog = nullptr;
            QTRY_VERIFY((dialog = pftest::visibleTopLevel("CreateDialog")));
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("itemName")), QString::fromUtf8(made));
            dialog->findChild<QPushButton *>(button)->click();
            QLabel *error = dialog->findChild<QLabel *>(QStringLiteral("errorText"));
            QVERIFY(error);
            QVERIFY2(error->text().isEmpty(), qPrintable(error->text()));
            QTRY_VERIFY(!pftest::visibleTopLevel("CreateDialog"));
            // The panel shows it with the cursor on it.
            QTRY_COMPARE(left()->getSelectedRawPaths(), QList<QByteArray>{ff + "/" + made});
        }
        QCOMPARE(namesIn(ff), QList<QByteArray>{made});
        if (lookAlikes)
            for (const QByteArray &n : siblings)
                QCOMPARE(namesIn(w + "/" + n), QList<QByteArray>{});
        else
            QCOMPARE(namesIn(w), QList<QByteArray>{"dir" + kFF});
        left()->showDrives();
    }

    // Text put on the clipboard names the chosen item: a shell turns it
    // back into the item's bytes (never into its look-alike "\xFF" with a
    // backslash), and the URI list carries the bytes exactly. So for Copy
    // Path, Copy and the tab bar's Copy Path To Clipboard.
    void clipboardTextNamesTheItem()
    {
        const QByteArray w = m_root + "/w";
        const QByteArray chosen = w + "/lit" + kFF + ".txt", lookAlike = w + "/lit\\xFF.txt";
        const QByteArray folder = w + "/dir" + kFF;
        QVERIFY(writeBytes(chosen, "chosen body"));
        QVERIFY(writeBytes(lookAlike, "look-alike body"));
        QCOMPARE(::mkdir(folder, 0755), 0);
        QVERIFY(writeBytes(folder + "/inside", "inside body"));
        // What bash prints for `cat -- TEXT` run in the folder w.
        auto catInShell = [&](const QString &text) {
            QProcess sh;
            sh.setWorkingDirectory(QFile::decodeName(w));
            sh.start("bash", {"-c", "cat -- " + text});
            return sh.waitForFinished(10000) ? sh.readAllStandardOutput() : QByteArray("<hung>");
        };
        QVERIFY(show(left(), w, chosen));

        QVERIFY(choose(left(), chosen));
        QTest::keyClick(left(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(catInShell(QApplication::clipboard()->text()), QByteArray("chosen body"));

        QVERIFY(choose(left(), chosen));
        run("CopyToClipboard:");
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QCOMPARE(FileMimeData::rawLocalPaths(data), QList<QByteArray>{chosen});
        QCOMPARE(catInShell(data->text()), QByteArray("chosen body"));

        QVERIFY(show(left(), folder, folder + "/inside"));
        leftTabs()->copyPath(leftTabs()->indexOfTab(leftTabs()->currentTab()));
        QCOMPARE(catInShell(QApplication::clipboard()->text() + "/inside"), QByteArray("inside body"));

        // A UTF-8 path stays the plain text it is.
        QVERIFY(show(left(), w, lookAlike));
        QVERIFY(choose(left(), lookAlike));
        QTest::keyClick(left(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(lookAlike));
        left()->showDrives();
    }

    // A favourite of a folder whose name is not UTF-8 keeps its bytes
    // (through the stored form too) and opens that folder, not its
    // look-alike; one whose folder is gone says so.
    void favouriteKeepsTheFolder()
    {
        const QByteArray w = m_root + "/w";
        const QByteArray chosen = w + "/dir" + kFF, lookAlike = w + "/dir\\xFF";
        for (const QByteArray &f : {chosen, lookAlike})
            QCOMPARE(::mkdir(f, 0755), 0);
        QVERIFY(writeBytes(chosen + "/in-chosen", "x"));
        QVERIFY(show(left(), chosen, chosen + "/in-chosen"));
        FavoritesClass *favs = FavoritesClass::sharedLoad(left());
        favs->addCurrent();
        const QVariantList stored = UserDefaults::standard().arrayForKey(Favourites::FavoriteItems);
        QVERIFY(!stored.isEmpty());
        QVariantMap written;
        QVERIFY(UserDefaults::fromJson(UserDefaults::toJson({{"items", stored}}), written));
        const QVariant location = written.value("items").toList().first().toMap().value(listkeys::Description);
        QCOMPARE(Favourites::folderOfLocation(location), chosen);

        auto chooseFirstFavourite = [&] {
            std::unique_ptr<QMenu> menu(FavoritesClass::sharedLoad(left())->favoritesMenu(nullptr));
            menu->actions().first()->trigger();
        };
        QVERIFY(show(left(), w, chosen));
        chooseFirstFavourite();
        QTRY_COMPARE(left()->getRawPath(), chosen);
        QTRY_VERIFY(left()->indexOfPath(chosen + "/in-chosen") >= 0);

        QVERIFY(show(left(), w, chosen));
        QCOMPARE(::unlink(chosen + "/in-chosen"), 0);
        QCOMPARE(::rmdir(chosen), 0);
        QString said;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                said = box->informativeText();
                box->accept();
            }
        });
        user.start(20);
        chooseFirstFavourite();
        QTRY_VERIFY(!said.isEmpty());
        QVERIFY2(said.contains(fileNames::displayText(chosen)), qPrintable(said));
        QCOMPARE(left()->getRawPath(), w);
        favs->list()->removeRecordAtIndex(0);
        Favourites::save(*favs->list(), UserDefaults::standard());
        left()->showDrives();
    }
};

int main(int argc, char **argv)
{
    // The restarted application shares the first run's private home.
    if (argc >= 2 && qstrcmp(argv[1], "--restarted") == 0)
        return runRestartedApplication(argc, argv);
    pftest::setUpPrivateEnvironment();
    QApplication app(argc, argv);
    TestByteNames tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_bytenames.moc"
