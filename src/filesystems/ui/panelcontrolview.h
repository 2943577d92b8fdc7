#pragma once
// The background of a control strip beside a panel or under a picture: a
// flat grey fill framed by a one-pixel light grey line. Main thread only.
#include <QWidget>

namespace pf {

class PanelControlView : public QWidget {
    Q_OBJECT
public:
    explicit PanelControlView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pf
