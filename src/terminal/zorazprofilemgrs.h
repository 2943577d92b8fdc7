/*
 * Declares two managers of the same shape, each holding its profiles in one map that its accessors
 * share. Inline accessors cover plain flags, while those that limit, convert or treat missing
 * values specially are defined in the source file. A caller first fills a manager with
 * setProfiles, then reads and writes settings by profile name, and can take the whole map from
 * profiles() to store it. The map is not locked, and changes exist only in memory.
 */
#pragma once
// Display profiles (colours, fonts, window size in characters, spacing,
// transparency, background image, anti-aliasing, bold) and terminal
// profiles (type, encoding, scrollback, bell, cursor blink, closing,
// double width, anti-idle, mouse reporting), each by name. Getters answer a
// value for every missing key; setters ignore unknown profiles.
//
// Main thread only.
#include "profilevalues.h"

#include <QVariantMap>

#include <optional>

namespace pf {

// Display settings by profile name. Numeric getters answer 0 for an unknown profile or missing
// key, so a caller that needs a usable size or spacing has to handle 0 itself.
class zOrazDisplayProfileMgr {
public:
    // One more than the highest colour number, so a loop from 0 up to but not including it visits
    // each colour.
    static constexpr int kColorTypes = 23; // 0-15 ANSI, 16 fg … 22 cursor text
    // Numbering continues after the sixteen ANSI colours, which are passed as plain integers. A
    // new enumerator also needs a case in colorKey and a larger kColorTypes.
    enum ColorType { Foreground = 16, Background, Bold, Selection, SelectedText, Cursor, CursorText };

    static zOrazDisplayProfileMgr &singleInstance();

    // Stored as 1 or 0 rather than as a bool; the getter treats a nonzero number as on.
    void setDisableBold(bool on, const QString &profile) { setInt(disableBoldKey(), on ? 1 : 0, profile); }
    bool disableBoldForProfile(const QString &profile) const { return intValue(disableBoldKey(), profile) != 0; }
    void setWindowAntiAlias(bool on, const QString &profile);
    bool windowAntiAliasForProfile(const QString &profile) const;
    void setWindowVerticalCharSpacing(double v, const QString &profile);
    double windowVerticalCharSpacingForProfile(const QString &profile) const;
    void setWindowHorizontalCharSpacing(double v, const QString &profile);
    double windowHorizontalCharSpacingForProfile(const QString &profile) const;
    // Rows and columns are limited when read, not when set, so profiles() can show a number that
    // the getter does not return.
    void setWindowRows(int rows, const QString &profile);
    int windowRowsForProfile(const QString &profile) const;
    void setWindowColumns(int columns, const QString &profile);
    int windowColumnsForProfile(const QString &profile) const;
    void setWindowNAFont(const FontSpec &font, const QString &profile);
    FontSpec windowNAFontForProfile(const QString &profile) const;
    void setWindowFont(const FontSpec &font, const QString &profile);
    FontSpec windowFontForProfile(const QString &profile) const;
    // An empty path removes the image from the profile.
    void setBackgroundImage(const QString &path, const QString &profile);
    QString backgroundImageForProfile(const QString &profile) const;
    void setTransparency(double t, const QString &profile);
    double transparencyForProfile(const QString &profile) const;
    // A type without a colour key is ignored.
    void setColor(const ProfileColor &color, int type, const QString &profile);
    // nullopt for an empty or unknown profile; black for a missing record
    // or a type outside 0-22.
    std::optional<ProfileColor> color(int type, const QString &profile) const;

    bool isDefaultProfile(const QString &name) const;
    // Deleting the default profile does not promote another one; defaultProfileName() is then
    // empty unless another profile carries the marker.
    void deleteProfileWithName(const QString &name);
    // The new profile is a copy: later changes to the source do not reach it, and it is not the
    // default.
    void addProfileWithName(const QString &name, const QString &source);
    QString defaultProfileName() const;
    // Null creates the built-in default profile; otherwise the given profiles are merged into the
    // present ones.
    void setProfiles(const QVariantMap *profiles);
    // A reference to the live map, so later setters and removeAllProfiles show through it; copy it
    // to keep a snapshot.
    const QVariantMap &profiles() const { return m_profiles; }
    void removeAllProfiles() { m_profiles.clear(); }

    static QString colorKey(int type); // empty outside 0-22

private:
    // Gives the inline accessors above their key without naming the key constant in this header.
    static const QString &disableBoldKey();
    // The common guard of getters and setters. An empty name is refused even if a loaded map
    // contains one.
    bool has(const QString &profile) const { return !profile.isEmpty() && m_profiles.contains(profile); }
    void setValue(const QString &key, const QVariant &v, const QString &profile);
    void setInt(const QString &key, qint64 v, const QString &profile) { setValue(key, v, profile); }
    qint64 intValue(const QString &key, const QString &profile) const;
    double floatValue(const QString &key, const QString &profile) const;
    FontSpec fontFor(const QString &key, const QString &profile) const;

    // Profile name to a nested QVariantMap of settings. The values have to stay maps, because
    // lookups call toMap() on them.
    QVariantMap m_profiles;
};

// Terminal settings by profile name. Flags go through boolValue, whose fallback is the answer for
// a profile that lacks the key: true for those read inline here, except silenceBell.
class zOrazTerminalProfileMgr {
public:
    static zOrazTerminalProfileMgr &singleInstance();

    void setXtermMouseReporting(bool on, const QString &p) { setBool(xtermKey(), on, p); }
    bool xtermMouseReportingForProfile(const QString &p) const { return boolValue(xtermKey(), p, true); }
    // Only the low eight bits are kept, as a signed number.
    void setIdleChar(int c, const QString &p);
    int idleCharForProfile(const QString &p) const;
    void setSendIdleChar(bool on, const QString &p) { setBool(sendIdleKey(), on, p); }
    bool sendIdleCharForProfile(const QString &p) const { return boolValue(sendIdleKey(), p, true); }
    void setDoubleWidth(bool on, const QString &p) { setBool(doubleWidthKey(), on, p); }
    bool doubleWidthForProfile(const QString &p) const { return boolValue(doubleWidthKey(), p, true); }
    void setCloseOnSessionEnd(bool on, const QString &p) { setBool(autoCloseKey(), on, p); }
    bool closeOnSessionEndForProfile(const QString &p) const { return boolValue(autoCloseKey(), p, true); }
    void setBlinkCursor(bool on, const QString &p) { setBool(blinkKey(), on, p); }
    bool blinkCursorForProfile(const QString &p) const { return boolValue(blinkKey(), p, true); }
    void setShowBell(bool on, const QString &p) { setBool(showBellKey(), on, p); }
    // Not inline like the other flags, because an unknown profile and a missing key give different
    // answers.
    bool showBellForProfile(const QString &p) const;
    void setSilenceBell(bool on, const QString &p) { setBool(silenceBellKey(), on, p); }
    bool silenceBellForProfile(const QString &p) const { return boolValue(silenceBellKey(), p, false); }
    // Negative counts are stored as 0; the upper limit applies on reading.
    void setScrollbackLines(int lines, const QString &p);
    int scrollbackLinesForProfile(const QString &p) const;
    void setEncoding(quint32 encoding, const QString &p);
    quint32 encodingForProfile(const QString &p) const;
    // An empty type leaves the stored one unchanged.
    void setType(const QString &type, const QString &p);
    QString typeForProfile(const QString &p) const;

    bool isDefaultProfile(const QString &name) const;
    void deleteProfileWithName(const QString &name);
    void addProfileWithName(const QString &name, const QString &source);
    QString defaultProfileName() const;
    void setProfiles(const QVariantMap *profiles);
    const QVariantMap &profiles() const { return m_profiles; }
    void removeAllProfiles() { m_profiles.clear(); }

private:
    // These return references to the key constants, so that the inline accessors can name their
    // keys here.
    static const QString &xtermKey();
    static const QString &sendIdleKey();
    static const QString &doubleWidthKey();
    static const QString &autoCloseKey();
    static const QString &blinkKey();
    static const QString &showBellKey();
    static const QString &silenceBellKey();
    bool has(const QString &p) const { return !p.isEmpty() && m_profiles.contains(p); }
    void setValue(const QString &key, const QVariant &v, const QString &p);
    void setBool(const QString &key, bool on, const QString &p) { setValue(key, on, p); }
    // Returns fallback when the profile is unknown or the key absent, otherwise the stored value
    // as a bool.
    bool boolValue(const QString &key, const QString &p, bool fallback) const;

    // Same layout as in the display manager, but a separate map: a name in one need not exist in
    // the other.
    QVariantMap m_profiles;
};

} // namespace pf
