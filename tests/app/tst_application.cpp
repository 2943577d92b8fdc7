// The application as main() composes it (the real shell, window, menus and
// services, no doubles). Quitting runs in a child process of this test, so
// "the process ends" is what is checked.
#include "pftest.h"
#include "sanitizers.h"
#include "appdriver.h"

#include "app/ui/applicationshell.h"
#include "app/ui/mainmenubar.h"
#include "app/ui/browsepanel.h"
#include "app/ui/commandmenus.h"
#include "app/ui/composition.h"
#include "app/ui/fadingwarning.h"
#include "app/ui/perferences.h"
#include "app/ui/pfwindow.h"
#include "app/ui/preferenceswindow.h"
#include "filesystems/ui/kscompressdialog.h"
#include "panels/ui/mytableview.h"
#include "panels/keys.h"
#include "base/privatedir.h"
#include "base/editrecovery.h"
#include "base/userdefaults.h"
#include "base/notificationcenter.h"
#include "terminal/keys.h"
#include "terminal/ptysession.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/zorazcontroller.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStyle>
#include <QPushButton>
#include <QWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace pf;

namespace {

// Presses the button titled `title` of the quit question once it is up.
void answerQuestion(const QString &title)
{
    QTimer::singleShot(50, [title] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == title) {
                        std::printf("asked\n");
                        std::fflush(stdout);
                        b->click();
                        return;
                    }
            }
        }
        answerQuestion(title);
    });
}

// The child: the real application, quit the way `mode` says. Exits 0 when
// its event loop ended; the parent's timeout catches a process that stays.
int runChild(int argc, char **argv, const QString &mode)
{
    if (mode == "temporaries" && argc >= 4)
        qputenv("XDG_RUNTIME_DIR", argv[3]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Paneflux"));
    QApplication::setOrganizationName(QStringLiteral("paneflux"));
    Composition::installServices();
    ApplicationShell shell;
    shell.start();
    QTimer::singleShot(100, &shell, [&] {
        PfWindow *w = shell.window();
        if (mode == "shortcut") {
            // The item that Ctrl+Q reaches (offscreen windows get no real
            // key presses; the key itself was tried on a real display).
            QAction *quit = nullptr;
            for (QAction *a : w->findChildren<QAction *>())
                if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q))
                    quit = a;
            if (!quit)
                std::exit(4);
            quit->trigger();
        } else if (mode == "menu") {
            shell.menu()->action(QStringLiteral("terminate:"))->trigger();
        } else if (mode == "close") {
            w->close();
        } else if (mode == "close-then-other") {
            // The close box with Preferences open hides the main window;
            // Escape in Preferences then leaves no window: the main window
            // comes back (and its close box then quits).
            Perferences::sharedPreferences()->start();
            QWidget *prefs = nullptr;
            for (QWidget *t : QApplication::topLevelWidgets())
                if (qobject_cast<PreferencesWindow *>(t) && t->isVisible())
                    prefs = t;
            if (!prefs)
                std::exit(6);
            w->close();
            if (w->isVisible())
                std::exit(5);
            QApplication::setActiveWindow(prefs);
            QTest::keyClick(prefs->focusWidget() ? prefs->focusWidget() : prefs, Qt::Key_Escape);
            if (prefs->isVisible())
                std::exit(7);
            if (!QTest::qWaitFor([&] { return w->isVisible(); }, 5000))
                std::exit(8);
            std::printf("back\n");
            std::fflush(stdout);
            w->close();
        } else if (mode == "cancel-then-close") {
            // A running operation's window makes Quit ask; Cancel keeps the
            // application, and the close button afterwards still quits.
            auto *op = new QWidget(nullptr, Qt::Window);
            op->setObjectName(QStringLiteral("DynamicOperation"));
            op->show();
            answerQuestion(QStringLiteral("Cancel"));
            shell.menu()->action(QStringLiteral("terminate:"))->trigger();
            std::printf("kept\n");
            std::fflush(stdout);
            answerQuestion(QStringLiteral("Quit"));
            w->close(); // another window is open: only hides the main window
            if (w->isVisible())
                std::exit(5);
            shell.menu()->action(QStringLiteral("terminate:"))->trigger();
        } else if (mode == "temporaries") {
            // A fetched copy, as the view command makes one; the folder of
            // an instance that is gone goes once the window has shown.
            const auto view = makePrivateSubdir(QStringLiteral("view-"));
            QFile copy(view.value() + QStringLiteral("/copy.txt"));
            if (!copy.open(QIODevice::WriteOnly))
                std::exit(12);
            copy.close();
            const QString dead = QString::fromLocal8Bit(argv[3]) + QStringLiteral("/paneflux/instance-dead01");
            if (!QTest::qWaitFor([&] { return !QFileInfo::exists(dead); }, 10000))
                std::exit(13);
            shell.menu()->action(QStringLiteral("terminate:"))->trigger();
        } else if (mode == "terminal-busy" || mode == "terminal-idle") {
            // A terminal window whose shell runs a program: Quit asks, and
            // Cancel keeps the program; an idle shell asks nothing.
            auto &terminals = zOrazController::sharedInstance();
            QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
            bookmark.insert(termkeys::Command, QStringLiteral("/bin/bash --norc --noprofile"));
            auto session = terminals.launchBookmark(bookmark, nullptr);
            if (!session)
                std::exit(9);
            PTYSession *s = session.value();
            if (mode == "terminal-busy") {
                s->insertText(QStringLiteral("sleep 60\r"));
                if (!QTest::qWaitFor([&] { return s->runsMoreThanShell(); }, 10000))
                    std::exit(10);
                answerQuestion(QStringLiteral("Cancel"));
                shell.menu()->action(QStringLiteral("terminate:"))->trigger();
                if (!s->runsMoreThanShell())
                    std::exit(11);
                std::printf("kept\n");
                std::fflush(stdout);
                answerQuestion(QStringLiteral("Quit"));
            } else if (!QTest::qWaitFor([&] { return s->SHELL() && s->SHELL()->firstOutput(); }, 10000)) {
                std::exit(10);
            }
            shell.menu()->action(QStringLiteral("terminate:"))->trigger();
        }
    });
    return app.exec();
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In the real composition every command a user can choose reaches its
    // service, or says in the fading warning that it is not there yet; a
    // local operation's window stays above the main window.
    void commandsReachTheirServiceOrSaySo()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("f.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("text");
        f.close();
        QVERIFY(QDir(dir.path()).mkdir("sub"));

        Composition::installServices();
        ApplicationShell shell;
        shell.start();
        PfWindow *w = shell.window();
        QTRY_VERIFY(w->isVisible());
        w->activateWindow();
        QApplication::setActiveWindow(w);
        MyTableView *p = w->left()->panel();
        // Column widths at start, at the default width, again after a font
        // change, and in the narrower panel a side drawer leaves (a 1,000 px
        // window's panel is as wide as a 1,200 px one's with the drawer
        // open), with month names and numeric dates: names get what the
        // others do not strictly need first (sizes whole, dates at least
        // without their time, kinds down to their header), and no column is
        // cut while the panel has room for it. A width the user chose is
        // kept when the window is resized; the others are fitted again.
        prefs::ShowsKind.set(true);
        w->resize(1200, 760);
        QTRY_VERIFY(p->width() > 100);
        UserDefaults::standard().setInteger(QStringLiteral("PanefluxDateFormat"), 1);
        NotificationCenter::defaultCenter().post(keys::PanefluxDateFormatChanged);
        QHeaderView *h = p->header();
        // (At 16 points a month-name date alone takes half a narrow panel:
        // the columns may run past its edge then.)
        const auto fits = [p, h](bool inside = true) -> QString {
            const int w = p->viewport()->width();
            int right = 0;
            for (int c = 0; c < MyTableView::ColumnCount; ++c)
                if (!h->isSectionHidden(c))
                    right += p->columnWidth(c);
            const QString widths = QStringLiteral("(%1 %2 %3 %4 in %5)")
                                       .arg(p->columnWidth(0)).arg(p->columnWidth(1)).arg(p->columnWidth(2)).arg(p->columnWidth(3)).arg(w);
            if (right > w && inside)
                return QStringLiteral("the columns run %1 px past the panel's edge ").arg(right - w) + widths;
            for (int c : {MyTableView::NameColumn, MyTableView::SizeColumn, MyTableView::DateColumn})
                // (Names shown whole need no more than their own width.)
                if (p->columnWidth(c) < p->readableWidth(c)
                    && !(c == MyTableView::NameColumn && p->columnWidth(c) >= p->fittingWidth(c)))
                    return QStringLiteral("column %1 is narrower than it is read at ").arg(c) + widths;
            const bool namesCut = p->columnWidth(MyTableView::NameColumn) < p->fittingWidth(MyTableView::NameColumn);
            for (int c : {MyTableView::DateColumn, MyTableView::KindColumn}) {
                if (namesCut && p->columnWidth(c) > p->readableWidth(c))
                    return QStringLiteral("names are cut while column %1 keeps more than it needs ").arg(c) + widths;
                if (p->columnWidth(c) < p->fittingWidth(c) && right < w)
                    return QStringLiteral("column %1 is cut but the panel has room ").arg(c) + widths;
            }
            return {};
        };
        w->resetColumnsForTable(p);
        QVERIFY(!h->isSectionHidden(MyTableView::KindColumn));
        for (const auto &[windowWidth, dateFormat] : {std::pair{1200, 1}, std::pair{1000, 0}}) {
            w->resize(windowWidth, 760);
            UserDefaults::standard().setInteger(QStringLiteral("PanefluxDateFormat"), dateFormat);
            NotificationCenter::defaultCenter().post(keys::PanefluxDateFormatChanged);
            QApplication::processEvents(); // the new width is laid out
            QCOMPARE(fits(), QString());
            const int dateAt12 = p->readableWidth(MyTableView::DateColumn);
            p->setFontSize(16);
            QCOMPARE(fits(false), QString());
            QVERIFY(p->readableWidth(MyTableView::DateColumn) > dateAt12);
            p->setFontSize(12);
            QCOMPARE(fits(), QString());
        }
        // Long everyday names that differ near their end stay apart at
        // 1,000 px and wider: the name column, cut in its middle, still
        // shows what tells them apart; widening the window widens it first.
        {
            QTemporaryDir long_;
            QStringList names;
            for (const char *v : {"A", "B", "C"})
                names << QStringLiteral("five_year_financial_report_2024_final_version_%1.rar").arg(QLatin1String(v));
            for (int i = 1; i <= 12; ++i)
                names << QStringLiteral("holiday_photo_2024_summer_beach_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            for (const QString &n : names) {
                QFile f(long_.filePath(n));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
            p->displayLocation(long_.path());
            QTRY_VERIFY(!p->isListing() && p->indexOfPath(long_.filePath(names.last())) >= 0);
            const int margins = 2 * (p->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, p) + 1);
            int nameBefore = 0;
            for (const int windowWidth : {1000, 1200, 1280}) {
                w->resize(windowWidth, 760);
                QApplication::processEvents();
                // (The columns are fitted again once the new width is laid out.)
                QTRY_COMPARE(fits(), QString());
                const int name = p->columnWidth(MyTableView::NameColumn);
                QVERIFY2(name >= nameBefore, qPrintable(QStringLiteral("%1 px at %2").arg(name).arg(windowWidth)));
                nameBefore = name;
                const int room = name - p->iconSize().width() - 8 - margins;
                QSet<QString> shown;
                for (const QString &n : names)
                    shown.insert(QFontMetrics(p->font()).elidedText(n, Qt::ElideMiddle, room));
                QVERIFY2(shown.size() == names.size(), qPrintable(QStringList(shown.values()).join(QLatin1Char(' '))));
            }
            w->resize(1200, 760);
            p->displayLocation(dir.path());
            QTRY_COMPARE(p->getDisplayPath(), dir.path());
        }
        const auto dragDivider = [h](int column, int by) {
            const QPoint edge(h->sectionViewportPosition(column) + h->sectionSize(column) - 1, h->height() / 2);
            QTest::mousePress(h->viewport(), Qt::LeftButton, {}, edge);
            QTest::mouseMove(h->viewport(), edge + QPoint(by / 2, 0));
            QTest::mouseMove(h->viewport(), edge + QPoint(by, 0));
            QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, edge + QPoint(by, 0));
        };
        const int userDate = p->columnWidth(MyTableView::DateColumn) + 40;
        dragDivider(MyTableView::DateColumn, 40);
        QCOMPARE(p->columnWidth(MyTableView::DateColumn), userDate);
        w->resize(1250, 760);
        QApplication::processEvents();
        QCOMPARE(p->columnWidth(MyTableView::DateColumn), userDate);
        w->resize(1200, 760);
        QApplication::processEvents();
        QCOMPARE(p->columnWidth(MyTableView::DateColumn), userDate);
        // The drives list shows each volume's free space in Size, uncut;
        // back in a folder the column is as narrow as sizes need.
        p->displayLocation(dir.path());
        QTRY_COMPARE(p->getDisplayPath(), dir.path());
        const int sizeInFolder = p->columnWidth(MyTableView::SizeColumn);
        p->showDrives();
        QTRY_VERIFY(p->model()->rowCount() > 0);
        const int margins = 2 * (p->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, p) + 1);
        for (int row = 0; row < p->model()->rowCount(); ++row) {
            const QString free = p->model()->index(row, MyTableView::SizeColumn).data().toString();
            QVERIFY2(QFontMetrics(p->font()).horizontalAdvance(free) + margins <= p->columnWidth(MyTableView::SizeColumn),
                     qPrintable(free));
        }
        p->setFocus();
        p->displayLocation(dir.path());
        QTRY_COMPARE(p->columnWidth(MyTableView::SizeColumn), sizeInFolder);
        QTRY_VERIFY(p->indexOfPath(dir.filePath("f.txt")) >= 0);
        p->selectRow(p->indexOfPath(dir.filePath("f.txt")), false);
        w->right()->panel()->displayLocation(dir.filePath("sub"));
        QTRY_COMPARE(w->right()->panel()->getDisplayPath(), dir.filePath("sub"));
        p->setFocus();
        QCOMPARE(w->currentPanel(), p);

        // Compress opens the Compress dialog proposing an archive beside
        // the file; Cancel closes it.
        shell.commands()->revalidate();
        shell.commands()->action("Compress:")->trigger();
        QTRY_VERIFY(KSCompressDialog::sharedInstance() && KSCompressDialog::sharedInstance()->isVisible());
        QCOMPARE(KSCompressDialog::sharedInstance()->pathField()->text(), dir.filePath("f.zip"));
        KSCompressDialog::sharedInstance()->performCancel();
        QTRY_VERIFY(!KSCompressDialog::sharedInstance());
        // Decompress on a file no archive class claims says so and makes
        // nothing.
        const QStringList entries = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QString said;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                said = box->text();
                box->accept();
            }
        });
        poll.start();
        shell.commands()->action("Decompress:")->trigger();
        poll.stop();
        QVERIFY2(said.contains(QString::fromUtf8("\u201cf.txt\u201d cannot be decompressed")), qPrintable(said));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);

        // View and Edit open the viewer and the editor on the selected file.
        for (const auto &[name, title] : QList<std::pair<QString, QString>>{{"View:", "f.txt[*] - Viewer"},
                                                                             {"Edit:", "f.txt[*] - Editor"}}) {
            shell.commands()->revalidate();
            QAction *a = shell.commands()->action(name);
            QVERIFY2(a && a->isEnabled(), qPrintable(name));
            a->trigger();
            QWidget *opened = nullptr;
            QTRY_VERIFY((opened = [&]() -> QWidget * {
                for (QWidget *t : QApplication::topLevelWidgets())
                    if (t->isVisible() && t->windowTitle() == title)
                        return t;
                return nullptr;
            }()));
            opened->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            p->setFocus();
        }
        // Get Info is there: its panel opens for the selected file.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        shell.commands()->revalidate();
        shell.commands()->action("Rename:")->trigger();
        QWidget *info = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (!before.contains(t) && t->isVisible())
                    info = t;
            return info != nullptr;
        }());
        // Ctrl+W closes the Get Info window, not the main window's only tab
        // (which would close the main window).
        QApplication::setActiveWindow(info);
        QTRY_COMPARE(QApplication::activeWindow(), info);
        QWidget *infoFocus = info->focusWidget() ? info->focusWidget() : info;
        QTest::keyClick(infoFocus, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!info->isVisible());
        QVERIFY(w->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w->activateWindow();
        QApplication::setActiveWindow(w);
        p->setFocus();
        // F9: a terminal window with a shell.
        shell.menu()->action("ShowTerminal:")->trigger();
        QWidget *terminal = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (t->objectName() == QLatin1String("TerminalWindow") && t->isVisible())
                    terminal = t;
            return terminal != nullptr;
        }());
        terminal->setAttribute(Qt::WA_DeleteOnClose, false);
        delete terminal; // ends its shell

        // New Folder: made in the focused panel's folder, then renamed in place.
        shell.commands()->revalidate();
        QAction *newFolder = shell.commands()->action("makeNewFolder:");
        QVERIFY(newFolder && newFolder->isEnabled());
        newFolder->trigger();
        QTRY_VERIFY(QFileInfo(dir.filePath("Untitled Folder")).isDir());
        QTRY_VERIFY(p->isEditingName());
        QTest::keyClick(p->nameEditor(), Qt::Key_Escape);

        // Copy: the operation window is the main window's transient child,
        // its focus on the default button.
        p->setFocus();
        p->selectRow(p->indexOfPath(dir.filePath("f.txt")), false);
        shell.commands()->revalidate();
        shell.commands()->action("Copy:")->trigger();
        QWidget *op = nullptr;
        QTRY_VERIFY((op = [] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (t->objectName() == "DynamicOperation" && t->isVisible())
                    return t;
            return static_cast<QWidget *>(nullptr);
        }()));
        QVERIFY(op->windowHandle());
        QCOMPARE(op->windowHandle()->transientParent(), w->windowHandle());
        QVERIFY(pftest::staysAbove(op, w));
        QVERIFY(qobject_cast<QPushButton *>(op->focusWidget()));
        QTest::keyClick(op->focusWidget(), Qt::Key_Return); // OK
        QTRY_VERIFY(QFileInfo::exists(dir.filePath("sub/f.txt")));

        // The View menu's toggles act on the panels.
        QFile hidden(dir.filePath(".secret"));
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.close();
        p->updateLocation(dir.path());
        QTRY_VERIFY(p->indexOfPath(dir.filePath("sub")) >= 0);
        QVERIFY(p->indexOfPath(dir.filePath(".secret")) < 0);
        shell.menu()->action("ShowHidden:")->trigger();
        QTRY_VERIFY(p->indexOfPath(dir.filePath(".secret")) >= 0);
        shell.menu()->action("ShowHidden:")->trigger();
        QTRY_VERIFY(p->indexOfPath(dir.filePath(".secret")) < 0);
        for (const auto &[name, column] : {std::pair{"ShowDate:", int(MyTableView::DateColumn)},
                                           std::pair{"ShowKind:", int(MyTableView::KindColumn)}}) {
            const bool before = p->isColumnHidden(column);
            shell.menu()->action(name)->trigger();
            QCOMPARE(p->isColumnHidden(column), !before);
            QCOMPARE(w->right()->panel()->isColumnHidden(column), !before);
            shell.menu()->action(name)->trigger();
            QCOMPARE(p->isColumnHidden(column), before);
        }

        // Swapping: the right folder shown on the left, and back.
        shell.menu()->action("swapLeft:")->trigger();
        QTRY_COMPARE(p->getDisplayPath(), dir.filePath("sub"));
        p->displayLocation(dir.path());
        QTRY_COMPARE(p->getDisplayPath(), dir.path());
        shell.menu()->action("swapRight:")->trigger();
        QTRY_COMPARE(w->right()->panel()->getDisplayPath(), dir.path());
    }

    // Temporary copies never outlive their instance: Quit removes the
    // instance's folder, and a start removes the folders of instances that
    // ended without doing so (a kill, a log-out), never those of one that
    // still runs.
    void temporaryCopiesGo()
    {
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString root = runtime.path() + "/paneflux";
        QVERIFY(QDir().mkpath(root + "/instance-dead01/view-abc123") && QDir().mkpath(root + "/instance-live01"));
        QVERIFY(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcess holder; // a running instance
        holder.start("sh", {"-c", "exec 9<\"$1\"; flock 9; echo held; exec sleep 60", "sh", root + "/instance-live01"});
        QVERIFY(holder.waitForReadyRead(5000));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), "temporaries", runtime.path()});
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(pftest::scaledTimeout(30000));
        if (!ended)
            child.kill();
        holder.kill();
        holder.waitForFinished();
        QVERIFY2(ended && child.exitCode() == 0, child.readAllStandardError().right(4000).constData());
        QCOMPARE(QDir(root).entryList({"instance-*", ".instance-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"instance-live01"});
    }

    // An edit of a server file that a killed instance never sent: the
    // start offers it; Later keeps the offer for the next start; only Show
    // in Panel (or Open) ends it.
    void recoveredEditOfferedUntilOpened()
    {
        const QString dead = privateTempDir().value() + "/instance-kill03";
        QVERIFY(QDir().mkpath(dead + "/edit-ffffff"));
        const QByteArray copy = QFile::encodeName(dead) + "/edit-ffffff/page.html";
        QFile f(QFile::decodeName(copy));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("<p>old</p>") > 0);
        f.close();
        QVERIFY(editrecovery::noteFetched(copy, "ftp://me@example.org/page.html"));
        QVERIFY(f.open(QIODevice::Append) && f.write("<p>new</p>") > 0);
        f.close();
        const auto tidy = qScopeGuard([] { QDir(editrecovery::recoveryFolder()).removeRecursively(); });

        Composition::installServices();
        ApplicationShell shell;
        shell.start();
        QTRY_VERIFY(shell.window()->isVisible());
        const auto press = [&](const QString &title) -> QString {
            QMessageBox *box = nullptr;
            if (!QTest::qWaitFor([&] {
                    box = shell.window()->findChild<QMessageBox *>(QStringLiteral("RecoveredEdits"));
                    return box && box->isVisible();
                }, 20000))
                return QStringLiteral("no offer");
            for (QAbstractButton *b : box->buttons())
                if (b->text() == title) {
                    b->click();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return QString();
                }
            return QStringLiteral("no button ") + title;
        };
        // The start's offer, put off.
        QCOMPARE(press(QStringLiteral("Later")), QString());
        const QList<editrecovery::Kept> kept = editrecovery::unannounced();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().origin, QStringLiteral("ftp://me@example.org/page.html"));
        // The next start offers it again; shown in a panel, it is not
        // offered any more.
        shell.announceRecoveredEdits(kept);
        QCOMPARE(press(QStringLiteral("Show in Panel")), QString());
        QVERIFY(editrecovery::unannounced().isEmpty());
        QTRY_COMPARE(shell.window()->currentPanel()->getRawPath(),
                     kept.first().path.left(kept.first().path.lastIndexOf('/')));
    }

    void quitEndsTheProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("output");
        QTest::newRow("Ctrl+Q") << "shortcut" << "";
        QTest::newRow("File > Quit") << "menu" << "";
        QTest::newRow("last window's close") << "close" << "";
        QTest::newRow("no window left brings it back") << "close-then-other" << "back\n";
        QTest::newRow("Cancel keeps it, then Quit ends it") << "cancel-then-close" << "asked\nkept\nasked\n";
        QTest::newRow("a program in a terminal asks") << "terminal-busy" << "asked\nkept\nasked\n";
        QTest::newRow("an idle terminal shell does not") << "terminal-idle" << "";
    }
    void quitEndsTheProcess()
    {
        QFETCH(QString, mode);
        QFETCH(QString, output);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
        QVERIFY(child.waitForStarted());
        // The whole application starts and ends in the child, and its
        // leak check runs at the end: several times slower under the
        // sanitizers.
        const bool ended = child.waitForFinished(pftest::scaledTimeout(30000));
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, qPrintable(child.readAllStandardError()));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // A failing child says why (a sanitizer's report, a warning).
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().right(4000).constData());
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), output);
    }
};

int main(int argc, char **argv)
{
    pftest::setUpPrivateEnvironment();
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestApplication tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_application.moc"
