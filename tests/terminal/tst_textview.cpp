#include "pftest.h"

#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/terminaltext.h"
#include "terminal/ui/ptyscroller.h"
#include "terminal/ui/ptytextview.h"
#include "terminal/ui/terminalwindow.h"
#include "terminal/vt/vt100terminal.h"

#include <QClipboard>
#include <QMimeData>
#include <QTabWidget>
#include <random>

using namespace pf;

namespace {

QString screenText(const PTYSession *s)
{
    QStringList lines;
    for (int l = 0; l < s->SCREEN()->numberOfLines(); ++l)
        lines << s->SCREEN()->lineText(l);
    return lines.join(QLatin1Char('\n'));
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

// A window running bash without start files, prompt "$ ".
struct Shell {
    TerminalWindow *window = new TerminalWindow;
    PTYSession *session = nullptr;
    PTYTextView *view = nullptr;
    Shell()
    {
        auto r = window->addSession(QStringLiteral("/bin/bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile")},
                                    QDir::homePath());
        session = r.value();
        view = window->viewOf(session);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        session->insertText(QStringLiteral("PS1='$ '; export PS1\r"));
    }
    ~Shell() { delete window; }
    void type(const QString &text) { session->insertText(text); }
};

} // namespace

class TestTextView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        PreferencePanel::sharedInstance();
    }

    void gridFollowsTheView()
    {
        Shell sh;
        QTRY_COMPARE(sh.session->SCREEN()->height(), sh.view->visibleLines());
        QCOMPARE(sh.session->SCREEN()->width(), sh.view->gridForViewport().width());
        sh.type(QStringLiteral("echo size=$(stty size)\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("size=%1 %2").arg(sh.view->visibleLines()).arg(sh.session->SCREEN()->width())));
        sh.window->resize(sh.window->width() + 80, sh.window->height() + 60);
        QTRY_COMPARE(sh.session->SCREEN()->height(), sh.view->visibleLines());
        sh.type(QStringLiteral("echo size2=$(stty size)\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("size2=%1 %2").arg(sh.view->visibleLines()).arg(sh.session->SCREEN()->width())));
        // Scrollback follows the output until scrolled away.
        sh.type(QStringLiteral("seq 1 300; echo END\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("\nEND")));
        QTRY_COMPARE(sh.view->verticalScroller()->maximum(), sh.session->SCREEN()->numberOfLines() - sh.view->visibleLines());
        QCOMPARE(sh.view->verticalScroller()->value(), sh.view->verticalScroller()->maximum());
        // Scrolled away, output no longer moves the view.
        sh.type(QStringLiteral("sleep 0.5; echo MORE\r"));
        QTest::qWait(100);
        sh.view->scrollHome();
        sh.view->detectUserScroll();
        QVERIFY(waitFor(sh.session, QStringLiteral("\nMORE")));
        QTest::qWait(300);
        QCOMPARE(sh.view->verticalScroller()->value(), 0);
        // Typing brings it back to the end.
        sh.type(QStringLiteral("x"));
        QTRY_COMPARE(sh.view->verticalScroller()->value(), sh.view->verticalScroller()->maximum());
    }
};

PF_TEST_MAIN_WIDGETS(TestTextView)
#include "tst_textview.moc"
