/*
 * Turns mask text and typed settings into new item names. The builder's constructor reads the
 * numbers and compiles both masks into lists of steps; build then splits one old name, expands
 * both lists, joins the results with a dot and applies the case rule, the replacement and a final
 * check, in that order. A failed compile is only recorded there, and build answers with an error
 * text before it touches the steps. Building a name changes nothing in the builder, so items can
 * be built in any order, each with its own position passed in.
 */
#include "multirename.h"

#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace pf {

namespace MultiRename {

// Reading stops at the first character that does not fit: "12abc" gives 12, and "--5" gives 0
// because a single sign is taken.
int intValue(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 v = 0;
    for (; i < n && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        v = v * 10 + (text.at(i).unicode() - u'0');
        // Holding v at 2147483648, one above the int maximum, keeps long input from overflowing
        // and still lets "-2147483648" reach the int minimum. The final clamp brings the positive
        // case down to 2147483647.
        if (v > qint64(std::numeric_limits<int>::max()) + 1)
            v = qint64(std::numeric_limits<int>::max()) + 1;
    }
    if (negative)
        v = -v;
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "a.tar.gz" splits into "a.tar" and "gz". base must not point at the string passed as name, since
// the extension is read from name after base is written.
void splitName(const QString &name, QString *base, QString *ext)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1) {
        *base = name;
        ext->clear();
        return;
    }
    *base = name.left(dot);
    *ext = name.mid(dot + 1);
}

QString stringWithStart(qint64 start, qint64 end, const QString &str)
{
    if (end < start)
        std::swap(start, end);
    if (str.isEmpty())
        return {};
    // From 1-based to 0-based positions, with 0 treated as 1. On "holiday", 2 to 5 becomes indexes
    // 1 to 4 and gives "olid".
    start = std::max<qint64>(start - 1, 0);
    end = std::max<qint64>(end - 1, 0);
    const qint64 last = str.size() - 1;
    // A slice that begins past the end is empty, one that only ends past it is cut: on "abc", 5 to
    // 9 gives nothing and 2 to 9 gives "bc".
    if (start > last)
        return {};
    end = std::min(end, last);
    return str.mid(start, end - start + 1);
}

QString counterText(qint64 value, int digits)
{
    // The digits are padded without the sign, which goes in front afterwards and so does not count
    // towards the width. A longer number is not cut.
    QString n = QString::number(value < 0 ? -value : value);
    if (n.size() < digits)
        n.prepend(QString(digits - n.size(), u'0'));
    if (value < 0)
        n.prepend(u'-');
    return n;
}

namespace {
// Length of the code point at i (a surrogate pair counts 2).
qsizetype pointLength(const QString &s, qsizetype i)
{
    // The size test comes before the read at i + 1, so a high surrogate at the very end counts as
    // a lone one. i itself must lie inside the string.
    return (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
}

// Upper or lower case, leaving every lone surrogate as it is: a name's
// bytes that are not UTF-8 are carried as lone surrogates
// (fileNames::editableText), which QString's case mapping would turn
// into U+FFFD.
QString mappedCase(const QString &s, bool upper)
{
    const auto map = [upper](QStringView run) { return upper ? run.toString().toUpper() : run.toString().toLower(); };
    QString out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); i += pointLength(s, i)) {
        // Ordinary characters and whole pairs stay in the run that began at start, which is mapped
        // in one go when a lone surrogate or the end is reached.
        if (!s.at(i).isSurrogate() || pointLength(s, i) == 2)
            continue;
        if (start == 0 && out.isEmpty())
            out.reserve(s.size());
        out += map(QStringView(s).mid(start, i - start));
        out += s.at(i);
        start = i + 1;
    }
    // start is at least 1 once a lone surrogate was found, so 0 means the whole string is one run.
    if (start == 0)
        return map(s);
    out += map(QStringView(s).mid(start));
    return out;
}
} // namespace

QString casedString(const QString &name, int caseIndex)
{
    if (name.isEmpty())
        return name;
    switch (caseIndex) {
    case 1:
        return mappedCase(name, false);
    case 2:
        return mappedCase(name, true);
    case 3: {
        // A surrogate pair at the front is taken whole. build passes the name with its extension,
        // so "PHOTO.JPG" becomes "Photo.jpg".
        const qsizetype n = pointLength(name, 0);
        return mappedCase(name.left(n), true) + mappedCase(name.mid(n), false);
    }
    case 4: {
        // A word begins after white space or punctuation ("wORLD.TXT" gives
        // "World.Txt"); an apostrophe stays inside its word.
        QString out;
        out.reserve(name.size());
        bool wordStart = true;
        for (qsizetype i = 0; i < name.size();) {
            const qsizetype n = pointLength(name, i);
            const QString point = name.mid(i, n);
            const char32_t c = n == 2 ? QChar::surrogateToUcs4(name.at(i), name.at(i + 1)) : name.at(i).unicode();
            // Tested first, because a lone surrogate is not a letter and would start a new word in
            // the last branch.
            if (n == 1 && name.at(i).isSurrogate()) {
                out += point; // a byte that is not UTF-8: kept, and part of its word
            } else if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
                // A digit also uses up the word start, so "2ND" gives "2nd"; an underscore begins
                // a new word, so "MY_FILE" gives "My_File".
                out += wordStart ? point.toUpper() : point.toLower();
                wordStart = false;
            } else {
                out += point;
                if (c != u'\'' && c != U'\u2019')
                    wordStart = true;
            }
            i += n;
        }
        return out;
    }
    default:
        return name;
    }
}

QString searchReplaceString(const QString &name, const QString &find, const QString &replace)
{
    if (find.isEmpty() || !name.contains(find, Qt::CaseInsensitive))
        return name;
    QString out = name;
    // Replaced text is not searched again: "a" to "aa" turns "banana" into "baanaanaa".
    out.replace(find, replace, Qt::CaseInsensitive);
    return out;
}

bool isAcceptableName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(0));
}

} // namespace MultiRename

// ---- Compiled masks ----------------------------------------------------------

namespace {
enum class Op { Literal, Base, Ext, BaseSlice, ExtSlice, Counter, Year, Month, Day, Hour, Minute, Second };
// from and to are kept as typed, 1-based and possibly reversed; stringWithStart puts them in order
// at expansion.
struct Step {
    Op op;
    QString text; // Literal
    qint64 from = 0, to = 0; // slices
};

// ASCII only, since readNumber takes the value as the distance from '0', which digits of other
// scripts would break.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads decimal digits at i; false when there are none. Saturates far above
// any name length.
bool readNumber(const QString &s, qsizetype &i, qint64 *value)
{
    const qsizetype start = i;
    qint64 v = 0;
    while (i < s.size() && isDigit(s.at(i))) {
        // The cap applies in each round, so the product cannot overflow, yet every digit is
        // consumed and i ends on the character after the number.
        v = std::min<qint64>(v * 10 + (s.at(i).unicode() - u'0'), qint64(1) << 40);
        ++i;
    }
    *value = v;
    return i > start;
}
} // namespace

// compile appends to steps and does not reset the flags, so it is meant to run once on a fresh
// Mask. "IMG_[C]-[YM]" becomes Literal "IMG_", Counter, Literal "-", Year, Month. After a failure
// steps may be partly filled and must not be expanded.
struct MultiRenameNameBuilder::Mask {
    std::vector<Step> steps;
    bool usesDate = false;
    bool usesCounter = false;

    // False when the mask fails.
    bool compile(const QString &mask)
    {
        QString literal;
        auto flush = [&] {
            if (!literal.isEmpty()) {
                steps.push_back({Op::Literal, literal});
                literal.clear();
            }
        };
        for (qsizetype i = 0; i < mask.size();) {
            const QChar c = mask.at(i);
            if (c != u'[') {
                // Literal text holding "/" or NUL would put the item elsewhere.
                if (c == u'/' || c == QChar(0))
                    return false;
                literal += c;
                ++i;
                continue;
            }
            // The first "]" ends the group, so a "[" inside it is passed over like other unknown
            // characters. A "]" outside a group is literal text.
            const qsizetype close = mask.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            // Text collected so far must become a step before those of the group, or the order of
            // the name would change.
            flush();
            const QString group = mask.mid(i + 1, close - i - 1);
            for (qsizetype k = 0; k < group.size();) {
                const QChar g = group.at(k++);
                switch (g.unicode()) {
                case u'N':
                case u'E': {
                    const bool base = g == u'N';
                    // A digit right after the letter commits to a full slice: "[N2]" and "[N2-]"
                    // fail. "[N-5]" has no digit there, so it gives the whole base name and passes
                    // over "-5".
                    if (k < group.size() && isDigit(group.at(k))) {
                        qint64 a = 0, b = 0;
                        readNumber(group, k, &a);
                        if (k >= group.size() || group.at(k) != u'-')
                            return false;
                        ++k;
                        if (!readNumber(group, k, &b))
                            return false;
                        steps.push_back({base ? Op::BaseSlice : Op::ExtSlice, {}, a, b});
                    } else {
                        steps.push_back({base ? Op::Base : Op::Ext, {}});
                    }
                    break;
                }
                case u'C': steps.push_back({Op::Counter, {}}); usesCounter = true; break;
                case u'Y': steps.push_back({Op::Year, {}}); usesDate = true; break;
                case u'M': steps.push_back({Op::Month, {}}); usesDate = true; break;
                case u'D': steps.push_back({Op::Day, {}}); usesDate = true; break;
                case u'h': steps.push_back({Op::Hour, {}}); usesDate = true; break;
                case u'm': steps.push_back({Op::Minute, {}}); usesDate = true; break;
                case u's': steps.push_back({Op::Second, {}}); usesDate = true; break;
                default: break; // every other character of a group is passed over
                }
            }
            i = close + 1;
        }
        // Text after the last group is still waiting in literal.
        flush();
        return true;
    }

    QString expand(const QString &base, const QString &ext, const QDateTime &local, const QString &counter) const
    {
        QString out;
        auto two = [&out](int v) { out += QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        for (const Step &s : steps) {
            switch (s.op) {
            case Op::Literal: out += s.text; break;
            case Op::Base: out += base; break;
            case Op::Ext: out += ext; break;
            case Op::BaseSlice: out += MultiRename::stringWithStart(s.from, s.to, base); break;
            case Op::ExtSlice: out += MultiRename::stringWithStart(s.from, s.to, ext); break;
            case Op::Counter: out += counter; break;
            case Op::Year: out += QString::number(local.date().year()); break;
            case Op::Month: two(local.date().month()); break;
            case Op::Day: two(local.date().day()); break;
            case Op::Hour: two(local.time().hour()); break;
            case Op::Minute: two(local.time().minute()); break;
            case Op::Second: two(local.time().second()); break;
            }
        }
        return out;
    }
};

MultiRenameNameBuilder::MultiRenameNameBuilder(const MultiRenameSettings &s)
    : m_name(std::make_unique<Mask>()), m_ext(std::make_unique<Mask>())
{
    // Both masks are compiled even if the first fails, so each failure can be reported on its own.
    m_nameFailed = !m_name->compile(s.nameMask);
    m_extFailed = !m_ext->compile(s.extMask);
    m_find = s.findText;
    m_replace = s.replaceText;
    m_startAt = MultiRename::intValue(s.startAt);
    m_stepBy = MultiRename::intValue(s.stepBy);
    // No name is longer than 255 bytes: more digits only cost memory.
    m_digits = std::clamp(MultiRename::intValue(s.digits), 0, 255);
    m_case = s.caseIndex;
}

// Defined here, where Mask is a complete type, as the unique_ptr members need it to delete their
// objects.
MultiRenameNameBuilder::~MultiRenameNameBuilder() = default;

bool MultiRenameNameBuilder::usesCounter() const
{
    return m_name->usesCounter || m_ext->usesCounter;
}

MultiRenameNameBuilder::Name MultiRenameNameBuilder::build(const QString &oldName, const QDateTime &date,
                                                           int number) const
{
    if (m_nameFailed)
        return {Name::NameMaskFailed, MultiRenameTexts::NameMaskError};
    if (m_extFailed)
        return {Name::ExtMaskFailed, MultiRenameTexts::ExtMaskError};
    QString base, ext;
    MultiRename::splitName(oldName, &base, &ext);
    QDateTime local;
    // An invalid date falls back to the epoch, so the date steps still write real numbers.
    if (m_name->usesDate || m_ext->usesDate)
        local = date.isValid() ? date.toLocalTime() : QDateTime::fromSecsSinceEpoch(0);
    QString counter;
    if (usesCounter())
        counter = MultiRename::counterText(m_startAt + m_stepBy * qint64(number), m_digits);
    QString name = m_name->expand(base, ext, local, counter);
    const QString e = m_ext->expand(base, ext, local, counter);
    // An empty extension adds no dot, so "README" keeps its name under the default masks.
    if (!e.isEmpty()) {
        name += u'.';
        name += e;
    }
    // Case comes first, so the replacement text keeps its own letter case. Both work on the joined
    // name: with case unchanged, ".jpeg" to ".jpg" turns "A.JPEG" into "A.jpg".
    name = MultiRename::searchReplaceString(MultiRename::casedString(name, m_case), m_find, m_replace);
    // Checked last because the replacement text can bring in a "/" or leave the name empty even
    // when both masks compiled.
    if (!MultiRename::isAcceptableName(name))
        return {Name::Unacceptable, MultiRenameTexts::NameMaskError};
    return {Name::Ok, name};
}

} // namespace pf
