/*
 * Presents a PanelList to a Qt view as a flat table, reading the list afresh whenever the view
 * asks for a cell. Indexes carry only row and column, so the row number is the sole link to a
 * record: wholesale changes of the list belong between beginChange and endChange, and a change of
 * one row's values is announced with rowChanged. The list is not owned and must outlive the model.
 */
#include "panelitemmodel.h"

#include <QFileIconProvider>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

namespace pf {

PanelItemModel::PanelItemModel(PanelList *list, QObject *parent) : QAbstractItemModel(parent), m_list(list) {}

// The one table linking columns and keys; columnOfKey searches it instead of keeping its own. A
// new column needs a case here as well as in data and headerData.
QString PanelItemModel::keyOfColumn(int column)
{
    switch (column) {
    case NameColumn: return keys::Fdisplayname;
    case SizeColumn: return keys::Fsize;
    case DateColumn: return keys::Fdisplaydate;
    case KindColumn: return keys::Fkind;
    }
    return {};
}

int PanelItemModel::columnOfKey(const QString &key)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (keyOfColumn(c) == key)
            return c;
    return -1;
}

void PanelItemModel::rowChanged(int row)
{
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QModelIndex PanelItemModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_list->count() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex PanelItemModel::parent(const QModelIndex &) const
{
    return {};
}

int PanelItemModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no rows; otherwise the view would find the whole list again beneath each
    // row.
    return parent.isValid() ? 0 : m_list->count();
}

int PanelItemModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QIcon PanelItemModel::iconFor(const RowRecord &r) const
{
    const QString name = r.has(RowRecord::HasImage) ? r.value(keys::Image).toString() : r.icon;
    // Views ask for icons on every repaint, so the theme lookup is done once per name and its
    // result, fallback included, is kept.
    auto it = m_icons.constFind(name);
    if (it != m_icons.cend())
        return *it;
    QIcon icon;
    if (name == QLatin1String("barrow.png"))
        icon = QIcon::fromTheme(QStringLiteral("go-up"));
    else if (!name.isEmpty())
        icon = QIcon::fromTheme(name);
    if (icon.isNull()) {
        static const QFileIconProvider provider;
        icon = provider.icon(r.type == keys::TypeDirectory || r.type == keys::TypeArchiveFolder
                                     || r.type == keys::TypeFileSystem
                                 ? QFileIconProvider::Folder
                                 : QFileIconProvider::File);
    }
    m_icons.insert(name, icon);
    return icon;
}

QVariant PanelItemModel::data(const QModelIndex &index, int role) const
{
    const RowRef row = m_list->recordAtIndex(index.row());
    if (!row)
        return {};
    const RowRecord &r = row->dictionary();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case NameColumn: return r.displayName;
        case SizeColumn: return r.size;
        case DateColumn:
            // A record without a valid date shows a blank cell.
            if (!r.displayDate().isValid())
                return QString();
            return m_dateFormat.isEmpty()
                ? QLocale().toString(r.displayDate().toLocalTime(), QLocale::ShortFormat)
                : QLocale().toString(r.displayDate().toLocalTime(), m_dateFormat);
        case KindColumn: return r.kind;
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return iconFor(r);
        break;
    case Qt::ForegroundRole:
        if (m_marksShown && row->isSelected())
            return m_markColour;
        break;
    case Qt::TextAlignmentRole:
        // The flags are converted to int because the view reads this role as a number: 2 for right
        // plus 128 for vertically centred gives 130.
        if (index.column() == SizeColumn || index.column() == DateColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case RowRole:
        // The raw pointer holds no reference, so it may be used only while the list still keeps
        // the row.
        return QVariant::fromValue(static_cast<void *>(row.get()));
    case MarkedRole:
        return row->isSelected();
    }
    return {};
}

QVariant PanelItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn: return tr("Name");
    case SizeColumn: return tr("Size");
    case DateColumn: return tr("Date Modified");
    case KindColumn: return tr("Kind");
    }
    return {};
}

Qt::ItemFlags PanelItemModel::flags(const QModelIndex &index) const
{
    // The empty area below the rows is the invalid index and is the only place that accepts drops
    // as far as the model is concerned; the rows carry no drop flag.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
    // Editing is started only by the panel's own guard (slow click, Ctrl+Return).
    if (index.column() == NameColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QStringList PanelItemModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *PanelItemModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    QSet<int> seen;
    // A selected row arrives as one index per column, so rows already seen are skipped: two full
    // rows give 8 indexes but 2 URLs. The ".." row, archive items and rows without a path have no
    // local file to offer.
    for (const QModelIndex &i : indexes) {
        if (seen.contains(i.row()))
            continue;
        seen.insert(i.row());
        const RowRef row = m_list->recordAtIndex(i.row());
        if (row && !row->isLevelUp() && !row->isArchiveItem() && !row->path().isEmpty())
            urls << QUrl::fromLocalFile(row->path());
    }
    // With a null result the standard item view starts no drag.
    if (urls.isEmpty())
        return nullptr;
    auto *m = new QMimeData;
    m->setUrls(urls);
    return m;
}

} // namespace pf
