#include "base/notificationcenter.h"
#include "panels/keys.h"
#include "panels/panelservices.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/placelocatormenu.h"
#include "panels/updatetracker.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

#include <csignal>

namespace {
// A broken pipe (a server or child that went away) never ends the process.
void ignoreSigpipe(int)
{
    std::signal(SIGPIPE, ignoreSigpipe);
}

// Until the main window exists: one file panel in a window of its own. It
// plays the window's part for the panel (warnings in the status bar,
// alerts, showing folders) and the directory watcher's target.
class FolderWindow final : public QMainWindow, public pf::PanelWindow {
public:
    FolderWindow()
    {
        m_panel = new pf::MyTableView(this);
        setCentralWidget(m_panel);
        resize(1000, 650);
        auto *status = new QLabel(this);
        statusBar()->addWidget(status, 1);
        connect(m_panel, &pf::MyTableView::statusTextChanged, status, &QLabel::setText);
        connect(m_panel, &pf::MyTableView::locationChanged, this, [this] {
            setWindowTitle(QStringLiteral("Paneflux — %1").arg(m_panel->getPath()));
        });
        QMenu *go = menuBar()->addMenu(tr("Go"));
        go->addAction(tr("Back"), QKeySequence(Qt::ALT | Qt::Key_Left), m_panel, &pf::MyTableView::goBack);
        go->addAction(tr("Forward"), QKeySequence(Qt::ALT | Qt::Key_Right), m_panel, &pf::MyTableView::goForward);
        go->addAction(tr("Drives"), QKeySequence(Qt::CTRL | Qt::Key_D), m_panel, &pf::MyTableView::showDrives);
        go->addMenu(m_panel->drivesHistoryMenu());
        pf::PanelServices::setWindow(this);
        pf::UpdateTracker::sharedInstance().setTarget(this, [](const QString &folder) {
            pf::NotificationCenter::defaultCenter().post(pf::keys::PanefluxUpdatedLocation, folder);
        });
        pf::UpdateTracker::sharedInstance().startPolling();
        m_panel->activateNotifications();
    }
    ~FolderWindow() override { pf::PanelServices::setWindow(nullptr); }

    pf::MyTableView *panel() const { return m_panel; }

    void fireWarning(const QString &text) override { statusBar()->showMessage(text, 2500); }
    void showAlert(const QString &title, const QString &message, const QString &button) override
    {
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, this);
        box.addButton(button, QMessageBox::AcceptRole);
        box.exec();
    }
    void beep() override { QApplication::beep(); }
    void displayLocation(const QString &path) override { m_panel->displayLocation(path); }
    void setCurrentPanel(QObject *) override {}
    QObject *oppositePanel(QObject *) override { return nullptr; }
    QObject *inactivePanel() override { return nullptr; }
    void select() override {}
    void open() override { m_panel->activateItem(m_panel->selectedRow(), false); }
    void deleteOrEject() override
    {
        if (m_panel->panelMode() == pf::PanelInterface::DrivesList)
            m_panel->ejectRow(m_panel->selectedRow());
    }
    void moveToTrash() override {}
    void copyFromOutside(const QStringList &, QObject *, QObject *, const QString &) override {}
    QWidget *menuForFiles() override { return nullptr; }

private:
    pf::MyTableView *m_panel;
};
} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, ignoreSigpipe);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Paneflux"));
    QApplication::setOrganizationName(QStringLiteral("paneflux"));
    FolderWindow window;
    window.show();
    window.panel()->setFocus();
    window.panel()->displayLocation(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : QDir::homePath());
    return app.exec();
}
