#pragma once
// The item model a panel's tree view shows: one flat row per row of the
// panel's list, one column per row-record key ("Fdisplayname", "Fsize",
// "Fdisplaydate", "Fkind"). It reads the list and never touches the disk.
// Main thread only.
#include "panels/panelrows.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QIcon>

namespace pf {

class PanelItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, DateColumn, KindColumn, ColumnCount };
    enum Role { RowRole = Qt::UserRole + 1, MarkedRole };

    explicit PanelItemModel(PanelList *list, QObject *parent = nullptr);

    static QString keyOfColumn(int column);
    static int columnOfKey(const QString &key);

    // The list changed wholesale (a new listing, a refresh, a sort).
    void beginChange() { beginResetModel(); }
    void endChange() { endResetModel(); }
    void rowChanged(int row); // one row's values changed (size, mark)

    RowRef rowAt(int row) const { return m_list->recordAtIndex(row); }
    void setMarkColour(const QColor &c, bool marksShown) { m_markColour = c; m_marksShown = marksShown; }
    void setDateFormat(const QString &format) { m_dateFormat = format; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    QIcon iconFor(const RowRecord &r) const;

    PanelList *m_list;
    QColor m_markColour = Qt::red;
    bool m_marksShown = false;
    QString m_dateFormat;
    mutable QHash<QString, QIcon> m_icons; // by icon name
};

} // namespace pf
