#pragma once
// The Qt item model a panel's view sits on: it shows the compiled rows of a
// list model (filesSource), and in outline mode the children of expanded
// rows, which it lists on demand (fetchMore). Columns are row-record keys.
// It never changes the rows itself: the panel changes the list model and
// then calls reloadData (structure changed) or rowsChanged (icons,
// thumbnails, values). Main thread only.
#include "filessource.h"

#include <QAbstractItemModel>
#include <QStringList>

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

    // Rows were added, removed or reordered.
    void reloadData();
    // The same around a change of the list model's rows: the view lets go
    // of the old rows before they are changed (and possibly freed).
    void beginReload() { beginResetModel(); }
    void endReload() { endResetModel(); }
    // Top-level rows first..last come or go (a refresh that changes a few
    // rows of a big folder keeps the view's layout and selection).
    void beginInsertAt(int first, int last) { beginInsertRows({}, first, last); }
    void endInsert() { endInsertRows(); }
    void beginRemoveAt(int first, int last) { beginRemoveRows({}, first, last); }
    void endRemove() { endRemoveRows(); }
    // Values of the shown rows changed (icons, thumbnails, reloaded rows).
    void rowsChanged();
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

private:
    const std::vector<FSItemPtr> *rowsOf(const QModelIndex &parent) const;

    filesSource *m_source = nullptr;
    std::shared_ptr<ChildListHost> m_host;
    QStringList m_columns;
};

} // namespace pf
