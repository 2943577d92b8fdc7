#pragma once
// A text field that shows the pointing-finger cursor over itself, for the
// About window's web line. It reacts to nothing else.
#include <QLabel>

namespace pf {

class URLField : public QLabel {
    Q_OBJECT
public:
    explicit URLField(QWidget *parent = nullptr);
};

} // namespace pf
