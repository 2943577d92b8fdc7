#pragma once
// How a file panel looks as the settings say: colours read from colour
// strings, the row geometry of the three list modes, stripes, and the
// colours of the label pills drawn behind labelled rows. No widgets; the
// drawing is ui/labelpill.
#include <QColor>
#include <QString>

#include <optional>

namespace pf {

class UserDefaults;

namespace appearancekeys {
inline const QString NSShortTimeDateFormatString = QStringLiteral("NSShortTimeDateFormatString");
} // namespace appearancekeys

namespace PanelAppearance {

// A colour string ("r g b a", each 0…1). Nothing when the text does not
// hold at least the three colour numbers; a missing alpha counts as 1.
std::optional<QColor> colorFromString(const QString &text);

struct Colors {
    QColor background;
    QColor text;
    QColor selection;
};
// The panel colours: background from "BackgroundColor" or white; text
// from "TextColor" or black; marked rows from "SelectionColor" or red. A
// stored string that gives no colour keeps the colour in `previous`.
Colors readColors(const UserDefaults &d, const Colors &previous);

// Stripes are on unless "PanefluxStripped" is present and 0.
bool stripedRows(const UserDefaults &d);

struct ListModeGeometry {
    int rowHeight;
    int indentation; // per level
    bool previews;
};
// Mode 0 icons with previews, 1 list, 2 outline; iconSize from "PanelIconSize" (25 when missing).
ListModeGeometry geometryFor(int listMode, int iconSize);
int iconSize(const UserDefaults &d);

enum class Shading { Gray, Red, Green, Blue, Magenta, Orange, Yellow };
// The label a "ColorKey" value shows: 2k and 2k+1 give label k (1..7);
// anything outside 2..15 is drawn plainly.
std::optional<int> labelOf(int colorKey);
std::optional<Shading> shadingFor(int colorKey);
// The shading at t (0…1) with components above 1 clipped.
QColor shadingColor(Shading s, double t);

// A date format (QLocale's letters) without its time of day: everything
// from the first hour, minute, second or AM/PM field on, and the spaces and
// separators before it. The format itself when it leads with the time or
// has no day field before it.
QString dateOnlyFormat(const QString &format);

} // namespace PanelAppearance

} // namespace pf
