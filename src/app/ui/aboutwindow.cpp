/*
 * Builds the About window from its form and ties a small controller to its life. PFAbout makes the
 * window, centres it and opens it; closeEvent tells AppController, and the window's deletion then
 * takes the controller along.
 */
#include "aboutwindow.h"

#include "app/appcontroller.h"
#include "app/appversion.h"
#include "app/ui/appicon.h"
#include "ui_aboutwindow.h"

#include <QCloseEvent>
#include <QScreen>

namespace pf {

AboutWindow::AboutWindow(QWidget *parent) : EscWindow(parent), m_ui(std::make_unique<Ui::AboutWindow>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(applicationIcon());
    m_ui->iconLabel->setPixmap(applicationIconPixmap(96, devicePixelRatioF()));
    QFont title = m_ui->nameLabel->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    m_ui->nameLabel->setFont(title);
    // The form's own text stays in front as the label, with the version appended.
    m_ui->VersionField->setText(QStringLiteral("%1%2").arg(m_ui->VersionField->text(), shortVersionString()));
    QFont small = m_ui->linkField->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_ui->linkField->setFont(small);
    m_ui->descriptionLabel->setFont(small);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
    // At least 340 wide: a hint of 300 by 200 gives 340 by 200.
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}

AboutWindow::~AboutWindow() = default;

QString AboutWindow::versionText() const
{
    return m_ui->VersionField->text();
}

void AboutWindow::closeEvent(QCloseEvent *event)
{
    // Close events can come more than once, and a second toggle would undo the first.
    if (!m_closed) {
        m_closed = true;
        AppController::toggleAbout();
        Q_EMIT closed();
    }
    event->accept();
}

PFAbout::PFAbout(QWidget *over) : m_window(new AboutWindow)
{
    // The controller lives as long as its window.
    connect(m_window, &QObject::destroyed, this, &QObject::deleteLater);
    const QRect area = over ? over->frameGeometry() : m_window->screen()->availableGeometry();
    QRect r = m_window->frameGeometry();
    r.moveCenter(area.center());
    m_window->move(r.topLeft());
    m_window->open();
}

void PFAbout::Close()
{
    // Null once the window has deleted itself, so a late call does nothing.
    if (m_window)
        m_window->close();
}

} // namespace pf
