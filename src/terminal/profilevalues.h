#pragma once
// Value types of the display profiles that stay free of Qt Gui, so the
// managers run headless: a colour record's components and a font's stored
// text ("%@ %g": family, a blank, point size). ui/terminalfonts.h turns
// them into QColor and QFont.
#include <QString>

namespace pf {

struct ProfileColor {
    double red = 0, green = 0, blue = 0;
    bool operator==(const ProfileColor &) const = default;
};

struct FontSpec {
    QString family; // empty: the user's fixed-pitch font
    double pointSize = 0; // 0: the font's default size
    bool operator==(const FontSpec &) const = default;

    bool isDefault() const { return family.isEmpty(); }
    // The stored form. Linux family names hold blanks, so the size follows
    // the last blank.
    QString toText() const;
    // Any text reads: the size is the part after the last blank when it is
    // a number from 1 to 1000, otherwise the whole text is the family at its
    // default size; an empty family means the fixed-pitch default.
    static FontSpec fromText(const QString &text);
};

} // namespace pf
