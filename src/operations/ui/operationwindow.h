#pragma once
// The operation window (interface file "Dynamic") shown by every local
// operation: the confirmation, progress with details, the error and
// conflict prompt, Pause and Stop. Its frame autosave name (object name)
// is "DynamicOperation": the quit check counts such windows as running
// operations. Main thread only; owned by its operation.
#include "operations/operationview.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace Ui {
class Dynamic;
}

namespace pf {

class DynamicOperation;

class OperationWindow : public QWidget, public OperationView {
    Q_OBJECT
public:
    OperationWindow(DynamicOperation *operation, const QRect &frame, QWidget *parent = nullptr);
    ~OperationWindow() override;

    // Makes this window the view of every operation that loads its window
    // (DynamicOperation::setViewFactory). Main thread; the composition calls it.
    static void install();

    void setTitle(const QString &title) override;
    void showConfirmation(const QString &caption, const QString &targetLine) override;
    void showRunning() override;
    void setCaption(const QString &text) override;
    void setItem(const QString &text) override;
    void setTimeLeft(const QString &text) override;
    void setRemains(const QString &text) override;
    void initProgress(double maximum) override;
    void setProgressValue(double value) override;
    void setAnimating(bool on) override;
    void setPauseButton(PauseButton mode) override;
    void setPaused(bool paused) override;
    void setIgnoreAll(bool on) override;
    void showPrompt(const OperationPrompt &prompt) override;
    void hidePrompt() override;
    void playCompletionSound() override;
    void closeView() override;
    void setTransferStyle() override;

    // The prompt's buttons and boxes (also for tests).
    void SkipItem();
    void FunctionItem();
    void CheckBox();
    Ui::Dynamic &ui() { return *m_ui; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void expandWindow(const OperationPrompt &prompt);
    // The widest the window may grow: the screen it is on.
    int explanationRoom() const; // how wide a line of the prompt's explanation may be
    int screenRoom() const;
    void shrinkWindow();
    void fixHeight();
    void setElided(class QLabel *label, const QString &text);
    // The explanation, whole, on as many lines as it takes (at most a
    // screenful of them): the prompt grows by the lines beyond the first.
    void setExplanation(const QString &text);

    QPointer<DynamicOperation> m_op;
    std::unique_ptr<Ui::Dynamic> m_ui;
    bool m_confirming = false;
    bool m_promptShown = false;
    int m_explanationExtra = 0; // what the explanation's extra lines add to the prompt's height
    bool m_closing = false;
    bool m_transfer = false;
    double m_maximum = 0; // the bar's total; 0 while there is none
    QPointer<QWidget> m_previousFocus;
};

} // namespace pf
