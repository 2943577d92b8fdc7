#pragma once
// String helpers of the terminal.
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
