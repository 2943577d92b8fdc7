#pragma once
// The tab view of a terminal window: one tab per session, the session's
// view as the page. Labels read "<position>: <name>", are capped at a width
// that shares the bar among the tabs, and carry the session's activity
// colour and bell mark. A tab is dragged to another position or into
// another terminal window's tab view; the drag carries a private type and
// is accepted only when its source is a tab bar of this process.
//
// Main thread only.
#include <QColor>
#include <QTabBar>
#include <QTabWidget>

class QMenu;

namespace pf {

class PseudoTerminal;
class PTYSession;
class PTYTabView;

class PTYTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit PTYTabBar(PTYTabView *view);
    PTYTabView *tabView() const { return m_view; }
    void setDragTargetIndex(int index);
    int dragTargetIndex() const { return m_dragTarget; }

protected:
    QSize tabSizeHint(int index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startDrag(int index);

    PTYTabView *m_view;
    QPoint m_pressPos;
    bool m_pressed = false;
    int m_dragTarget = -1;
};

class PTYTabView : public QTabWidget {
    Q_OBJECT
public:
    // The drag's private type; its data is the tab's index (4 bytes, this
    // machine's order), meaningful only with the drag's source.
    static const QString kTabMimeType;

    explicit PTYTabView(PseudoTerminal *window, QWidget *parent = nullptr);
    PseudoTerminal *window() const { return m_window; }
    PTYTabBar *bar() const { return m_bar; }

    // 0–3: the bar at the top, left, bottom, right; 4 and above: no bar.
    void setTabViewType(int type);
    int tabViewType() const { return m_type; }
    // The widest a label may be now (negative: no limit).
    double maxLabelSize() const;

    PTYSession *sessionAt(int index) const;
    int indexOfSession(const PTYSession *session) const;
    // Label "<position>: <name>" for the session's tab.
    void setSessionLabel(PTYSession *session, const QString &name);
    void setLabelColor(PTYSession *session, const QColor &color);
    void setBell(PTYSession *session, bool on);
    // The labels as shown ("1: bash"), for menus and tests.
    QString labelAt(int index) const;

    // The "Select" menu of every tab, then the window's items for the tab
    // under `pos` (bar coordinates; -1 tab when none).
    QMenu *menuForEvent(const QPoint &barPos);

    // Moves the tab `index` of `source` to `position` here (-1: the end).
    // False when refused (no such tab, or dropped on itself).
    static bool moveTab(PTYTabView *source, int index, PTYTabView *target, int position);

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class PTYTabBar;
    // The source tab view and the dragged index of a drag, or nullptr with
    // the reason logged.
    PTYTabView *dragSource(const QDropEvent *event, const char *operation, int *index) const;
    int tabAtViewPos(const QPoint &pos) const;
    void relabel();

    PseudoTerminal *m_window;
    PTYTabBar *m_bar;
    int m_type = 0;
    QHash<const PTYSession *, QString> m_names;
    QHash<const PTYSession *, bool> m_bells;
};

} // namespace pf
