/*
 * Runs typed entries through one of several modes kept in the field's menu. Return leads from
 * keyPressEvent to textDidEndEditing, which records the entry and calls startSearching; that uses
 * the current controller if it has an action and the field's own target otherwise. The menu's
 * layout carries state: modes come first, then a separator, then recent entries from oldest to
 * newest, and m_controllersCount marks the boundary. On Escape, or after an action that asks for
 * it, the focus is given back and the field stays read-only until the event loop runs again.
 */
#include "searchfield.h"

#include "services/keys.h"
#include "base/userdefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace pf {

FieldController::FieldController(std::function<void(const QString &)> action, bool resignAfterAction,
                                 std::function<void()> post)
    : m_action(std::move(action))
    , m_resign(resignAfterAction)
    , m_post(std::move(post))
{
}

void FieldController::performAction(const QString &text)
{
    if (m_action)
        m_action(text);
}

void FieldController::performPostSelector()
{
    if (m_post)
        m_post();
}

namespace {

const char *const kControllerProperty = "pfFieldController";

// The property holds a void pointer made from a SearchFieldController pointer, so it must be cast
// back to exactly that type. An item without the property, such as a mode added with a null
// controller, gives null.
SearchFieldController *controllerOf(const QAction *item)
{
    return static_cast<SearchFieldController *>(item->property(kControllerProperty).value<void *>());
}

// The icon with a small arrow at its lower right: this button opens a menu.
QIcon withMenuArrow(const QIcon &icon)
{
    QIcon out;
    for (int side : {16, 32, 48}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon takes the upper left three quarters and the arrow the lower right. At side 32
        // the icon is 24 pixels wide, and the arrow is 12.8 wide, starting at x 19.2 and y 23.04
        // with its tip at y 29.44.
        const int inner = side * 3 / 4;
        p.drawPixmap(0, 0, icon.pixmap(inner, inner));
        const qreal w = side * 0.4, x = side - w, y = side * 0.72;
        QPainterPath arrow;
        arrow.moveTo(x, y);
        arrow.lineTo(x + w, y);
        arrow.lineTo(x + w / 2, y + w / 2);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(70, 70, 70));
        out.addPixmap(pm);
    }
    return out;
}

} // namespace

SearchField::SearchField(QWidget *parent)
    : QLineEdit(parent)
    , m_menu(new QMenu(tr("Last Entries"), this))
{
    setClearButtonEnabled(true);
    m_menuButton = addAction(QIcon(), QLineEdit::LeadingPosition);
    m_menuButton->setToolTip(tr("Modes and recent entries"));
    connect(m_menuButton, &QAction::triggered, this, &SearchField::popUpMenu);
    // The clear button stops what the field started.
    for (QAction *a : findChildren<QAction *>()) {
        // Qt's clear action is known only by its internal object name. It exists by now because
        // setClearButtonEnabled was called above.
        if (a->objectName() == QLatin1String("_q_qlineeditclearaction"))
            connect(a, &QAction::triggered, this, &SearchField::stopSearching);
    }
    updateMenuButtonIcon();
}

SearchField::~SearchField() = default;

QIcon SearchField::menuButtonIcon() const
{
    return withMenuArrow(QIcon::fromTheme(QStringLiteral("edit-find")));
}

void SearchField::updateMenuButtonIcon()
{
    m_menuButton->setIcon(menuButtonIcon());
}

// Each new mode goes in front of the earlier ones, so menu indexes run opposite to the order of
// adding: after A, B and C, index 0 is C. A null controller is allowed and makes a mode whose
// entries go to the field's target.
void SearchField::addController(std::shared_ptr<SearchFieldController> controller, const QString &name)
{
    QAction *item = new QAction(name, m_menu);
    item->setCheckable(true);
    if (!m_modeGroup) {
        // Drawn as a choice of one, the way Linux menus show modes.
        m_modeGroup = new QActionGroup(this);
        // The optional kind of exclusivity lets setOnController leave no mode checked, as it does
        // for a null controller.
        m_modeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    m_modeGroup->addAction(item);
    if (controller)
        item->setProperty(kControllerProperty, QVariant::fromValue<void *>(controller.get()));
    connect(item, &QAction::triggered, this, [this, item] { switchController(item); });
    const QList<QAction *> items = m_menu->actions();
    m_menu->insertAction(items.isEmpty() ? nullptr : items.first(), item);
    setPlaceholderText(name);
    setOnController(controller.get());
    m_controllers.push_back(std::move(controller));
    ++m_controllersCount;
}

void SearchField::setOnController(SearchFieldController *controller)
{
    for (QAction *a : m_menu->actions()) {
        if (a->isCheckable())
            a->setChecked(controller && controllerOf(a) == controller);
    }
    m_current = controller;
}

void SearchField::switchControllerAtIndex(int index)
{
    const QList<QAction *> items = m_menu->actions();
    // An index out of range, such as a stored one from a time with more modes, changes nothing.
    // The test against m_controllersCount keeps the separator and recent entries from being taken
    // for modes.
    if (index < 0 || index >= m_controllersCount || index >= items.size())
        return;
    setOnController(controllerOf(items[index]));
    setPlaceholderText(items[index]->text());
}

void SearchField::switchController(QAction *item)
{
    setPlaceholderText(item->text());
    m_current = controllerOf(item);
    // Away and back, so that an edit in progress ends and a new one starts.
    resignFocus();
    setFocus(Qt::OtherFocusReason);
    const QList<QAction *> items = m_menu->actions();
    // Choosing the mode already in use would uncheck it, as its group allows that; this loop
    // checks it again.
    for (QAction *a : items) {
        if (a->isCheckable())
            a->setChecked(a == item);
    }
    UserDefaults::standard().setInteger(appkeys::CommandLineControllerIndex, items.indexOf(item));
}

void SearchField::startSearching(const QString &text)
{
    if (m_current && m_current->hasAction()) {
        // The controller may be replaced while its action runs.
        SearchFieldController *controller = m_current;
        // The local pointer outlives a change of mode, since m_controllers keeps each controller
        // added for the field's lifetime.
        controller->performAction(text);
        controller->performPostSelector();
        if (controller->shouldResignAfterAction()) {
            setReadOnly(true);
            resignFocus();
            QTimer::singleShot(0, this, &SearchField::setEditable);
        }
        return;
    }
    if (m_target)
        m_target(text);
}

void SearchField::stopSearching()
{
    if (m_stopTarget)
        m_stopTarget();
}

void SearchField::startSearchingFromMenu(QAction *item)
{
    const QString title = item->text();
    setText(title);
    selectAll();
    if (m_target)
        m_target(title);
}

void SearchField::handleEscape()
{
    setReadOnly(true);
    resignFocus();
    QTimer::singleShot(0, this, &SearchField::setEditable);
}

void SearchField::setEditable()
{
    setReadOnly(false);
}

// Without an active panel the focus moves down the focus chain, but only if this field has it, so
// that another widget's focus is left alone.
void SearchField::resignFocus()
{
    QWidget *panel = m_activePanel ? m_activePanel() : nullptr;
    if (panel)
        panel->setFocus(Qt::OtherFocusReason);
    else if (hasFocus())
        focusNextChild();
}

void SearchField::popUpMenu()
{
    selectAll();
    setFocus(Qt::MouseFocusReason);
    m_menu->popup(mapToGlobal(rect().bottomLeft()));
}

void SearchField::textDidEndEditing(bool byReturn)
{
    if (byReturn) {
        const QString entry = text();
        if (!entry.isEmpty()) {
            QList<QAction *> items = m_menu->actions();
            if (items.size() == m_controllersCount)
                m_menu->addSeparator();
            if (items.isEmpty() || entry != items.first()->text()) {
                QAction *recent = m_menu->addAction(entry);
                connect(recent, &QAction::triggered, this, [this, recent] { startSearchingFromMenu(recent); });
                m_lastEntries << entry;
            }
            items = m_menu->actions();
            if (items.size() > MaximumMenuItems) {
                // The limit counts modes and separator too. With 3 modes the separator is at index
                // 3 and the oldest entry at 4, so 11 entries fit; a twelfth makes 16 items and
                // index 4 goes. Only the menu is trimmed, not m_lastEntries.
                QAction *oldest = items.at(m_controllersCount + 1);
                m_menu->removeAction(oldest);
                oldest->deleteLater();
            }
            m_currentEntry = int(m_lastEntries.size());
        }
        // An empty entry is not recorded but still runs.
        startSearching(entry);
    }
    m_isEditing = false;
}

void SearchField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isReadOnly())
            break;
        textDidEndEditing(true);
        event->accept();
        return;
    case Qt::Key_Escape:
        handleEscape();
        event->accept();
        return;
    default:
        break;
    }
    if (!m_isEditing) {
        m_currentEntry = int(m_lastEntries.size());
        m_isEditing = true;
    }
    QLineEdit::keyPressEvent(event);
}

void SearchField::focusInEvent(QFocusEvent *event)
{
    m_currentEntry = int(m_lastEntries.size());
    m_isEditing = true;
    QLineEdit::focusInEvent(event);
}

CommandlineField::CommandlineField(QWidget *parent)
    : SearchField(parent)
{
    // The base constructor reaches only its own menuButtonIcon, because a virtual call there does
    // not see the derived class. This second call puts in the terminal icon.
    updateMenuButtonIcon();
}

void CommandlineField::startSearchingFromMenu(QAction *item)
{
    setText(item->text());
    selectAll();
}

QIcon CommandlineField::menuButtonIcon() const
{
    return withMenuArrow(QIcon::fromTheme(QStringLiteral("utilities-terminal")));
}

} // namespace pf
