#pragma once
// Keyboard profiles: key combinations mapped to terminal actions or to bytes,
// and the option key mode, by profile name. One profile is global: it is
// consulted when a session's own profile has no mapping.
//
// Key codes are the 16-bit codes of the stored form (0xF700 up arrow …,
// 0xF704 F1 …) and modifier masks its bits (0x20000 shift, 0x40000 control,
// 0x80000 option, 0x100000 command, 0x200000 numeric pad); terminalkeymap.h
// turns Qt key events into them.
//
// Main thread only.
#include <QString>
#include <QVariantMap>

namespace pf {

namespace KeyMask {
constexpr unsigned Shift = 0x20000;
constexpr unsigned Control = 0x40000;
constexpr unsigned Option = 0x80000;
constexpr unsigned Command = 0x100000;
constexpr unsigned NumericPad = 0x200000;
constexpr unsigned Lookup = 0x3E0000;
// Flags a key event may carry that lookups ignore.
constexpr unsigned AlphaShift = 0x10000; // caps lock
constexpr unsigned Function = 0x800000;
} // namespace KeyMask

namespace KeyCode {
constexpr unsigned UpArrow = 0xF700, DownArrow = 0xF701, LeftArrow = 0xF702, RightArrow = 0xF703;
constexpr unsigned F1 = 0xF704, F20 = 0xF717, F35 = 0xF726;
constexpr unsigned Insert = 0xF727, DeleteForward = 0xF728, Home = 0xF729, End = 0xF72B;
constexpr unsigned PageUp = 0xF72C, PageDown = 0xF72D, Clear = 0xF739, Help = 0xF746;
constexpr unsigned Delete = 127, KeypadEnter = 3;
} // namespace KeyCode

namespace KeyAction {
constexpr int NextTab = 0, NextWindow = 1, PreviousTab = 2, PreviousWindow = 3;
constexpr int ScrollEnd = 4, ScrollHome = 5, ScrollLineDown = 6, ScrollLineUp = 7;
constexpr int ScrollPageDown = 8, ScrollPageUp = 9, SendEscape = 10, SendHexCode = 11, Ignore = 12;
} // namespace KeyAction

class zOrazKeyBindingMgr {
public:
    static constexpr int kKeyListSize = 50;
    static constexpr int kHexCodeItem = 28;

    static zOrazKeyBindingMgr &singleInstance();
    zOrazKeyBindingMgr() = default;

    // -1 when no profile maps the key; text (when given) receives the
    // mapping's "Text" or an empty string.
    int actionForKeyCode(unsigned keyCode, unsigned modifiers, QString *text, const QString &profile) const;
    QString globalProfileName() const;
    QVariantMap globalProfile() const;
    void setOptionKey(int mode, const QString &profile);
    int optionKeyForProfile(const QString &profile) const;
    void deleteEntryAtIndex(int index, const QString &profile);
    void addEntryForKey(int keyListIndex, unsigned modifiers, int action, const QString &text, const QString &profile);
    void addEntryForKeyCode(unsigned keyCode, unsigned modifiers, int action, const QString &text, const QString &profile);
    QString actionForKeyCombinationAtIndex(int index, const QString &profile) const;
    QString keyCombinationAtIndex(int index, const QString &profile) const;
    int numberOfEntriesInProfile(const QString &profile) const;
    void deleteProfileWithName(const QString &name);
    // false (the caller beeps) for an empty or taken name.
    bool addProfileWithName(const QString &name, const QString &source);
    bool isGlobalProfile(const QString &name) const;
    void setProfiles(const QVariantMap *profiles);
    const QVariantMap &profiles() const { return m_profiles; }
    void removeAllProfiles() { m_profiles.clear(); }

    // The editor's key list: the key code of an index (0 for none) and the
    // display name of a key code. keyText reads a stored mapping key.
    static unsigned keyCodeForListIndex(int index);
    static QString keyName(unsigned keyCode);
    static QString keyText(const QString &mappingKey);
    static QString actionName(int action);
    static QString mappingKey(unsigned keyCode, unsigned modifiers);

private:
    int lookup(unsigned keyCode, unsigned modifiers, QString *text, const QString &profile) const;
    QString mappingKeyAtIndex(int index, const QString &profile) const;

    QVariantMap m_profiles;
};

} // namespace pf
