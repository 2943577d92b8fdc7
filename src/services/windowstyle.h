#pragma once
// The window looks chosen with "PanefluxUsesSmoothBacking" (an integer
// written by the preferences; a missing key is a case of its own). The
// looks are drawn inside the windows with Qt: a textured window gets a
// brushed grey body, the custom look (value 1) the grey bands of the theme
// frame; otherwise the desktop's own style shows.
#include <QVariant>

namespace pf::WindowStyle {

enum Flag {
    Textured = 0x100, // textured background
    Unified = 0x1000, // title bar and toolbar as one
};

// The designed style mask changed by the setting: missing or 3 invert
// Textured and set Unified; 2 inverts Textured; any other value keeps it.
int adjustedStyleMask(int designedMask, const QVariant &smoothBacking);

// The setting as stored now (an invalid QVariant when missing).
QVariant currentSetting();

// Value 1: the custom theme frame with its blank texture and grey bands.
bool usesCustomFrame(const QVariant &smoothBacking);

} // namespace pf::WindowStyle
