/*
 * Draws and drives a server session's control strip: flat custom-painted buttons in a row, built
 * by loadUI and built again by theView when a parent widget has destroyed the previous view. The
 * controller therefore keeps the chosen mode and the last transcript lines itself and puts them
 * back into a new view. The session is held weakly and locked for each use, so a strip that
 * outlives it still works as a display. Mode picks go from the menu through setMode to the server,
 * while checkPopUp brings the server's mode back into the menu.
 */
#include "ftppanelcontroller.h"

#include "filesystems/ftp/ftpitemsession.h"
#include "filesystems/ftp/logcontroller.h"
#include "filesystems/mount/ftpcontroller.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

Q_LOGGING_CATEGORY(lcStrip, "pf.mount.strip")

namespace pf {

namespace {
const QColor kStripGrey = QColor::fromRgbF(0.87, 0.87, 0.87, 1.0);

QFont faceFont(const QWidget *w)
{
    QFont f = w->font();
    f.setPointSizeF(10);
    return f;
}

// With r starting at 0 and a height of 20, the normal ramp runs from black at 170 to white at -10,
// so the top edge is about 94 % white and the bottom about 83 %. Pressed, it runs from -150 to 30
// and the two values swap.
void drawFlatFace(QPainter &p, const QRectF &r, bool pressed)
{
    // A black-to-white ramp over about h + 160 points: a pale grey
    // gradient whose direction reverses while pressed.
    const qreal h = r.height();
    QLinearGradient g = pressed ? QLinearGradient(0, r.y() - 150, 0, h + 10) : QLinearGradient(0, h + 150, 0, r.y() - 10);
    g.setColorAt(0, Qt::black);
    g.setColorAt(1, Qt::white);
    QPainterPath path;
    // The half-pixel inset keeps the outline inside the widget; as the same path is the clip, only
    // the inner half of the stroke shows.
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(path);
    p.fillPath(path, g);
    p.setPen(QPen(Qt::black, 0.5));
    p.drawPath(path);
    p.restore();
}
} // namespace

QSize SuperFlatButton::sizeHint() const
{
    const QFontMetrics fm(faceFont(this));
    return QSize(fm.horizontalAdvance(text()) + 24, fm.height() + 6);
}

void SuperFlatButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFlatFace(p, rect(), isDown());
    p.setFont(faceFont(this));
    p.setPen(isEnabled() ? Qt::black : Qt::gray);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void SuperFlatPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFlatFace(p, rect(), isDown());
    p.setFont(faceFont(this));
    p.setPen(Qt::black);
    // The right inset keeps the text off the arrow: at a width of 100 the text ends at 84 and the
    // arrow spans 85 to 91.
    p.drawText(rect().adjusted(10, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The down arrow.
    const qreal x = width() - 12, y = height() / 2.0 - 1;
    QPainterPath arrow;
    arrow.moveTo(x - 3, y - 1);
    arrow.lineTo(x + 3, y - 1);
    arrow.lineTo(x, y + 3);
    arrow.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(arrow, Qt::black);
}

void FTPLogButton::addLine(const QString &line)
{
    // The oldest line goes first: after A, B and C the tool tip shows B and C.
    if (m_strings.size() >= 2)
        m_strings.removeFirst();
    // Trimming drops line ends, which would otherwise leave blank rows in the joined tool tip.
    m_strings << line.trimmed();
    setToolTip(m_strings.join(QLatin1Char('\n')));
    update();
}

QSize FTPLogButton::sizeHint() const
{
    const QFontMetrics fm(faceFont(this));
    return QSize(fm.horizontalAdvance(text()) + 4, fm.height() + 6);
}

void FTPLogButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kStripGrey);
    QFont f = faceFont(this);
    f.setUnderline(isDown());
    p.setFont(f);
    p.setPen(QColor(0x20, 0x40, 0xa0));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- FTPPanelController -------------------------------------------------------------

FTPPanelController::FTPPanelController(const std::shared_ptr<KSFileSystemProtocol> &session) : m_session(session)
{
    loadUI();
}

FTPPanelController::~FTPPanelController()
{
    qCDebug(lcStrip) << "Dealloc of panel controller";
    // The QPointer is null when a parent has already destroyed the view, so it is not deleted
    // twice; the buttons go with it as its children.
    delete m_view.data();
}

void FTPPanelController::installAsSessionStrip()
{
    setFTPStripFactory([](const std::shared_ptr<KSFileSystemProtocol> &session) -> QObject * {
        return new FTPPanelController(session);
    });
}

void FTPPanelController::loadUI()
{
    auto *view = new PanelControlView;
    view->setObjectName(QStringLiteral("FTPPanelController"));
    view->setFixedHeight(26);
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(8);

    m_disconnect = new SuperFlatButton(tr("Disconnect"), view);
    m_disconnect->setObjectName(QStringLiteral("DisconnectButton"));
    // None of the strip's buttons takes the keyboard focus, so a click leaves it where it was.
    m_disconnect->setFocusPolicy(Qt::NoFocus);
    connect(m_disconnect, &QPushButton::clicked, this, &FTPPanelController::performDisconnect);

    m_mode = new SuperFlatPopUpButton(view);
    m_mode->setObjectName(QStringLiteral("ModeButton"));
    m_mode->setFocusPolicy(Qt::NoFocus);
    // The order of the actions is the mode number (0 Autodetect, 1 Binary, 2 Textual);
    // showSelectedMode ticks by position, so the two must change together.
    auto *menu = new QMenu(m_mode);
    menu->setTitle(QStringLiteral("AutoMenu"));
    menu->setObjectName(QStringLiteral("AutoMenu"));
    menu->addAction(tr("Autodetect"), this, &FTPPanelController::autoFTP);
    menu->addAction(tr("Binary"), this, &FTPPanelController::binaryFTP);
    menu->addAction(tr("Textual"), this, &FTPPanelController::textFTP);
    for (QAction *a : menu->actions())
        a->setCheckable(true);
    m_mode->setMenu(menu);
    m_mode->setMinimumWidth(100);

    m_log = new FTPLogButton(tr("View transcript.."), view);
    m_log->setObjectName(QStringLiteral("LogButton"));
    m_log->setFocusPolicy(Qt::NoFocus);
    m_log->setCursor(Qt::PointingHandCursor);
    connect(m_log, &QPushButton::clicked, this, &FTPPanelController::showFTPLog);
    // A view made again starts with an empty log button, so the kept lines are replayed into it,
    // oldest first.
    for (const QString &l : std::as_const(m_lines))
        m_log->addLine(l);

    row->addWidget(m_disconnect);
    row->addWidget(m_mode);
    row->addStretch(1);
    row->addWidget(m_log);
    m_view = view;
    // Needs m_mode and its menu in place; it restores the title and tick of the last chosen mode.
    showSelectedMode(m_selectedMode);
}

QWidget *FTPPanelController::theView()
{
    if (!m_view)
        loadUI(); // a parent took the last one with it
    return m_view;
}

QObject *FTPPanelController::copyController()
{
    // Without a session there is nothing to control, and the caller gets null. A copy starts
    // without transcript lines but takes its mode from the server.
    auto session = m_session.lock();
    if (!session)
        return nullptr;
    auto *copy = new FTPPanelController(session);
    copy->checkPopUp();
    return copy;
}

void FTPPanelController::addLine(const QString &line)
{
    if (m_lines.size() >= 2)
        m_lines.removeFirst();
    m_lines << line;
    // m_log is not cleared when a parent destroys the view, so m_view tells whether the button
    // still exists. The line is kept in m_lines either way.
    if (m_log && m_view)
        m_log->addLine(line);
}

void FTPPanelController::performDisconnect()
{
    // The local shared pointer keeps the session alive during the unmount, which is handed only a
    // raw pointer.
    auto session = m_session.lock();
    if (!session)
        return;
    // The registry refuses a busy session with its alert.
    FTPController::sharedInstance().unmountFSystem(session.get());
}

void FTPPanelController::showFTPLog()
{
    LogController::sharedInstance().open();
}

void FTPPanelController::setMode(int mode)
{
    const auto session = m_session.lock();
    // The cast gives null for an expired session or another type; then only the strip's display
    // changes.
    if (auto *server = dynamic_cast<FTPItemSession *>(session.get()))
        server->setTransferMode(mode);
    showSelectedMode(mode);
}

void FTPPanelController::showSelectedMode(int index)
{
    // The titles are only marked for translation here; tr() looks them up at each use.
    static const char *titles[] = {QT_TR_NOOP("Autodetect"), QT_TR_NOOP("Binary"), QT_TR_NOOP("Textual")};
    if (index < 0 || index > 2)
        return;
    m_selectedMode = index;
    if (!m_mode)
        return;
    m_mode->setText(tr(titles[index]));
    const QList<QAction *> actions = m_mode->menu()->actions();
    // Clicking a checkable action toggles it, so picking the current mode again would untick it;
    // setting each tick from the index puts that right.
    for (int i = 0; i < actions.size(); ++i)
        actions.at(i)->setChecked(i == index);
}

void FTPPanelController::checkPopUp()
{
    // Reads the mode without sending it back, unlike setMode.
    const auto session = m_session.lock();
    if (auto *server = dynamic_cast<FTPItemSession *>(session.get()))
        showSelectedMode(server->transferMode()); // any other mode leaves the selection
}

} // namespace pf
