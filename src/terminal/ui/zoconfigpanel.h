#pragma once
// The configuration panel: changes the look and a few settings of the
// current session of the terminal's current window while it runs, without
// touching any profile (size in characters, spacing, fonts, colours,
// transparency, background picture, anti-aliasing, bold, name, encoding,
// anti-idle). One floating instance; it refills itself whenever another
// terminal window or session becomes key or the window is resized, and
// closes when the terminal's last window goes away.
//
// The panel holds the window it works on weakly and never acts on a window
// that closed. Main thread only.
#include <QDialog>
#include <QFont>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace pf {

class PseudoTerminal;
class PTYSession;
class PTYTextView;

class ZOConfigPanelController : public QDialog {
    Q_OBJECT
public:
    // Creates the panel on first use, refills it and brings it to the front.
    // (The class operations `show` and `close`; QWidget has members of those names.)
    static ZOConfigPanelController *showPanel();
    // Closes the panel when there is one.
    static void closePanel();
    static ZOConfigPanelController *instance();

    // Refills every control from the current terminal's current session;
    // without a current terminal the controls stay and changes do nothing.
    void loadConfigWindow();
    PseudoTerminal *window() const { return m_window; }

    // The controls, named as the panel's fields (for tests and the localizer).
    QLineEdit *CONFIG_COL = nullptr;
    QLineEdit *CONFIG_ROW = nullptr;
    QComboBox *CONFIG_ENCODING = nullptr;
    QPushButton *CONFIG_BACKGROUND = nullptr;
    QPushButton *CONFIG_FOREGROUND = nullptr;
    QPushButton *CONFIG_SELECTION = nullptr;
    QPushButton *CONFIG_BOLD = nullptr;
    QPushButton *CONFIG_CURSOR = nullptr;
    QPushButton *CONFIG_CURSORTEXT = nullptr;
    QPushButton *CONFIG_SELECTIONTEXT = nullptr;
    QLabel *CONFIG_EXAMPLE = nullptr;
    QLabel *CONFIG_NAEXAMPLE = nullptr;
    QSpinBox *CONFIG_TRANSPARENCY = nullptr;
    QSlider *CONFIG_TRANS2 = nullptr;
    QLineEdit *CONFIG_NAME = nullptr;
    QCheckBox *CONFIG_ANTIALIAS = nullptr;
    QLineEdit *AI_CODE = nullptr;
    QCheckBox *AI_ON = nullptr;
    QSlider *charHorizontalSpacing = nullptr;
    QSlider *charVerticalSpacing = nullptr;
    QCheckBox *useBackgroundImage = nullptr;
    QLabel *backgroundImageView = nullptr;
    QCheckBox *disableBoldButton = nullptr;

    // Actions (the controls call them; tests too).
    void setWindowSize();
    void setTransparency(int percent);
    void setColor(int type, const QColor &color);
    void setSessionName();
    void setSessionEncoding();
    void setAntiIdle();
    void setAntiIdleCode();
    void toggleAntiAlias();
    void setDisableBold();
    void setCharacterSpacing();
    void setFonts(const QFont &font, const QFont &nafont);
    void useBackgroundImageChanged();
    // The picture file; empty: chosen in a file dialog.
    void chooseBackgroundImage(const QString &path = QString());

    // The alert of a wrong size (tests replace it).
    static void setAlertForTests(std::function<void(const QString &title, const QString &message)> alert);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    ZOConfigPanelController();
    ~ZOConfigPanelController() override;
    PTYSession *session() const;
    PTYTextView *view() const;
    void showColor(QPushButton *well, const QColor &color);
    void pickColor(int type, QPushButton *well);
    void showSamples();
    void pickFont(bool nonAscii);

    QPointer<PseudoTerminal> m_window;
    QFont m_configFont, m_configNAFont;
    QString m_backgroundImagePath;
    bool m_loading = false;
};

} // namespace pf
