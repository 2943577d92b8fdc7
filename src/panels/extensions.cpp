/*
 * Turns file names, sizes, paths, types and dates into what the panels sort by and show. Name
 * comparison and NameSortKeys share one lazily made ICU collator, which resetNameCollation drops
 * so that the next use builds one for the current locale. Sort keys start as one cheap rank byte
 * per character and are all rebuilt as collator keys once a name does not fit. Icon lookups first
 * find an icon name from a type, extension or path, and themeIcon then loads and caches the icon.
 * Keys to be compared with each other must be made without a collation reset in between.
 */
#include "extensions.h"
#include "fmextensions.h"
#include "mimecache.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/places.h"
#include "base/posix.h"
#include "base/userdefaults.h"
#include "keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QStandardPaths>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unicode/ucol.h>

namespace pf {

// ---- Names ---------------------------------------------------------------

namespace {

// Read without the lock, but replaced only while g_collatorMutex is held.
std::atomic<UCollator *> g_collator{nullptr};
std::mutex g_collatorMutex;

UCollator *makeCollator()
{
    QLocale loc = QLocale().collation();
    QByteArray name = loc.language() == QLocale::C ? QByteArray() : loc.bcp47Name().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UCollator *c = ucol_open(name.isEmpty() ? "" : name.constData(), &status);
    // ICU reports a fallback to another locale as a warning, which U_FAILURE does not count, so
    // such a collator is kept.
    if (U_FAILURE(status) || !c) {
        // ICU calls return at once when they are handed a failed status, so it must be cleared
        // before the second try.
        status = U_ZERO_ERROR;
        c = ucol_open("", &status); // the root collation
    }
    // Secondary strength: letters and accents count, letter case does not.
    ucol_setStrength(c, UCOL_SECONDARY);
    return c;
}

UCollator *collator()
{
    UCollator *c = g_collator.load(std::memory_order_acquire);
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished collator.
    if (c)
        return c;
    std::lock_guard lock(g_collatorMutex);
    // Looked up again because another thread may have made the collator while this one waited for
    // the lock.
    c = g_collator.load(std::memory_order_relaxed);
    if (!c) {
        c = makeCollator();
        g_collator.store(c, std::memory_order_release);
    }
    return c;
}

} // namespace

// Returns 0 for names that differ only in letter case, such as "a" and "A", so 0 does not mean
// that the names are identical.
int compareNames(const QString &a, const QString &b)
{
    UCollationResult r = ucol_strcoll(collator(), reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
                                      reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

void resetNameCollation()
{
    std::lock_guard lock(g_collatorMutex);
    // The old collator may still be in use on another thread: it is kept
    // alive (a locale change happens a few times per run at most).
    static auto *retired = new std::vector<UCollator *>; // never destroyed
    if (UCollator *old = g_collator.load(std::memory_order_relaxed))
        retired->push_back(old);
    g_collator.store(nullptr, std::memory_order_release);
}

namespace {

// Rank of each printable ASCII character in the collator's order (equal
// characters, such as a letter and its capital, share a rank), or nothing
// when the collation has rules of its own that could join or reorder
// characters.
struct AsciiRanks {
    bool usable = false;
    uint8_t rank[128] = {};
};

const AsciiRanks &asciiRanks(UCollator *c)
{
    static std::mutex mutex;
    static UCollator *madeFor = nullptr;
    static AsciiRanks ranks;
    std::lock_guard lock(mutex);
    // Comparing addresses is enough: replaced collators are kept alive, so a new one never reuses
    // an old address.
    if (madeFor == c)
        return ranks;
    madeFor = c;
    ranks = AsciiRanks();
    int32_t rulesLength = 0;
    ucol_getRules(c, &rulesLength);
    // Tailored rules may sort a pair of letters as one unit, as Czech does with "ch" after "h",
    // which a rank per character cannot express. The ranks then stay unusable for this collator.
    if (rulesLength != 0)
        return ranks;
    std::vector<UChar> chars;
    for (UChar ch = 0x20; ch < 0x7F; ++ch)
        chars.push_back(ch);
    std::stable_sort(chars.begin(), chars.end(), [c](UChar a, UChar b) { return ucol_strcoll(c, &a, 1, &b, 1) == UCOL_LESS; });
    // Ranks start at 1 and grow only where neighbours differ. There are 95 characters, so the
    // highest rank fits a byte.
    uint8_t next = 1;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i > 0 && ucol_strcoll(c, &chars[i - 1], 1, &chars[i], 1) != UCOL_EQUAL)
            ++next;
        ranks.rank[chars[i]] = next;
    }
    ranks.usable = true;
    return ranks;
}

} // namespace

// Adds a key of one rank byte per character, or returns false with nothing added when the ranks
// are unusable or a character is outside printable ASCII. With stable set only the address of s is
// kept, so the string must stay in place, unchanged, as long as a later name may force a switch to
// collator keys.
bool NameSortKeys::appendRankKey(const QString &s, bool stable)
{
    const AsciiRanks &ranks = asciiRanks(collator());
    if (!ranks.usable)
        return false;
    const size_t offset = m_bytes.size();
    m_bytes.resize(offset + size_t(s.size()));
    uint8_t *out = m_bytes.data() + offset;
    const char16_t *in = reinterpret_cast<const char16_t *>(s.utf16());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t ch = in[i];
        if (ch < 0x20 || ch >= 0x7F) {
            // Drops the bytes already written for this name, so that m_bytes again ends where the
            // last finished key ends.
            m_bytes.resize(offset);
            return false;
        }
        out[i] = ranks.rank[ch];
    }
    // Offsets are stored rather than pointers, because m_bytes may move when it grows.
    m_spans.emplace_back(uint32_t(offset), uint32_t(s.size()));
    if (stable) {
        m_strings.push_back(&s);
    } else {
        m_copies.push_back(s);
        m_strings.push_back(nullptr); // the copy with the same count of copies before it
    }
    return true;
}

void NameSortKeys::appendCollatorKey(const QString &s)
{
    UCollator *c = collator();
    const auto *src = reinterpret_cast<const UChar *>(s.utf16());
    const size_t offset = m_bytes.size();
    // A first guess that usually saves a second call: 12 characters get 12 * 3 + 16 = 52 bytes,
    // and short names at least 32.
    size_t room = std::max<size_t>(size_t(s.size()) * 3 + 16, 32);
    m_bytes.resize(offset + room);
    int32_t n = ucol_getSortKey(c, src, int32_t(s.size()), m_bytes.data() + offset, int32_t(room));
    // ucol_getSortKey returns the length it needs even when the buffer is too small, so the second
    // call has exactly enough room.
    if (n > int32_t(room)) {
        m_bytes.resize(offset + size_t(n));
        n = ucol_getSortKey(c, src, int32_t(s.size()), m_bytes.data() + offset, n);
    }
    m_bytes.resize(offset + size_t(std::max(n, 0)));
    m_spans.emplace_back(uint32_t(offset), uint32_t(std::max(n, 0)));
}

// Rank bytes and collator key bytes cannot be compared with each other, so one unfit name converts
// all earlier keys. They are rebuilt in the order they were added, which keeps the indexes already
// handed out valid. The object stays with collator keys until clear().
void NameSortKeys::switchToCollatorKeys()
{
    std::vector<const QString *> strings;
    strings.swap(m_strings);
    std::vector<QString> copies;
    copies.swap(m_copies);
    m_bytes.clear();
    m_spans.clear();
    m_collatorKeys = true;
    size_t copy = 0;
    // A null entry takes the next copy. After add(A), addStable(B), add(C) the strings are null,
    // B, null and the copies A, C, which gives A, B, C again.
    for (const QString *s : strings)
        appendCollatorKey(s ? *s : copies[copy++]);
}

int NameSortKeys::add(const QString &s)
{
    if (!m_collatorKeys) {
        if (appendRankKey(s, false))
            return int(m_spans.size() - 1);
        // The name that did not fit was not recorded, so the switch leaves it out and it is
        // appended below.
        switchToCollatorKeys();
    }
    appendCollatorKey(s);
    return int(m_spans.size() - 1);
}

// Like add, but without a copy of the name: the caller's string has to outlive its use here.
int NameSortKeys::addStable(const QString &s)
{
    if (!m_collatorKeys) {
        if (appendRankKey(s, true))
            return int(m_spans.size() - 1);
        switchToCollatorKeys();
    }
    appendCollatorKey(s);
    return int(m_spans.size() - 1);
}

void NameSortKeys::clear()
{
    m_bytes.clear();
    m_spans.clear();
    m_strings.clear();
    m_copies.clear();
    // An emptied object tries rank keys again, even if its last names needed the collator.
    m_collatorKeys = false;
}

void NameSortKeys::reserve(size_t count, size_t averageBytes)
{
    m_spans.reserve(count);
    m_bytes.reserve(count * averageBytes);
    m_strings.reserve(count);
}

// ---- Sizes ---------------------------------------------------------------

namespace {
// The whole pattern is translated before the number goes in, so a translation may move the unit
// but must keep the placeholder.
QString fillFormat(const char *format, const char *placeholder, double value, int decimals, const QLocale &locale)
{
    QLocale loc = locale;
    // Without this, 1048575 bytes, which round to 1024 kb, could show a grouping sign inside the
    // number.
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    QString text = QCoreApplication::translate("PFExtension", format);
    return text.replace(QLatin1String(placeholder), loc.toString(value, 'f', decimals));
}
} // namespace

// Below 1024 the plain byte count is shown without a unit; negative sizes give "0". For example
// 1536 gives 1.5, rounded to "2 kb", and 1572864 gives "1.50 Mb" with an English locale and no
// translation.
QString convertedSize(double d, const QLocale &locale)
{
    if (d < 0)
        return QStringLiteral("0");
    if (d < 1024)
        return QString::number(qint64(d));
    if (d < 1048576)
        return fillFormat(QT_TRANSLATE_NOOP("PFExtension", "%.0f kb"), "%.0f", d / 1024, 0, locale);
    if (d < 1073926144)
        return fillFormat(QT_TRANSLATE_NOOP("PFExtension", "%.2f Mb"), "%.2f", d / 1048576, 2, locale);
    return fillFormat(QT_TRANSLATE_NOOP("PFExtension", "%.2f GB"), "%.2f", d / 1073926144, 2, locale);
}

QString formattedSize(quint64 n, const QString &separator)
{
    const QString digits = QString::number(n);
    if (separator.isEmpty())
        return digits;
    QString out;
    out.reserve(digits.size() + digits.size() / 3 * separator.size());
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes in front of a digit when the digits left, itself included, are a
        // multiple of three: 1234567 has 6 left at index 1 and 3 left at index 4, giving
        // 1,234,567. The test for i > 0 keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits.at(i);
    }
    return out;
}

QString formattedSize(quint64 n)
{
    const UserDefaults &d = UserDefaults::standard();
    // A stored separator wins over the locale's even when it is empty, which turns grouping off.
    if (d.contains(keys::NSThousandsSeparator))
        return formattedSize(n, d.stringForKey(keys::NSThousandsSeparator));
    return formattedSize(n, QLocale().groupSeparator());
}

// ---- Paths ---------------------------------------------------------------

QString correctPath(const QByteArray &path)
{
    // Only an absolute path that exists is rewritten; other text is shown as it came.
    if (path.isEmpty() || !path.startsWith('/') || !posix::statPath(path).ok())
        return fileNames::displayText(path);
    const QByteArray clean = paths::cleanPath(path);
    const QByteArray root = Places::volumeRootOf(clean);
    // The volume's display name takes the place of its root. With a volume "/media/x" shown as
    // "Disk", "/media/x/a/b" becomes "Disk/a/b/"; the closing slash is added for files too.
    QString out = Places::volumeDisplayName(root) + QLatin1Char('/');
    for (const QByteArray &part : clean.mid(root.size()).split('/'))
        if (!part.isEmpty())
            out += fileNames::displayText(part) + QLatin1Char('/');
    return out;
}

QString correctPath(const QString &path)
{
    // Checked here as well, so that text naming no existing path comes back unchanged instead of
    // passing through the file name encoding and back.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !posix::statPath(QFile::encodeName(path)).ok())
        return path;
    return correctPath(QFile::encodeName(path));
}

QList<QByteArray> mountedLocalVolumePaths()
{
    return Places::mountedLocalVolumePaths();
}

// ---- Icons ---------------------------------------------------------------

QString getSmallIconRef(const QString &typeCode)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("fldr"), QStringLiteral("folder")},
        {QStringLiteral("unfs"), QStringLiteral("unknown")},
        {QStringLiteral("abdg"), QStringLiteral("emblem-symbolic-link")},
        {QStringLiteral("docu"), QStringLiteral("text-x-generic")},
        {QStringLiteral("CLIP"), QStringLiteral("text-x-generic")},
        {QStringLiteral("gurl"), QStringLiteral("network-server")},
    };
    return names.value(typeCode, QStringLiteral("unknown"));
}

QIcon getCustomIcon(const QString &typeCode)
{
    return themeIcon(getSmallIconRef(typeCode));
}

QIcon getSmallCustomIcon(const QString &typeCode)
{
    return getCustomIcon(typeCode);
}

QString getIconForType(const QString &extension)
{
    if (extension.isEmpty())
        return MimeCache::forMimeName(QStringLiteral("application/octet-stream")).iconName;
    // The type is looked up by file name, so a made-up one carries the extension: "txt" is asked
    // for as "x.txt". The extension comes without its dot.
    return MimeCache::forFileName(QStringLiteral("x.") + extension).iconName;
}

namespace {
// Icons of the user's own folders.
QString specialFolderIcon(const QString &path)
{
    static const std::pair<QStandardPaths::StandardLocation, const char *> places[] = {
        {QStandardPaths::DesktopLocation, "user-desktop"},
        {QStandardPaths::DocumentsLocation, "folder-documents"},
        {QStandardPaths::DownloadLocation, "folder-download"},
        {QStandardPaths::MusicLocation, "folder-music"},
        {QStandardPaths::PicturesLocation, "folder-pictures"},
        {QStandardPaths::MoviesLocation, "folder-videos"},
        {QStandardPaths::TemplatesLocation, "folder-templates"},
        {QStandardPaths::PublicShareLocation, "folder-publicshare"},
    };
    const QString home = QDir::homePath();
    // Tested before the list, because a user folder that is switched off may be set to the home
    // folder itself.
    if (path == home)
        return QStringLiteral("user-home");
    for (const auto &[loc, icon] : places) {
        const QString p = QStandardPaths::writableLocation(loc);
        if (!p.isEmpty() && p != home && p == path)
            return QString::fromLatin1(icon);
    }
    return {};
}

QString iconForMode(mode_t mode, const QByteArray &rawPath)
{
    const QString path = fileNames::displayText(rawPath);
    if (S_ISDIR(mode)) {
        // The user's own folders come before volume roots, so a documents folder that is a mount
        // of its own keeps its documents icon.
        QString special = specialFolderIcon(path);
        if (!special.isEmpty())
            return special;
        if (Places::isVolumeRoot(rawPath))
            return QStringLiteral("drive-harddisk");
        return getSmallIconRef(QStringLiteral("fldr"));
    }
    if (S_ISCHR(mode))
        return MimeCache::forMimeName(QStringLiteral("inode/chardevice")).iconName;
    if (S_ISBLK(mode))
        return MimeCache::forMimeName(QStringLiteral("inode/blockdevice")).iconName;
    if (S_ISFIFO(mode))
        return MimeCache::forMimeName(QStringLiteral("inode/fifo")).iconName;
    if (S_ISSOCK(mode))
        return MimeCache::forMimeName(QStringLiteral("inode/socket")).iconName;
    // Only the last component is looked up. A path without a slash gives index -1 + 1 = 0, the
    // whole name.
    const MimeInfo &m = MimeCache::forFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    // The execute bits count only when the name says nothing about the type; a file with a
    // recognised type keeps that type's icon.
    if (m.name == QLatin1String("application/octet-stream") && (mode & 0111))
        return QStringLiteral("application-x-executable");
    return m.iconName;
}
} // namespace

QString getIconForPath(const QByteArray &rawPath, int *color)
{
    // Set first, so that the early return for a missing path also leaves a defined value.
    if (color)
        *color = 0;
    auto st = posix::statPath(rawPath);
    if (!st)
        return getSmallIconRef(QStringLiteral("CLIP"));
    mode_t mode = st->mode;
    if (st->isLink()) {
        // The kind comes from the link's target, but the name and the colour are still those of
        // the link.
        auto target = posix::statPath(rawPath, true);
        // A dangling link shows the icon its name suggests.
        mode = target ? target->mode : mode_t(S_IFREG);
    }
    if (color) {
        int c = colorOfPath(rawPath);
        *color = c > 0 ? c : 0;
    }
    return iconForMode(mode, rawPath);
}

QIcon themeIcon(const QString &iconName)
{
    static QHash<QString, QIcon> cache; // main thread only
    auto it = cache.constFind(iconName);
    if (it != cache.cend())
        return it.value();
    // Done once, before the first lookup below, so that no icon is cached from a theme lacking
    // these types.
    static bool themeChecked = false;
    if (!themeChecked) {
        themeChecked = true;
        // Without a desktop theme the icon theme is "hicolor", which has no
        // MIME type icons; Adwaita is installed with the program.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (QIcon::fallbackThemeName().isEmpty())
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }
    QIcon icon = iconName.isEmpty() ? QIcon() : QIcon::fromTheme(iconName);
    if (icon.isNull()) {
        // From here on each step is tried only while no icon was found: the type's generic icon,
        // then plain text, then "unknown".
        const QString generic = MimeCache::genericIconFor(iconName);
        if (!generic.isEmpty())
            icon = QIcon::fromTheme(generic);
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("unknown"));
    // Stored under the name asked for, whichever fallback supplied it, so the search runs once for
    // each name.
    cache.insert(iconName, icon);
    return icon;
}

// ---- Text ----------------------------------------------------------------

QString truncatedToWidth(const QString &text, const QFont &font, int width)
{
    // Shortening in the middle keeps the start of a name and its extension visible. A negative
    // width counts as 0.
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, std::max(0, width));
}

// ---- 1904-based date-times -----------------------------------------------

QDateTime dateForJan1904()
{
    static const QDateTime d(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    return d;
}

std::optional<QDateTime> UTCToNSDate(const UTCDateTime &utc)
{
    // All fields zero means no date, so the first instant of 1904 itself cannot be expressed.
    if (utc.highSeconds == 0 && utc.lowSeconds == 0 && utc.fraction == 0)
        return std::nullopt;
    const qint64 seconds = (qint64(utc.highSeconds) << 32) + qint64(utc.lowSeconds);
    // The fraction counts 1/65536 seconds: 32768 gives 32768 * 1000 / 65536 = 500 ms.
    const qint64 msecs = seconds * 1000 + (qint64(utc.fraction) * 1000) / 65536;
    return dateForJan1904().addMSecs(msecs);
}

UTCDateTime NSDateToUTC(const QDateTime &date)
{
    UTCDateTime out;
    if (!date.isValid())
        return out;
    const qint64 msecs = dateForJan1904().msecsTo(date);
    // Dates at or before the start of 1904 give the zero value, which UTCToNSDate reads as no
    // date.
    if (msecs <= 0)
        return out;
    // 48.16 fixed point; msecs * 65536 stays inside 64 bits for 48-bit seconds.
    const quint64 fixed = (quint64(msecs) / 1000) * 65536 + (quint64(msecs) % 1000) * 65536 / 1000;
    // The low 16 bits are the fraction and the rest whole seconds. 1500 ms gives 65536 + 32768 =
    // 98304, so fraction 32768 and 1 second.
    out.fraction = quint16(fixed & 0xFFFF);
    const quint64 seconds = fixed >> 16;
    out.lowSeconds = quint32(seconds & 0xFFFFFFFFu);
    // Keeps 16 bits of the upper part, so the seconds are limited to 48 bits in all.
    out.highSeconds = quint16((seconds >> 32) & 0xFFFF);
    return out;
}

} // namespace pf
