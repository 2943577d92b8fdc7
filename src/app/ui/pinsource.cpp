/*
 * Table model over a list of records, one row each, whose columns are keys looked up in the
 * record. Records are appended singly or cleared together, inside the begin and end calls that
 * keep attached views in step.
 */
#include "pinsource.h"

#include "base/filenames.h"

#include "services/keys.h"

#include <QIcon>

namespace pf {

PINSource::PINSource(QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns{appkeys::PINName, appkeys::PINStatus}
{
}

void PINSource::addLine(const QVariantMap &record)
{
    // The range is inclusive, so the same number twice means one row: with 3 records, the new row
    // is 3.
    beginInsertRows({}, count(), count());
    m_records.append(record);
    endInsertRows();
}

void PINSource::removeAllObjects()
{
    beginResetModel();
    m_records.clear();
    endResetModel();
}

QByteArray PINSource::pathAtIndex(int index) const
{
    Q_ASSERT(index >= 0 && index < count());
    return m_records.at(index).value(appkeys::PINPath).toByteArray();
}

bool PINSource::statusAtIndex(int index) const
{
    // A negative index, such as -1 for no row, answers false here, while pathAtIndex requires a
    // valid one.
    if (index < 0)
        return false;
    Q_ASSERT(index < count());
    return m_records.at(index).value(appkeys::BoolStatus).toBool();
}

int PINSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int PINSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant PINSource::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QVariantMap &r = m_records.at(index.row());
    if (role == Qt::DisplayRole)
        return r.value(m_columns.at(index.column()));
    // The suffix test is case-sensitive and works on the path's bytes.
    if (role == Qt::DecorationRole && index.column() == 0) {
        const bool script = r.value(appkeys::PINPath).toByteArray().endsWith(".script");
        return QIcon::fromTheme(script ? QStringLiteral("text-x-script") : QStringLiteral("application-x-addon"));
    }
    if (role == Qt::ToolTipRole)
        return fileNames::displayText(r.value(appkeys::PINPath).toByteArray());
    return {};
}

QVariant PINSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Every section other than the status column gets the "Plug-in" title.
    return m_columns.value(section) == appkeys::PINStatus ? tr("Status") : tr("Plug-in");
}

} // namespace pf
