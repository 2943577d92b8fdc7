#pragma once
// Which columns of a panel the user sized by hand (dragging a header
// divider, or double-clicking it), and a call whenever the rows get a new
// width. The panel fits the other columns again then; the user's keep
// their widths.
#include <QObject>
#include <QSet>

#include <functional>

class QHeaderView;
class QWidget;
class QTreeView;

namespace pf {

class ColumnSizing : public QObject {
    Q_OBJECT
public:
    // onWidthChanged is called after the view's rows changed width.
    ColumnSizing(QTreeView *view, std::function<void()> onWidthChanged);

    bool userSized(int column) const { return m_user.contains(column); }
    // A new tab's panel keeps the widths its template's user chose.
    void adopt(const ColumnSizing &other) { m_user = other.m_user; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sectionResized(int column);

    QHeaderView *m_header;
    // Compared by address only: the filter still sees events while the view
    // is being destroyed, when it is no longer a scroll area to ask.
    QWidget *m_headerViewport;
    QWidget *m_rowsViewport;
    std::function<void()> m_onWidthChanged;
    QSet<int> m_user;
    bool m_pressed = false;  // a mouse button is down on the header
    int m_dragged = -1;      // the column that press resizes
    int m_width = -1;
};

} // namespace pf
