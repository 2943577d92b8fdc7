/*
 * Keeps named settings profiles in memory as nested maps, a profile name leading to a map of keys
 * and values, and gives typed access to them. Values are stored through setValue, which copies a
 * profile's map, changes the copy and puts it back; getters look the key up again on each call and
 * convert or limit what they find, since a loaded map may hold other types or ranges. Both
 * managers start empty, so setProfiles or addProfileWithName must create a profile before setters
 * take effect. The default profile is marked by a key inside its own map, not by a separate field.
 */
#include "zorazprofilemgrs.h"

#include "base/encodings.h"
#include "keys.h"
#include "terminallog.h"

namespace pf {

using namespace termkeys;

namespace {

// Reads one colour channel of a stored record. A missing key or a value that does not convert to a
// number gives 0, and a number out of range is pulled in, so 1.2 reads as 1.0.
double component(const QVariantMap &record, const QString &key)
{
    bool ok = false;
    const double v = record.value(key).toDouble(&ok);
    return ok ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// Channels are stored as given; the limits apply only when component() reads them back.
QVariantMap colorRecord(const ProfileColor &c)
{
    return {{RedComponent, c.red}, {GreenComponent, c.green}, {BlueComponent, c.blue}};
}

// Scales 8-bit channels to the 0 to 1 range of the stored records: 181 becomes about 0.71. The
// floating-point divisor keeps the division from truncating.
ProfileColor rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

} // namespace

// ---- display profiles --------------------------------------------------------

zOrazDisplayProfileMgr &zOrazDisplayProfileMgr::singleInstance()
{
    // Built on the first call and shared by later callers; it holds no profile until one is loaded
    // or added.
    static zOrazDisplayProfileMgr instance;
    return instance;
}

const QString &zOrazDisplayProfileMgr::disableBoldKey() { return DisableBold; }

// setColor and color both find their key here, so a colour is read from where it was written. Type
// 4 gives "Ansi 4 Color" and 16 gives ForegroundColor; an empty result tells the caller that the
// number is no colour.
QString zOrazDisplayProfileMgr::colorKey(int type)
{
    if (type >= 0 && type <= 15)
        return QStringLiteral("Ansi %1 Color").arg(type);
    switch (type) {
    case Foreground: return ForegroundColor;
    case Background: return BackgroundColor;
    case Bold: return BoldColor;
    case Selection: return SelectionColor;
    case SelectedText: return SelectedTextColor;
    case Cursor: return CursorColor;
    case CursorText: return CursorTextColor;
    default: return {};
    }
}

void zOrazDisplayProfileMgr::setValue(const QString &key, const QVariant &v, const QString &profile)
{
    // Without the profile check, the insert at the end would create a profile for an unknown name.
    if (key.isEmpty() || !has(profile))
        return;
    // toMap() returns a copy, so the change reaches m_profiles only when the whole map is inserted
    // again.
    QVariantMap p = m_profiles.value(profile).toMap();
    p.insert(key, v);
    m_profiles.insert(profile, p);
}

// A missing key or text that is no number also gives 0, as toLongLong() answers 0 when it cannot
// convert. Flags read through here are therefore off when absent.
qint64 zOrazDisplayProfileMgr::intValue(const QString &key, const QString &profile) const
{
    return has(profile) ? m_profiles.value(profile).toMap().value(key).toLongLong() : 0;
}

double zOrazDisplayProfileMgr::floatValue(const QString &key, const QString &profile) const
{
    return has(profile) ? m_profiles.value(profile).toMap().value(key).toDouble() : 0.0;
}

void zOrazDisplayProfileMgr::setWindowAntiAlias(bool on, const QString &p) { setInt(AntiAlias, on ? 1 : 0, p); }
bool zOrazDisplayProfileMgr::windowAntiAliasForProfile(const QString &p) const { return intValue(AntiAlias, p) != 0; }
void zOrazDisplayProfileMgr::setWindowVerticalCharSpacing(double v, const QString &p) { setValue(VerticalCharacterSpacing, v, p); }
double zOrazDisplayProfileMgr::windowVerticalCharSpacingForProfile(const QString &p) const { return floatValue(VerticalCharacterSpacing, p); }
void zOrazDisplayProfileMgr::setWindowHorizontalCharSpacing(double v, const QString &p) { setValue(HorizontalCharacterSpacing, v, p); }
double zOrazDisplayProfileMgr::windowHorizontalCharSpacingForProfile(const QString &p) const { return floatValue(HorizontalCharacterSpacing, p); }
void zOrazDisplayProfileMgr::setWindowRows(int rows, const QString &p) { setInt(Rows, rows, p); }
// The limit is applied to the 64-bit value before it is narrowed, so a huge stored number reads as
// 100000 instead of wrapping, and a negative one reads as 0. The setter stores the number
// unchanged.
int zOrazDisplayProfileMgr::windowRowsForProfile(const QString &p) const { return int(std::clamp<qint64>(intValue(Rows, p), 0, 100000)); }
void zOrazDisplayProfileMgr::setWindowColumns(int columns, const QString &p) { setInt(Columns, columns, p); }
int zOrazDisplayProfileMgr::windowColumnsForProfile(const QString &p) const { return int(std::clamp<qint64>(intValue(Columns, p), 0, 100000)); }
void zOrazDisplayProfileMgr::setTransparency(double t, const QString &p) { setValue(Transparency, t, p); }
double zOrazDisplayProfileMgr::transparencyForProfile(const QString &p) const { return floatValue(Transparency, p); }

void zOrazDisplayProfileMgr::setWindowNAFont(const FontSpec &font, const QString &p) { setValue(NAFont, font.toText(), p); }
FontSpec zOrazDisplayProfileMgr::windowNAFontForProfile(const QString &p) const { return fontFor(NAFont, p); }
void zOrazDisplayProfileMgr::setWindowFont(const FontSpec &font, const QString &p) { setValue(Font, font.toText(), p); }
FontSpec zOrazDisplayProfileMgr::windowFontForProfile(const QString &p) const { return fontFor(Font, p); }

// Fonts are kept as text: the setters write toText() and this turns it back with fromText().
FontSpec zOrazDisplayProfileMgr::fontFor(const QString &key, const QString &profile) const
{
    if (!has(profile))
        return {};
    const QVariant v = m_profiles.value(profile).toMap().value(key);
    // A missing key gives an invalid QVariant, which fails this test as well, so both cases end in
    // a default FontSpec.
    if (v.typeId() != QMetaType::QString)
        return {};
    return FontSpec::fromText(v.toString());
}

void zOrazDisplayProfileMgr::setBackgroundImage(const QString &path, const QString &profile)
{
    if (!has(profile))
        return;
    // An empty path means no image: the key is removed rather than stored as an empty string. This
    // branch writes the map itself, which is why the profile is checked before it.
    if (path.isEmpty()) {
        QVariantMap p = m_profiles.value(profile).toMap();
        p.remove(BackgroundImage);
        m_profiles.insert(profile, p);
        return;
    }
    setValue(BackgroundImage, path, profile);
}

QString zOrazDisplayProfileMgr::backgroundImageForProfile(const QString &p) const
{
    return has(p) ? m_profiles.value(p).toMap().value(BackgroundImage).toString() : QString();
}

void zOrazDisplayProfileMgr::setColor(const ProfileColor &color, int type, const QString &profile)
{
    const QString key = colorKey(type);
    if (key.isEmpty() || !has(profile))
        return;
    setValue(key, colorRecord(color), profile);
}

std::optional<ProfileColor> zOrazDisplayProfileMgr::color(int type, const QString &profile) const
{
    // Only an unknown profile gives nullopt. The later exits return a default ProfileColor, so a
    // caller can tell a missing profile from a missing colour.
    if (!has(profile))
        return std::nullopt;
    const QString key = colorKey(type);
    if (key.isEmpty())
        return ProfileColor{};
    const QVariant v = m_profiles.value(profile).toMap().value(key);
    // Guards against a missing key and against a loaded value that is not a colour record.
    if (v.typeId() != QMetaType::QVariantMap)
        return ProfileColor{};
    const QVariantMap r = v.toMap();
    return ProfileColor{component(r, RedComponent), component(r, GreenComponent), component(r, BlueComponent)};
}

// The marker is compared as text with Yes, so a profile without the key is not the default.
bool zOrazDisplayProfileMgr::isDefaultProfile(const QString &name) const
{
    return has(name) && m_profiles.value(name).toMap().value(DefaultProfile).toString() == Yes;
}

void zOrazDisplayProfileMgr::deleteProfileWithName(const QString &name)
{
    if (!name.isEmpty())
        m_profiles.remove(name);
}

// Copies the source's settings under the new name, replacing a profile that already has it. A
// source that is not in the map yields an empty profile, whose getters then answer their fallback
// values.
void zOrazDisplayProfileMgr::addProfileWithName(const QString &name, const QString &source)
{
    if (name.isEmpty() || source.isEmpty())
        return;
    QVariantMap p = m_profiles.value(source).toMap();
    // The copy must not carry the default marker, or two profiles would claim to be the default.
    p.remove(DefaultProfile);
    m_profiles.insert(name, p);
}

QString zOrazDisplayProfileMgr::defaultProfileName() const
{
    // QVariantMap iterates in key order, so if several profiles carry the marker, the name that
    // sorts first wins. An empty result means that none is marked.
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        if (isDefaultProfile(it.key()))
            return it.key();
    }
    return {};
}

// Merges the given profiles into those present: equal names are replaced, others stay. Call
// removeAllProfiles first to replace the whole set. A null pointer creates the built-in default
// profile instead.
void zOrazDisplayProfileMgr::setProfiles(const QVariantMap *profiles)
{
    if (profiles) {
        for (auto it = profiles->cbegin(); it != profiles->cend(); ++it) {
            // Entries that are not maps are skipped, so the rest of the class can treat each
            // profile as a map of settings.
            if (it.value().typeId() == QMetaType::QVariantMap)
                m_profiles.insert(it.key(), it.value().toMap());
        }
        return;
    }
    // The made default: a light theme's text colours, the eight ANSI colours
    // and their bright forms blended half-way with a highlight white.
    QVariantMap p{{DefaultProfile, Yes}};
    p.insert(ForegroundColor, colorRecord(rgb(0, 0, 0)));
    p.insert(BackgroundColor, colorRecord(rgb(255, 255, 255)));
    p.insert(BoldColor, colorRecord(rgb(255, 0, 0)));
    p.insert(SelectionColor, colorRecord(rgb(181, 213, 255)));
    p.insert(SelectedTextColor, colorRecord(rgb(0, 0, 0)));
    p.insert(CursorColor, colorRecord(rgb(0, 0, 0)));
    p.insert(CursorTextColor, colorRecord(rgb(255, 255, 255)));
    static const int ansi[8][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                                   {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // Colours 0 to 7 take the table row, 8 to 15 the same row moved half-way to white. Red (1, 0,
    // 0) at index 1 becomes (1, 0.5, 0.5) at index 9, and black at 0 becomes mid grey at 8.
    for (int i = 0; i < 8; ++i) {
        const ProfileColor c = rgb(ansi[i][0], ansi[i][1], ansi[i][2]);
        p.insert(colorKey(i), colorRecord(c));
        p.insert(colorKey(i + 8), colorRecord({(c.red + 1) / 2, (c.green + 1) / 2, (c.blue + 1) / 2}));
    }
    p.insert(Columns, 80);
    p.insert(Rows, 24);
    p.insert(AntiAlias, 1);
    p.insert(HorizontalCharacterSpacing, 1.0);
    p.insert(VerticalCharacterSpacing, 1.0);
    // Replaces an existing profile of this name, including changes made to it.
    m_profiles.insert(DefaultName, p);
}

// ---- terminal profiles -------------------------------------------------------

zOrazTerminalProfileMgr &zOrazTerminalProfileMgr::singleInstance()
{
    static zOrazTerminalProfileMgr instance;
    return instance;
}

const QString &zOrazTerminalProfileMgr::xtermKey() { return XtermMouseReporting; }
const QString &zOrazTerminalProfileMgr::sendIdleKey() { return SendIdleChar; }
const QString &zOrazTerminalProfileMgr::doubleWidthKey() { return DoubleWidth; }
const QString &zOrazTerminalProfileMgr::autoCloseKey() { return AutoClose; }
const QString &zOrazTerminalProfileMgr::blinkKey() { return Blink; }
const QString &zOrazTerminalProfileMgr::showBellKey() { return ShowBell; }
const QString &zOrazTerminalProfileMgr::silenceBellKey() { return SilenceBell; }

// Works on a copy and inserts it again, like its display counterpart, but does not check the key
// for being empty.
void zOrazTerminalProfileMgr::setValue(const QString &key, const QVariant &v, const QString &p)
{
    if (!has(p))
        return;
    QVariantMap m = m_profiles.value(p).toMap();
    m.insert(key, v);
    m_profiles.insert(p, m);
}

// The fallback covers both an unknown profile and an absent key, so a stored false stays distinct
// from a value never set.
bool zOrazTerminalProfileMgr::boolValue(const QString &key, const QString &p, bool fallback) const
{
    if (!has(p))
        return fallback;
    const QVariant v = m_profiles.value(p).toMap().value(key);
    return v.isValid() ? v.toBool() : fallback;
}

bool zOrazTerminalProfileMgr::showBellForProfile(const QString &p) const
{
    // Differs from the other flags: an unknown profile gives false, while a known profile without
    // the key gives true.
    return has(p) ? boolValue(ShowBell, p, true) : false;
}

// Keeps the low eight bits as a signed value, so 200 is stored as -56 and 269 as 13.
void zOrazTerminalProfileMgr::setIdleChar(int c, const QString &p) { setValue(IdleChar, int(qint8(c)), p); }
int zOrazTerminalProfileMgr::idleCharForProfile(const QString &p) const
{
    // Narrowed again on reading, because a profile taken in by setProfiles has not passed through
    // the setter.
    return has(p) ? int(qint8(m_profiles.value(p).toMap().value(IdleChar).toInt())) : 0;
}

void zOrazTerminalProfileMgr::setScrollbackLines(int lines, const QString &p) { setValue(Scrollback, std::max(lines, 0), p); }
int zOrazTerminalProfileMgr::scrollbackLinesForProfile(const QString &p) const
{
    // Reading limits both ends, while the setter only raises negatives to 0: a stored 2000000 is
    // kept but reads as 1000000.
    return has(p) ? int(std::clamp<qint64>(m_profiles.value(p).toMap().value(Scrollback).toLongLong(), 0, 1000000)) : 0;
}

void zOrazTerminalProfileMgr::setEncoding(quint32 encoding, const QString &p) { setValue(EncodingKey, encoding, p); }
quint32 zOrazTerminalProfileMgr::encodingForProfile(const QString &p) const
{
    if (!has(p))
        return Encoding::ASCII;
    const QVariant v = m_profiles.value(p).toMap().value(EncodingKey);
    bool ok = false;
    const qulonglong n = v.toULongLong(&ok);
    // A value that is missing, not numeric or wider than 32 bits falls back to ASCII; the range is
    // checked before the cast, which would silently drop the high bits.
    return ok && n <= 0xffffffffu ? quint32(n) : Encoding::ASCII;
}

void zOrazTerminalProfileMgr::setType(const QString &type, const QString &p)
{
    // An empty type is ignored, so the earlier type stays in place.
    if (!type.isEmpty())
        setValue(TermType, type, p);
}

QString zOrazTerminalProfileMgr::typeForProfile(const QString &p) const
{
    return has(p) ? m_profiles.value(p).toMap().value(TermType).toString() : QString();
}

bool zOrazTerminalProfileMgr::isDefaultProfile(const QString &name) const
{
    return has(name) && m_profiles.value(name).toMap().value(DefaultProfile).toString() == Yes;
}

void zOrazTerminalProfileMgr::deleteProfileWithName(const QString &name)
{
    if (!name.isEmpty())
        m_profiles.remove(name);
}

void zOrazTerminalProfileMgr::addProfileWithName(const QString &name, const QString &source)
{
    if (name.isEmpty() || source.isEmpty())
        return;
    QVariantMap p = m_profiles.value(source).toMap();
    // Drops the default marker from the copy, so that the source remains the only one of the two
    // that can be the default.
    p.remove(DefaultProfile);
    m_profiles.insert(name, p);
}

QString zOrazTerminalProfileMgr::defaultProfileName() const
{
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        if (isDefaultProfile(it.key()))
            return it.key();
    }
    return {};
}

void zOrazTerminalProfileMgr::setProfiles(const QVariantMap *profiles)
{
    // As for display profiles, loading merges by name and skips entries that are not maps; null
    // creates the default.
    if (profiles) {
        for (auto it = profiles->cbegin(); it != profiles->cend(); ++it) {
            if (it.value().typeId() == QMetaType::QVariantMap)
                m_profiles.insert(it.key(), it.value().toMap());
        }
        return;
    }
    // ShowBell and XtermMouseReporting are left out, so their getters answer true through the
    // fallback. SendIdleChar is written as false explicitly, because its fallback is true.
    m_profiles.insert(DefaultName, QVariantMap{{DefaultProfile, Yes},
                                               {TermType, QStringLiteral("ansi")},
                                               {EncodingKey, Encoding::ASCII},
                                               {Scrollback, 1000},
                                               {SilenceBell, false},
                                               {Blink, true},
                                               {AutoClose, true},
                                               {DoubleWidth, true},
                                               {SendIdleChar, false},
                                               {IdleChar, 0}});
}

} // namespace pf
