#pragma once
// The built-in viewer "Media (Audio/Video)": plays a sound or a movie with
// QtMultimedia as soon as it is shown, with a play/pause button and a
// position bar; Full Screen shows the movie alone on black (the command
// again, or Esc, returns). A file the player turns down (no media it can
// read) is handed back: the viewer view shows it as its content decides.
// One the player has not loaded within five seconds (a busy machine) stays
// here: the viewer says that the media could not start and offers to try
// again.
//
// Built into a module of its own (paneflux_mediaviewer), loaded the first
// time a media file is shown, so the media libraries stay out of start-up.
// Main thread only.
#include "viewerinterface.h"

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QTimer>

class QAudioOutput;
class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QVideoWidget;

namespace pf {

class KSMediaViewer : public QObject, public ViewerInterface {
    Q_OBJECT
public:
    // How long the player may take to load a file before the viewer says
    // it could not start (PF_MEDIA_LOAD_TIMEOUT_MS overrides it).
    static constexpr int kLoadTimeoutMs = 5000;

    // Nothing when the path is no regular file; a file the player turns
    // down is refused later (see above).
    static std::unique_ptr<KSMediaViewer> make(const QString &path);
    ~KSMediaViewer() override;

    int classNumber() const override;
    QWidget *view() override;
    bool answersFullScreen() const override { return true; }
    bool switchToFullScreen() override;
    void viewPlacedHandler() override;

    bool isFullScreen() const { return m_fullWindow != nullptr; }
    QMediaPlayer *player() const { return m_player; }
    QVideoWidget *videoWidget() const { return m_video; }
    QWidget *fullScreenWindow() const { return m_fullWindow; }
    // True once the player loaded the file.
    bool isLoaded() const { return m_loaded; }
    bool isRefused() const { return m_refusedOnce; }
    // The player did not load the file in time: the viewer says so.
    bool isStalled() const;

private:
    explicit KSMediaViewer(const QString &path);
    void statusChanged(QMediaPlayer::MediaStatus status);
    void turnDown();
    void startLoading();
    void showStalled();
    void leaveFullScreen();
    void showTime(qint64 position);

    QString m_path;
    QWidget *m_container = nullptr; // owned
    QVBoxLayout *m_column = nullptr;
    QVideoWidget *m_video = nullptr;
    QLabel *m_sound = nullptr;
    QToolButton *m_play = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
    QWidget *m_stalled = nullptr; // "could not start" and Try Again
    QLabel *m_stalledText = nullptr;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QWidget *m_fullWindow = nullptr; // while full screen
    QTimer m_loadTimer;
    bool m_loaded = false;
    bool m_refusedOnce = false;
};

} // namespace pf
