#pragma once
// The preferences controller: loads the preferences window, shows every
// setting from the user defaults (a missing key shows its default), stores
// most of them when the window closes and some as they change, announces
// the changes panels and menus follow, and runs the shortcut editor and the
// plug-in list. Created once, on first use; closing the window only hides
// it. Main thread only.
#include <QObject>
#include <QPointer>
#include <memory>

class QButtonGroup;
class QMenuBar;
class QStandardItemModel;

namespace pf {

struct Notification;
class PluginListHost;
class PreferencesPrompts;
class PreferencesWindow;
class ViewerTableSource;

class Perferences : public QObject {
    Q_OBJECT
public:
    static Perferences *sharedPreferences();

    explicit Perferences(QObject *parent = nullptr);
    ~Perferences() override;

    // Brings the window to the front.
    void start();
    PreferencesWindow *window() const { return m_window; }

    // The state of the "show the protocol log" box as it is now, stored or not.
    bool shouldDisplayFTPLog() const;
    // The text encodings offered to the user, Unicode first; computed once.
    static const QList<quint32> &allAvailableStringEncodings();
    // The default password of anonymous FTP: "<user>@<host>.local".
    static QString setAnonymousPassword();

    // The main menu whose shortcuts the Shortcuts pane edits (not owned).
    void setMainMenu(QMenuBar *menuBar);
    // The main menu the shared object gets once it is made (now, when it
    // already exists).
    static void setMainMenuWhenMade(QMenuBar *menuBar);
    // The plug-in host the Plug-ins pane talks to; nullptr: the current one.
    void setPluginHost(PluginListHost *host) { m_host = host; }
    // Not owned; nullptr: the real dialogs.
    void setPrompts(PreferencesPrompts *prompts) { m_prompts = prompts; }

    void setUpEncodingsMenu();
    void didSelectToolbarItem(const QString &identifier);

    // Actions of the window's controls.
    void Save();
    void chooseEditor();
    void changeDateFormat();
    void changeStipped();
    void changeContrast();
    void changeSelection();
    void moveViewerUp();
    void moveViewerDown();
    void installNewPlugin();
    void uninstallPlugin();

    // Whether the plug-in at the path is valid, from its metadata.
    bool validatePlugIn(const QString &path);
    void getStatusForPlugIn(const Notification &n);

private:
    void awakeFromNib();
    void reloadViewerTable(int selectRow = -1);
    void moveViewer(bool up);
    PluginListHost &host() const;
    PreferencesPrompts &prompts() const;
    void showPluginDetails(const QString &name, const QString &author, const QString &description, bool valid,
                           const QString &status);

    QPointer<PreferencesWindow> m_window;
    QButtonGroup *m_editorType = nullptr;
    QButtonGroup *m_dateFormat = nullptr;
    QButtonGroup *m_windowStyle = nullptr;
    std::unique_ptr<ViewerTableSource> m_viewerSource;
    QStandardItemModel *m_viewerModel = nullptr;
    PluginListHost *m_host = nullptr;
    PreferencesPrompts *m_prompts = nullptr;
    std::unique_ptr<PreferencesPrompts> m_dialogs;
};

} // namespace pf
