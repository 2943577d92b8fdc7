#pragma once
// The search window's parts that need no display: the results list's data
// source, the results table's page keys and the combo-box histories.
#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <vector>

namespace pf {

// The found paths, one row each (column "FilePath"). A list that extends
// the shown one only adds rows: the rows already shown stay as they are.
// A path shows its display text, unless it is not UTF-8 and another path
// in the list shows the same text (a byte shown as "\xFF" beside a name that
// is those four characters): then the shell word that gives its bytes back
// (fileNames::shellWord), as the search window's history shows folders.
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
    // Counts the shown texts of paths that could look alike (see data) and
    // answers whether one of them now shows the text of another.
    bool countLookAlikes(size_t from);

    std::vector<QByteArray> m_paths;
    // The shown text of each path that is not UTF-8 or whose text holds
    // "\x", with how many such paths show it.
    QHash<QString, int> m_lookAlikeTexts;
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
