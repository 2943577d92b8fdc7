/*
 * Turns mouse and drag events on a panel's viewport into drags of its selected items and into
 * operations for what is dropped on it. As a source, a left press followed by enough movement
 * starts a QDrag filled from the selection. As a target, a movement first updates m_dragPath and
 * the highlighted row, then gathers a DropContext from which the DragDecision functions choose the
 * operation. A drop uses the m_dragPath left by the last movement, and clearTarget resets this
 * state after a leave or a drop. The file work itself is handed to PanelWindow or PanelOperations.
 */
#include "paneldragdrop.h"

#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/paths.h"
#include "mytableview.h"

#include "panels/panelmodel.h"

#include "panels/filemimedata.h"
#include "panels/keys.h"
#include "panels/panelservices.h"
#include "panels/pathchain.h"
#include "panels/textpaths.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

Q_LOGGING_CATEGORY(lcDrag, "pf.panels.drag")

using namespace DragDecision;

namespace {

// Local paths as their exact bytes.
bool accessible(const QByteArray &path, int mode)
{
    // The empty check matters because m_dragPath is empty when no folder row is the target; that
    // must count as neither readable nor writable.
    return !path.isEmpty() && ::access(path.constData(), mode) == 0;
}

// The dragged item is examined with lstat, so a symbolic link counts where the link itself lies,
// while the destination is followed with stat because items land in the folder it points to. If
// either call fails the answer is false, as for different volumes.
bool sameDevice(const QByteArray &a, const QByteArray &b)
{
    struct stat sa, sb;
    if (::lstat(a.constData(), &sa) != 0 || ::stat(b.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

MyTableView *panelOf(QObject *o)
{
    return qobject_cast<MyTableView *>(o);
}

} // namespace

// The panel shown as drop target: its visible rectangle outlined.
class DropOutline : public QWidget {
public:
    explicit DropOutline(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 5));
        // A 5 pixel pen reaches 2 pixels to each side of its middle, so the rectangle is inset to
        // keep the line visible. In a viewport 100 wide the sides lie at x = 2 and x = 97 and
        // cover 0 to 4 and 95 to 99.
        p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
};

QString PanelDragDrop::promisedFilesType()
{
    return QStringLiteral("application/x-paneflux-promised-files");
}

// Keeps one handler per panel by returning the child that of() finds; a second event filter would
// handle the same press or drop twice. The panel owns the handler as its parent.
PanelDragDrop *PanelDragDrop::attach(MyTableView *panel)
{
    if (!panel)
        return nullptr;
    if (PanelDragDrop *d = of(panel))
        return d;
    return new PanelDragDrop(panel);
}

PanelDragDrop *PanelDragDrop::of(const MyTableView *panel)
{
    return panel ? panel->findChild<PanelDragDrop *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

PanelDragDrop::PanelDragDrop(MyTableView *panel) : QObject(panel), m_panel(panel), m_viewport(panel->viewport())
{
    panel->setAcceptDrops(true);
    panel->viewport()->setAcceptDrops(true);
    panel->viewport()->installEventFilter(this);
    m_spring = new QTimer(this);
    m_spring->setSingleShot(true);
    m_spring->setInterval(kSpringDelayMs);
    connect(m_spring, &QTimer::timeout, this, &PanelDragDrop::springOpen);
}

// ---- As a drag source ---------------------------------------------------------

QMimeData *PanelDragDrop::mimeDataForSelection() const
{
    if (!m_panel)
        return nullptr;
    const QList<QByteArray> paths = m_panel->getSelectedRawPaths();
    if (paths.isEmpty())
        return nullptr;
    if (m_panel->panelMode() == MyTableView::MountedFileSystem) {
        // Items of a mounted file system exist nowhere on disk yet: the
        // panel they are dropped on asks this panel to write them.
        auto *data = new QMimeData;
        // The number is the panel's address in decimal. contextFor tests only that the format is
        // present, and perform reaches the source panel through the drag's source object, so
        // neither turns the number back into a pointer.
        data->setData(promisedFilesType(), QByteArray::number(quintptr(m_panel.data())));
        return data;
    }
    return FileMimeData::forRawPaths(paths, false);
}

// Called on the source panel's handler by perform of the panel that took the drop. It reads the
// selection now, not as it was when the drag began, which works because startDrag deselects only
// after exec returns.
void PanelDragDrop::writePromisedFiles(const QByteArray &destination)
{
    if (!m_panel || m_panel->panelMode() != MyTableView::MountedFileSystem)
        return;
    const FileSystemRef fs = m_panel->currentFileSystemRef();
    if (!fs)
        return;
    PanelWindow *w = PanelServices::window();
    QObject *other = w ? w->oppositePanel(m_panel) : nullptr;
    if (isReflectionOfNativeFileSystem(fs.get())) {
        // Its items are local files (search results): a plain copy.
        if (w)
            w->copyFromOutside(m_panel->getSelectedRawPaths(), m_panel, other, destination);
        return;
    }
    const QStringList paths = m_panel->getSelectedFileSystemPaths();
    // The local folder by the text that stands for its exact bytes, as F5
    // out of an archive gives it.
    if (PanelOperations *ops = PanelServices::operations())
        ops->startTransfer(PanelOperations::Transfer::Unpack, fs, paths, fileNames::editableText(destination), m_panel,
                           other, false);
    else
        qCWarning(lcDrag) << "no operations to unpack" << paths;
}

// Only records where a drag might begin and answers false, so the view still handles the press.
// Another button leaves m_pressed false, and mouseMove then does nothing.
bool PanelDragDrop::mousePress(QEvent *e)
{
    auto *me = static_cast<QMouseEvent *>(e);
    m_pressed = me->button() == Qt::LeftButton;
    m_marking = false;
    m_pressPos = me->position().toPoint();
    m_pressRow = m_panel->rowOfIndex(m_panel->indexAt(m_pressPos));
    return false;
}

bool PanelDragDrop::mouseMove(QEvent *e)
{
    auto *me = static_cast<QMouseEvent *>(e);
    if (!m_pressed || !(me->buttons() & Qt::LeftButton) || m_marking || m_pressRow < 0)
        return false;
    const QPoint d = me->position().toPoint() - m_pressPos;
    // The distance is the sum of both offsets: with a start distance of 10, an offset of (4, 5)
    // gives 9 and waits, while (4, 6) gives 10 and goes on.
    if (d.manhattanLength() < QApplication::startDragDistance())
        return false;
    if (!m_panel->isNativeSelection()) {
        // In the marked selection an up or down movement marks rows.
        if (d.y() != 0 && std::abs(d.x()) < std::abs(d.y())) {
            // Holds until the next press or release, so a later sideways movement no longer
            // becomes a drag. An offset of (4, 9) marks, (9, 4) drags, and so does (6, 6), since
            // the comparison is strict.
            m_marking = true;
            return false;
        }
        // The drag carries the selection, so a press on an unselected row first makes that row the
        // whole selection. On a selected row the selection stays and travels together.
        if (!m_panel->isSelectedRow(m_pressRow)) {
            m_panel->deselect();
            m_panel->select_Row(m_pressRow);
        }
    }
    // Cleared before startDrag because exec runs its own event loop: the release may not reach
    // this filter, and this object may be gone when the call returns.
    m_pressed = false;
    startDrag();
    return true;
}

void PanelDragDrop::startDrag()
{
    QMimeData *data = mimeDataForSelection();
    if (!data)
        return;
    // A local guard instead of the member: the panel can be destroyed while exec runs, and this
    // object, its child, with it. After exec only the local pointer may be touched.
    QPointer<MyTableView> panel = m_panel;
    auto *drag = new QDrag(panel);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    if (panel && done != Qt::IgnoreAction) {
        panel->deselect();
        panel->viewport()->update();
    }
}

// ---- As a drop target -----------------------------------------------------------

DropContext PanelDragDrop::contextFor(const QMimeData *data, QObject *source, const QPoint &pos)
{
    Q_UNUSED(pos);
    // Expects m_dragPath to be current: dragMove calls updateTarget first, and dragEnter empties
    // it so that the panel's own folder is judged.
    DropContext c;
    c.panelMode = m_panel->panelMode();
    const QList<QByteArray> names = FileMimeData::rawLocalPaths(data);
    c.hasFileNames = !names.isEmpty();
    c.hasPromisedFiles = data && data->hasFormat(promisedFilesType());
    MyTableView *src = panelOf(source);
    c.sourceIsPanel = src != nullptr;
    c.sourceIsThisPanel = src == m_panel;
    c.hasDragPath = !m_dragPath.isEmpty();
    const QByteArray destination = c.hasDragPath ? m_dragPath : m_panel->getRawPath();
    // Paths in a mounted file system are not local ones, so the file system object answers for
    // them instead of access(), and the early return leaves the local checks at their defaults.
    if (c.panelMode == MyTableView::MountedFileSystem) {
        const FileSystemRef fs = m_panel->currentFileSystemRef();
        c.hasFileSystem = fs != nullptr;
        c.destinationWritable = fs && fs->isWritablePath(fileNames::fileSystemPath(destination));
        return c;
    }
    c.dragPathWritable = accessible(m_dragPath, W_OK);
    c.dragPathReadable = accessible(m_dragPath, R_OK);
    c.currentFolderWritable = accessible(m_panel->getRawPath(), W_OK);
    if (c.hasFileNames) {
        // Removing an entry takes write permission on the folder that holds it, not on the entry
        // itself. The first name stands for the whole drag here and in the volume check.
        c.firstDeletable = accessible(paths::parent(names.first()), W_OK);
        c.sameVolume = sameDevice(names.first(), destination);
    }
    return c;
}

unsigned PanelDragDrop::maskOf(const DragInfo &d) const
{
    // Panels offer every operation; what another program offers is what
    // its drag says.
    const unsigned source = panelOf(d.source) ? unsigned(DragOp::Every) : fromQtActions(d.possible);
    return maskForModifiers(source, d.modifiers);
}

unsigned PanelDragDrop::dragEnter(const DragInfo &d)
{
    setDropIndex({});
    m_dragPath.clear();
    const unsigned op = enterOperation(contextFor(d.data, d.source, d.pos), maskOf(d));
    if (op != DragOp::None)
        setHighlight(true);
    return op;
}

unsigned PanelDragDrop::dragMove(const DragInfo &d)
{
    // Any movement starts the rest over; only a rest on a row counts.
    if (d.pos != m_restPos || !m_spring->isActive()) {
        // A repeated event at the same point leaves a running timer alone. With the 1000 ms delay,
        // a rest begun at 0 ms ends at 1000 ms despite repeats, whereas a move of one pixel at 400
        // ms puts that off to 1400 ms.
        m_restPos = d.pos;
        if (m_panel->indexAt(d.pos).isValid())
            m_spring->start();
        else
            m_spring->stop();
    }
    // Must come before contextFor, which reads the m_dragPath set here; in the other order the
    // answer would belong to the previous position.
    updateTarget(d.pos, d.source);
    return updateOperation(contextFor(d.data, d.source, d.pos), maskOf(d));
}

void PanelDragDrop::dragLeave()
{
    clearTarget();
}

void PanelDragDrop::springOpen()
{
    // The outline's own handling of a resting drag: the folder row under
    // the pointer opens in place (outline mode only; other modes have no
    // rows to open).
    if (!m_panel || !m_highlight)
        return;
    const QModelIndex idx = m_panel->indexAt(m_restPos);
    FSItem *r = PanelModel::itemOf(idx);
    if (!r || r->isLevelUp() || !r->expandable() || m_panel->isExpanded(idx.siblingAtColumn(0)))
        return;
    m_panel->setRowExpanded(m_panel->rowOfIndex(idx), true);
}

void PanelDragDrop::setDropIndex(const QModelIndex &idx)
{
    // Reduced to column 0, so moving between the cells of one row counts as no change and causes
    // no repaint.
    const QModelIndex at = idx.isValid() ? idx.siblingAtColumn(0) : QModelIndex();
    if (at == QModelIndex(m_dropIndex))
        return;
    m_dropIndex = at;
    m_rowToCopy = at.isValid() && !at.parent().isValid() ? m_panel->rowOfIndex(at) : (at.isValid() ? -2 : -1);
    m_panel->viewport()->update();
}

bool PanelDragDrop::isDropRow(const QModelIndex &idx) const
{
    return m_dropIndex.isValid() && idx.isValid() && idx.siblingAtColumn(0) == QModelIndex(m_dropIndex);
}

void PanelDragDrop::setHighlight(bool on)
{
    m_highlight = on;
    // Created on first use, then only shown or hidden. The viewport is its parent and deletes it;
    // the Resize case of eventFilter keeps its size in step.
    if (on && !m_outline) {
        m_outline = new DropOutline(m_panel->viewport());
        m_outline->setGeometry(m_panel->viewport()->rect());
    }
    if (m_outline)
        m_outline->setVisible(on);
}

void PanelDragDrop::clearTarget()
{
    m_spring->stop();
    setHighlight(false);
    setDropIndex({});
    m_dragPath.clear();
    m_panel->viewport()->update();
}

void PanelDragDrop::updateTarget(const QPoint &pos, QObject *source)
{
    const QModelIndex idx = m_panel->indexAt(pos);
    const int row = m_panel->rowOfIndex(idx);
    if (m_panel->panelMode() == MyTableView::MountedFileSystem) {
        setDropIndex({});
        // Cleared first, so that a file, the ".." row or empty space keeps no folder from an
        // earlier position; a drop there is judged against the panel's current folder.
        m_dragPath.clear();
        if (FSItem *r = PanelModel::itemOf(idx); r && !r->isLevelUp() && r->type() == keys::TypeArchiveFolder) {
            m_dragPath = r->rawPath();
            setDropIndex(idx);
        }
        return;
    }
    PointerRow p;
    p.row = row;
    p.overNameColumn = idx.isValid() && idx.column() == MyTableView::NameColumn;
    if (FSItem *r = PanelModel::itemOf(idx)) {
        p.path = r->rawPath();
        // The ".." row stands for the enclosing folder.
        p.expandable = r->isLevelUp() ? m_panel->panelMode() == MyTableView::LocalFolder : r->isFolderType();
        const QModelIndex parent = idx.parent();
        if (FSItem *folder = PanelModel::itemOf(parent)) {
            p.parentRow = m_panel->rowOfIndex(parent);
            p.parentPath = folder->rawPath();
        }
        p.selected = isSelectedIndex(idx);
    }
    const DropTarget t = dropTargetFor(p, source == m_panel);
    m_dragPath = t.dragPath;
    // When dropParentRow is set, the folder row enclosing the one under the pointer is highlighted
    // instead of that row.
    if (t.dropRow < 0)
        setDropIndex({});
    else
        setDropIndex(t.dropParentRow >= 0 ? idx.parent() : idx.siblingAtColumn(0));
}

bool PanelDragDrop::isSelectedIndex(const QModelIndex &idx) const
{
    if (!idx.isValid())
        return false;
    // The two modes keep their selection in different places: the view's selection model for the
    // native one, a flag on each item for the marked one.
    if (m_panel->isNativeSelection())
        return m_panel->selectionModel()->isRowSelected(idx.row(), idx.parent());
    FSItem *r = PanelModel::itemOf(idx);
    return r && r->isSelected();
}

std::optional<unsigned> PanelDragDrop::drop(const DragInfo &d)
{
    const std::optional<unsigned> op = perform(d);
    // Has to follow perform, which takes the destination from m_dragPath before this empties it.
    // It runs after a refusal too, so no outline or target row stays behind.
    clearTarget();
    return op;
}

std::optional<unsigned> PanelDragDrop::perform(const DragInfo &d)
{
    const QMimeData *data = d.data;
    setHighlight(false);
    const DropContext c = contextFor(data, d.source, d.pos);
    const std::optional<unsigned> op = prepareOperation(c, maskOf(d));
    // Local items and the folder they go to travel as their exact bytes.
    const QByteArray destination = c.hasDragPath ? m_dragPath : m_panel->getRawPath();
    setDropIndex({});
    m_panel->viewport()->update();
    if (!op)
        return std::nullopt;
    const Action a = performAction(c, *op);
    const QList<QByteArray> names = FileMimeData::rawLocalPaths(data);
    PanelWindow *w = PanelServices::window();
    QObject *other = w ? w->oppositePanel(m_panel) : nullptr;
    qCDebug(lcDrag) << "drop" << nameOf(a) << names << "->" << destination;
    switch (a) {
    case Action::Refuse:
        return std::nullopt;
    case Action::Nothing:
        return op;
    case Action::Move:
        // This panel receives, so it is the second panel argument; writePromisedFiles passes its
        // panel first, as the giving side.
        if (w)
            w->moveFromOutside(names, other, m_panel, destination);
        break;
    case Action::Copy:
        if (w)
            w->copyFromOutside(names, other, m_panel, destination);
        break;
    case Action::Duplicate:
        if (w)
            w->duplicateFromOutside(names, other, m_panel, destination);
        break;
    case Action::Link:
        if (w)
            w->linkFromOutside(names, other, m_panel, destination);
        break;
    case Action::Pin:
        if (!w || w->addFavourites(FileMimeData::rawLocalPaths(data), m_panel) <= 0)
            return std::nullopt;
        break;
    case Action::WritePromised: {
        // The source panel's handler does the writing, because the promised items are that panel's
        // selection in its own file system.
        if (PanelDragDrop *src = of(panelOf(d.source)))
            src->writePromisedFiles(destination);
        break;
    }
    case Action::Upload:
        if (PanelOperations *ops = PanelServices::operations()) {
            // Local items by texts that name them exactly.
            QStringList sources;
            for (const QByteArray &p : FileMimeData::rawLocalPaths(data))
                if (const QString t = textPaths::forOpening(p); !t.isEmpty())
                    sources << t;
            ops->startTransfer(PanelOperations::Transfer::Upload, m_panel->currentFileSystemRef(), sources,
                               fileNames::fileSystemPath(destination), m_panel, other, false);
        }
        break;
    case Action::NotWritable:
        if (w)
            w->showAlert(tr("Cannot add items to archive"), tr("The destination is not writable."), tr("Close"));
        break;
    }
    return op;
}

bool PanelDragDrop::eventFilter(QObject *watched, QEvent *event)
{
    // While the panel is being destroyed its viewport still gets events
    // (Destroy, and the activation and focus changes its window's
    // destruction makes), and the panel is no longer one to ask for its
    // viewport: the event type is looked at first, and the viewport is
    // compared as the object it was.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::Resize:
        break;
    default:
        return false;
    }
    if (m_panel.isNull() || watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return mousePress(event);
    case QEvent::MouseMove:
        return mouseMove(event);
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        m_marking = false;
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        const DragInfo d{e->mimeData(), e->source(), e->position().toPoint(), e->possibleActions(), e->modifiers()};
        const unsigned op = event->type() == QEvent::DragEnter ? dragEnter(d) : dragMove(d);
        const Qt::DropAction a = toQtAction(op);
        // On entering, an operation with no Qt counterpart is accepted as a copy, since Qt sends
        // move events only to a widget that accepted the enter.
        if (a == Qt::IgnoreAction && event->type() == QEvent::DragEnter && op != DragOp::None) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else if (a == Qt::IgnoreAction || !(e->possibleActions() & a)) {
            // Also refuses an operation the source did not offer, such as a move when only a copy
            // is possible.
            e->ignore();
        } else {
            e->setDropAction(a);
            e->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        dragLeave();
        return true;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const DragInfo d{e->mimeData(), e->source(), e->position().toPoint(), e->possibleActions(), e->modifiers()};
        if (const std::optional<unsigned> op = drop(d)) {
            const Qt::DropAction a = toQtAction(*op);
            // IgnoreAction would tell the source that nothing was dropped, and startDrag would
            // then keep its selection; an accepted operation without a Qt counterpart is therefore
            // reported as a copy.
            e->setDropAction(a == Qt::IgnoreAction ? Qt::CopyAction : a);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Resize:
        if (m_outline)
            m_outline->setGeometry(m_panel->viewport()->rect());
        return false;
    default:
        return false;
    }
}

} // namespace pf
