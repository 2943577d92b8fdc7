/*
 * Colours text by a syntax definition. Syntax turns the definition's map into an ordered list of
 * components, each with a style, and links tags to the strings and ignored components read inside
 * them. Colourer then works on one text in two steps: findConstructs() scans forward and records
 * where comments, strings and tags lie, and paint() lays these and the keywords onto a canvas for
 * a range and returns it as spans. Paint needs the scan to have reached the end of its range
 * first, as it sees only recorded constructs. The order of components matters throughout: a later
 * one paints over an earlier one. colourText() runs all of it for a whole text.
 */
#include "syntaxengine.h"

#include <algorithm>
#include <array>
#include <limits>

namespace hilitor {

namespace {

// All but Keywords are found by their delimiters during the scan; keywords are looked up only when
// a range is painted.
enum class Kind { Block, Line, String, Tag, Keywords };

// Which characters make words, for keyword boundaries.
class Charset {
public:
    Charset() = default;
    // An empty string leaves the set not given, which turns off all word boundary tests in
    // paint(): a keyword then matches inside longer words too.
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
    // A plain table for ASCII, so that the test made for nearly each character of source text
    // needs no hashing.
    bool m_ascii[128] = {};
    QSet<char16_t> m_other;
};

// Only a real string counts. A number gives an empty text, which addComponent() treats like a
// missing delimiter.
QString text(const QVariant &v)
{
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Elements that are not strings are dropped one by one; the rest of the list stays.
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

// An empty list is still a list, so a definition with an empty keyword list doesn't fall back to
// the defaults. Both types occur: the older form is converted with QStringList values.
bool hasList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// The lookup may be an empty function, as it is for components made from the older form; each key
// is then unset.
QVariant lookup(const DefaultsLookup &defaults, const QString &key)
{
    return defaults ? defaults(key) : QVariant();
}

// The position of the break itself, which leaves it out of a line comment; the text's size on a
// last line without one.
qsizetype lineBreakFrom(QStringView s, qsizetype pos)
{
    for (qsizetype i = pos; i < s.size(); ++i)
        if (s[i] == u'\n' || s[i] == u'\r')
            return i;
    return s.size();
}

// One pass's marks, one cell per character of the painted range: 0 none,
// otherwise a style index + 1.
class Canvas {
public:
    Canvas(qsizetype from, qsizetype to) : m_from(from), m_cells(size_t(std::max<qsizetype>(0, to - from)), 0) {}
    // Takes positions in the text and clips them to the range. With a canvas for 100 to 200,
    // painting 90 to 110 fills cells 0 to 9. A cell keeps the last mark painted on it.
    void paint(qsizetype from, qsizetype to, quint16 cell)
    {
        from = std::max(from, m_from) - m_from;
        to = std::min(to - m_from, qsizetype(m_cells.size()));
        if (from < to)
            std::fill(m_cells.begin() + from, m_cells.begin() + to, cell);
    }
    // Joins neighbouring cells of equal mark, even if they come from different constructs. Cells 0
    // 2 2 1 in a range from 10 give a span at 11 of length 2 with style 1 and one at 13 of length
    // 1 with style 0.
    std::vector<Span> spans() const
    {
        std::vector<Span> out;
        const qsizetype n = qsizetype(m_cells.size());
        qsizetype i = 0;
        while (i < n) {
            const quint16 p = m_cells[size_t(i)];
            qsizetype j = i + 1;
            while (j < n && m_cells[size_t(j)] == p)
                ++j;
            // A span's length is 32 bits: a longer one is cut in pieces.
            for (qsizetype k = i; p != 0 && k < j; k += std::numeric_limits<qint32>::max())
                out.push_back({m_from + k, qint32(std::min<qsizetype>(j - k, std::numeric_limits<qint32>::max())),
                               quint16(p - 1)});
            i = j;
        }
        return out;
    }

private:
    qsizetype m_from;
    std::vector<quint16> m_cells;
};

} // namespace

struct Syntax::Opener {
    QString start, end, escape;
    // Index in m_components, which is also the paint order and the index into the Colourer's
    // per-component arrays.
    int component = 0;
    Kind kind = Kind::Block;
    bool endsAtLineEnd = false; // strings: a line break ends one
    bool raw = false;           // strings: a delimiter up to "(", ended by ")" delimiter End
};

struct Syntax::Component {
    Kind kind = Kind::Block;
    QString name;
    // Index into m_styles; set by addComponent() just before the component is stored.
    int style = -1;
    Opener opener;                        // delimited components
    // Keeps the opener out of the top-level list in findConstructs(); only tagEnd() looks for it.
    bool insideTagsOnly = false;          // strings listed after a tag
    QString ignored;                      // tags: the ignored component's name
    // Points into other components. These are held by pointer, so the addresses outlast a growing
    // component list.
    std::vector<const Opener *> inside;   // tags: what is read as such inside one
    // Keywords: words made only of the set's characters are looked up in
    // one hash set per word of the text; any other by its first character
    // and length.
    Charset set;
    // Must not change once the sets are filled, or the views would point at freed or different
    // text.
    QStringList words; // owns what the views below look at
    QSet<QStringView> inSet;
    QSet<QStringView> others;
    std::array<std::vector<int>, 128> asciiLengths; // first character → lengths of other words
    QHash<char16_t, std::vector<int>> otherLengths;
    // How far before a range paint() must start so that a word reaching into it is found.
    int longestOther = 0;
};

Syntax::~Syntax() = default;

Syntax::Syntax(const QVariantMap &d, const DefaultsLookup &defaults)
{
    // Any value under this key selects the newer form; if it is no list, the syntax has no
    // components and the older keys are not tried.
    const QVariant components = d.value(QStringLiteral("Components"));
    if (components.isValid()) {
        for (const QVariant &cv : hasList(components) ? components.toList() : QVariantList())
            if (cv.typeId() == QMetaType::QVariantMap)
                addComponent(cv.toMap(), defaults);
    } else {
        // The older form, step by step, as components of the newer one.
        auto add = [&](const char *colourKey, const QString &mark, const char *type, QVariantMap fields) {
            // A step whose colour the defaults don't give is left out as a whole. The colour then
            // travels in the component's own field, so addComponent() gets no defaults and can't
            // find another by name.
            const QVariant colour = lookup(defaults, QStringLiteral("SyntaxColoring:Color:") + QLatin1String(colourKey));
            if (!colour.isValid())
                return;
            fields.insert(QStringLiteral("Type"), QLatin1String(type));
            fields.insert(QStringLiteral("Name"), mark);
            fields.insert(QStringLiteral("Color"), colour);
            addComponent(fields, {});
        };
        const QVariant charset = d.value(QStringLiteral("Identifiers:Charset"));
        add("Identifiers", kMarkIdentifier, "Keywords",
            {{QStringLiteral("Keywords"), QVariant(textList(d.value(QStringLiteral("Identifiers"))))},
             {QStringLiteral("Charset"), charset}});
        // The definition's own second list goes before the user's identifiers, even when it is
        // empty.
        const QVariant own = d.value(QStringLiteral("Identifiers2"));
        add("Identifiers2", kMarkIdentifier2, "Keywords",
            {{QStringLiteral("Keywords"),
              QVariant(textList(hasList(own) ? own : lookup(defaults, QStringLiteral("SyntaxColoring:UserIdentifiers"))))},
             {QStringLiteral("Charset"), charset}});
        // Added before the tags, so link() leaves these strings at top level. Within a tag they
        // are read as strings only if the tag's ignored component names them.
        add("Strings", kMarkString, "String",
            {{QStringLiteral("Start"), QStringLiteral("\"")},
             {QStringLiteral("End"), QStringLiteral("\"")},
             {QStringLiteral("EscapeChar"), d.value(QStringLiteral("String:EscapeChar"))}});
        if (!text(d.value(QStringLiteral("Tag:Start"))).isEmpty())
            add("Tags", kMarkTag, "Tag",
                {{QStringLiteral("Start"), d.value(QStringLiteral("Tag:Start"))},
                 {QStringLiteral("End"), d.value(QStringLiteral("Tag:End"))},
                 {QStringLiteral("IgnoredComponent"), d.value(QStringLiteral("Tag:IgnoredStyle"))}});
        // One component per directive, each reaching to the end of its line. They have the same
        // mark and colour, so they share one style.
        for (const QString &directive : textList(d.value(QStringLiteral("PreprocessorDirectives"))))
            add("Preprocessor", kMarkPreprocessor, "OneLineComment", {{QStringLiteral("Start"), directive}});
        add("Comments", kMarkOneLineComment, "OneLineComment",
            {{QStringLiteral("Start"), d.value(QStringLiteral("OneLineComment:Start"))}});
        add("Comments", kMarkMultiLineComment, "BlockComment",
            {{QStringLiteral("Start"), d.value(QStringLiteral("BlockComment:Start"))},
             {QStringLiteral("End"), d.value(QStringLiteral("BlockComment:End"))}});
        add("Comments2", kMarkMultiLineComment2, "BlockComment",
            {{QStringLiteral("Start"), d.value(QStringLiteral("BlockComment2:Start"))},
             {QStringLiteral("End"), d.value(QStringLiteral("BlockComment2:End"))}});
    }
    // Only now are all components in place, with their final order known.
    link();
}

// Adds a component only if it is usable: without a colour, a needed delimiter or a known type it
// returns early and nothing is stored. A colour from the defaults under the component's name goes
// before the one in the definition.
void Syntax::addComponent(const QVariantMap &c, const DefaultsLookup &defaults)
{
    auto comp = std::make_unique<Component>();
    comp->name = text(c.value(QStringLiteral("Name")));
    const QString type = text(c.value(QStringLiteral("Type")));
    Rgba colour;
    if (!colourFromValue(lookup(defaults, QStringLiteral("SyntaxColoring:Color:") + comp->name), &colour) &&
        !colourFromValue(c.value(QStringLiteral("Color")), &colour))
        return; // no colour: writes neither colour nor mark
    Opener &o = comp->opener;
    o.start = text(c.value(QStringLiteral("Start")));
    o.end = text(c.value(QStringLiteral("End")));
    // The index this component gets if it is stored. Early returns store nothing, so the numbers
    // stay without gaps.
    o.component = int(m_components.size());
    if (type == QLatin1String("BlockComment")) {
        comp->kind = o.kind = Kind::Block;
        if (o.start.isEmpty() || o.end.isEmpty())
            return;
    } else if (type == QLatin1String("OneLineComment")) {
        comp->kind = o.kind = Kind::Line;
        // An empty start would match at every position of the text.
        if (o.start.isEmpty())
            return;
    } else if (type == QLatin1String("String")) {
        comp->kind = o.kind = Kind::String;
        // Only the first character counts as the escape; an empty text means the string has none.
        o.escape = text(c.value(QStringLiteral("EscapeChar"))).left(1);
        o.endsAtLineEnd = c.value(QStringLiteral("EndsAtLineEnd")).toBool();
        o.raw = c.value(QStringLiteral("RawString")).toBool();
        // constructEnd() reads the first character of the end delimiter, so it can't be empty.
        if (o.start.isEmpty() || o.end.isEmpty())
            return;
    } else if (type == QLatin1String("Tag")) {
        comp->kind = o.kind = Kind::Tag;
        comp->ignored = text(c.value(QStringLiteral("IgnoredComponent")));
        if (o.start.isEmpty() || o.end.isEmpty())
            return;
    } else if (type == QLatin1String("Keywords")) {
        comp->kind = Kind::Keywords;
        // Words come from the component itself, else from the defaults under its name, else, for
        // UserIdentifiers alone, from the user's list.
        QVariant words = c.value(QStringLiteral("Keywords"));
        if (!hasList(words))
            words = lookup(defaults, QStringLiteral("SyntaxColoring:Keywords:") + comp->name);
        if (!hasList(words) && comp->name == QLatin1String("UserIdentifiers"))
            words = lookup(defaults, QStringLiteral("SyntaxColoring:UserIdentifiers"));
        if (!hasList(words))
            return;
        comp->set = Charset(text(c.value(QStringLiteral("Charset"))));
        comp->words = textList(words);
        // The const view of the list keeps it from detaching, so the views taken here point at the
        // strings the component owns.
        for (const QString &w : std::as_const(comp->words)) {
            // Needed for w[0] below; an empty word would also pass the all_of test.
            if (w.isEmpty())
                continue;
            // With a set of the letters a to z, "end" is found by one lookup of a whole word,
            // while "end-if" goes to the other words because of its hyphen.
            const bool inSet = comp->set.given() &&
                               std::all_of(w.begin(), w.end(), [&](QChar ch) { return comp->set.contains(ch); });
            if (inSet) {
                comp->inSet.insert(QStringView(w));
                continue;
            }
            if (comp->others.contains(QStringView(w)))
                continue;
            comp->others.insert(QStringView(w));
            const char16_t first = w[0].unicode();
            // Each length is kept once, so paint() tries it once per position. "#if", "#in" and
            // "#else" leave 3 and 5 under '#'.
            std::vector<int> &lengths = first < 128 ? comp->asciiLengths[first] : comp->otherLengths[first];
            if (std::find(lengths.begin(), lengths.end(), int(w.size())) == lengths.end())
                lengths.push_back(int(w.size()));
            comp->longestOther = std::max(comp->longestOther, int(w.size()));
        }
    } else {
        return; // other types are skipped
    }
    // One style per distinct colour and mark.
    auto same = std::find_if(m_styles.begin(), m_styles.end(),
                             [&](const Style &s) { return s.mark == comp->name && s.colour == colour; });
    if (same == m_styles.end()) {
        // Canvas cells are 16 bits and hold the index plus one: the last index allowed, 65534,
        // becomes 65535. A component that would need one more style is dropped.
        if (m_styles.size() >= 65535)
            return;
        m_styles.push_back({colour, comp->name});
        // Taken anew, as push_back may have moved the vector's storage.
        same = m_styles.end() - 1;
    }
    comp->style = int(same - m_styles.begin());
    m_components.push_back(std::move(comp));
}

void Syntax::link()
{
    // Strings listed after a tag are its attribute values: found inside tags.
    bool tagSeen = false;
    // Any tag before the string is enough, which takes the string out of the top-level scan for
    // good.
    for (auto &c : m_components) {
        if (c->kind == Kind::Tag)
            tagSeen = true;
        else if (c->kind == Kind::String && tagSeen)
            c->insideTagsOnly = true;
    }
    for (auto &tag : m_components) {
        if (tag->kind != Kind::Tag)
            continue;
        for (auto &c : m_components) {
            if (c->kind == Kind::Keywords || c->kind == Kind::Tag)
                continue;
            // Compared with this tag, not with any. For tag 0, string 1 and tag 2, the string is
            // read inside tag 0 but not inside tag 2. The ignored component is matched by name and
            // may stand before the tag.
            const bool attribute = c->kind == Kind::String && c->opener.component > tag->opener.component;
            if (attribute || (!tag->ignored.isEmpty() && c->name == tag->ignored))
                tag->inside.push_back(&c->opener);
        }
    }
}

// Colouring.

Colourer::Colourer(std::shared_ptr<const Syntax> syntax, QStringView text)
    : m_syntax(std::move(syntax)), m_text(text)
{
    // The arrays below run parallel to the component list, and each m_inside entry parallel to its
    // tag's inside list, so the syntax must stay unchanged while a Colourer uses it.
    const auto &components = m_syntax->m_components;
    m_top.resize(components.size());
    m_inside.resize(components.size());
    m_disabled.assign(components.size(), false);
    m_firstInSet.assign(components.size(), 0);
    for (size_t i = 0; i < components.size(); ++i) {
        const Syntax::Component &c = *components[i];
        if (c.kind == Kind::Tag)
            m_inside[i].resize(c.inside.size());
        if (c.kind == Kind::Keywords && c.set.given()) {
            // Words outside the set are looked for from the first character
            // that belongs to it.
            qsizetype p = 0;
            while (p < m_text.size() && !c.set.contains(m_text[p]))
                ++p;
            // A text with no character of the set gets its full size here, so paint() tries no
            // such word in it.
            m_firstInSet[i] = p;
        }
    }
}

Colourer::~Colourer() = default;

// Finds the opener that comes first at or after pos. Each opener's next place is cached and
// searched again only once pos has passed it, so the whole scan reads the text about once per
// opener. This needs pos never to go back between calls with the same cache.
const Syntax::Opener *Colourer::earliest(const std::vector<const Syntax::Opener *> &openers, std::vector<Cached> &cache,
                                         qsizetype pos) const
{
    const Syntax::Opener *best = nullptr;
    qsizetype bestAt = -1;
    for (size_t i = 0; i < openers.size(); ++i) {
        const Syntax::Opener *o = openers[i];
        Cached &c = cache[i];
        // A cached -1 means the start delimiter doesn't occur again, so the rest of the text isn't
        // searched once more.
        if (m_disabled[size_t(o->component)] || c.next == -1)
            continue;
        if (c.next < pos) {
            c.next = pos > m_text.size() ? -1 : m_text.indexOf(o->start, pos);
            // A quote inside a number (1'000'000) starts no string.
            while (c.next > 0 && o->kind == Kind::String && inNumber(c.next))
                c.next = m_text.indexOf(o->start, c.next + 1);
        }
        if (c.next < 0)
            continue;
        // The earliest; at one place the longer delimiter, then the later component.
        if (!best || c.next < bestAt ||
            (c.next == bestAt && (o->start.size() > best->start.size() ||
                                  (o->start.size() == best->start.size() && o->component > best->component)))) {
            best = o;
            bestAt = c.next;
        }
    }
    return best;
}

// Whether a position directly follows a word that begins with a digit.
bool Colourer::inNumber(qsizetype pos) const
{
    // In 0x1'F the walk back from the quote stops at 0, a digit, so the quote belongs to a number.
    // After u8 it stops at u, and the quote may start a string. With no word before it, q equals
    // pos and the answer is no.
    qsizetype q = pos;
    while (q > 0 && (m_text[q - 1].isLetterOrNumber() || m_text[q - 1] == u'_'))
        --q;
    return q < pos && m_text[q].isDigit();
}

// A raw string (C++ R"delimiter( ... )delimiter"): its start delimiter
// ends at `from`; the end is ")" + delimiter + the End. -2 when this is no
// raw string (a longer word before the start, or no "(" after a delimiter
// of at most 16 characters): its start is then plain text.
qsizetype Colourer::rawStringEnd(const Syntax::Opener &o, qsizetype from) const
{
    const QStringView s = m_text;
    // Back at the first character of the start delimiter, to see what it is attached to.
    const qsizetype at = from - o.start.size();
    qsizetype word = at;
    while (word > 0 && (s[word - 1].isLetterOrNumber() || s[word - 1] == u'_'))
        --word;
    // Encoding prefixes may stand directly before the start. With the start R" the text LR"
    // passes, while FOOR" is the end of a longer word.
    const QStringView prefix = s.mid(word, at - word);
    if (!prefix.isEmpty() && prefix != u"u8" && prefix != u"u" && prefix != u"U" && prefix != u"L")
        return -2;
    constexpr qsizetype kMaxDelimiter = 16;
    qsizetype open = from;
    while (open < s.size() && open - from <= kMaxDelimiter && s[open] != u'(') {
        const QChar ch = s[open];
        if (ch.isSpace() || ch == u')' || ch == u'\\' || ch == u'"')
            return -2;
        ++open;
    }
    if (open >= s.size() || s[open] != u'(')
        return -2;
    // For R"x(a)x" with the start R", from is 2 and the bracket is at 3, so the end looked for is
    // )x". It is found at 5 and the string ends at 8. A -1 means the string is a raw one but not
    // closed, which findConstructs() treats differently from -2.
    const QString end = QLatin1Char(')') + s.mid(from, open - from).toString() + o.end;
    const qsizetype e = s.indexOf(end, open + 1);
    return e < 0 ? -1 : e + end.size();
}

// Where the construct whose start delimiter ends at `from` ends: -1 for a
// string that never ends.
qsizetype Colourer::constructEnd(const Syntax::Opener &o, qsizetype from) const
{
    const QStringView s = m_text;
    switch (o.kind) {
    case Kind::Block: {
        const qsizetype e = s.indexOf(o.end, from);
        // A block that isn't closed reaches to the end of the text, unlike a string, which gives
        // -1.
        return e < 0 ? s.size() : e + o.end.size();
    }
    case Kind::Line:
        return lineBreakFrom(s, from);
    case Kind::String: {
        if (o.raw)
            return rawStringEnd(o, from);
        if (from >= s.size()) // a start delimiter that ends the text: a string to the end
            return s.size();
        if (o.endsAtLineEnd) {
            // Ends at its end delimiter or at the end of its line; an escaped
            // line break continues it on the next line.
            const QChar esc = o.escape.isEmpty() ? QChar() : o.escape[0];
            // This way of ending always gives a position, so such a component is not disabled for
            // an unclosed string.
            for (qsizetype i = from; i < s.size();) {
                const QChar ch = s[i];
                if (!o.escape.isEmpty() && ch == esc) {
                    // Skips the escape with the character after it; a CR LF pair counts as one
                    // line break, so three characters go. The index may pass the end of the text,
                    // which just ends the loop.
                    i += i + 2 < s.size() && s[i + 1] == u'\r' && s[i + 2] == u'\n' ? 3 : 2;
                    continue;
                }
                // The break itself stays outside the string.
                if (ch == u'\n' || ch == u'\r')
                    return i;
                if (ch == o.end[0] && s.mid(i, o.end.size()) == o.end)
                    return i + o.end.size();
                ++i;
            }
            return s.size();
        }
        if (o.escape.isEmpty()) {
            const qsizetype e = s.indexOf(o.end, from);
            return e < 0 ? -1 : e + o.end.size();
        }
        const QChar esc = o.escape[0];
        // In a\"b" the quote at 2 has one escape before it and is passed over; the one at 4 has
        // none, so the string ends at 5. Two escapes cancel each other out and the quote counts.
        // Counting stops at from, so the start delimiter's characters don't take part.
        if (o.end.size() == 1 && o.end[0] != esc) {
            // The next end delimiter not preceded by an odd number of escapes.
            qsizetype pos = from;
            for (;;) {
                const qsizetype e = s.indexOf(o.end[0], pos);
                if (e < 0)
                    return -1;
                qsizetype escapes = 0;
                while (e - escapes - 1 >= from && s[e - escapes - 1] == esc)
                    ++escapes;
                if (escapes % 2 == 0)
                    return e + 1;
                pos = e + 1;
            }
        }
        // Longer end delimiters are checked position by position. With the end """ the text \""""
        // skips to 2, matches there and ends at 5.
        for (qsizetype i = from; i < s.size();) {
            if (s[i] == esc) {
                i += 2;
                continue;
            }
            if (s.mid(i).startsWith(o.end))
                return i + o.end.size();
            ++i;
        }
        return -1;
    }
    // The end of a tag depends on what is nested in it, so tagEnd() finds it instead.
    case Kind::Tag:
    case Kind::Keywords:
        break;
    }
    return s.size();
}

// Finds where a tag ends and passes over what is read inside it, so an end delimiter in an
// attribute value doesn't count. In <a b=">"> the string from 5 to 8 hides the first >, and the
// tag ends at 9 after the second. A tag that isn't closed reaches to the end of the text.
qsizetype Colourer::tagEnd(const Syntax::Opener &tagOpener, qsizetype from)
{
    const Syntax::Component &tag = *m_syntax->m_components[size_t(tagOpener.component)];
    std::vector<Cached> &cache = m_inside[size_t(tagOpener.component)];
    const QStringView s = m_text;
    qsizetype pos = from;
    // -2 means not looked for yet, -1 that no end delimiter follows, which needs no second search.
    qsizetype end = -2;
    for (;;) {
        if (end < pos && end != -1)
            end = s.indexOf(tagOpener.end, pos);
        const Syntax::Opener *o = earliest(tag.inside, cache, pos);
        qsizetype at = -1;
        if (o)
            at = cache[size_t(std::find(tag.inside.begin(), tag.inside.end(), o) - tag.inside.begin())].next;
        // At the same place the tag's end goes before a nested start.
        if (!o || (end >= 0 && end <= at))
            return end < 0 ? s.size() : end + tagOpener.end.size();
        const qsizetype q = constructEnd(*o, at + o->start.size());
        // Here the component is not disabled, unlike at top level, so it can still match in this
        // tag or a later one.
        if (q < 0) { // a string inside that never ends: its delimiter is plain text
            pos = at + 1;
            continue;
        }
        // Only what paints after the tag needs a record. An ignored component listed before the
        // tag would be painted over by it, so passing over its text is enough.
        if (o->component > tagOpener.component)
            m_constructs.push_back({at, q, o->component, true});
        pos = q;
    }
}

// Scans on from where the last call stopped, so a long text can be done in portions with growing
// limits. A construct that starts before the limit is followed to its end, which may lie beyond
// it.
bool Colourer::findConstructs(qsizetype until)
{
    const auto &components = m_syntax->m_components;
    std::vector<const Syntax::Opener *> openers;
    for (const auto &c : components)
        if (c->kind != Kind::Keywords && !c->insideTagsOnly)
            openers.push_back(&c->opener);
    // The cache is kept per component: index it through the opener list.
    std::vector<Cached> cache(openers.size());
    // Copied in here and back at the end, so that the next call goes on with the places already
    // found.
    for (size_t i = 0; i < openers.size(); ++i)
        cache[i] = m_top[size_t(openers[i]->component)];
    const qsizetype n = m_text.size();
    until = std::min(until, n);
    while (m_pos < until) {
        const Syntax::Opener *o = earliest(openers, cache, m_pos);
        const qsizetype at =
            o ? cache[size_t(std::find(openers.begin(), openers.end(), o) - openers.begin())].next : -1;
        if (!o) {
            // No start delimiter is left, so the rest of the text is done, even beyond the limit
            // asked for.
            m_pos = n;
            break;
        }
        if (at >= until) {
            m_pos = until;
            break;
        }
        const qsizetype from = at + o->start.size();
        if (o->kind == Kind::Tag) {
            const size_t index = m_constructs.size();
            // Recorded before the nested ones, which keeps m_constructs ordered by start, as the
            // binary searches in paint() need. The end is filled in through the index, because
            // tagEnd() may make the vector move.
            m_constructs.push_back({at, at, o->component, false});
            const qsizetype q = tagEnd(*o, from);
            m_constructs[index].end = q;
            m_pos = q;
            continue;
        }
        const qsizetype q = constructEnd(*o, from);
        if (q == -2) { // not such a string after all: read on after its first character
            // Only one character on, so that another construct may still start within the rejected
            // delimiter.
            m_pos = at + 1;
            continue;
        }
        if (q < 0) {
            // Never ends: not coloured, and this component colours no later string.
            m_disabled[size_t(o->component)] = true;
            // Only the delimiter is passed over; what follows is scanned for other constructs.
            m_pos = from;
            continue;
        }
        m_constructs.push_back({at, q, o->component, false});
        m_pos = q;
    }
    for (size_t i = 0; i < openers.size(); ++i)
        m_top[size_t(openers[i]->component)] = cache[i];
    return scanDone();
}

// Gives the spans for one range without changing the scan's state, so ranges can be painted again
// and in any order. Positions outside the text are clamped. Components are painted in list order,
// each over the ones before it.
std::vector<Span> Colourer::paint(qsizetype from, qsizetype to) const
{
    const QStringView s = m_text;
    const qsizetype n = s.size();
    from = std::clamp<qsizetype>(from, 0, n);
    to = std::clamp<qsizetype>(to, from, n);
    Canvas canvas(from, to);
    // The constructs that reach into [from, to): those starting inside it,
    // and the one (with what is nested in it) that starts before and runs in.
    auto first = std::lower_bound(m_constructs.begin(), m_constructs.end(), from,
                                  [](const Construct &c, qsizetype pos) { return c.start < pos; });
    auto begin = first;
    // Top-level constructs don't overlap, so at most one from before the range can reach in. The
    // walk back passes nested records until it meets a top-level one and keeps that one only if it
    // ends after from. Nested records passed on the way may end too early; the test on end below
    // leaves them out.
    while (begin != m_constructs.begin()) {
        const Construct &prev = *(begin - 1);
        if (!prev.nested && prev.end <= from)
            break;
        --begin;
        if (!prev.nested)
            break;
    }
    auto endIt = std::lower_bound(first, m_constructs.end(), to,
                                  [](const Construct &c, qsizetype pos) { return c.start < pos; });

    const auto &components = m_syntax->m_components;
    for (size_t ci = 0; ci < components.size(); ++ci) {
        const Syntax::Component &c = *components[ci];
        // Shifted by one, as 0 means an unmarked cell.
        const quint16 cell = quint16(c.style + 1);
        if (c.kind != Kind::Keywords) {
            for (auto it = begin; it != endIt; ++it)
                if (it->component == int(ci) && it->end > from)
                    canvas.paint(it->start, it->end, cell);
            continue;
        }
        // Words of the set's characters, one hash lookup per word of the text
        // (a word cut by `from` is read whole).
        if (!c.inSet.isEmpty()) {
            // With from in the middle of "return", the walk back finds the word's start, so the
            // lookup sees all of it; the canvas then cuts off the part before from.
            qsizetype i = from;
            while (i > 0 && c.set.contains(s[i - 1]))
                --i;
            while (i < to) {
                if (!c.set.contains(s[i])) {
                    ++i;
                    continue;
                }
                qsizetype j = i + 1;
                // Reads on to the end of the text and not just to the range's end, so that "end"
                // isn't taken for a keyword when the range cuts "endif".
                while (j < n && c.set.contains(s[j]))
                    ++j;
                if (c.inSet.contains(s.mid(i, j - i)))
                    canvas.paint(i, j, cell);
                i = j;
            }
        }
        // Other words, by their first character and length.
        if (!c.others.isEmpty()) {
            // With a longest word of 6 and from at 100, the first start tried is 95: a word there
            // covers 95 to 100 and so still reaches in. The first place of a set character is the
            // lower bound, which also keeps the index from going below 0.
            qsizetype i = std::max(from - c.longestOther + 1, m_firstInSet[ci]);
            for (; i < to; ++i) {
                const char16_t ch = s[i].unicode();
                const std::vector<int> *lengths = nullptr;
                if (ch < 128) {
                    lengths = &c.asciiLengths[ch];
                } else {
                    auto found = c.otherLengths.constFind(ch);
                    if (found != c.otherLengths.cend())
                        lengths = &*found;
                }
                if (!lengths || lengths->empty())
                    continue;
                // With a set of letters, the word c++ is not found in abc++, because a letter
                // stands before the c. The same test is made below for the character after the
                // word.
                if (c.set.given() && i > 0 && c.set.contains(s[i - 1]))
                    continue;
                for (int len : *lengths) {
                    if (i + len > n)
                        continue;
                    if (c.set.given() && i + len < n && c.set.contains(s[i + len]))
                        continue;
                    if (c.others.contains(s.mid(i, len)))
                        canvas.paint(i, i + len, cell);
                }
            }
        }
    }
    return canvas.spans();
}

// Takes a list of three or four numbers, with an alpha of 1 if there is none. Values are clamped,
// so 2, 0.5, -1 gives 1, 0.5, 0, 1. Numbers written as strings are refused. On failure out is
// untouched, which lets addComponent() try a second source.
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
        // Only NaN differs from itself; clamping doesn't remove it.
        if (c[i] != c[i]) // NaN
            return false;
    }
    *out = {c[0], c[1], c[2], c[3]};
    return true;
}

// The whole text in one go. The definition is read anew on each call, so for repeated use on one
// definition keep a Syntax instead. Text without a style gets no run, so the runs may have gaps
// between them.
QList<Run> colourText(QStringView s, const QVariantMap &definition, const DefaultsLookup &defaults)
{
    auto syntax = std::make_shared<const Syntax>(definition, defaults);
    Colourer colourer(syntax, s);
    // Must come before paint(), which would otherwise see keywords only.
    colourer.findConstructs(s.size());
    QList<Run> out;
    for (const Span &span : colourer.paint(0, s.size())) {
        const Style &style = syntax->styles()[span.style];
        out.append({qsizetype(span.start), qsizetype(span.length), style.colour, style.mark});
    }
    return out;
}

} // namespace hilitor
