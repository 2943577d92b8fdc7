#pragma once
// The part of a side below its tab bar where the current tab shows: one
// file tab's panel, or a plug-in view tab's view, with room for a control
// strip underneath. Every tab of the side shares it; only one panel is
// installed (shown) at a time. Main thread only.
#include <QPointer>
#include <QWidget>

class QStackedLayout;
class QVBoxLayout;

namespace pf {

class MyTableView;

class TabContentArea : public QWidget {
    Q_OBJECT
public:
    explicit TabContentArea(QWidget *parent = nullptr);

    // The panel now installed (the side's "panel"), or nothing.
    MyTableView *installedPanel() const { return m_panel; }
    // Makes p the shown panel (it becomes a child of the area).
    void installPanel(MyTableView *p);
    // The panel's place is hidden and a view tab's view is shown instead,
    // or (nothing) the installed panel is shown again.
    void showView(QWidget *view);
    QWidget *shownView() const { return m_view; }
    // The strip below the list; nothing removes it. The area does not own it.
    void setStrip(QWidget *strip);
    QWidget *strip() const { return m_strip; }

private:
    QVBoxLayout *m_layout;
    QStackedLayout *m_stack;
    QPointer<MyTableView> m_panel;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_strip;
};

} // namespace pf
