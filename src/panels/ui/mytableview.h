#pragma once
// The file panel: the list of one tab. It shows one location at a time — a
// local folder (mode 0), the drives list (mode 1) or a folder of a mounted
// file system (mode 4) — keeps it current by diffing fresh listings against
// its rows, opens rows, keeps back/forward history, offers two selection
// models (the view's own multiple selection, or marks with a cursor row),
// quick search and the look-up field, in-place rename and folder sizes.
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
#include "panels/panelservices.h"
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

    // The width a column needs for its texts in the panel's font (the
    // longest date of any month in the panel's date format, a size, a
    // kind): never narrower than its header.
    int fittingWidth(int column) const;
    // Lays the columns out for the panel's width (ColumnLayout::widths):
    // half for the name, 0.16 for the date, 0.1 for the others, each column
    // at least as wide as its texts, the last one taking what is left. Done
    // at first start, after a font change and whenever the panel's width
    // changes; a column the user sized keeps its width.
    void fitColumns();
    // A new tab's panel keeps the widths the user chose in `other`.
    void keepColumnWidthsOf(const MyTableView &other);

    explicit MyTableView(QWidget *parent = nullptr);
    ~MyTableView() override;

    // ---- Locations -------------------------------------------------------
    // Shows a local folder and puts the cursor on chooseThis (or "..").
    // The rows arrive from a worker; listingFinished() tells when.
    // path and chooseThis as their exact bytes; the text form encodes them
    // the way the locale's file names are (typed and saved locations).
    void displayLocation(const QByteArray &path, const QByteArray &chooseThis = {});
    void displayLocation(const QString &path, const QString &chooseThis = {});
    // The last-visited places menu's action: a folder that cannot be read
    // gives the fading warning "Not Readable".
    void displayLocationFromHistory(const QString &path);
    void showDrives();
    // Refreshes the shown local folder in place (mode 0 only).
    void updateLocation(const QByteArray &path);
    void updateLocation(const QString &path);
    // Refreshes whatever is shown (the sender is not read).
    using QTreeView::update;
    void update(QObject *sender);
    void sortWithFlag(int flag);
    void Recompile();
    int sortFlag() const { return m_sortFlag; }

    // The folder shown as text (a local folder's undecodable bytes as
    // escapes); getRawPath() is what names it.
    QString getPath() const override;
    QByteArray getRawPath() const override;
    int panelMode() const override { return m_mode; }
    KSFileSystemProtocol *currentFileSystem() const override { return m_currentArchive.get(); }
    FileSystemRef currentFileSystemRef() const { return m_currentArchive; }
    bool isListing() const { return m_listing; }

    void setTab(PanelTab *tab) { m_tab = tab; }
    PanelTab *tab() const { return m_tab; }
    // Start and stop following location, reload and mount notices (only
    // the panel of a side's current tab follows them).
    void activateNotifications();
    void disableNotifications();
    bool notificationsActive() const { return m_notificationsActive; }

    // The drives list's eject item: a volume row is ejected, a mounted
    // file system row unmounted.
    void ejectRow(int row);

    // ---- Status ----------------------------------------------------------
    QString statusText() const { return m_status; }
    void echo();
    bool isLocked() const { return m_locked; } // the shown folder is not writable

    // ---- Opening and keys ------------------------------------------------
    void activateItem(int row, bool ignoreApp);
    void goLevelUp();
    // An archive opened by activateItem is read on a worker; the panel shows
    // its busy state meanwhile. Escape or leaving the folder abandons it.
    bool isOpeningArchive() const { return m_archiveOpener->isBusy(); }
    void cancelArchiveOpening();

    // ---- History and subscriptions ---------------------------------------
    void addObjectsToHistory();
    void goBack();
    void goForward();
    bool hasBacks() const { return m_history.canGoBack(); }
    bool hasForwards() const { return m_history.canGoForward(); }
    void SubscribeToPath(const QString &path) override;
    void unSubscribe() override;
    bool isSubscribed() const { return m_subscription != nullptr; }

    // ---- Folder sizes ----------------------------------------------------
    void computeSizes(const QList<FSItemPtr> &rows);
    void cancelSizes();
    bool isComputingSizes() const;

    // ---- Mounted file systems --------------------------------------------
    // Opens an archive file system at a folder; nothing: the alert "Cannot open archive".
    void enterArchive(const QString &archivePath, const QString &location, const FileSystemRef &fs);
    // The beep and an alert naming the file system: it cannot be changed.
    // A file system's folder that fails to list again: shows its parent
    // (and on up). False at the root.
    bool climbFromFailedFolder(const QString &path);
    void readOnlyAlert(const FileSystemRef &fs, const QString &title, const QString &message);
    // Shows a folder of a file system (tab restore, history, drives list).
    void displayArchiveLocation(const FileSystemRef &fs, const QString &path);
    void displayArchiveList(const QString &path);
    void activateArchiveItem(int row);
    void updateFSList(const QString &path);
    void getFileSystemInfoForPath(const QString &path, const FileSystemRef &fs);
    void getArchiveInfo();
    void startArchiveView();
    void startArchiveDownload();
    void startArchiveUpload();
    void deleteFS();
    void startFSEdit();
    void showFTPLog();
    // A new private folder for one view's or edit's copy; nothing (after
    // an alert saying why) when the private temporary folder is refused.
    std::optional<QString> viewFolder(const QString &prefix);

    // ---- Selection -------------------------------------------------------
    bool isNativeSelection() const { return m_nativeSelection; }
    void setNativeSelection(bool native);
    FSItemPtr itemAtRow(int row) const;
    int rowCount() const;
    int indexOfPath(const QByteArray &path) const;
    int indexOfPath(const QString &path) const;
    int selectedRow() const; // the cursor row, -1 when none
    QList<int> selectedRowIndexes() const;
    QStringList getSelectedPaths() const override;
    QList<QByteArray> getSelectedRawPaths() const override;
    QList<FSItemPtr> getSelectedRows() const;
    QStringList getSelection() const;
    QStringList getSelectedNames() const;
    quint64 getSelectedSizes() const;
    int numberOfSelectedRows() const;
    int amountOfSelectedRows() const;
    bool isSelectedRow(int row) const;
    bool isSelected(int row) const;
    void select_Row(int row);
    void deselect_Row(int row);
    void deselect() override;
    void selectAll() override;
    void selectSameKind();
    void selectPath(const QByteArray &path);
    void selectPath(const QString &path);
    void selectName(const QString &name);
    // Answers the row that got the cursor, or -1 when no name matches.
    int selectNamePrefix(const QString &prefix);
    void selectRow(int row, bool extend);
    void removePath(const QByteArray &path);
    void removePath(const QString &path);
    void removeSelection(); // Escape: the selection or the marks go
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
    bool editName(int row);
    // The mask rename tool's local rename: 0, 255 (taken) or -1.
    int renamePath(const QString &from, const QString &to, bool checkExist);
    bool isEditingName() const;
    QLineEdit *nameEditor() const; // the open name editor, or nothing

    // Main-thread time of the last in-place refresh (taking the rows'
    // snapshot and applying the diff), for measurements.
    qint64 lastRefreshMainThreadNs() const { return m_refreshMainNs; }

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
    void setUp();
    bool performKeyEquivalent(QKeyEvent *event);
    void quickSearch(QKeyEvent *event);
    void spaceKey();
    void moveCursorTo(int row);
    void setMode(int mode) { m_mode = mode; }
    void setSpinner(bool on);
    // The spinner runs while anything the panel waits for runs.
    void updateSpinner();
    void openArchive(const QString &path, PanelPluginHost::ArchiveOpen open, bool newTab);
    void archiveOpened(const QString &path, const FileSystemRef &fs);
    void setLocked(bool locked);
    void clearTable();
    FSItemPtr makeUpRow(const QByteArray &parentPath, bool showsDrives, bool image) const;
    void startLocalListing(const QByteArray &path, const QByteArray &chooseThis);
    // The selected rows that name an item (not "..", not a session).
    QList<FSItemPtr> selectedPathRows() const;
    void listingArrived(std::shared_ptr<FolderLister::Listing> listing);
    void refreshArrived(std::shared_ptr<FolderLister::Changes> changes);
    void finishLocalListing(FolderLister::Listing &listing);
    void finishArchiveListing(FolderLister::Listing &listing);
    void applyRefresh(FolderLister::Changes &diff);
    void applyArchiveRefresh(FolderLister::Changes &diff);
    // A listing failed: the status line says why until the next listing.
    void showListingError(const QString &text);
    void fillDrives();
    const std::vector<FSItemPtr> &visibleRows() const { return m_outline->visibleRows(); }
    void loadChildIcons(FSItem *row); // off the main thread, applied on it
    void rememberSelection(QSet<const FSItem *> &rows, int &row) const;
    void restoreSelection(QSet<const FSItem *> &rows, int row);
    void applySelectionRows(const QList<int> &rows);
    void mountUnmount(const Notification &n);
    void onUpdatedLocation(const Notification &n);
    void onUpdatedLocationOnFileSystem(const Notification &n);
    void rowsChangedVisibly(const FSItemPtr &row);
    QString rowSizeText(quint64 bytes) const;
    void applyMarkRules(int row);
    void tryEdit();
    void textDidEndEditing(int row, const QString &text, bool withReturn);
    void renameOnArchivePanel(int row, const QString &text, bool withReturn);
    bool busyAlert();
    void fireWarning(const QString &text);
    void beep();
    QObject *oppositePanel();
    bool opensInNewTab() const;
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
    NavigationHistory m_history;
    TypeAhead m_typeAhead;
    PlaceLocatorMenu *m_placesMenu = nullptr;
    PanelTab *m_tab = nullptr;
    QString m_status;
    bool m_locked = false;
    bool m_spinner = false;
    QColor m_selectionColor = Qt::red; // marked rows
    bool m_notificationsActive = false;

    // How long the panel waits for a file system's listing or an archive's
    // opening before it shows its busy state and lets the work finish on
    // its own: a quick one shows without a flicker, and the event loop
    // never stands still for long.
    static constexpr int kQuickListingMs = 50;
    // Every listing and refresh of the panel's own rows.
    FolderLister *m_lister = nullptr;
    // The archive being opened from this folder, and where it goes.
    ArchiveOpener *m_archiveOpener = nullptr;
    QString m_openingFrom; // the folder it was opened in
    bool m_openingInNewTab = false;
    QByteArray m_chooseThis; // the row the running listing puts the cursor on (path)
    QString m_chooseName; // or by name (a file system's folder left)
    bool m_climbing = false; // listing the parent of a folder that failed to list again
    QString m_listingError; // why the shown folder could not be listed
    // Label loaders: each gets a new generation; results of older ones are dropped.
    std::shared_ptr<std::atomic<quint64>> m_generation;
    bool m_listing = false;
    bool m_refreshPending = false;
    bool m_refreshRunning = false;
    qint64 m_refreshMainNs = 0;
    quint64 m_rowsVersion = 0; // bumped when rows are renamed or removed outside a refresh

    QFileSystemWatcher *m_subscription = nullptr;
    std::unique_ptr<FolderWatch> m_watch; // our hold on the shown folder's watch
    Calculator *m_calculator = nullptr;
    IconLoader *m_icons = nullptr;
    // List mode 0: the rows drawn without their thumbnail, and the thread
    // that makes them (made when the mode is first chosen).
    std::shared_ptr<IconPreviewHash> m_previewQueue;
    PreviewLoader *m_previews = nullptr;
    QList<FSItemPtr> m_sizeRows;   // rows the calculator works on, in order
    QStringList m_sizeKept;     // their size texts before it started
    int m_sizeDone = 0;         // rows before this one have their sizes

    // Remembered modifier keys and the event in progress (mark rules).
    bool m_shift = false, m_alt = false, m_ctrl = false, m_cmd = false;
    int m_eventKind = 0; // CursorMoveEvent::Kind of the event being handled
    Qt::KeyboardModifiers m_eventModifiers;
    double m_firstResponderTime = 0;
    QElapsedTimer m_clock;

    // In-place rename: armed by a slow click, fired 0.5 s later.
    QTimer *m_editTimer = nullptr;
    PanelNameDelegate *m_nameDelegate = nullptr;
    ColumnSizing *m_columnSizing = nullptr;
};

} // namespace pf
