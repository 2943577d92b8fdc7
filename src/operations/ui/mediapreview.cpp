// The Get Info panel's movie and sound preview: a player with its controller
// bar. Built as a module of its own and loaded on first use, so that the
// application does not load the media libraries at start-up.
// Main thread only.
#include <QHBoxLayout>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

class MediaPreview : public QWidget {
public:
    MediaPreview(const QUrl &source, bool video)
    {
        setObjectName(QStringLiteral("mediaPreview"));
        setFixedSize(128, 128);
        m_player = new QMediaPlayer(this);
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (video) {
            auto *screen = new QVideoWidget(this);
            m_player->setVideoOutput(screen);
            column->addWidget(screen, 1);
        } else {
            column->addStretch(); // a sound: the bar alone, in the middle
        }
        auto *bar = new QWidget(this);
        bar->setFixedHeight(16);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto *play = new QToolButton(bar);
        play->setObjectName(QStringLiteral("play"));
        play->setAutoRaise(true);
        play->setFixedSize(16, 16);
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        auto *position = new QSlider(Qt::Horizontal, bar);
        row->addWidget(play);
        row->addWidget(position, 1);
        column->addWidget(bar);
        if (!video)
            column->addStretch();

        connect(play, &QToolButton::clicked, this, [this] {
            if (m_player->playbackState() == QMediaPlayer::PlayingState)
                m_player->pause();
            else
                m_player->play();
        });
        connect(m_player, &QMediaPlayer::playbackStateChanged, play, [this, play](QMediaPlayer::PlaybackState s) {
            play->setIcon(style()->standardIcon(s == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                                                  : QStyle::SP_MediaPlay));
        });
        connect(m_player, &QMediaPlayer::durationChanged, position,
                [position](qint64 d) { position->setRange(0, int(d / 100)); });
        connect(m_player, &QMediaPlayer::positionChanged, position, [position](qint64 p) {
            if (!position->isSliderDown())
                position->setValue(int(p / 100));
        });
        connect(position, &QSlider::sliderMoved, m_player, [this](int v) { m_player->setPosition(qint64(v) * 100); });
        m_player->setSource(source);
    }

    ~MediaPreview() override { m_player->stop(); }

private:
    QMediaPlayer *m_player;
    QAudioOutput *m_audio;
};

} // namespace

// source: a file: URL whose path is percent-encoded bytes.
extern "C" Q_DECL_EXPORT QWidget *pf_createMediaPreview(const QUrl &source, bool video)
{
    // GStreamer, as the viewer chooses (the first choice holds for the
    // whole process): Qt 6.4's FFmpeg back end crashes on a machine without
    // an audio device. scripts/deps installs GStreamer's plug-ins. A back
    // end the user chose stays.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    return new MediaPreview(source, video);
}
