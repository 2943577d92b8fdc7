/*
 * Stacks a side's panels and a view tab's view in one place, with an optional strip below. A shown
 * view takes precedence: a panel installed meanwhile is only remembered, and appears once showView
 * is given null.
 */
#include "tabcontentarea.h"

#include "mytableview.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace pf {

TabContentArea::TabContentArea(QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_stack = new QStackedLayout;
    // Stretch 1 here against 0 for the strip leaves spare height to the stack.
    m_layout->addLayout(m_stack, 1);
}

void TabContentArea::installPanel(MyTableView *p)
{
    if (!p)
        return;
    if (m_stack->indexOf(p) < 0)
        m_stack->addWidget(p);
    m_panel = p;
    if (!m_view)
        m_stack->setCurrentWidget(p);
}

void TabContentArea::showView(QWidget *view)
{
    if (m_view && m_view != view) {
        m_stack->removeWidget(m_view);
        m_view->hide();
    }
    m_view = view;
    if (view) {
        if (m_stack->indexOf(view) < 0)
            m_stack->addWidget(view);
        m_stack->setCurrentWidget(view);
        view->show();
    } else if (m_panel) {
        m_stack->setCurrentWidget(m_panel);
    }
}

void TabContentArea::setStrip(QWidget *strip)
{
    if (m_strip == strip)
        return;
    if (m_strip) {
        m_layout->removeWidget(m_strip);
        m_strip->hide();
        // Left as a child, the strip would be deleted along with the area.
        m_strip->setParent(nullptr);
    }
    m_strip = strip;
    if (strip) {
        m_layout->addWidget(strip, 0);
        strip->show();
    }
}

} // namespace pf
