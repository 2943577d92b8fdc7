#pragma once
// CancelObject: the small window a worker shows while it runs one action
// on a server ("Changing properties...", "Saving file to FTP server..."): a
// text, a spinner and Cancel, which asks the working object to abort. It
// appears only when the action still runs after 500 ms. When the action
// fails, the worker turns it into a question with up to two buttons and
// waits for the answer. One object serves one action.
//
// Threads: display, question and dismissal are called by the worker (never
// the main thread, which owns the window; every window change is made there
// and the worker waits for it); the buttons act on the main thread.
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QDialog;
class QTimer;

namespace Ui {
class CancelWindow;
}

namespace pf {

class KSFileSystemProtocol;

class CancelObject : public QObject {
    Q_OBJECT
public:
    CancelObject();  // any thread; the window is made on the main thread
    ~CancelObject() override;

    static constexpr int kDisplayDelayMs = 500;

    // The working object whose abortAction Cancel calls (not owned).
    void setObject(const std::shared_ptr<KSFileSystemProtocol> &host);
    void displayWithText(const QString &text, bool displayProgress);
    // Shows the question at once and waits until a button answers. Answers 0.
    int riseException(const QString &question, const QString &cancelTitle, const QString &functionTitle);
    void dismiss();

    // Buttons (main thread).
    void Stop();
    void Function();

    bool isShowing() const { return m_isShowing.load(); }
    bool isInterrupted() const { return m_interrupted.load(); }
    QDialog *window() const { return m_window; } // main thread
    Ui::CancelWindow &ui() { return *m_ui; }

private:
    void loadUI();
    void answer();

    std::unique_ptr<Ui::CancelWindow> m_ui;
    QPointer<QDialog> m_window;
    QPointer<QTimer> m_displayTimer; // the delayed display (main thread)
    std::weak_ptr<KSFileSystemProtocol> m_host;
    std::atomic<int> m_modal{255};
    std::atomic<bool> m_isShowing{false};
    std::atomic<bool> m_interrupted{false};
    std::mutex m_mutex; // with m_answered: the waiting question
    std::condition_variable m_answered;
};

} // namespace pf
