#pragma once
// A vertical stack of views, each shown at its full height or collapsed to
// a small one (20 unless set), optionally under a disclosure triangle (a
// checkable child button with the property "tag" = 255; checked = shown).
// The window grows or shrinks by the change in the stack's height, keeping
// its top edge, so the rest of the window keeps its size; when the window
// cannot change (maximised), the layout gives the difference to the rest.
// Main thread only.
#include <QList>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace pf {

class KSGArrayView : public QWidget {
    Q_OBJECT
public:
    static constexpr int TriangleTag = 255;

    explicit KSGArrayView(QWidget *parent = nullptr);

    // Appends the view at the bottom, shown at its height or collapsed.
    void addView(QWidget *view, bool visible);
    void setVisible(bool visible, QWidget *view);
    using QWidget::setVisible;
    void showView(QWidget *view);
    void hideView(QWidget *view);
    void setMinHeight(int height) { m_minHeight = height; }
    int minHeight() const { return m_minHeight; }
    // Locks the window's height after every show or hide (width stays free).
    void setLimitMaxDimensions(bool on) { m_limit = on; }
    void triangleAction(QAbstractButton *triangle);

    bool contains(QWidget *view) const { return m_views.contains(view); }
    bool isShown(QWidget *view) const;
    int fullHeight(QWidget *view) const;
    int currentHeight(QWidget *view) const;
    int stackHeight() const;

    // The disclosure triangle of a stacked view, if it has one.
    static QAbstractButton *triangleOf(QWidget *view);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void setRowHeight(int index, int height);
    void growWindow(int delta);
    void applyLimit();

    QVBoxLayout *m_layout;
    QList<QWidget *> m_views;
    QList<int> m_full;    // full heights, recorded when added
    QList<int> m_current; // heights in the stack now
    int m_minHeight = 20;
    bool m_limit = false;
};

} // namespace pf
