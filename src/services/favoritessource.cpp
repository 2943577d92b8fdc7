/*
 * Keeps an ordered list of record maps and shows it as a flat table whose columns are record keys.
 * Rows come from the record list and columns from the key list, so a record can hold keys that no
 * column shows. Changes to rows or columns run between the matching begin and end calls of
 * QAbstractTableModel, which keeps attached views in step. Display text goes through cellText(),
 * and saving goes through storedArray(), which writes the title and location under other key
 * names.
 */
#include "favoritessource.h"

#include "base/filenames.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"

#include <QIcon>

namespace pf {

FavoritesSource::FavoritesSource(QObject *parent)
    : QAbstractTableModel(parent), m_columns{listkeys::MountName, listkeys::HostName, listkeys::User}
{
}

void FavoritesSource::setColumns(const QStringList &keys)
{
    beginResetModel();
    m_columns = keys;
    endResetModel();
}

void FavoritesSource::setHeaderTitle(const QString &key, const QString &title)
{
    m_headers.insert(key, title);
    // A key with no column gives -1: the title is kept, and headerData() finds it once
    // setColumns() brings the column in.
    const int c = int(m_columns.indexOf(key));
    if (c >= 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, c, c);
}

void FavoritesSource::addRecord(const QVariantMap &record)
{
    beginInsertRows({}, 0, 0);
    m_records.prepend(record);
    endInsertRows();
}

void FavoritesSource::setFromArray(const QList<QVariantMap> &records)
{
    // With nothing to add, the last row would come out one below the first, a range
    // beginInsertRows() does not accept.
    if (records.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(records.size()) - 1);
    m_records << records;
    endInsertRows();
}

void FavoritesSource::removeRecordAtIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_records.removeAt(index);
    endRemoveRows();
}

void FavoritesSource::clearRecords()
{
    beginResetModel();
    m_records.clear();
    endResetModel();
}

bool FavoritesSource::moveUpRecordAtIndex(int index)
{
    if (index < 1 || index >= count())
        return false;
    beginMoveRows({}, index, index, {}, index - 1);
    m_records.move(index, index - 1);
    endMoveRows();
    return true;
}

bool FavoritesSource::moveDownRecordAtIndex(int index)
{
    if (index < 0 || index >= count() - 1)
        return false;
    // Qt counts the destination as the row to insert before, prior to the move, while
    // QList::move() takes the final index. Moving row 2 down passes 4 here and 3 below; passing 3
    // here would mean no move, which beginMoveRows() refuses.
    beginMoveRows({}, index, index, {}, index + 2);
    m_records.move(index, index + 1);
    endMoveRows();
    return true;
}

void FavoritesSource::saveWithKey(const QString &key, UserDefaults &defaults) const
{
    defaults.setObject(key, storedArray());
}

QVariantList FavoritesSource::storedArray() const
{
    QVariantList out;
    for (const QVariantMap &r : m_records) {
        QVariant location = r.value(listkeys::HostName);
        if (location.typeId() == QMetaType::QVariantMap) {
            QVariantMap session = location.toMap();
            // Works on a copy, so the record in memory keeps its password and only the stored form
            // lacks it.
            session.remove(listkeys::Pass);
            location = session;
        }
        out << QVariantMap{{listkeys::Title, r.value(listkeys::MountName)}, {listkeys::Description, location}};
    }
    return out;
}

QString FavoritesSource::cellText(int row, const QString &column) const
{
    if (row < 0 || row >= count())
        return QStringLiteral("X");
    const QVariant v = m_records[row].value(column);
    if (column == listkeys::HostName) {
        if (v.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = v.toMap();
            return QStringLiteral("ftp://%1%2").arg(m.value(listkeys::HostName).toString(),
                                                   m.value(listkeys::CurrentDir).toString());
        }
        if (v.typeId() == QMetaType::QByteArray)
            return fileNames::displayText(v.toByteArray());
        return correctPath(v.toString());
    }
    return v.toString();
}

int FavoritesSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int FavoritesSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant FavoritesSource::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const QString column = m_columns[index.column()];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return cellText(index.row(), column);
    // Unlike the text branch, where cellText() checks the row, this one reads m_records directly
    // and so checks it here.
    if (role == Qt::DecorationRole && column == listkeys::MountName && index.row() < count()) {
        const QString icon = m_records[index.row()].value(listkeys::Icon).toString();
        if (icon.isEmpty())
            return {};
        return icon.contains(QLatin1Char('/')) ? QIcon(icon) : themeIcon(icon);
    }
    return {};
}

QVariant FavoritesSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= m_columns.size())
        return {};
    return m_headers.value(m_columns[section], m_columns[section]);
}

} // namespace pf
