#pragma once
// The application's icon, drawn in code at every size the desktop asks for:
// two side-by-side panes on a rounded blue tile.
#include <QIcon>

namespace pf {

QIcon applicationIcon();
QPixmap applicationIconPixmap(int size, qreal devicePixelRatio = 1.0);

} // namespace pf
