#include "pftest.h"

#include "services/commandline.h"
#include "app/ui/composition.h"
#include "base/userdefaults.h"
#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazprofilemgrs.h"
#include "base/encodings.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/ptytabview.h"
#include "terminal/ui/ptytextview.h"
#include "terminal/ui/zoconfigpanel.h"
#include "terminal/ui/zorazcontroller.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QMimeData>
#include <QScreen>
#include <QToolBar>
#include <QTreeView>
#include <QResizeEvent>
#include <QWindow>

#include <cmath>
#include <functional>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace pf;

namespace {

QString screenText(const PTYSession *s)
{
    QString out;
    if (!s || !s->SCREEN())
        return out;
    for (int l = 0; l < s->SCREEN()->numberOfLines(); ++l)
        out += s->SCREEN()->lineText(l) + QLatin1Char('\n');
    return out;
}

bool waitFor(const PTYSession *s, const QString &marker, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!screenText(s).contains(marker)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The rows of the screen (not the scrollback), trailing blanks dropped.
QStringList screenRows(const PTYSession *s)
{
    QStringList out;
    const VT100Screen *sc = s->SCREEN();
    for (int l = sc->numberOfLines() - sc->height(); l < sc->numberOfLines(); ++l)
        out << sc->lineText(l);
    return out;
}

int scrollbackLines(const PTYSession *s)
{
    return s->SCREEN()->numberOfLines() - s->SCREEN()->height();
}

bool alive(int pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

// A session running bash without start files, prompt "$ ", in window (a
// new window of the controller when nullptr).
PTYSession *bashIn(PseudoTerminal *window)
{
    auto &c = zOrazController::sharedInstance();
    QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
    bookmark.insert(termkeys::Command, QStringLiteral("/bin/bash --norc --noprofile"));
    bookmark.insert(termkeys::Name, QStringLiteral("test"));
    auto r = c.launchBookmark(bookmark, window);
    if (!r)
        return nullptr;
    PTYSession *s = r.value();
    s->insertText(QStringLiteral("PS1='$ '; export PS1\r"));
    return s;
}

// A session whose program writes nothing and ignores window-size changes,
// so that the test alone writes to its screen.
PTYSession *quietIn(PseudoTerminal *window)
{
    QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
    bookmark.insert(termkeys::Command, QStringLiteral("/bin/sleep 600"));
    bookmark.insert(termkeys::Name, QStringLiteral("quiet"));
    auto r = zOrazController::sharedInstance().launchBookmark(bookmark, window);
    return r ? r.value() : nullptr;
}

// The window system reports a size for the window, as it does when it
// answers a resize (perhaps late, or one asked for earlier).
void windowSystemReports(QWidget *w, const QSize &size)
{
    w->windowHandle()->setGeometry(QRect(w->geometry().topLeft(), size));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Calls back for every event of one type that reaches an object.
class EventTap : public QObject {
public:
    EventTap(QObject *target, QEvent::Type type, std::function<void(QEvent *)> call)
        : m_type(type), m_call(std::move(call))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == m_type)
            m_call(e);
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void(QEvent *)> m_call;
};

// The rows the view shows.
QStringList shownRows(const PTYSession *s, const PTYTextView *v)
{
    QStringList out;
    for (int i = 0; i < v->visibleLines() && v->firstVisibleLine() + i < s->SCREEN()->numberOfLines(); ++i)
        out << s->SCREEN()->lineText(v->firstVisibleLine() + i);
    return out;
}

// A 132-column frame drawn as a test program draws it: the switch to 132
// columns, then rows of '*' and '+' reaching the last column, in chunks as
// output arrives.
QList<QByteArray> frameChunks(int rows)
{
    const auto at = [](int row, int column) -> QByteArray { return "\033[" + QByteArray::number(row) + ';' + QByteArray::number(column) + 'H'; };
    QList<QByteArray> chunks{"\033[?3h" + at(1, 1) + QByteArray(132, '*')};
    QByteArray sides, inner;
    for (int r = 2; r < rows; ++r)
        sides += at(r, 1) + '*' + at(r, 132) + '*';
    chunks << sides << at(rows, 1) + QByteArray(132, '*') + at(2, 2) + QByteArray(130, '+') + at(rows - 1, 2) + QByteArray(130, '+');
    for (int r = 3; r < rows - 1; ++r)
        inner += at(r, 2) + '+' + at(r, 131) + '+';
    chunks << inner + at(rows / 2, 60) + "middle";
    return chunks;
}

QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

void closeAll()
{
    for (PseudoTerminal *w : zOrazController::sharedInstance().terminals()) {
        QPointer<PseudoTerminal> p(w);
        w->close();
    }
    QTRY_VERIFY(zOrazController::sharedInstance().terminals().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        PreferencePanel::sharedInstance();
        // No alerts in tests: the close question answers OK unless a test says otherwise.
        PseudoTerminal::setCloseQuestionForTests([](PseudoTerminal *) { return true; });
    }
    void cleanup() { closeAll(); }

    void supportFolderMadeOnFirstUse()
    {
        zOrazController::sharedInstance();
        QVERIFY(QFileInfo(zOrazController::supportDirectory()).isDir());
        QVERIFY(zOrazController::supportDirectory().endsWith(QLatin1String("/paneflux/zOraz")));
    }

    // newSession opens a window when there is none, a tab of the current one otherwise.
    void newSessionAndWindows()
    {
        auto &c = zOrazController::sharedInstance();
        QVERIFY(!c.currentTerminal());
        PTYSession *first = bashIn(nullptr);
        QVERIFY(first);
        PseudoTerminal *w = c.currentTerminal();
        QVERIFY(w);
        QCOMPARE(w->currentSession(), first);
        PTYSession *second = bashIn(w);
        QCOMPARE(c.currentTerminal(), w);
        QCOMPARE(w->sessionCount(), 2);
        QCOMPARE(w->currentSession(), second);
        QVERIFY(waitFor(second, QStringLiteral("$ ")));
        // The tab label reads its position and the name.
        QCOMPARE(w->tabView()->labelAt(1), QStringLiteral("2: test"));
        // A second window; cycling wraps.
        PTYSession *other = bashIn(nullptr);
        PseudoTerminal *w2 = c.currentTerminal();
        QVERIFY(w2 != w);
        QCOMPARE(w2->currentSession(), other);
        QCOMPARE(c.terminals(), (QList<PseudoTerminal *>{w, w2}));
        c.nextTerminal();
        QCOMPARE(c.currentTerminal(), w);
        c.previousTerminal();
        QCOMPARE(c.currentTerminal(), w2);
        // Closing the current window leaves no current terminal.
        w2->close();
        QVERIFY(!c.currentTerminal());
        QCOMPARE(c.terminals(), QList<PseudoTerminal *>{w});
        // Inserting a window the list holds changes nothing.
        c.insertInTerminals(w, 0);
        QCOMPARE(c.terminals().size(), 1);
    }

    void workingDirectoryAndHome()
    {
        QTemporaryDir dir;
        QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
        bookmark.insert(termkeys::Command, QStringLiteral("/bin/sh -c \"pwd; echo PWD=$PWD; sleep 30\""));
        bookmark.insert(termkeys::WorkingDirectory, dir.path());
        auto r = zOrazController::sharedInstance().launchBookmark(bookmark, nullptr);
        QVERIFY(r);
        QVERIFY(waitFor(r.value(), QStringLiteral("PWD=") + dir.path()));
        bookmark.remove(termkeys::WorkingDirectory);
        r = zOrazController::sharedInstance().launchBookmark(bookmark, nullptr);
        QVERIFY(r);
        QVERIFY(waitFor(r.value(), QStringLiteral("PWD=") + QDir::homePath()));
    }

    // The command line's sequence: new session, auto-close, bash as its only
    // child; `exit` closes the session and its window.
    void commandLineSequence()
    {
        auto &c = zOrazController::sharedInstance();
        QVERIFY(c.newSession());
        QPointer<PseudoTerminal> w = c.currentTerminal();
        QVERIFY(w);
        PTYSession *s = w->currentSession();
        const int firstChild = s->SHELL()->pid();
        QVERIFY(alive(firstChild));
        s->setAutoClose(true);
        QVERIFY(w->startProgram(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile")}));
        QVERIFY(s->SHELL()->pid() != firstChild);
        QVERIFY(!alive(firstChild)); // ended and reaped
        QVERIFY(!s->exited());        // that end is not reported
        s->insertText(QStringLiteral("echo RUN$((6*7))\r"));
        QVERIFY(waitFor(s, QStringLiteral("RUN42")));
        const int bash = s->SHELL()->pid();
        s->insertText(QStringLiteral("exit\r"));
        QTRY_VERIFY(!w);
        QVERIFY(!alive(bash));
        QVERIFY(!c.currentTerminal());
    }

    // Through the application's composition: a typed command runs in a
    // terminal window in the panel's folder.
    void commandLineRunsInPanelFolder()
    {
        Composition::installServices();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a b (c) 'q' \"d\"; $(touch z)"));
        QVERIFY(QDir().mkpath(folder));
        const Result<QString> start = CommandLine::startFileFolder();
        QVERIFY(start);
        QVERIFY(CommandLine::runInTerminal(QStringLiteral("pwd > where.txt"), QFile::encodeName(folder), CommandLine::LocalFolderMode,
                                           start.value(), TerminalService::current()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + QStringLiteral("/where.txt")).exists(), 20000);
        QTRY_COMPARE(pftest::readFixture(folder + QStringLiteral("/where.txt")), QFile::encodeName(folder) + '\n');
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/z")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/z")));
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(w);
        QCOMPARE(w->sessionCount(), 1);
        QVERIFY(w->currentSession()->autoClose());
    }

    void slotsAreReused()
    {
        QVERIFY(bashIn(nullptr));
        PseudoTerminal *w0 = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(bashIn(nullptr));
        PseudoTerminal *w1 = zOrazController::sharedInstance().currentTerminal();
        QCOMPARE(w0->frameName(), QStringLiteral("zOraz Window 0"));
        QCOMPARE(w1->frameName(), QStringLiteral("zOraz Window 1"));
        w0->close();
        QVERIFY(bashIn(nullptr));
        QCOMPARE(zOrazController::sharedInstance().currentTerminal()->frameName(), QStringLiteral("zOraz Window 0"));
        // The frame is remembered under the slot's name.
        w1->close();
        QVERIFY(UserDefaults::standard().objectForKey(QStringLiteral("zOraz Window 1")).toList().size() == 4);
    }

    // HideTab on: one session shows no bar, two show it, back to one hides it.
    void hideTabOneTwoOne()
    {
        QVERIFY(PreferencePanel::sharedInstance().hideTab());
        PTYSession *a = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QCOMPARE(w->tabView()->tabViewType(), 4);
        QVERIFY(!w->tabView()->bar()->isVisible());
        const int oneTabHeight = w->height();
        PTYSession *b = bashIn(w);
        QCOMPARE(w->tabView()->tabViewType(), PreferencePanel::sharedInstance().tabViewType());
        QVERIFY(w->tabView()->bar()->isVisible());
        QVERIFY(w->height() > oneTabHeight); // room for the bar
        w->closeSession(b);
        QCOMPARE(w->tabView()->tabViewType(), 4);
        QVERIFY(!w->tabView()->bar()->isVisible());
        QCOMPARE(w->currentSession(), a);
        // Closing the only session closes the window.
        QPointer<PseudoTerminal> p(w);
        w->closeSession(a);
        QTRY_VERIFY(!p);
    }

    // With PromptOnClose, closing asks only when it would end more than an
    // idle shell: a program running in the shell, or a child that is no
    // shell; Cancel keeps the window and every session.
    void promptOnCloseAsksWhenAProgramRuns()
    {
        QVERIFY(PreferencePanel::sharedInstance().promptOnClose());
        PTYSession *a = bashIn(nullptr);
        QPointer<PseudoTerminal> w = zOrazController::sharedInstance().currentTerminal();
        PTYSession *b = bashIn(w);
        PTYSession *c = bashIn(w);
        QVERIFY(waitFor(a, QStringLiteral("$ ")) && waitFor(b, QStringLiteral("$ ")) && waitFor(c, QStringLiteral("$ ")));
        const int pa = a->SHELL()->pid(), pb = b->SHELL()->pid();
        int asked = 0;
        bool answer = false;
        PseudoTerminal::setCloseQuestionForTests([&](PseudoTerminal *) { ++asked; return answer; });
        // Idle shells: the current session closes without a question.
        QVERIFY(!a->runsMoreThanShell());
        QCOMPARE(w->currentSession(), c);
        QVERIFY(w->closeCurrentSession());
        QCOMPARE(asked, 0);
        QCOMPARE(w->sessionCount(), 2);
        // A program in a session that is not the current one: closing the
        // window asks, and Cancel keeps it all.
        a->insertText(QStringLiteral("sleep 60\r"));
        QTRY_VERIFY_WITH_TIMEOUT(a->runsMoreThanShell(), 20000); // the shell starts the program on a busy machine too
        QVERIFY(!w->close());
        QCOMPARE(asked, 1);
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->sessionCount(), 2);
        QVERIFY(alive(pa) && alive(pb));
        // Closing that session asks too.
        w->setCurrentSession(a);
        QVERIFY(!w->closeCurrentSession());
        QCOMPARE(asked, 2);
        QCOMPARE(w->sessionCount(), 2);
        // A bookmark whose child is no shell counts from the start.
        QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
        bookmark.insert(termkeys::Command, QStringLiteral("/bin/sleep 60"));
        auto d = zOrazController::sharedInstance().launchBookmark(bookmark, w);
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(d.value()->runsMoreThanShell(), 20000);
        QVERIFY(!w->closeCurrentSession());
        QCOMPARE(asked, 3);
        // The program ended (Ctrl-C): the shell is idle again.
        answer = true;
        QVERIFY(w->closeCurrentSession());
        QCOMPARE(asked, 4);
        a->writeTask(QByteArray("\x03"));
        QTRY_VERIFY_WITH_TIMEOUT(!a->runsMoreThanShell(), 20000);
        QVERIFY(w->close());
        QCOMPARE(asked, 4);
        PseudoTerminal::setCloseQuestionForTests([](PseudoTerminal *) { return true; });
        QTRY_VERIFY(!w);
        QTRY_VERIFY(!alive(pa) && !alive(pb));
    }

    // The Bigger item's keys as the keyboard reports them: "+" is shifted on
    // many layouts, and Ctrl+Shift with that key comes as Ctrl+Shift+=
    // (where "+" has a key of its own, as Ctrl+Shift++). The font grows;
    // the shell gets nothing.
    void biggerKeysReachTheWindow()
    {
        PTYSession *s = bashIn(nullptr);
        QPointer<PseudoTerminal> w = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(waitFor(s, QStringLiteral("$ ")));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QApplication::setActiveWindow(w);
        PTYTextView *v = w->currentView();
        v->setFocus();
        QTRY_VERIFY(v->hasFocus());
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
        } keys[] = {{Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier},
                    {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier}};
        for (const auto &k : keys) {
            const double size = w->terminalFont().pointSizeF();
            QTest::keyClick(v, k.key, k.mods);
            QTRY_VERIFY2(w->terminalFont().pointSizeF() > size, qPrintable(QKeySequence(k.key | k.mods).toString()));
        }
        s->insertText(QStringLiteral("echo end\r"));
        QVERIFY(waitFor(s, QStringLiteral("echo end")));
        const QStringList lines = screenText(s).split(QLatin1Char('\n'));
        const auto typed = std::find_if(lines.begin(), lines.end(), [](const QString &l) { return l.contains("echo end"); });
        // (The prompt may be redrawn on a row of its own as the grid
        // follows the new font: what matters is that no key got through.)
        QVERIFY2(typed->trimmed() == QLatin1String("$ echo end") || typed->trimmed() == QLatin1String("echo end"),
                 qPrintable(*typed));
    }

    void naming()
    {
        PTYSession *s = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        bashIn(w);
        w->selectSessionAtIndex(1);
        w->setCurrentSessionName(QString());
        QCOMPARE(w->currentSessionName(), QStringLiteral("bash #1"));
        QCOMPARE(w->windowTitle(), QStringLiteral("bash #1"));
        QCOMPARE(w->tabView()->labelAt(1), QStringLiteral("2: bash #1"));
        w->currentSession()->setAutoClose(false);
        w->currentSession()->SHELL()->sendSignal(SIGKILL);
        QTRY_VERIFY(w->currentSession()->exited());
        w->setCurrentSessionName(QString());
        QCOMPARE(w->currentSessionName(), QStringLiteral("Finish"));
        w->setCurrentSessionName(QStringLiteral("named"));
        QCOMPARE(w->currentSessionName(), QStringLiteral("named"));
        // A window still titled "window" (any case) takes the session's title.
        w->selectSessionAtIndex(0);
        QCOMPARE(w->currentSession(), s);
        w->setWindowTitle(QStringLiteral("WINDOW"));
        QVERIFY(w->startProgram(QStringLiteral("/bin/bash"), {QStringLiteral("--norc")}));
        QCOMPARE(w->windowTitle(), s->name());
        // Indexes outside the list are ignored.
        w->selectSessionAtIndex(5);
        w->selectSessionAtIndex(-1);
        QCOMPARE(w->currentSessionIndex(), 0);
    }

    void dragsBetweenAndWithinWindows()
    {
        PTYSession *a = bashIn(nullptr);
        PseudoTerminal *w1 = zOrazController::sharedInstance().currentTerminal();
        PTYSession *b = bashIn(w1);
        PTYSession *c = bashIn(w1);
        // Reorder: the first tab to the end.
        QVERIFY(PTYTabView::moveTab(w1->tabView(), 0, w1->tabView(), -1));
        QCOMPARE(w1->sessions(), (QList<PTYSession *>{b, c, a}));
        QCOMPARE(w1->tabView()->labelAt(2), QStringLiteral("3: test"));
        // On itself: refused, nothing changes.
        QVERIFY(!PTYTabView::moveTab(w1->tabView(), 1, w1->tabView(), 1));
        QCOMPARE(w1->sessions(), (QList<PTYSession *>{b, c, a}));
        // Into another window: the child goes with it, still running.
        PTYSession *d = bashIn(nullptr);
        PseudoTerminal *w2 = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(waitFor(c, QStringLiteral("$ ")));
        const int pid = c->SHELL()->pid();
        w1->selectSessionAtIndex(1);
        QVERIFY(PTYTabView::moveTab(w1->tabView(), 1, w2->tabView(), 0));
        QCOMPARE(w1->sessions(), (QList<PTYSession *>{b, a}));
        QCOMPARE(w1->currentSession(), b); // the neighbour before it was selected
        QCOMPARE(w2->sessions(), (QList<PTYSession *>{c, d}));
        QCOMPARE(c->parentWindow(), static_cast<PTYSessionWindow *>(w2));
        QVERIFY(alive(pid));
        c->insertText(QStringLiteral("echo MOVED$((2+3))\r"));
        QVERIFY(waitFor(c, QStringLiteral("MOVED5")));
        QVERIFY(w1->isVisible());
        // A hundred moves back and forth keep the child alive.
        for (int i = 0; i < 100; ++i) {
            PseudoTerminal *from = i % 2 ? w1 : w2;
            PseudoTerminal *to = i % 2 ? w2 : w1;
            QVERIFY(PTYTabView::moveTab(from->tabView(), from->tabView()->indexOfSession(c), to->tabView(), -1));
        }
        QVERIFY(alive(pid));
        QCOMPARE(c->SHELL()->pid(), pid);
        c->insertText(QStringLiteral("echo STILL$((1+1))\r"));
        QVERIFY(waitFor(c, QStringLiteral("STILL2")));
    }

    // A drop that does not come from a tab bar of this process is refused.
    void foreignDropsRefused()
    {
        bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        bashIn(w);
        auto *mime = new QMimeData;
        const qint32 index = 0;
        mime->setData(PTYTabView::kTabMimeType, QByteArray(reinterpret_cast<const char *>(&index), sizeof index));
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->tabView(), &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->tabView(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(w->sessionCount(), 2);
        delete mime;
    }

    void contextMenus()
    {
        PTYSession *a = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        const auto build = [&](bool newWindow) {
            auto *menu = new QMenu;
            menu->addAction(QStringLiteral("Copy"));
            w->menuForEvent(menu, newWindow);
            return menu;
        };
        std::unique_ptr<QMenu> m(build(false));
        QCOMPARE(titles(m.get()), (QStringList{"New Tab", "Bookmarks", "-", "Copy", "-", "Close", "Configure..."}));
        m.reset(build(true));
        QCOMPARE(titles(m.get()).first(), QStringLiteral("New Window"));
        bashIn(w);
        m.reset(build(false));
        QCOMPARE(titles(m.get()), (QStringList{"New Tab", "Select", "Bookmarks", "-", "Copy", "-", "Close", "Configure..."}));
        w->setSuppressContextualMenu(true);
        m.reset(build(false));
        QCOMPARE(titles(m.get()), QStringList{"Copy"});
        w->setSuppressContextualMenu(false);

        // The tab bar's menu: "Close" only over a tab, "Move to new window" with two or more.
        m.reset(w->tabView()->menuForEvent(QPoint(-50, -50)));
        QCOMPARE(titles(m.get()), QStringList{"Select"});
        const QPoint overFirst = w->tabView()->bar()->tabRect(0).center();
        m.reset(w->tabView()->menuForEvent(overFirst));
        QCOMPARE(titles(m.get()), (QStringList{"Select", "-", "Close", "Move to new window"}));
        QCOMPARE(titles(m->actions().first()->menu()), (QStringList{"1: test", "2: test"}));
        // Moving the first tab makes a window of it; it keeps running.
        const int pid = a->SHELL()->pid();
        m->actions().last()->trigger();
        PseudoTerminal *moved = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(moved != w);
        QCOMPARE(moved->sessions(), QList<PTYSession *>{a});
        QCOMPARE(w->sessionCount(), 1);
        QVERIFY(alive(pid));
        m.reset(w->tabView()->menuForEvent(w->tabView()->bar()->tabRect(0).center()));
        QVERIFY(!titles(m.get()).contains(QStringLiteral("Move to new window")));
    }

    void inputToAllSessions()
    {
        PTYSession *a = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        PTYSession *b = bashIn(w);
        QVERIFY(waitFor(a, QStringLiteral("$ ")) && waitFor(b, QStringLiteral("$ ")));
        w->setSendInputToAllSessions(true);
        b->insertText(QStringLiteral("echo ALL$((20+1))\r"));
        QVERIFY(waitFor(a, QStringLiteral("ALL21")));
        QVERIFY(waitFor(b, QStringLiteral("ALL21")));
        w->setSendInputToAllSessions(false);
        b->insertText(QStringLiteral("echo ONE$((30+1))\r"));
        QVERIFY(waitFor(b, QStringLiteral("ONE31")));
        QTest::qWait(200);
        QVERIFY(!screenText(a).contains(QStringLiteral("ONE31")));
    }

    void sizeInCellsAndScripting()
    {
        PTYSession *s = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(waitFor(s, QStringLiteral("$ ")));
        QCOMPARE(w->sizeIncrement(), QSize(w->charWidth(), w->charHeight()));
        w->setColumns(0);
        w->setRows(-1);
        QVERIFY(w->columns() > 0 && w->rows() > 0);
        w->resizeWindow(100, 30);
        QTRY_COMPARE(s->SCREEN()->width(), 100);
        QTRY_COMPARE(s->SCREEN()->height(), 30);
        s->insertText(QStringLiteral("echo SZ=$(stty size) C=$(tput cols)\r"));
        QVERIFY(waitFor(s, QStringLiteral("SZ=30 100 C=100")));
        // Larger and smaller fonts keep the grid.
        QFont twelve = w->terminalFont();
        twelve.setPointSizeF(12);
        w->setFont(twelve, w->terminalNAFont());
        const int height = w->charHeight();
        w->changeFontSize(true);
        QCOMPARE(w->terminalFont().pointSizeF(), 13.0);
        QVERIFY(w->charHeight() >= height);
        QTRY_COMPARE(s->SCREEN()->width(), 100);
        w->changeFontSize(false);
        QCOMPARE(w->terminalFont().pointSizeF(), 12.0);
        QCOMPARE(w->charHeight(), height);
        // Lookup by tty and name.
        QVERIFY(!s->tty().isEmpty());
        QCOMPARE(w->valueWithID(s->tty(), QStringLiteral("sessions")), s);
        QCOMPARE(w->valueWithID(s->tty(), QStringLiteral("terminals")), nullptr);
        QCOMPARE(w->valueWithName(s->name(), QStringLiteral("sessions")), s);
    }

    // Bigger and Smaller keep the grid: every line stays on its row (none
    // goes into the scrollback). A window that keeps its size (full screen)
    // gets another grid, as a resize by the user gives it: the lines stay.
    void fontSizeKeepsTheLines()
    {
        PTYSession *s = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(waitFor(s, QStringLiteral("$ ")));
        s->insertText(QStringLiteral("clear; seq 1 10\r"));
        QTRY_COMPARE(screenRows(s).mid(0, 11).join('|'), QStringLiteral("1|2|3|4|5|6|7|8|9|10|$"));
        const QStringList rows = screenRows(s);
        const int columns = w->columns(), height = w->rows(), back = scrollbackLines(s);
        for (bool larger : {false, true, true, false}) {
            const double size = w->terminalFont().pointSizeF();
            w->changeFontSize(larger);
            QCOMPARE(w->terminalFont().pointSizeF() > size, larger);
            QTest::qWait(50); // the window system's resize comes after
            QCOMPARE(s->SCREEN()->width(), columns);
            QCOMPARE(s->SCREEN()->height(), height);
            QCOMPARE(screenRows(s), rows);
            QCOMPARE(scrollbackLines(s), back);
        }

        w->showFullScreen();
        QTRY_VERIFY(w->isFullScreen());
        QTRY_VERIFY(s->SCREEN()->height() != height || s->SCREEN()->width() != columns);
        const int maxRows = s->SCREEN()->height();
        w->changeFontSize(false);
        QTRY_VERIFY(s->SCREEN()->height() > maxRows);
        QCOMPARE(w->rows(), s->SCREEN()->height());
        w->changeFontSize(true);
        QTRY_COMPARE(s->SCREEN()->height(), maxRows);
        QCOMPARE(screenRows(s).mid(0, 11), rows.mid(0, 11));
        QCOMPARE(scrollbackLines(s), back);
    }

    // ESC [ ? 3 h on a screen narrower than 132 columns: the window stays on
    // the screen (here with a smaller font); ESC [ ? 3 l gives back its place
    // and font.
    void columnSwitchKeepsTheWindowOnScreen()
    {
        PTYSession *s = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(waitFor(s, QStringLiteral("$ ")));
        const QRect available = w->screen()->availableGeometry();
        w->move(available.topLeft() + QPoint(100, 40));
        QTRY_COMPARE(w->frameGeometry().topLeft(), available.topLeft() + QPoint(100, 40));
        while (132 * w->charWidth() <= available.width()) // a font too wide for 132 columns here
            w->changeFontSize(true);
        const QRect before = w->geometry();
        const QFont font = w->terminalFont();
        QVERIFY(available.contains(w->frameGeometry()));
        s->insertText(QStringLiteral("printf '\\033[?3h'\r"));
        QTRY_COMPARE(s->SCREEN()->width(), 132);
        QCOMPARE(w->columns(), 132);
        QVERIFY2(available.contains(w->frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4").arg(w->frameGeometry().x()).arg(w->frameGeometry().y())
                                .arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
        QVERIFY(w->terminalFont().pointSizeF() < font.pointSizeF());
        s->insertText(QStringLiteral("printf '\\033[?3l'\r"));
        QTRY_COMPARE(s->SCREEN()->width(), 80);
        QCOMPARE(w->terminalFont(), font);
        QTRY_COMPARE(w->geometry(), before);
    }

    // The window system answers the window's resizes late and out of order:
    // the size before the 132-column switch, or one the switch asked for on
    // its way (a font too wide for the screen), comes while the program
    // draws. The grid the program switched to holds, and the screen is the
    // one drawn when no answer came in between.
    void columnSwitchHoldsThroughLateAnswers_data()
    {
        QTest::addColumn<QString>("late");   // "before" or "between": the late size
        QTest::addColumn<int>("lateAfter");  // chunk after which it comes
        QTest::addColumn<int>("answerAfter"); // chunk after which the size asked comes (-1: never)
        QTest::newRow("size before the switch") << QStringLiteral("before") << 0 << 2;
        QTest::newRow("size on the switch's way, mid-drawing") << QStringLiteral("between") << 1 << 3;
        QTest::newRow("size before, the asked one never") << QStringLiteral("before") << 0 << -1;
        // A window system that rounds the size to its own steps answers a
        // few pixels off the size asked for.
        QTest::newRow("size asked, a few pixels off") << QStringLiteral("off") << 1 << -1;
        // The answer to the switch's own size, rounded, after the switch
        // back to 80 columns has asked for another.
        QTest::newRow("size on the switch's way, rounded, late") << QStringLiteral("between-off") << 1 << 3;
    }
    void columnSwitchHoldsThroughLateAnswers()
    {
        QFETCH(QString, late);
        QFETCH(int, lateAfter);
        QFETCH(int, answerAfter);
        PTYSession *s = quietIn(nullptr);
        QVERIFY(s);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        while (132 * w->charWidth() <= w->screen()->availableGeometry().width()) // the switch takes smaller fonts
            w->changeFontSize(true);
        const int rows = s->SCREEN()->height();
        const QList<QByteArray> chunks = frameChunks(rows);

        for (const QByteArray &c : chunks)
            s->readTask(c);
        QCoreApplication::processEvents();
        QCOMPARE(s->SCREEN()->width(), 132);
        const QStringList drawn = screenRows(s);
        QCOMPARE(drawn.first(), QString(132, QLatin1Char('*')));
        QCOMPARE(drawn.at(rows - 2), QStringLiteral("*%1*").arg(QString(130, QLatin1Char('+'))));
        s->readTask("\033[?3l");
        QCOMPARE(s->SCREEN()->width(), 80);
        QTest::qWait(50);

        // Every size the window asks for during the switch.
        QList<QSize> asked;
        const QSize before = w->size();
        {
            EventTap tap(w, QEvent::Resize, [&](QEvent *e) { asked << static_cast<QResizeEvent *>(e)->size(); });
            s->readTask(chunks.first());
        }
        QVERIFY(asked.size() >= 2);
        const int nudge = w->currentView()->lineHeightPx() / 2;
        const QSize lateSize = late == QLatin1String("before")        ? before
                               : late == QLatin1String("off")         ? w->size() - QSize(1, nudge)
                               : late == QLatin1String("between-off") ? asked.first() - QSize(1, nudge)
                                                                      : asked.first();
        const QSize answer = w->size();
        QVERIFY(lateSize != answer);
        for (int i = 0; i < chunks.size(); ++i) {
            if (i > 0)
                s->readTask(chunks.at(i));
            if (i == lateAfter)
                windowSystemReports(w, lateSize);
            if (i == answerAfter)
                windowSystemReports(w, answer);
        }
        QTest::qWait(50);
        QCOMPARE(s->SCREEN()->width(), 132);
        QCOMPARE(w->columns(), 132);
        QCOMPARE(screenRows(s), drawn);
    }

    // Bigger and Smaller with output in the scrollback: the view shows the
    // screen's rows (the cursor's among them) right after the change, also
    // when the window system first reports the size from before.
    void fontChangesKeepTheScreenInView()
    {
        PTYSession *s = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(waitFor(s, QStringLiteral("$ ")));
        s->insertText(QStringLiteral("seq 1 80; clear; seq 1 10\r"));
        QTRY_COMPARE(screenRows(s).mid(0, 11).join('|'), QStringLiteral("1|2|3|4|5|6|7|8|9|10|$"));
        QVERIFY(scrollbackLines(s) >= 5);
        PTYTextView *v = w->currentView();
        // The view follows output as it paints.
        QTRY_COMPARE(shownRows(s, v), screenRows(s));
        for (bool larger : {false, false, true, true, false}) {
            const QSize before = w->size();
            w->changeFontSize(larger);
            QCOMPARE(shownRows(s, v), screenRows(s));
            const QSize answer = w->size();
            windowSystemReports(w, before);
            QCOMPARE(s->SCREEN()->height(), w->rows());
            windowSystemReports(w, answer);
            QCOMPARE(shownRows(s, v), screenRows(s));
            QCOMPARE(screenRows(s).mid(0, 11).join('|'), QStringLiteral("1|2|3|4|5|6|7|8|9|10|$"));
        }
    }

    // Windows open and grow within the screen's free area: a profile of more
    // rows than fit opens with the rows that fit; Bigger moves the window
    // back onto the screen and shows fewer rows and columns where it would
    // still not fit. The title that tells the grid's size follows a switch.
    void windowsStayOnTheScreen()
    {
        auto &displays = zOrazDisplayProfileMgr::singleInstance();
        const QString profile = displays.defaultProfileName();
        const int profileRows = displays.windowRowsForProfile(profile);
        displays.setWindowRows(200, profile);
        PTYSession *s = quietIn(nullptr);
        displays.setWindowRows(profileRows, profile);
        QVERIFY(s);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect available = w->screen()->availableGeometry();
        QTRY_VERIFY(available.contains(w->frameGeometry()));
        QVERIFY(w->rows() < 200);
        QCOMPARE(s->SCREEN()->height(), w->rows());
        QCOMPARE(w->currentView()->gridForViewport(), QSize(w->columns(), w->rows()));

        w->move(available.topLeft() + QPoint(available.width() / 3, available.height() / 3));
        for (int i = 0; i < 5; ++i) {
            const double size = w->terminalFont().pointSizeF();
            w->changeFontSize(true);
            QVERIFY(w->terminalFont().pointSizeF() > size);
            QVERIFY(available.contains(w->frameGeometry()));
            QCOMPARE(QSize(s->SCREEN()->width(), s->SCREEN()->height()), QSize(w->columns(), w->rows()));
            QCOMPARE(w->currentView()->gridForViewport(), QSize(w->columns(), w->rows()));
        }
        QVERIFY(w->columns() < 80);

        // The user's own resize, once the window system has had its time to
        // answer the font changes' sizes (an answer near one of them is
        // taken as that answer until then).
        QTest::qWait(3200);
        w->resize(w->width() - 2 * w->charWidth(), w->height());
        QTRY_COMPARE(w->windowTitle(), QStringLiteral("%1 (%2,%3)").arg(s->name()).arg(w->columns()).arg(w->rows()));
        s->readTask("\033[?3h");
        QCOMPARE(s->SCREEN()->width(), 132);
        QCOMPARE(w->windowTitle(), QStringLiteral("%1 (132,%2)").arg(s->name()).arg(w->rows()));

        // On until the smallest grid would not fit: the font stops growing
        // there, and the window stays within the screen.
        double largest = 0;
        for (int i = 0; i < 40; ++i) {
            w->changeFontSize(true);
            QVERIFY2(available.contains(w->frameGeometry()), qPrintable(QStringLiteral("after %1 more").arg(i + 1)));
            largest = std::max(largest, w->terminalFont().pointSizeF());
        }
        QCOMPARE(w->terminalFont().pointSizeF(), largest);
    }

    // A flag (two regional indicators) takes two cells, one each, as the
    // C library's wcwidth() and so the shell count them.
    void flagTakesTwoCells()
    {
        PTYSession *s = bashIn(nullptr);
        QVERIFY(waitFor(s, QStringLiteral("$ ")));
        s->insertText(QStringLiteral("printf 'A\\360\\237\\207\\251\\360\\237\\207\\252B\\n'\r"));
        const QString flag = QStringLiteral("A\U0001F1E9\U0001F1EAB");
        QVERIFY(waitFor(s, flag));
        const VT100Screen *sc = s->SCREEN();
        const int line = int(screenRows(s).indexOf(flag));
        QVERIFY(line >= 0);
        const VT100Cell *cells = sc->screenLines() + std::size_t(line) * std::size_t(sc->width());
        QCOMPARE(uint(cells[0].ch), uint('A'));
        QCOMPARE(uint(cells[1].ch), 0x1F1E9u);
        QCOMPARE(uint(cells[2].ch), 0x1F1EAu);
        QCOMPARE(uint(cells[3].ch), uint('B'));
    }

    void configurationPanel()
    {
        PTYSession *a = bashIn(nullptr);
        PseudoTerminal *w1 = zOrazController::sharedInstance().currentTerminal();
        QStringList alerts;
        ZOConfigPanelController::setAlertForTests([&](const QString &title, const QString &) { alerts << title; });
        w1->showConfigWindow();
        QPointer<ZOConfigPanelController> p = ZOConfigPanelController::instance();
        QVERIFY(p);
        QCOMPARE(p->window(), w1);
        QCOMPARE(p->CONFIG_COL->text(), QString::number(w1->columns()));
        QCOMPARE(p->CONFIG_NAME->text(), a->name());
        // The two transparency controls follow each other.
        p->CONFIG_TRANSPARENCY->setValue(30);
        QCOMPARE(p->CONFIG_TRANS2->value(), 30);
        QCOMPARE(w1->currentView()->transparencyValue(), 0.3);
        // A new background: alpha 0.7 in the session, opaque in the samples.
        p->setColor(17, QColor(200, 10, 10));
        QVERIFY(qAbs(w1->currentView()->effectiveBackground().alphaF() - 0.7) < 0.01);
        QCOMPARE(w1->currentView()->effectiveBackground().red(), 200);
        QCOMPARE(p->CONFIG_EXAMPLE->palette().color(QPalette::Window), QColor(200, 10, 10));
        // Wrong sizes are refused with the alert; the same size resizes nothing.
        const QString columns = p->CONFIG_COL->text(), rows = p->CONFIG_ROW->text();
        p->CONFIG_COL->setText(QStringLiteral("0"));
        p->setWindowSize();
        p->CONFIG_COL->setText(columns);
        p->CONFIG_ROW->setText(QStringLiteral("-1"));
        p->setWindowSize();
        p->CONFIG_ROW->setText(QStringLiteral("x"));
        p->setWindowSize();
        QCOMPARE(alerts, (QStringList{"Wrong Input", "Wrong Input", "Wrong Input"}));
        QSignalSpy resized(w1, &PseudoTerminal::windowDidResize);
        p->CONFIG_ROW->setText(rows);
        p->setWindowSize();
        QCOMPARE(resized.count(), 0);
        p->CONFIG_COL->setText(QStringLiteral("90"));
        p->setWindowSize();
        QCOMPARE(w1->columns(), 90);
        QTRY_COMPARE(a->SCREEN()->width(), 90);
        // Another window becomes current: every control refills from it.
        PTYSession *b = bashIn(nullptr);
        PseudoTerminal *w2 = zOrazController::sharedInstance().currentTerminal();
        w2->setCurrentSessionName(QStringLiteral("second"));
        zOrazController::sharedInstance().setCurrentTerminal(w2);
        QCOMPARE(p->window(), w2);
        QCOMPARE(p->CONFIG_NAME->text(), QStringLiteral("second"));
        QCOMPARE(p->CONFIG_TRANSPARENCY->value(), int(std::lround(w2->currentView()->transparencyValue() * 100)));
        Q_UNUSED(b);
        // Its window closes: the panel acts on nothing.
        w2->close();
        p->CONFIG_TRANSPARENCY->setValue(55);
        p->setColor(16, Qt::green);
        // The last window goes: the panel closes.
        w1->close();
        QTRY_VERIFY(!p);
        ZOConfigPanelController::setAlertForTests({});
    }

    void profilesLogAndDrawer()
    {
        PTYSession *s = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QVERIFY(waitFor(s, QStringLiteral("$ ")));
        // The bookmark names no display profile: the default one takes the session's look.
        auto &displays = zOrazDisplayProfileMgr::singleInstance();
        const QString profile = displays.defaultProfileName();
        w->currentView()->setTransparency(0.25);
        w->resizeWindow(91, 27);
        w->saveDisplayProfile();
        QCOMPARE(displays.transparencyForProfile(profile), 0.25);
        QCOMPARE(displays.windowColumnsForProfile(profile), 91);
        QCOMPARE(displays.windowRowsForProfile(profile), 27);
        s->setEncoding(Encoding::UTF8);
        s->setAntiCode(7);
        w->saveTerminalProfile();
        QCOMPARE(zOrazTerminalProfileMgr::singleInstance().idleCharForProfile(
                     zOrazTerminalProfileMgr::singleInstance().defaultProfileName()), 7);

        // The session log.
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("session.log"));
        QVERIFY(!w->isLogging());
        w->logStart(log);
        QVERIFY(w->isLogging());
        s->insertText(QStringLiteral("echo LOGGED$((5*5))\r"));
        QVERIFY(waitFor(s, QStringLiteral("LOGGED25")));
        w->logStop();
        QVERIFY(!w->isLogging());
        QVERIFY(pftest::readFixture(log).contains("LOGGED25"));

        // The drawer: a double click on a bookmark opens it as a tab here.
        w->toggleBookmarksView();
        QVERIFY(w->bookmarksViewShown());
        auto *tree = w->findChild<QTreeView *>();
        QVERIFY(tree);
        QModelIndex leaf;
        for (int r = 0; r < tree->model()->rowCount() && !leaf.isValid(); ++r) {
            const QModelIndex i = tree->model()->index(r, 0);
            if (!tree->model()->hasChildren(i))
                leaf = i;
        }
        QVERIFY(leaf.isValid());
        Q_EMIT tree->doubleClicked(leaf);
        QCOMPARE(w->sessionCount(), 2);
        QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
        w->toggleBookmarksView();
        QVERIFY(!w->bookmarksViewShown());
    }

    // A corner drag: without the option the grid follows in whole cells and
    // the title tells it; with it the rows stay and the font grows.
    void resizeByUser()
    {
        PTYSession *s = bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        w->resize(w->width() + 3 * w->charWidth(), w->height() + 2 * w->charHeight());
        QTRY_COMPARE(w->columns(), s->SCREEN()->width());
        QCOMPARE(w->windowTitle(), QStringLiteral("%1 (%2,%3)").arg(s->name()).arg(w->columns()).arg(w->rows()));
        const int rows = w->rows();
        const double size = w->terminalFont().pointSizeF();
        w->toggleFontSizeFollowWindowResize();
        QVERIFY(w->fontSizeFollowWindowResize());
        w->resize(w->width(), w->height() * 3 / 2);
        QTRY_VERIFY(w->terminalFont().pointSizeF() > size);
        QCOMPARE(w->rows(), rows);
        QTRY_COMPARE(s->SCREEN()->height(), rows);
    }

    // Zoom with MaxVertically: the left edge and width stay, the screen's
    // height is taken.
    void zoomKeepsWidth()
    {
        QVERIFY(PreferencePanel::sharedInstance().maxVertically());
        bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        const QRect before = w->geometry();
        w->zoom();
        const QRect available = w->screen()->availableGeometry();
        QCOMPARE(w->geometry().x(), before.x());
        QCOMPARE(w->geometry().width(), before.width());
        QCOMPARE(w->frameGeometry().top(), available.top());
        QCOMPARE(w->frameGeometry().height(), available.height());
    }

    // Opening and closing windows and tabs with running children leaves no
    // descriptor, window (with its tick), child or zombie behind.
    void openCloseCyclesLeaveNothing()
    {
        const auto openFds = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
        const auto children = [] {
            // Our children, zombies included.
            int n = 0;
            const QString self = QString::number(::getpid());
            for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = stat.readAll();
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields.at(1) == self.toLatin1())
                    ++n;
            }
            return n;
        };
        QVariantMap bookmark = ZOAddressBookMgr::sharedInstance().defaultBookmarkData();
        bookmark.insert(termkeys::Command, QStringLiteral("/bin/sleep 300"));
        auto &c = zOrazController::sharedInstance();
        // One round first, so that lazily made things (fonts, caches) exist.
        QVERIFY(c.launchBookmark(bookmark, nullptr));
        closeAll();
        const int fds = openFds();
        const int kids = children();
        QList<QPointer<PseudoTerminal>> made;
        for (int i = 0; i < 200; ++i) {
            auto r = c.launchBookmark(bookmark, nullptr);
            QVERIFY(r);
            PseudoTerminal *w = c.currentTerminal();
            made << w;
            QVERIFY(c.launchBookmark(bookmark, w));
            if (i % 2)
                w->closeSession(w->currentSession()); // a tab first, then the window
            w->close();
            if (i % 20 == 19)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(std::none_of(made.begin(), made.end(), [](const auto &w) { return bool(w); }));
        QVERIFY(c.terminals().isEmpty());
        QCOMPARE(PseudoTerminal::usedSlots(), 0);
        // (Earlier tests may still have been letting go of theirs: never more.)
        QTRY_VERIFY(children() <= kids);
        QTRY_VERIFY(openFds() <= fds);
    }

    void noToolbarEver()
    {
        bashIn(nullptr);
        PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
        QToolBar *bar = w->addToolBar(QStringLiteral("x"));
        QTRY_VERIFY(!bar->isVisible());
    }
};

// The offscreen platform's screen as wide as the test display's (1280 ×
// 800) instead of its 800 × 600: the column switch is tried where 80
// columns fit and 132 do not.
int main(int argc, char **argv)
{
    pftest::setUpPrivateEnvironment();
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = pftest::privateHome().filePath(QStringLiteral("screens.json"));
        QFile f(config);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96}]})");
            f.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
        }
    }
    QApplication app(argc, argv);
    TestWindows tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_windows.moc"
