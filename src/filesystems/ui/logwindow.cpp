/*
 * Moves the text LogController has gathered into a log view in batches, not line by line. A
 * one-second timer calls releaseCache(), and open() flushes once itself, so the window appears up
 * to date. The timer runs from open() until the close event. install() ties the shared window to
 * LogController as its opener.
 */
#include "logwindow.h"

#include "filesystems/ftp/logcontroller.h"
#include "ui_ftplog.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

namespace pf {

LogWindow::LogWindow(QWidget *parent) : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::FTPLog>())
{
    m_ui->setupUi(this);
    m_ui->LogView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_ui->LogView->setUndoRedoEnabled(false);
    m_insertTimer = new QTimer(this);
    m_insertTimer->setInterval(1000);
    connect(m_insertTimer, &QTimer::timeout, this, &LogWindow::releaseCache);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

LogWindow::~LogWindow() = default;

LogWindow *LogWindow::sharedWindow()
{
    static QPointer<LogWindow> window;
    // Null on the first call and again if the window was destroyed: either way a new one is made.
    if (!window)
        window = new LogWindow;
    return window;
}

void LogWindow::install()
{
    LogController::sharedInstance().setWindowOpener([] { sharedWindow()->open(); });
}

void LogWindow::open()
{
    m_insertTimer->stop();
    releaseCache();
    show();
    raise();
    activateWindow();
    m_insertTimer->start();
}

void LogWindow::releaseCache()
{
    const QString text = LogController::sharedInstance().takePending();
    if (text.isEmpty())
        return;
    QScrollBar *bar = m_ui->LogView->verticalScrollBar();
    // Read before the insertion, which raises the maximum. A reader who has scrolled up keeps
    // their place.
    const bool atEnd = bar->value() == bar->maximum();
    // A cursor of its own leaves the view's cursor and selection alone.
    QTextCursor cursor(m_ui->LogView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString LogWindow::text() const
{
    return m_ui->LogView->toPlainText();
}

bool LogWindow::isTimerRunning() const
{
    return m_insertTimer->isActive();
}

void LogWindow::closeEvent(QCloseEvent *event)
{
    m_insertTimer->stop();
    QWidget::closeEvent(event);
}

} // namespace pf
