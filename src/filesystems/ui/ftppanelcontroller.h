#pragma once
// The control strip of a server session, shown below the panel's list
// while the panel shows that session: Disconnect, the transfer mode pop-up
// (Autodetect, Binary, Textual) and "View transcript.." which opens the
// protocol log and keeps the session's last two transcript lines (shown
// as its tool tip). The session makes its strip and owns it; copies made
// for a second tab belong to that tab. Main thread only; addLine is
// queued here from the session's threads.
#include "filesystems/ui/panelcontrolview.h"
#include "panels/stripcontroller.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <memory>

namespace pf {

class KSFileSystemProtocol;

// A flat button with a pale gradient face that reverses while pressed.
class SuperFlatButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The same face for the transfer-mode pop-up, with a down arrow.
class SuperFlatPopUpButton : public SuperFlatButton {
    Q_OBJECT
public:
    using SuperFlatButton::SuperFlatButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A link-like button that keeps the last two transcript lines.
class FTPLogButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    void addLine(const QString &line);
    QStringList lines() const { return m_strings; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_strings; // at most two
};

class FTPPanelController : public QObject, public KSStripController {
    Q_OBJECT
public:
    // The session is an FTPItemSession (FTP family or SFTP).
    explicit FTPPanelController(const std::shared_ptr<KSFileSystemProtocol> &session);
    ~FTPPanelController() override;

    // Installs the strip factory of the server sessions (the composition).
    static void installAsSessionStrip();

    // KSStripController
    QWidget *theView() override;
    QObject *copyController() override;

    SuperFlatButton *DisconnectButton() const { return m_disconnect; }
    SuperFlatPopUpButton *ModeButton() const { return m_mode; }
    FTPLogButton *LogButton() const { return m_log; }
    int selectedMode() const { return m_selectedMode; }

    Q_INVOKABLE void addLine(const QString &line);
    void performDisconnect();
    void showFTPLog();
    void autoFTP() { setMode(0); }
    void binaryFTP() { setMode(1); }
    void textFTP() { setMode(2); }
    void checkPopUp();

private:
    void loadUI();
    void setMode(int mode);
    void showSelectedMode(int index);

    std::weak_ptr<KSFileSystemProtocol> m_session; // the session owns the strip
    QPointer<PanelControlView> m_view;   // owned unless a parent destroyed it
    SuperFlatButton *m_disconnect = nullptr;
    SuperFlatPopUpButton *m_mode = nullptr;
    FTPLogButton *m_log = nullptr;
    int m_selectedMode = 0;
    QStringList m_lines; // kept for a view made again
};

} // namespace pf
