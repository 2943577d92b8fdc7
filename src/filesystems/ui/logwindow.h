#pragma once
// The protocol log's window: a read-only text view that the pending text of
// LogController flows into once a second while the window is open. Text
// always lands at the end, whatever the user selected. Main thread only.
#include <QWidget>
#include <memory>

class QTimer;

namespace Ui {
class FTPLog;
}

namespace pf {

class LogWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogWindow(QWidget *parent = nullptr);
    ~LogWindow() override;

    // The window of the process, made on first use; LogController::open()
    // shows it once install() ran.
    static LogWindow *sharedWindow();
    static void install();

    // Stops the timer, flushes, brings the window to the front, restarts the timer.
    void open();
    void releaseCache(); // one flush
    QString text() const;
    bool isTimerRunning() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::FTPLog> m_ui;
    QTimer *m_insertTimer = nullptr;
};

} // namespace pf
