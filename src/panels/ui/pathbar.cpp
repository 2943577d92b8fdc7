/*
 * Shows a path as a row of buttons, one for each component, and reports the component that was
 * pressed. KSPathControl turns a source into its chain of components, makes or reuses a button for
 * each, and lets PathBarRules decide which fit the width. Those that don't fit are hidden and
 * offered in the menu of the extra button at the left. Presses on buttons and menu entries both
 * reach buttonPressed, which calls m_target. The bar has to be laid out again whenever the buttons
 * or the width change, which propagateDynamicControls does.
 */
#include "pathbar.h"

#include "panels/tabgeometry.h"

#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace pf {

namespace {

// Two points smaller, but at least 7: 13 gives 11, and 8 gives 7. A font sized in pixels reports
// -1 points and so also gets 7.
QFont smallFont(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(qMax(7.0, base.pointSizeF() - 2));
    return f;
}

} // namespace

// ---- KSRolloverButton ---------------------------------------------------------

KSRolloverButton::KSRolloverButton(const QString &title, PathSourceRef source, KSPathControl *parent)
    : QAbstractButton(parent), m_source(std::move(source))
{
    setText(title);
    setToolTip(title);
    // The font is set before the title is measured, or the width would belong to the larger font.
    setFont(smallFont(font()));
    setFocusPolicy(Qt::NoFocus);
    const int titleWidth = QFontMetrics(font()).horizontalAdvance(title);
    // This natural width is kept because the layout needs it for hidden buttons too.
    m_width = PathBarRules::buttonWidth(titleWidth);
    resize(m_width, PathBarRules::ButtonHeight);
}

QSize KSRolloverButton::sizeHint() const
{
    return {m_width, PathBarRules::ButtonHeight};
}

void KSRolloverButton::enterEvent(QEnterEvent *)
{
    m_over = true;
    update();
}

void KSRolloverButton::leaveEvent(QEvent *)
{
    m_over = false;
    update();
}

void KSRolloverButton::mousePressEvent(QMouseEvent *e)
{
    // With a menu, a left press opens it and waits until it closes. The base class never sees the
    // press, so no click follows.
    if (m_menu && e->button() == Qt::LeftButton) {
        setDown(true);
        m_menu->exec(mapToGlobal(QPoint(0, height() + 4)));
        setDown(false);
        // The pointer may have left while the menu was open, so the highlight is worked out afresh
        // from where it is now.
        m_over = rect().contains(mapFromGlobal(QCursor::pos()));
        update();
        return;
    }
    QAbstractButton::mousePressEvent(e);
}

void KSRolloverButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = m_over || isDown();
    if (lit) {
        QPainterPath bg;
        // The half-pixel inset keeps the smooth edge inside the widget, and a radius of half the
        // height rounds the ends fully.
        bg.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        p.fillPath(bg, isDown() ? QColor(40, 80, 150) : QColor(90, 120, 180));
    }
    const QColor ink = lit ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    p.setPen(ink);
    if (m_more) {
        // Two small chevrons: more components to the left.
        const double y = height() / 2.0;
        for (double x : {4.0, 9.0}) {
            p.drawLine(QPointF(x + 4, y - 4), QPointF(x, y));
            p.drawLine(QPointF(x, y), QPointF(x + 4, y + 4));
        }
        return;
    }
    // The arrow after the title.
    const double ax = width() - 9, ay = height() / 2.0;
    QPainterPath arrow;
    arrow.moveTo(ax, ay - 3.5);
    arrow.lineTo(ax + 4, ay);
    arrow.lineTo(ax, ay + 3.5);
    arrow.closeSubpath();
    p.fillPath(arrow, lit ? QColor(Qt::white) : QColor(120, 120, 120));
    const QFontMetricsF fm(font());
    // The title starts at 4 and the arrow 9 before the right edge: at width 100 the text gets 83
    // pixels and ends by 87, leaving 4 free before the arrow at 91.
    const QString title = TabGeometry::truncateInTail(int(width() - 8 - 9), text(),
                                                      [&fm](const QString &s) { return fm.horizontalAdvance(s); });
    p.drawText(QRectF(4, 0, width() - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}

// ---- KSPathControl --------------------------------------------------------------

KSPathControl::KSPathControl(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(PathBarRules::ButtonHeight);
    m_dropMenu = new QMenu(tr("DropDownMenu"), this);
    // This button has no source and is not in m_buttons, so rebuilding the path never deletes it.
    // Its width is fixed, replacing the one measured from the empty title.
    m_more = new KSRolloverButton(QString(), nullptr, this);
    m_more->m_more = true;
    m_more->m_width = PathBarRules::MoreButtonWidth;
    m_more->resize(PathBarRules::MoreButtonWidth, PathBarRules::ButtonHeight);
    m_more->move(2, 0);
    m_more->hide();
}

void KSPathControl::setSelectedObject(const PathSourceRef &source, bool clear)
{
    build(source, clear);
    m_selected = source;
}

// With clear, the buttons become exactly this chain. Without it the existing ones stay and just
// the missing components are appended: a chain of three whose first two are shown adds one button.
void KSPathControl::build(const PathSourceRef &s, bool clear)
{
    const QList<PathSourceRef> chain = PathBarRules::chain(s);
    if (clear && sameComponents(chain)) {
        // The same path again (a listing that finished, a tab shown again):
        // the buttons stay. Made again, each would be shown anew, and each
        // child shown in a window under the pointer asks the display server
        // where the pointer is, a round trip that waits for the server.
        for (qsizetype i = 0; i < chain.size(); ++i) {
            // Each button takes the new reference even though it compares equal, since a press
            // compares it with m_selected and hands it to the target.
            m_buttons.at(i)->m_source = chain.at(i);
            m_buttons.at(i)->update();
        }
        propagateDynamicControls();
        return;
    }
    if (clear) {
        qDeleteAll(m_buttons);
        m_buttons.clear();
    }
    for (const PathSourceRef &e : chain) {
        bool known = false;
        for (KSRolloverButton *b : std::as_const(m_buttons))
            if (b->representedObject() && b->representedObject()->compare(*e) == 0) {
                known = true;
                break;
            }
        if (known)
            continue;
        auto *b = new KSRolloverButton(e->name(), e, this);
        // The source is read when the click comes, so one replaced later by build is the one used.
        connect(b, &QAbstractButton::clicked, this, [this, b] { buttonPressed(b->representedObject()); });
        m_buttons << b;
    }
    propagateDynamicControls();
}

// Order, identity and name must all agree; a component shown under a new name makes the buttons be
// rebuilt.
bool KSPathControl::sameComponents(const QList<PathSourceRef> &chain) const
{
    if (chain.size() != m_buttons.size())
        return false;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const PathSourceRef &shown = m_buttons.at(i)->representedObject();
        if (!shown || !chain.at(i) || shown->compare(*chain.at(i)) != 0 || m_buttons.at(i)->text() != chain.at(i)->name())
            return false;
    }
    return true;
}

QList<KSRolloverButton *> KSPathControl::visibleComponents() const
{
    QList<KSRolloverButton *> out;
    // isHidden asks about the button's own state, so the answer holds even while the bar itself is
    // not on screen.
    for (KSRolloverButton *b : m_buttons)
        if (!b->isHidden())
            out << b;
    return out;
}

void KSPathControl::propagateDynamicControls()
{
    QList<int> widths;
    widths.reserve(m_buttons.size());
    for (KSRolloverButton *b : std::as_const(m_buttons))
        widths << b->m_width;
    // Whether the extra button was shown last time goes into the layout, and the result is stored
    // for the next one.
    const PathBarRules::Layout l = PathBarRules::layout(widths, width(), m_moreShown);
    for (int i : l.hidden)
        m_buttons.at(i)->hide();
    m_moreShown = l.moreShown;
    if (l.moreShown) {
        rebuildDropDownMenu(PathBarRules::dropDownOrder(l));
        m_more->setDropDownMenu(m_dropMenu);
        m_more->show();
    } else {
        m_more->hide();
    }
    for (int k = 0; k < l.visible.size(); ++k) {
        KSRolloverButton *b = m_buttons.at(l.visible.at(k));
        // Moved before being shown, so that it does not appear at its old place first.
        b->move(l.x.at(k), 0);
        b->show();
    }
}

void KSPathControl::rebuildDropDownMenu(const QList<int> &order)
{
    m_dropMenu->clear();
    for (int i : order) {
        KSRolloverButton *b = m_buttons.at(i);
        const PathSourceRef s = b->representedObject();
        QAction *a = m_dropMenu->addAction(b->text());
        if (s && !s->icon().isEmpty())
            a->setIcon(QIcon::fromTheme(s->icon()));
        // The entry holds the source, not the button, so it does not depend on the button living
        // on.
        connect(a, &QAction::triggered, this, [this, s] { buttonPressed(s); });
    }
}

// Pressing the component already selected does nothing, nor does a press without a source or
// before a target is set.
void KSPathControl::buttonPressed(const PathSourceRef &source)
{
    if (!source || source == m_selected || !m_target)
        return;
    m_target(source);
}

// The given button stays and those after it are deleted: from a, b, c, d, passing b leaves a and
// b. A button not in the bar changes nothing. The layout is not redone here.
void KSPathControl::removeButtonsFrom(KSRolloverButton *button)
{
    const int i = int(m_buttons.indexOf(button));
    if (i < 0)
        return;
    while (m_buttons.size() > i + 1)
        delete m_buttons.takeLast();
}

void KSPathControl::resizeEvent(QResizeEvent *)
{
    propagateDynamicControls();
}

} // namespace pf
