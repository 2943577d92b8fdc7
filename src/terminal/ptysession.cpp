/*
 * Joins a child process, a terminal parser and a screen grid into one session and passes data
 * between them. Output enters through readTask, is fed to the parser and grid, and is drawn later,
 * when updateDisplay decides on a tick that a refresh is due. Input from keyDown, insertText,
 * pasteString and moveCursorTo becomes bytes that leave through writeTask. The tick counters
 * m_iIdleCount, m_oIdleCount and m_output link both directions: input and output reset the first
 * two, and updateDisplay advances all three. Once m_exit is set, these input methods send nothing
 * more.
 */
#include "ptysession.h"

#include "base/encodings.h"
#include "base/notificationcenter.h"
#include "keys.h"
#include "terminallog.h"
#include "vt/vt100feed.h"
#include "zoaddressbookmgr.h"
#include "zorazkeybindingmgr.h"
#include "zorazprofilemgrs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace pf {

using namespace termkeys;

PTYSession::PTYSession(QObject *parent)
    : QObject(parent)
{
}

PTYSession::~PTYSession()
{
    // Cuts the links to the task and screen while the members still exist, so neither can call
    // back into a half-destroyed session.
    terminate();
}

// Works before or after initScreen: the display is kept for a screen made later, and a screen that
// exists gets it at once. The view and display are not owned.
void PTYSession::setView(PTYSessionView *view, VT100ScreenDisplay *display)
{
    m_view = view;
    m_display = display;
    if (m_screen)
        m_screen->setDisplay(display);
}

void PTYSession::initScreen(int columns, int rows)
{
    m_shell = std::make_unique<PTYTask>();
    m_terminal = std::make_unique<VT100Terminal>();
    m_screen = std::make_unique<VT100Screen>();
    m_screen->setSession(this);
    m_screen->setShellTask(m_shell.get());
    m_screen->setTerminal(m_terminal.get());
    m_screen->setDisplay(m_display);
    m_terminal->setScreen(m_screen.get());
    m_shell->setDelegate(this);
    m_screen->initScreenWithWidth(columns, rows);
    setName(QStringLiteral("Shell"));
    // These resets are why the profiles are applied after initScreen:
    // setPreferencesFromAddressBookEntry sets the idle character and the anti-idle switch, and
    // running it earlier would lose both here.
    m_aiCode = 0;
    m_antiIdle = false;
    m_refreshed = false;
    setLabel(LabelState::Chosen);
}

void PTYSession::resize(int columns, int rows)
{
    if (!m_screen)
        return;
    // Clamping comes before the comparison, so an out-of-range request that ends at the present
    // size changes nothing and the child is not told of a new size.
    columns = std::clamp(columns, VT100Screen::kMinWidth, VT100Screen::kMaxWidth);
    rows = std::clamp(rows, VT100Screen::kMinHeight, VT100Screen::kMaxHeight);
    if (columns == m_screen->width() && rows == m_screen->height())
        return;
    m_screen->resizeWidth(columns, rows);
    if (m_shell)
        m_shell->setWidth(columns, rows);
}

void PTYSession::resizeWindow(int columns, int rows)
{
    // The window goes first. If it has already resized this session to the same size, the resize
    // call below finds nothing to do.
    if (m_parent)
        m_parent->switchColumns(columns, rows);
    resize(columns, rows);
}

Result<void> PTYSession::startProgram(const QString &program, const QStringList &arguments,
                                      const QMap<QString, QString> &environment)
{
    if (!m_shell)
        return Error{-1, QStringLiteral("The session has no screen")};
    // TERM and PWD are only filled in when the caller left them out. TERM takes m_termValue, so
    // the terminal profile has to be applied before the start.
    QMap<QString, QString> env = environment;
    if (!env.contains(QStringLiteral("TERM")))
        env.insert(QStringLiteral("TERM"), m_termValue);
    if (!env.contains(QStringLiteral("PWD")))
        env.insert(QStringLiteral("PWD"), QDir::homePath());
    return m_shell->launchWithPath(program, arguments, env, m_screen->width(), m_screen->height());
}

void PTYSession::terminate()
{
    if (m_shell) {
        // The delegate is cleared before stop(), so the stopping task cannot reach readTask or
        // brokenPipe of a session that is going away.
        m_shell->setDelegate(nullptr);
        m_shell->stop();
    }
    if (m_screen) {
        m_screen->setShellTask(nullptr);
        m_screen->setSession(nullptr);
        m_screen->setDisplay(nullptr);
    }
    m_view = nullptr;
    m_display = nullptr;
    m_parent = nullptr;
    m_exit = true;
}

// ---- output ---------------------------------------------------------------------

void PTYSession::readTask(const QByteArray &data)
{
    if (data.isEmpty() || !m_terminal)
        return;
    // Only the first output since the start or resetStatus() gets here. A tab in the background is
    // then marked at once, without waiting for the next tick.
    if (!m_refreshed) {
        m_refreshed = true;
        if (!isActiveSession())
            setLabel(LabelState::NewOutput);
    }
    feedTerminal(*m_terminal, *m_screen, data);
    // The next tick raises this to 1, so a value above 1 in updateDisplay means that a full tick
    // has passed without output.
    m_oIdleCount = 0;
    if (m_awaitingEcho)
        m_echoArrived = true;
}

void PTYSession::brokenPipe()
{
    if (m_shell) {
        m_shell->sendSignal(SIGKILL);
        m_shell->stop();
    }
    // Set before the window is called, so exited() is already true there. After closeSession
    // nothing may touch the members, since the window may have deleted this session; hence the
    // direct return. Without auto-close the tab stays, and "Shell" becomes "[Shell]".
    m_exit = true;
    if (m_autoClose && m_parent) {
        m_parent->closeSession(this);
        return;
    }
    setName(QStringLiteral("[%1]").arg(m_name));
    setLabel(LabelState::Dead);
}

// ---- input -----------------------------------------------------------------------

int PTYSession::optionKey() const
{
    return zOrazKeyBindingMgr::singleInstance().optionKeyForProfile(m_addressBookEntry.value(KeyboardProfile).toString());
}

bool PTYSession::isShellProgram(const QString &path)
{
    // Only the file name counts, so /usr/local/bin/zsh and /bin/zsh are the same shell. A path
    // that ends in a slash has no file name and is no shell.
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return false;
    static const QStringList known = [] {
        QStringList names{QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("dash"), QStringLiteral("zsh"),
                          QStringLiteral("ksh"), QStringLiteral("mksh"), QStringLiteral("fish"),
                          QStringLiteral("tcsh"), QStringLiteral("csh")};
        // Read once per process, up to 64 KiB, and added to the built-in names. Lines that don't
        // start with a slash, such as comments and blank ones, are skipped.
        QFile shells(QStringLiteral("/etc/shells"));
        if (shells.open(QIODevice::ReadOnly))
            for (const QByteArray &line : shells.read(65536).split('\n'))
                if (line.startsWith('/'))
                    names << QFileInfo(QString::fromLocal8Bit(line.trimmed())).fileName();
        return names;
    }();
    return known.contains(name);
}

bool PTYSession::runsMoreThanShell() const
{
    // A child that has exited, was never started or is already reaped leaves nothing to lose.
    // After that, a program that is no shell counts even without a foreground job.
    if (m_exit || !m_shell || m_shell->pid() <= 0 || m_shell->reaped())
        return false;
    return !isShellProgram(m_shell->path()) || m_shell->hasForegroundJob();
}

bool PTYSession::hasKeyMappingForEvent(const TerminalKeyEvent &event) const
{
    // The lookup uses the same code as keyDown, the first UTF-16 unit without modifiers or 0 when
    // there is none, so both agree on whether a key is bound. A negative result means no binding.
    const QString u = event.charactersIgnoringModifiers;
    const unsigned code = u.isEmpty() ? 0 : u.at(0).unicode();
    return zOrazKeyBindingMgr::singleInstance().actionForKeyCode(code, event.modifiers, nullptr,
                                                               m_addressBookEntry.value(KeyboardProfile).toString()) >= 0;
}

void PTYSession::performKeyAction(int action, const QString &text)
{
    switch (action) {
    case KeyAction::NextTab: if (m_parent) m_parent->nextSession(); break;
    case KeyAction::NextWindow: if (m_parent) m_parent->nextTerminal(); break;
    case KeyAction::PreviousTab: if (m_parent) m_parent->previousSession(); break;
    case KeyAction::PreviousWindow: if (m_parent) m_parent->previousTerminal(); break;
    case KeyAction::ScrollEnd: if (m_view) { m_view->scrollEnd(); m_view->detectUserScroll(); } break;
    case KeyAction::ScrollHome: if (m_view) { m_view->scrollHome(); m_view->detectUserScroll(); } break;
    case KeyAction::ScrollLineDown: if (m_view) { m_view->scrollLineDown(); m_view->detectUserScroll(); } break;
    case KeyAction::ScrollLineUp: if (m_view) { m_view->scrollLineUp(); m_view->detectUserScroll(); } break;
    case KeyAction::ScrollPageDown: if (m_view) { m_view->scrollPageDown(); m_view->detectUserScroll(); } break;
    case KeyAction::ScrollPageUp: if (m_view) { m_view->scrollPageUp(); m_view->detectUserScroll(); } break;
    case KeyAction::SendEscape:
        if (!text.isEmpty() && !m_exit)
            writeTask('\033' + text.toUtf8());
        break;
    case KeyAction::SendHexCode: {
        bool ok = false;
        // The text is read as hexadecimal and only its low byte is sent: "7f" sends 0x7f, and
        // "1ff" sends 0xff. Text that is no hexadecimal number sends nothing.
        const qulonglong v = text.trimmed().toULongLong(&ok, 16);
        if (!text.isEmpty() && ok && !m_exit)
            writeTask(QByteArray(1, char(v & 0xff)));
        break;
    }
    case KeyAction::Ignore:
        break;
    default:
        qCWarning(lcTerminal, "Unknown key action %d", action);
        break;
    }
}

void PTYSession::keyDown(const TerminalKeyEvent &event)
{
    m_iIdleCount = 0;
    m_awaitingEcho = true;
    setBell(false);
    const unsigned mods = event.modifiers;
    const char16_t c = event.characters.isEmpty() ? 0 : event.characters.at(0).unicode();
    const char16_t u = event.charactersIgnoringModifiers.isEmpty() ? 0 : event.charactersIgnoringModifiers.at(0).unicode();

    QString text;
    // A binding wins over all the built-in handling below, including for function and Option keys;
    // even an Ignore action keeps the key from the child.
    const int action = zOrazKeyBindingMgr::singleInstance().actionForKeyCode(u, mods, &text,
                                                                            m_addressBookEntry.value(KeyboardProfile).toString());
    if (action >= 0) {
        performKeyAction(action, text);
    } else {
        QByteArray bytes;
        bool escapeFirst = false;
        if (mods & KeyMask::Function) {
            if (u >= KeyCode::UpArrow && u <= KeyCode::RightArrow) {
                // Indexed by the distance from UpArrow, so the key codes must run up, down, left,
                // right. That is why D (left) stands before C (right): UpArrow + 2 gives D.
                static constexpr char arrows[] = {'A', 'B', 'D', 'C'};
                const unsigned m = mods & (VT100::ShiftKeyMask | VT100::ControlKeyMask | VT100::OptionKeyMask);
                switch (arrows[u - KeyCode::UpArrow]) {
                case 'A': bytes = m_terminal->keyArrowUp(m); break;
                case 'B': bytes = m_terminal->keyArrowDown(m); break;
                case 'D': bytes = m_terminal->keyArrowLeft(m); break;
                default: bytes = m_terminal->keyArrowRight(m); break;
                }
            } else if (u >= KeyCode::F1 && u <= KeyCode::F35) {
                // keyFunction counts from 1, so F1 itself gives 1 and F5 gives 5.
                bytes = m_terminal->keyFunction(u - KeyCode::F1 + 1);
            } else {
                switch (u) {
                case KeyCode::Insert: bytes = m_terminal->keyInsert(); break;
                case KeyCode::DeleteForward: bytes = m_terminal->keyDelete(); break;
                case KeyCode::Home: bytes = m_terminal->keyHome(); break;
                case KeyCode::End: bytes = m_terminal->keyEnd(); break;
                case KeyCode::PageUp: bytes = m_terminal->keyPageUp(); break;
                case KeyCode::PageDown: bytes = m_terminal->keyPageDown(); break;
                case KeyCode::Clear:
                    if (m_terminal->keypadMode())
                        bytes = m_terminal->keyPFn(1);
                    break;
                default: break;
                }
            }
        } else if ((mods & KeyMask::Option) && optionKey() != 0) {
            const int mode = optionKey();
            // With Control held, the event's own characters are used, so a control character
            // survives; otherwise the ones without modifiers are, which drops the symbol Option
            // would compose. Mode 2 sends an escape before them, other non-zero modes set the high
            // bit: Option-a gives ESC a, or 0x61 | 0x80 = 0xe1.
            bytes = ((mods & KeyMask::Control) && c != 0 ? event.characters : event.charactersIgnoringModifiers).toUtf8();
            if (mode == 2)
                escapeFirst = true;
            else
                for (char &b : bytes)
                    b = char(uchar(b) | 0x80);
        } else {
            // A single ASCII character skips the encoder. Text the terminal's encoding cannot hold
            // leaves bytes empty and the key sends nothing, unlike typed text in insertText, which
            // falls back to '?'.
            if (event.characters.size() == 1 && c <= 0x7f) {
                bytes = event.characters.toUtf8();
            } else if (auto e = encodeText(event.characters, m_terminal->encoding()); e.ok()) {
                bytes = e.value();
            }
            const bool keypad = mods & KeyMask::NumericPad;
            if (keypad && m_terminal->keypadMode()) {
                if (c == u'/')
                    bytes = m_terminal->keyPFn(3);
                else if (c == u'=')
                    bytes = m_terminal->keyPFn(2);
                else if (c == u'*')
                    bytes = m_terminal->keyPFn(4);
                else
                    bytes = m_terminal->keypadData(c, event.characters);
            }
            // Comes after the keypad-mode handling, so an Enter on the keypad sends a carriage
            // return in either mode.
            if (keypad && (bytes == QByteArray(1, '\x03') || event.keyCode == 52))
                bytes = QByteArray(1, '\r');
            // Control combinations given their codes here: Control-| sends 0x1c, Control-/ sends
            // 0x1f, and with Shift held the slash sends 0x7f.
            if ((mods & KeyMask::Control) && bytes.size() == 1) {
                if (bytes.at(0) == '|')
                    bytes[0] = '\x1c';
                else if (bytes.at(0) == '/')
                    bytes[0] = (mods & KeyMask::Shift) ? '\x7f' : '\x1f';
            }
        }
        if (!m_exit) {
            if (escapeFirst)
                writeTask(QByteArray(1, '\033'));
            if (!bytes.isEmpty())
                writeTask(bytes);
        }
    }
    // An extra tick draws a fresh key press without waiting for the timer. Repeats are left to the
    // timer, since each extra call would also advance the idle and blink counters.
    if (!event.isRepeat && !(m_view && m_view->keyIsARepeat()))
        updateDisplay();
}

QByteArray PTYSession::encodeLossy(const QString &text, quint32 encoding)
{
    if (encoding == Encoding::UTF8)
        return text.toUtf8();
    if (auto whole = encodeText(text, encoding); whole.ok())
        return whole.value();
    // Character by character, '?' for what the encoding cannot hold.
    QByteArray out;
    // Split by code point, not by UTF-16 unit, so a character outside the basic plane costs one
    // '?' and not two. In an encoding that has é but no €, "é€" becomes the byte of é followed by
    // '?'.
    const QList<uint> points = text.toUcs4();
    for (uint cp : points) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
        if (auto e = encodeText(one, encoding); e.ok())
            out += e.value();
        else
            out += '?';
    }
    return out;
}

void PTYSession::insertText(const QString &text)
{
    QString t = text;
    // Done before encoding and only here: encodeLossy by itself leaves the yen sign as it is.
    t.replace(QChar(0x00A5), QLatin1Char('\\'));
    const QByteArray bytes = encodeLossy(t, m_terminal ? m_terminal->encoding() : Encoding::UTF8);
    // Typed text is input as much as a key: the anti-idle count starts
    // again and its echo is drawn at once.
    m_iIdleCount = 0;
    m_awaitingEcho = true;
    if (!bytes.isEmpty() && !m_exit)
        writeTask(bytes);
    if (!(m_view && m_view->keyIsARepeat()))
        updateDisplay();
}

void PTYSession::pasteString(const QString &text)
{
    if (text.isEmpty()) {
        beep();
        return;
    }
    QString t = text;
    // The Enter key sends a carriage return, so pasted line ends do too: "ls\npwd" goes out as
    // "ls\rpwd".
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const bool bracketed = m_terminal && m_terminal->bracketedPasteMode();
    if (bracketed) {
        // The program reads the paste as text, not as typed commands; a
        // pasted end marker cannot end it early.
        t.remove(QStringLiteral("\033[201~"));
    }
    QByteArray bytes = encodeLossy(t, m_terminal ? m_terminal->encoding() : Encoding::UTF8);
    if (bracketed)
        bytes = "\033[200~" + bytes + "\033[201~";
    if (!bytes.isEmpty() && !m_exit)
        writeTask(bytes); // whole, on the task's queue: later keys follow it
}

void PTYSession::writeTask(const QByteArray &bytes)
{
    // With input going to all sessions, the window delivers the bytes, this session's share
    // included. It must not do so through writeTask while the switch is on, because that call
    // would come straight back here.
    if (m_parent && m_parent->sendsInputToAllSessions()) {
        m_parent->sendInputToAllSessions(bytes);
        return;
    }
    if (m_shell)
        m_shell->writeTask(bytes);
    if (m_view) {
        m_view->scrollEnd();
        m_view->setUserScroll(false);
    }
}

void PTYSession::moveCursorTo(int column, int row)
{
    if (!m_screen || m_exit)
        return;
    const int cx = m_screen->cursorX(), cy = m_screen->cursorY();
    if (column == cx && row == cy)
        return;
    // Collects the arrow keys into one write, rows first. From column 10, row 5 to column 7, row 6
    // this is one down and three left. The terminal supplies the sequences, so they fit its
    // current cursor key mode, and the child does the actual moving.
    QByteArray bytes;
    const QByteArray vertical = row >= cy ? m_terminal->keyArrowDown(0) : m_terminal->keyArrowUp(0);
    for (int i = std::abs(row - cy); i > 0; --i)
        bytes += vertical;
    const QByteArray horizontal = column >= cx ? m_terminal->keyArrowRight(0) : m_terminal->keyArrowLeft(0);
    for (int i = std::abs(column - cx); i > 0; --i)
        bytes += horizontal;
    if (!bytes.isEmpty())
        writeTask(bytes);
    m_screen->updateScreen();
}

// ---- display ------------------------------------------------------------------------

void PTYSession::setAntiIdle(bool on)
{
    m_antiIdle = on;
    if (on)
        m_iIdleCount = 0;
}

void PTYSession::updateDisplay()
{
    const bool key = m_view && m_view->isKeyWindow();
    ++m_iIdleCount;
    ++m_oIdleCount;
    ++m_blink;
    // Counts the ticks since the last refresh. The cap keeps it from growing without end in a
    // quiet session.
    m_output = std::min(m_output + 1, 1000);
    if (m_antiIdle && m_iIdleCount >= kAntiIdleTicks) {
        // 6000 ticks of 30 ms are three minutes without input. The character goes straight to the
        // task: writeTask would send it to the other sessions and scroll the view to its end.
        if (!m_exit && m_shell)
            m_shell->writeTask(QByteArray(1, char(m_aiCode)));
        m_iIdleCount = 0;
    }
    if (!isActiveSession())
        setLabelAttribute();
    if (m_blink > 30) {
        if (key && m_screen)
            m_screen->blink();
        m_blink = 0;
    }
    // Nothing arrived during the last tick and no output is held back, so there is nothing to
    // draw.
    if (m_oIdleCount > 1 && !m_dirty)
        return;
    if (m_iIdleCount > 9)
        m_awaitingEcho = false; // what comes now is no echo
    // The echo of typed input goes out on this tick; other output at most
    // every fourth tick while the user types, every seventh otherwise, and
    // at once when it has paused for a tick (the end of a burst is never
    // held back). Ticks are counted by the time they stand for: one that
    // comes late, behind a flood of output, counts as the ticks it missed.
    const bool paused = m_oIdleCount > 1;
    // m_output has to exceed this: 0 draws on this tick, 3 on the fourth and 6 on the seventh. The
    // time test allows half a tick of slack, so the limits are 15, 105 and 195 ms since the last
    // refresh.
    const int threshold = (key && m_echoArrived) || paused ? 0 : key && m_iIdleCount <= 9 ? 3 : 6;
    const bool late = m_sinceRefresh.isValid()
                      && m_sinceRefresh.elapsed() >= (threshold + 1) * kTickMs - kTickMs / 2;
    if (m_output > threshold || late) {
        m_sinceRefresh.start();
        if (m_view)
            m_view->refresh();
        m_output = 0;
        m_dirty = false;
        if (m_echoArrived)
            m_awaitingEcho = m_echoArrived = false;
    } else {
        // Gets the held output past the early return above. If output stops now, the next tick has
        // m_oIdleCount at 2, counts as paused with threshold 0, and draws it.
        m_dirty = true;
    }
}

void PTYSession::setLabel(LabelState state)
{
    m_labelState = state;
    if (m_parent)
        m_parent->setLabelState(this, state);
}

void PTYSession::setLabelAttribute()
{
    if (m_exit) {
        setLabel(LabelState::Dead);
    } else if (isActiveSession()) {
        // The two branches below use m_waiting as a latch, so a background tab's label changes
        // only when the 200-tick limit (six seconds) is crossed, not on each tick. A session
        // without output since resetStatus() becomes Normal instead of Idle.
        setLabel(LabelState::Chosen);
    } else if (m_oIdleCount > kIdleLabelTicks && !m_waiting) {
        m_waiting = true;
        setLabel(m_refreshed ? LabelState::Idle : LabelState::Normal);
    } else if (m_oIdleCount <= kIdleLabelTicks && m_waiting) {
        m_waiting = false;
        setLabel(LabelState::NewOutput);
    }
    setBell(false);
}

void PTYSession::setBell()
{
    setBell(true);
}

void PTYSession::setBell(bool on)
{
    if (m_parent)
        m_parent->setTabBell(this, on);
}

void PTYSession::beep()
{
    if (m_view)
        m_view->beep();
}

// ---- names -------------------------------------------------------------------------

QString PTYSession::labelForName(const QString &name)
{
    // Stays within 20 characters: a name of 21 keeps its first 17 and gets three dots.
    return name.size() > 20 ? name.left(17) + QStringLiteral("...") : name;
}

void PTYSession::setName(const QString &name)
{
    // An empty name compares equal to a null one, so the null test lets the very first name
    // through.
    if (name == m_name && !m_name.isNull())
        return;
    // A window title that merely copied the old name follows the new one; a title set separately
    // stays. After "Shell", a change to "vim" also retitles the window, unless the title was, say,
    // "host".
    if (!m_name.isNull() && (m_windowTitle.isEmpty() || m_windowTitle == m_name))
        m_windowTitle.clear();
    m_name = name;
    if (m_windowTitle.isEmpty())
        setWindowTitle(name);
    if (m_parent) {
        m_parent->setTabLabel(this, labelForName(name));
        m_parent->setTabBell(this, false);
        if (m_parent->isFrontWindow())
            NotificationCenter::defaultCenter().post(NameOfSessionDidChange, QVariant::fromValue<QObject *>(this));
    }
}

void PTYSession::setWindowTitle(const QString &title)
{
    m_windowTitle = title;
    // A null title is stored but not shown, which lets the next setName fill it in. Below,
    // isActiveSession() is false without a window, so m_parent needs no test of its own.
    if (title.isNull())
        return;
    if (isActiveSession())
        m_parent->setWindowTitleText(title);
}

// ---- profiles ------------------------------------------------------------------------

void PTYSession::setPreferencesFromAddressBookEntry(const QVariantMap &entryIn)
{
    // The entry is used but not stored. The keyboard profile is looked up in m_addressBookEntry,
    // so setAddressBookEntry has to be called as well. A display or terminal profile name that no
    // longer exists falls back to the manager's default.
    const QVariantMap entry = entryIn.isEmpty() ? ZOAddressBookMgr::sharedInstance().defaultBookmarkData() : entryIn;
    auto &displays = zOrazDisplayProfileMgr::singleInstance();
    auto &terminals = zOrazTerminalProfileMgr::singleInstance();
    QString display = entry.value(DisplayProfile).toString();
    if (!displays.profiles().contains(display))
        display = displays.defaultProfileName();
    QString terminal = entry.value(TerminalProfile).toString();
    if (!terminals.profiles().contains(terminal))
        terminal = terminals.defaultProfileName();

    if (m_view) {
        using D = zOrazDisplayProfileMgr;
        // A colour the profile lacks is passed over, and the view keeps the one it has.
        for (int type : {int(D::Foreground), int(D::Background), int(D::Selection), int(D::SelectedText), int(D::Bold),
                         int(D::Cursor), int(D::CursorText)}) {
            if (auto color = displays.color(type, display))
                m_view->setColor(type, *color);
        }
        for (int i = 0; i < 16; ++i) {
            if (auto color = displays.color(i, display))
                m_view->setColor(i, *color);
        }
        const QString image = displays.backgroundImageForProfile(display);
        if (!image.isEmpty())
            setBackgroundImagePath(image);
        m_view->setTransparency(displays.transparencyForProfile(display));
        m_view->setDisableBold(displays.disableBoldForProfile(display));
        m_view->setBlinkingCursor(terminals.blinkCursorForProfile(terminal));
    }
    if (m_screen) {
        m_screen->setPlayBellFlag(!terminals.silenceBellForProfile(terminal));
        m_screen->setShowBellFlag(terminals.showBellForProfile(terminal));
        m_screen->setBlinkingCursor(terminals.blinkCursorForProfile(terminal));
        m_screen->setScrollback(unsigned(terminals.scrollbackLinesForProfile(terminal)));
    }
    if (m_terminal) {
        const quint32 encoding = terminals.encodingForProfile(terminal);
        m_terminal->setEncoding(isKnownEncoding(encoding) ? encoding : Encoding::UTF8);
    }
    const QString type = terminals.typeForProfile(terminal);
    // An empty type keeps the earlier value, at first "xterm-color". The value is read when the
    // program starts, so a later change does not reach a running child.
    if (!type.isEmpty())
        m_termValue = type;
    m_aiCode = quint8(terminals.idleCharForProfile(terminal));
    setAntiIdle(terminals.sendIdleCharForProfile(terminal));
    m_autoClose = terminals.closeOnSessionEndForProfile(terminal);
    m_doubleWidth = terminals.doubleWidthForProfile(terminal);
    m_xtermMouseReporting = terminals.xtermMouseReportingForProfile(terminal);
}

void PTYSession::setBackgroundImagePath(const QString &path)
{
    // The path is remembered only when the view has loaded the picture. A failed load, or having
    // no view, clears it, so backgroundImagePath() never names a picture that was refused.
    if (path.isEmpty()) {
        m_backgroundImagePath.clear();
        if (m_view)
            m_view->setBackgroundImage(QString());
    } else if (m_view && m_view->setBackgroundImage(path)) {
        m_backgroundImagePath = path;
    } else {
        m_backgroundImagePath.clear();
    }
    if (m_view)
        m_view->setForceUpdate(true);
}

} // namespace pf
