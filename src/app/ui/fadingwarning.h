#pragma once
// The fading warning: a short text ("Not viewable", "Disk in use") shown
// centred over the main window on a dark rounded backing, fading away in
// about one and a half seconds. It is drawn inside the host window, above
// everything else there, so it needs no compositing window manager and
// never takes the focus or a click. A new warning while one fades replaces
// the text and starts again at 0.9. Main thread only.
#include <QPointer>
#include <QWidget>

class QTimer;

namespace pf {

class FadingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int TickMs = 50;
    static constexpr int StartOpacity = 90; // in hundredths
    static constexpr int Step = 3;

    explicit FadingWindow(QWidget *hostWindow);

    void Activate(const QString &text);
    // One tick of the fade: lower the opacity by 0.03, or close at 0.
    void fadeOut();

    QString text() const { return m_text; }
    qreal opacity() const { return m_opacity / 100.0; }
    bool isFading() const;
    QTimer *fadeTimer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_host;
    QTimer *m_timer;
    QString m_text;
    int m_opacity = 0;
};

} // namespace pf
