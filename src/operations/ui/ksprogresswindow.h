#pragma once
// A small progress window built in code: a title, a first line with a
// percentage beside it, a bar, a second line and a Stop button. Used by the
// archive tools and by archive plug-ins. Its setters may be called from any
// thread: texts and bar changes are carried out on the main thread; the
// getters answer the last number set at once.
//
// Create it on the main thread (it shows itself), set a worker, feed it,
// close it on the main thread, then delete it. Stop never closes it.
#include <QPointer>
#include <QWidget>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace pf {

// What Stop asks to abort (asked first: an object without it is not asked).
class KSProgressWorker {
public:
    virtual ~KSProgressWorker() = default;
    // Main thread; sender is the Stop button.
    virtual void abortAction(QObject *sender) = 0;
};

class KSProgressWindow : public QWidget {
    Q_OBJECT
public:
    // initWithTitle: main thread only.
    explicit KSProgressWindow(const QString &title, QWidget *parent = nullptr);
    ~KSProgressWindow() override;

    // Not retained. A QObject worker is forgotten when it is destroyed.
    void setWorkerObject(QObject *worker);
    void setWorkerObject(KSProgressWorker *worker);
    KSProgressWorker *workerObject() const;

    // Waits until the line is set.
    void setCurrentString(const QString &text);
    // Return at once; the text follows on the main thread.
    void setPercentString(const QString &text);
    void setComplimentString(const QString &text);
    void startAnimation();
    void stopAnimation();
    void setMaxValue(double value);
    double maxValue() const { return m_max.load(); }
    // The first value on a still indeterminate bar makes it determinate
    // first (waiting for that), then sets the value.
    void setValue(double value);
    double value() const { return m_value.load(); }

    // The Stop button's action.
    void performCancel();

    // Widgets for tests.
    QLabel *currentField() const { return m_current; }
    QLabel *percentField() const { return m_percent; }
    QLabel *complimentField() const { return m_compliment; }
    QProgressBar *progressView() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void doCandy();
    void applyBar();
    void inMain(std::function<void()> fn, bool wait);
    static QLabel *getTextField(QWidget *parent);

    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QLabel *m_current;
    QLabel *m_percent;
    QLabel *m_compliment;
    QPointer<QObject> m_workerGuard;
    KSProgressWorker *m_worker = nullptr; // main thread
    bool m_workerIsQObject = false;
    std::atomic<double> m_max{100.0};
    std::atomic<double> m_value{0.0};
    std::atomic<bool> m_determinate{false};
    std::atomic<bool> m_animating{false};
};

} // namespace pf
