/*
 * Shows sections and their records as a two-level tree, and turns clicks and drops on it into
 * calls to the host or edits of the places. TableDataSource is a thin model over the WaymarkList;
 * its indexes carry raw node pointers, so a change to the list must be followed by a model reset,
 * as fillEntries and reloadRows do. performInit has to run before rows are shown or selected.
 * Presses go through click, which separates the eject button from choosing a row. Drops pass
 * through dropTarget, dropOperationFor and then acceptDrop; dragMoveEvent uses the same first two,
 * so the feedback during a drag matches the result.
 */
#include "drivestable.h"

#include "../ksharefinder.h"

#include "wmplaincell.h"

#include "services/kscolorarchiver.h"
#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/filemimedata.h"
#include "panels/keys.h"
#include "panels/textpaths.h"
#include "paneflux/panefluxprotocol.h"

#include <QDrag>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QCursor>

namespace pf {

// ---- Model -------------------------------------------------------------------

TableDataSource::TableDataSource(WaymarkList &list, QObject *parent) : QAbstractItemModel(parent), m_list(list) {}

// A reset makes all earlier indexes invalid, persistent ones too, and the view forgets its
// expanded rows and selection. That is why the callers run expandAll afterwards.
void TableDataSource::reload()
{
    beginResetModel();
    endResetModel();
}

// A row without a parent index is a section, a row below one is a record of that node. The node's
// address goes into the index, which lets later calls get back to the node without a search.
QModelIndex TableDataSource::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_list.sections().size() ? createIndex(row, 0, m_list.sections().at(row).get()) : QModelIndex();
    WMItemSection *p = node(parent);
    WMItemSection *r = p ? p->recordAtIndex(row) : nullptr;
    return r ? createIndex(row, 0, r) : QModelIndex();
}

// Finds a node by identity, not by name. A node without a parent is looked for among the sections,
// any other in its parent; the third record of a section gives row 2. A node that is no longer in
// the list gives an invalid index, which the select methods take as "nothing to select".
QModelIndex TableDataSource::indexOf(const WMItemSection *n) const
{
    if (!n)
        return {};
    if (!n->parent()) {
        for (int i = 0; i < m_list.sections().size(); ++i)
            if (m_list.sections().at(i).get() == n)
                return createIndex(i, 0, const_cast<WMItemSection *>(n));
        return {};
    }
    const int row = n->parent()->indexOfRecord(*n);
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<WMItemSection *>(n));
}

QModelIndex TableDataSource::parent(const QModelIndex &child) const
{
    WMItemSection *n = node(child);
    return n && n->parent() ? indexOf(n->parent()) : QModelIndex();
}

int TableDataSource::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_list.sections().size());
    WMItemSection *n = node(parent);
    return n ? n->count() : 0;
}

QVariant TableDataSource::data(const QModelIndex &index, int role) const
{
    WMItemSection *n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return n->name();
    case Qt::DecorationRole:
        if (n->type() == WMItemSection::Record && n->has(wm::Icon))
            return themeIcon(n->objectForKey(wm::Icon).toString());
        return {};
    case WMPlainCell::IsSectionRole:
        return n->type() != WMItemSection::Record;
    case WMPlainCell::HasEjectRole:
        return n->has(wm::HasEject);
    default:
        return {};
    }
}

// An index without a node is the empty area around the sections, which must still take drops.
// Section titles are enabled but not selectable, so they can receive a drop without ever becoming
// the selected row.
Qt::ItemFlags TableDataSource::flags(const QModelIndex &index) const
{
    WMItemSection *n = node(index);
    if (!n)
        return Qt::ItemIsDropEnabled;
    if (n->type() != WMItemSection::Record)
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (n->parent() && n->parent()->type() == WMItemSection::Places)
        f |= Qt::ItemIsDragEnabled; // only places can be dragged
    return f;
}

QStringList TableDataSource::mimeTypes() const
{
    return {WaymarkDragType, FileMimeData::UriList};
}

// Only the first index counts, as the list has single selection. The node is encoded by value, so
// the drag survives a rebuild of the list. Null for anything but a place is what stops startDrag.
QMimeData *TableDataSource::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    WMItemSection *n = node(indexes.first());
    if (!n || !n->parent() || n->parent()->type() != WMItemSection::Places)
        return nullptr;
    auto *m = new QMimeData;
    m->setData(WaymarkDragType, n->encode());
    return m;
}

// ---- Drop actions ----------------------------------------------------------

int dragOpFromActions(Qt::DropActions a)
{
    // The full set is answered as DragEvery, which dropActionFromDragOp and dropPaths test for by
    // equality. Copy and link without move gives DragCopy | DragLink.
    if ((a & (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)) == (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction))
        return DragEvery;
    int op = 0;
    if (a & Qt::CopyAction)
        op |= DragCopy;
    if (a & Qt::LinkAction)
        op |= DragLink;
    if (a & Qt::MoveAction)
        op |= DragMove;
    return op;
}

// Generic and move are looked at before copy, and copy before link. A generic operation prefers a
// move but falls back to what the source offers: with only copy offered it gives CopyAction, with
// only link offered IgnoreAction.
Qt::DropAction dropActionFromDragOp(int op, Qt::DropActions offered)
{
    if (op == DragNone)
        return Qt::IgnoreAction;
    if (op == DragEvery || (op & (DragGeneric | DragMove)))
        return (offered & Qt::MoveAction) ? Qt::MoveAction : (offered & Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
    if (op & DragCopy)
        return Qt::CopyAction;
    if (op & DragLink)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// ---- The list ----------------------------------------------------------------

DrivesTable::DrivesTable(std::unique_ptr<WaymarkSources> sources, UserDefaults &defaults, QWidget *parent)
    : QTreeView(parent), m_sources(std::move(sources)), m_defaults(defaults), m_list(*m_sources, defaults)
{
    setObjectName(QStringLiteral("WaymarkList"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The user cannot fold a section; the sections are opened by expandAll after each reset.
    setItemsExpandable(false);
    setIndentation(12);
    setUniformRowHeights(true);
    setFocusPolicy(Qt::NoFocus); // never takes the keyboard from the panels
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(false);
    m_shareTimer = new QTimer(this);
    m_shareTimer->setSingleShot(true);
    m_shareTimer->setInterval(2000);
    connect(m_shareTimer, &QTimer::timeout, this, [this] { fillEntries(); });
}

DrivesTable::~DrivesTable() = default;

// Does its work once; a set m_model marks it as done. The delegate is created before updateColors
// because the text colour is stored in it, and a share finder has to be in place by now to be
// started here.
void DrivesTable::performInit()
{
    if (m_model)
        return;
    m_cell = new WMPlainCell(this);
    setItemDelegate(m_cell);
    m_model = new TableDataSource(m_list, this);
    setModel(m_model);
    updateColors();
    fillEntries();
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The delegate is set before the search starts, so the first share found already leads to a
    // rebuild.
    if (m_shareFinder) {
        m_shareFinder->setDelegate([this](const KSShare *) { foundNewShare(); });
        m_shareFinder->startSearching();
    }
}

// Reads the whole list anew. A rebuild can come from the share timer between press and release of
// an eject button, so the press is dropped first: its row may not exist afterwards, and the
// release then ejects nothing. The null checks allow a call before performInit.
void DrivesTable::fillEntries()
{
    m_ejectIndex = QPersistentModelIndex();
    if (m_cell)
        m_cell->setPressedIndex({});
    m_list.fillEntries();
    if (m_model)
        m_model->reload();
    expandAll();
}

// For changes already made in m_list: the rows are shown again without reading the sources. The
// reset loses the selection, so it is worked out again from the host's current source path. Needs
// performInit to have run.
void DrivesTable::reloadRows()
{
    m_model->reload();
    expandAll();
    if (m_host)
        selectPath(textPaths::bytesOf(m_host->sourcePath()));
}

WMItemSection *DrivesTable::selectedRecord() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? nullptr : m_model->node(rows.first());
}

// A path without a record clears the selection, so that no row stays marked for a place the panel
// has left.
void DrivesTable::selectPath(const QByteArray &path)
{
    const QModelIndex i = m_model->indexOf(m_list.recordForPath(path));
    if (i.isValid())
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selectionModel()->clearSelection();
}

void DrivesTable::selectFileSystem(const KSFileSystemProtocol *fs)
{
    const QModelIndex i = m_model->indexOf(m_list.recordForFileSystem(fs));
    if (i.isValid())
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selectionModel()->clearSelection();
}

// Without a stored background colour the list is white. A text colour that is missing or does not
// decode leaves the cell's present colour alone.
void DrivesTable::updateColors()
{
    QPalette pal = palette();
    const QString bg = m_defaults.stringForKey(QStringLiteral("BackgroundColor"));
    pal.setColor(QPalette::Base, m_defaults.contains(QStringLiteral("BackgroundColor")) ? KSColorArchiver::unarchiveColor(bg) : QColor(Qt::white));
    setPalette(pal);
    if (m_cell && m_defaults.contains(QStringLiteral("TextColor"))) {
        const QColor c = KSColorArchiver::unarchiveColor(m_defaults.stringForKey(QStringLiteral("TextColor")));
        if (c.isValid())
            m_cell->setTextColor(c);
    }
    viewport()->update();
}

// A record with a file system object is unmounted through that object, any other through the path
// stored under wm::FileSystem. The record is not used after the unmount call; keep it so, because
// nothing here holds it alive. On success the selection follows the host's source path, which may
// have changed.
void DrivesTable::ejectMedium(WMItemSection *record)
{
    if (!m_host || !record)
        return;
    // The host takes a volume as text: forOpening's text names the mount
    // point's own bytes.
    const bool ok = record->fileSystem()
        ? m_host->unmountFileSystem(record->fileSystem())
        : m_host->unmountFileSystem(textPaths::forOpening(fileNames::pathOf(record->objectForKey(wm::FileSystem))));
    if (ok)
        selectPath(textPaths::bytesOf(m_host->sourcePath()));
}

void DrivesTable::foundNewShare()
{
    m_shareTimer->start(); // a burst gives one rebuild, 2 s after its last change
}

// ---- Clicks and the eject button -------------------------------------------

void DrivesTable::click(QMouseEvent *e, bool doubleClick)
{
    // Other buttons are swallowed, so they neither select a row nor reach the parent widget.
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    // Empty space gives no node and goes on to the tree view like a press on a record.
    const QModelIndex i = indexAt(e->position().toPoint());
    WMItemSection *n = m_model ? m_model->node(i) : nullptr;
    if (n && n->type() != WMItemSection::Record)
        return; // a section title: nothing happens
    if (n && n->has(wm::HasEject) && WMPlainCell::ejectHitRect(visualRect(i)).contains(e->position().toPoint())) {
        // The eject button tracks the mouse itself; the row is not chosen.
        m_ejectIndex = i;
        m_cell->setPressedIndex(i);
        viewport()->update(visualRect(i));
        return;
    }
    if (doubleClick) {
        // A double click acts as a single click.
        QMouseEvent single(QEvent::MouseButtonPress, e->position(), e->scenePosition(), e->globalPosition(),
                           e->button(), e->buttons(), e->modifiers());
        QTreeView::mousePressEvent(&single);
    } else {
        QTreeView::mousePressEvent(e);
    }
    // Sent after the tree view has handled the press, so a listener that asks for selectedRecord
    // gets the new row. Section titles and the eject button return earlier and send nothing.
    NotificationCenter::defaultCenter().post(WMMouseDown, QVariant::fromValue<QObject *>(this));
}

void DrivesTable::mousePressEvent(QMouseEvent *e)
{
    click(e, false);
}

void DrivesTable::mouseDoubleClickEvent(QMouseEvent *e)
{
    click(e, true);
}

// During an eject press the moves are kept from the tree view, so no drag of the row can begin.
// Leaving the button shows it released, coming back shows it pressed again.
void DrivesTable::mouseMoveEvent(QMouseEvent *e)
{
    if (m_ejectIndex.isValid()) {
        const bool inside = WMPlainCell::ejectHitRect(visualRect(m_ejectIndex)).contains(e->position().toPoint());
        m_cell->setPressedIndex(inside ? m_ejectIndex : QPersistentModelIndex());
        viewport()->update(visualRect(m_ejectIndex));
        return;
    }
    QTreeView::mouseMoveEvent(e);
}

// Ejects only if the release is still over the button; letting go elsewhere cancels. The state is
// copied and cleared before ejectMedium, so whatever the unmount sets off finds no press in
// progress.
void DrivesTable::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_ejectIndex.isValid()) {
        const QPersistentModelIndex i = m_ejectIndex;
        const bool inside = WMPlainCell::ejectHitRect(visualRect(i)).contains(e->position().toPoint());
        m_ejectIndex = QPersistentModelIndex();
        m_cell->setPressedIndex({});
        viewport()->update(visualRect(i));
        if (inside)
            ejectMedium(m_model->node(i));
        return;
    }
    QTreeView::mouseReleaseEvent(e);
}

// ---- Drag and drop -----------------------------------------------------------

bool DrivesTable::dropTarget(const QPoint &pos, QModelIndex *parent, int *row) const
{
    // The result is a parent and a row: a row of 0 or more is a gap between children of the
    // parent, and -1 means onto the parent itself. Empty space counts as the gap after the last
    // section.
    const QModelIndex i = indexAt(pos);
    if (!i.isValid()) {
        *parent = QModelIndex();
        *row = m_model->rowCount();
        return true;
    }
    const QRect r = visualRect(i);
    // The top and bottom quarters of a record mean the gaps beside it, the middle means the
    // record. For a row 24 high with its top at 100 the margin is 6: y below 106 is before it,
    // above 117 is after it, and 106 to 117 is on it. The minimum of 2 keeps the gaps reachable in
    // very low rows.
    const int margin = qMax(2, r.height() / 4);
    WMItemSection *n = m_model->node(i);
    if (n->type() != WMItemSection::Record) {
        // Over a section title: above it is between sections; below, the
        // first position inside it.
        if (pos.y() < r.top() + margin) {
            *parent = QModelIndex();
            *row = i.row();
        } else {
            *parent = i;
            *row = 0;
        }
        return true;
    }
    if (pos.y() < r.top() + margin) {
        *parent = i.parent();
        *row = i.row();
    } else if (pos.y() > r.bottom() - margin) {
        *parent = i.parent();
        *row = i.row() + 1;
    } else {
        *parent = i;
        *row = -1;
    }
    return true;
}

// Both drag handlers pass fromThisProcess as "the source is this very list". Place data from
// elsewhere is therefore not a reorder, and the drag is judged by the file paths it carries.
int DrivesTable::dropOperationFor(const QMimeData *data, const QModelIndex &parent, int row, int sourceMask, bool fromThisProcess) const
{
    DropProposal p;
    p.placeDrag = fromThisProcess && data->hasFormat(WaymarkDragType);
    if (!p.placeDrag)
        p.paths = FileMimeData::rawLocalPaths(data);
    p.item = m_model->node(parent);
    p.childIndex = row;
    p.sourceMask = sourceMask;
    return validateDrop(p, sameVolumeByDevice);
}

// Carries out one of three drops: a place moved within its section, files dropped in a gap, which
// makes the first of them a place, or files dropped on a record with a path, which hands them to
// the host. It does not check the gap's section for files, so dropOperationFor must have approved
// the position first, as dropEvent ensures.
bool DrivesTable::acceptDrop(const QMimeData *data, const QModelIndex &parent, int row, int sourceMask, bool fromThisProcess)
{
    WMItemSection *item = m_model->node(parent);
    if (fromThisProcess && data->hasFormat(WaymarkDragType)) {
        const auto moved = WMItemSection::decode(data->data(WaymarkDragType));
        WMItemSection *places = m_list.placesSection();
        if (!moved || row < 0 || !item || item != places)
            return true; // accepted, nothing changes
        // False means the order did not change, so there is nothing to show or save.
        if (!m_list.movePlace(*moved, row))
            return true;
        reloadRows();
        m_list.saveFavorites();
        return true;
    }
    // The drag carries the items' exact bytes; they reach the host's copy
    // or move as the texts the host itself hands out for them (as Send To
    // gets a selection), so a name that is not UTF-8 names its own item and
    // never a look-alike.
    const QList<QByteArray> paths = FileMimeData::rawLocalPaths(data);
    if (paths.isEmpty())
        return false;
    if (row >= 0) {
        m_list.addPlace(paths.first(), row); // the place keeps the dragged item's bytes
        reloadRows();
    } else if (item && item->has(wm::Path)) {
        dropPaths(paths, WaymarkList::pathOfRecord(*item), dropOperationFor(data, parent, -1, sourceMask, fromThisProcess));
    }
    m_list.saveFavorites();
    return true;
}

// The texts are all made before the host is called: if the third of three paths has none, the
// first two stay where they are too.
void DrivesTable::dropPaths(const QList<QByteArray> &paths, const QByteArray &destination, int op)
{
    if (!m_host)
        return;
    const QString dest = textPaths::forOpening(destination);
    if (dest.isEmpty())
        return; // no text reaches the place: nothing is moved rather than somewhere else
    QStringList texts;
    for (const QByteArray &p : paths) {
        const QString text = textPaths::forOpening(p);
        if (text.isEmpty())
            return; // no text reaches it: nothing is moved rather than something else
        texts << text;
    }
    if (op == DragEvery || (op & DragGeneric))
        m_host->movePaths(texts, dest, false);
    else if (op & DragCopy)
        m_host->copyPaths(texts, dest, false);
}

// Removes the place by its decoded copy, because the node that was dragged may have been rebuilt
// during the drag.
void DrivesTable::placeDraggedOut(const QByteArray &placeData)
{
    if (const auto node = WMItemSection::decode(placeData))
        m_list.removePlace(*node);
    reloadRows();
    m_list.saveFavorites();
}

void DrivesTable::startDrag(Qt::DropActions)
{
    const QModelIndexList rows = selectedIndexes();
    if (rows.isEmpty())
        return;
    QMimeData *data = m_model->mimeData(rows);
    if (!data)
        return; // only places are dragged
    // Copied now because the QDrag owns the data from setMimeData on, and the bytes are still
    // needed after exec.
    const QByteArray place = data->data(WaymarkDragType);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(m_model->data(rows.first(), Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
    // A drop on this list runs dropEvent before exec returns, so rows and nodes from before may be
    // gone here. The result of exec is not used; the cursor's position decides about removal.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    // Released outside the list: the place is removed.
    if (!viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
        placeDraggedOut(place);
}

// Looks at the kind of data alone; whether a position is suitable is settled in dragMoveEvent.
void DrivesTable::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasFormat(WaymarkDragType) || e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

// The operation depends on the row under the cursor, so it is worked out again on each move.
// Ignoring the event refuses this position only, and the next move may be accepted.
void DrivesTable::dragMoveEvent(QDragMoveEvent *e)
{
    QModelIndex parent;
    int row = -1;
    dropTarget(e->position().toPoint(), &parent, &row);
    const bool own = e->source() == this;
    const int op = dropOperationFor(e->mimeData(), parent, row, dragOpFromActions(e->possibleActions()), own);
    const Qt::DropAction a = dropActionFromDragOp(op, e->possibleActions());
    if (a == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(a);
    e->accept();
}

// The target is computed again from the release point instead of being remembered from the last
// move.
void DrivesTable::dropEvent(QDropEvent *e)
{
    QModelIndex parent;
    int row = -1;
    dropTarget(e->position().toPoint(), &parent, &row);
    const bool own = e->source() == this;
    const int mask = dragOpFromActions(e->possibleActions());
    const int op = dropOperationFor(e->mimeData(), parent, row, mask, own);
    const Qt::DropAction a = dropActionFromDragOp(op, e->possibleActions());
    if (a == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    // This may reset the model, so parent and row must not be used after it.
    acceptDrop(e->mimeData(), parent, row, mask, own);
    // A reorder is done here; the source must not delete anything.
    e->setDropAction(own ? Qt::CopyAction : a);
    e->accept();
}

} // namespace pf
