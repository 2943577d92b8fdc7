#pragma once
// The Qt item model a panel's view sits on: it shows the compiled rows of a
// list model (filesSource), and in outline mode the children of expanded
// rows, which it lists on demand (fetchMore). Columns are row-record keys.
// Every change of the rows goes through it (clearRows, takeRows,
// applyChanges, sortRows, resetRows); rowChanged tells of a reloaded row.
// Icons and thumbnails change only what is painted: the view repaints for
// them. Main thread only.
#include "filessource.h"
#include "folderlister.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStringList>

#include <functional>
#include <limits>

class QTimer;

namespace pf {

class PanelModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles {
        ItemRole = Qt::UserRole + 1, // the FSItem* of the row (as quintptr)
        PathRole,                    // "Fpath"
        KeyRole,                     // the column's record key
        IconNameRole,                // "i"
        ImageNameRole,               // "im"
        PreviewRole,                 // "pr" (QImage)
        ColorKeyRole,                // "ColorKey"
        IsLinkRole,                  // the row is a symbolic link
    };

    explicit PanelModel(QObject *parent = nullptr);

    // The list model shown (not owned) and the host that sorts children.
    void setSource(filesSource *source, std::shared_ptr<ChildListHost> host = {});
    filesSource *source() const { return m_source; }
    void setColumns(const QStringList &recordKeys);
    QStringList columns() const { return m_columns; }
    int columnOfKey(const QString &key) const { return int(m_columns.indexOf(key)); }

    // ---- Row changes ------------------------------------------------------
    // The model makes every change of the shown rows, so the view always
    // hears of it; callers never edit the list model around it.

    // Empties the list; `first` (the ".." row) stays as its only row.
    void clearRows(FSItemPtr first = {});
    // Moves the rows of a listing built elsewhere in (keeping a ".." row)
    // and compiles them. With more rows than firstRows, the view is told of
    // the first firstRows only; showMoreRows tells it of the others, a
    // slice at a time (the list model holds them all meanwhile).
    void takeRows(filesSource &listing, int firstRows = std::numeric_limits<int>::max());
    // Rows of the list the view has not been told of yet.
    bool hasRowsToShow() const { return m_shownTop >= 0; }
    // Tells the view of up to n more of them; answers how many.
    int showMoreRows(int n);
    // Tells the view of all of them.
    void showAllRows() { showMoreRows(std::numeric_limits<int>::max()); }
    // Tells the view of them a slice at a time, each in an event of its own
    // (sliceShown runs after each: where the view lays it out). Each slice
    // doubles the rows shown, and the rest come at once when laying out
    // the whole list would take no more than sliceMs. done runs once all
    // rows are shown, also when a change of the rows showed them at once;
    // emptying the rows drops both.
    void showRowsInSlices(int sliceMs, std::function<void()> sliceShown, std::function<void()> done);
    // A refresh: rows with these paths go, the added rows go where the sort
    // puts them. Up to rowByRowLimit rows coming or going (and not in the
    // mixed sorting mode) the view hears of each row and keeps its layout
    // and selection; more, and the rows are reset in one go.
    void applyChanges(const QSet<QByteArray> &removed, std::vector<FSItemPtr> added, int rowByRowLimit);
    // Whether applyChanges with that many rows goes row by row.
    bool changesGoRowByRow(qsizetype rows, int rowByRowLimit) const;
    // Sorts by a sort flag (the list's own rows only when sortTop), the
    // listed children of rows as well, and compiles.
    void sortRows(int flag, bool sortTop);
    // Any other change of the rows (the drives list, a refresh that sorts
    // everything again), made by edit between the reset's two halves.
    void resetRows(const std::function<void()> &edit);
    // Rows were added, removed or reordered by someone else.
    void reloadData();

    // ---- Outline rows ------------------------------------------------------
    // fetchMore lists an expandable row's children on a worker (a lister
    // for each row); they are inserted under the row when they come.
    // Waits up to ms for a row's listing or refresh to come and applies it
    // now (a quick folder shows its children without a flicker).
    void waitForChildren(FSItem *row, int ms);
    bool isListingChildren(FSItem *row) const { return m_childListers.contains(row); }
    // The folder of an expanded row changed: its children are listed again
    // and diffed; gone rows are removed, new ones inserted, changed ones
    // reloaded.
    void refreshChildren(FSItem *row);
    // Forgets a collapsed row's children (listed afresh when expanded).
    void dropChildren(FSItem *row);
    // A reloaded row's values changed.
    void rowChanged(FSItem *row);

    static FSItem *itemOf(const QModelIndex &index);
    QModelIndex indexOf(FSItem *row, int column = 0) const;

    // The text a column shows for a row.
    static QString displayText(const FSItem &row, const QString &key);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // A row's children were listed or refreshed (their icons are loaded next).
    void childrenArrived(pf::FSItem *row);

private:
    const std::vector<FSItemPtr> *rowsOf(const QModelIndex &parent) const;
    FolderLister *childLister(FSItem *row);
    // The end of a change, with observers hearing of it.
    void endReset(int shownTop = -1);
    void endInsert();
    void endRemove();
    FolderLister::Location childLocation(FSItem *row) const;
    void childrenListed(FSItem *row, FolderLister::Listing &listing);
    void childrenRefreshed(FSItem *row, FolderLister::Changes &changes);
    void cancelChildListings();
    // Row changes of one list (the top level, or a row's children).
    void applyListChanges(FSItem *parentRow, filesSource &list, const QSet<QByteArray> &removed,
                          std::vector<FSItemPtr> added, int rowByRowLimit);

    struct ChildListing {
        FolderLister *lister = nullptr;
        QPersistentModelIndex index; // the row's (invalid once it is gone)
    };
    QHash<FSItem *, ChildListing> m_childListers;
    int m_notifying = 0; // observers are hearing of a change
    // How long fetchMore waits for a row's children before they come later.
    static constexpr int kQuickListingMs = 200;

    filesSource *m_source = nullptr;
    // The top-level rows the view knows of while a big listing is handed to
    // it in slices (the first rows of the list); -1: all of them.
    int m_shownTop = -1;
    QTimer *m_sliceTimer = nullptr; // showRowsInSlices
    int m_sliceRows = 0;
    int m_sliceMs = 0;
    std::function<void()> m_sliceShown, m_slicesDone;
    void showSlice();
    std::shared_ptr<ChildListHost> m_host;
    QStringList m_columns;
    int m_nameColumn = -1; // the column of "Fdisplayname" (views ask per row)
};

} // namespace pf
