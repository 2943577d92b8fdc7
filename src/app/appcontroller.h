#pragma once
// The application controller: start-up order, the View menu's check marks,
// the quit question and the quit order. The widgets it drives (main window,
// menus, alerts) are reached through AppShell, which the application's ui
// layer implements and tests replace with a recording double.
//
// Start-up, as main runs it:
//   AppController(shell) → awakeFromNib() → applicationWillFinishLaunching()
//   → (event loop starts) → applicationDidFinishLaunching().
// Quit: applicationShouldTerminate() (also on log-out) → applicationWillTerminate().
//
// Main thread only.
#include "base/editrecovery.h"
#include "base/savebackup.h"
#include "base/temporaries.h"
#include "base/userdefaults.h"

#include <QObject>

#include <functional>
#include <QPointer>
#include <QStringList>

class QAction;

namespace pf {

class NotificationCenter;
class UserDefaults;
template <typename T>
class Pref;

// One top-level window as the quit question sees it.
struct AppWindowState {
    bool edited = false;   // a document with unsaved changes
    QString autosaveName;  // "DynamicOperation": a running operation's window
};

class AppShell {
public:
    virtual ~AppShell() = default;
    // Creates the preferences controller (it stores its own first values).
    virtual void createPreferences() = 0;
    // Applies the shortcut table "MainMenuKeys" to the main menu.
    virtual void loadKeys() = 0;
    // The main window: rows, frame and column widths; front; saved tabs.
    virtual void loadDefaults() = 0;
    virtual void orderFront() = 0;
    virtual void firstLaunch() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void saveDefaults() = 0;
    // Drops the kind column from the main window's current and inactive
    // panels (each only when it exists).
    virtual void removeKindColumns() = 0;
    virtual void setApplicationIcon() = 0;
    // Every top-level window of the application.
    virtual QList<AppWindowState> windows() const = 0;
    // The modal question; true when the user chose "Quit".
    virtual bool confirmQuit(const QString &title, const QString &message, const QString &defaultButton,
                             const QString &otherButton) = 0;
    // Opens the About window (it clears the About flag when it closes).
    virtual void openAbout() = 0;
    // Runs work the first paint of the main window does not need once that
    // paint is done (at once where there is no window to wait for).
    virtual void afterFirstPaint(std::function<void()> work) { work(); }
    // Tells the user of edits of server files that an earlier run could not
    // send and the start-up kept (editrecovery.h), offering to open them.
    virtual void announceRecoveredEdits(const QList<editrecovery::Kept> &kept) { Q_UNUSED(kept); }
    // Tells the user of files an earlier run was writing in place when it
    // ended (savebackup.h): those whose old text the start put back, and
    // those whose old text is kept in a copy (where it is).
    virtual void announceInterruptedSaves(const QList<savebackup::Outcome> &saves) { Q_UNUSED(saves); }
    // What a start did with the items instances that died left (put back,
    // removed, given a name in sight, or left hidden for now), told once.
    virtual void announceLeftovers(const QList<temporaries::Told> &told) { Q_UNUSED(told); }
    // Tells the user of what the settings could not use, once each: a
    // settings file that could not be read and is now kept under another
    // name (where it is), and stored records the lists left out (they stay
    // in the file), named as the log names them.
    virtual void announceSettingsNotices(const QList<UserDefaults::SetAside> &kept, const QStringList &leftOut)
    {
        Q_UNUSED(kept);
        Q_UNUSED(leftOut);
    }
    // Tells the user that the settings file cannot be used as it is: why
    // it cannot be read (readProblem: its settings are left out), or why
    // the settings cannot be saved to it (writeProblem: they are kept while
    // the application runs and saved once the file can be written).
    virtual void announceSettingsFileProblem(const QString &file, const QString &readProblem,
                                             const QString &writeProblem)
    {
        Q_UNUSED(file);
        Q_UNUSED(readProblem);
        Q_UNUSED(writeProblem);
    }

    // Tells the user, once, why the program keeps its temporary copies in a
    // fresh private folder of its own (base/privatedir.h).
    virtual void announcePrivateFolder(const QString &why) { Q_UNUSED(why); }
};

class AppController : public QObject {
    Q_OBJECT
public:
    // The shell is not owned. The new controller becomes the shared one.
    explicit AppController(AppShell *shell, QObject *parent = nullptr);
    ~AppController() override;
    static AppController *sharedInstance();

    // View menu items (not owned; any may be missing).
    void setViewMenuItems(QAction *shDate, QAction *shHid, QAction *shKind, QAction *shCmdline);

    void awakeFromNib();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // True: quit now. Asks when windows hold unsaved edits or operations run;
    // quitting unmounts every mounted file system.
    bool applicationShouldTerminate();
    void applicationWillTerminate();

    // The About command and its flag (the About item is disabled while on).
    void orderFrontStandardAboutPanel();
    static bool aboutStatus();
    static void toggleAbout();

    // The folders pinned to the drives list (kept by the command dispatch
    // once it exists).
    QList<QByteArray> favourites() const;
    void setFavourites(const QList<QByteArray> &paths) { m_favourites = paths; }

    // The question's texts.
    static QString quitQuestionTitle();
    static QString quitQuestionMessage();

Q_SIGNALS:
    void aboutStatusChanged(bool on);

private:
    void postColumnSetting(const Pref<bool> &column, QAction *item);
    // What the settings could not use, told through the shell (see
    // AppShell::announceSettingsNotices); later unreadable files as they
    // are kept.
    void announceSettingsNotices();

    AppShell *m_shell;
    QPointer<QAction> m_shDate, m_shHid, m_shKind, m_shCmdline;
    QList<QByteArray> m_favourites;
    bool m_settingsNoticed = false; // announceSettingsNotices() ran
    QString m_toldWriteError;       // the settings file's write failure last told
};

} // namespace pf
