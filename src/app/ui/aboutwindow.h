#pragma once
// The About window and its controller. PFAbout opens the window; the window
// clears the application's About flag once when it closes, whichever way
// (its Close button, Escape, Ctrl+W or the title bar), and the controller
// ends with it.
#include "services/ui/escwindow.h"

#include <QPointer>
#include <memory>

namespace Ui {
class AboutWindow;
}

namespace pf {

class AboutWindow : public EscWindow {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);
    ~AboutWindow() override;

    QString versionText() const;

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class PFAbout;
    std::unique_ptr<Ui::AboutWindow> m_ui;
    bool m_closed = false;
};

class PFAbout : public QObject {
    Q_OBJECT
public:
    // Loads and shows the About window, centred over `over` (or the screen).
    explicit PFAbout(QWidget *over = nullptr);
    AboutWindow *window() const { return m_window; }
    void Close();

private:
    QPointer<AboutWindow> m_window;
};

} // namespace pf
