#include "preferencepanel.h"

#include "base/userdefaults.h"
#include "keys.h"
#include "zoaddressbookmgr.h"
#include "zorazkeybindingmgr.h"
#include "zorazprofilemgrs.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace pf {

using namespace termkeys;

namespace {
const char kProfilesJson[] =
#include "profiles_json.inc"
    ;
} // namespace

QVariantMap PreferencePanel::profilesResource()
{
    static const QVariantMap resource = QJsonDocument::fromJson(QByteArray(kProfilesJson)).object().toVariantMap();
    return resource;
}

QString PreferencePanel::applicationVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("3.21") : v;
}

PreferencePanel &PreferencePanel::sharedInstance()
{
    static PreferencePanel panel(UserDefaults::standard(), true);
    return panel;
}

PreferencePanel::PreferencePanel(UserDefaults &defaults) : PreferencePanel(defaults, false) {}

PreferencePanel::PreferencePanel(UserDefaults &defaults, bool startServices) : m_prefs(defaults)
{
    readPreferences();
    if (startServices) {
        if (m_values.enableBonjour)
            ZOAddressBookMgr::sharedInstance().locateBonjourServices();
        m_prefs.setObject(ZOrazVersion, applicationVersion());
    }
}

void PreferencePanel::readPreferences()
{
    m_values.tabViewType = int(m_prefs.integerForKey(TabViewType, 0));
    m_values.copySelection = m_prefs.boolForKey(CopySelection, false);
    m_values.pasteFromClipboard = m_prefs.boolForKey(PasteFromClipboard, false);
    m_values.hideTab = m_prefs.boolForKey(HideTab, true);
    m_values.promptOnClose = m_prefs.boolForKey(PromptOnClose, true);
    m_values.focusFollowsMouse = m_prefs.boolForKey(FocusFollowsMouse, false);
    m_values.enableBonjour = m_prefs.boolForKey(EnableRendezvous, true);
    m_values.cmdSelection = m_prefs.boolForKey(CommandSelection, true);
    m_values.maxVertically = m_prefs.boolForKey(MaxVertically, true);
    m_values.wordChars = m_prefs.stringForKey(WordCharacters);

    const QVariantMap resource = profilesResource();
    auto profilesFor = [&](const QString &key) -> std::optional<QVariantMap> {
        QVariantMap stored = m_prefs.dictionaryForKey(key);
        if (stored.isEmpty())
            stored = resource.value(key).toMap();
        if (stored.isEmpty())
            return std::nullopt;
        return stored;
    };
    const auto keyBindings = profilesFor(KeyBindings);
    zOrazKeyBindingMgr::singleInstance().setProfiles(keyBindings ? &*keyBindings : nullptr);
    const auto displays = profilesFor(Displays);
    zOrazDisplayProfileMgr::singleInstance().setProfiles(displays ? &*displays : nullptr);
    const auto terminals = profilesFor(Terminals);
    zOrazTerminalProfileMgr::singleInstance().setProfiles(terminals ? &*terminals : nullptr);

    ZOAddressBookMgr &book = ZOAddressBookMgr::sharedInstance();
    book.setBookmarks(m_prefs.objectForKey(Bookmarks));
    book.migrateOldBookmarks();
    m_prefs.setObject(Bookmarks, book.bookmarks());
}

void PreferencePanel::savePreferences()
{
    m_prefs.setObject(TabViewType, m_values.tabViewType);
    m_prefs.setObject(CopySelection, m_values.copySelection);
    m_prefs.setObject(PasteFromClipboard, m_values.pasteFromClipboard);
    m_prefs.setObject(HideTab, m_values.hideTab);
    m_prefs.setObject(PromptOnClose, m_values.promptOnClose);
    m_prefs.setObject(FocusFollowsMouse, m_values.focusFollowsMouse);
    m_prefs.setObject(EnableRendezvous, m_values.enableBonjour);
    m_prefs.setObject(CommandSelection, m_values.cmdSelection);
    m_prefs.setObject(MaxVertically, m_values.maxVertically);
    m_prefs.setObject(WordCharacters, m_values.wordChars);
    m_prefs.setObject(KeyBindings, zOrazKeyBindingMgr::singleInstance().profiles());
    m_prefs.setObject(Displays, zOrazDisplayProfileMgr::singleInstance().profiles());
    m_prefs.setObject(Terminals, zOrazTerminalProfileMgr::singleInstance().profiles());
    m_prefs.setObject(Bookmarks, ZOAddressBookMgr::sharedInstance().bookmarks());
    m_prefs.synchronize();
}

void PreferencePanel::ok(const TerminalPreferenceValues &values)
{
    m_values = values;
    savePreferences();
}

void PreferencePanel::cancel()
{
    savePreferences();
    readPreferences();
}

} // namespace pf
