/*
 * Sets up the terminal's log category, silent below warnings by default, and makes raw bytes
 * printable for it.
 */
#include "terminallog.h"

namespace pf {

Q_LOGGING_CATEGORY(lcTerminal, "pf.terminal", QtWarningMsg)

QByteArray printableBytes(const char *data, std::size_t length, std::size_t limit)
{
    QByteArray out;
    const std::size_t n = length < limit ? length : limit;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        // Backslash is escaped as well, so a printed \x1b can only stand for a real byte.
        if (c >= 0x20 && c < 0x7f && c != '\\')
            out += char(c);
        else
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    if (n < length)
        out += "...";
    return out;
}

} // namespace pf
