// File dialogs through the real window open in the item's own folder,
// found by its bytes, and what is chosen there is written in that folder:
// never in the private folder that holds the aliases of items whose paths
// are not text (it goes when the application quits), and never in the
// process's current folder, which follows the panels. Each case has an
// item or folder whose name holds the byte 0xff beside the look-alikes
// whose names show the same text (the four characters "\xFF") or decode
// the same (U+FFFD).
#include "appdriver.h"
#include "bytefiles.h"
#include "pftest.h"

#include "app/commandvalidation.h"
#include "app/ui/browsepanel.h"
#include "app/ui/mainmenubar.h"
#include "app/ui/openwithmenu.h"
#include "base/privatedir.h"
#include "panels/textpaths.h"
#include "panels/ui/mytableview.h"
#include "terminal/ui/pseudoterminal.h"
#include "viewer/ui/ksviewer.h"

#include <QFileDialog>
#include <QListView>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

const QByteArray kByteFile("lit\xff.txt");
const QByteArray kByteDir("dir\xff");
const QByteArray kLookalikeDir("dir\\xFF");
const QByteArray kReplacedDir("dir\xef\xbf\xbd");

using pftest::readBytes;
using pftest::writeBytes;

QLineEdit *nameField(QFileDialog *d)
{
    return d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

} // namespace

class TestFileDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<ApplicationShell> m_shell;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;

    PfWindow *window() const { return m_shell->window(); }
    MyTableView *left() const { return window()->left()->panel(); }

    // The left panel shows folder with the cursor on the row of path.
    bool choose(const QByteArray &folder, const QByteArray &path)
    {
        MyTableView *p = left();
        p->displayLocation(folder);
        if (!QTest::qWaitFor([&] { return p->getRawPath() == folder && !p->isListing() && p->indexOfPath(path) >= 0; },
                             10000))
            return false;
        p->setFocus();
        p->selectRow(p->indexOfPath(path), false);
        return p->getSelectedRawPaths() == QList<QByteArray>{path};
    }

    // While the guard lives, a file dialog that comes up is answered once
    // by answer (which accepts or rejects it).
    static std::unique_ptr<QTimer> answerFileDialogs(std::function<void(QFileDialog *)> answer)
    {
        auto timer = std::make_unique<QTimer>();
        QTimer *t = timer.get();
        QObject::connect(t, &QTimer::timeout, [answer, t] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) {
                    t->stop();
                    answer(d);
                    return;
                }
        });
        timer->start(50);
        return timer;
    }

    // Every file of the private folder by its name (what a copy saved in it
    // would be found as).
    static QList<QByteArray> privateNames()
    {
        const Result<QString> dir = privateTempDir();
        QProcess find;
        find.start("find", {dir ? *dir : QStringLiteral("/nonexistent"), "-printf", "%f\\n"});
        find.waitForFinished();
        return find.readAllStandardOutput().split('\n');
    }

private Q_SLOTS:
    void initTestCase()
    {
        prefs::ShouldPromptOperations.set(false);
        pftest::startApplication(m_shell);
    }
    void cleanupTestCase() { m_shell.reset(); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + "/filedialogs-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_root = QFile::encodeName(m_dir->path());
        for (const QByteArray &d : {kByteDir, kLookalikeDir, kReplacedDir, QByteArray("plain")})
            QCOMPARE(::mkdir(m_root + "/" + d, 0755), 0);
        QVERIFY(writeBytes(m_root + "/" + kByteFile, "the byte item\n"));
        QVERIFY(writeBytes(m_root + "/" + kByteDir + "/" + kByteFile, "the byte item inside\n"));
        QVERIFY(writeBytes(m_root + "/" + kByteDir + "/plain.txt", "the text item inside\n"));
    }
    void cleanup()
    {
        // QTemporaryDir removes by text: names that are not text go first.
        if (m_dir)
            QCOMPARE(QProcess::execute("rm", {"-rf", "--", m_dir->path()}), 0);
        m_dir.reset();
        ::unlink(qgetenv("HOME") + "/Unknown");
    }

    // File › Save As… of the viewer and the editor opens in the item's own
    // folder with its name; a copy saved under a new name stands beside the
    // item (not in the private folder, where the item's alias is). The
    // proposed name left as it is keeps the item's bytes in another folder.
    void saveAsStaysBesideTheItem_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("item");      // below the root
        QTest::addColumn<QByteArray>("elsewhere"); // a folder to go to first; empty: stay
        QTest::addColumn<QString>("typed");        // null: the proposal kept
        QTest::addColumn<QByteArray>("saved");     // where the copy must be
        for (const QString &command : {QStringLiteral("View:"), QStringLiteral("Edit:")}) {
            const QByteArray tag = command.toUtf8();
            QTest::newRow(tag + " byte folder and name")
                << command << kByteDir + "/" + kByteFile << QByteArray() << "copy.txt" << kByteDir + "/copy.txt";
            QTest::newRow(tag + " byte folder") << command << kByteDir + "/plain.txt" << QByteArray() << "copy.txt"
                                                << kByteDir + "/copy.txt";
            QTest::newRow(tag + " byte name") << command << kByteFile << QByteArray() << "copy.txt"
                                              << QByteArray("copy.txt");
        }
        QTest::newRow("proposal kept elsewhere") << "View:" << kByteDir + "/" + kByteFile << QByteArray("plain")
                                                 << QString() << "plain/" + kByteFile;
    }
    void saveAsStaysBesideTheItem()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, elsewhere);
        QFETCH(QString, typed);
        QFETCH(QByteArray, saved);
        const QByteArray path = m_root + "/" + item;
        const QByteArray folder = path.left(path.lastIndexOf('/'));
        QVERIFY(choose(folder, path));
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        pftest::runCommand(*m_shell, command);
        KSViewer *opened = nullptr;
        QTRY_VERIFY((opened = pftest::newTopLevel<KSViewer>(before)));
        QPlainTextEdit *text = nullptr;
        QTRY_VERIFY((text = opened->findChild<QPlainTextEdit *>()) && !text->toPlainText().isEmpty());
        QByteArray shownIn;
        {
            const QString other = QFile::decodeName(m_root + "/" + elsewhere);
            const auto answer = answerFileDialogs([&](QFileDialog *d) {
                shownIn = QFile::encodeName(d->directory().absolutePath());
                if (!elsewhere.isEmpty()) {
                    const QString name = nameField(d)->text();
                    d->setDirectory(other);
                    nameField(d)->setText(name);
                }
                if (!typed.isNull()) {
                    const QString proposed = nameField(d)->text();
                    nameField(d)->setText(typed);
                    // As a listing that ends after the typing does: the
                    // proposed name selected in the list again. The typed
                    // name stays the choice.
                    auto *list = d->findChild<QListView *>(QStringLiteral("listView"));
                    auto *model = d->findChild<QFileSystemModel *>();
                    QVERIFY(list && model);
                    const QModelIndex row = model->index(d->directory().absolutePath() + u'/' + proposed);
                    if (row.isValid() && list->selectionModel())
                        list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                }
                static_cast<QDialog *>(d)->accept();
            });
            opened->saveAsItem()->trigger();
            QTRY_VERIFY(readBytes(m_root + "/" + saved) != "<missing>");
        }
        // It opened on the item's folder (through the folder's alias when
        // that is not text), never on the item's own alias's folder.
        QCOMPARE(textPaths::itemOf(shownIn), folder);
        QCOMPARE(readBytes(m_root + "/" + saved), readBytes(path));
        for (const QByteArray &lookalike : {kLookalikeDir, kReplacedDir})
            QCOMPARE(readBytes(m_root + "/" + lookalike + "/copy.txt"), QByteArray("<missing>"));
        QVERIFY(!privateNames().contains(QFile::encodeName(typed.isNull() ? QString("-") : typed)));
        struct stat st;
        QVERIFY(::lstat((m_root + "/" + saved).constData(), &st) == 0 && S_ISREG(st.st_mode));
        opened->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Open With › Other… starts in the applications' folder, never in the
    // process's current folder (which follows the panel into "dir\377"),
    // and opens the cursor row's item with the chosen program.
    void openWithOtherStartsInAnAbsoluteFolder()
    {
        const QByteArray folder = m_root + "/" + kByteDir, item = folder + "/" + kByteFile;
        const QByteArray log = m_root + "/opened.log", tool = m_root + "/plain/tool.sh";
        QVERIFY(writeBytes(tool, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + log + ".part' && mv '" + log + ".part' '" + log + "'\n",
                           0755));
        QVERIFY(choose(folder, item));
        QVERIFY(::chdir(folder.constData()) == 0); // as the panel leaves it
        QString shownIn;
        {
            const auto answer = answerFileDialogs([&](QFileDialog *d) {
                shownIn = d->directory().absolutePath();
                nameField(d)->setText(QFile::decodeName(tool));
                static_cast<QDialog *>(d)->accept();
            });
            m_shell->commands()->openWithMenu()->chooseApplication();
        }
        QVERIFY(::chdir("/") == 0);
        QDir apps(QStringLiteral("/usr/share/applications"));
        QCOMPARE(shownIn, apps.exists() ? apps.absolutePath() : QDir::homePath());
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(log) != "<missing>", 20000);
        QCOMPARE(readBytes(log), item + "\n");
    }

    // The terminal's Shell › Save Text As… with the process in "dir\377"
    // opens in the home folder and writes "Unknown" there: never in the
    // look-alike "dir\357\277\275" (that folder's text form).
    void terminalSaveTextStartsAtHome()
    {
        const QByteArray folder = m_root + "/" + kByteDir;
        QVERIFY(choose(folder, folder + "/plain.txt"));
        QVERIFY(::chdir(folder.constData()) == 0); // as the panel leaves it
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        m_shell->menu()->action("ShowTerminal:")->trigger();
        PseudoTerminal *terminal = nullptr;
        QTRY_VERIFY((terminal = pftest::newTopLevel<PseudoTerminal>(before)));
        QTRY_VERIFY(terminal->currentView());
        QAction *save = nullptr;
        for (QAction *a : terminal->findChildren<QAction *>())
            if (a->text() == QStringLiteral("Save Text As…"))
                save = a;
        QVERIFY(save);
        QString shownIn;
        {
            const auto answer = answerFileDialogs([&](QFileDialog *d) {
                shownIn = d->directory().absolutePath();
                static_cast<QDialog *>(d)->accept();
            });
            save->trigger();
        }
        QVERIFY(::chdir("/") == 0);
        QCOMPARE(shownIn, QDir::homePath());
        QVERIFY(readBytes(qgetenv("HOME") + "/Unknown") != "<missing>");
        QCOMPARE(readBytes(m_root + "/" + kReplacedDir + "/Unknown"), QByteArray("<missing>"));
        QCOMPARE(readBytes(folder + "/Unknown"), QByteArray("<missing>"));
        terminal->setAttribute(Qt::WA_DeleteOnClose, false);
        delete terminal; // ends its shell
    }
};

PF_TEST_MAIN_WIDGETS(TestFileDialogs)
#include "tst_filedialogs.moc"
