/*
 * Stacks views vertically and keeps, in lists sharing one index, the full height of each view and
 * its height in the stack now. Showing or collapsing a view sets its row's height, records it,
 * then resizes the window by the difference and, if asked, pins the window's height again. A click
 * on a view's triangle takes the same path. The row must be resized before the record changes,
 * because the stack's new height is worked out from the old record.
 */
#include "ksgarrayview.h"

#include <QAbstractButton>
#include <QVBoxLayout>

namespace pf {

KSGArrayView::KSGArrayView(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QAbstractButton *KSGArrayView::triangleOf(QWidget *view)
{
    for (QAbstractButton *b : view->findChildren<QAbstractButton *>())
        if (b->property("tag").toInt() == TriangleTag)
            return b;
    return nullptr;
}

void KSGArrayView::addView(QWidget *view, bool visible)
{
    // WA_Resized tells that the view was given a size explicitly; without it the height may be
    // just a default, so the size hint counts instead.
    const int full = view->testAttribute(Qt::WA_Resized) ? view->height() : view->sizeHint().height();
    const int before = stackHeight();
    m_views << view;
    m_full << full;
    m_current << (visible ? full : m_minHeight);
    m_layout->addWidget(view);
    setRowHeight(m_views.size() - 1, m_current.last());
    if (QAbstractButton *t = triangleOf(view)) {
        t->setCheckable(true);
        t->setChecked(visible);
        connect(t, &QAbstractButton::clicked, this, [this, t] { triangleAction(t); });
    }
    growWindow(stackHeight() - before);
}

void KSGArrayView::setVisible(bool visible, QWidget *view)
{
    if (visible)
        showView(view);
    else
        hideView(view);
}

void KSGArrayView::showView(QWidget *view)
{
    const int i = m_views.indexOf(view);
    if (i < 0)
        return;
    const int others = stackHeight() - m_current[i];
    // Comes to full minus current height: 120 full and 20 collapsed give 100, while a view already
    // shown gives 0 and leaves the window alone.
    const int grow = others + m_full[i] - stackHeight();
    setRowHeight(i, m_full[i]);
    m_current[i] = m_full[i];
    if (grow > 0)
        growWindow(grow);
    applyLimit();
}

void KSGArrayView::hideView(QWidget *view)
{
    const int i = m_views.indexOf(view);
    if (i < 0 || m_full[i] == m_minHeight)
        return;
    const int shrink = m_current[i] - m_minHeight;
    setRowHeight(i, m_minHeight);
    m_current[i] = m_minHeight;
    if (shrink > 0)
        growWindow(-shrink);
    applyLimit();
}

void KSGArrayView::triangleAction(QAbstractButton *triangle)
{
    for (QWidget *v : m_views) {
        if (triangleOf(v) == triangle) {
            setVisible(triangle->isChecked(), v);
            return;
        }
    }
}

bool KSGArrayView::isShown(QWidget *view) const
{
    const int i = m_views.indexOf(view);
    return i >= 0 && m_current[i] == m_full[i] && m_full[i] != 0;
}

int KSGArrayView::fullHeight(QWidget *view) const
{
    const int i = m_views.indexOf(view);
    return i < 0 ? 0 : m_full[i];
}

int KSGArrayView::currentHeight(QWidget *view) const
{
    const int i = m_views.indexOf(view);
    return i < 0 ? 0 : m_current[i];
}

int KSGArrayView::stackHeight() const
{
    int h = 0;
    for (int c : m_current)
        h += c;
    return h;
}

QSize KSGArrayView::sizeHint() const
{
    return {QWidget::sizeHint().width(), stackHeight()};
}

void KSGArrayView::setRowHeight(int index, int height)
{
    QWidget *v = m_views[index];
    v->setFixedHeight(height);
    // A collapsed row shows only its top (its triangle and title, if any).
    v->setVisible(height > 0);
    // m_current still holds the row's old height, which is taken out before the new one goes in: a
    // stack of 200 whose row goes from 120 to 20 becomes 100.
    setFixedHeight(stackHeight() - m_current[index] + height);
    updateGeometry();
}

void KSGArrayView::growWindow(int delta)
{
    QWidget *w = window();
    if (!delta || !w || w == this)
        return;
    if (w->isMaximized() || w->isFullScreen())
        return; // the layout gives the change to the rest of the window
    // applyLimit() pinned minimum and maximum to the old height; unless both are released,
    // resize() would be held to it.
    if (m_limit) {
        w->setMinimumHeight(0);
        w->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // Top-left stays where it is: the window grows or shrinks at its bottom.
    w->resize(w->width(), qMax(w->minimumHeight(), w->height() + delta));
}

void KSGArrayView::applyLimit()
{
    if (!m_limit)
        return;
    QWidget *w = window();
    if (w && w != this) {
        w->setMinimumHeight(w->height());
        w->setMaximumHeight(w->height());
    }
}

} // namespace pf
