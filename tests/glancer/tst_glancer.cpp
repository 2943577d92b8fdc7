// Glancer in the running application (the application shell, the real
// panels and plug-in host, the bundle as built): the tab on the side
// without the focus, the 0.25 s settle time, folders, a mounted file system,
// deactivation and reactivation, two instances, the options menu, and no
// tab when no side has the focus.
#include "appdriver.h"
#include "memoryfilesystem.h"
#include "pftest.h"

#include "app/ui/applicationshell.h"
#include "app/ui/browsepanel.h"
#include "app/ui/composition.h"
#include "app/ui/pfwindow.h"
#include "services/ui/sidetabs.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"
#include "pluginhost/pluginfinder.h"
#include "viewer/keys.h"
#include "viewer/ui/ksfolderviewer.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/ksviewerview.h"

#include <QProcess>
#include <QLabel>
#include <QMessageBox>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {
const QString kGlancer = QStringLiteral("com.kestrum.PanefluxPlugin.Glancer");
} // namespace

class TestGlancer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<ApplicationShell> m_shell;

    MyTableView *left() const { return m_shell->window()->left()->panel(); }
    static KSGTabView *barOf(BrowsePanel *side) { return dynamic_cast<TabbedSide *>(side->tabView())->tabView(); }
    KSGTabView *rightTabs() const { return barOf(m_shell->window()->right()); }
    // The viewer views of the Glancer tabs, newest last.
    QList<KSViewerView *> previews() const
    {
        QList<KSViewerView *> out;
        for (QWidget *tab : m_shell->window()->findChildren<QWidget *>("GlancerTab"))
            if (auto *v = tab->findChild<KSViewerView *>())
                out << v;
        return out;
    }
    // What a preview shows: the plain text, "folder:" and the folder viewer's
    // text, the class number, or "" for nothing.
    static QString shown(KSViewerView *v)
    {
        ViewerInterface *c = v ? v->currentViewer() : nullptr;
        if (!c)
            return {};
        if (auto *f = dynamic_cast<KSFolderViewer *>(c))
            return "folder:" + f->textView()->toPlainText().trimmed();
        if (auto *t = dynamic_cast<KSPlainTextViewer *>(c))
            return t->textView()->toPlainText();
        return QString::number(c->classNumber());
    }
    void showIn(MyTableView *p, const QString &path)
    {
        QSignalSpy done(p, &MyTableView::listingFinished);
        p->displayLocation(path);
        if (p->isListing())
            QVERIFY(done.wait(5000));
    }
    void focusLeft()
    {
        m_shell->window()->activateWindow();
        QApplication::setActiveWindow(m_shell->window());
        left()->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return left()->hasFocus(); }));
    }
    KSViewerView *startGlancer()
    {
        const int before = previews().size();
        PluginFinder::sharedInstance().launchPlugInWithIdentifier(kGlancer, false);
        const QList<KSViewerView *> now = previews();
        return now.size() == before + 1 ? now.last() : nullptr;
    }
    void closeGlancerTabs()
    {
        KSGTabView *tabs = rightTabs();
        for (int i = tabs->numberOfTabs() - 1; i >= 0; --i)
            if (tabs->tabAtIndex(i)->title() == "Glancer")
                tabs->removeTab(tabs->tabAtIndex(i));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (int i = 0; i < 10; ++i)
            pftest::writeFixture(m_dir, QString("f%1.txt").arg(i), QString("file %1").arg(i).toUtf8());
        QDir(m_dir.path()).mkdir("sub");
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY(PluginFinder::sharedInstance().toolbarPluinWithIdentifier(kGlancer));
        m_shell->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_shell->window()));
        showIn(left(), m_dir.path());
    }
    void init()
    {
        focusLeft();
        left()->selectPath(m_dir.filePath("f0.txt"));
    }
    void cleanup() { closeGlancerTabs(); }
    void cleanupTestCase() { m_shell.reset(); }

    void settlesOnTheLastOfTenChanges()
    {
        KSViewerView *preview = startGlancer();
        QVERIFY(preview);
        QCOMPARE(rightTabs()->currentTab()->title(), QString("Glancer"));
        QVERIFY(left()->hasFocus()); // the tab never takes the focus
        QCOMPARE(shown(preview), QString("file 0")); // the selection at the start, at once

        QStringList seen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString s = shown(preview);
            if (seen.isEmpty() || seen.last() != s)
                seen << s;
        });
        watch.start(5);
        QElapsedTimer clock;
        for (int i = 1; i < 10; ++i) {
            left()->selectPath(m_dir.filePath(QString("f%1.txt").arg(i)));
            QTest::qWait(15);
        }
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(shown(preview), QString("file 9"), 3000);
        QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(300);
        watch.stop();
        QCOMPARE(seen, (QStringList{"file 0", "file 9"}));

        // A folder shows the folder viewer.
        left()->selectPath(m_dir.filePath("sub"));
        QTRY_COMPARE(shown(preview), "folder:" + m_dir.filePath("sub"));
    }

    void optionsMenuAndFileSystems()
    {
        KSViewerView *preview = startGlancer();
        QVERIFY(preview);
        // The options button pops up the viewer's View menu: "Hex" holds
        // until the next change.
        auto *options = m_shell->window()->findChild<QToolButton *>("GlancerOptions");
        QVERIFY(options);
        QMenu *menu = nullptr;
        QTimer::singleShot(0, this, [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu)
                menu->close();
        });
        options->click();
        QTRY_VERIFY(menu);
        QAction *hex = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == "Hex")
                hex = a;
        QVERIFY(hex);
        hex->trigger();
        QCOMPARE(shown(preview), QString::number(viewerclass::Hex));
        QTest::qWait(400);
        QCOMPARE(shown(preview), QString::number(viewerclass::Hex));
        left()->selectPath(m_dir.filePath("f3.txt"));
        QTRY_COMPARE(shown(preview), QString("file 3"));

        // A panel showing a mounted file system leaves the preview as it is.
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        fs->addFile("/remote.txt", "remote");
        fs->addFile("/other.txt", "other");
        left()->displayArchiveLocation(fs, "/");
        QTRY_VERIFY(!left()->isListing());
        left()->selectPath(QStringLiteral("/remote.txt"));
        QTest::qWait(400);
        left()->selectPath(QStringLiteral("/other.txt"));
        QTest::qWait(400);
        QCOMPARE(shown(preview), QString("file 3"));
        showIn(left(), m_dir.path());
    }

    void followsOnlyWhileCurrent()
    {
        KSViewerView *preview = startGlancer();
        QVERIFY(preview);
        QCOMPARE(shown(preview), QString("file 0"));
        KSGTabView *tabs = rightTabs();
        KSGAbstractTab *glancer = tabs->currentTab();
        tabs->switchToTab(tabs->tabAtIndex(0)); // the panel's tab
        focusLeft();
        left()->selectPath(m_dir.filePath("f5.txt"));
        QTest::qWait(500);
        QCOMPARE(shown(preview), QString("file 0"));
        tabs->switchToTab(glancer);
        focusLeft();
        QTest::qWait(100);
        QCOMPARE(shown(preview), QString("file 0"));
        QTRY_COMPARE(shown(preview), QString("file 5"));
    }

    void twoInstancesTwoTabs()
    {
        KSViewerView *a = startGlancer();
        focusLeft();
        KSViewerView *b = startGlancer();
        QVERIFY(a && b && a != b);
        int glancers = 0;
        for (int i = 0; i < rightTabs()->numberOfTabs(); ++i)
            glancers += rightTabs()->tabAtIndex(i)->title() == "Glancer";
        QCOMPARE(glancers, 2);
        // Only the current one follows; the other waits for its turn.
        focusLeft();
        left()->selectPath(m_dir.filePath("f7.txt"));
        QTRY_COMPARE(shown(b), QString("file 7"));
        QCOMPARE(shown(a), QString("file 0"));
    }

    // The preview never asks: a source file above 512 KB (which the
    // colouring viewer would ask about), a big text file and an unreadable
    // one are shown in the tab, each with a line saying what is shown; a
    // name that is not UTF-8 shows its own file, not its look-alike.
    void previewAsksNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("note");   // the start of the line shown over the text; empty: none
        QTest::addColumn<QString>("start");  // the start of the text shown
        const QByteArray source = QByteArray("int main() { return 0; } // é\n").repeated(20000);
        QTest::newRow("source file above 512 KB") << QByteArray("big.cpp") << source
                                                  << "The file is too large to preview whole" << "int main() { return 0; } // é";
        QTest::newRow("text file above 512 KB") << QByteArray("big.txt") << QByteArray("line\n").repeated(200000)
                                                << "The file is too large to preview whole" << "line\nline\n";
        QTest::newRow("not a regular file") << QByteArray("a-pipe") << QByteArray()
                                            << "The file \"a-pipe\" is not readable" << "";
        QTest::newRow("a name that is not UTF-8") << QByteArray("caf\xE9.txt") << QByteArray("the file itself")
                                                  << "" << "the file itself";
    }
    void previewAsksNothing()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, note);
        QFETCH(QString, start);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray path = folder + '/' + name;
        auto write = [](const QByteArray &p, const QByteArray &bytes) {
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            return fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::close(fd) == 0;
        };
        QVERIFY(write(folder + "/first.txt", "first"));
        if (name == "a-pipe")
            QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        else
            QVERIFY(write(path, content));
        const QByteArray lookAlike = QFile::encodeName(QFile::decodeName(path));
        if (lookAlike != path)
            QVERIFY(write(lookAlike, "the look-alike"));
        showIn(left(), dir.path());
        focusLeft();
        left()->selectPath(folder + "/first.txt");
        KSViewerView *preview = startGlancer();
        QVERIFY(preview);
        QCOMPARE(shown(preview), QString("first"));

        QStringList asked;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    asked << box->text();
                    box->reject();
                }
        });
        watch.start(10);
        left()->selectPath(path);
        QTRY_VERIFY_WITH_TIMEOUT(shown(preview) != "first", 5000);
        QTest::qWait(100);
        watch.stop();
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(" | ")));
        auto *noteLabel = preview->findChild<QLabel *>("PreviewStartNote");
        if (note.isEmpty())
            QVERIFY(!noteLabel || !noteLabel->isVisibleTo(preview));
        else
            QVERIFY2(noteLabel && noteLabel->text().startsWith(note), qPrintable(noteLabel ? noteLabel->text() : "no note"));
        QVERIFY2(shown(preview).startsWith(start), qPrintable(shown(preview).left(80)));
        showIn(left(), m_dir.path());
        QProcess::execute("rm", {"-rf", "--", dir.path()}); // names that are not UTF-8 too
    }

    // With the Glancer tab on the other side there is no folder to copy
    // or move into: F5 and F6 on the panel say so and nothing happens.
    void copyAndMoveKeysWithAPreviewOpposite()
    {
        QVERIFY(startGlancer());
        focusLeft();
        left()->selectPath(m_dir.filePath("f1.txt"));
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        for (const Qt::Key key : {Qt::Key_F5, Qt::Key_F6}) {
            focusLeft();
            const QString alert = pftest::alertOf([&] { QTest::keyClick(left(), key); });
            QCOMPARE(alert, QString(key == Qt::Key_F5 ? "Cannot copy" : "Cannot move")
                         + " | The other panel shows no folder: open a folder there to put the items in it.");
        }
        QVERIFY(QFile::exists(m_dir.filePath("f1.txt")));
        QCOMPARE(QApplication::topLevelWidgets().size(), before.size());
    }

    void noFocusedSideNoTab()
    {
        // The main window's focus in a field of neither side (the command
        // line or the search field).
        PfWindow *w = m_shell->window();
        QLineEdit *elsewhere = nullptr;
        for (QLineEdit *e : w->findChildren<QLineEdit *>())
            if (e->isVisible() && e->isEnabled() && !w->left()->isAncestorOf(e) && !w->right()->isAncestorOf(e))
                elsewhere = e;
        if (!elsewhere)
            QSKIP("no field outside the sides is shown");
        elsewhere->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return elsewhere->hasFocus(); }));
        const int tabs = rightTabs()->numberOfTabs() + barOf(w->left())->numberOfTabs();
        QVERIFY(!startGlancer());
        QCOMPARE(rightTabs()->numberOfTabs() + barOf(w->left())->numberOfTabs(), tabs);
    }
};

PF_TEST_MAIN_WIDGETS(TestGlancer)
#include "tst_glancer.moc"
