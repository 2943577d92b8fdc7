#pragma once
// An icon that is looked up and decoded on first use: the icon theme's icon
// of that name, else the style's standard pixmap. Most of the window's
// icons are not painted at start (hidden bars, menus not yet open) and the
// style's standard icons decode every size they carry; an icon made this
// way costs nothing until it is painted. Main thread only.
#include <QIcon>
#include <QStyle>

namespace pf {

QIcon deferredIcon(const QString &themeName, QStyle::StandardPixmap fallback);

} // namespace pf
