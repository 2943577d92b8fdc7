#include "panelmodel.h"
#include "extensions.h"

#include <QCoreApplication>
#include <QLocale>

namespace pf {

PanelModel::PanelModel(QObject *parent)
    : QAbstractItemModel(parent),
      m_columns{keys::Fdisplayname, keys::Fsize, keys::Fdisplaydate, keys::Fkind}
{
}

void PanelModel::setSource(filesSource *source, std::shared_ptr<ChildListHost> host)
{
    beginResetModel();
    m_source = source;
    m_host = std::move(host);
    endResetModel();
}

void PanelModel::setColumns(const QStringList &recordKeys)
{
    beginResetModel();
    m_columns = recordKeys;
    endResetModel();
}

void PanelModel::reloadData()
{
    beginResetModel();
    endResetModel();
}

void PanelModel::rowsChanged()
{
    const int n = rowCount();
    if (n > 0)
        Q_EMIT dataChanged(index(0, 0), index(n - 1, int(m_columns.size()) - 1));
}

void PanelModel::rowChanged(FSItem *row)
{
    const QModelIndex first = indexOf(row, 0);
    if (first.isValid())
        Q_EMIT dataChanged(first, first.siblingAtColumn(int(m_columns.size()) - 1));
}

FSItem *PanelModel::itemOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<FSItem *>(index.internalPointer()) : nullptr;
}

QModelIndex PanelModel::indexOf(FSItem *row, int column) const
{
    if (!row || row->row() < 0)
        return {};
    const std::vector<FSItemPtr> *rows = nullptr;
    if (FSItem *p = row->parent())
        rows = p->dataSource() ? &p->dataSource()->rec() : nullptr;
    else if (m_source)
        rows = &m_source->rec();
    if (!rows || size_t(row->row()) >= rows->size() || (*rows)[size_t(row->row())].get() != row)
        return {};
    return createIndex(row->row(), column, row);
}

const std::vector<FSItemPtr> *PanelModel::rowsOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_source ? &m_source->rec() : nullptr;
    FSItem *item = itemOf(parent);
    if (!item || !item->hasChildList())
        return nullptr;
    return &item->dataSource()->rec();
}

QModelIndex PanelModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const auto *rows = rowsOf(parent);
    if (!rows || row < 0 || size_t(row) >= rows->size())
        return {};
    return createIndex(row, column, (*rows)[size_t(row)].get());
}

QModelIndex PanelModel::parent(const QModelIndex &child) const
{
    FSItem *item = itemOf(child);
    if (!item || !item->parent())
        return {};
    return indexOf(item->parent(), 0);
}

int PanelModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const auto *rows = rowsOf(parent);
    return rows ? int(rows->size()) : 0;
}

int PanelModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

bool PanelModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_source && !m_source->rec().empty();
    FSItem *item = itemOf(parent);
    return item && item->expandable() && parent.column() == 0;
}

bool PanelModel::canFetchMore(const QModelIndex &parent) const
{
    FSItem *item = itemOf(parent);
    return item && item->expandable() && !item->hasChildList();
}

void PanelModel::fetchMore(const QModelIndex &parent)
{
    FSItem *item = itemOf(parent);
    if (!item || item->hasChildList())
        return;
    // List first, then tell the view how many rows arrived.
    const int n = item->numberOfChildrenForTable(m_host);
    if (n > 0) {
        beginInsertRows(parent, 0, n - 1);
        endInsertRows();
    }
}

QString PanelModel::displayText(const FSItem &row, const QString &key)
{
    const RowRecord &r = row.dictionary();
    if (key == keys::Fdisplayname)
        return r.displayName;
    if (key == keys::Fsize)
        return r.sizeText();
    if (key == keys::Fdisplaydate || key == keys::Fdate) {
        const QDateTime d = key == keys::Fdate ? r.date : r.displayDate;
        return d.isValid() ? QLocale().toString(d.toLocalTime(), QLocale::ShortFormat) : QString();
    }
    if (key == keys::Fkind)
        return r.kind;
    return r.value(key).toString();
}

QVariant PanelModel::data(const QModelIndex &index, int role) const
{
    FSItem *item = itemOf(index);
    if (!item || index.column() >= m_columns.size())
        return {};
    const QString &key = m_columns.at(index.column());
    const RowRecord &r = item->dictionary();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(*item, key);
    case Qt::EditRole:
        return key == keys::Fdisplayname ? QVariant(r.name) : r.value(key);
    case Qt::DecorationRole:
        if (key != keys::Fdisplayname)
            return {};
        if (r.has(RowRecord::HasIcon))
            return themeIcon(r.icon);
        return {};
    case Qt::TextAlignmentRole:
        if (key == keys::Fsize || key == keys::Fdisplaydate)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case ItemRole:
        return QVariant::fromValue(quintptr(item));
    case PathRole:
        return r.path;
    case KeyRole:
        return key;
    case IconNameRole:
        return r.has(RowRecord::HasIcon) ? QVariant(r.icon) : QVariant();
    case ImageNameRole:
        return r.has(RowRecord::HasImage) ? QVariant(r.image()) : QVariant();
    case PreviewRole:
        return r.has(RowRecord::HasPreview) ? QVariant(r.preview()) : QVariant();
    case ColorKeyRole:
        return int(r.colorKey);
    case IsLinkRole:
        return r.type == keys::TypeSymbolicLink;
    default:
        return {};
    }
}

QVariant PanelModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    const QString &key = m_columns.at(section);
    if (role == KeyRole)
        return key;
    if (role != Qt::DisplayRole)
        return {};
    if (key == keys::Fdisplayname)
        return QCoreApplication::translate("PanelModel", "Name");
    if (key == keys::Fsize)
        return QCoreApplication::translate("PanelModel", "Size");
    if (key == keys::Fdisplaydate || key == keys::Fdate)
        return QCoreApplication::translate("PanelModel", "Date");
    if (key == keys::Fkind)
        return QCoreApplication::translate("PanelModel", "Kind");
    return key;
}

Qt::ItemFlags PanelModel::flags(const QModelIndex &index) const
{
    FSItem *item = itemOf(index);
    if (!item)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (m_columns.at(index.column()) == keys::Fdisplayname && !item->isLevelUp())
        f |= Qt::ItemIsEditable;
    if (!item->expandable())
        f |= Qt::ItemNeverHasChildren;
    if (item->dictionary().acceptDrop)
        f |= Qt::ItemIsDropEnabled;
    return f;
}

} // namespace pf
