#pragma once
// What a session does with each chunk of its child's output: append it to
// the parser's stream and execute every whole token on the screen. Stops
// at the end of the buffer or at a sequence still waiting for bytes.
#include <QByteArrayView>

namespace pf {

class VT100Screen;
class VT100Terminal;

void feedTerminal(VT100Terminal &terminal, VT100Screen &screen, QByteArrayView bytes);

} // namespace pf
