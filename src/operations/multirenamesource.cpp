#include "multirenamesource.h"

#include "panels/extensions.h"

#include <QDateTime>

#include <algorithm>

namespace pf {

MultiRenameSource::MultiRenameSource(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void MultiRenameSource::setColumns(const QStringList &identifiers)
{
    beginResetModel();
    m_columns = identifiers;
    endResetModel();
}

void MultiRenameSource::addFile(const QVariantMap &record)
{
    const int row = count();
    beginInsertRows({}, row, row);
    m_records.push_back(record);
    endInsertRows();
}

void MultiRenameSource::addFiles(const QList<QVariantMap> &records)
{
    if (records.isEmpty())
        return;
    beginResetModel();
    m_records.reserve(m_records.size() + size_t(records.size()));
    for (const QVariantMap &r : records)
        m_records.push_back(r);
    endResetModel();
}

QVariantMap MultiRenameSource::recordAtIndex(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_records[size_t(index)];
}

bool MultiRenameSource::setRecordValue(int index, const QString &key, const QVariant &value)
{
    if (index < 0 || index >= count())
        return false;
    m_records[size_t(index)].insert(key, value);
    const int column = int(m_columns.indexOf(key));
    if (column >= 0)
        Q_EMIT dataChanged(this->index(index, column), this->index(index, column));
    else
        Q_EMIT dataChanged(this->index(index, 0), this->index(index, std::max(0, columnCount() - 1)));
    return true;
}

void MultiRenameSource::setRecordValues(const QString &key, const std::vector<std::pair<int, QVariant>> &values)
{
    int first = count(), last = -1;
    for (const auto &[index, value] : values) {
        if (index < 0 || index >= count())
            continue;
        m_records[size_t(index)].insert(key, value);
        first = std::min(first, index);
        last = std::max(last, index);
    }
    if (last < 0)
        return;
    const int column = int(m_columns.indexOf(key));
    Q_EMIT dataChanged(this->index(first, column >= 0 ? column : 0),
                       this->index(last, column >= 0 ? column : std::max(0, columnCount() - 1)));
}

void MultiRenameSource::removeFileAtIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_records.erase(m_records.begin() + index);
    endRemoveRows();
}

void MultiRenameSource::removeRecords()
{
    beginResetModel();
    m_records.clear();
    endResetModel();
}

int MultiRenameSource::indexOfRecord(const QVariantMap &record) const
{
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i] == record)
            return int(i);
    return -1;
}

int MultiRenameSource::indexOfPath(const QString &path) const
{
    static const QString location = QStringLiteral("Location");
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].value(location).toString() == path)
            return int(i);
    return -1;
}

QVariantMap MultiRenameSource::recordOfPath(const QString &path) const
{
    return recordAtIndex(indexOfPath(path));
}

int MultiRenameSource::compareValues(const QVariant &a, const QVariant &b)
{
    // A missing value sorts before any other, so the order stays strict.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    const int ta = a.metaType().id(), tb = b.metaType().id();
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime) {
        const QDateTime da = a.toDateTime(), db = b.toDateTime();
        return da < db ? -1 : (db < da ? 1 : 0);
    }
    if (ta == QMetaType::QString || tb == QMetaType::QString)
        return compareNames(a.toString(), b.toString());
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    return 0;
}

void MultiRenameSource::applySort(const QString &key, bool down)
{
    m_sortKey = key;
    m_sortDown = down;
    if (m_records.size() < 2)
        return;
    Q_EMIT layoutAboutToBeChanged();
    // Names are compared through their sort keys, made once per record.
    std::vector<int> order(m_records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::vector<QVariant> values;
    values.reserve(m_records.size());
    bool allStrings = true;
    for (const QVariantMap &r : m_records) {
        values.push_back(r.value(key));
        allStrings = allStrings && values.back().metaType().id() == QMetaType::QString;
    }
    if (allStrings) {
        NameSortKeys keys;
        keys.reserve(values.size());
        for (const QVariant &v : values)
            keys.add(v.toString());
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return down ? keys.compare(b, a) < 0 : keys.compare(a, b) < 0;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return down ? compareValues(values[size_t(b)], values[size_t(a)]) < 0
                        : compareValues(values[size_t(a)], values[size_t(b)]) < 0;
        });
    }
    std::vector<QVariantMap> sorted;
    sorted.reserve(m_records.size());
    for (int i : order)
        sorted.push_back(std::move(m_records[size_t(i)]));
    m_records = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    for (const QModelIndex &i : before)
        changePersistentIndex(i, QModelIndex());
    Q_EMIT layoutChanged();
}

void MultiRenameSource::sortUpKey(const QString &key)
{
    applySort(key, false);
}

void MultiRenameSource::sortDownKey(const QString &key)
{
    applySort(key, true);
}

void MultiRenameSource::sort()
{
    if (!m_sortKey.isEmpty())
        applySort(m_sortKey, m_sortDown);
}

int MultiRenameSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int MultiRenameSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant MultiRenameSource::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (index.row() < 0 || index.row() >= count())
        return QStringLiteral("X");
    return m_records[size_t(index.row())].value(m_columns.value(index.column()));
}

bool MultiRenameSource::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.row() < 0 || index.row() >= count())
        return false;
    return setRecordValue(index.row(), m_columns.value(index.column()), value);
}

QVariant MultiRenameSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return m_titles.value(section, m_columns.value(section));
}

} // namespace pf
