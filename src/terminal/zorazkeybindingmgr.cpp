/*
 * Resolves a key press to an action number with optional text, and edits the tables behind it. The
 * state is one nested map: a profile name leads to a profile, whose KeyMappings entry leads from a
 * combination string to a record of Action and Text. Lookup and editing meet in that string, so
 * both sides must arrive at the same code and modifier bits. Nested maps are values, so an edit
 * copies the profile out, changes it and stores it back. The list methods address a mapping by its
 * position in key order.
 */
#include "zorazkeybindingmgr.h"

#include "keys.h"
#include "terminallog.h"

#include <QStringList>

namespace pf {

using namespace termkeys;

zOrazKeyBindingMgr &zOrazKeyBindingMgr::singleInstance()
{
    static zOrazKeyBindingMgr instance;
    return instance;
}

// Lower-case hexadecimal without padding: shift with cursor up is "0xf700-0x220000". Entries are
// matched by this exact text, so a change of format would orphan stored mappings.
QString zOrazKeyBindingMgr::mappingKey(unsigned keyCode, unsigned modifiers)
{
    return QStringLiteral("0x%1-0x%2").arg(keyCode, 0, 16).arg(modifiers, 0, 16);
}

int zOrazKeyBindingMgr::actionForKeyCode(unsigned keyCode, unsigned modifiers, QString *text, const QString &profile) const
{
    if (!profile.isEmpty()) {
        const int action = lookup(keyCode, modifiers, text, profile);
        // Ignore is 12 and so counts as a match, which lets a profile switch off a mapping of the
        // global one. Only a negative result falls through to the global profile.
        if (action >= 0)
            return action;
    }
    if (GlobalName.isEmpty())
        return -1;
    return lookup(keyCode, modifiers, text, GlobalName);
}

int zOrazKeyBindingMgr::lookup(unsigned keyCode, unsigned modifiers, QString *text, const QString &profile) const
{
    // Cleared before the first return, so a failed lookup leaves no text from an earlier call.
    if (text)
        text->clear();
    if (profile.isEmpty())
        return -1;
    const QVariantMap p = m_profiles.value(profile).toMap();
    const QVariant mappings = p.value(KeyMappings);
    if (mappings.typeId() != QMetaType::QVariantMap)
        return -1;
    // Drops bits such as caps lock (0x10000) that are not part of stored combinations. Arrow keys
    // get the numeric pad bit whether or not the event had it, because addEntryForKey stores them
    // with it.
    unsigned mask = modifiers & KeyMask::Lookup;
    if (keyCode >= KeyCode::UpArrow && keyCode <= KeyCode::RightArrow)
        mask |= KeyMask::NumericPad;
    const QVariant entry = mappings.toMap().value(mappingKey(keyCode & 0xffff, mask));
    if (entry.typeId() != QMetaType::QVariantMap)
        return -1;
    const QVariantMap m = entry.toMap();
    bool ok = false;
    // A missing or non-numeric action counts as no mapping; without the check it would read as 0,
    // which is NextTab.
    const int action = m.value(Action).toInt(&ok);
    if (!ok)
        return -1;
    if (text)
        *text = m.value(Text).toString();
    return action;
}

// If several profiles carry the mark, the first in name order is returned; with none, an empty
// string.
QString zOrazKeyBindingMgr::globalProfileName() const
{
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        if (it.value().toMap().value(GlobalProfile).toString() == Yes)
            return it.key();
    }
    return {};
}

QVariantMap zOrazKeyBindingMgr::globalProfile() const
{
    return m_profiles.value(GlobalName).toMap();
}

void zOrazKeyBindingMgr::setOptionKey(int mode, const QString &profile)
{
    auto it = m_profiles.find(profile);
    if (profile.isEmpty() || it == m_profiles.end())
        return;
    QVariantMap p = it.value().toMap();
    p.insert(OptionKey, mode);
    it.value() = p;
}

// Only an empty name means the global profile. An unknown name, or a profile without the setting,
// gives 0.
int zOrazKeyBindingMgr::optionKeyForProfile(const QString &profile) const
{
    const QVariantMap p = profile.isEmpty() ? globalProfile() : m_profiles.value(profile).toMap();
    return p.value(OptionKey, 0).toInt();
}

// The index counts in the sorted order of the key strings, so adding or deleting an entry can
// shift the ones after it. Read indexes again after each edit.
QString zOrazKeyBindingMgr::mappingKeyAtIndex(int index, const QString &profile) const
{
    const QVariantMap mappings = m_profiles.value(profile).toMap().value(KeyMappings).toMap();
    if (index < 0 || index >= mappings.size())
        return {};
    return std::next(mappings.cbegin(), index).key();
}

void zOrazKeyBindingMgr::deleteEntryAtIndex(int index, const QString &profile)
{
    const QString key = mappingKeyAtIndex(index, profile);
    if (key.isEmpty())
        return;
    QVariantMap p = m_profiles.value(profile).toMap();
    QVariantMap mappings = p.value(KeyMappings).toMap();
    mappings.remove(key);
    p.insert(KeyMappings, mappings);
    m_profiles.insert(profile, p);
}

// The table order is the order of the editor's list, and addEntryForKey relies on its positions.
// Index 28 (kHexCodeItem) holds 0 because there the user supplies the code, and an index out of
// range gives 0 as well.
unsigned zOrazKeyBindingMgr::keyCodeForListIndex(int index)
{
    static const unsigned table[kKeyListSize] = {
        KeyCode::DownArrow, KeyCode::LeftArrow, KeyCode::RightArrow, KeyCode::UpArrow,
        KeyCode::DeleteForward, KeyCode::Delete, KeyCode::End,
        0xF704, 0xF705, 0xF706, 0xF707, 0xF708, 0xF709, 0xF70A, 0xF70B, 0xF70C, 0xF70D,
        0xF70E, 0xF70F, 0xF710, 0xF711, 0xF712, 0xF713, 0xF714, 0xF715, 0xF716, 0xF717,
        KeyCode::Help, 0, KeyCode::Home,
        48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
        KeyCode::KeypadEnter, 61, 47, 42, 45, 43, 46,
        KeyCode::Clear, KeyCode::PageDown, KeyCode::PageUp,
    };
    if (index < 0 || index >= kKeyListSize)
        return 0;
    return table[index];
}

void zOrazKeyBindingMgr::addEntryForKey(int index, unsigned modifiers, int action, const QString &text, const QString &profile)
{
    const unsigned code = keyCodeForListIndex(index);
    // Also reached for the hex code item, whose code has to go through addEntryForKeyCode.
    if (code == 0) {
        qCWarning(lcTerminal, "%s: unknown key %d", "addEntryForKey", index);
        return;
    }
    // Positions 0 to 3 are the arrows; 30 to 46 are the digits, enter and the signs = / * - + . of
    // the keypad. The bit keeps a keypad 5 apart from the 5 of the main keyboard, which has the
    // same code.
    if ((index >= 0 && index <= 3) || (index >= 30 && index <= 46))
        modifiers |= KeyMask::NumericPad;
    addEntryForKeyCode(code, modifiers, action, text, profile);
}

// Stores the combination as given and replaces an existing mapping for it. Lookup finds it only if
// the modifiers stay within KeyMask::Lookup and an arrow key has the numeric pad bit. An unknown
// profile is left uncreated.
void zOrazKeyBindingMgr::addEntryForKeyCode(unsigned keyCode, unsigned modifiers, int action, const QString &text, const QString &profile)
{
    auto it = m_profiles.find(profile);
    if (profile.isEmpty() || it == m_profiles.end())
        return;
    QVariantMap p = it.value().toMap();
    QVariantMap mappings = p.value(KeyMappings).toMap();
    QVariantMap mapping{{Action, action}};
    // Text is left out when empty; lookup then reads the missing key as an empty string.
    if (!text.isEmpty())
        mapping.insert(Text, text);
    mappings.insert(mappingKey(keyCode, modifiers), mapping);
    p.insert(KeyMappings, mappings);
    it.value() = p;
}

QString zOrazKeyBindingMgr::keyName(unsigned code)
{
    switch (code) {
    case KeyCode::DownArrow: return QStringLiteral("cursor down");
    case KeyCode::LeftArrow: return QStringLiteral("cursor left");
    case KeyCode::RightArrow: return QStringLiteral("cursor right");
    case KeyCode::UpArrow: return QStringLiteral("cursor up");
    case KeyCode::DeleteForward: return QStringLiteral("del");
    case KeyCode::Delete: return QStringLiteral("delete");
    case KeyCode::End: return QStringLiteral("end");
    case KeyCode::Help: return QStringLiteral("help");
    case KeyCode::Home: return QStringLiteral("home");
    case KeyCode::KeypadEnter: return QStringLiteral("enter");
    case KeyCode::Clear: return QStringLiteral("numlock");
    case KeyCode::PageDown: return QStringLiteral("page down");
    case KeyCode::PageUp: return QStringLiteral("page up");
    case '=': case '/': case '*': case '-': case '+': case '.':
        return QString(QChar(char16_t(code)));
    default:
        break;
    }
    // The codes are consecutive, so 0xF705 gives 0xF705 - 0xF704 + 1, "F2".
    if (code >= KeyCode::F1 && code <= KeyCode::F20)
        return QStringLiteral("F%1").arg(code - KeyCode::F1 + 1);
    if (code >= '0' && code <= '9')
        return QString(QChar(char16_t(code)));
    // Other codes are shown as numbers: 0x61 becomes "hex code 0x61".
    return QStringLiteral("%1 0x%2").arg(QStringLiteral("hex code")).arg(code, 0, 16);
}

QString zOrazKeyBindingMgr::keyText(const QString &key)
{
    // "%x-%x": each part read as far as it holds hexadecimal digits; a part
    // that cannot be read counts as 0.
    auto readHex = [](QStringView s) -> unsigned {
        s = s.trimmed();
        if (s.startsWith(u"0x") || s.startsWith(u"0X"))
            s = s.mid(2);
        unsigned value = 0;
        int digits = 0;
        for (QChar c : s) {
            int d;
            if (c >= u'0' && c <= u'9') d = c.unicode() - '0';
            else if (c >= u'a' && c <= u'f') d = c.unicode() - 'a' + 10;
            else if (c >= u'A' && c <= u'F') d = c.unicode() - 'A' + 10;
            else break;
            if (++digits > 8)
                break; // more digits than 32 bits: keep what was read
            value = value * 16 + unsigned(d);
        }
        return value;
    };
    // A dash at the very start is not taken as the separator. In "0xf700-0x220000" the dash at 6
    // splits code from mask, and the result is "shift-num-cursor up".
    const int dash = key.indexOf(QLatin1Char('-'), key.startsWith(QLatin1Char('-')) ? 1 : 0);
    const unsigned code = readHex(dash < 0 ? QStringView(key) : QStringView(key).left(dash));
    const unsigned mask = dash < 0 ? 0 : readHex(QStringView(key).mid(dash + 1));
    QString out;
    if (mask & KeyMask::Command) out += QStringLiteral("cmd-");
    if (mask & KeyMask::Option) out += QStringLiteral("opt-");
    if (mask & KeyMask::Control) out += QStringLiteral("ctrl-");
    if (mask & KeyMask::Shift) out += QStringLiteral("shift-");
    if (mask & KeyMask::NumericPad) out += QStringLiteral("num-");
    return out + keyName(code);
}

// The names are indexed by the KeyAction values 0 to 12, so a new action needs its name at the
// same position and the upper bound moved.
QString zOrazKeyBindingMgr::actionName(int action)
{
    static const char *const names[] = {
        "next tab", "next window", "previous tab", "previous window", "scroll end", "scroll home",
        "scroll line down", "scroll line up", "scroll page down", "scroll page up", "send ^[",
        "send hex code", "ignore",
    };
    if (action < 0 || action > KeyAction::Ignore)
        return QString();
    return QString::fromLatin1(names[action]);
}

QString zOrazKeyBindingMgr::actionForKeyCombinationAtIndex(int index, const QString &profile) const
{
    const QString key = mappingKeyAtIndex(index, profile);
    if (key.isEmpty())
        return {};
    const QVariantMap m = m_profiles.value(profile).toMap().value(KeyMappings).toMap().value(key).toMap();
    const int action = m.value(Action).toInt();
    // These two are followed by what they send: action 11 with the text "0x1b" reads "send hex
    // code 0x1b".
    if (action == KeyAction::SendEscape || action == KeyAction::SendHexCode)
        return QStringLiteral("%1 %2").arg(actionName(action), m.value(Text).toString());
    if (action >= 0 && action <= KeyAction::Ignore)
        return actionName(action);
    // Numbers outside the known range stay visible in the list, such as "unknown action ID 13".
    return QStringLiteral("%1 %2").arg(QStringLiteral("unknown action ID")).arg(action);
}

QString zOrazKeyBindingMgr::keyCombinationAtIndex(int index, const QString &profile) const
{
    const QString key = mappingKeyAtIndex(index, profile);
    return key.isEmpty() ? QString() : keyText(key);
}

int zOrazKeyBindingMgr::numberOfEntriesInProfile(const QString &profile) const
{
    if (profile.isEmpty())
        return 0;
    return int(m_profiles.value(profile).toMap().value(KeyMappings).toMap().size());
}

void zOrazKeyBindingMgr::deleteProfileWithName(const QString &name)
{
    if (!name.isEmpty())
        m_profiles.remove(name);
}

// An existing profile is not overwritten. A source that does not exist gives an empty profile, the
// same as no source.
bool zOrazKeyBindingMgr::addProfileWithName(const QString &name, const QString &source)
{
    if (name.isEmpty() || m_profiles.contains(name))
        return false;
    QVariantMap p;
    if (!source.isEmpty()) {
        p = m_profiles.value(source).toMap();
        // The copy must not inherit the mark, or two profiles would claim to be global.
        p.remove(GlobalProfile);
    }
    m_profiles.insert(name, p);
    return true;
}

bool zOrazKeyBindingMgr::isGlobalProfile(const QString &name) const
{
    return !name.isEmpty() && m_profiles.value(name).toMap().value(GlobalProfile).toString() == Yes;
}

// Merges into the present profiles: the same name is overwritten, other names stay. Call
// removeAllProfiles first for a full replacement.
void zOrazKeyBindingMgr::setProfiles(const QVariantMap *profiles)
{
    bool hasGlobal = false;
    if (profiles) {
        for (auto it = profiles->cbegin(); it != profiles->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap)
                continue; // not a profile: a stored value of another type is skipped
            QVariantMap p = it.value().toMap();
            // Only the unusable mappings are dropped; the rest of the profile, such as its option
            // key mode, is kept.
            if (p.contains(KeyMappings) && p.value(KeyMappings).typeId() != QMetaType::QVariantMap)
                p.remove(KeyMappings);
            if (p.value(GlobalProfile).toString() == Yes)
                hasGlobal = true;
            m_profiles.insert(it.key(), p);
        }
    }
    // Runs for a null argument too, so a first start without stored profiles still gets a global
    // one, with no mappings. It replaces an entry already stored under GlobalName.
    if (!hasGlobal)
        m_profiles.insert(GlobalName, QVariantMap{{GlobalProfile, Yes}});
}

} // namespace pf
