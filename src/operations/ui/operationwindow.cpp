/*
 * Shows one operation to the user and passes the user's choices back to it. The operation drives
 * the window from confirmation to running, and opens or closes the prompt area when it needs an
 * answer; the buttons only call back into the operation or post an answer code. Pause and Stop
 * serve in both phases, and m_confirming tells which phase it is. The height stays fixed and
 * changes by computed steps, so whatever the prompt or its explanation adds must be taken off
 * again by the same amount.
 */
#include "operationwindow.h"

#include "panels/mainwindowinterface.h"
#include "operations/dynamicoperation.h"
#include "operations/operation.h"
#include "ui_dynamic.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTextLayout>
#include <QWindow>

namespace pf {

namespace {

// The window's width outside a prompt, and what a prompt adds.
constexpr int kBaseWidth = 368;
// The window grows by this much, while the prompt area itself is made smaller by one layout
// spacing, since the layout inserts that gap when the area appears. With a spacing of 6 the area
// is 114 high and 114 + 6 gives the full 120.
constexpr int kPromptHeight = 120;
// The most lines an explanation takes; a longer one (a name of thousands
// of characters) loses lines in its middle, and the tooltip has it whole.
constexpr int kMaxExplanationLines = 8;

// The text broken into lines no wider than width: at spaces, else (a long
// name) anywhere.
QStringList wrappedLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set first: it decides how many characters the line takes, and
        // textStart and textLength are read from that result. Trimming drops the space left at the
        // break.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

void OperationWindow::install()
{
    // The operation asks this factory for its view, and the window it gets back has no Qt parent
    // that would delete it.
    DynamicOperation::setViewFactory([](DynamicOperation *op, const QRect &frame) -> OperationView * {
        // Widgets need a QApplication; under a plain core application the operation gets no
        // window.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return nullptr;
        auto *window = new OperationWindow(op, frame);
        // Kept above the main window as its transient dialog, so neither it
        // nor a prompt it shows ever hides behind the window that started it
        // (X11 marks only dialogs, not plain windows, as transient). Not a
        // Qt child: the operation owns its window.
        if (MainWindowInterface *main = MainWindowInterface::shared(); main && main->window()) {
            QWidget *top = main->window()->window();
            // windowHandle() stays null until the native window exists. Asking for winId() creates
            // it on both sides, so the transient link can be made before the first show.
            top->winId();
            window->winId();
            if (window->windowHandle() && top->windowHandle())
                window->windowHandle()->setTransientParent(top->windowHandle());
        }
        return window;
    });
}

OperationWindow::OperationWindow(DynamicOperation *operation, const QRect &frame, QWidget *parent)
    : QWidget(parent, Qt::Dialog)
    , m_op(operation)
    , m_ui(std::make_unique<Ui::Dynamic>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("DynamicOperation"));
    m_ui->Current->clear();
    m_ui->Remains->clear();
    m_ui->Progress->hide();
    m_ui->PromptArea->hide();
    m_ui->ArrayView->hide();
    m_ui->DetailedView->hide();
    m_ui->PromptArea->setFixedHeight(kPromptHeight - m_ui->mainLayout->spacing());
    // Both buttons keep their place in the layout while hidden, so hiding Pause does not shift the
    // rest of the row.
    for (QWidget *w : {static_cast<QWidget *>(m_ui->Pause), static_cast<QWidget *>(m_ui->Stop)}) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
    // The item and explanation lines use the small system font.
    QFont small = m_ui->FileName->font();
    // Two points smaller but never under 7: 10 becomes 8, while 8 becomes 7. A font set in pixels
    // reports -1 and gets 7 as well.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 2));
    m_ui->FileName->setFont(small);
    m_ui->ErrorDescription->setFont(small);

    connect(m_ui->Disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_ui->Disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // The old height is measured before the visibility changes. On a visible window with
        // details 90 high and a spacing of 6, opening adds 96 and closing takes 96 off, so
        // toggling does not make the window creep.
        const int before = m_ui->DetailedView->isVisible() ? m_ui->DetailedView->sizeHint().height() : 0;
        m_ui->DetailedView->setVisible(open);
        const int after = open ? m_ui->DetailedView->sizeHint().height() : 0;
        setFixedHeight(height() + after - before + (open ? m_ui->arrayLayout->spacing() : -m_ui->arrayLayout->spacing()));
    });
    connect(m_ui->Skip, &QPushButton::clicked, this, &OperationWindow::SkipItem);
    connect(m_ui->Function, &QPushButton::clicked, this, &OperationWindow::FunctionItem);
    connect(m_ui->Check, &QCheckBox::toggled, this, &OperationWindow::CheckBox);
    connect(m_ui->IgnoreAll, &QCheckBox::toggled, this, [this](bool on) {
        if (m_op)
            m_op->setIgnoreAllErrors(on);
    });
    connect(m_ui->Pause, &QPushButton::clicked, this, [this] {
        if (m_op)
            m_op->Pause();
    });
    connect(m_ui->Stop, &QPushButton::clicked, this, [this] {
        if (!m_op)
            return;
        // During the confirmation this button reads "OK" and lets the operation go on; afterwards
        // it stops the operation. The Pause button sends the same Pause() call in both phases.
        if (m_confirming)
            m_op->ClosePromptWindow();
        else
            m_op->Stop();
    });

    resize(kBaseWidth, sizeHint().height());
    // Centred over the frame, 50 points higher.
    if (frame.isValid()) {
        // For a frame centred at 800, 600 and a window of 368 by 200, the top left corner goes to
        // 616, 450.
        QPoint c = frame.center() - QPoint(width() / 2, height() / 2 + 50);
        move(c);
    }
    fixHeight();
}

OperationWindow::~OperationWindow() = default;

void OperationWindow::fixHeight()
{
    // Shrinks to the contents first, then raises the width to the base width and locks the height
    // that results.
    adjustSize();
    resize(std::max(width(), kBaseWidth), height());
    setFixedHeight(height());
}

void OperationWindow::setElided(QLabel *label, const QString &text)
{
    // The text is cut for the width the window has now and is not cut again on a later resize, so
    // a caller that changes the width must do so first. At 368 wide, 328 remain for the text.
    const int room = std::max(80, width() - 40);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    label->setToolTip(text);
}

void OperationWindow::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void OperationWindow::showConfirmation(const QString &caption, const QString &targetLine)
{
    // From here until showRunning, Escape and the close button mean Cancel, and Return presses
    // Stop, which now reads "OK".
    m_confirming = true;
    setElided(m_ui->Current, caption);
    setElided(m_ui->TargetPath, targetLine);
    m_ui->TargetPath->show();
    m_ui->Pause->setText(QStringLiteral("Cancel"));
    m_ui->Stop->setText(QStringLiteral("OK"));
    m_ui->Stop->setDefault(true);
    m_ui->Pause->setDefault(false);
    fixHeight();
    show();
    raise();
    activateWindow();
    m_ui->Stop->setFocus();
}

void OperationWindow::showRunning()
{
    m_confirming = false;
    m_ui->TargetPath->hide();
    m_ui->Progress->show();
    m_ui->ArrayView->show();
    m_ui->Pause->setText(QStringLiteral("Pause"));
    m_ui->Stop->setText(QStringLiteral("Stop"));
    m_ui->Stop->setDefault(false);
    m_ui->Pause->setDefault(true);
    // The height was fixed earlier and would hold adjustSize to the old value, so both limits are
    // lifted before the window is measured with the progress bar and details row.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    fixHeight();
    show();
    raise();
    // Takes the keyboard only when a window of this application already has it, so an operation
    // that starts while the user works elsewhere does not pull the focus away.
    if (QApplication::activeWindow())
        activateWindow();
    // An open prompt keeps the focus on its own button.
    if (!m_promptShown)
        m_ui->Pause->setFocus();
}

void OperationWindow::setCaption(const QString &text) { setElided(m_ui->Current, text); }
void OperationWindow::setItem(const QString &text) { setElided(m_ui->ItemField, text); }
void OperationWindow::setTimeLeft(const QString &text) { m_ui->TimeField->setText(text); }
void OperationWindow::setRemains(const QString &text) { m_ui->Remains->setText(text); }

void OperationWindow::initProgress(double maximum)
{
    // The bar counts in thousandths of its maximum: byte counts exceed int.
    m_maximum = std::max(maximum, 0.0);
    m_ui->Progress->setRange(0, 1000);
    m_ui->Progress->setValue(0);
}

void OperationWindow::setProgressValue(double value)
{
    // Values outside the total are clamped: half of the total gives 500, and anything beyond it
    // stays at 1000. Without a total the value is ignored, which leaves the busy display alone.
    if (m_maximum > 0)
        m_ui->Progress->setValue(int(std::clamp(value / m_maximum, 0.0, 1.0) * 1000));
}

void OperationWindow::setAnimating(bool on)
{
    // Without a total (the size pass, a link run) the bar shows activity.
    if (on && m_maximum <= 0)
        m_ui->Progress->setRange(0, 0);
    else if (!on && m_ui->Progress->maximum() == 0)
        m_ui->Progress->setRange(0, 1000);
}

void OperationWindow::setPauseButton(PauseButton mode)
{
    m_ui->Pause->setVisible(mode == PauseButton::Shown);
    m_ui->Pause->setEnabled(mode == PauseButton::Shown);
}

void OperationWindow::setPaused(bool paused)
{
    m_ui->Pause->setText(paused ? QStringLiteral("Continue") : QStringLiteral("Pause"));
}

void OperationWindow::setIgnoreAll(bool on)
{
    // Without the blocker the toggled handler would send the value straight back to the operation.
    QSignalBlocker block(m_ui->IgnoreAll);
    m_ui->IgnoreAll->setChecked(on);
}

void OperationWindow::showPrompt(const OperationPrompt &prompt)
{
    show();
    raise();
    activateWindow();
    QApplication::alert(this);
    const bool hasFunction = !prompt.functionTitle.isEmpty();
    m_ui->Function->setVisible(hasFunction);
    m_ui->Function->setEnabled(hasFunction);
    m_ui->Function->setText(prompt.functionTitle);
    m_ui->Pause->setDefault(false);
    m_ui->Pause->setEnabled(false);
    m_ui->Function->setDefault(hasFunction);
    m_ui->Skip->setDefault(!hasFunction);
    // Only the first of several prompts in a row records the focus; a later one would record a
    // button of the prompt itself, which is hidden by the time hidePrompt wants to return there.
    if (!m_promptShown)
        m_previousFocus = focusWidget();
    (hasFunction ? m_ui->Function : m_ui->Skip)->setFocus();
    m_ui->Skip->setText(prompt.skipTitle);
    m_ui->ErrorText->setText(prompt.titleLine);
    // Widening comes before the two texts are set, because both the eliding and the line breaking
    // read the current width.
    expandWindow(prompt);
    // Lines wider than the window (long names) lose their middle; the
    // whole text is in the tooltip.
    setElided(m_ui->FileName, prompt.itemLine);
    setExplanation(prompt.explanation);
}

void OperationWindow::setExplanation(const QString &text)
{
    QLabel *label = m_ui->ErrorDescription;
    QStringList lines = wrappedLines(text, label->font(), explanationRoom());
    if (lines.size() > kMaxExplanationLines) {
        // Of 20 lines, the first 3, an ellipsis line and the last 4 remain, which makes the
        // allowed 8.
        const qsizetype tail = kMaxExplanationLines / 2;
        lines = lines.mid(0, kMaxExplanationLines - tail - 1) + QStringList{QString(QChar(0x2026))} + lines.mid(lines.size() - tail);
    }
    label->setText(lines.join(QLatin1Char('\n')));
    label->setToolTip(text);
    // Only lines beyond the first add height: 3 lines at a line spacing of 14 add 28. The window
    // then changes by the difference from the previous extra, so a shorter explanation in a
    // following prompt shrinks it again.
    const int extra = int(std::max<qsizetype>(0, lines.size() - 1)) * label->fontMetrics().lineSpacing();
    if (extra == m_explanationExtra)
        return;
    m_ui->PromptArea->setFixedHeight(kPromptHeight - m_ui->mainLayout->spacing() + extra);
    setFixedHeight(height() + extra - m_explanationExtra);
    m_explanationExtra = extra;
}

int OperationWindow::explanationRoom() const
{
    // The window's width less what stands beside the text: the window's
    // margins, the prompt area's frame and its own margins (the style's).
    const QMargins outer = layout() ? layout()->contentsMargins() : QMargins();
    QLayout *prompt = m_ui->PromptArea->layout();
    const QMargins inner = prompt ? prompt->contentsMargins() : QMargins();
    const int frame = 2 * m_ui->PromptArea->frameWidth();
    const QMargins own = m_ui->ErrorDescription->contentsMargins();
    return std::max(80, width() - outer.left() - outer.right() - frame - inner.left() - inner.right() - own.left()
                            - own.right() - 2 * m_ui->ErrorDescription->margin());
}

int OperationWindow::screenRoom() const
{
    QScreen *s = screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    // Room for the window frame on both sides.
    return s ? std::max(kBaseWidth, s->availableGeometry().width() - 40) : 1200;
}

void OperationWindow::expandWindow(const OperationPrompt &prompt)
{
    // A prompt that follows another without hidePrompt in between finds the area open; growing
    // again would add the height twice.
    if (m_promptShown)
        return;
    m_promptShown = true;
    int w = width();
    if (m_transfer) {
        w = Operation::promptWidth(w, prompt.itemLine, prompt.explanation);
    } else {
        const QFontMetrics fm(QApplication::font());
        const int wide = std::max(fm.horizontalAdvance(prompt.itemLine), fm.horizontalAdvance(prompt.explanation));
        // Texts up to 256 wide leave the width as it is. A longest text of 300 widens a window of
        // 368 by 70 to 438, before the screen limit applies.
        if (wide > 256)
            w += wide - 230;
    }
    w = std::min(w, screenRoom());
    const int h = height() + kPromptHeight;
    setFixedHeight(h);
    m_ui->PromptArea->show();
    resize(w, h);
    // Grown to the right: moved back so that all of it is on the screen.
    if (QScreen *s = screen(); s && isVisible()) {
        const QRect room = s->availableGeometry();
        const QRect frame = frameGeometry();
        int dx = 0;
        if (frame.right() > room.right())
            dx = room.right() - frame.right();
        // The left edge is checked last and wins, so a window wider than the screen still shows
        // its beginning.
        if (frame.left() + dx < room.left())
            dx = room.left() - frame.left();
        if (dx != 0)
            move(pos() + QPoint(dx, 0));
    }
}

void OperationWindow::hidePrompt()
{
    shrinkWindow();
    m_ui->Function->setDefault(false);
    m_ui->Skip->setDefault(false);
    m_ui->Pause->setDefault(true);
    // Enabled before the focus is handed back, since showPrompt disabled it and a disabled button
    // cannot take the focus.
    m_ui->Pause->setEnabled(true);
    if (m_previousFocus && m_previousFocus->isEnabled() && m_previousFocus != m_ui->IgnoreAll)
        m_previousFocus->setFocus();
    else
        m_ui->Pause->setFocus();
}

void OperationWindow::shrinkWindow()
{
    if (!m_promptShown)
        return;
    m_promptShown = false;
    m_ui->PromptArea->hide();
    layout()->activate(); // the long prompt lines no longer hold the width
    // Undoes expandWindow and setExplanation together: 420 high with 28 of extra lines returns to
    // 272. The extra is then reset so that the next prompt counts from zero.
    const int h = height() - kPromptHeight - m_explanationExtra;
    m_explanationExtra = 0;
    m_ui->PromptArea->setFixedHeight(kPromptHeight - m_ui->mainLayout->spacing());
    setFixedHeight(h);
    resize(kBaseWidth, h);
}

void OperationWindow::setTransferStyle()
{
    // Changes how expandWindow finds the width, and keeps the Check box as the user left it from
    // one prompt to the next.
    m_transfer = true;
    m_ui->IgnoreAll->hide();
}

void OperationWindow::SkipItem()
{
    // The code is chosen before the box is cleared, otherwise the "all" answer would be lost.
    const int code = m_ui->Check->isChecked() ? OperationAnswer::SkipAll : OperationAnswer::Skip;
    if (!m_transfer)
        m_ui->Check->setChecked(false);
    if (m_op)
        m_op->postAnswer(code);
}

void OperationWindow::FunctionItem()
{
    const int code = m_ui->Check->isChecked() ? OperationAnswer::DoAll : OperationAnswer::Do;
    if (!m_transfer)
        m_ui->Check->setChecked(false);
    if (m_op)
        m_op->postAnswer(code);
}

void OperationWindow::CheckBox()
{
    // "Retry" for every later error of the kind could loop for ever.
    const bool retry = m_ui->Function->text() == QStringLiteral("Retry");
    m_ui->Function->setEnabled(!(m_ui->Check->isChecked() && retry) && m_ui->Function->isVisible());
}

void OperationWindow::playCompletionSound()
{
    QApplication::beep();
}

void OperationWindow::closeView()
{
    // Tells closeEvent that the operation itself wants the window gone, so the close is accepted
    // instead of becoming a Cancel or Stop.
    m_closing = true;
    close();
}

void OperationWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_confirming)
            m_ui->Pause->click(); // "Cancel"
        else if (m_ui->Stop->isEnabled())
            m_ui->Stop->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // As in a dialog: Return presses the default button.
        for (QPushButton *b : {m_ui->Function, m_ui->Skip, m_ui->Stop, m_ui->Pause}) {
            if (b->isDefault() && b->isVisible() && b->isEnabled()) {
                b->click();
                // One key press clicks one button at most; the click may already have changed
                // which button is the default.
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void OperationWindow::closeEvent(QCloseEvent *event)
{
    // Once the operation is gone there is nobody to ask, and the window may close at once.
    if (m_closing || !m_op) {
        event->accept();
        return;
    }
    // Closing by hand is Cancel during the confirmation, Stop otherwise;
    // the window closes when the operation has ended.
    event->ignore();
    if (m_confirming)
        m_op->Pause();
    else
        m_op->Stop();
}

} // namespace pf
