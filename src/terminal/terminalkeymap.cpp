/*
 * Turns one Qt key press into the modifier bits and character strings of a terminal key event,
 * without keeping any state. terminalKeyEvent tries the table of special keys first, then the F
 * keys, then the keys with a fixed string, and each of these returns at once. Only what is left,
 * mostly printable keys, goes through the steps that weigh the typed text against Ctrl.
 */
#include "terminalkeymap.h"

#include "zorazkeybindingmgr.h"

namespace pf {

unsigned terminalModifiers(Qt::KeyboardModifiers m)
{
    unsigned out = 0;
    if (m & Qt::ShiftModifier) out |= KeyMask::Shift;
    if (m & Qt::ControlModifier) out |= KeyMask::Control;
    if (m & Qt::AltModifier) out |= KeyMask::Option;
    if (m & Qt::MetaModifier) out |= KeyMask::Command;
    if (m & Qt::KeypadModifier) out |= KeyMask::NumericPad;
    return out;
}

namespace {

struct FunctionKey {
    int qt;
    unsigned code;
    bool pad; // arrows carry the numeric-pad flag
};

constexpr FunctionKey kFunctionKeys[] = {
    {Qt::Key_Up, KeyCode::UpArrow, true},       {Qt::Key_Down, KeyCode::DownArrow, true},
    {Qt::Key_Left, KeyCode::LeftArrow, true},   {Qt::Key_Right, KeyCode::RightArrow, true},
    {Qt::Key_Insert, KeyCode::Insert, false},   {Qt::Key_Delete, KeyCode::DeleteForward, false},
    {Qt::Key_Home, KeyCode::Home, false},       {Qt::Key_End, KeyCode::End, false},
    {Qt::Key_PageUp, KeyCode::PageUp, false},   {Qt::Key_PageDown, KeyCode::PageDown, false},
    {Qt::Key_Clear, KeyCode::Clear, true},      {Qt::Key_Help, KeyCode::Help, false},
};

// Ctrl with these keys types a control character.
char16_t controlCharacter(int key)
{
    // Qt numbers the letter keys in a row whatever the case typed, so Ctrl+A gives 1, Ctrl+C 3 and
    // Ctrl+Z 26.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char16_t(key - Qt::Key_A + 1);
    switch (key) {
    // Zero is a real answer here, the NUL character, which is why "no control character" has to be
    // 0xffff below.
    case Qt::Key_Space: case Qt::Key_At: case Qt::Key_2: return 0;
    case Qt::Key_BracketLeft: case Qt::Key_3: return 0x1b;
    case Qt::Key_Backslash: case Qt::Key_4: return 0x1c;
    case Qt::Key_BracketRight: case Qt::Key_5: return 0x1d;
    case Qt::Key_AsciiCircum: case Qt::Key_6: return 0x1e;
    case Qt::Key_Underscore: case Qt::Key_Minus: case Qt::Key_7: return 0x1f;
    case Qt::Key_8: return 0x7f;
    default: return 0xffff;
    }
}

} // namespace

TerminalKeyEvent terminalKeyEvent(int key, Qt::KeyboardModifiers modifiers, const QString &text, bool autoRepeat)
{
    TerminalKeyEvent e;
    e.isRepeat = autoRepeat;
    e.modifiers = terminalModifiers(modifiers);
    // Keys whose meaning does not depend on the keypad flag lose it (Qt
    // reports the keypad's arrows and Home with it too).
    for (const FunctionKey &f : kFunctionKeys) {
        if (f.qt == key) {
            // The keypad bit is cleared first and put back only for entries marked pad: Home loses
            // it even when pressed on the keypad, Up has it even when Qt did not report it.
            e.modifiers = (e.modifiers & ~KeyMask::NumericPad) | KeyMask::Function | (f.pad ? KeyMask::NumericPad : 0);
            e.characters = e.charactersIgnoringModifiers = QString(QChar(char16_t(f.code)));
            return e;
        }
    }
    // Both numberings run in step, so F5 becomes KeyCode::F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        e.modifiers |= KeyMask::Function;
        e.modifiers &= ~KeyMask::NumericPad;
        e.characters = e.charactersIgnoringModifiers = QString(QChar(char16_t(KeyCode::F1 + (key - Qt::Key_F1))));
        return e;
    }
    switch (key) {
    case Qt::Key_Backspace:
        e.characters = e.charactersIgnoringModifiers = QStringLiteral("\x7f");
        return e;
    case Qt::Key_Return:
        e.characters = e.charactersIgnoringModifiers = QStringLiteral("\r");
        return e;
    // Qt reports the keypad's Enter under this key and the main one as Key_Return, so the flag is
    // set here whatever modifiers came in.
    case Qt::Key_Enter:
        e.modifiers |= KeyMask::NumericPad;
        e.characters = e.charactersIgnoringModifiers = QString(QChar(char16_t(KeyCode::KeypadEnter)));
        return e;
    case Qt::Key_Tab:
        e.characters = e.charactersIgnoringModifiers = QStringLiteral("\t");
        return e;
    // Qt turns Shift+Tab into this key of its own; it sends a whole escape sequence instead of one
    // character.
    case Qt::Key_Backtab:
        e.characters = e.charactersIgnoringModifiers = QStringLiteral("\033[Z");
        return e;
    case Qt::Key_Escape:
        e.characters = e.charactersIgnoringModifiers = QStringLiteral("\033");
        return e;
    default:
        break;
    }
    // The key's character without modifiers: the lower-case letter, or what
    // Qt typed, or the key's own code for printable keys.
    QString plain;
    // Letters are taken from the key code because with Ctrl held the text may be a control
    // character. Ctrl+C arrives as key 0x43 and gives "c" (0x43 + 32 = 0x63), or "C" with Shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        plain = QString(QChar(char16_t((modifiers & Qt::ShiftModifier) ? key : key + 32)));
    else if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f)
        plain = text;
    else if (key > 0x20 && key < 0x7f)
        plain = QString(QChar(char16_t(key)));
    e.charactersIgnoringModifiers = plain;
    if (modifiers & Qt::ControlModifier) {
        // "/" and "|" stay themselves: the session maps them.
        if (key == Qt::Key_Slash || key == Qt::Key_Bar || key == Qt::Key_Question) {
            // Ctrl+? is sent as "/" too, so it cannot be told from Ctrl+/ by its characters.
            e.characters = key == Qt::Key_Bar ? QStringLiteral("|") : QStringLiteral("/");
            return e;
        }
        const char16_t cc = controlCharacter(key);
        if (cc != 0xffff) {
            // For Ctrl+Space this is a string of length one holding NUL, not an empty string.
            e.characters = QString(QChar(cc));
            return e;
        }
    }
    // The typed text wins, as it reflects the layout and Caps Lock; plain steps in when Qt typed
    // nothing.
    e.characters = text.isEmpty() ? plain : text;
    return e;
}

} // namespace pf
