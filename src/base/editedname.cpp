#include "editedname.h"

#include "filenames.h"

#include <algorithm>
#include <vector>

namespace pf::fileNames {

QByteArray bytesOfEditedText(const QByteArray &original, const QString &edited)
{
    // The original as shown, cut into its pieces: a stray byte is one piece
    // (its four characters), a run of valid UTF-8 one piece per character.
    struct Piece {
        QString shown;
        int byte = -1; // the stray byte, or -1
    };
    std::vector<Piece> pieces;
    {
        const QString editable = editableText(original);
        for (qsizetype i = 0; i < editable.size(); ++i) {
            const QChar c = editable.at(i);
            if (c.isHighSurrogate() && i + 1 < editable.size() && editable.at(i + 1).isLowSurrogate()) {
                pieces.push_back({editable.mid(i, 2)});
                ++i;
            } else if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
                const uchar b = uchar(c.unicode() - 0xDC00);
                pieces.push_back({displayText(QByteArray(1, char(b))), b});
            } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                // A control character shows as "\x0D" too.
                pieces.push_back({displayText(QByteArray(1, char(c.unicode()))), int(c.unicode())});
            } else {
                pieces.push_back({QString(c)});
            }
        }
    }
    bool anyStray = false;
    for (const Piece &p : pieces)
        anyStray = anyStray || p.byte >= 0;
    // A field longer than any name cannot be a name; nothing to keep then.
    constexpr qsizetype kMaxField = 4096;
    if (!anyStray || edited.size() > kMaxField)
        return edited.toUtf8();

    // The longest common subsequence of the pieces and the field's text,
    // counted in characters matched: the pieces the edit left in place.
    const qsizetype n = qsizetype(pieces.size()), m = edited.size();
    std::vector<int> best(size_t((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return best[size_t(i * (m + 1) + j)]; };
    const auto matches = [&](qsizetype i, qsizetype j) {
        const QString &shown = pieces[size_t(i)].shown;
        return j + shown.size() <= m && QStringView(edited).mid(j, shown.size()) == shown;
    };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j) {
            int v = std::max(at(i + 1, j), at(i, j + 1));
            if (matches(i, j)) {
                const qsizetype len = pieces[size_t(i)].shown.size();
                v = std::max(v, at(i + 1, j + len) + int(len));
            }
            at(i, j) = v;
        }
    QByteArray out;
    qsizetype typedStart = 0;
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        const qsizetype len = pieces[size_t(i)].shown.size();
        if (matches(i, j) && at(i, j) == at(i + 1, j + len) + int(len)) {
            if (pieces[size_t(i)].byte >= 0) {
                out += QStringView(edited).mid(typedStart, j - typedStart).toUtf8();
                out += char(pieces[size_t(i)].byte);
                typedStart = j + len;
            }
            ++i;
            j += len;
        } else if (at(i, j) == at(i + 1, j)) {
            ++i;
        } else {
            ++j;
        }
    }
    out += QStringView(edited).mid(typedStart).toUtf8();
    return out;
}

} // namespace pf::fileNames
