#pragma once
// The terminal's settings: the general preferences in use, and the one
// place that reads and writes every terminal key of the user defaults
// (preferences, profiles, bookmarks). The preferences window
// (ui/preferencewindow.h) shows and edits them; OK takes the controls'
// values into use, Cancel reads everything again.
//
// Main thread only.
#include <QString>
#include <QVariantMap>

namespace pf {

class UserDefaults;

struct TerminalPreferenceValues {
    int tabViewType = 0;
    bool copySelection = false;
    bool pasteFromClipboard = false;
    bool hideTab = true;
    bool promptOnClose = true;
    bool focusFollowsMouse = false;
    bool enableBonjour = true;
    bool cmdSelection = true;
    bool maxVertically = true;
    QString wordChars;
    bool operator==(const TerminalPreferenceValues &) const = default;
};

class PreferencePanel {
public:
    // Made on first use of the terminal: reads everything, starts the
    // network service searches when enabled, stores "zOraz Version".
    static PreferencePanel &sharedInstance();
    // For tests: a panel over other defaults (no service search, no version).
    explicit PreferencePanel(UserDefaults &defaults);

    QString wordChars() const { return m_values.wordChars; }
    bool maxVertically() const { return m_values.maxVertically; }
    bool cmdSelection() const { return m_values.cmdSelection; }
    bool enableBonjour() const { return m_values.enableBonjour; }
    bool focusFollowsMouse() const { return m_values.focusFollowsMouse; }
    bool promptOnClose() const { return m_values.promptOnClose; }
    int tabViewType() const { return m_values.tabViewType; }
    void setTabViewType(int type) { m_values.tabViewType = type; }
    bool hideTab() const { return m_values.hideTab; }
    void setPasteFromClipboard(bool on) { m_values.pasteFromClipboard = on; }
    bool pasteFromClipboard() const { return m_values.pasteFromClipboard; }
    void setCopySelection(bool on) { m_values.copySelection = on; }
    bool copySelection() const { return m_values.copySelection; }

    const TerminalPreferenceValues &values() const { return m_values; }
    // ok: takes the window's values into use and saves.
    void ok(const TerminalPreferenceValues &values);
    // cancel: saves what is in use (profile and bookmark edits included),
    // then reads everything again.
    void cancel();
    void savePreferences();
    void readPreferences();

    // The "Profiles" resource.
    static QVariantMap profilesResource();
    static QString applicationVersion();

private:
    PreferencePanel(UserDefaults &defaults, bool startServices);
    UserDefaults &m_prefs;
    TerminalPreferenceValues m_values;
};

} // namespace pf
