#pragma once
// The file panel: the list of one tab. It shows one location at a time — a
// local folder (mode 0), the drives list (mode 1) or a folder of a mounted
// file system (mode 4) — keeps it current by diffing fresh listings against
// its rows, opens rows, keeps back/forward history, offers two selection
// models (the view's own multiple selection, or marks with a cursor row),
// quick search and the look-up field, in-place rename and folder sizes.
//
// The widget draws the rows, takes keys and mouse, and wires its parts,
// which do the work: PanelLocations (listings, refreshes, the drives list,
// history, notices), PanelOpening (opening rows, the mounted-file-system
// mode), PanelSelection (both selection models), PanelNames (in-place
// rename, type-ahead, the look-up field), PanelStatus (the status line,
// folder sizes) and PanelDragDrop (drags, drops, spring-open). The methods
// below that hand straight to a part keep the panel's one interface for the
// rest of the program.
//
// Threads: everything here runs on the main thread. Folder listings and the
// label loader run on worker threads and hand their results back; each
// listing has a generation number, and results of a listing that has since
// been replaced are dropped, so they never touch the new rows.
#include "panels/archiveopener.h"
#include "panels/folderlister.h"
#include "panels/foldersize.h"
#include "panels/navigationhistory.h"
#include "panels/panelinterface.h"
#include "panels/filessource.h"
#include "panels/markedselection.h"
#include "panels/paneloutline.h"
#include "panelnames.h"
#include "panelopening.h"
#include "panelselection.h"
#include "panellocations.h"
#include "panels/panelservices.h"
#include "panels/panelstatus.h"
#include "panels/typeahead.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTreeView>
#include <atomic>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QLineEdit;
class QMenu;
class QTimer;

namespace pf {

class PanelModel;
class IconLoader;
class IconPreviewHash;
class PreviewLoader;
class PanelNameDelegate;
class ColumnSizing;
class PlaceLocatorMenu;
struct Notification;

class MyTableView : public QTreeView, public PanelInterface {
    Q_OBJECT
public:
    // The columns, by row-record key: "Fdisplayname", "Fsize", "Fdisplaydate", "Fkind".
    enum Column { NameColumn, SizeColumn, DateColumn, KindColumn, ColumnCount };

    // The width a column needs for the texts a bounded sample of its rows
    // shows in the panel's font (every row of a small folder, rows spread
    // evenly over a big one): never narrower than its header.
    // The name's: its rows' names with their icons.
    int fittingWidth(int column) const;
    // The least a column's texts are read at: sizes whole, dates without
    // their time (the date column drops it where the whole text does not
    // fit), kinds cut down to their header; the name's floor.
    int readableWidth(int column) const;
    // Lays the columns out for the panel's width (ColumnLayout::widths):
    // the name first, up to its names' width, with Size, Date and Kind at
    // their readable widths; then those toward their texts' width, and the
    // name the rest. Done at first start, after a font change, whenever
    // the panel's width changes and soon after the rows' texts change; a
    // column the user sized keeps its width.
    void fitColumns();
    // A new tab's panel keeps the widths the user chose in `other`.
    void keepColumnWidthsOf(const MyTableView &other);

    explicit MyTableView(QWidget *parent = nullptr);

private:
    // The widest text of a sample of a column's rows (dates in dateFormat
    // when given), and a cell's margins.
    int textWidth(int column, const QString &dateFormat) const;
    int cellPadding() const;

public:
    ~MyTableView() override;

    // ---- Locations -------------------------------------------------------
    // Shows a local folder and puts the cursor on chooseThis (or "..").
    // The rows arrive from a worker; listingFinished() tells when.
    // path and chooseThis as their exact bytes; the text form encodes them
    // the way the locale's file names are (typed and saved locations).
    void displayLocation(const QByteArray &path, const QByteArray &chooseThis = {})
    {
        m_locations->displayLocation(path, chooseThis);
    }
    void displayLocation(const QString &path, const QString &chooseThis = {});
    // The last-visited places menu's action: a folder that cannot be read
    // gives the fading warning "Not Readable".
    void displayLocationFromHistory(const QByteArray &path) { m_locations->displayLocationFromHistory(path); }
    void showDrives() { m_locations->showDrives(); }
    // Refreshes the shown local folder in place (mode 0 only).
    void updateLocation(const QByteArray &path) { m_locations->updateLocation(path); }
    void updateLocation(const QString &path);
    // Refreshes whatever is shown (the sender is not read).
    using QTreeView::update;
    void update(QObject *sender) { m_locations->update(sender); }
    void sortWithFlag(int flag);
    void Recompile();
    int sortFlag() const { return m_sortFlag; }

    // The folder shown as text (a local folder's undecodable bytes as
    // escapes), for showing only; getRawPath() is what names it.
    QString getDisplayPath() const override;
    QByteArray getRawPath() const override;
    // The folder as a text that reaches it, for those that take paths as
    // text (plug-ins, the places menu): a local folder's exact text or an
    // alias to it (textPaths), a file system's own path text, ":DRIVES".
    QString locationText() const;
    int panelMode() const override { return m_mode; }
    KSFileSystemProtocol *currentFileSystem() const override { return m_currentArchive.get(); }
    FileSystemRef currentFileSystemRef() const { return m_currentArchive; }
    bool isListing() const { return m_locations->isListing(); }

    void setTab(PanelTab *tab) { m_tab = tab; }
    PanelTab *tab() const { return m_tab; }
    // Start and stop following location, reload and mount notices (only
    // the panel of a side's current tab follows them).
    void activateNotifications() { m_locations->activateNotifications(); }
    void disableNotifications() { m_locations->disableNotifications(); }
    bool notificationsActive() const { return m_locations->notificationsActive(); }

    // The drives list's eject item: a volume row is ejected, a mounted
    // file system row unmounted.
    void ejectRow(int row) { m_locations->ejectRow(row); }

    // ---- Status ----------------------------------------------------------
    QString statusText() const { return m_statusLine->text(); }
    void echo();
    bool isLocked() const { return m_locked; } // the shown folder is not writable

    // ---- Opening and keys ------------------------------------------------
    void activateItem(int row, bool ignoreApp) { m_opening->activateItem(row, ignoreApp); }
    void goLevelUp() { m_opening->goLevelUp(); }
    // An archive opened by activateItem is read on a worker; the panel shows
    // its busy state meanwhile. Escape or leaving the folder abandons it.
    bool isOpeningArchive() const { return m_opening->isOpeningArchive(); }
    void cancelArchiveOpening() { m_opening->cancelArchiveOpening(); }

    // ---- History and subscriptions ---------------------------------------
    void addObjectsToHistory() { m_locations->addObjectsToHistory(); }
    void goBack() { m_locations->goBack(); }
    void goForward() { m_locations->goForward(); }
    bool hasBacks() const { return m_locations->hasBacks(); }
    bool hasForwards() const { return m_locations->hasForwards(); }
    void SubscribeToPath(const QByteArray &path) override { m_locations->SubscribeToPath(path); }
    void unSubscribe() override { m_locations->unSubscribe(); }
    void followRenames(const QList<std::pair<QByteArray, QByteArray>> &renames) override;
    bool isSubscribed() const { return m_locations->isSubscribed(); }

    // ---- Folder sizes ----------------------------------------------------
    void computeSizes(const QList<FSItemPtr> &rows);
    void cancelSizes();
    bool isComputingSizes() const;

    // ---- Mounted file systems --------------------------------------------
    // Opens an archive file system at a folder; nothing: the alert "Cannot open archive".
    void enterArchive(const QString &archivePath, const QString &location, const FileSystemRef &fs)
    {
        m_opening->enterArchive(archivePath, location, fs);
    }
    // The beep and an alert naming the file system: it cannot be changed.
    // A file system's folder that fails to list again: shows its parent
    // (and on up). False at the root.
    bool climbFromFailedFolder(const QString &path) { return m_locations->climbFromFailedFolder(path); }
    void readOnlyAlert(const FileSystemRef &fs, const QString &title, const QString &message)
    {
        m_opening->readOnlyAlert(fs, title, message);
    }
    // Shows a folder of a file system (tab restore, history, drives list).
    void displayArchiveLocation(const FileSystemRef &fs, const QString &path)
    {
        m_opening->displayArchiveLocation(fs, path);
    }
    void displayArchiveList(const QString &path) { m_locations->displayArchiveList(path); }
    void activateArchiveItem(int row) { m_opening->activateArchiveItem(row); }
    void updateFSList(const QString &path) { m_locations->updateFSList(path); }
    void getFileSystemInfoForPath(const QString &path, const FileSystemRef &fs)
    {
        m_opening->getFileSystemInfoForPath(path, fs);
    }
    void getArchiveInfo() { m_opening->getArchiveInfo(); }
    void startArchiveView() { m_opening->startArchiveView(); }
    void startArchiveDownload() { m_opening->startArchiveDownload(); }
    void startArchiveUpload() { m_opening->startArchiveUpload(); }
    void deleteFS() { m_opening->deleteFS(); }
    void startFSEdit() { m_opening->startFSEdit(); }
    void showFTPLog() { m_opening->showFTPLog(); }
    // A new private folder for one view's or edit's copy; nothing (after
    // an alert saying why) when the private temporary folder is refused.
    std::optional<QString> viewFolder(const QString &prefix) { return m_opening->viewFolder(prefix); }

    // ---- Selection -------------------------------------------------------
    bool isNativeSelection() const { return m_nativeSelection; }
    void setNativeSelection(bool native) { m_selection->setNativeSelection(native); }
    FSItemPtr itemAtRow(int row) const;
    int rowCount() const;
    int indexOfPath(const QByteArray &path) const;
    int indexOfPath(const QString &path) const;
    int selectedRow() const { return m_selection->selectedRow(); } // the cursor row, -1 when none
    QList<int> selectedRowIndexes() const { return m_selection->selectedRowIndexes(); }
    QStringList getSelectedDisplayPaths() const override { return m_selection->getSelectedDisplayPaths(); }
    QList<QByteArray> getSelectedRawPaths() const override { return m_selection->getSelectedRawPaths(); }
    bool hasSelectedPaths() const override { return m_selection->hasSelectedPath(); }
    QList<FSItemPtr> getSelectedRows() const { return m_selection->getSelectedRows(); }
    QStringList getSelection() const { return m_selection->getSelection(); }
    QStringList getSelectedNames() const { return m_selection->getSelectedNames(); }
    quint64 getSelectedSizes() const { return m_selection->getSelectedSizes(); }
    int numberOfSelectedRows() const { return m_selection->numberOfSelectedRows(); }
    int amountOfSelectedRows() const { return m_selection->amountOfSelectedRows(); }
    bool isSelectedRow(int row) const { return m_selection->isSelectedRow(row); }
    bool isSelected(int row) const { return m_selection->isSelected(row); }
    void select_Row(int row) { m_selection->select_Row(row); }
    void deselect_Row(int row) { m_selection->deselect_Row(row); }
    void selectRows(const QList<int> &rows, bool on) { m_selection->selectRows(rows, on); }
    void deselect() override { m_selection->deselect(); }
    void selectAll() override { m_selection->selectAll(); }
    void selectSameKind() { m_selection->selectSameKind(); }
    void selectPath(const QByteArray &path) { m_selection->selectPath(path); }
    void selectPath(const QString &path) { m_selection->selectPath(path); }
    void selectName(const QString &name) { m_selection->selectName(name); }
    // Answers the row that got the cursor, or -1 when no name matches.
    int selectNamePrefix(const QString &prefix) { return m_names->selectNamePrefix(prefix); }
    void selectRow(int row, bool extend) { m_selection->selectRow(row, extend); }
    void removePath(const QByteArray &path) { m_selection->removePath(path); }
    void removePath(const QString &path) { m_selection->removePath(path); }
    void removeSelection() { m_selection->removeSelection(); } // Escape: the selection or the marks go
    void resetFlags();

    // ---- Clipboard and commands ------------------------------------------
    void copy();
    void copyPathToClipboard();
    void paste();
    // The label-colour menu's action: n is 0 (no label) or twice the label
    // number plus one; set on the selected items, links passed over.
    void setColorForRow(int n);
    // Menu enabling by action name ("copy:", "paste:", "duplicate:" ...).
    bool validateAction(const QString &action, QString *title = nullptr) const;
    void setFontSize(int size);
    void setIconSize(int size);
    // Marked rows are written in this colour ("SelectionColor").
    void setSelectionColor(const QColor &c)
    {
        m_selectionColor = c;
        viewport()->update();
    }
    // The panel holding its window's focus draws its selection in the
    // highlight colour, the other one in this grey.
    static QColor inactiveHighlightColor() { return QColor(0xd4, 0xd4, 0xd4); }
    bool isFocusedPanel() const;

    // ---- Rename ------------------------------------------------------------
    // Starts editing the cursor row's name when the guard allows it.
    bool editName(int row) { return m_names->editName(row); }
    // The mask rename tool's local rename: 0, 255 (taken) or -1.
    int renamePath(const QString &from, const QString &to, bool checkExist);
    bool isEditingName() const { return m_names->isEditingName(); }
    QLineEdit *nameEditor() const { return m_names->nameEditor(); } // the open name editor, or nothing

    // Main-thread time of the last in-place refresh (taking the rows'
    // snapshot and applying the diff), for measurements.
    qint64 lastRefreshMainThreadNs() const { return m_locations->lastRefreshMainNs(); }

    // ---- Outline ---------------------------------------------------------
    // The tab's list mode: 0 icons with previews, 1 list, 2 outline. Only
    // in the outline do folder rows expand in place; leaving it collapses
    // every row.
    void setListMode(int listMode);
    int listMode() const { return m_listMode; }
    // Expands or collapses a row (outline only; nothing for other rows).
    void setRowExpanded(int row, bool expanded);
    // Collapses every expanded row and clears its expanded flag.
    void collapseAll();
    // Row numbers count the visible rows, children of expanded rows
    // included; these map them to the model's indexes and back.
    QModelIndex indexAtRow(int row, int column = 0) const;
    int rowOfIndex(const QModelIndex &index) const;

    PlaceLocatorMenu *drivesHistoryMenu() const { return m_placesMenu; }
    PanelModel *itemModel() const { return m_model; }

Q_SIGNALS:
    void statusTextChanged(const QString &text);
    void lockChanged(bool locked);
    void spinnerChanged(bool running);
    void locationChanged(); // the path bar shows a new location
    void listingFinished(); // the rows of the latest listing are all shown
    void refreshApplied();  // an in-place refresh changed the rows

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &options, const QModelIndex &index) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    friend class PanelNameDelegate;
    friend class PanelLocations;
    friend class PanelOpening;
    friend class PanelNames;
    friend class PanelSelection;
    void setUp();
    bool performKeyEquivalent(QKeyEvent *event);
    void quickSearch(QKeyEvent *event);
    void spaceKey();
    void moveCursorTo(int row);
    void setMode(int mode);
    void setSpinner(bool on);
    // The spinner runs while anything the panel waits for runs.
    void updateSpinner();
    void setLocked(bool locked);
    // The selected rows that name an item (not "..", not a session).
    QList<FSItemPtr> selectedPathRows() const { return m_selection->selectedPathRows(); }
    // A listing failed: the status line says why until the next listing.
    void showListingError(const QString &text);
    const std::vector<FSItemPtr> &visibleRows() const { return m_outline->visibleRows(); }
    void loadChildIcons(FSItem *row); // off the main thread, applied on it
    void rememberSelection(QSet<const FSItem *> &rows, int &row) const { m_selection->rememberSelection(rows, row); }
    void restoreSelection(QSet<const FSItem *> &rows, int row) { m_selection->restoreSelection(rows, row); }
    void applySelectionRows(const QList<int> &rows) { m_selection->applySelectionRows(rows); }
    void applyMarkRules(int row) { m_selection->applyMarkRules(row); }
    void textDidEndEditing(int row, const QString &text, bool withReturn)
    {
        m_names->textDidEndEditing(row, text, withReturn);
    }
    void fireWarning(const QString &text);
    void beep();
    QObject *oppositePanel();
    int pageSize() const;

    filesSource m_list; // the list model
    std::shared_ptr<ChildListHost> m_childHost;
    int m_listMode = 1;
    PanelModel *m_model = nullptr;
    // Expanded rows and the visible rows in view order (list mode 2).
    std::unique_ptr<PanelOutline> m_outline;
    // The marked selection's marks, by visible row.
    MarkedSelection m_marks{[this]() -> const std::vector<FSItemPtr> & { return visibleRows(); }};
    // A child list being refreshed: its selection, kept across the reset.
    QSet<const FSItem *> m_childSelection;
    int m_childSelectionRow = -1;
    int m_mode = LocalFolder;
    int m_sortFlag = 1;
    FileSystemRef m_currentArchive;
    bool m_nativeSelection = true;
    PlaceLocatorMenu *m_placesMenu = nullptr;
    PanelTab *m_tab = nullptr;
    PanelStatus *m_statusLine = nullptr; // the status line and folder sizes
    bool m_locked = false;
    bool m_spinner = false;
    QColor m_selectionColor = Qt::red; // marked rows

    // Where the panel is, and opening its rows (children of the panel).
    PanelLocations *m_locations = nullptr;
    PanelOpening *m_opening = nullptr;
    // Label loaders: each gets a new generation; results of older ones are dropped.
    std::shared_ptr<std::atomic<quint64>> m_generation;
    quint64 m_rowsVersion = 0; // bumped when rows are renamed or removed outside a refresh

    IconLoader *m_icons = nullptr;
    // List mode 0: the rows drawn without their thumbnail, and the thread
    // that makes them (made when the mode is first chosen).
    std::shared_ptr<IconPreviewHash> m_previewQueue;
    PreviewLoader *m_previews = nullptr;

    // Remembered modifier keys and the event in progress (mark rules).
    bool m_shift = false, m_alt = false, m_ctrl = false, m_cmd = false;
    int m_eventKind = 0; // CursorMoveEvent::Kind of the event being handled
    Qt::KeyboardModifiers m_eventModifiers;
    QElapsedTimer m_clock;

    PanelNameDelegate *m_nameDelegate = nullptr;
    ColumnSizing *m_columnSizing = nullptr;
    PanelNames *m_names = nullptr; // in-place rename and look-up
    PanelSelection *m_selection = nullptr;
};

} // namespace pf
