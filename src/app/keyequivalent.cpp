/*
 * Translates shortcuts between two notations: a stored character with a modifier mask, and Qt's
 * key codes with Qt's modifiers. One table and the function-key range serve both directions; other
 * keys go by their printable character. Letter case is where the notations differ: a stored
 * capital implies Shift, while Qt names a letter by its capital and keeps Shift apart.
 * keyEquivalentForKeyPress describes an actual press and leaves Shift in the mask even beside a
 * capital, so its result can differ from that of keyEquivalentForKeySequence.
 */
#include "keyequivalent.h"

#include <QKeyCombination>

namespace pf {

namespace {

struct SpecialKey {
    char16_t ch;
    Qt::Key key;
};

// Stored characters of keys without a printable character. Backspace and
// Delete are listed as they are stored; a key press maps them differently
// (see keyEquivalentForKeyPress).
constexpr SpecialKey kSpecialKeys[] = {
    {KeyChar::Backspace, Qt::Key_Backspace},
    {KeyChar::DeleteChar, Qt::Key_Delete},
    {u'\r', Qt::Key_Return},
    {0x0003, Qt::Key_Enter},
    {u'\t', Qt::Key_Tab},
    {0x001B, Qt::Key_Escape},
    {u' ', Qt::Key_Space},
    {KeyChar::UpArrow, Qt::Key_Up},
    {KeyChar::DownArrow, Qt::Key_Down},
    {KeyChar::LeftArrow, Qt::Key_Left},
    {KeyChar::RightArrow, Qt::Key_Right},
    {KeyChar::Insert, Qt::Key_Insert},
    {KeyChar::ForwardDelete, Qt::Key_Delete},
    {KeyChar::Home, Qt::Key_Home},
    {KeyChar::Begin, Qt::Key_Clear}, // keypad 5 without Num Lock
    {KeyChar::End, Qt::Key_End},
    {KeyChar::PageUp, Qt::Key_PageUp},
    {KeyChar::PageDown, Qt::Key_PageDown},
};
constexpr int kFunctionKeys = 35; // U+F704… are F1…F35

// Command becomes Qt's Control, and Control becomes Meta. maskForModifiers must stay the exact
// mirror of this, or a shortcut would change on its way through both.
Qt::KeyboardModifiers modifiersForMask(quint32 mask)
{
    Qt::KeyboardModifiers m;
    if (mask & ModifierMask::Command)
        m |= Qt::ControlModifier;
    if (mask & ModifierMask::Option)
        m |= Qt::AltModifier;
    if (mask & ModifierMask::Control)
        m |= Qt::MetaModifier;
    if (mask & ModifierMask::Shift)
        m |= Qt::ShiftModifier;
    return m;
}

// Modifiers outside these four, such as the keypad flag, are dropped.
quint32 maskForModifiers(Qt::KeyboardModifiers m)
{
    quint32 mask = 0;
    if (m & Qt::ControlModifier)
        mask |= ModifierMask::Command;
    if (m & Qt::AltModifier)
        mask |= ModifierMask::Option;
    if (m & Qt::MetaModifier)
        mask |= ModifierMask::Control;
    if (m & Qt::ShiftModifier)
        mask |= ModifierMask::Shift;
    return mask;
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// A printable Qt key (Qt names letters by their capital).
bool isPrintableKey(int key)
{
    // Space is left to the table. Qt's codes for keys without a character start at 0x01000000,
    // above the Unicode range, so they fail here.
    return key > 0x20 && key < 0x110000 && key < Qt::Key_Escape && QChar::isPrint(char32_t(key));
}

} // namespace

QKeySequence keySequenceForKeyEquivalent(const KeyEquivalent &k)
{
    if (k.key.isEmpty())
        return {};
    Qt::KeyboardModifiers mods = modifiersForMask(k.mask);
    // Only the first UTF-16 unit counts; any further text is ignored.
    const char16_t c = k.key.at(0).unicode();
    int key = 0;
    for (const SpecialKey &s : kSpecialKeys) {
        if (s.ch == c) {
            key = s.key;
            break;
        }
    }
    // U+F706 lies 2 past F1 and gives Key_F3; the last one accepted is U+F726, F35.
    if (!key && c >= KeyChar::F1 && c < KeyChar::F1 + kFunctionKeys)
        key = Qt::Key_F1 + (c - KeyChar::F1);
    if (!key) {
        const QChar ch(c);
        if (!ch.isPrint())
            return {};
        const QChar upper = ch.toUpper();
        // Both "a" and "A" give Key_A, and only "A" adds Shift. The toLower test below leaves out
        // letters without case, which equal their own capital.
        key = upper.unicode();
        // A capital letter carries the Shift; a symbol is matched as typed.
        if (ch.isLetter() && ch == upper && ch != ch.toLower())
            mods |= Qt::ShiftModifier;
    }
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

KeyEquivalent keyEquivalentForKeySequence(const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return {};
    // Only the first chord of a multi-chord sequence is used.
    const QKeyCombination combo = sequence[0];
    const int key = combo.key();
    quint32 mask = maskForModifiers(combo.keyboardModifiers());
    if (key >= Qt::Key_F1 && key < Qt::Key_F1 + kFunctionKeys)
        return {QString(QChar(char16_t(KeyChar::F1 + (key - Qt::Key_F1)))), mask};
    // Two table rows lead to Key_Delete. The form given back is DeleteChar, even for a sequence
    // that was made from ForwardDelete.
    if (key == Qt::Key_Delete)
        return {QString(QChar(KeyChar::DeleteChar)), mask};
    for (const SpecialKey &s : kSpecialKeys) {
        if (s.key == key)
            return {QString(QChar(s.ch)), mask};
    }
    if (!isPrintableKey(key))
        return {};
    QChar ch{char16_t(key)};
    // Ctrl+Shift+A gives "A" with Command alone and Ctrl+A gives "a" with Command;
    // keySequenceForKeyEquivalent turns both back into the same sequences.
    if (ch.isLetter() && ch != ch.toLower()) {
        if (mask & ModifierMask::Shift)
            mask &= ~ModifierMask::Shift; // the capital carries it
        else
            ch = ch.toLower();
    }
    return {QString(ch), mask};
}

KeyEquivalent keyEquivalentForKeyPress(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const quint32 mask = maskForModifiers(modifiers);
    // A modifier pressed by itself gives no character but still reports the mask.
    if (isModifierKey(qtKey))
        return {{}, mask};
    char16_t c = 0;
    switch (qtKey) {
    case Qt::Key_Backspace: c = KeyChar::DeleteChar; break;
    case Qt::Key_Delete: c = KeyChar::ForwardDelete; break;
    // Qt reports Shift+Tab as Backtab; the Shift itself stays in the mask.
    case Qt::Key_Backtab: c = u'\t'; break;
    default:
        if (qtKey >= Qt::Key_F1 && qtKey < Qt::Key_F1 + kFunctionKeys) {
            c = KeyChar::F1 + (qtKey - Qt::Key_F1);
            break;
        }
        for (const SpecialKey &s : kSpecialKeys) {
            if (s.key == qtKey && s.ch != KeyChar::Backspace && s.ch != KeyChar::DeleteChar) {
                c = s.ch;
                break;
            }
        }
        // The result is one UTF-16 unit, so keys past 0xFFFF give no character. Shift+A gives "A"
        // with Shift still in the mask.
        if (!c && isPrintableKey(qtKey) && qtKey <= 0xFFFF) {
            const QChar ch{char16_t(qtKey)};
            c = (modifiers & Qt::ShiftModifier) ? ch.toUpper().unicode() : ch.toLower().unicode();
        }
    }
    if (!c)
        return {{}, mask};
    return {QString(QChar(c)), mask};
}

QString convertKeyEquivalent(const QString &key, quint32 mask)
{
    if (key.isEmpty())
        return {};
    const QKeySequence seq = keySequenceForKeyEquivalent({key, mask});
    if (!seq.isEmpty())
        return seq.toString(QKeySequence::NativeText);
    // Reached when the first character is neither in the table, nor a function key, nor printable.
    return key.toUpper();
}

} // namespace pf
