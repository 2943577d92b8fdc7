#pragma once
// The label-colour menu: "No Color" (0), a separator, then the seven label
// colours with round swatches, each carrying its label byte (odd numbers 15
// down to 3). Choosing one labels the focused panel's selected items.
// Main thread only.
#include "panels/panelappearance.h"

#include <QMenu>
#include <functional>

namespace pf {

class ColorMenu : public QMenu {
    Q_OBJECT
public:
    // apply(number): the item's action (setColorForRow:).
    explicit ColorMenu(std::function<void(int)> apply, QWidget *parent = nullptr);

    // A 13 x 13 swatch: a panel label shading (PanelAppearance::Shading)
    // from top to bottom, clipped to a circle.
    static QIcon swatch(int shading);

private:
    void addItemWithColor(PanelAppearance::Shading shading, int number, const QString &title);
    std::function<void(int)> m_apply;
};

} // namespace pf
