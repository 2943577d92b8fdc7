#pragma once
// The one wait sheet of the application: a spinner and Cancel while
// something happens in the background, which can turn into an error with
// OK. Attached to a parent window (window-modal). Showing, changing and
// closing may be asked from any thread; the work is done on the main thread
// and the caller waits for it. One sheet at a time.
#include <QObject>
#include <QPointer>
#include <memory>

class QDialog;
class QWidget;

namespace Ui {
class KSCancelWindow;
}

namespace pf {

class KSFileSystemProtocol;

class KSCancelWindow : public QObject {
    Q_OBJECT
public:
    // Created on first use (on the main thread); lives as long as the process.
    static KSCancelWindow &sharedInstance();

    // The waiting sheet. The working object is kept from here until the
    // sheet closes, so Cancel can still ask it to abort. displayProgress is
    // not used: the spinner always shows.
    void displayWithText(const QString &text, bool displayProgress, QWidget *parentWindow,
                         std::shared_ptr<KSFileSystemProtocol> workingObject);
    // Main thread: turns the sheet shown into an error.
    void displayErrorWithText(const QString &text);
    // The same from any thread.
    void displayError(const QString &text);
    // An error sheet on its own, closed with OK or Return.
    void displayWithError(const QString &error, const QString &title, QWidget *parentWindow);
    void close();
    // The button (Cancel or OK).
    void cancelAction();

    bool isShown() const;
    QDialog *sheet() const;
    Ui::KSCancelWindow &ui() { return *m_ui; }

private:
    KSCancelWindow();
    ~KSCancelWindow() override;
    void loadUI();
    void startSheet(const QString &text, const QString &error, bool waiting, QWidget *parentWindow);
    void stopSheet();
    void fitToText();
    void onMainAndWait(std::function<void()> fn);

    std::unique_ptr<Ui::KSCancelWindow> m_ui;
    QDialog *m_window = nullptr; // owned; reparented to the parent window while shown
    std::shared_ptr<KSFileSystemProtocol> m_workingObject; // main thread after the hop
};

} // namespace pf
