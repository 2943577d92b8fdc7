#pragma once
// Small services the whole program shares: the process-wide name
// comparison, size texts, the display form of a path, icon names for type
// codes, extensions and paths, middle truncation, mounted volumes and the
// file manager's 1904-based date-times.
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

class QFont;

namespace pf {

// ---- Names ---------------------------------------------------------------

// The localised, case-insensitive comparison every sort of names uses
// (<0, 0, >0). Letter case is ignored, accents are not. Thread-safe.
int compareNames(const QString &a, const QString &b);

// Sort keys of the same comparison, kept back to back in one buffer so that
// a sort of 100,000 names compares bytes instead of calling the collator.
// While every name is printable ASCII and the locale's collation has no
// rules of its own, a key is one rank byte per character (the same order
// as the collator's, much cheaper to make); the first other name turns
// every key into the collator's own.
class NameSortKeys {
public:
    // Appends the key of s; answers its index.
    int add(const QString &s);
    // The same for a string that outlives these keys (no copy is kept).
    int addStable(const QString &s);
    // Compares two added keys like compareNames compares their strings.
    int compare(int a, int b) const
    {
        const auto &[oa, la] = m_spans[size_t(a)];
        const auto &[ob, lb] = m_spans[size_t(b)];
        return compareBytes(m_bytes.data() + oa, la, m_bytes.data() + ob, lb);
    }
    // The bytes of a key (valid until the next add).
    const uint8_t *keyData(int i) const { return m_bytes.data() + m_spans[size_t(i)].first; }
    uint32_t keyLength(int i) const { return m_spans[size_t(i)].second; }
    static int compareBytes(const uint8_t *a, uint32_t la, const uint8_t *b, uint32_t lb)
    {
        const int r = std::memcmp(a, b, std::min(la, lb));
        if (r != 0)
            return r < 0 ? -1 : 1;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    }
    void clear();
    void reserve(size_t count, size_t averageBytes = 24);
    size_t count() const { return m_spans.size(); }

private:
    void appendCollatorKey(const QString &s);
    bool appendRankKey(const QString &s, bool stable);
    void switchToCollatorKeys();

    std::vector<uint8_t> m_bytes;
    std::vector<std::pair<uint32_t, uint32_t>> m_spans; // offset, length
    // The strings of rank keys, to make collator keys of them should a later
    // string need those: copies, or the caller's strings (addStable).
    std::vector<QString> m_copies;
    std::vector<const QString *> m_strings;
    bool m_collatorKeys = false;
};

// Forgets the collator so the next comparison follows the locale now in
// force (QLocale::setDefault); for tests and locale changes.
void resetNameCollation();

// ---- Sizes ---------------------------------------------------------------

// The size text: "0" below 0, whole bytes below 1024, "%.0f kb", "%.2f Mb"
// below 1073926144, else "%.2f GB" of d ÷ 1073926144, in the locale's digits.
QString convertedSize(double d, const QLocale &locale = QLocale());
// The number with separator between groups of three digits (none: ungrouped).
QString formattedSize(quint64 n, const QString &separator);
// The same with the user's separator: the user default "NSThousandsSeparator"
// when set, else the locale's group separator.
QString formattedSize(quint64 n);

// ---- Paths ---------------------------------------------------------------

// The display form of a path: the volume's display name, then each
// component, each followed by "/". A path that does not exist is answered
// as it is. Made from the path's bytes; the text form is a stored place's.
QString correctPath(const QByteArray &path);
QString correctPath(const QString &path);

// "/" plus every user-visible mount (see Places).
QList<QByteArray> mountedLocalVolumePaths();

// ---- Icons ---------------------------------------------------------------
// Icons are icon-theme names: rows keep the name, views make the QIcon.

// The icon-theme name of one of the file manager's type codes: "fldr"
// folder, "unfs" unknown object, "abdg" alias (link) badge, "docu"
// document, "CLIP" fallback, "gurl" server. Unknown codes answer "unknown".
QString getSmallIconRef(const QString &typeCode);
// The icon for a type code (empty QIcon when the theme has none).
QIcon getCustomIcon(const QString &typeCode);
QIcon getSmallCustomIcon(const QString &typeCode);
// The icon-theme name for a file extension ("txt", "tar.gz").
QString getIconForType(const QString &extension);
// The icon-theme name of the item at the path and its label byte in *color
// (0 when it has none or cannot be read). An item that cannot be reached
// answers the fallback icon.
QString getIconForPath(const QByteArray &path, int *color = nullptr);
// The QIcon for an icon-theme name, with the MIME generic icon and
// "unknown" as fallbacks. Main thread (needs the GUI application).
QIcon themeIcon(const QString &iconName);

// ---- Text ----------------------------------------------------------------

// The text shortened in the middle with an ellipsis to fit width pixels in
// the font.
QString truncatedToWidth(const QString &text, const QFont &font, int width);

// ---- 1904-based date-times -----------------------------------------------

struct UTCDateTime {
    quint16 highSeconds = 0; // seconds since 1904-01-01 00:00:00 UTC, bits 32..47
    quint32 lowSeconds = 0;  // bits 0..31
    quint16 fraction = 0;    // 1/65536 s
    bool operator==(const UTCDateTime &) const = default;
};

QDateTime dateForJan1904();
// Nothing when every field is 0.
std::optional<QDateTime> UTCToNSDate(const UTCDateTime &utc);
// All zero for an invalid date.
UTCDateTime NSDateToUTC(const QDateTime &date);

} // namespace pf
