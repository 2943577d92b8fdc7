#pragma once
// The side's progress spinner: twelve spokes turning while it runs, hidden
// while stopped. tag() answers 5, the spinner's place in a side.
#include <QWidget>

class QTimer;

namespace pf {

class SpinView : public QWidget {
    Q_OBJECT
public:
    explicit SpinView(QWidget *parent = nullptr);
    static constexpr int Tag = 5;
    int tag() const { return Tag; }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

} // namespace pf
