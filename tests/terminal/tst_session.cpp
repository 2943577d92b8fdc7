/*
 * Tests a terminal session against a recording window and view instead of real widgets. Output is
 * fed in with readTask(), time passes by calling updateDisplay() by hand, and input is caught
 * through the window's send-to-all path, so most cases need no child process. The cases that do
 * start one poll the screen for a marker text while the event loop runs. Key mappings and the
 * option key mode live in a shared manager, so the cases that change them put them back.
 */
#include "pftest.h"

#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/terminalkeymap.h"
#include "terminal/terminaltext.h"
#include "terminal/zorazkeybindingmgr.h"

#include <QDir>
#include <QFile>
#include <random>

using namespace pf;

// Lets the event travel in a QVariant, which the data columns of keys_data() and QFETCH need.
Q_DECLARE_METATYPE(pf::TerminalKeyEvent)

namespace {

// A plain window: records what the session asks of it; with capture on,
// the session's input is recorded instead of written to the child.
struct Window : PTYSessionWindow {
    // Cleared by the label tests to make the session a background tab.
    bool current = true;
    bool capture = false;
    // Grows with each captured send, so a test clears it before looking at the next step.
    QByteArray input;
    QStringList calls;
    QString label;
    // Chosen is a state no test expects, so a state that matches must have been set by the
    // session.
    LabelState state = LabelState::Chosen;
    int closed = 0;
    QString title;
    void closeSession(PTYSession *) override { ++closed; }
    bool isCurrentSession(const PTYSession *) const override { return current; }
    void setTabLabel(PTYSession *, const QString &l) override { label = l; }
    void setLabelState(PTYSession *, LabelState s) override { state = s; }
    void setWindowTitleText(const QString &t) override { title = t; }
    bool sendsInputToAllSessions() const override { return capture; }
    void sendInputToAllSessions(const QByteArray &b) override { input += b; }
    void nextSession() override { calls << "nextSession"; }
    void previousSession() override { calls << "previousSession"; }
};

// Counts the redraws the session asks for and notes upward scrolls by name. A scroll to the end is
// accepted but leaves no trace in calls.
struct View : PTYSessionView {
    QStringList calls;
    int refreshes = 0;
    // While true, the session takes the user to be typing and draws flowing output every fourth
    // tick instead of every seventh.
    bool key = true;
    bool isKeyWindow() const override { return key; }
    void refresh() override { ++refreshes; }
    void scrollEnd() override {}
    void scrollHome() override { calls << "home"; }
    void scrollPageUp() override { calls << "pageUp"; }
};

// The session is given pointers to the window and the view. Members are destroyed in reverse order
// of declaration, so both outlive it; keep session last.
struct Fixture {
    Window window;
    View view;
    PTYSession session;
    Fixture(int w = 80, int h = 24)
    {
        session.setParentWindow(&window);
        session.setView(&view, nullptr);
        session.initScreen(w, h);
        session.setEncoding(4);
    }
    // Returns the bytes sent for this one key, as the buffer is emptied first. Capture stays on
    // afterwards, so later input is recorded as well.
    QByteArray keys(const TerminalKeyEvent &e)
    {
        window.input.clear();
        window.capture = true;
        session.keyDown(e);
        return window.input;
    }
    // The lines run from the oldest one in the scrollback to the bottom of the screen. There is no
    // newline after the last, so splitting the text gives one entry per line.
    QString screenText() const
    {
        QStringList lines;
        for (int l = 0; l < session.SCREEN()->numberOfLines(); ++l)
            lines << session.SCREEN()->lineText(l);
        return lines.join(QLatin1Char('\n'));
    }
    // Runs the event loop between looks, since the child's output is read there. The echo of a
    // typed command counts as screen text too, so a marker must not appear literally in the
    // command that is to produce it. Returns false when the time is up.
    bool waitFor(const QString &marker, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!screenText().contains(marker)) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }
};

// Builds a key event by hand. plain is the character the key gives without modifiers, such as a
// for an å typed with Option; left out, chars serves for both.
TerminalKeyEvent ev(const QString &chars, unsigned mods = 0, const QString &plain = QString())
{
    TerminalKeyEvent e;
    e.characters = chars;
    e.charactersIgnoringModifiers = plain.isNull() ? chars : plain;
    e.modifiers = mods;
    return e;
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        PreferencePanel::sharedInstance(); // the resource's profiles
    }

    void naming()
    {
        Fixture f;
        QCOMPARE(f.window.label, QStringLiteral("Shell"));
        QCOMPARE(f.session.windowTitle(), QStringLiteral("Shell"));
        f.session.setName(QString(20, QLatin1Char('a')));
        QCOMPARE(f.window.label, QString(20, QLatin1Char('a')));
        // A label holds up to 20 characters. The 21 letters here are cut to the first 17 and three
        // dots, which makes 20 again, while the window title keeps the full name.
        f.session.setName(QStringLiteral("abcdefghijklmnopqrstu")); // 21
        QCOMPARE(f.window.label, QStringLiteral("abcdefghijklmnopq..."));
        // The title followed the names; a title set apart stays.
        QCOMPARE(f.session.windowTitle(), QStringLiteral("abcdefghijklmnopqrstu"));
        f.session.setWindowTitle(QStringLiteral("vim"));
        QCOMPARE(f.window.title, QStringLiteral("vim"));
        f.session.setName(QStringLiteral("other"));
        QCOMPARE(f.session.windowTitle(), QStringLiteral("vim"));
    }

    void labelsAndAntiIdle()
    {
        Fixture f;
        f.window.current = false;
        f.window.capture = true;
        f.session.readTask("x");
        QCOMPARE(f.window.state, PTYSessionWindow::LabelState::NewOutput);
        // Checks the exact limit: after kIdleLabelTicks ticks the label still says NewOutput, and
        // only the tick after that turns it to Idle.
        for (int i = 0; i < PTYSession::kIdleLabelTicks; ++i)
            f.session.updateDisplay();
        QCOMPARE(f.window.state, PTYSessionWindow::LabelState::NewOutput);
        f.session.updateDisplay();
        QCOMPARE(f.window.state, PTYSessionWindow::LabelState::Idle);
        // Output arriving while the label is Idle brings NewOutput back on the next tick.
        f.session.readTask("y");
        f.session.updateDisplay();
        QCOMPARE(f.window.state, PTYSessionWindow::LabelState::NewOutput);
        // No output since the reset: normal after the pause.
        Fixture g;
        g.window.current = false;
        // The <= gives one tick more than kIdleLabelTicks, the same limit at which the first
        // fixture went idle.
        for (int i = 0; i <= PTYSession::kIdleLabelTicks; ++i)
            g.session.updateDisplay();
        QCOMPARE(g.window.state, PTYSessionWindow::LabelState::Normal);

        // Anti-idle: one idle character after 6000 ticks without a key, then each further 6000.
        Fixture a;
        a.session.setAntiCode(0x20);
        a.session.setAntiIdle(true);
        // Stops one tick short of the limit to show that the counter has not restarted early; the
        // next tick reaches the limit and sets it back to 0.
        for (int i = 0; i < PTYSession::kAntiIdleTicks - 1; ++i)
            a.session.updateDisplay();
        QCOMPARE(a.session.iIdleCount(), PTYSession::kAntiIdleTicks - 1);
        a.session.updateDisplay();
        QCOMPARE(a.session.iIdleCount(), 0);
        QCOMPARE(a.session.SHELL()->pendingWriteBytes() + 0, std::size_t(0)); // no child: nothing queued
    }

    void refreshThrottle()
    {
        // While output flows and the user types in the key window, it is
        // drawn at most every fourth tick; once it pauses for a tick, what
        // came is drawn at once (the end of a burst is never held back);
        // with no output, never.
        Fixture f;
        f.session.readTask("a");
        f.session.updateDisplay();
        QCOMPARE(f.view.refreshes, 1);
        // Output comes before each tick, so the burst never pauses. These three ticks draw
        // nothing, and the fourth one below brings the count to 2.
        for (int i = 0; i < 3; ++i) {
            f.session.readTask("b");
            f.session.updateDisplay();
        }
        QCOMPARE(f.view.refreshes, 1); // owed, not yet
        f.session.readTask("b");
        f.session.updateDisplay();
        QCOMPARE(f.view.refreshes, 2);
        f.session.readTask("c");
        f.session.updateDisplay();
        QCOMPARE(f.view.refreshes, 2);
        f.session.updateDisplay(); // nothing came since: drawn now
        QCOMPARE(f.view.refreshes, 3);
        // With nothing owed, twenty quiet ticks must not cause a single redraw.
        for (int i = 0; i < 20; ++i)
            f.session.updateDisplay();
        QCOMPARE(f.view.refreshes, 3);
    }

    void lateTicksCountTheTimeTheyMissed()
    {
        // Behind a flood of output the ticks come late; each counts as the
        // ticks whose time has passed, so a busy session is still drawn
        // about every seventh tick's time (fourth while the user types).
        for (bool typing : {false, true}) {
            Fixture f;
            f.view.key = typing;
            // Runs until the first draw, so that the clock starts at the beginning of a turn.
            // Eight ticks are enough even for the seven-tick turn.
            for (int i = 0; i < 8 && f.view.refreshes == 0; ++i) {
                f.session.readTask("a");
                f.session.updateDisplay();
            }
            QCOMPARE(f.view.refreshes, 1);
            // Length of one turn in milliseconds, four or seven ticks.
            const int due = (typing ? 4 : 7) * PTYSession::kTickMs;
            QElapsedTimer clock;
            clock.start();
            // The limit of four turns ends the loop when no draw comes, and the comparison after
            // it then fails instead of the test hanging.
            while (f.view.refreshes == 1 && clock.elapsed() < 4 * due) {
                // Three such sleeps cover a whole turn: with due at 100 each lasts 38 ms, 114 in
                // all. Counted as one tick per call, three calls would not reach four or seven,
                // and the draw would miss the time limit checked below.
                QTest::qSleep(due / 3 + 5); // a tick every third of the turn, and a bit
                f.session.readTask("b");
                f.session.updateDisplay();
            }
            QCOMPARE(f.view.refreshes, 2);
            QVERIFY2(clock.elapsed() < due + due / 3 + 20, qPrintable(QString::number(clock.elapsed())));
        }
    }

    void typedEchoDrawnOnTheNextTick()
    {
        // Right after a refresh, the echo of a typed key (text or a key
        // action) still goes out on the next tick; output that follows it
        // is throttled again.
        for (bool asText : {true, false}) {
            Fixture f;
            f.session.readTask("a");
            f.session.updateDisplay();
            // This draw starts a new turn, so ordinary output on the next tick would have to wait.
            QCOMPARE(f.view.refreshes, 1);
            if (asText)
                f.session.insertText(QStringLiteral("x"));
            else
                f.session.keyDown(terminalKeyEvent(Qt::Key_Backspace, Qt::NoModifier, QString(), false));
            // What a shell sends back: the letter itself, or for Backspace a step left, a space
            // over the old character and another step left.
            f.session.readTask(asText ? "x" : "\b \b");
            f.session.updateDisplay();
            QCOMPARE(f.view.refreshes, 2);
            // The early draw is spent on the echo; output after it waits its turn although a key
            // was pressed just before.
            f.session.readTask("more");
            f.session.updateDisplay();
            QCOMPARE(f.view.refreshes, 2);
        }
        // Typed text counts as input for anti-idle.
        Fixture a;
        // Lets the idle counter climb first; without the reset by insertText() it would stand near
        // 50 and not at 1 or below.
        for (int i = 0; i < 50; ++i)
            a.session.updateDisplay();
        a.session.insertText(QStringLiteral("x"));
        QVERIFY(a.session.iIdleCount() <= 1);
    }

    // Each row holds an event, the option key mode and the bytes expected. The first rows build
    // the event by hand, and those using terminalKeyEvent() also cover the translation from Qt's
    // key codes.
    void keys_data()
    {
        QTest::addColumn<TerminalKeyEvent>("event");
        QTest::addColumn<int>("optionMode");
        QTest::addColumn<QByteArray>("bytes");
        using namespace KeyMask;
        QTest::newRow("letter") << ev("a") << 0 << QByteArray("a");
        QTest::newRow("yen typed as key") << ev(QStringLiteral("é")) << 0 << QByteArray("\xc3\xa9");
        // Mode 1 sets the top bit, 0x61 | 0x80 = 0xe1, and sends that single byte without UTF-8
        // encoding.
        QTest::newRow("option mode 1") << ev("a", Option) << 1 << QByteArray("\xe1");
        // Mode 2 puts an escape before the plain character. The literal is in two pieces because
        // the a would otherwise be read as a further hex digit.
        QTest::newRow("option mode 2") << ev("a", Option) << 2 << QByteArray("\x1b" "a");
        // Mode 0 sends the composed character, here the two UTF-8 bytes of å.
        QTest::newRow("option mode 0") << ev(QStringLiteral("å"), Option, "a") << 0 << QByteArray("\xc3\xa5");
        // Masking with 0x1f would turn 0x2f into 0x0f, so the slash has to be handled as a case of
        // its own: 0x1f, or 0x7f with Shift.
        QTest::newRow("ctrl /") << ev("/", Control) << 0 << QByteArray("\x1f");
        QTest::newRow("ctrl shift /") << ev("/", Control | Shift) << 0 << QByteArray("\x7f");
        // Here plain masking fits: 0x7c & 0x1f = 0x1c.
        QTest::newRow("ctrl |") << ev("|", Control) << 0 << QByteArray("\x1c");
        // Character 3 with the keypad flag is Enter and goes out as a carriage return, whereas
        // Ctrl+C further down sends the 3 itself.
        QTest::newRow("keypad enter") << ev(QString(QChar(3)), NumericPad) << 0 << QByteArray("\r");
        QTest::newRow("F5") << terminalKeyEvent(Qt::Key_F5, Qt::NoModifier, QString()) << 0 << QByteArray("\033[15~");
        QTest::newRow("up") << terminalKeyEvent(Qt::Key_Up, Qt::NoModifier, QString()) << 0 << QByteArray("\033[A");
        QTest::newRow("delete") << terminalKeyEvent(Qt::Key_Delete, Qt::NoModifier, QString()) << 0 << QByteArray("\033[3~");
        QTest::newRow("backspace") << terminalKeyEvent(Qt::Key_Backspace, Qt::NoModifier, QString()) << 0 << QByteArray("\x7f");
        QTest::newRow("keypad = normal") << ev("=", NumericPad) << 0 << QByteArray("=");
        // The text is empty here, so the control byte has to come from the key: 0x43 & 0x1f = 3.
        QTest::newRow("ctrl c from Qt") << terminalKeyEvent(Qt::Key_C, Qt::ControlModifier, QString()) << 0 << QByteArray("\x03");
        QTest::newRow("ctrl / from Qt") << terminalKeyEvent(Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("\x1f")) << 0 << QByteArray("\x1f");
        QTest::newRow("alt x from Qt, escape mode") << terminalKeyEvent(Qt::Key_X, Qt::AltModifier, QStringLiteral("x")) << 2 << QByteArray("\x1bx");
    }

    void keys()
    {
        QFETCH(TerminalKeyEvent, event);
        QFETCH(int, optionMode);
        QFETCH(QByteArray, bytes);
        auto &kb = zOrazKeyBindingMgr::singleInstance();
        // The mode belongs to the shared key binding manager, so the old value is kept and put
        // back after the row.
        const int saved = kb.optionKeyForProfile(QString());
        kb.setOptionKey(optionMode, termkeys::GlobalName);
        Fixture f;
        // Points the session at the global keyboard profile, the one whose option mode was just
        // set.
        f.session.setAddressBookEntry({{termkeys::KeyboardProfile, termkeys::GlobalName}});
        QCOMPARE(f.keys(event), bytes);
        kb.setOptionKey(saved, termkeys::GlobalName);
    }

    void keypadApplicationModeAndActions()
    {
        Fixture f;
        // Turns on the application keypad mode. The same key sends a plain = in the normal mode,
        // as a row of keys_data() shows.
        f.session.readTask("\033=");
        QCOMPARE(f.keys(ev("=", KeyMask::NumericPad)), QByteArray("\033OQ"));
        // Mappings: send ^[ with text, with none, hex code, scroll.
        auto &kb = zOrazKeyBindingMgr::singleInstance();
        // The mappings go into a profile of their own, which is deleted at the end so that other
        // cases do not meet them.
        const QString p = QStringLiteral("KeysTest");
        kb.addProfileWithName(p, QString());
        kb.addEntryForKeyCode('x', KeyMask::Control, KeyAction::SendEscape, QStringLiteral("x"), p);
        kb.addEntryForKeyCode('y', KeyMask::Control, KeyAction::SendEscape, QString(), p);
        kb.addEntryForKeyCode('z', KeyMask::Control, KeyAction::SendHexCode, QStringLiteral("1b"), p);
        // zz is not a hex number, so this key has to send nothing at all.
        kb.addEntryForKeyCode('w', KeyMask::Control, KeyAction::SendHexCode, QStringLiteral("zz"), p);
        kb.addEntryForKeyCode('t', KeyMask::Control, KeyAction::NextTab, QString(), p);
        f.session.setAddressBookEntry({{termkeys::KeyboardProfile, p}});
        // The event carries the control code 0x18 and the plain x; the mapping was entered for x
        // with Control and is found by the plain character.
        QCOMPARE(f.keys(ev("\x18", KeyMask::Control, "x")), QByteArray("\x1bx"));
        // A mapping to escape with no text sends nothing, not a lone escape.
        QCOMPARE(f.keys(ev("\x19", KeyMask::Control, "y")), QByteArray());
        QCOMPARE(f.keys(ev("\x1a", KeyMask::Control, "z")), QByteArray("\x1b"));
        QCOMPARE(f.keys(ev("\x17", KeyMask::Control, "w")), QByteArray());
        // The global profile's Shift+Page Up scrolls.
        QCOMPARE(f.keys(terminalKeyEvent(Qt::Key_PageUp, Qt::ShiftModifier, QString())), QByteArray());
        // KeysTest has no entry for this key, so the lookup went on to the global profile; the key
        // scrolled the view and sent no bytes.
        QCOMPARE(f.view.calls, QStringList{"pageUp"});
        // After the child ended keys send nothing, but tab actions work.
        f.session.brokenPipe();
        QCOMPARE(f.keys(ev("a")), QByteArray());
        f.keys(ev("\x14", KeyMask::Control, "t"));
        QCOMPARE(f.window.calls, QStringList{"nextSession"});
        kb.deleteProfileWithName(p);
    }

    void textPasteAndOptionClick()
    {
        Fixture f;
        f.window.capture = true;
        f.session.insertText(QStringLiteral("a\u00a5b"));
        // The yen sign inserted as text is sent as a backslash.
        QCOMPARE(f.window.input, QByteArray("a\\b"));
        f.window.input.clear();
        f.session.pasteString(QStringLiteral("one\ntwo\n"));
        // Line feeds become carriage returns, the byte the Return key sends.
        QCOMPARE(f.window.input, QByteArray("one\rtwo\r"));
        f.window.input.clear();
        f.session.readTask("\033[5;10H"); // cursor at column 10, row 5
        // The cursor is already there, so no arrow keys are sent.
        f.session.moveCursorTo(10, 5);
        QCOMPARE(f.window.input, QByteArray());
        f.session.moveCursorTo(7, 7);
        // From column 10, row 5 to column 7, row 7 takes two steps down and then three to the
        // left; the rows come first.
        QCOMPARE(f.window.input, QByteArray("\033[B\033[B\033[D\033[D\033[D"));
    }

    // A paste in mode 2004 goes between the bracket markers, and a pasted
    // end marker cannot end it early.
    void bracketedPaste()
    {
        Fixture f;
        f.window.capture = true;
        f.session.readTask("\033[?2004h");
        QVERIFY(f.session.TERMINAL()->bracketedPasteMode());
        f.session.pasteString(QStringLiteral("ls\nrm x\033[201~y\n"));
        // The end marker inside the text is removed, which joins x and y, and the only one left is
        // the session's own at the very end.
        QCOMPARE(f.window.input, QByteArray("\033[200~ls\rrm xy\r\033[201~"));
        f.window.input.clear();
        f.session.readTask("\033[?2004l");
        f.session.pasteString(QStringLiteral("a\n"));
        QCOMPARE(f.window.input, QByteArray("a\r"));
    }

    // What a program asks of the terminal is answered on the pseudo-
    // terminal; strings and sequences the terminal does not use are
    // consumed and never drawn.
    void repliesAndStringsThroughThePty()
    {
        Fixture f(80, 24);
        // The process id in the name keeps test runs going on at the same time from sharing a
        // script.
        const QString script = QDir::temp().filePath(QStringLiteral("pfreplies-%1.sh").arg(QCoreApplication::applicationPid()));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // ask prints a query, reads the reply up to its final character and prints it under a tag.
        // Echo is off so that replies are not drawn, and line mode is off so that read gets them
        // without a line end. ${r#?} drops the leading escape, as the terminal would otherwise act
        // on the printed reply. read also drops the final character, which is why no c follows in
        // the DA2 line.
        file.write(
            "stty -echo -icanon\n"
            "ask() { printf \"$1\"; IFS= read -r -d \"$2\" r; printf '%s=%s|\\n' \"$3\" \"${r#?}\"; }\n"
            "ask '\\033[>c' c DA2\n"
            "ask '\\033[x' x PARM\n"
            "ask '\\033[1x' x PARM1\n"
            "ask '\\033[?2004$p' y MODE\n"
            "printf '\\033[?2004h'\n"
            "ask '\\033[?2004$p' y MODE2\n"
            "ask '\\033[4$p' y AMODE\n"
            "printf '\\033P$qr\\033\\\\'; IFS= read -r -d '\\' r; printf 'RQSS=%s|\\n' \"${r:1:${#r}-2}\"\n"
            "printf 'D\\033P1;2|17/ab\\033\\\\C\\033[2 q\\033[>4;2mE\\n'\n"
            "printf '\\033(A#\\033(B#\\n'\n"
            "printf 'a\\177b\\n'\n"
            "printf '\\033]52;c;aGVsbG8=\\007\\033]8;;http://x/\\033\\\\link\\033]8;;\\033\\\\\\033]2;T2\\007\\033]7;file://h/p\\007\\033]104\\007\\n'\n"
            "printf 'WAITING\\n'\n"
            "read x\n"
            "printf 'junk\\033cafter\\n'\n"
            "read x\n");
        file.close();
        QVERIFY(f.session.startProgram(QStringLiteral("/bin/bash"), {script}, {}).ok());
        QVERIFY(f.waitFor(QStringLiteral("WAITING")));
        const QStringList lines = f.screenText().split(u'\n');
        // Mode 2004 reads 2 while it is off and 1 once turned on. DCE shows that the strings and
        // sequences between the letters left nothing behind. Under the British character set the
        // first # is drawn as £, the delete character in ab is ignored, and link keeps its text
        // without the address.
        QCOMPARE(lines.mid(0, 14), (QStringList{"DA2=[>1;0;0|", "PARM=[2;1;1;128;128;1;0|", "PARM1=[3;1;1;128;128;1;0|",
                                                "MODE=[?2004;2$|", "MODE2=[?2004;1$|", "AMODE=[4;2$|", "RQSS=P1$r1;24r|",
                                                "DCE", QString::fromUtf8("£#"), "ab", "link", "WAITING", "", ""}));
        QCOMPARE(f.session.windowTitle(), QStringLiteral("T2"));
        // The title sequence changes the window title only; the session's name stays.
        QCOMPARE(f.session.name(), QStringLiteral("Shell"));
        QVERIFY(f.session.TERMINAL()->bracketedPasteMode());
        // A full reset: a blank screen, the modes as at start.
        f.session.insertText(QStringLiteral("\r"));
        // The Return ended the script's first read; it then printed junk, the reset and after.
        QVERIFY(f.waitFor(QStringLiteral("after")));
        // scrollbackInUse() is the index of the first line on the visible screen, so after has to
        // stand at the very top, where the reset put the cursor.
        QCOMPARE(f.session.SCREEN()->lineText(int(f.session.SCREEN()->scrollbackInUse())), QStringLiteral("after"));
        QVERIFY(!f.screenText().contains(QStringLiteral("junk")));
        QVERIFY(!f.session.TERMINAL()->bracketedPasteMode());
        // Ends the script's last read, so that the child can finish.
        f.session.insertText(QStringLiteral("\r"));
        QFile::remove(script);
    }

    // A child that ends closes its session exactly once when auto close is on. With it off the
    // session stays, its name is put in brackets and its label state becomes Dead.
    void endOfChild()
    {
        for (bool autoClose : {true, false}) {
            Fixture f;
            f.session.setAutoClose(autoClose);
            QVERIFY(f.session.startProgram(QStringLiteral("/bin/true"), {}, {}).ok());
            QDeadlineTimer deadline(20000);
            while (!f.session.exited() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            QVERIFY(f.session.exited());
            QCOMPARE(f.window.closed, autoClose ? 1 : 0);
            if (!autoClose) {
                QCOMPARE(f.window.label, QStringLiteral("[Shell]"));
                QCOMPARE(f.window.state, PTYSessionWindow::LabelState::Dead);
            }
        }
    }

    void environmentAndRealBash()
    {
        Fixture f(100, 30);
        QVERIFY(f.session.startProgram(QStringLiteral("/bin/bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile")},
                                       {{QStringLiteral("TERM"), QStringLiteral("vt100")}, {QStringLiteral("PS1"), QStringLiteral("$ ")}})
                    .ok());
        // TERM comes from the environment passed in, and the column count shows that the child's
        // terminal got the size given to initScreen(). The echoed command holds the variable
        // names, so only the real output can match the marker.
        f.session.insertText(QStringLiteral("echo \"[$TERM:$PWD:$(tput cols)]\"\r"));
        QVERIFY(f.waitFor(QStringLiteral("[vt100:%1:100]").arg(QDir::homePath())));

        // A 1 MiB paste into cat arrives whole.
        QByteArray data;
        // The fixed seed makes the data the same on each run.
        std::mt19937 rng(7);
        // The last line may pass 1 MiB by up to 119 bytes, so everything below uses data.size()
        // and not the round number. The characters run from ! to z, which leaves out control codes
        // that the terminal would act on.
        while (data.size() < (1 << 20)) {
            QByteArray line(int(rng() % 120), 'x');
            for (char &c : line)
                c = char('!' + rng() % 90);
            data += line + '\n';
        }
        const QString out = QDir::temp().filePath(QStringLiteral("pfpaste-%1").arg(QCoreApplication::applicationPid()));
        // head takes exactly the pasted bytes; the terminal turns the
        // paste's carriage returns back into line feeds (ICRNL).
        // The paste goes once head reads: before, the shell's line editor
        // may still have bracketed paste on.
        f.session.insertText(QStringLiteral("stty -icanon -echo; echo READ''Y; head -c %1 > '%2'; stty sane; echo DONE-$(wc -c < '%2')\r")
                                 .arg(data.size())
                                 .arg(out));
        // The command is typed as READ''Y, which the shell prints as READY, so its echo cannot end
        // the wait too soon.
        QVERIFY(f.waitFor(QStringLiteral("READY")));
        // With the mode on, the paste markers would be counted by head as data and push out the
        // last bytes.
        QVERIFY(!f.session.TERMINAL()->bracketedPasteMode());
        f.session.pasteString(QString::fromLatin1(data));
        // The number after DONE- is the file's size as wc counts it, so the wait also fails when
        // bytes were lost or added.
        QVERIFY(f.waitFor(QStringLiteral("DONE-%1").arg(data.size()), 60000));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray got = file.readAll();
        // Compared before the contents, so that a difference in length shows up as two numbers.
        QCOMPARE(got.size(), data.size());
        QVERIFY(got == data);
        file.remove();
    }
};

PF_TEST_MAIN_CORE(TestSession)
#include "tst_session.moc"
