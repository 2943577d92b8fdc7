#pragma once
// String helpers of the terminal.
#include <QByteArray>
#include <QList>
#include <QString>

namespace pf::zOraz {

// A copy in which every occurrence of oldText, searched literally from the
// start and without overlap, is replaced by newText. An empty oldText
// occurs nowhere.
QString stringReplaceSubstringFrom(const QString &receiver, const QString &oldText, const QString &newText);
QString stringWithInt(int value);
// The wide ranges of East Asian scripts and symbols (by code unit).
bool isDoubleWidthCharacter(char16_t unit);

} // namespace pf::zOraz

namespace pf::zOraz {

// Splits a bookmark's command line into a program and its arguments, over
// the command's bytes: blanks, tabs and newlines outside double quotes end
// a token (a run of them ends one); double quotes group a stretch, blanks
// included, and are dropped; a token may mix quoted and unquoted parts. A
// separator at the very start makes an empty program. A quote left open at
// the end drops the last token. No shell is involved, so nothing else is
// special.
struct CommandParts {
    QByteArray program;
    QList<QByteArray> arguments;
};
CommandParts breakDown(const QByteArray &commandLine);

} // namespace pf::zOraz
