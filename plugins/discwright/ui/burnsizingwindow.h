#pragma once
// The small window shown while the selection's size is added up: a
// spinner and a Stop button. Main thread only.
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace pf::discwright {

class BurnSizingWindow final : public QWidget {
    Q_OBJECT
public:
    // Centred on `over` (the main window) when there is one.
    explicit BurnSizingWindow(QWidget *over);

    QPushButton *stopButton() const { return m_stop; }

Q_SIGNALS:
    void stopPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QProgressBar *m_spinner;
    QPushButton *m_stop;
};

} // namespace pf::discwright
