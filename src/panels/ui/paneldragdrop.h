#pragma once
// Drag and drop for one file panel: starting drags of the selected items
// (local files travel as text/uri-list; items of a mounted file system as
// promised files that only another panel of this program can ask for),
// and taking drops onto the panel or one of its folder rows with the
// operation the tables of DragDecision choose. The drop hand-offs go to the
// application controller (PanelWindow) and the transfers (PanelOperations).
// Attached to a panel as its child; works through an event filter on the
// panel's viewport. Main thread only.
#include "panels/dragdecision.h"

#include <QObject>
#include <optional>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

class QDragMoveEvent;
class QDropEvent;
class QTimer;
class QMimeData;

namespace pf {

class DropOutline;
class MyTableView;

class PanelDragDrop : public QObject {
    Q_OBJECT
public:
    static PanelDragDrop *attach(MyTableView *panel);
    static PanelDragDrop *of(const MyTableView *panel);

    // The highlighted drop row (-1 for none; -2 for a row inside an
    // expanded folder, see isDropRow), the whole panel shown as drop
    // target, and the folder a drop goes into when not the panel's own.
    int rowToCopy() const { return m_rowToCopy; }
    bool isDropRow(const QModelIndex &idx) const;
    bool highlight() const { return m_highlight; }
    // The folder row a drop goes into (its exact bytes), or empty.
    QByteArray dragPath() const { return m_dragPath; }

    // The data a drag of these items carries.
    QMimeData *mimeDataForSelection() const;
    // Writes this panel's selected items (it shows a mounted file system)
    // into a local folder: the answer to a drop of its promised files.
    void writePromisedFiles(const QByteArray &destination);

    // One moment of a drag over the panel (what a drag event carries).
    struct DragInfo {
        const QMimeData *data = nullptr;
        QObject *source = nullptr; // the panel a drag started in, else nothing
        QPoint pos;                // in the viewport
        Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    // The drop-target steps; each answers the operation (DragOp), None
    // when the panel is no target. drop() answers nothing when refused.
    unsigned dragEnter(const DragInfo &d);
    unsigned dragMove(const DragInfo &d);
    void dragLeave();
    std::optional<unsigned> drop(const DragInfo &d);

    // How long a drag must rest on a folder row of the outline before the
    // folder springs open (expands in place): what forty resting drag
    // updates take. Qt reports no updates while the pointer rests, so a
    // timer stands in for counting them.
    static constexpr int kSpringDelayMs = 1000;

    // The description of a drop at a viewport position, for the tables.
    DragDecision::DropContext contextFor(const QMimeData *data, QObject *source, const QPoint &pos);

    // The mime type of promised files (the source panel's address inside
    // this process).
    static QString promisedFilesType();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PanelDragDrop(MyTableView *panel);
    bool mousePress(QEvent *e);
    bool mouseMove(QEvent *e);
    void startDrag();
    void updateTarget(const QPoint &pos, QObject *source);
    void setDropIndex(const QModelIndex &idx);
    bool isSelectedIndex(const QModelIndex &idx) const;
    void clearTarget();
    void setHighlight(bool on);
    unsigned maskOf(const DragInfo &d) const;
    std::optional<unsigned> perform(const DragInfo &d);
    void springOpen();

    QPointer<MyTableView> m_panel;
    const QObject *m_viewport; // the watched widget: only compared, never used
    // Drop-target state for the drag in progress.
    bool m_highlight = false;
    QPointer<DropOutline> m_outline;
    int m_rowToCopy = -1;
    QPersistentModelIndex m_dropIndex;
    QByteArray m_dragPath;
    // Spring-loading: where the pointer rests, and the timer that opens the
    // folder under it.
    QPoint m_restPos;
    QTimer *m_spring = nullptr;
    // Drag start.
    QPoint m_pressPos;
    int m_pressRow = -1;
    bool m_pressed = false;
    bool m_marking = false; // the movement marks rows instead of dragging
};

} // namespace pf
