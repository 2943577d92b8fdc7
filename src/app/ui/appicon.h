#pragma once
// The application's icon (two side-by-side panes on a rounded blue tile):
// the icon theme's images, built into the program for its windows.
#include <QIcon>

namespace pf {

QIcon applicationIcon();
QPixmap applicationIconPixmap(int size, qreal devicePixelRatio = 1.0);

} // namespace pf
