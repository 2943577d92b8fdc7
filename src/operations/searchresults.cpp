#include "searchresults.h"

#include "base/filenames.h"

#include <algorithm>

namespace pf {

void SearchResultsDataSource::setSearchPaths(const std::vector<QByteArray> &paths)
{
    const size_t shown = m_paths.size();
    // The rows shown share their bytes with the searcher's list while one
    // search goes on, so telling an extension apart costs a pointer check
    // per row, not a comparison of every path.
    const auto same = [](const QByteArray &a, const QByteArray &b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    const bool extends = paths.size() >= shown && std::equal(m_paths.begin(), m_paths.end(), paths.begin(), same);
    if (!extends) {
        beginResetModel();
        m_paths = paths;
        endResetModel();
        return;
    }
    if (paths.size() == shown)
        return;
    beginInsertRows({}, int(shown), int(paths.size()) - 1);
    m_paths.insert(m_paths.end(), paths.begin() + qsizetype(shown), paths.end());
    endInsertRows();
}

void SearchResultsDataSource::clearSearchPaths()
{
    if (m_paths.empty())
        return;
    beginResetModel();
    m_paths.clear();
    endResetModel();
}

QByteArray SearchResultsDataSource::pathAtIndex(int row) const
{
    return row >= 0 && size_t(row) < m_paths.size() ? m_paths[size_t(row)] : QByteArray();
}

int SearchResultsDataSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_paths.size());
}

int SearchResultsDataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant SearchResultsDataSource::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (!index.isValid() || index.column() != 0 || size_t(index.row()) >= m_paths.size())
        return QString();
    return fileNames::displayText(m_paths[size_t(index.row())]);
}

QVariant SearchResultsDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Path");
    return {};
}

namespace searchkeys {

int pageOf(int viewportHeight, int rowHeight)
{
    if (rowHeight <= 0)
        return 0;
    return std::max(0, viewportHeight / rowHeight - 1);
}

int pageUpRow(int selected, int page, int count)
{
    if (count <= 0)
        return -1;
    return std::clamp(std::max(selected, 0) - page, 0, count - 1);
}

int pageDownRow(int selected, int page, int count)
{
    if (count <= 0)
        return -1;
    const int from = std::max(selected, 0);
    if (from + page >= count - 1)
        return count - 1;
    return std::clamp(std::max(from, from + page - 1), 0, count - 1);
}

} // namespace searchkeys

QStringList updatedHistory(const QStringList &items, const QString &text)
{
    if (text.isEmpty())
        return items;
    QStringList out = items;
    out.removeAll(text);
    out.prepend(text);
    return out;
}

} // namespace pf
