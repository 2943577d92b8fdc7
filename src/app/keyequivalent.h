#pragma once
// The stored form of a menu shortcut ("MainMenuKeys"): a key-equivalent
// character and a modifier mask with the bits below, and its mapping to Qt
// key sequences. Command is Ctrl, Option is Alt, Control is Meta.
//
// Key-equivalent characters: a lower-case letter is the plain letter key; an
// upper-case letter or a shifted symbol carries the Shift in the character
// itself; U+0008 is Backspace, U+007F is Delete; the private-use characters
// U+F700… name the arrow, function and navigation keys.
#include <QKeySequence>
#include <QString>

namespace pf {

namespace ModifierMask {
constexpr quint32 Shift = 0x20000;
constexpr quint32 Control = 0x40000;  // Meta on Linux
constexpr quint32 Option = 0x80000;   // Alt
constexpr quint32 Command = 0x100000; // Ctrl
constexpr quint32 Function = 0x800000;
// The bits a captured combination keeps.
constexpr quint32 Captured = Shift | Control | Option | Command;
} // namespace ModifierMask

// Keys whose character already says that Shift is held.
inline const QString ShiftedKeys = QStringLiteral("QWERTYUIOP{}|ASDFGHJKL:\"?><MNBVCXZ");

namespace KeyChar {
constexpr char16_t Backspace = 0x0008;
constexpr char16_t DeleteChar = 0x007F; // the Backspace key when pressed; Delete when stored
constexpr char16_t UpArrow = 0xF700;
constexpr char16_t DownArrow = 0xF701;
constexpr char16_t LeftArrow = 0xF702;
constexpr char16_t RightArrow = 0xF703;
constexpr char16_t F1 = 0xF704;
constexpr char16_t Insert = 0xF727;
constexpr char16_t ForwardDelete = 0xF728;
constexpr char16_t Home = 0xF729;
constexpr char16_t Begin = 0xF72A;
constexpr char16_t End = 0xF72B;
constexpr char16_t PageUp = 0xF72C;
constexpr char16_t PageDown = 0xF72D;
} // namespace KeyChar

struct KeyEquivalent {
    QString key;       // empty: no shortcut
    quint32 mask = 0;  // ModifierMask bits
    bool operator==(const KeyEquivalent &o) const { return key == o.key && mask == o.mask; }
};

// The Qt sequence a stored shortcut stands for; empty when the key is empty
// or has no Linux key.
QKeySequence keySequenceForKeyEquivalent(const KeyEquivalent &k);
// The stored form of a Qt sequence's first combination: a Shift+letter
// becomes the capital letter without the Shift bit.
KeyEquivalent keyEquivalentForKeySequence(const QKeySequence &sequence);
// What a key press gives before any rule is applied: the key's character
// with Shift applied but no other modifier, and the captured modifier bits.
// The key is empty for a modifier key alone or a key with no character.
KeyEquivalent keyEquivalentForKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);
// The shortcut as the shortcut editor shows it, with Linux key names
// ("Ctrl+Shift+S", "F5", "Alt+Backspace"); empty for an empty key.
QString convertKeyEquivalent(const QString &key, quint32 mask);

} // namespace pf
