#pragma once
// A window that closes on Escape or Ctrl+W (exactly Ctrl: Ctrl+Shift+W does
// not) and fades in when it opens. Closing goes through the ordinary close
// path, so an edited document or the window's owner can still refuse:
// - a window whose close button is switched off consumes the key and stays;
// - a close delegate answering false consumes the key and stays; answering
//   true hides a window without unsaved edits at once, then closes it;
// - without a delegate the window is simply asked to close.
//
// KSBackingEscWindow takes its look from "PanefluxUsesSmoothBacking": the
// textured body is drawn inside the window.
#include <QWidget>
#include <functional>

class QKeyEvent;
class QVariantAnimation;

namespace pf {

class EscWindow : public QWidget {
    Q_OBJECT
public:
    explicit EscWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // Whether the key is one that closes the window.
    static bool isCloseKey(const QKeyEvent *event);
    // Handles a closing key; false for any other key.
    bool performKeyEquivalent(QKeyEvent *event);

    // Answers whether the window may close; unset: no answer.
    void setCloseDelegate(std::function<bool(EscWindow *)> allowsWindowToClose)
    {
        m_allowsWindowToClose = std::move(allowsWindowToClose);
    }

    // Shows the window as the active one, fading it in.
    void open();

    bool isTextured() const { return m_textured; }
    bool isUnified() const { return m_unified; }

protected:
    // The style mask bits of WindowStyle: Textured draws the brushed body.
    void setStyleMask(int mask);
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool closeButtonEnabled() const;

    std::function<bool(EscWindow *)> m_allowsWindowToClose;
    QVariantAnimation *m_fade = nullptr;
    bool m_textured = false;
    bool m_unified = false;
};

class KSBackingEscWindow : public EscWindow {
    Q_OBJECT
public:
    // designedMask: the WindowStyle flags the window is designed with.
    explicit KSBackingEscWindow(int designedMask, QWidget *parent = nullptr);
};

// Paints the brushed grey body of a textured window.
void paintTexturedBody(QPainter &p, const QRect &rect);

} // namespace pf
