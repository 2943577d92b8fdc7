#pragma once
// A side's path bar: one button per component of the current location, from
// its root on the left to the current folder on the right. Components that
// do not fit move, nearest the root first, into the menu of a more-items
// button at the left. Clicking a component other than the current one
// hands its source to the bar's target (the side shows that location).
// Main thread only.
#include "panels/pathchain.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QMenu>

namespace pf {

class KSPathControl;

// One component (or the more-items button): a flat button that shows a
// rounded background and white text while the mouse is over it or it is
// pressed, and an arrow after its title.
class KSRolloverButton : public QAbstractButton {
    Q_OBJECT
public:
    KSRolloverButton(const QString &title, PathSourceRef source, KSPathControl *parent);
    PathSourceRef representedObject() const { return m_source; }
    // A menu popped up under the button when it is pressed.
    void setDropDownMenu(QMenu *menu) { m_menu = menu; }
    QMenu *dropDownMenu() const { return m_menu; }
    bool isMouseOver() const { return m_over; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    PathSourceRef m_source;
    QPointer<QMenu> m_menu;
    bool m_over = false;
    int m_width = 100;
    bool m_more = false;
    friend class KSPathControl;
};

class KSPathControl : public QWidget {
    Q_OBJECT
public:
    explicit KSPathControl(QWidget *parent = nullptr);

    int tag() const { return 2; }
    void setSelectedObject(const PathSourceRef &source) { setSelectedObject(source, true); }
    void setSelectedObject(const PathSourceRef &source, bool clear);
    PathSourceRef selectedObject() const { return m_selected; }

    // The click receiver (the side shows the source's path on its fs).
    void setTarget(std::function<void(const PathSourceRef &)> target) { m_target = std::move(target); }

    // The component buttons, root first, and the shown ones.
    const QList<KSRolloverButton *> &components() const { return m_buttons; }
    QList<KSRolloverButton *> visibleComponents() const;
    KSRolloverButton *moreItemsButton() const { return m_more; }
    QMenu *dropDownMenu() const { return m_dropMenu; }

    // A component button or a drop-down item was chosen.
    void buttonPressed(const PathSourceRef &source);
    // Removes every component after the given one.
    void removeButtonsFrom(KSRolloverButton *button);

    QSize sizeHint() const override { return {300, 17}; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void build(const PathSourceRef &s, bool clear);
    // Whether the buttons stand for exactly these components.
    bool sameComponents(const QList<PathSourceRef> &chain) const;
    void propagateDynamicControls();
    void rebuildDropDownMenu(const QList<int> &order);

    PathSourceRef m_selected;
    QList<KSRolloverButton *> m_buttons; // owned (children)
    KSRolloverButton *m_more = nullptr;
    QMenu *m_dropMenu = nullptr;
    bool m_moreShown = false;
    std::function<void(const PathSourceRef &)> m_target;
};

} // namespace pf
