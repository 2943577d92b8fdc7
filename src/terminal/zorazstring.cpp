/*
 * Provides text helpers that replace substrings, format integers and classify wide characters, and
 * a splitter for command lines. The functions keep no state between calls and return new values,
 * leaving their inputs unchanged.
 */
#include "zorazstring.h"

namespace pf::zOraz {

QString stringReplaceSubstringFrom(const QString &receiver, const QString &oldText, const QString &newText)
{
    QString out;
    out.reserve(receiver.size() + 10);
    // Has to leave early: indexOf finds an empty text at the start position, and the loop below
    // would then never advance.
    if (oldText.isEmpty()) {
        out.append(receiver);
        return out;
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype at = receiver.indexOf(oldText, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        out.append(QStringView(receiver).mid(from, at - from));
        out.append(newText);
        // Continues behind the match in the receiver, so inserted text is not searched again:
        // replacing "aa" by "b" in "aaa" gives "ba".
        from = at + oldText.size();
    }
    out.append(QStringView(receiver).mid(from));
    return out;
}

QString stringWithInt(int value)
{
    return QString::number(value);
}

bool isDoubleWidthCharacter(char16_t c)
{
    // Bounds are inclusive. Surrogates fall in none of the ranges, so both halves of a pair count
    // as not wide.
    return (c >= 0x1100 && c <= 0x115f) || c == 0x2329 || c == 0x232a || (c >= 0x2500 && c <= 0x267f)
        || (c >= 0x2e80 && c <= 0x2fff) || (c >= 0x3001 && c <= 0x33ff) || (c >= 0x3400 && c <= 0x4db5)
        || (c >= 0x4e00 && c <= 0x9fa5) || (c >= 0xa000 && c <= 0xa4c6) || (c >= 0xac00 && c <= 0xd7a3)
        || (c >= 0xf900 && c <= 0xfa6a) || (c >= 0xfe30 && c <= 0xfe6b) || (c >= 0xff01 && c <= 0xff60)
        || (c >= 0xffe0 && c <= 0xffe6);
}

} // namespace pf::zOraz

namespace pf::zOraz {

CommandParts breakDown(const QByteArray &commandLine)
{
    CommandParts out;
    QList<QByteArray> tokens;
    QByteArray token;
    bool quoted = false;
    bool inSeparators = false; // right after a token ended
    const auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    // Runs one step past the last byte, so that the end of the input closes the final token like a
    // separator.
    for (qsizetype i = 0; i <= commandLine.size(); ++i) {
        const bool atEnd = i == commandLine.size();
        const char c = atEnd ? '\0' : commandLine.at(i);
        if (atEnd && quoted)
            break; // an open quote: the last token is dropped
        if (!quoted && (atEnd || isSeparator(c))) {
            if (inSeparators && !atEnd)
                continue;
            // After trailing separators the last token is already stored, so "a " gives one token.
            // An empty pair of quotes clears inSeparators and therefore does produce an empty
            // argument.
            if (!(atEnd && inSeparators))
                tokens.append(token);
            token.clear();
            inSeparators = true;
            continue;
        }
        inSeparators = false;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        token.append(c);
    }
    if (!tokens.isEmpty()) {
        out.program = tokens.takeFirst();
        out.arguments = tokens;
    }
    return out;
}

} // namespace pf::zOraz
