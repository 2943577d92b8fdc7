#pragma once
// One table from Qt's keys and modifiers to the terminal's key events: the
// function keys as their 0xF700… codes with the function-key flag (arrows
// also with the numeric-pad flag), Ctrl → control, Alt → option, Meta →
// command, the keypad modifier → numeric pad. Backspace sends 0x7F, Delete
// the delete sequence, Ctrl with a letter its control character.
#include "ptysession.h"

#include <Qt>

namespace pf {

unsigned terminalModifiers(Qt::KeyboardModifiers modifiers);
// text: what the key event typed (QKeyEvent::text()).
TerminalKeyEvent terminalKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, bool autoRepeat = false);

} // namespace pf
