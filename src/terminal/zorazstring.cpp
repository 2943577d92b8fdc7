#include "zorazstring.h"

namespace pf::zOraz {

QString stringReplaceSubstringFrom(const QString &receiver, const QString &oldText, const QString &newText)
{
    QString out;
    out.reserve(receiver.size() + 10);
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
    return (c >= 0x1100 && c <= 0x115f) || c == 0x2329 || c == 0x232a || (c >= 0x2500 && c <= 0x267f)
        || (c >= 0x2e80 && c <= 0x2fff) || (c >= 0x3001 && c <= 0x33ff) || (c >= 0x3400 && c <= 0x4db5)
        || (c >= 0x4e00 && c <= 0x9fa5) || (c >= 0xa000 && c <= 0xa4c6) || (c >= 0xac00 && c <= 0xd7a3)
        || (c >= 0xf900 && c <= 0xfa6a) || (c >= 0xfe30 && c <= 0xfe6b) || (c >= 0xff01 && c <= 0xff60)
        || (c >= 0xffe0 && c <= 0xffe6);
}

} // namespace pf::zOraz
