#pragma once
// A colour well: a button that shows its colour as a swatch and lets the
// user pick another one (alpha included) in the colour dialog.
#include <QColor>
#include <QToolButton>

namespace pf {

class ColorWell : public QToolButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Shows the colour without announcing it.
    void setColor(const QColor &color);

Q_SIGNALS:
    // The user chose a new colour.
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;

private:
    void choose();

    QColor m_color = Qt::white;
};

} // namespace pf
