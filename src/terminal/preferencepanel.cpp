/*
 * Loads the terminal's settings from the user defaults and writes them back. A read fills m_values
 * and hands the profile maps and bookmarks to their singleton managers; a save collects from those
 * same places, so edits made in a manager are stored without passing through the panel. Both ok
 * and cancel go through savePreferences, and cancel then reads again. The constructor reads first,
 * because the service search depends on a value just read.
 */
#include "preferencepanel.h"
#include "base/version.h"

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
// The included text must expand to string literals alone, since it is this array's whole
// initializer.
const char kProfilesJson[] =
#include "profiles_json.inc"
    ;
} // namespace

QVariantMap PreferencePanel::profilesResource()
{
    // Parsed once, on the first call. JSON that doesn't parse gives an empty map, and
    // readPreferences then finds no fallback profiles.
    static const QVariantMap resource = QJsonDocument::fromJson(QByteArray(kProfilesJson)).object().toVariantMap();
    return resource;
}

QString PreferencePanel::applicationVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? projectVersion() : v;
}

PreferencePanel &PreferencePanel::sharedInstance()
{
    // Built during the first call, so nothing the constructor runs may call sharedInstance()
    // itself: re-entering a static's initialization is undefined.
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
        prefs::ZOrazVersion.write(applicationVersion(), m_prefs);
    }
}

void PreferencePanel::readPreferences()
{
    m_values.tabViewType = int(prefs::TabViewType.value(m_prefs));
    m_values.copySelection = prefs::CopySelection.value(m_prefs);
    m_values.pasteFromClipboard = prefs::PasteFromClipboard.value(m_prefs);
    m_values.hideTab = prefs::HideTab.value(m_prefs);
    m_values.promptOnClose = prefs::PromptOnClose.value(m_prefs);
    m_values.focusFollowsMouse = prefs::FocusFollowsMouse.value(m_prefs);
    m_values.enableBonjour = prefs::EnableRendezvous.value(m_prefs);
    m_values.cmdSelection = prefs::CommandSelection.value(m_prefs);
    m_values.maxVertically = prefs::MaxVertically.value(m_prefs);
    m_values.wordChars = prefs::WordCharacters.value(m_prefs);

    const QVariantMap resource = profilesResource();
    // An empty stored dictionary counts as a missing one: the resource's entry under the same key
    // replaces it, and nullopt means neither had content.
    auto profilesFor = [&](const QString &key) -> std::optional<QVariantMap> {
        QVariantMap stored = m_prefs.dictionaryForKey(key);
        if (stored.isEmpty())
            stored = resource.value(key).toMap();
        if (stored.isEmpty())
            return std::nullopt;
        return stored;
    };
    const auto keyBindings = profilesFor(KeyBindings);
    // The pointer refers into the local optional, which lives until this function returns.
    zOrazKeyBindingMgr::singleInstance().setProfiles(keyBindings ? &*keyBindings : nullptr);
    const auto displays = profilesFor(Displays);
    zOrazDisplayProfileMgr::singleInstance().setProfiles(displays ? &*displays : nullptr);
    const auto terminals = profilesFor(Terminals);
    zOrazTerminalProfileMgr::singleInstance().setProfiles(terminals ? &*terminals : nullptr);

    ZOAddressBookMgr &book = ZOAddressBookMgr::sharedInstance();
    // The list goes back to m_prefs after the migration, so what that call changes in the book is
    // in the defaults without waiting for a save.
    book.setBookmarks(m_prefs.objectForKey(Bookmarks));
    book.migrateOldBookmarks();
    m_prefs.setObject(Bookmarks, book.bookmarks());
}

void PreferencePanel::savePreferences()
{
    prefs::TabViewType.write(m_values.tabViewType, m_prefs);
    prefs::CopySelection.write(m_values.copySelection, m_prefs);
    prefs::PasteFromClipboard.write(m_values.pasteFromClipboard, m_prefs);
    prefs::HideTab.write(m_values.hideTab, m_prefs);
    prefs::PromptOnClose.write(m_values.promptOnClose, m_prefs);
    prefs::FocusFollowsMouse.write(m_values.focusFollowsMouse, m_prefs);
    prefs::EnableRendezvous.write(m_values.enableBonjour, m_prefs);
    prefs::CommandSelection.write(m_values.cmdSelection, m_prefs);
    prefs::MaxVertically.write(m_values.maxVertically, m_prefs);
    prefs::WordCharacters.write(m_values.wordChars, m_prefs);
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
    // Saving must come first: readPreferences replaces the managers' contents from m_prefs, and
    // edits not yet written there would be lost.
    savePreferences();
    readPreferences();
}

} // namespace pf
