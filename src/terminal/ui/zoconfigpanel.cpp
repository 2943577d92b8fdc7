/*
 * Shows the settings of the front terminal window's current session in a floating dialog and
 * applies edits at once, with no OK button. loadConfigWindow copies the state of window, session
 * and view into the controls, and runs again when a notification reports a new key window, a new
 * session or a resize. Each control's slot passes its value back to the remembered window, or to
 * whichever session or view is current in it at that moment. The flag m_loading links the two
 * directions: while it is set, slots ignore the signals caused by filling the controls. There is
 * one dialog at a time, and closing it destroys it.
 */
#include "zoconfigpanel.h"

#include "pseudoterminal.h"
#include "ptytextview.h"
#include "zorazcontroller.h"
#include "zoviewlocalizer.h"
#include "base/encodings.h"
#include "base/notificationcenter.h"
#include "base/paths.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"
#include "terminal/keys.h"
#include "terminal/ptysession.h"
#include "terminal/terminallog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace pf {

namespace {
// Turns null by itself when the dialog is deleted on close; showPanel then builds a new one.
QPointer<ZOConfigPanelController> g_panel;
// When set, takes the title and text of the size warning in place of the modal message box.
std::function<void(const QString &, const QString &)> g_alert;

// Whole numbers above 0 only.
int positiveNumber(const QString &text)
{
    // toInt fails on stray characters and on overflow, and both give 0, which callers read as "not
    // valid": " 80 " gives 80, while "80x", "-5" and "" give 0.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QString sampleText(const QFont &f)
{
    return QStringLiteral("%1 %2").arg(f.family()).arg(f.pointSizeF());
}
} // namespace

ZOConfigPanelController *ZOConfigPanelController::instance()
{
    return g_panel;
}

// Repeated calls reuse the open dialog but reload it, so it always comes up with the current
// terminal's values if there is one.
ZOConfigPanelController *ZOConfigPanelController::showPanel()
{
    if (!g_panel) {
        g_panel = new ZOConfigPanelController;
        auto &center = NotificationCenter::defaultCenter();
        // Registered once per dialog, with the dialog as the observer, which is the key
        // removeObserver uses later. The callback looks at the guarded pointer rather than a
        // captured one, so it does nothing once the dialog is gone.
        for (const char *name : {"zOrazWindowBecameKey", "zOrazSessionBecameKey", "zOrazWindowDidResize"})
            center.addObserver(g_panel.data(), QString::fromLatin1(name), [](const Notification &) {
                if (g_panel)
                    g_panel->loadConfigWindow();
            });
    }
    g_panel->loadConfigWindow();
    g_panel->QDialog::show();
    g_panel->raise();
    g_panel->activateWindow();
    return g_panel;
}

// Closing also deletes the dialog, so pointers from showPanel or instance must not be kept beyond
// this.
void ZOConfigPanelController::closePanel()
{
    if (g_panel)
        g_panel->QDialog::close();
}

// An empty function brings the message box back.
void ZOConfigPanelController::setAlertForTests(std::function<void(const QString &, const QString &)> alert)
{
    g_alert = std::move(alert);
}

// Builds the controls and connects them, but fills in no values; showPanel calls loadConfigWindow
// for that before the dialog is shown.
ZOConfigPanelController::ZOConfigPanelController()
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Config Panel"));
    setWindowTitle(tr("Configure"));
    auto *outer = new QVBoxLayout(this);

    auto *sizeBox = new QGroupBox(tr("Window"), this);
    auto *sizeForm = new QFormLayout(sizeBox);
    CONFIG_COL = new QLineEdit(sizeBox);
    CONFIG_ROW = new QLineEdit(sizeBox);
    CONFIG_NAME = new QLineEdit(sizeBox);
    CONFIG_ENCODING = new QComboBox(sizeBox);
    sizeForm->addRow(tr("Columns:"), CONFIG_COL);
    sizeForm->addRow(tr("Rows:"), CONFIG_ROW);
    sizeForm->addRow(tr("Name:"), CONFIG_NAME);
    sizeForm->addRow(tr("Encoding:"), CONFIG_ENCODING);
    outer->addWidget(sizeBox);

    auto *fontBox = new QGroupBox(tr("Fonts"), this);
    auto *fontGrid = new QGridLayout(fontBox);
    CONFIG_EXAMPLE = new QLabel(fontBox);
    CONFIG_NAEXAMPLE = new QLabel(fontBox);
    for (QLabel *l : {CONFIG_EXAMPLE, CONFIG_NAEXAMPLE}) {
        // Without this a label does not paint its palette's window colour, and the samples would
        // not show the terminal's background.
        l->setAutoFillBackground(true);
        l->setMinimumWidth(200);
    }
    auto *fontButton = new QPushButton(tr("Font..."), fontBox);
    auto *naFontButton = new QPushButton(tr("Non-ASCII Font..."), fontBox);
    fontGrid->addWidget(CONFIG_EXAMPLE, 0, 0);
    fontGrid->addWidget(fontButton, 0, 1);
    fontGrid->addWidget(CONFIG_NAEXAMPLE, 1, 0);
    fontGrid->addWidget(naFontButton, 1, 1);
    charHorizontalSpacing = new QSlider(Qt::Horizontal, fontBox);
    charVerticalSpacing = new QSlider(Qt::Horizontal, fontBox);
    for (QSlider *s : {charHorizontalSpacing, charVerticalSpacing})
        s->setRange(50, 200); // percent of the cell
    fontGrid->addWidget(new QLabel(tr("Horizontal spacing"), fontBox), 2, 0);
    fontGrid->addWidget(charHorizontalSpacing, 2, 1);
    fontGrid->addWidget(new QLabel(tr("Vertical spacing"), fontBox), 3, 0);
    fontGrid->addWidget(charVerticalSpacing, 3, 1);
    CONFIG_ANTIALIAS = new QCheckBox(tr("Anti-alias"), fontBox);
    disableBoldButton = new QCheckBox(tr("Disable bold"), fontBox);
    fontGrid->addWidget(CONFIG_ANTIALIAS, 4, 0);
    fontGrid->addWidget(disableBoldButton, 4, 1);
    outer->addWidget(fontBox);

    auto *colorBox = new QGroupBox(tr("Colors"), this);
    auto *colorGrid = new QGridLayout(colorBox);
    // Adds a label and a colour button as a pair, so logical column 1 takes grid columns 2 and 3.
    // The type is the view's colour number and is handed on to pickColor when the button is
    // clicked.
    const auto well = [&](QPushButton *&field, const QString &label, int type, int row, int column) {
        field = new QPushButton(colorBox);
        field->setFixedWidth(48);
        colorGrid->addWidget(new QLabel(label, colorBox), row, column * 2);
        colorGrid->addWidget(field, row, column * 2 + 1);
        QPushButton *w = field;
        connect(field, &QPushButton::clicked, this, [this, type, w] { pickColor(type, w); });
    };
    // The types 16 to 22 must stay in step with the table of buttons in setColor and with the
    // calls in loadConfigWindow.
    well(CONFIG_FOREGROUND, tr("Foreground"), 16, 0, 0);
    well(CONFIG_BACKGROUND, tr("Background"), 17, 0, 1);
    well(CONFIG_BOLD, tr("Bold"), 18, 1, 0);
    well(CONFIG_SELECTION, tr("Selection"), 19, 1, 1);
    well(CONFIG_SELECTIONTEXT, tr("Selected text"), 20, 2, 0);
    well(CONFIG_CURSOR, tr("Cursor"), 21, 2, 1);
    well(CONFIG_CURSORTEXT, tr("Cursor text"), 22, 3, 0);
    outer->addWidget(colorBox);

    auto *lookBox = new QGroupBox(tr("Background"), this);
    auto *lookGrid = new QGridLayout(lookBox);
    CONFIG_TRANSPARENCY = new QSpinBox(lookBox);
    CONFIG_TRANSPARENCY->setRange(0, 100);
    CONFIG_TRANS2 = new QSlider(Qt::Horizontal, lookBox);
    CONFIG_TRANS2->setRange(0, 100);
    lookGrid->addWidget(new QLabel(tr("Transparency"), lookBox), 0, 0);
    lookGrid->addWidget(CONFIG_TRANS2, 0, 1);
    lookGrid->addWidget(CONFIG_TRANSPARENCY, 0, 2);
    useBackgroundImage = new QCheckBox(tr("Background image"), lookBox);
    backgroundImageView = new QLabel(lookBox);
    backgroundImageView->setFixedSize(64, 48);
    backgroundImageView->setScaledContents(true);
    lookGrid->addWidget(useBackgroundImage, 1, 0);
    lookGrid->addWidget(backgroundImageView, 1, 1);
    outer->addWidget(lookBox);

    auto *idleBox = new QGroupBox(tr("Anti-idle"), this);
    auto *idleRow = new QHBoxLayout(idleBox);
    AI_ON = new QCheckBox(tr("Send code"), idleBox);
    AI_CODE = new QLineEdit(idleBox);
    idleRow->addWidget(AI_ON);
    idleRow->addWidget(AI_CODE);
    outer->addWidget(idleBox);

    // editingFinished comes on Return or loss of focus, so a half-typed number such as the 1 of
    // 120 does not resize the window.
    connect(CONFIG_COL, &QLineEdit::editingFinished, this, &ZOConfigPanelController::setWindowSize);
    connect(CONFIG_ROW, &QLineEdit::editingFinished, this, &ZOConfigPanelController::setWindowSize);
    connect(CONFIG_NAME, &QLineEdit::editingFinished, this, &ZOConfigPanelController::setSessionName);
    // activated comes only from a choice by the user, so clearing and refilling the list on a load
    // does not set the encoding.
    connect(CONFIG_ENCODING, &QComboBox::activated, this, &ZOConfigPanelController::setSessionEncoding);
    connect(CONFIG_TRANSPARENCY, &QSpinBox::valueChanged, this, &ZOConfigPanelController::setTransparency);
    connect(CONFIG_TRANS2, &QSlider::valueChanged, this, &ZOConfigPanelController::setTransparency);
    connect(CONFIG_ANTIALIAS, &QCheckBox::toggled, this, &ZOConfigPanelController::toggleAntiAlias);
    connect(disableBoldButton, &QCheckBox::toggled, this, &ZOConfigPanelController::setDisableBold);
    connect(AI_ON, &QCheckBox::toggled, this, &ZOConfigPanelController::setAntiIdle);
    connect(AI_CODE, &QLineEdit::editingFinished, this, &ZOConfigPanelController::setAntiIdleCode);
    // Applied on release, not during the drag, because each application also resizes the window.
    // Setting the value from code sends no such signal.
    connect(charHorizontalSpacing, &QSlider::sliderReleased, this, &ZOConfigPanelController::setCharacterSpacing);
    connect(charVerticalSpacing, &QSlider::sliderReleased, this, &ZOConfigPanelController::setCharacterSpacing);
    // clicked and not toggled: setChecked on a load would otherwise run the slot, which can open a
    // file dialog.
    connect(useBackgroundImage, &QCheckBox::clicked, this, &ZOConfigPanelController::useBackgroundImageChanged);
    connect(fontButton, &QPushButton::clicked, this, [this] { pickFont(false); });
    connect(naFontButton, &QPushButton::clicked, this, [this] { pickFont(true); });
    connect(&zOrazController::sharedInstance(), &zOrazController::lastTerminalClosed, this, &QDialog::close);
    // Return in a field applies that field; it presses no button.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // Its texts from the strings table "configPanel".
    ZOViewLocalizer::localizeWindow(this, QStringLiteral("configPanel"));
}

// Covers a dialog destroyed without a close event; after a normal close the observers are already
// gone.
ZOConfigPanelController::~ZOConfigPanelController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Deletion on close happens later, from the event loop. Removing the observers here stops reloads
// in between.
void ZOConfigPanelController::closeEvent(QCloseEvent *event)
{
    // Gives the controller up: the next show makes a new one.
    NotificationCenter::defaultCenter().removeObserver(this);
    QDialog::closeEvent(event);
}

void ZOConfigPanelController::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Posted only on gaining activation, although the event also comes on losing it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        NotificationCenter::defaultCenter().post(termkeys::NonTerminalWindowBecameKey);
}

// Null if no window has been loaded yet, if it has closed, or if it has no session. The slots rely
// on this check before they use m_window.
PTYSession *ZOConfigPanelController::session() const
{
    return m_window && !m_window->isClosed() ? m_window->currentSession() : nullptr;
}

PTYTextView *ZOConfigPanelController::view() const
{
    return m_window && !m_window->isClosed() ? m_window->currentView() : nullptr;
}

// The colour is kept as a property as well, so pickColor can open with it instead of parsing the
// style sheet.
void ZOConfigPanelController::showColor(QPushButton *well, const QColor &color)
{
    well->setProperty("color", color);
    well->setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name()));
}

// Draws both font samples in the terminal's own foreground and background, or black on white when
// there is no view.
void ZOConfigPanelController::showSamples()
{
    PTYTextView *v = view();
    const QColor fg = v ? v->colorOfType(16) : QColor(Qt::black);
    const QColor bg = v ? v->colorOfType(17) : QColor(Qt::white);
    for (auto [label, font] : {std::pair{CONFIG_EXAMPLE, m_configFont}, std::pair{CONFIG_NAEXAMPLE, m_configNAFont}}) {
        label->setText(sampleText(font));
        label->setFont(font);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, fg);
        p.setColor(QPalette::Window, QColor(bg.red(), bg.green(), bg.blue())); // opaque
        label->setPalette(p);
    }
}

// Reads from the frontmost terminal, which may differ from the one edited so far; from here on
// edits go to this window. If there is no usable terminal it returns before changing anything,
// m_window included.
void ZOConfigPanelController::loadConfigWindow()
{
    PseudoTerminal *w = zOrazController::sharedInstance().currentTerminal();
    if (!w || w->isClosed() || !w->currentSession() || !w->currentView())
        return; // the controls stay as they are
    m_window = w;
    PTYSession *s = w->currentSession();
    PTYTextView *v = w->currentView();
    // setValue and setChecked below emit valueChanged and toggled. Without the flag those slots
    // would write half-loaded values back to the session. It must be cleared on the way out, so
    // add no return in between.
    m_loading = true;
    showColor(CONFIG_FOREGROUND, v->colorOfType(16));
    showColor(CONFIG_BACKGROUND, v->colorOfType(17));
    showColor(CONFIG_BOLD, v->colorOfType(18));
    showColor(CONFIG_SELECTION, v->colorOfType(19));
    showColor(CONFIG_SELECTIONTEXT, v->colorOfType(20));
    showColor(CONFIG_CURSOR, v->colorOfType(21));
    showColor(CONFIG_CURSORTEXT, v->colorOfType(22));
    // While a picture is used as the background, its colour cannot be edited.
    CONFIG_BACKGROUND->setEnabled(s->backgroundImagePath().isEmpty());
    m_configFont = w->terminalFont();
    m_configNAFont = w->terminalNAFont();
    showSamples();
    CONFIG_COL->setText(QString::number(w->columns()));
    CONFIG_ROW->setText(QString::number(w->rows()));
    charHorizontalSpacing->setValue(int(w->charSpacingHorizontal() * 100));
    charVerticalSpacing->setValue(int(w->charSpacingVertical() * 100));
    CONFIG_NAME->setText(w->currentSessionName());
    CONFIG_ENCODING->clear();
    // The encoding number travels as item data; the text is only for display. Both the selection
    // below and setSessionEncoding go by the data.
    for (quint32 e : zOrazController::sortedEncodingList())
        CONFIG_ENCODING->addItem(encodingDisplayName(e), e);
    // findData gives -1 for an encoding not in the list, which leaves nothing selected.
    CONFIG_ENCODING->setCurrentIndex(CONFIG_ENCODING->findData(s->encoding()));
    // Rounded, not cut off: in double arithmetic 0.29 * 100 comes out just below 29, and a plain
    // cast would show 28.
    const int percent = int(std::lround(v->transparencyValue() * 100));
    CONFIG_TRANSPARENCY->setValue(percent);
    CONFIG_TRANS2->setValue(percent);
    AI_ON->setChecked(s->antiIdle());
    AI_CODE->setText(QString::number(s->antiCode()));
    CONFIG_ANTIALIAS->setChecked(v->antiAlias());
    disableBoldButton->setChecked(v->disableBold());
    m_backgroundImagePath = s->backgroundImagePath();
    const QImage picture = m_backgroundImagePath.isEmpty() ? QImage() : QImage(m_backgroundImagePath);
    // The box is ticked only if the file can still be read as a picture. Otherwise preview and
    // remembered path are both emptied, though the session keeps its own path.
    if (!picture.isNull()) {
        backgroundImageView->setPixmap(QPixmap::fromImage(picture));
        useBackgroundImage->setChecked(true);
    } else {
        backgroundImageView->clear();
        useBackgroundImage->setChecked(false);
        m_backgroundImagePath.clear();
    }
    m_loading = false;
}

// Needs both fields to be valid: 80 columns with 0 rows gives the warning and leaves the window
// alone. The wrong text stays in the field for the user to correct.
void ZOConfigPanelController::setWindowSize()
{
    if (m_loading || !session())
        return;
    const int columns = positiveNumber(CONFIG_COL->text());
    const int rows = positiveNumber(CONFIG_ROW->text());
    if (!columns || !rows) {
        const QString title = tr("Wrong Input"), message = tr("Please enter a valid window size");
        if (g_alert)
            g_alert(title, message);
        else
            QMessageBox::warning(this, title, message, QMessageBox::Ok);
        return;
    }
    // editingFinished also comes when a field is left unchanged, so an equal size is not applied
    // again.
    if (columns != m_window->columns() || rows != m_window->rows())
        m_window->resizeWindow(columns, rows);
}

// Serves both the spin box and the slider; whichever was moved, the other is brought into line
// here.
void ZOConfigPanelController::setTransparency(int percent)
{
    if (m_loading)
        return;
    if (PTYTextView *v = view()) {
        v->setTransparency(percent / 100.0);
        // Read back from the view, so the controls show what it really holds: 40 is stored as 0.4
        // and shown as 40. The flag set next keeps the two setValue calls from entering this slot
        // again.
        const int shown = int(std::lround(v->transparencyValue() * 100));
        // The two controls follow each other.
        m_loading = true;
        CONFIG_TRANSPARENCY->setValue(shown);
        CONFIG_TRANS2->setValue(shown);
        m_loading = false;
    }
}

// Takes effect in the current view only. An invalid colour is ignored.
void ZOConfigPanelController::setColor(int type, const QColor &color)
{
    PTYTextView *v = view();
    if (!v || !color.isValid())
        return;
    const QColor opaque(color.red(), color.green(), color.blue());
    // The background is drawn with the transparency's alpha (the view adds it).
    v->setQColor(type, opaque);
    v->refresh();
    // Pointers to members, in the order of the types: type 19 gives index 3, the selection button.
    // Types outside 16 to 22 still reach the view but have no button to repaint.
    static const std::array<QPushButton *ZOConfigPanelController::*, 7> wells{
        &ZOConfigPanelController::CONFIG_FOREGROUND, &ZOConfigPanelController::CONFIG_BACKGROUND,
        &ZOConfigPanelController::CONFIG_BOLD, &ZOConfigPanelController::CONFIG_SELECTION,
        &ZOConfigPanelController::CONFIG_SELECTIONTEXT, &ZOConfigPanelController::CONFIG_CURSOR,
        &ZOConfigPanelController::CONFIG_CURSORTEXT};
    if (type >= 16 && type <= 22)
        showColor(this->*wells[size_t(type - 16)], opaque);
    // The samples are drawn with just these two colours.
    if (type == 16 || type == 17)
        showSamples();
}

void ZOConfigPanelController::pickColor(int type, QPushButton *well)
{
    const QColor chosen = QColorDialog::getColor(well->property("color").value<QColor>(), this);
    // Cancelling the colour dialog returns an invalid colour, which changes nothing.
    if (chosen.isValid())
        setColor(type, chosen);
}

void ZOConfigPanelController::setSessionName()
{
    if (!m_loading && session())
        m_window->setCurrentSessionName(CONFIG_NAME->text());
}

void ZOConfigPanelController::setSessionEncoding()
{
    if (PTYSession *s = session(); s && !m_loading)
        s->setEncoding(CONFIG_ENCODING->currentData().toUInt());
}

void ZOConfigPanelController::setAntiIdle()
{
    if (PTYSession *s = session(); s && !m_loading)
        s->setAntiIdle(AI_ON->isChecked());
}

void ZOConfigPanelController::setAntiIdleCode()
{
    // Text that is not a whole number is read as 0.
    if (PTYSession *s = session(); s && !m_loading)
        s->setAntiCode(AI_CODE->text().trimmed().toInt());
}

// Goes through the window, whereas setDisableBold changes the current view directly.
void ZOConfigPanelController::toggleAntiAlias()
{
    if (session() && !m_loading)
        m_window->setAntiAlias(CONFIG_ANTIALIAS->isChecked());
}

void ZOConfigPanelController::setDisableBold()
{
    if (PTYTextView *v = view(); v && !m_loading) {
        v->setDisableBold(disableBoldButton->isChecked());
        v->refresh();
    }
}

// The sliders hold percent, so 120 becomes a factor of 1.2.
void ZOConfigPanelController::setCharacterSpacing()
{
    if (!session() || m_loading)
        return;
    m_window->setCharacterSpacing(charHorizontalSpacing->value() / 100.0, charVerticalSpacing->value() / 100.0);
    const int columns = positiveNumber(CONFIG_COL->text()), rows = positiveNumber(CONFIG_ROW->text());
    // A new cell size alters how much space the grid needs, so the window is resized to keep the
    // columns and rows asked for. A field without a valid number falls back to the window's own
    // count: "abc" and 30 keep the columns and use 30 rows.
    m_window->resizeWindow(columns ? columns : m_window->columns(), rows ? rows : m_window->rows());
}

// Sets both fonts together; to change one, pass the present value of the other, as pickFont does.
// The remembered fonts are updated first because showSamples draws from them.
void ZOConfigPanelController::setFonts(const QFont &font, const QFont &nafont)
{
    if (!session())
        return;
    m_configFont = font;
    m_configNAFont = nafont;
    showSamples();
    m_window->setFont(font, nafont);
    const int columns = positiveNumber(CONFIG_COL->text()), rows = positiveNumber(CONFIG_ROW->text());
    // Same fallback as in setCharacterSpacing: the fields if valid, else the window's present
    // size.
    m_window->resizeWindow(columns ? columns : m_window->columns(), rows ? rows : m_window->rows());
}

void ZOConfigPanelController::pickFont(bool nonAscii)
{
    bool ok = false;
    // Only the main font is limited to monospaced families; the non-ASCII font may be any.
    const QFont chosen = QFontDialog::getFont(&ok, nonAscii ? m_configNAFont : m_configFont, this, QString(),
                                              nonAscii ? QFontDialog::FontDialogOptions() : QFontDialog::MonospacedFonts);
    // The font not being picked is passed on unchanged.
    if (ok)
        setFonts(nonAscii ? m_configFont : chosen, nonAscii ? chosen : m_configNAFont);
}

void ZOConfigPanelController::useBackgroundImageChanged()
{
    CONFIG_BACKGROUND->setEnabled(!useBackgroundImage->isChecked());
    if (useBackgroundImage->isChecked()) {
        chooseBackgroundImage();
        return;
    }
    // Unticked: the remembered path, the preview and the session's picture are all dropped, an
    // empty path standing for no picture.
    m_backgroundImagePath.clear();
    backgroundImageView->clear();
    if (PTYSession *s = session())
        s->setBackgroundImagePath(QString());
}

// A path given by the caller skips the file dialog and is used as it stands. The box must already
// be ticked, or the call only beeps.
void ZOConfigPanelController::chooseBackgroundImage(const QString &given)
{
    if (!useBackgroundImage->isChecked()) {
        QApplication::beep();
        return;
    }
    // The picture's folder (the path kept is its own text), else home.
    const QByteArray start = m_backgroundImagePath.isEmpty() ? FileDialog::homeFolder()
                                                             : paths::parent(textPaths::bytesOf(m_backgroundImagePath));
    // Cleared only now, because the start folder above is derived from it.
    m_backgroundImagePath.clear();
    QString path = given;
    if (path.isEmpty()) {
        QStringList patterns;
        // One pattern per format Qt can read here; png and jpg, for instance, give "Pictures
        // (*.png *.jpg)".
        for (const QByteArray &f : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(f);
        FileDialog dialog(this, FileDialog::ExistingFile, tr("Background image"), start);
        dialog.setNameFilter(tr("Pictures (%1)").arg(patterns.join(QLatin1Char(' '))));
        // The session keeps the path as text: only a path that is its own
        // text can be kept (an alias goes when the application ends).
        path = textPaths::exactText(dialog.run());
    }
    // Empty after a cancelled dialog, or when the chosen path has no exact text form. setChecked
    // emits no clicked signal, so useBackgroundImageChanged does not run again.
    if (path.isEmpty()) {
        useBackgroundImage->setChecked(false);
        return;
    }
    m_backgroundImagePath = path;
    const QImage picture(path);
    // A file that cannot be read as a picture is logged, and neither the preview nor the session
    // is changed.
    if (picture.isNull()) {
        qCWarning(lcTerminal, "%s: image %s is nil!", "chooseBackgroundImage", qPrintable(path));
        return;
    }
    backgroundImageView->setPixmap(QPixmap::fromImage(picture));
    if (PTYSession *s = session())
        s->setBackgroundImagePath(path);
}

} // namespace pf
