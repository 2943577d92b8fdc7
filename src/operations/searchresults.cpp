/*
 * Feeds the results table with the paths a search has found, and works out page key rows and
 * histories without a window. setSearchPaths either appends rows or resets the model, and
 * countLookAlikes keeps a tally of shown texts beside the paths. data chooses between plain text
 * and shell word by that tally, so a change to the list must update both.
 */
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
    // The size test comes first: std::equal would read past the end of a list shorter than the
    // rows shown.
    const bool extends = paths.size() >= shown && std::equal(m_paths.begin(), m_paths.end(), paths.begin(), same);
    if (!extends) {
        beginResetModel();
        m_paths = paths;
        m_lookAlikeTexts.clear();
        countLookAlikes(0);
        endResetModel();
        return;
    }
    if (paths.size() == shown)
        return;
    // The last row is inclusive: growing from 3 paths to 5 announces rows 3 to 4.
    beginInsertRows({}, int(shown), int(paths.size()) - 1);
    m_paths.insert(m_paths.end(), paths.begin() + qsizetype(shown), paths.end());
    const bool clash = countLookAlikes(shown);
    endInsertRows();
    // A row already shown may now look like a new one: it shows its word.
    if (clash && shown > 0)
        Q_EMIT dataChanged(index(0, 0), index(int(shown) - 1, 0), {Qt::DisplayRole, Qt::ToolTipRole});
}

namespace {

bool isUtf8(const QByteArray &bytes)
{
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    // Decoding replaces invalid bytes, so only valid UTF-8 comes back byte for byte; plain ASCII
    // skips the round trip.
    return ascii || QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Only a name that is not UTF-8, or whose text holds "\x", can show the
// same text as another name.
bool mayLookAlike(const QByteArray &bytes)
{
    return bytes.contains("\\x") || !isUtf8(bytes);
}

} // namespace

// Rows before `from` must be in the tally already, and a recount from 0 needs it cleared. The test
// is for exactly 2, when a text stops being unique; a third path changes nothing for the earlier
// ones.
bool SearchResultsDataSource::countLookAlikes(size_t from)
{
    bool clash = false;
    for (size_t i = from; i < m_paths.size(); ++i)
        if (mayLookAlike(m_paths[i]))
            clash |= ++m_lookAlikeTexts[fileNames::displayText(m_paths[i])] == 2;
    return clash;
}

void SearchResultsDataSource::clearSearchPaths()
{
    if (m_paths.empty())
        return;
    beginResetModel();
    m_paths.clear();
    m_lookAlikeTexts.clear();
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
    const QByteArray &path = m_paths[size_t(index.row())];
    const QString shown = fileNames::displayText(path);
    if (m_lookAlikeTexts.value(shown) > 1 && !isUtf8(path))
        return fileNames::shellWord(path);
    return shown;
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
    // One visible row is held back: 200 / 18 is 11 rows, so the page is 10.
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
    // No selection counts as row 0. With page 10 and 100 rows, row 5 goes to 14 and row 90 to the
    // last, 99.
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
    // Removing before prepending moves a repeated text to the front: a, b, c with c gives c, a, b.
    out.removeAll(text);
    out.prepend(text);
    return out;
}

} // namespace pf
