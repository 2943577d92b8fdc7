#pragma once
// The search window's parts that need no display: the results list's data
// source, the results table's page keys and the combo-box histories.
#include <QAbstractTableModel>
#include <QByteArray>
#include <QStringList>
#include <vector>

namespace pf {

// The found paths, one row each (column "FilePath"). A list that extends
// the shown one only adds rows: the rows already shown stay as they are.
class SearchResultsDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setSearchPaths(const std::vector<QByteArray> &paths);
    const std::vector<QByteArray> &searchPaths() const { return m_paths; }
    void clearSearchPaths();
    // Nothing for a row outside the list.
    QByteArray pathAtIndex(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<QByteArray> m_paths;
};

namespace searchkeys {
// A page: the visible height in rows, minus 1, not below 0.
int pageOf(int viewportHeight, int rowHeight);
// The rows Page Up and Page Down select from the selected row (-1: none);
// -1 with an empty list.
int pageUpRow(int selected, int page, int count);
int pageDownRow(int selected, int page, int count);
} // namespace searchkeys

// A combo box's history after a search for text: the text once, first.
QStringList updatedHistory(const QStringList &items, const QString &text);

} // namespace pf
