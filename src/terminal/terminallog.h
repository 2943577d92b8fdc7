#pragma once
#include <QByteArray>
#include <QLoggingCategory>

namespace pf {
Q_DECLARE_LOGGING_CATEGORY(lcTerminal)
// Child output as printable text for a log line: control and high bytes
// escaped, so a log viewer never interprets what a program wrote.
QByteArray printableBytes(const char *data, std::size_t length, std::size_t limit = 64);
} // namespace pf
