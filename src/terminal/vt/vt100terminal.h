#pragma once
// The emulated terminal's state apart from the grid: the parser, the modes,
// the current character attributes and colours, and the encoders that turn
// keys, mouse events and status queries into the bytes a child expects.
// getNextToken() applies each token to the modes and attributes before it
// returns it, so the screen executing the token already sees them.
//
// Main thread only.
#include "vt100parser.h"

#include <QByteArray>
#include <QString>

namespace pf {

class VT100Screen;

namespace VT100 {
// Key modifier flags the encoders take.
constexpr unsigned ShiftKeyMask = 0x20000;
constexpr unsigned ControlKeyMask = 0x40000;
constexpr unsigned OptionKeyMask = 0x80000;
// Colour indexes beyond the sixteen palette entries.
constexpr int DEFAULT_FG_COLOR = 16;
constexpr int DEFAULT_BG_COLOR = 17;
// Bits of a cell's foreground code.
constexpr uint8_t BOLD_MASK = 32;
constexpr uint8_t BLINK_MASK = 64;
constexpr uint8_t UNDER_MASK = 128;
// Bit of a cell's background code: the view's selection mark.
constexpr uint8_t SELECTED_MASK = 32;
// Keypad Enter as the keypad encoder receives it.
constexpr char16_t KEYPAD_ENTER = 3;
} // namespace VT100

class VT100Terminal {
public:
    VT100Terminal();
    VT100Terminal(const VT100Terminal &) = delete;
    VT100Terminal &operator=(const VT100Terminal &) = delete;

    bool trace() const { return m_trace; }
    void setTrace(bool on) { m_trace = on; }
    bool strictAnsiMode() const { return m_strictAnsiMode; }
    void setStrictAnsiMode(bool on) { m_strictAnsiMode = on; }
    bool allowColumnMode() const { return m_allowColumnMode; }
    void setAllowColumnMode(bool on) { m_allowColumnMode = on; }
    quint32 encoding() const { return m_parser.encoding(); }
    void setEncoding(quint32 encoding) { m_parser.setEncoding(encoding); }

    void cleanStream() { m_parser.cleanStream(); }
    void putStreamData(QByteArrayView bytes) { m_parser.putStreamData(bytes); }
    VT100Token getNextToken();
    const VT100Parser &parser() const { return m_parser; }

    // Key encoders: the bytes to write to the child.
    QByteArray keyArrowUp(unsigned modifiers) const { return arrow('A', modifiers); }
    QByteArray keyArrowDown(unsigned modifiers) const { return arrow('B', modifiers); }
    QByteArray keyArrowLeft(unsigned modifiers) const { return arrow('D', modifiers); }
    QByteArray keyArrowRight(unsigned modifiers) const { return arrow('C', modifiers); }
    QByteArray keyInsert() const { return QByteArrayLiteral("\033[2~"); }
    QByteArray keyHome() const { return QByteArrayLiteral("\033[1~"); }
    QByteArray keyDelete() const { return QByteArrayLiteral("\033[3~"); }
    QByteArray keyBackspace() const { return QByteArrayLiteral("\010"); }
    QByteArray keyEnd() const { return QByteArrayLiteral("\033[4~"); }
    QByteArray keyPageUp() const { return QByteArrayLiteral("\033[5~"); }
    QByteArray keyPageDown() const { return QByteArrayLiteral("\033[6~"); }
    QByteArray keyFunction(int number) const;
    QByteArray keyPFn(int number) const;
    QByteArray keypadData(char16_t key, const QString &keystr) const;

    // Mouse reports (X10 form); columns and rows count from 0.
    QByteArray mousePress(int button, unsigned modifiers, int x, int y) const;
    QByteArray mouseReleaseAtX(int x, int y) const;
    QByteArray mouseMotion(int button, unsigned modifiers, int x, int y) const;
    // A wheel step: code 64 up, 65 down (ESC [ M ` and ESC [ M a).
    QByteArray mouseWheel(bool up, unsigned modifiers, int x, int y) const;

    bool lineMode() const { return m_lineMode; }
    bool cursorMode() const { return m_cursorMode; }
    bool ansiMode() const { return m_ansiMode; }
    bool columnMode() const { return m_columnMode; }
    bool scrollMode() const { return m_scrollMode; }
    bool screenMode() const { return m_screenMode; }
    bool originMode() const { return m_originMode; }
    bool wraparoundMode() const { return m_wraparoundMode; }
    bool autorepeatMode() const { return m_autorepeatMode; }
    bool interlaceMode() const { return m_interlaceMode; }
    bool keypadMode() const { return m_keypadMode; }
    bool insertMode() const { return m_insertMode; }
    bool xon() const { return m_xon; }
    int charset() const { return m_charset; }
    int mouseMode() const { return m_mouseMode; }
    // Mode 2004: a paste is sent between ESC [ 200 ~ and ESC [ 201 ~.
    bool bracketedPasteMode() const { return m_bracketedPasteMode; }
    // Mode 25 (DECTCEM): the cursor is shown.
    bool cursorVisible() const { return m_cursorVisible; }
    bool numLock() const { return m_numLock; }

    // The character attribute codes every written cell takes.
    uint8_t foregroundColorCode() const
    {
        int index;
        if (m_reversed)
            index = m_bgColorCode;
        else if (m_highlight || m_bold)
            index = m_fgColorCode + 8;
        else
            index = m_fgColorCode;
        int code = index & 31;
        if (m_bold)
            code |= VT100::BOLD_MASK;
        if (m_blink)
            code |= VT100::BLINK_MASK;
        if (m_under)
            code |= VT100::UNDER_MASK;
        return uint8_t(code);
    }
    uint8_t backgroundColorCode() const { return uint8_t((m_reversed ? m_fgColorCode : m_bgColorCode) & 31); }
    // The extended colours of written cells (VT100Cell's fgx and bgx).
    uint16_t foregroundExtended() const { return m_reversed ? m_bgExt : m_fgExt; }
    uint16_t backgroundExtended() const { return m_reversed ? m_fgExt : m_bgExt; }

    // Replies; column and row count from 1.
    QByteArray reportActivePositionWithX(int x, int y) const;
    QByteArray reportStatus() const { return QByteArrayLiteral("\033[0n"); }
    QByteArray reportDeviceAttribute() const { return QByteArrayLiteral("\033[?1;2c"); }
    QByteArray reportSecondaryDeviceAttribute() const { return QByteArrayLiteral("\033[>1;0;0c"); }
    // DECREQTPARM: solicited (p 1) or not (p 0); nothing for other values.
    QByteArray reportTerminalParameters(int p) const;
    // DECRQM: the state of a mode (dec: a DEC private one): 0 not known,
    // 1 set, 2 reset, 4 permanently reset.
    int modeState(int mode, bool dec) const;
    QByteArray reportMode(int mode, bool dec) const;
    // DECRQSS: the reply to a setting request (Pt after "$q").
    QByteArray reportSetting(QStringView request) const;

    void _setMode(const VT100Token &token);
    void _setCharAttr(const VT100Token &token);
    // RIS: every mode, attribute and character set as at start.
    void reset();
    // DECSTR: the modes a program may have left changed as at start
    // (cursor shown, no insert or origin mode, wrap on, normal keys and
    // keypad, the G0 set, default rendition and its saved copy); the screen,
    // the mouse and the paste mode stay.
    void softReset();

    // Not owned; the session owns both and wires them.
    void setScreen(VT100Screen *screen) { m_screen = screen; }
    VT100Screen *screen() const { return m_screen; }

private:
    QByteArray arrow(char key, unsigned modifiers) const;
    // One DEC private mode of ESC [ ? Pm h or l.
    void setPrivateMode(int mode, bool on);
    void resetCharAttr();
    // SGR 38 or 48 from parameter i: sets the colour, answers how many
    // parameters after i it took.
    int setExtendedColor(const VT100Token &token, int i, bool foreground);
    // The rendition as SGR parameters, for a setting request.
    QByteArray renditionParameters() const;

    VT100Parser m_parser;
    VT100Screen *m_screen = nullptr;
    bool m_lineMode = false;
    bool m_cursorMode = false;
    bool m_ansiMode = false;
    bool m_columnMode = false;
    bool m_scrollMode = false;
    bool m_screenMode = false;
    bool m_originMode = false;
    bool m_wraparoundMode = true;
    bool m_autorepeatMode = false;
    bool m_interlaceMode = false;
    bool m_keypadMode = false;
    bool m_insertMode = false;
    int m_charset = 0; // 0 G0 (after SI), 1 G1 (after SO)
    bool m_xon = true;
    bool m_numLock = true;
    int m_mouseMode = -1; // -1 off; 0, 2 or 3 after mode 1000, 1002, 1003
    bool m_bracketedPasteMode = false;
    bool m_cursorVisible = true;
    bool m_alternateScreen = false; // mode 47, 1047 or 1049 is set
    int m_fgColorCode = VT100::DEFAULT_FG_COLOR;
    int m_bgColorCode = VT100::DEFAULT_BG_COLOR;
    uint16_t m_fgExt = 0, m_bgExt = 0; // 256-colour and direct colours
    int m_bold = 0, m_under = 0, m_blink = 0, m_reversed = 0, m_highlight = 0;
    int m_saveBold = 0, m_saveUnder = 0, m_saveBlink = 0, m_saveReversed = 0, m_saveHighlight = 0, m_saveCharset = 0;
    bool m_trace = false;
    bool m_strictAnsiMode = false;
    bool m_allowColumnMode = true;
};

} // namespace pf
