#pragma once
// The main window's toolbar: built-in items, toolbar plug-ins, and files,
// folders and server folders dragged onto it. Which items it shows is kept
// under "Paneflux Toolbar Identifier" (saved on every change); the
// customise dialog (its context menu, or the Customize item) edits that
// list from the allowed identifiers. It follows "PanefluxAddToolbaritem",
// "PanefluxForceAddToolbaritem" and "PanefluxRemoveToolbaritem".
//
// It sends its commands through the handler the window installs: built-in
// command names ("Reload:", "GoBack:" with the segment …), "view:",
// "edit:" and "moveToTrash:" for the focused panel, and the window's own
// "quickFTPConnect:", "openServersWindow:", "startSearchWindow:". Main
// thread only.
#include "services/toolbaridentifiers.h"

#include <QPointer>
#include <QToolBar>
#include <QVariant>
#include <functional>

class QWidgetAction;

namespace pf {

class CommandlineField;
class SearchField;
class SegmentedControl;

class PfToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit PfToolbar(QWidget *parent = nullptr);
    ~PfToolbar() override;

    // Runs a command; false when nobody took it.
    using CommandHandler = std::function<bool(const QString &action, const QVariant &argument)>;
    void setCommandHandler(CommandHandler handler) { m_command = std::move(handler); }
    // The main-menu action of a command, whose enabled state the item
    // follows (none: always enabled).
    void setCommandLookup(std::function<QAction *(const QString &action)> lookup) { m_lookup = std::move(lookup); }
    // Folder items: show the folder in the focused side. Server items: the
    // current panel opens the server form.
    void setLocationHandlers(std::function<void(const QString &)> folder, std::function<void(const QString &)> server);
    // File items: open the file with its application.
    void setLaunchHandler(std::function<void(const QString &)> launch) { m_launch = std::move(launch); }

    ToolbarConfiguration &configuration() { return m_config; }
    // Reads the saved items and builds the toolbar.
    void restore();
    // Shows these items, in this order, and saves them.
    void setItems(const QStringList &identifiers);
    QStringList itemIdentifiers() const;
    QAction *actionForIdentifier(const QString &identifier) const;

    SegmentedControl *backControl() const { return m_backControl; }
    SegmentedControl *listModeControl() const { return m_listModeControl; }
    SearchField *searchField() const { return m_searchField; }

    // The back/forward control's segments: exactly whether the current
    // panel has back and forward history.
    void setHistorySegments(bool back, bool forward);
    // Items the window handles are disabled while another window is key.
    void validateWindowItems(bool windowIsKey);

    void runCustomizeDialog();

    // What one dropped drag adds: the identifier it carries, or the single
    // local file or folder it names; nothing when it names no item.
    static QString identifierForDrop(const QMimeData *data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Labels under the icons while every item fits with them; icons alone
    // when not, so that the last items (the search field) never go behind
    // the overflow button at a usual window width.
    void fitLabels();
    QAction *makeItem(const QString &identifier);
    QAction *makeBuiltin(const ToolbarBuiltin &b);
    QAction *makePluginItem(const QString &identifier, const QVariantMap &record);
    QAction *makeLocationItem(const QString &identifier, ToolbarIdentifiers::Kind kind);
    bool canMake(const QString &identifier) const;
    void rebuild();
    void send(const QString &action, const QVariant &argument = {});
    int indexAt(const QPoint &pos) const;

    ToolbarConfiguration m_config;
    CommandHandler m_command;
    std::function<QAction *(const QString &)> m_lookup;
    std::function<void(const QString &)> m_showFolder, m_showServer, m_launch;

    // The items holding a view live as long as the toolbar and are only
    // taken out and put back when the items change.
    QWidgetAction *m_backAction = nullptr;
    QWidgetAction *m_listModeAction = nullptr;
    QWidgetAction *m_searchAction = nullptr;
    SegmentedControl *m_backControl = nullptr; // owned by its item
    SegmentedControl *m_listModeControl = nullptr;
    SearchField *m_searchField = nullptr;
    QList<QAction *> m_windowItems;
    bool m_wasShown = false;
    bool m_fitting = false;
};

} // namespace pf
