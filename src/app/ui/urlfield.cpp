/*
 * A label with a hand cursor whose text can be selected but whose links do not react.
 */
#include "urlfield.h"

namespace pf {

URLField::URLField(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

} // namespace pf
