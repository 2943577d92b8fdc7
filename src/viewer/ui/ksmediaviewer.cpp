/*
 * Plays one sound or movie file in a column that shows the video, a note picture or a "could not
 * start" pane above a control bar. make() builds the widgets and connections and starts loading;
 * playing waits until the view is placed. The player's signals drive the rest: a status that means
 * loaded stops the load timer, an error or invalid status before that hands the file back once,
 * and the timer running out first shows the pane. Full screen moves the same video widget into a
 * window of its own and back.
 */
#include "ksmediaviewer.h"

#include "viewer/keys.h"
#include "viewer/viewerchoice.h"
#include "viewer/viewergeometry.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoSink>
#include <QVideoWidget>

namespace pf {

namespace {

// Whole seconds, cut and not rounded; hours appear only from 3600 s on. 65000 ms gives "1:05",
// 3725000 ms gives "1:02:05".
QString timeText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The full-screen window: black, frameless; Esc and the Full Screen key end it.
class FullScreenWindow : public QWidget {
public:
    // Has no parent, so the viewer must delete it. Ending full screen is left to the callback,
    // since the viewer has to take its video widget back before the window goes.
    explicit FullScreenWindow(std::function<void()> leave) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_leave(std::move(leave))
    {
        setObjectName(QStringLiteral("MediaFullScreen"));
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11) {
            m_leave();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *) override { m_leave(); }

private:
    std::function<void()> m_leave;
};

} // namespace

KSMediaViewer::KSMediaViewer(const QString &path) : m_path(path)
{
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("KSMediaViewer"));
    m_column = new QVBoxLayout(m_container);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_video = new QVideoWidget;
    m_video->hide();
    m_column->addWidget(m_video, 1);
    m_sound = new QLabel;
    m_sound->setAlignment(Qt::AlignCenter);
    const QPixmap note = QIcon::fromTheme(QStringLiteral("audio-x-generic")).pixmap(96);
    if (note.isNull())
        m_sound->setText(QFileInfo(path).fileName());
    else
        m_sound->setPixmap(note);
    m_column->addWidget(m_sound, 1);
    m_stalled = new QWidget;
    m_stalled->setObjectName(QStringLiteral("MediaStalled"));
    auto *stalledColumn = new QVBoxLayout(m_stalled);
    stalledColumn->addStretch(1);
    m_stalledText = new QLabel;
    m_stalledText->setObjectName(QStringLiteral("MediaStalledText"));
    m_stalledText->setAlignment(Qt::AlignCenter);
    m_stalledText->setWordWrap(true);
    stalledColumn->addWidget(m_stalledText);
    auto *again = new QPushButton(tr("Try Again"));
    again->setObjectName(QStringLiteral("MediaTryAgain"));
    stalledColumn->addWidget(again, 0, Qt::AlignHCenter);
    stalledColumn->addStretch(1);
    m_stalled->hide();
    m_column->addWidget(m_stalled, 1);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("MediaController"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    m_play = new QToolButton;
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setAutoRaise(true);
    m_play->setIcon(m_container->style()->standardIcon(QStyle::SP_MediaPlay));
    m_position = new QSlider(Qt::Horizontal);
    m_time = new QLabel(timeText(0));
    row->addWidget(m_play);
    row->addWidget(m_position, 1);
    row->addWidget(m_time);
    m_column->addWidget(bar);

    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);

    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        m_play->setIcon(m_container->style()->standardIcon(s == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
    // The slider counts tenths of a second: 125000 ms makes a range of 0 to 1250, and a drag to
    // 300 seeks to 30000 ms.
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 d) { m_position->setRange(0, int(d / 100)); });
    connect(m_player, &QMediaPlayer::positionChanged, this, &KSMediaViewer::showTime);
    // sliderMoved comes from the user's drag, not from setValue(), so the updates in showTime() do
    // not seek the player back.
    connect(m_position, &QSlider::sliderMoved, this, [this](int v) { m_player->setPosition(qint64(v) * 100); });
    connect(m_player, &QMediaPlayer::hasVideoChanged, this, [this](bool video) {
        // In full screen the video widget lives in the other window, and the stalled pane must not
        // get a picture beside it; leaveFullScreen() and Try Again set both widgets again from
        // hasVideo().
        if (isFullScreen() || m_stalled->isVisibleTo(m_container))
            return;
        m_video->setVisible(video);
        m_sound->setVisible(!video);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &KSMediaViewer::statusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (error != QMediaPlayer::NoError && !m_loaded)
            turnDown();
    });
    m_loadTimer.setSingleShot(true);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        // Not turned down, only slow (a busy machine): the file is media
        // all the same and is never shown as text. Said, with Try Again.
        if (!m_loaded && !m_refusedOnce)
            showStalled();
    });
    connect(again, &QPushButton::clicked, this, [this] {
        m_stalled->hide();
        m_sound->setVisible(!m_player->hasVideo());
        m_video->setVisible(m_player->hasVideo());
        startLoading();
        m_player->play();
    });
}

// Starts a load from scratch, for the first try and for Try Again. The flag and the timer are set
// before the source, because a status reported during setSource() may already set m_loaded and
// stop the timer; in the other order that result would be lost.
void KSMediaViewer::startLoading()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("PF_MEDIA_LOAD_TIMEOUT_MS", &ok);
    m_loadTimer.setInterval(ok && asked > 0 ? asked : kLoadTimeoutMs);
    m_loaded = false;
    m_loadTimer.start();
    // Emptying the source first makes the player drop what it held, so that the same path set
    // again on Try Again is loaded anew.
    m_player->setSource(QUrl());
    m_player->setSource(QUrl::fromLocalFile(m_path));
}

bool KSMediaViewer::isStalled() const
{
    // isVisibleTo() asks whether the pane would show if the container did, so the answer holds
    // even while the viewer itself is hidden.
    return m_stalled && m_stalled->isVisibleTo(m_container);
}

void KSMediaViewer::showStalled()
{
    m_player->stop();
    // Before the hiding below, because leaveFullScreen() shows the video or the sound widget
    // again.
    if (isFullScreen())
        leaveFullScreen();
    m_video->hide();
    m_sound->hide();
    m_stalledText->setText(tr("The media could not start: \u201c%1\u201d did not load within %2 seconds. The "
                              "computer may be busy.")
                               .arg(QFileInfo(m_path).fileName())
                               .arg(m_loadTimer.interval() / 1000.0, 0, 'g', 2));
    m_stalled->show();
}

KSMediaViewer::~KSMediaViewer()
{
    // The player goes before the video widget it draws into.
    m_player->stop();
    m_player->setVideoOutput(static_cast<QObject *>(nullptr));
    delete m_player;
    // In full screen the video widget is a child of this window and dies with it, otherwise with
    // the container; either way it is deleted once.
    delete m_fullWindow;
    delete m_container;
}

std::unique_ptr<KSMediaViewer> KSMediaViewer::make(const QString &path)
{
    if (!isReadableRegularFile(path))
        return nullptr;
    std::unique_ptr<KSMediaViewer> v(new KSMediaViewer(path));
    v->startLoading();
    return v;
}

int KSMediaViewer::classNumber() const
{
    return viewerclass::Media;
}

QWidget *KSMediaViewer::view()
{
    return m_container;
}

// Decides what a player status means for the load. Statuses not named here, such as LoadingMedia
// or the NoMedia of an emptied source, leave the timer running. InvalidMedia after a successful
// load is ignored.
void KSMediaViewer::statusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        m_loaded = true;
        m_loadTimer.stop();
        break;
    case QMediaPlayer::InvalidMedia:
        if (!m_loaded)
            turnDown();
        break;
    default:
        break;
    }
}

// One bad file can bring both an error and InvalidMedia, so m_refusedOnce lets refuse() run once.
// It is set before stop(), whose own signals could lead back here, and is never cleared.
void KSMediaViewer::turnDown()
{
    if (m_refusedOnce)
        return;
    m_refusedOnce = true;
    m_loadTimer.stop();
    m_player->stop();
    if (isFullScreen())
        leaveFullScreen();
    refuse();
}

void KSMediaViewer::viewPlacedHandler()
{
    if (!m_refusedOnce)
        m_player->play();
}

// While the user holds the slider its handle is left alone, or it would jump back under the hand;
// the time label still follows the player.
void KSMediaViewer::showTime(qint64 position)
{
    if (!m_position->isSliderDown())
        m_position->setValue(int(position / 100));
    m_time->setText(timeText(position));
}

bool KSMediaViewer::switchToFullScreen()
{
    if (isFullScreen()) {
        leaveFullScreen();
        return true;
    }
    auto *window = new FullScreenWindow([this] {
        // Out of the shortcut's own call: the window goes away.
        QMetaObject::invokeMethod(this, [this] { leaveFullScreen(); }, Qt::QueuedConnection);
    });
    m_fullWindow = window;
    QScreen *screen = m_container->screen() ? m_container->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1280, 800);
    if (screen)
        window->setGeometry(screen->geometry());
    // The sink may have no size yet, before a first frame; the widget's own size then gives the
    // shape.
    QSize natural = m_video->videoSink() ? m_video->videoSink()->videoSize() : QSize();
    if (natural.isEmpty())
        natural = m_video->size();
    m_column->removeWidget(m_video);
    m_video->setParent(window);
    m_video->setGeometry(fullScreenMovieBox(natural, screenSize).rect());
    // setParent() hides a widget, so a movie has to be shown again after the move.
    m_video->setVisible(m_player->hasVideo());
    window->showFullScreen();
    window->activateWindow();
    window->setFocus();
    return true;
}

void KSMediaViewer::leaveFullScreen()
{
    // The window's queued call can come when full screen has already ended; there is then nothing
    // to undo.
    if (!m_fullWindow)
        return;
    // Taken out of the window before that is deleted, which would destroy its child too. Index 0
    // puts it back on top of the column.
    m_video->setParent(m_container);
    m_column->insertWidget(0, m_video, 1);
    m_video->setVisible(m_player->hasVideo());
    m_sound->setVisible(!m_player->hasVideo());
    QWidget *window = m_fullWindow;
    m_fullWindow = nullptr;
    window->hide();
    window->deleteLater();
    if (QWidget *top = m_container->window())
        top->activateWindow();
}

} // namespace pf

// The module's entry: a viewer for the path, or nothing.
extern "C" Q_DECL_EXPORT pf::ViewerInterface *pf_makeMediaViewer(const QString &path, const QSize &)
{
    // GStreamer (its base, good and libav plug-ins are installed with the
    // program): Qt 6.4's FFmpeg back end crashes on a machine without an
    // audio device. A back end the user chose stays; the Get Info preview
    // chooses the same, and the first choice holds for the whole process.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // The caller owns the viewer from here; null when make() gave nothing.
    return pf::KSMediaViewer::make(path).release();
}
