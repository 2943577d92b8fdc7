#include "paswdialogwindow.h"

#include "ui_paswdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QScreen>

namespace pf {

namespace {
// The prompt behind PaswDilog: the one window, made on first use.
class WindowPrompt : public PasswordPrompt {
public:
    std::optional<QString> askPassword() override
    {
        // Without widgets (a command-line run, headless tests) there is no
        // one to ask.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return std::nullopt;
        if (!m_window)
            m_window = std::make_unique<PaswDialogWindow>();
        return m_window->displayModal();
    }

private:
    std::unique_ptr<PaswDialogWindow> m_window;
};
} // namespace

PaswDialogWindow::PaswDialogWindow(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PaswDialog>())
{
    m_ui->setupUi(this);
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PaswDialogWindow::~PaswDialogWindow() = default;

void PaswDialogWindow::installAsPrompt()
{
    PaswDilog::setPrompt(std::make_shared<WindowPrompt>());
}

QString PaswDialogWindow::password() const
{
    return m_flag == 1 ? QString() : m_ui->paswField->text();
}

std::optional<QString> PaswDialogWindow::displayModal()
{
    m_flag = 0;
    m_ui->paswField->clear();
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
    done(QDialog::Accepted);
}

} // namespace pf
