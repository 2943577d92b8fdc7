/*
 * Puts modal questions to the user: a password, an untrusted certificate or a server login.
 * installAsPrompt() registers a WindowPrompt, which checks for widgets before each question and
 * then uses either the reusable password window or a dialog built on the stack for that one
 * question. The two stack dialogs publish themselves in g_current while exec() runs; the password
 * window does not. For the password window, m_flag carries the outcome from accept(), reject() or
 * closeEvent() back to displayModal().
 */
#include "paswdialogwindow.h"

#include "ui_paswdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pf {

namespace {
QPointer<QDialog> g_current; // the question shown now (tests); main thread only

// The cast gives null for a plain QCoreApplication or QGuiApplication as well as for no
// application at all.
bool haveWidgets()
{
    // Without widgets (a command-line run, headless tests) there is no one
    // to ask.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// A server's certificate the system does not trust: Accept or Cancel
// (the default, and Esc).
bool askCertificate(const QString &question)
{
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("CertificateQuestion"));
    box.setWindowTitle(QObject::tr("Untrusted Certificate"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(question);
    QPushButton *accept = box.addButton(QObject::tr("Accept"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    g_current = &box;
    box.exec();
    g_current = nullptr;
    // Esc counts as a click on Cancel, the escape button, so only a press of Accept gives true.
    return box.clickedButton() == accept;
}

// A server mount's credentials: user name (when the address has none),
// password, and anonymous access where the server offers it.
std::optional<MountCredentials> askMount(const MountQuestion &q)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("MountCredentials"));
    dialog.setWindowTitle(QObject::tr("Connect to Server"));
    dialog.setMinimumWidth(380);
    auto *layout = new QVBoxLayout(&dialog);
    QString text = q.message.isEmpty() ? QObject::tr("The server asks for a user name and password.") : q.message;
    // The refusal goes in front of the server's own message, which stays visible below it.
    if (q.again)
        text = QObject::tr("The server refused the user name or password. Try again.") + QLatin1Char('\n') + text;
    auto *message = new QLabel(text, &dialog);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);
    // Stays null when anonymous access is not offered, so each later use tests the pointer first.
    QCheckBox *anonymous = nullptr;
    if (q.anonymousAllowed) {
        anonymous = new QCheckBox(QObject::tr("Connect anonymously"), &dialog);
        anonymous->setObjectName(QStringLiteral("Anonymous"));
        layout->addWidget(anonymous);
    }
    auto *form = new QFormLayout;
    auto *user = new QLineEdit(q.user, &dialog);
    user->setObjectName(QStringLiteral("User"));
    user->setEnabled(q.needUser);
    form->addRow(QObject::tr("User name:"), user);
    auto *password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    password->setEnabled(q.needPassword);
    form->addRow(QObject::tr("Password:"), password);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Connect"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A user name the server needs is typed before Connect can be pressed.
    QPushButton *connectButton = buttons->button(QDialogButtonBox::Ok);
    connectButton->setDefault(true);
    // Return connects wherever the focus is, never cancels.
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    // Sets what can be edited and pressed from the current input. With a needed user name of only
    // spaces, the trimmed text is empty and Connect is off; ticking the anonymous box turns it on
    // and greys both fields. When no user name is needed, Connect is on from the start.
    const auto follow = [=] {
        const bool anon = anonymous && anonymous->isChecked();
        user->setEnabled(!anon && q.needUser);
        password->setEnabled(!anon && q.needPassword);
        connectButton->setEnabled(anon || !q.needUser || !user->text().trimmed().isEmpty());
    };
    QObject::connect(user, &QLineEdit::textChanged, &dialog, follow);
    if (anonymous) {
        QObject::connect(anonymous, &QCheckBox::toggled, &dialog, follow);
        anonymous->setChecked(q.suggestAnonymous);
    }
    // setChecked() emits toggled only on a change, so without this call an unticked or absent box
    // would leave Connect enabled beside an empty user name.
    follow();
    // The focus goes to the first thing left to fill in: the user field only if a name is needed
    // and none was given, otherwise the password.
    if (anonymous && anonymous->isChecked())
        anonymous->setFocus();
    else
        (q.needUser && q.user.isEmpty() ? user : password)->setFocus();
    g_current = &dialog;
    const int rc = dialog.exec();
    g_current = nullptr;
    // Read and emptied before the result is looked at, so that Cancel clears the field too.
    QString secret = password->text();
    password->clear();
    if (rc != QDialog::Accepted) {
        wipe(secret);
        return std::nullopt;
    }
    // Greyed fields keep their text, so an anonymous answer can still carry a user name; the last
    // member tells the two kinds of login apart.
    MountCredentials c{user->text().trimmed(), secret, anonymous && anonymous->isChecked()};
    wipe(secret);
    return c;
}

// The prompt behind PaswDilog: the one password window, made on first use.
class WindowPrompt : public PasswordPrompt {
public:
    std::optional<QString> askPassword() override { return askPasswordAgain(QString()); }
    std::optional<QString> askPasswordAgain(const QString &why) override
    {
        // Must come before the window is made: Qt aborts when a QWidget is constructed without a
        // QApplication.
        if (!haveWidgets())
            return std::nullopt;
        if (!m_window)
            m_window = std::make_unique<PaswDialogWindow>();
        return m_window->displayModal(why);
    }
    // Without widgets the answer is false, the same as Cancel.
    bool acceptCertificate(const QString &question) override { return haveWidgets() && askCertificate(question); }
    std::optional<MountCredentials> askMountCredentials(const MountQuestion &question) override
    {
        return haveWidgets() ? askMount(question) : std::nullopt;
    }

private:
    std::unique_ptr<PaswDialogWindow> m_window;
};
} // namespace

QDialog *PaswDialogWindow::currentQuestion()
{
    return g_current.data();
}

PaswDialogWindow::PaswDialogWindow(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PaswDialog>())
{
    m_ui->setupUi(this);
    // accept() and reject() are virtual, so these connections reach the overrides below, which set
    // m_flag.
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here, where Ui::PaswDialog is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
PaswDialogWindow::~PaswDialogWindow() = default;

void PaswDialogWindow::installAsPrompt()
{
    // No window is made yet, so this can run before there is anyone to ask.
    PaswDilog::setPrompt(std::make_shared<WindowPrompt>());
}

QString PaswDialogWindow::password() const
{
    return m_flag == 1 ? QString() : m_ui->paswField->text();
}

// Runs one question from a clean state, since the same window serves every call, and empties the
// field again before returning. An OK on an empty field answers an empty string, which is not the
// same as the empty optional of a cancel.
std::optional<QString> PaswDialogWindow::displayModal(const QString &why)
{
    m_flag = 0;
    m_ui->paswField->clear();
    // Said above the field when the server refused the last password.
    m_ui->label->setText(why.isEmpty() ? tr("Enter the password:") : why + QLatin1Char('\n') + tr("Enter the password:"));
    // Centres the window by its own middle: on a free area of 1920 by 1080 at the origin, a 400 by
    // 200 window moves to 959 - 199 = 760 and 539 - 99 = 440.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_ui->paswField->setFocus();
    exec();
    std::optional<QString> answer;
    if (m_flag == 0)
        answer = m_ui->paswField->text();
    m_ui->paswField->clear();
    return answer;
}

void PaswDialogWindow::accept()
{
    m_flag = 0;
    QDialog::accept();
}

void PaswDialogWindow::reject()
{
    // Cancel and Esc.
    m_flag = 1;
    QDialog::reject();
}

void PaswDialogWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window any way but Cancel answers what was typed.
    m_flag = 0;
    event->accept();
    // QDialog's own closeEvent() would go through reject() and set m_flag to 1, so it is not
    // called; done() ends the exec() in displayModal() instead.
    done(QDialog::Accepted);
}

} // namespace pf
