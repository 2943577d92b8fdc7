#include "syntaxengine.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace hilitor {

namespace {

// Which characters make words, for keyword boundaries.
class Charset {
public:
    Charset() = default;
    explicit Charset(const QString &chars) : m_given(!chars.isEmpty())
    {
        for (QChar c : chars) {
            if (c.unicode() < 128)
                m_ascii[c.unicode()] = true;
            else
                m_other.insert(c.unicode());
        }
    }
    bool given() const { return m_given; }
    bool contains(QChar c) const
    {
        return c.unicode() < 128 ? m_ascii[c.unicode()] : m_other.contains(c.unicode());
    }

private:
    bool m_given = false;
    bool m_ascii[128] = {};
    QSet<char16_t> m_other;
};

// The marks written so far, one slot per character: 0 none, otherwise an
// index into the painters (name and colour) of this pass.
class Canvas {
public:
    explicit Canvas(qsizetype n) : m_cells(size_t(n), 0) {}

    int addPainter(const QString &mark, const Rgba &colour)
    {
        m_painters.push_back({mark, colour});
        return int(m_painters.size());
    }
    void paint(qsizetype from, qsizetype to, int painter)
    {
        from = std::max<qsizetype>(0, from);
        to = std::min<qsizetype>(qsizetype(m_cells.size()), to);
        if (from < to)
            std::fill(m_cells.begin() + from, m_cells.begin() + to, quint16(painter));
    }
    // The mark written at a position (empty when none).
    QString markAt(qsizetype pos) const
    {
        if (pos < 0 || pos >= qsizetype(m_cells.size()) || m_cells[size_t(pos)] == 0)
            return {};
        return m_painters[m_cells[size_t(pos)] - 1].mark;
    }
    QList<Run> runs() const
    {
        QList<Run> out;
        const qsizetype n = qsizetype(m_cells.size());
        qsizetype i = 0;
        while (i < n) {
            const quint16 p = m_cells[size_t(i)];
            qsizetype j = i + 1;
            while (j < n && m_cells[size_t(j)] == p)
                ++j;
            if (p != 0) {
                const Painter &painter = m_painters[p - 1];
                if (!out.isEmpty() && out.last().start + out.last().length == i && out.last().mark == painter.mark &&
                    out.last().colour == painter.colour)
                    out.last().length += j - i;
                else
                    out.append({i, j - i, painter.colour, painter.mark});
            }
            i = j;
        }
        return out;
    }
    bool full() const { return m_painters.size() >= 65535; }

private:
    struct Painter {
        QString mark;
        Rgba colour;
    };
    std::vector<quint16> m_cells;
    std::vector<Painter> m_painters;
};

qsizetype find(QStringView s, QStringView what, qsizetype from)
{
    if (from > s.size())
        return -1;
    return s.indexOf(what, from);
}

void blockComments(QStringView s, const QString &start, const QString &end, Canvas &canvas, int painter)
{
    if (start.isEmpty() || end.isEmpty())
        return;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype p = find(s, start, pos);
        if (p < 0)
            return;
        pos = p + start.size();
        const qsizetype e = find(s, end, pos);
        pos = e < 0 ? s.size() : e + end.size();
        canvas.paint(p, pos, painter);
        if (e < 0)
            return;
    }
}

qsizetype lineBreakFrom(QStringView s, qsizetype pos)
{
    for (qsizetype i = pos; i < s.size(); ++i)
        if (s[i] == u'\n' || s[i] == u'\r')
            return i;
    return s.size();
}

void oneLineComments(QStringView s, const QString &start, Canvas &canvas, int painter)
{
    if (start.isEmpty())
        return;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype p = find(s, start, pos);
        if (p < 0)
            return;
        const qsizetype q = lineBreakFrom(s, p + start.size());
        canvas.paint(p, q, painter);
        pos = q;
    }
}

void strings(QStringView s, const QString &start, const QString &end, const QString &escape, Canvas &canvas,
             int painter)
{
    if (start.isEmpty() || end.isEmpty())
        return;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype p = find(s, start, pos);
        if (p < 0)
            return;
        pos = p + start.size();
        for (;;) {
            if (pos >= s.size()) {
                canvas.paint(p, s.size(), painter);
                return;
            }
            const qsizetype e = find(s, end, pos);
            if (e < 0)
                return; // unterminated: this string and every later one stay as they are
            pos = e + end.size();
            if (!escape.isEmpty() && e > 0 && s[e - 1] == escape[0])
                continue; // an escaped end delimiter
            canvas.paint(p, pos, painter);
            break;
        }
    }
}

void tags(QStringView s, const QString &start, const QString &end, const QString &ignored, Canvas &canvas,
          int painter)
{
    if (start.isEmpty() || end.isEmpty())
        return;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype p = find(s, start, pos);
        if (p < 0 || p >= s.size())
            return;
        pos = p + start.size();
        if (!ignored.isEmpty() && canvas.markAt(p) == ignored)
            continue;
        qsizetype q = s.size();
        for (;;) {
            const qsizetype e = find(s, end, pos);
            if (e < 0)
                break;
            pos = e + end.size();
            if (!ignored.isEmpty() && canvas.markAt(e) == ignored)
                continue;
            q = pos;
            break;
        }
        canvas.paint(p, q, painter);
        if (q >= s.size())
            return;
        pos = q;
    }
}

// Whole-word keywords. Words made only of the set's characters are found in
// one pass over the text's words; any other keyword by its own scan.
void keywords(QStringView s, const QStringList &words, const Charset &set, Canvas &canvas, int painter)
{
    QSet<QStringView> wordSet;
    QStringList others;
    for (const QString &w : words) {
        if (w.isEmpty())
            continue;
        const bool inSet = set.given() && std::all_of(w.begin(), w.end(), [&](QChar c) { return set.contains(c); });
        if (inSet)
            wordSet.insert(QStringView(w));
        else
            others.append(w);
    }
    qsizetype begin = 0;
    if (set.given()) {
        while (begin < s.size() && !set.contains(s[begin]))
            ++begin;
    }
    if (!wordSet.isEmpty()) {
        qsizetype i = begin;
        const qsizetype n = s.size();
        while (i < n) {
            if (!set.contains(s[i])) {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && set.contains(s[j]))
                ++j;
            if (wordSet.contains(s.mid(i, j - i)))
                canvas.paint(i, j, painter);
            i = j;
        }
    }
    for (const QString &w : std::as_const(others)) {
        qsizetype pos = begin;
        for (;;) {
            const qsizetype p = find(s, w, pos);
            if (p < 0)
                break;
            pos = p + w.size();
            const bool whole = !set.given() ||
                               ((p == 0 || !set.contains(s[p - 1])) && (pos >= s.size() || !set.contains(s[pos])));
            if (whole)
                canvas.paint(p, pos, painter);
        }
    }
}

QString text(const QVariant &v)
{
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QStringList textList(const QVariant &v)
{
    QStringList out;
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return out;
    for (const QVariant &e : v.toList())
        if (e.typeId() == QMetaType::QString)
            out.append(e.toString());
    return out;
}

bool hasList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

QVariant lookup(const DefaultsLookup &defaults, const QString &key)
{
    return defaults ? defaults(key) : QVariant();
}

void newForm(QStringView s, const QVariantList &components, const DefaultsLookup &defaults, Canvas &canvas)
{
    for (const QVariant &cv : components) {
        if (cv.typeId() != QMetaType::QVariantMap || canvas.full())
            continue;
        const QVariantMap c = cv.toMap();
        const QString name = text(c.value(QStringLiteral("Name")));
        const QString type = text(c.value(QStringLiteral("Type")));
        Rgba colour;
        if (!colourFromValue(lookup(defaults, QStringLiteral("SyntaxColoring:Color:") + name), &colour) &&
            !colourFromValue(c.value(QStringLiteral("Color")), &colour))
            continue; // no colour: writes neither colour nor mark
        const QString start = text(c.value(QStringLiteral("Start")));
        const QString end = text(c.value(QStringLiteral("End")));
        if (type == QLatin1String("BlockComment")) {
            blockComments(s, start, end, canvas, canvas.addPainter(name, colour));
        } else if (type == QLatin1String("OneLineComment")) {
            oneLineComments(s, start, canvas, canvas.addPainter(name, colour));
        } else if (type == QLatin1String("String")) {
            strings(s, start, end, text(c.value(QStringLiteral("EscapeChar"))), canvas, canvas.addPainter(name, colour));
        } else if (type == QLatin1String("Tag")) {
            tags(s, start, end, text(c.value(QStringLiteral("IgnoredComponent"))), canvas,
                 canvas.addPainter(name, colour));
        } else if (type == QLatin1String("Keywords")) {
            QVariant words = c.value(QStringLiteral("Keywords"));
            if (!hasList(words))
                words = lookup(defaults, QStringLiteral("SyntaxColoring:Keywords:") + name);
            if (!hasList(words) && name == QLatin1String("UserIdentifiers"))
                words = lookup(defaults, QStringLiteral("SyntaxColoring:UserIdentifiers"));
            if (!hasList(words))
                continue;
            keywords(s, textList(words), Charset(text(c.value(QStringLiteral("Charset")))), canvas,
                     canvas.addPainter(name, colour));
        }
    }
}

void olderForm(QStringView s, const QVariantMap &d, const DefaultsLookup &defaults, Canvas &canvas)
{
    auto colourOf = [&](const char *key) {
        Rgba c;
        const bool ok = colourFromValue(lookup(defaults, QStringLiteral("SyntaxColoring:Color:") + QLatin1String(key)), &c);
        return std::make_pair(ok, c);
    };
    auto painter = [&](const char *colourKey, const QString &mark) {
        const auto [ok, c] = colourOf(colourKey);
        return ok ? canvas.addPainter(mark, c) : 0;
    };
    const Charset set(text(d.value(QStringLiteral("Identifiers:Charset"))));
    if (int p = painter("Identifiers", kMarkIdentifier))
        keywords(s, textList(d.value(QStringLiteral("Identifiers"))), set, canvas, p);
    if (int p = painter("Identifiers2", kMarkIdentifier2)) {
        const QVariant own = d.value(QStringLiteral("Identifiers2"));
        keywords(s, textList(hasList(own) ? own : lookup(defaults, QStringLiteral("SyntaxColoring:UserIdentifiers"))),
                 set, canvas, p);
    }
    if (int p = painter("Strings", kMarkString))
        strings(s, QStringLiteral("\""), QStringLiteral("\""), text(d.value(QStringLiteral("String:EscapeChar"))),
                canvas, p);
    const QString tagStart = text(d.value(QStringLiteral("Tag:Start")));
    if (!tagStart.isEmpty())
        if (int p = painter("Tags", kMarkTag))
            tags(s, tagStart, text(d.value(QStringLiteral("Tag:End"))), text(d.value(QStringLiteral("Tag:IgnoredStyle"))),
                 canvas, p);
    if (int p = painter("Preprocessor", kMarkPreprocessor))
        for (const QString &directive : textList(d.value(QStringLiteral("PreprocessorDirectives"))))
            oneLineComments(s, directive, canvas, p);
    const QString lineStart = text(d.value(QStringLiteral("OneLineComment:Start")));
    if (!lineStart.isEmpty())
        if (int p = painter("Comments", kMarkOneLineComment))
            oneLineComments(s, lineStart, canvas, p);
    const QString blockStart = text(d.value(QStringLiteral("BlockComment:Start")));
    if (!blockStart.isEmpty())
        if (int p = painter("Comments", kMarkMultiLineComment))
            blockComments(s, blockStart, text(d.value(QStringLiteral("BlockComment:End"))), canvas, p);
    const QString block2Start = text(d.value(QStringLiteral("BlockComment2:Start")));
    if (!block2Start.isEmpty())
        if (int p = painter("Comments2", kMarkMultiLineComment2))
            blockComments(s, block2Start, text(d.value(QStringLiteral("BlockComment2:End"))), canvas, p);
}

} // namespace

bool colourFromValue(const QVariant &value, Rgba *out)
{
    if (!hasList(value))
        return false;
    const QVariantList l = value.toList();
    if (l.size() != 3 && l.size() != 4)
        return false;
    double c[4] = {0, 0, 0, 1};
    for (int i = 0; i < l.size(); ++i) {
        const int t = l[i].typeId();
        if (t != QMetaType::Double && t != QMetaType::LongLong && t != QMetaType::Int && t != QMetaType::Float &&
            t != QMetaType::ULongLong && t != QMetaType::UInt)
            return false;
        c[i] = std::clamp(l[i].toDouble(), 0.0, 1.0);
        if (c[i] != c[i]) // NaN
            return false;
    }
    *out = {c[0], c[1], c[2], c[3]};
    return true;
}

QList<Run> colourText(QStringView s, const QVariantMap &definition, const DefaultsLookup &defaults)
{
    Canvas canvas(s.size());
    const QVariant components = definition.value(QStringLiteral("Components"));
    if (components.isValid())
        newForm(s, hasList(components) ? components.toList() : QVariantList(), defaults, canvas);
    else
        olderForm(s, definition, defaults, canvas);
    return canvas.runs();
}

Range rangeToRecolour(QStringView text, qsizetype editStart, qsizetype editLength, qsizetype delta, bool undoing,
                      const QList<Run> &runs)
{
    const qsizetype n = text.size();
    qsizetype start = std::clamp<qsizetype>(editStart, 0, n);
    qsizetype length = std::clamp<qsizetype>(editLength, 0, n - start);
    if (delta <= 0 || undoing) {
        if (start > 0) {
            --start;
            ++length;
        }
        if (start + length + 2 < n)
            length += 2;
        else if (start + length + 1 < n)
            length += 1;
    }
    if (length <= 0 && n == 0)
        return {0, 0};
    // The run whose mark lies at the start.
    Range joined{-1, 0};
    auto it = std::upper_bound(runs.begin(), runs.end(), start, [](qsizetype pos, const Run &r) { return pos < r.start; });
    if (it != runs.begin()) {
        const Run &r = *(it - 1);
        if (start < r.start + r.length)
            joined = {r.start, r.length};
    }
    // Whole lines.
    qsizetype from = start;
    while (from > 0 && text[from - 1] != u'\n' && text[from - 1] != u'\r')
        --from;
    qsizetype to = std::min(n, start + length);
    while (to < n && text[to] != u'\n' && text[to] != u'\r')
        ++to;
    if (joined.start >= 0) {
        from = std::min(from, std::clamp<qsizetype>(joined.start, 0, n));
        to = std::max(to, std::min(n, joined.start + joined.length));
    }
    return {from, to - from};
}

void moveRuns(QList<Run> &runs, qsizetype at, qsizetype removed, qsizetype added)
{
    const qsizetype oldEnd = at + removed;
    QList<Run> out;
    out.reserve(runs.size());
    for (Run r : std::as_const(runs)) {
        const qsizetype rEnd = r.start + r.length;
        if (rEnd <= at) {
            out.append(r);
            continue;
        }
        if (r.start >= oldEnd) {
            r.start += added - removed;
            out.append(r);
            continue;
        }
        // Touches the edit: keeps what lies outside the removed text and
        // takes in what was added inside it.
        const qsizetype before = std::max<qsizetype>(0, at - r.start);
        const qsizetype after = std::max<qsizetype>(0, rEnd - oldEnd);
        r.start = std::min(r.start, at);
        r.length = before + added + after;
        if (r.length > 0)
            out.append(r);
    }
    runs = out;
}

void replaceRuns(QList<Run> &runs, Range range, const QList<Run> &fresh)
{
    const qsizetype end = range.start + range.length;
    QList<Run> out;
    out.reserve(runs.size() + fresh.size());
    bool inserted = false;
    auto insertFresh = [&] {
        for (Run r : fresh) {
            r.start += range.start;
            out.append(r);
        }
        inserted = true;
    };
    for (const Run &r : std::as_const(runs)) {
        const qsizetype rEnd = r.start + r.length;
        if (rEnd <= range.start) {
            out.append(r);
            continue;
        }
        if (r.start < range.start) // the part before the range stays
            out.append({r.start, range.start - r.start, r.colour, r.mark});
        if (!inserted)
            insertFresh();
        if (rEnd > end) // the part after it too
            out.append({std::max(r.start, end), rEnd - std::max(r.start, end), r.colour, r.mark});
    }
    if (!inserted)
        insertFresh();
    runs = out;
}

} // namespace hilitor
