/*
 * Keeps and answers a file panel's selection, which lives in the view's selection model when
 * m_nativeSelection is set, and otherwise in m_marks, with the selection model holding the cursor
 * row. The lists of rows, paths and names start from selectedRowIndexes, which hides that
 * difference, and then filter the items they find. Changes made by code end in rangesOf and
 * applySelectionRows or in the marks. Rows are numbers in the panel's own count, so model indexes
 * pass through rowOfIndex and indexAtRow. A reset of the model loses the selection, so removePath
 * remembers it before and restores it after.
 */
#include "panelselection.h"

#include "filelookup.h"
#include "mytableview.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "panels/panelmodel.h"
#include "panels/panelstatus.h"
#include "panels/selectionrules.h"

#include <QFile>

namespace pf {

namespace {

const QString kLevelUp = QStringLiteral("..");

} // namespace

PanelSelection::PanelSelection(MyTableView &panel) : QObject(&panel), m_p(panel) {}

QList<QByteArray> PanelSelection::getSelectedRawPaths() const
{
    QList<QByteArray> out;
    for (const FSItemPtr &r : selectedPathRows())
        out << r->rawPath();
    return out;
}

// The old selection is dropped before the mode changes, and the cursor row is then selected again,
// so selectedRow still has an answer in the new mode. The marks are not touched here.
void PanelSelection::setNativeSelection(bool native)
{
    m_p.clearSelection();
    m_p.m_nativeSelection = native;
    m_p.setSelectionMode(native ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    const int cursor = m_p.rowOfIndex(m_p.currentIndex());
    if (cursor >= 0)
        applySelectionRows({cursor});
    m_p.viewport()->update();
}

// The current index counts only while its row is selected, since Qt lets the two differ, as when
// the current row is toggled off. Otherwise the last selected row stands in, and -1 means that
// nothing is selected.
int PanelSelection::selectedRow() const
{
    const QModelIndex c = m_p.currentIndex();
    if (c.isValid() && m_p.selectionModel()->isRowSelected(c.row(), c.parent()))
        return m_p.rowOfIndex(c);
    const QModelIndexList rows = m_p.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : m_p.rowOfIndex(rows.last());
}

// With marks, the cursor row counts only when nothing is marked: marks on 2 and 5 with the cursor
// on 7 give 2 and 5, and no marks give 7.
QList<int> PanelSelection::selectedRowIndexes() const
{
    QList<int> out;
    if (m_p.m_nativeSelection) {
        for (const QModelIndex &i : m_p.selectionModel()->selectedRows())
            if (const int r = m_p.rowOfIndex(i); r >= 0)
                out << r;
        // The selection model lists rows by its ranges, not from top to bottom; sorting gives
        // callers the order on screen.
        std::sort(out.begin(), out.end());
        return out;
    }
    out = m_p.m_marks.markedRows();
    if (out.isEmpty() && selectedRow() >= 0)
        out << selectedRow();
    return out;
}

namespace {
// A row names an item when it has a path whose folder and leaf are not both empty. The level-up
// row is recognised by its flag or by its name, and session rows are refused by kind.
bool namesItem(const FSItemPtr &r)
{
    return r && !r->isLevelUp() && r->displayName() != kLevelUp && r->kind() != QLatin1String("FTP Session")
        && r->dictionary().has(RowRecord::HasPath) && !(r->dictionary().folder.isEmpty() && r->dictionary().leaf.isEmpty());
}
} // namespace

bool PanelSelection::hasSelectedPath() const
{
    if (!m_p.m_nativeSelection)
        return selectedPathCount() > 0;
    // Walking the ranges stops at the first item found, whereas selectedRows would first build a
    // list of the whole selection.
    for (const QItemSelectionRange &range : m_p.selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const int at = m_p.rowOfIndex(range.model()->index(row, 0, range.parent()));
            if (at >= 0 && namesItem(m_p.itemAtRow(at)))
                return true;
        }
    }
    return false;
}

QList<FSItemPtr> PanelSelection::selectedPathRows() const
{
    QList<FSItemPtr> out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = m_p.itemAtRow(i);
        if (namesItem(r))
            out << r;
    }
    return out;
}

int PanelSelection::selectedPathCount() const
{
    int n = 0;
    for (int i : selectedRowIndexes())
        n += namesItem(m_p.itemAtRow(i)) ? 1 : 0;
    return n;
}

QStringList PanelSelection::getSelectedDisplayPaths() const
{
    // For showing only: the raw paths name the items.
    QStringList out;
    for (const FSItemPtr &r : selectedPathRows())
        out << fileNames::displayText(r->rawPath());
    return out;
}

// Unlike selectedPathRows, this keeps rows that have no path, such as sessions, and leaves out
// just the level-up row.
QList<FSItemPtr> PanelSelection::getSelectedRows() const
{
    QList<FSItemPtr> out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = m_p.itemAtRow(i);
        if (r && !r->isLevelUp() && r->displayName() != kLevelUp)
            out << r;
    }
    return out;
}

// The level-up row is not filtered here: it is included whenever it carries a path.
QStringList PanelSelection::getSelection() const
{
    QStringList out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = m_p.itemAtRow(i);
        if (r && !r->rawPath().isEmpty())
            out << r->pathText();
    }
    return out;
}

QStringList PanelSelection::getSelectedNames() const
{
    QStringList out;
    for (int i : selectedRowIndexes()) {
        FSItemPtr r = m_p.itemAtRow(i);
        if (!r || r->isLevelUp() || r->displayName() == kLevelUp || r->rawPath().isEmpty())
            continue;
        out << fileNames::displayText(paths::lastComponent(r->rawPath()));
    }
    return out;
}

quint64 PanelSelection::getSelectedSizes() const
{
    quint64 total = 0;
    for (const FSItemPtr &r : getSelectedRows())
        total += r->size();
    return total;
}

bool PanelSelection::selectedSizesApproximate() const
{
    for (const FSItemPtr &r : getSelectedRows())
        if (r->dictionary().value(kSizeApproximate).toBool())
            return true;
    return false;
}

// Counts what the view has selected. With marks that is the cursor row, not the marked rows;
// amountOfSelectedRows counts those.
int PanelSelection::numberOfSelectedRows() const
{
    return int(m_p.selectionModel()->selectedRows().size());
}

// With marks this can be 0 while selectedRowIndexes still returns the cursor row, because that
// fallback is not counted.
int PanelSelection::amountOfSelectedRows() const
{
    if (m_p.m_nativeSelection)
        return numberOfSelectedRows();
    return m_p.m_marks.count();
}

// With marks, a cursor row that is not marked answers false.
bool PanelSelection::isSelectedRow(int row) const
{
    if (m_p.m_nativeSelection) {
        const QModelIndex idx = m_p.indexAtRow(row);
        return idx.isValid() && m_p.selectionModel()->isRowSelected(idx.row(), idx.parent());
    }
    return isSelected(row);
}

bool PanelSelection::isSelected(int row) const
{
    return m_p.m_marks.isMarked(row);
}

void PanelSelection::select_Row(int row)
{
    if (m_p.itemAtRow(row))
        selectRows({row}, true);
}

void PanelSelection::deselect_Row(int row)
{
    if (m_p.itemAtRow(row))
        selectRows({row}, false);
}

void PanelSelection::selectRows(const QList<int> &rows, bool on)
{
    if (rows.isEmpty())
        return;
    if (m_p.m_nativeSelection) {
        // One select call with all the ranges makes one change of the selection. Consecutive
        // ascending rows merge into one range, so a sorted list costs least.
        m_p.selectionModel()->select(rangesOf(rows),
                                     (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
        return;
    }
    // Rows without an item are skipped; the repaint and the echo come once, after the last mark.
    for (int row : rows)
        if (m_p.itemAtRow(row))
            m_p.m_marks.setMarks(row, row, on);
    m_p.viewport()->update();
    m_p.echo();
}

void PanelSelection::deselect()
{
    // The view keeps at least its cursor row selected; only marks go.
    m_p.m_marks.markAll(false);
    m_p.viewport()->update();
    m_p.echo();
}

// Native selection shrinks to the cursor row instead of becoming empty; with marks, the marks go
// and the cursor stays.
void PanelSelection::removeSelection()
{
    if (m_p.m_nativeSelection) {
        const int cursor = selectedRow();
        if (cursor >= 0)
            applySelectionRows({cursor});
    } else {
        deselect();
    }
    m_p.echo();
}

void PanelSelection::selectAll()
{
    if (m_p.m_nativeSelection) {
        // The qualified call runs QTreeView's own version, past any override in MyTableView.
        m_p.QTreeView::selectAll();
    } else {
        m_p.m_marks.markAll(true);
        m_p.viewport()->update();
    }
    m_p.echo();
}

// Adds to the selection and takes nothing away: rows of other kinds that were selected stay so.
void PanelSelection::selectSameKind()
{
    FSItemPtr cursor = m_p.itemAtRow(selectedRow());
    if (!cursor)
        return;
    const QString kind = cursor->kind();
    for (int i = 0; i < m_p.rowCount(); ++i)
        if (m_p.itemAtRow(i)->kind() == kind)
            select_Row(i);
    m_p.echo();
}

// Moves the cursor as well as the selection. Extending works in native mode alone; with marks the
// view holds a single row, so the old one is always replaced.
void PanelSelection::selectRow(int row, bool extend)
{
    if (row < 0 || row >= m_p.rowCount())
        return;
    const QModelIndex idx = m_p.indexAtRow(row);
    m_p.selectionModel()->setCurrentIndex(idx, (extend && m_p.m_nativeSelection ? QItemSelectionModel::Select
                                                                          : QItemSelectionModel::ClearAndSelect)
                                              | QItemSelectionModel::Rows);
}

void PanelSelection::selectPath(const QString &path)
{
    const int row = m_p.indexOfPath(path);
    if (row < 0)
        return;
    selectRow(row, false);
    m_p.scrollTo(m_p.indexAtRow(row));
}

void PanelSelection::selectPath(const QByteArray &path)
{
    const int row = m_p.indexOfPath(path);
    if (row < 0)
        return;
    selectRow(row, false);
    m_p.scrollTo(m_p.indexAtRow(row));
}

// Takes the first name that matches without regard to case. With no match the cursor goes to row
// 0, and in an empty panel selectRow refuses that row.
void PanelSelection::selectName(const QString &name)
{
    int found = 0;
    for (int i = 0; i < m_p.rowCount(); ++i)
        if (m_p.itemAtRow(i)->displayName().compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    selectRow(found, false);
    m_p.scrollTo(m_p.indexAtRow(found));
}

void PanelSelection::removePath(const QString &path)
{
    // Text becomes bytes by different rules: inside an archive through the editable form of its
    // names, in a local folder through Qt's file name encoding.
    removePath(m_p.m_currentArchive ? fileNames::bytesOfEditableText(path) : QFile::encodeName(path));
}

void PanelSelection::removePath(const QByteArray &path)
{
    QSet<const FSItem *> remembered;
    int rememberedRow = -1;
    // This must come before the reset, while the model's indexes still lead to the items.
    rememberSelection(remembered, rememberedRow);
    bool removed = false;
    m_p.m_model->resetRows([&] { removed = m_p.m_list.removeItem(path); });
    ++m_p.m_rowsVersion;
    if (removed)
        restoreSelection(remembered, rememberedRow);
}

// Gives the selected items and the topmost of their rows, which is the fallback place: selected
// rows 7, 3 and 5 give 3. With no selected row to go by, selectedRow decides. The set holds plain
// pointers, which keep no item alive.
void PanelSelection::rememberSelection(QSet<const FSItem *> &rows, int &row) const
{
    rows.clear();
    row = -1;
    const QModelIndexList sel = m_p.selectionModel()->selectedRows();
    for (const QModelIndex &i : sel) {
        if (FSItem *r = PanelModel::itemOf(i))
            rows.insert(r);
        const int at = m_p.rowOfIndex(i);
        if (at >= 0)
            row = row < 0 ? at : qMin(row, at);
    }
    if (row < 0)
        row = selectedRow();
}

// Finds the remembered items by identity among the rows now visible, so they may have moved. A row
// of -1 becomes 0, and the set is emptied, ready for its next use.
void PanelSelection::restoreSelection(QSet<const FSItem *> &rows, int row)
{
    std::vector<const FSItem *> ids;
    const auto &visible = m_p.visibleRows();
    ids.reserve(visible.size());
    for (const FSItemPtr &r : visible)
        ids.push_back(r.get());
    applySelectionRows(rowsToRestore(ids, rows, m_p.m_nativeSelection, qMax(0, row)));
    rows.clear();
}

// Joins neighbouring rows: 2, 3, 4, 7 become the ranges 2 to 4 and 7 to 7. Unsorted rows are still
// covered, in more ranges.
QItemSelection PanelSelection::rangesOf(const QList<int> &rows) const
{
    QItemSelection sel;
    // Starting prev at -2 makes row 0 open a range; with -1 it would pass for a continuation of a
    // range that never began.
    int start = -1, prev = -2;
    const int lastColumn = MyTableView::ColumnCount - 1;
    // A range holds rows of one parent only.
    QModelIndex startParent;
    for (int r : rows) {
        // Parents are looked up in list mode 2 alone; in the other modes the rows are treated as
        // having one parent.
        const QModelIndex parent = m_p.m_listMode == 2 ? m_p.indexAtRow(r).parent() : QModelIndex();
        if (r != prev + 1 || parent != startParent) {
            if (start >= 0)
                sel.select(m_p.indexAtRow(start), m_p.indexAtRow(prev, lastColumn));
            start = r;
            startParent = parent;
        }
        prev = r;
    }
    if (start >= 0)
        sel.select(m_p.indexAtRow(start), m_p.indexAtRow(prev, lastColumn));
    return sel;
}

void PanelSelection::applySelectionRows(const QList<int> &rows)
{
    // Programmatic: the mark rules do not apply.
    const int savedKind = m_p.m_eventKind;
    m_p.m_eventKind = -1;
    const QItemSelection sel = rangesOf(rows);
    // The cursor moves without touching the selection, which the next call then replaces in one
    // step. An empty list clears the selection and leaves the cursor where it is.
    if (!rows.isEmpty())
        m_p.selectionModel()->setCurrentIndex(m_p.indexAtRow(rows.last()), QItemSelectionModel::NoUpdate);
    m_p.selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    // An event being handled gets its own kind back.
    m_p.m_eventKind = savedKind;
}

void PanelSelection::applyMarkRules(int row)
{
    CursorMoveEvent e;
    // A kind of -1, as applySelectionRows sets it, is raised to 0 before the cast.
    e.kind = CursorMoveEvent::Kind(qMax(0, m_p.m_eventKind));
    e.shift = m_p.m_eventModifiers & Qt::ShiftModifier;
    e.command = m_p.m_eventModifiers & Qt::ControlModifier;
    if (m_p.m_marks.cursorMoved(row, e, FileLookUp::sharedInstance()->isUp()))
        m_p.viewport()->update();
}

} // namespace pf
