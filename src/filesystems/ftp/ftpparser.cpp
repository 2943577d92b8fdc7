/*
 * Turns the text of a folder listing, in UNIX, Windows or HTML form, into FTPListingEntry values.
 * A text is read whole through simpleParseListFromFTPString, which returns a vector, or in blocks
 * through FTPListingReader, where the feed() calls come first and finish() closes the listing.
 * Both ways use the same line parsers, parseUnixLine and parseWindowsLine, so a changed line rule
 * shows in both; a page goes to parseListFromHTTPString in one piece. Lines that do not parse are
 * dropped without an error, and a date that cannot be read becomes the listing's "now".
 */
#include "ftpparser.h"

#include <optional>

#include "base/filenames.h"

#include <limits>

namespace pf::ftp {

namespace {

inline bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
// ASCII digits only, unlike QChar::isDigit: leadingNumber subtracts '0' from what passes here,
// which would give wrong values for the digits of other scripts.
inline bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
inline bool isBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Calls fn(line) for every non-empty line; blanks at a line's start and
// empty lines are skipped. CR, LF or both end a line (servers that end
// lines with LF only are read line by line too).
template <typename Fn>
void forEachLine(QStringView text, Fn fn)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Line ends count as blanks here, so CR LF and empty lines need no case of their own. A
        // text that ends in them leaves i at n, and the test below then makes no call.
        while (i < n && (isBlank(text[i]) || isBreak(text[i])))
            ++i;
        qsizetype end = i;
        while (end < n && !isBreak(text[end]))
            ++end;
        if (end > i)
            fn(text.sliced(i, end - i));
        i = end;
    }
}

// A size a listing gives rounded in a unit ("11.3k", "2M", "1.5 GB"): about
// how many bytes; nothing when the text is no such size.
std::optional<quint64> roundedSize(QStringView s)
{
    s = s.trimmed();
    qsizetype i = 0;
    while (i < s.size() && (isDigit(s[i]) || s[i] == QLatin1Char('.') || s[i] == QLatin1Char(',')))
        ++i;
    // Without a number there is no size, and without anything after it the size is exact, which is
    // left to leadingNumber: "2048" gives nothing here.
    if (i == 0 || i == s.size())
        return std::nullopt;
    bool ok = false;
    const double number = s.first(i).toString().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    QStringView unit = s.sliced(i).trimmed();
    // Three characters are the longest unit taken, as in "KiB".
    if (!ok || number < 0 || unit.isEmpty() || unit.size() > 3)
        return std::nullopt;
    double scale = 0;
    switch (unit[0].toLower().unicode()) {
    case 'k': scale = 1024.0; break;
    case 'm': scale = 1024.0 * 1024; break;
    case 'g': scale = 1024.0 * 1024 * 1024; break;
    case 't': scale = 1024.0 * 1024 * 1024 * 1024; break;
    default: return std::nullopt;
    }
    const QStringView rest = unit.sliced(1);
    if (!(rest.isEmpty() || rest.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
          || rest.compare(QLatin1String("ib"), Qt::CaseInsensitive) == 0))
        return std::nullopt;
    const double bytes = number * scale;
    // Converting a double beyond the range of quint64 is undefined, so the cap sits a little below
    // 2^64 (about 1.845e19).
    if (bytes >= 1.8e19)
        return std::numeric_limits<quint64>::max();
    // Adding a half rounds to the nearest byte: "11.3k" is 11571.2 and gives 11571, "2.1M" is
    // 2202009.6 and gives 2202010.
    return quint64(bytes + 0.5);
}

// Reads the digits at the start of s and stores their count in used. No digits give 0 with a count
// of 0, so callers that must tell "0" from no number look at the count. A number too big for
// quint64 gives the largest value instead of wrapping round.
quint64 leadingNumber(QStringView s, qsizetype *used = nullptr)
{
    quint64 v = 0;
    qsizetype i = 0;
    bool overflow = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const quint64 d = quint64(s[i].unicode() - '0');
        // Tests before multiplying, since v * 10 + d would already have wrapped. The loop goes on
        // after an overflow so that used still counts the whole run of digits.
        if (v > (std::numeric_limits<quint64>::max() - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (used)
        *used = i;
    return overflow ? std::numeric_limits<quint64>::max() : v;
}

// 1 to 12 for an English three-letter month in any case, 0 for anything else; unixDate takes the 0
// as "no date".
int monthNumber(QStringView m)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (m.size() != 3)
        return 0;
    char low[3];
    for (int i = 0; i < 3; ++i) {
        const ushort c = m[i].unicode();
        if (c > 127)
            return 0;
        // Setting bit 0x20 makes an ASCII capital small: 'J' (0x4A) becomes 'j' (0x6A). The test
        // above keeps wider characters from being cut down to a char that might match.
        low[i] = char(c | 0x20);
    }
    for (int i = 0; i < 12; ++i)
        if (low[0] == names[i][0] && low[1] == names[i][1] && low[2] == names[i][2])
            return i + 1;
    return 0;
}

// A field up to the next blank, then the blanks after it.
QStringView nextField(QStringView line, qsizetype &pos)
{
    // pos moves past the field and its blanks, to the start of the next field or to the end of the
    // line. At the end the field comes back empty, so callers may ask for more fields than the
    // line has and test afterwards.
    const qsizetype start = pos;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    QStringView f = line.sliced(start, pos - start);
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    return f;
}

// Dates are built at a fixed offset from UTC (taken once per listing), not
// through the time-zone database, so that a long listing parses quickly.
struct DateMaker {
    QDateTime now;
    int offset;
    explicit DateMaker(const QDateTime &n) : now(n), offset(n.offsetFromUtc()) {}
    QDateTime make(int y, int m, int d, int hh = 0, int mm = 0) const
    {
        const QDate date(y, m, d);
        const QTime time(hh, mm);
        // Catches what the callers' range checks let through, such as day 0 or 30 February; the
        // entry stays in the listing, dated now.
        if (!date.isValid() || !time.isValid())
            return now;
        // The same instant in UTC, as local rows keep their dates: a date
        // at an offset from UTC is a block of its own per row, one in UTC
        // fits in the date itself. Shown in local time like any row's.
        return QDateTime(date, time, Qt::UTC).addSecs(-offset);
    }
    // "Mon DD HH:MM" (this year, or last year when the month is later than
    // now's) or "Mon DD YYYY".
    QDateTime unixDate(QStringView month, QStringView day, QStringView yearOrTime) const
    {
        const int m = monthNumber(month);
        qsizetype used = 0;
        const quint64 d = leadingNumber(day, &used);
        // The day must be digits to its end, and its limit is tested while it is still a quint64,
        // so the later cast to int cannot cut a huge number down to a valid day.
        if (m == 0 || used == 0 || used != day.size() || d > 31)
            return now;
        const qsizetype colon = yearOrTime.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            qsizetype hu = 0, mu = 0;
            const quint64 hh = leadingNumber(yearOrTime.first(colon), &hu);
            const quint64 mm = leadingNumber(yearOrTime.sliced(colon + 1), &mu);
            if (hu == 0 || mu == 0 || hh > 23 || mm > 59)
                return now;
            // These rows carry no year. With now in March 2024, "Dec 24 10:00" has month 12 > 3
            // and lands in 2023, while "Mar 30 10:00" stays in 2024, because only months are
            // compared.
            int year = now.date().year();
            if (m > now.date().month())
                --year;
            return make(year, m, int(d), int(hh), int(mm));
        }
        qsizetype yu = 0;
        const quint64 y = leadingNumber(yearOrTime, &yu);
        if (yu == 0 || y < 1 || y > 9999)
            return now;
        return make(int(y), m, int(d));
    }
};

// Fills e from one "ls -l" line, as in "-rw-r--r-- 1 ftp staff 2048 Jan 5 10:30 a.txt". False
// means the line is no item; e may be partly filled by then, so callers use it only after true.
bool parseUnixLine(QStringView line, const DateMaker &dates, FTPListingEntry &e)
{
    qsizetype pos = 0;
    const QStringView perms = nextField(line, pos);
    nextField(line, pos); // link count
    const QStringView owner = nextField(line, pos);
    QStringView group = nextField(line, pos);
    // The size field runs to the month's initial (the first upper-case
    // letter that starts a field: a rounded size's unit, "2.1M", is no month).
    const qsizetype sizeStart = pos;
    while (pos < line.size()
           && !(line[pos] >= QLatin1Char('A') && line[pos] <= QLatin1Char('Z')
                && (pos == sizeStart || isBlank(line[pos - 1]))))
        ++pos;
    // No month was found, so this is no item; a server's remark in small letters ends here.
    if (pos >= line.size())
        return false;
    QStringView sizeField = line.sliced(sizeStart, pos - sizeStart);
    // With "-rw-r--r-- 1 ftp 2048 Jan 5 10:30 a.txt" the group field has taken "2048" and pos
    // already stands on the "J", which leaves the size field empty. A numeric group with a size
    // after it keeps its place, as the size field is then not empty.
    if (sizeField.trimmed().isEmpty() && !group.isEmpty() && isDigit(group[0])) {
        // No group column: what stood in its place is the size.
        sizeField = group;
        group = QStringView();
    }
    const QStringView month = nextField(line, pos);
    const QStringView day = nextField(line, pos);
    const qsizetype ytStart = pos;
    while (pos < line.size() && (isDigit(line[pos]) || line[pos] == QLatin1Char(':')))
        ++pos;
    const QStringView yearOrTime = line.sliced(ytStart, pos - ytStart);
    if (yearOrTime.isEmpty() || pos >= line.size())
        return false; // no name
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    // The name is the whole rest of the line, not a field, so blanks inside it and at its end
    // belong to it.
    QStringView namePart = line.sliced(pos);
    if (namePart.isEmpty() || perms.isEmpty())
        return false;

    e.permissions = perms.toString();
    e.owner = owner.isEmpty() ? QStringLiteral("--") : owner.toString();
    e.group = group.isEmpty() ? QStringLiteral("--") : group.toString();
    e.date = dates.unixDate(month, day, yearOrTime);
    const QChar kind = perms[0];
    if (kind == QLatin1Char('l')) {
        // The last arrow divides name and target, so a link whose own name holds "->" is still
        // split at the later one. In "a -> b" the arrow is at 2: "a " loses its blank and gives
        // the name "a", and " b" gives the target "b".
        const qsizetype arrow = namePart.lastIndexOf(QLatin1String("->"));
        if (arrow >= 0) {
            e.name = namePart.first(arrow).chopped(arrow > 0 ? 1 : 0).toString();
            const QStringView target = namePart.sliced(arrow + 2);
            e.linkPath = target.sliced(target.isEmpty() ? 0 : 1).toString();
        } else {
            // No target was given, so the link points to its own name and linkPath is not left
            // empty.
            e.name = namePart.toString();
            e.linkPath = e.name;
        }
    } else {
        e.name = namePart.toString();
    }
    // Reached with an empty name when a link's text begins with the arrow.
    if (e.name.isEmpty())
        return false;
    // The first character of the permissions decides the type: 'd' is a folder, 'l' a link, and
    // anything else counts as a file.
    if (kind == QLatin1Char('d')) {
        e.type = FTPListingEntry::Folder;
        e.sizeText = QStringLiteral("--");
        e.realSize = 0;
    } else {
        e.type = kind == QLatin1Char('l') ? FTPListingEntry::Link : FTPListingEntry::File;
        qsizetype used = 0;
        const QStringView digits = sizeField.trimmed();
        // For "2.1M" this first gives 2 with one digit used out of four characters, so sizeListed
        // turns false and roundedSize replaces the 2 below. If that fails too, the leading number
        // stays, still marked as not listed.
        e.realSize = leadingNumber(digits, &used);
        // A size told in other units ("21.5k") is no byte count: it
        // bounds no download, and it is shown as it was given.
        e.sizeListed = used > 0 && used == digits.size();
        e.sizeText = QString::number(e.realSize);
        if (!e.sizeListed)
            if (const auto about = roundedSize(digits)) {
                e.realSize = *about;
                e.sizeText = digits.toString();
            }
    }
    return true;
}

// Fills e from one line of the DOS form, as in "01-23-24  10:05PM  <DIR>  docs". A date that
// cannot be read does not reject the line; only a missing size column or name does.
bool parseWindowsLine(QStringView line, const DateMaker &dates, FTPListingEntry &e)
{
    qsizetype pos = 0;
    const QStringView dateField = nextField(line, pos);
    const qsizetype tStart = pos;
    while (pos < line.size()) {
        const QChar c = line[pos].toUpper();
        if (!(isDigit(c) || c == QLatin1Char(':') || c == QLatin1Char('A') || c == QLatin1Char('P') || c == QLatin1Char('M')))
            break;
        ++pos;
    }
    const QStringView timeField = line.sliced(tStart, pos - tStart);
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    const QStringView sizeOrDir = nextField(line, pos);
    // Taken to the end of the line, so a name with blanks stays whole.
    const QStringView name = line.sliced(pos);
    if (sizeOrDir.isEmpty() || name.isEmpty())
        return false;

    // MM-DD-YY (or a four-digit year), hh:mm with AM or PM.
    QDateTime date = dates.now;
    const auto parts = dateField.split(QLatin1Char(dateField.contains(QLatin1Char('/')) ? '/' : '-'));
    if (parts.size() == 3) {
        qsizetype u1 = 0, u2 = 0, u3 = 0;
        const quint64 mo = leadingNumber(parts[0], &u1);
        const quint64 d = leadingNumber(parts[1], &u2);
        quint64 y = leadingNumber(parts[2], &u3);
        // Only a year of exactly two digits is completed: 69 becomes 2069, 70 becomes 1970, and
        // 2024 stays as it is.
        if (u3 == 2)
            y += y < 70 ? 2000 : 1900;
        int hh = 0, mm = 0;
        bool timeOk = true;
        const qsizetype colon = timeField.indexOf(QLatin1Char(':'));
        // A time without a colon is passed over, and the date is then built for 00:00.
        if (colon > 0) {
            qsizetype hu = 0, mu = 0;
            quint64 h = leadingNumber(timeField.first(colon), &hu);
            const quint64 m = leadingNumber(timeField.sliced(colon + 1), &mu);
            const bool pm = timeField.contains(QLatin1Char('P'), Qt::CaseInsensitive);
            const bool am = timeField.contains(QLatin1Char('A'), Qt::CaseInsensitive);
            if (am || pm) {
                // Checked before the hour is folded, because h % 12 would turn a wrong 13 into 1
                // and hide it.
                if (h < 1 || h > 12)
                    timeOk = false;
                // 12 AM becomes 0, 12 PM becomes 12 and 1 PM becomes 13. Without AM or PM the hour
                // is taken as a 24-hour one.
                h = h % 12 + (pm ? 12 : 0);
            }
            timeOk = timeOk && hu > 0 && mu > 0 && h < 24 && m < 60;
            hh = int(h);
            mm = int(m);
        }
        // The upper limits keep the casts to int in range; zeros and days the month does not have
        // are left to make().
        if (u1 && u2 && u3 && timeOk && mo <= 12 && d <= 31 && y <= 9999)
            date = dates.make(int(y), int(mo), int(d), hh, mm);
    }
    e.date = date;
    e.name = name.toString();
    e.permissions = QStringLiteral("---------");
    e.owner = e.group = QStringLiteral("--");
    if (sizeOrDir.compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0) {
        e.type = FTPListingEntry::Folder;
        e.sizeText = QStringLiteral("--");
        e.realSize = 0;
    } else {
        e.type = FTPListingEntry::File;
        e.sizeText = sizeOrDir.toString();
        // Digits are gathered across separators, so "1,234,567" gives 1234567 while sizeText keeps
        // the server's spelling. A column without digits leaves size 0 and sizeListed false.
        QString digits;
        for (QChar c : sizeOrDir)
            if (isDigit(c))
                digits += c;
        e.realSize = leadingNumber(digits);
        e.sizeListed = !digits.isEmpty();
    }
    return true;
}

} // namespace

QString FTPListingEntry::typeName() const
{
    switch (type) {
    case Folder: return keys::FTPFolder;
    case Link: return keys::FTPLink;
    case File: break;
    }
    return keys::FTPFile;
}

// The link path is present for links only, and sizeListed is not carried over, so a reader of the
// map cannot tell a rounded size from an exact one.
QVariantMap FTPListingEntry::toMap() const
{
    QVariantMap m;
    m.insert(keys::FTPName, name);
    m.insert(keys::FTPSize, sizeText);
    m.insert(keys::FTPrealsize, realSize);
    m.insert(keys::FTPType, typeName());
    m.insert(keys::FTPOwner, owner);
    m.insert(keys::FTPGroup, group);
    m.insert(keys::FTPPermissions, permissions);
    m.insert(keys::FTPDate, date);
    if (type == Link)
        m.insert(keys::FTPLinkPath, linkPath);
    return m;
}

FTPParser &FTPParser::defaultParser()
{
    // Built on the first call and shared from then on, so setNow on this parser changes the clock
    // for all who use it.
    static FTPParser parser;
    return parser;
}

QDateTime FTPParser::now() const
{
    return m_now.isValid() ? m_now : QDateTime::currentDateTime();
}

std::vector<FTPListingEntry> FTPParser::simpleParseListFromFTPString(const QString &text, int sysType) const
{
    if (text.isEmpty())
        return {};
    if (sysType == SystemHTML)
        return parseListFromHTTPString(text);
    // The text decides, not what the server said to SYST.
    qsizetype i = 0;
    while (i < text.size() && (isBlank(text[i]) || isBreak(text[i])))
        ++i;
    // A Windows line begins with its date, a UNIX line with the permissions, so the first visible
    // character tells them apart. A text of blanks alone goes the UNIX way and yields no entries.
    if (i < text.size() && isDigit(text[i]))
        return parseWindowsString(text);
    return parseUnixString(text);
}

bool FTPParser::forEachEntry(const QString &text, int sysType,
                             const std::function<bool(FTPListingEntry &)> &fn) const
{
    FTPListingReader reader(*this, sysType, fn);
    // The text is fed as one block. finish() must follow for the HTML form, whose entries are
    // delivered only there, and it is not called once fn has stopped the reading.
    return reader.feed(text) && reader.finish();
}

// The clock is read once here, so the rows of all blocks are dated against the same moment even if
// the listing takes long to arrive. The parser is kept by reference and must outlive the reader.
FTPListingReader::FTPListingReader(const FTPParser &parser, int sysType, std::function<bool(FTPListingEntry &)> fn)
    : m_parser(parser), m_fn(std::move(fn)), m_now(parser.now()), m_sysType(sysType)
{
}

bool FTPListingReader::feed(QStringView block)
{
    if (!m_going)
        return false;
    if (m_sysType == SystemHTML) {
        // Only gathered: a block may end anywhere in the page, and the parser needs to find the
        // body's start before it reads rows.
        m_html += block;
        return true;
    }
    // Tests whether the form is known yet, not whether it is Windows. Blocks of blanks alone leave
    // it open for the next block; once set, it holds for the rest of the listing.
    if (!m_windows) {
        qsizetype i = 0;
        while (i < block.size() && (isBlank(block[i]) || isBreak(block[i])))
            ++i;
        if (i == block.size())
            return true;
        m_windows = isDigit(block[i]);
    }
    const DateMaker dates(m_now);
    forEachLine(block, [&](QStringView line) {
        // forEachLine cannot be stopped, so after fn has answered false the remaining lines of the
        // block run through here without effect.
        if (!m_going)
            return;
        // The flag lives in the reader, not in this call, so a line starting with "total" in a
        // later block is not taken for the heading.
        if (m_first) {
            m_first = false;
            if (line.startsWith(QLatin1String("total")))
                return;
        }
        FTPListingEntry e;
        if (*m_windows ? parseWindowsLine(line, dates, e) : parseUnixLine(line, dates, e))
            m_going = m_fn(e);
    });
    return m_going;
}

bool FTPListingReader::finish()
{
    if (!m_going)
        return false;
    if (m_sysType == SystemHTML && !m_html.isEmpty()) {
        for (FTPListingEntry &e : m_parser.parseListFromHTTPString(m_html)) {
            if (!m_fn(e)) {
                m_going = false;
                break;
            }
        }
        // Emptied so that a second finish() does not deliver the same entries again.
        m_html.clear();
    }
    return m_going;
}

QHash<QString, FTPListingEntry> FTPParser::dictionaryFromParsedListFromFTPStream(const QString &text, int sysType) const
{
    QHash<QString, FTPListingEntry> out;
    for (FTPListingEntry &e : simpleParseListFromFTPString(text, sysType))
        out.insert(e.name, std::move(e));
    return out;
}

// The whole-text counterpart of FTPListingReader::feed for this form; the rule for the "total"
// line is written out in both and in parseWindowsString, so they have to change together.
std::vector<FTPListingEntry> FTPParser::parseUnixString(const QString &text) const
{
    std::vector<FTPListingEntry> out;
    const DateMaker dates(now());
    bool first = true;
    forEachLine(QStringView(text), [&](QStringView line) {
        if (first) {
            first = false;
            if (line.startsWith(QLatin1String("total")))
                return;
        }
        FTPListingEntry e;
        // A line that is not an item (a server's note, a broken line) is
        // left out; the rest of the listing still shows.
        if (parseUnixLine(line, dates, e))
            out.push_back(std::move(e));
    });
    return out;
}

std::vector<FTPListingEntry> FTPParser::parseWindowsString(const QString &text) const
{
    std::vector<FTPListingEntry> out;
    const DateMaker dates(now());
    bool first = true;
    forEachLine(QStringView(text), [&](QStringView line) {
        if (first) {
            first = false;
            if (line.startsWith(QLatin1String("total")))
                return;
        }
        FTPListingEntry e;
        if (parseWindowsLine(line, dates, e))
            out.push_back(std::move(e));
    });
    return out;
}

std::vector<FTPListingEntry> FTPParser::parseListFromHTTPString(const QString &text) const
{
    std::vector<FTPListingEntry> out;
    // What stands before the body is passed over, and a page without one gives no entries.
    const qsizetype body = text.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (body < 0)
        return out;
    const DateMaker dates(now());
    static const char *const months[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                         "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
    const QStringView all = QStringView(text).sliced(body);
    // Each line of the page yields at most one entry, from the first HREF in it.
    for (QStringView line : all.split(QLatin1Char('\n'))) {
        const qsizetype href = line.indexOf(QLatin1String("HREF"), 0, Qt::CaseInsensitive);
        if (href < 0)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='), href);
        if (eq < 0 || eq + 1 >= line.size())
            continue;
        const qsizetype gt = line.indexOf(QLatin1Char('>'), eq + 1);
        if (gt < 0)
            continue;
        // From <A HREF="docs/"> this takes "docs/" with its quotes. The quotes go first, as the
        // closing one would hide the slash that marks a folder.
        QStringView link = line.sliced(eq + 1, gt - eq - 1);
        if (link.startsWith(QLatin1Char('"')))
            link = link.sliced(1);
        if (link.endsWith(QLatin1Char('"')))
            link.chop(1);
        bool folder = false;
        if (link.endsWith(QLatin1Char('/'))) {
            link.chop(1);
            folder = true;
        }
        // The rest of the line as plain text: proxies put the date and the
        // size in table cells of their own, older ones after the link.
        QString plain;
        plain.reserve(line.size() - gt);
        bool inTag = false;
        // Every character of a tag becomes a blank, so cells that touch, as in "10:30</TD><TD>3k",
        // come apart into fields that nextField can separate.
        for (QChar c : line.sliced(gt + 1)) {
            if (c == QLatin1Char('<'))
                inTag = true;
            else if (c == QLatin1Char('>') && inTag)
                inTag = false;
            plain += inTag || c == QLatin1Char('>') ? QLatin1Char(' ') : c;
        }
        qsizetype mpos = -1;
        for (const char *m : months) {
            mpos = plain.indexOf(QLatin1String(m));
            if (mpos >= 0)
                break;
        }
        // A link with no date beside it, as in a page's navigation, is no listing row.
        if (mpos < 0)
            continue;
        const QStringView rest(plain);
        qsizetype pos = mpos;
        const QStringView month = nextField(rest, pos);
        const QStringView day = nextField(rest, pos);
        if (pos >= rest.size())
            continue;
        const qsizetype ytStart = pos;
        while (pos < rest.size() && (isDigit(rest[pos]) || rest[pos] == QLatin1Char(':')))
            ++pos;
        const QStringView yearOrTime = rest.sliced(ytStart, pos - ytStart);
        // The year or time has to end at a blank or at the line's end; "2023-01" is refused, not
        // read as 2023.
        if (yearOrTime.isEmpty() || (pos < rest.size() && !isBlank(rest[pos])))
            continue;
        while (pos < rest.size() && isBlank(rest[pos]))
            ++pos;
        // A folder may come without a size.
        if (pos >= rest.size() && !folder)
            continue;
        QStringView sizeText = pos < rest.size() ? nextField(rest, pos) : QStringView();
        quint64 size = leadingNumber(sizeText);
        // A rounded size ("3k") is shown as the page gives it.
        const QString shownSize = sizeText.toString();
        // For "3k" leadingNumber gave 3, which becomes 3072 here; a plain "2048" is no rounded
        // size and keeps its exact value.
        if (const auto about = roundedSize(sizeText))
            size = *about;
        FTPListingEntry e;
        e.name = formatFromHTTP(link.toString());
        // Tested after decoding, since "%2F", "%00" or "%2E%2E" show what they are only then. An
        // entry must name one item of this folder, so paths, the folder itself and its parent are
        // left out.
        if (e.name.isEmpty() || e.name.contains(QLatin1Char('/')) || e.name.contains(QChar(0))
            || e.name == QLatin1String("..")
            || e.name == QLatin1String("."))
            continue;
        e.permissions = QStringLiteral("---------");
        e.owner = e.group = QStringLiteral("--");
        e.date = dates.unixDate(month, day, yearOrTime);
        e.sizeText = folder ? QStringLiteral("--") : shownSize;
        e.realSize = folder ? 0 : size;
        // "3k" is a rounded size, no bound for what must arrive.
        qsizetype digits = 0;
        // Called for the digit count alone: "2048" has 4 digits in 4 characters and is exact, "3k"
        // has 1 in 2 and is not.
        leadingNumber(sizeText, &digits);
        e.sizeListed = !folder && digits > 0 && digits == sizeText.size();
        e.type = folder ? FTPListingEntry::Folder : FTPListingEntry::File;
        out.push_back(std::move(e));
    }
    return out;
}

// In 257 "/pub" the quotes stand at 4 and 9, so four characters from 5 on are taken: /pub.
std::optional<QString> FTPParser::parsePathFromPWDResponse(const QString &line)
{
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    if (first < 0)
        return std::nullopt;
    const qsizetype second = line.indexOf(QLatin1Char('"'), first + 1);
    if (second < 0)
        return line.mid(first + 1);
    return line.mid(first + 1, second - first - 1);
}

QString FTPParser::formatFromHTTP(const QString &text)
{
    // A link names the file percent-encoded (its bytes) and, inside the
    // page, with "&amp;" for "&". Bytes that are not UTF-8 stay the name's
    // own (editable text), so the name is asked for by them again.
    QString link = text;
    // Has to come before the percent decoding: a name that really holds "&amp;" may arrive as
    // "%26amp;", and the other order would shorten it to "&".
    link.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // Percent codes stand for bytes, not characters: "%C3%A9" is two bytes that make one letter in
    // UTF-8, so the text is decoded as bytes and only then turned back into characters.
    return fileNames::editableText(QByteArray::fromPercentEncoding(fileNames::bytesOfEditableText(link)));
}

// Escapes the space and nothing else: "my file" becomes "my%20file".
QString FTPParser::formatForHTTP(const QString &text)
{
    QString s = text;
    return s.replace(QLatin1Char(' '), QLatin1String("%20"));
}

} // namespace pf::ftp
