#pragma once
// The password prompt window: one masked field, OK and Cancel. One window
// per process, created on first use and reused; the field is emptied each
// time it opens and after its text was read, so a password never lingers in
// the window. Main thread only.
#include "filesystems/passwordprompt.h"

#include <QDialog>
#include <memory>

namespace Ui {
class PaswDialog;
}

namespace pf {

class PaswDialogWindow : public QDialog {
    Q_OBJECT
public:
    explicit PaswDialogWindow(QWidget *parent = nullptr);
    ~PaswDialogWindow() override;

    // Shows the window modally and answers what PasswordPrompt::askPassword
    // answers: Cancel (or Esc) gives nothing; OK or closing the window gives
    // the typed text.
    std::optional<QString> displayModal(const QString &why = QString());
    QString password() const;

    // Makes the window the application's password prompt (also the
    // certificate question and a server mount's credentials window).
    static void installAsPrompt();
    // The certificate question or the mount credentials window while it is
    // shown (tests), else null.
    static QDialog *currentQuestion();

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::PaswDialog> m_ui;
    int m_flag = 0; // 1 when the last prompt was cancelled
};

} // namespace pf
