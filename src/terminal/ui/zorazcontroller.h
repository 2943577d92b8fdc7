#pragma once
// The one controller of the terminal: the ordered list of its windows and
// the current one, opening a bookmark as a new session (in a given window
// or a new one) with its profiles and command, the bookmark menus, the
// user's scripts and the sorted encoding list. It is made on first use:
// by the main window's command line, F9 or the Shellport plug-in.
//
// Main thread only.
#include "base/result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QMenu;

namespace pf {

class PseudoTerminal;
class PTYSession;
class PTYTextView;
class TreeNode;

class zOrazController : public QObject {
    Q_OBJECT
public:
    static zOrazController &sharedInstance();
    // The support folder ($XDG_DATA_HOME/paneflux/zOraz) and its scripts.
    static QString supportDirectory();
    static QString scriptDirectory();

    // The default bookmark in a new window / as a new tab of the current
    // window (a new window when there is none). Afterwards the window that
    // got the session is the current terminal and the session its current.
    Result<PTYSession *> newWindow();
    Result<PTYSession *> newSession();
    // Opens a bookmark (the default one when empty) in window, or in a new
    // window when window is nullptr.
    Result<PTYSession *> launchBookmark(const QVariantMap &bookmark, PseudoTerminal *window);

    PseudoTerminal *currentTerminal() const { return m_front; }
    void setCurrentTerminal(PseudoTerminal *window);
    PTYTextView *frontTextView() const;
    QList<PseudoTerminal *> terminals() const;
    void addInTerminals(PseudoTerminal *window) { insertInTerminals(window, int(m_windows.size())); }
    void insertInTerminals(PseudoTerminal *window, int index);
    void removeFromTerminalsAtIndex(int index);
    // The window closes: forget it.
    void terminalWillClose(PseudoTerminal *window);
    void previousTerminal();
    void nextTerminal();

    // The bookmark tree as a menu: leaves open as tabs of target (new
    // windows without one); with shortcuts the default bookmark gets
    // Ctrl+Shift+T (with a target) or Ctrl+Shift+N, others their "Shortcut".
    QMenu *buildAddressBookMenu(PseudoTerminal *target, bool withShortcuts, QWidget *parent = nullptr);
    // The user's scripts, one item each; choosing one runs it (no shell).
    QMenu *buildScriptsMenu(QWidget *parent = nullptr);
    // Runs an executable of the scripts folder as a child without a shell,
    // named by its exact bytes, or by its text (a D-Bus caller's).
    Result<void> launchScript(const QByteArray &fileName);
    Result<void> launchScript(const QString &fileName);

    // Every encoding number of the shared table, sorted by display name.
    static QList<quint32> sortedEncodingList();

Q_SIGNALS:
    // The terminal's last window went away (the configuration panel closes).
    void lastTerminalClosed();

private:
    zOrazController();
    void fillMenu(QMenu *menu, TreeNode *node, PseudoTerminal *target, bool withShortcuts, int depth);
    // A file (or a link to one) we may run.
    static bool isScript(const QByteArray &path);

    QList<QPointer<PseudoTerminal>> m_windows;
    QPointer<PseudoTerminal> m_front;
};

} // namespace pf
