/*
 * Keeps the checklist of mounted volumes in step with the system. The constructor fills the list,
 * then observes mount and unmount notifications, which lead to updateVolumes. rebuild replaces the
 * records inside a model reset and loses the checks, so updateVolumes saves the checked paths
 * beforehand and puts them back by path. A single row's check changes through setData, which tells
 * the views.
 */
#include "selectvolumesource.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/places.h"
#include "panels/extensions.h"
#include "panels/volumewatcher.h"

#include <QSet>

namespace pf {

SelectVolumeSource::SelectVolumeSource(QObject *parent) : QAbstractTableModel(parent)
{
    detectVolumes();
    for (const QString &name : {VolumeWatcher::DidMount, VolumeWatcher::DidUnmount})
        NotificationCenter::workspaceCenter().addObserver(this, name, [this](const Notification &) { updateVolumes(); });
}

SelectVolumeSource::~SelectVolumeSource()
{
    // The observer's callback captures this, so it must be gone before the object is.
    NotificationCenter::workspaceCenter().removeObserver(this);
}

void SelectVolumeSource::detectVolumes()
{
    // The emptiness is read before rebuild clears the list: an empty list gets its rows checked, a
    // filled one gets them unchecked.
    rebuild(m_records.isEmpty());
}

void SelectVolumeSource::rebuild(bool first)
{
    beginResetModel();
    m_records.clear();
    for (const QByteArray &path : Places::mountedLocalVolumePaths()) {
        // "/Network" is left out by exact name, "/automount" by prefix, so "/automount/home" goes
        // too.
        if (path == "/Network" || path.startsWith("/automount"))
            continue;
        const QString icon = path == "/" ? QStringLiteral("drive-harddisk") : getIconForPath(path);
        m_records.append({path, Places::volumeDisplayName(path), first, icon});
    }
    endResetModel();
}

void SelectVolumeSource::updateVolumes()
{
    // Must come before rebuild, which clears the records. If /mnt/a and /mnt/b were checked and
    // /mnt/b went away, only /mnt/a stays checked; should /mnt/b return later, it comes in
    // unchecked.
    const QList<QByteArray> checked = pathsToSearch();
    const QSet<QByteArray> keep(checked.begin(), checked.end());
    rebuild(false);
    for (Record &r : m_records)
        r.checked = keep.contains(r.path);
    // The reset announced the rows as unchecked, so the views must read the check column again.
    if (!m_records.isEmpty())
        Q_EMIT dataChanged(index(0, CheckColumn), index(rowCount() - 1, CheckColumn));
}

bool SelectVolumeSource::isSelectedRow(int row) const
{
    return row >= 0 && row < m_records.size() && m_records.at(row).checked;
}

void SelectVolumeSource::setSelectedRow(int row, bool checked)
{
    // A row outside the list gives an invalid index, which setData turns down without a change.
    setData(index(row, CheckColumn), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

QByteArray SelectVolumeSource::pathAtIndex(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row).path : QByteArray();
}

QList<QByteArray> SelectVolumeSource::pathsToSearch() const
{
    QList<QByteArray> paths;
    for (const Record &r : m_records) {
        if (r.checked)
            paths << r.path;
    }
    return paths;
}

QList<bool> SelectVolumeSource::checks() const
{
    QList<bool> c;
    for (const Record &r : m_records)
        c << r.checked;
    return c;
}

void SelectVolumeSource::setChecks(const QList<bool> &checks)
{
    // Matches by position, not by path, so the rows must be the ones checks() was taken from. A
    // shorter list leaves the remaining rows as they are.
    for (int i = 0; i < m_records.size() && i < checks.size(); ++i)
        m_records[i].checked = checks.at(i);
    if (!m_records.isEmpty())
        Q_EMIT dataChanged(index(0, CheckColumn), index(rowCount() - 1, CheckColumn));
}

int SelectVolumeSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int SelectVolumeSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SelectVolumeSource::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("X")) : QVariant();
    const Record &r = m_records.at(index.row());
    if (index.column() == CheckColumn && role == Qt::CheckStateRole)
        return r.checked ? Qt::Checked : Qt::Unchecked;
    if (index.column() == NameColumn && role == Qt::DisplayRole)
        return r.name;
    if (index.column() == NameColumn && role == Qt::DecorationRole)
        return themeIcon(r.icon);
    if (index.column() == NameColumn && role == Qt::ToolTipRole)
        return fileNames::displayText(r.path);
    if (index.column() == NameColumn && role == Qt::UserRole)
        return r.path;
    return {};
}

bool SelectVolumeSource::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_records.size() || index.column() != CheckColumn
        || role != Qt::CheckStateRole)
        return false;
    // A partial check counts as unchecked.
    m_records[index.row()].checked = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags SelectVolumeSource::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == CheckColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace pf
