#pragma once
// The application controller's commands: every main-menu command and every
// panel key the panels forward reaches the right target here, after its
// enabling rule has been checked again (a shortcut can fire without the
// menu having been opened). Sources and targets come from the main window
// (CommandWindow); the work goes to the services of CommandServices, to the
// mount registry and to the panels themselves.
//
// It also takes the transfers that did not start from a menu (drops, pastes,
// drags to the Trash — none of them asks for confirmation), keeps the
// folders pinned to the drives list and ejects from the drives list.
//
// Main thread only; the eject thread hands everything back to it.
#include "services/commandservices.h"
#include "app/commandtargets.h"
#include "app/commandvalidation.h"
#include "services/ejection.h"
#include "app/pinnedfolders.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace pf {

class CommandDispatch : public QObject {
    Q_OBJECT
public:
    // Neither is owned; both outlive the dispatch.
    CommandDispatch(CommandWindow *window, VolumeService &volumes, QObject *parent = nullptr);
    ~CommandDispatch() override;
    static CommandDispatch *sharedInstance();

    CommandWindow *window() const { return m_window; }
    CommandState state() const;
    MenuValidation validate(const QString &action, const QString &keyEquivalent = {}) const;

    // Runs the command named by its action ("Copy:" …) when its rule allows
    // it now; false when refused or unknown. argument: the sender's value
    // (a list-mode segment, the back/forward segment, a plug-in item's
    // represented object; LaunchPlugIn: takes {title, representedObject}).
    bool perform(const QString &action, const QVariant &argument = {}, const QString &keyEquivalent = {});
    static QStringList actions(); // every action perform knows

    // ---- Commands (each does nothing when its needs are not met) ---------
    void Open();
    void ShowContents();
    void Copy();
    void Move();
    void Link();
    void Duplicate();
    void Delete();
    void Create();
    void Select();
    void Deselect();
    void Rename(); // Get Info
    void bulkRename();  // the mask rename dialog (a panel command)
    void multiRename(); // the multi-rename tool (a panel command)
    void View();
    void ViewAsData();
    void Edit();
    void Compress();
    void Decompress();
    void Reload();
    void CopyToClipboard();
    void PasteFromClipboard();
    void SwitchListMode(int segment);
    void GoBack(int segment = 0); // segment 1 of the back/forward control goes forward
    void GoForward();
    void DuplicatePanel();
    void LaunchPlugIn(const QString &title, const QString &representedObject);
    void LaunchScriptPlugIn(const QByteArray &pluginFolder);
    void GoHome();
    void GoApps();
    void GoComp();
    void GoFavs();

    // The Get Info panel opened for a path has closed.
    void removeChangeOperation(const QByteArray &path);

    // ---- Drops, pastes and drags to the Trash (never a confirmation) -----
    // Paths and destination as their exact bytes.
    void copyFromOutside(const QList<QByteArray> &paths, PanelInterface *sender, PanelInterface *receiver,
                         const QByteArray &destination);
    void moveFromOutside(const QList<QByteArray> &paths, PanelInterface *sender, PanelInterface *receiver,
                         const QByteArray &destination);
    void linkFromOutside(const QList<QByteArray> &paths, PanelInterface *sender, PanelInterface *receiver,
                         const QByteArray &destination);
    // Items dropped onto their own panel: the current panel's selection is
    // duplicated in place (the arguments are not used).
    void duplicateFromOutside();
    // Items dragged to the Trash from the current panel (the paths are not
    // used: the current panel's selection goes).
    void deleteFromOutside();

    // ---- Pinned folders and ejection ---------------------------------------
    PinnedFolders &pins() { return m_pins; }
    // Pins the paths to the drives list shown by panel; answers how many
    // were pinned. The panel and the other side's drives list rebuild.
    int addFavourites(const QList<QByteArray> &paths, CommandPanel *panel);
    // Delete (or a drag to the Trash) in the current panel's drives list.
    void tryEjection();

    // Where "Favorites" lives ($XDG_DATA_HOME/paneflux/Favorites).
    static QString favoritesFolder();
Q_SIGNALS:
    // The pinned folders changed (pinned or unpinned).
    void pinsChanged();
    // An eject thread's end (EjectThread::Outcome), on the main thread.
    void ejectionFinished(int outcome, const QByteArray &path);

private:
    void handOff(LocalOperations::Kind kind, const QList<QByteArray> &paths, const QByteArray &destination,
                 PanelInterface *active, PanelInterface *other, bool prompt);
    bool viewable(const QStringList &paths) const;
    void unavailable(const QString &text);
    // A refused Move that a read-only file system on either side explains
    // is said, naming it.
    void sayWhyMoveIsRefused();
    // F5 between two panels whose items are no local files, or with no
    // folder on the other side.
    void sayWhyCopyIsRefused();
    // Copy or Move with a tab that shows no folder on the other side.
    void sayWhyNoFolderOpposite(const QString &title);
    // Duplicate, Create and Multi-Rename refused in a read-only file
    // system: the alert names it.
    void sayWhyReadOnlyRefuses(const QString &action);
    QStringList openableSelection(CommandPanel *c) const;
    void viewSelection(bool asData);
    void selectByName(bool select);

    CommandWindow *m_window;
    VolumeService &m_volumes;
    PinnedFolders m_pins;
    struct ChangeOperation {
        QPointer<QObject> obj;
        QByteArray path;
    };
    QList<ChangeOperation> m_changeOperations;
};

} // namespace pf
