#pragma once
// The selection of one file panel, in either of its two models: the view's
// own multiple selection, or marks with a cursor row (the marked
// selection, whose rules move marks as the cursor moves). Answers what is
// selected (rows, paths, names, sizes), selects and deselects, and keeps
// the selection across a reset of the rows. Main thread only.
#include "panels/fsitem.h"

#include <QItemSelection>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

namespace pf {

class MyTableView;

class PanelSelection : public QObject {
    Q_OBJECT
public:
    explicit PanelSelection(MyTableView &panel);

    void setNativeSelection(bool native);

    int selectedRow() const; // the cursor row, -1 when none
    QList<int> selectedRowIndexes() const;
    // The selected rows that name an item (not "..", not a session).
    QList<FSItemPtr> selectedPathRows() const;
    int selectedPathCount() const; // how many, without gathering them
    // Whether any is selected: the first one found answers (the commands'
    // checks ask this after every change, of selections of thousands).
    bool hasSelectedPath() const;
    QStringList getSelectedDisplayPaths() const;
    QList<QByteArray> getSelectedRawPaths() const;
    QList<FSItemPtr> getSelectedRows() const;
    QStringList getSelection() const;
    QStringList getSelectedNames() const;
    quint64 getSelectedSizes() const;
    // Whether a selected row's size is only about its size (a listing
    // that rounds): the total is then no byte count.
    bool selectedSizesApproximate() const;
    int numberOfSelectedRows() const;
    int amountOfSelectedRows() const;
    bool isSelectedRow(int row) const;
    bool isSelected(int row) const;

    void select_Row(int row);
    void deselect_Row(int row);
    // Adds these rows to the selection (or takes them out of it) in one
    // change: thousands of rows cost one update, not one each.
    void selectRows(const QList<int> &rows, bool on);
    void deselect();
    void removeSelection();
    void selectAll();
    void selectSameKind();
    void selectRow(int row, bool extend);
    void selectPath(const QByteArray &path);
    void selectPath(const QString &path);
    void selectName(const QString &name);
    void removePath(const QByteArray &path);
    void removePath(const QString &path);

    // Around a reset of the rows: the selected rows, found again after it.
    void rememberSelection(QSet<const FSItem *> &rows, int &row) const;
    void restoreSelection(QSet<const FSItem *> &rows, int row);
    // Selects exactly these visible rows (the last gets the cursor).
    void applySelectionRows(const QList<int> &rows);
    // The cursor moved to row: the marked selection's rules apply.
    void applyMarkRules(int row);

private:
    // The rows as ranges of whole rows, each within one parent.
    QItemSelection rangesOf(const QList<int> &rows) const;

    MyTableView &m_p;
};

} // namespace pf
