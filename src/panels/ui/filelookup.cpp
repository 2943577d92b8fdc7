/*
 * Runs one shared pop-up search field on behalf of whichever target was set last. A key sent in by
 * popUpAtpoint(), or typed later, reaches textDidChange(), which tries the text on the target's
 * action and trims the field to the part accepted. The event filter handles the closing keys
 * before the line edit sees them, and hiding empties the field. setTarget() has to come before
 * popUpAtpoint(), because the opening key already runs the action.
 */
#include "filelookup.h"

#include "panels/typeahead.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace pf {

FileLookUp *FileLookUp::sharedInstance()
{
    // The QPointer turns null if the widget is destroyed, and the next call then builds a new one.
    static QPointer<FileLookUp> instance;
    if (!instance)
        instance = new FileLookUp;
    return instance;
}

FileLookUp::FileLookUp() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FileLookUp"));
    setFixedSize(280, 32);
    auto *label = new QLabel(tr("Find"), this);
    label->setGeometry(10, 2, 65, 22);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field = new QLineEdit(this);
    m_field->setGeometry(82, 4, 190, 22);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, &FileLookUp::textDidChange);
}

void FileLookUp::setTarget(QObject *target, Action action)
{
    m_target = target;
    m_action = std::move(action);
}

QString FileLookUp::text() const
{
    return m_field->text();
}

void FileLookUp::popUpAtpoint(const QPoint &screenPoint, const QKeyEvent *event)
{
    move(screenPoint);
    show();
    raise();
    activateWindow();
    m_field->setFocus(Qt::PopupFocusReason);
    // Sent only after the field is shown and focused; the line edit handles it as typing, so
    // textEdited fires as it does for later keys.
    if (event && !event->text().isEmpty()) {
        QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
        QApplication::sendEvent(m_field, &copy);
    }
}

void FileLookUp::textDidChange(const QString &text)
{
    if (m_inStep || !m_action || !m_target)
        return; // the action is the target's: never called once it is gone
    m_inStep = true;
    // Each trial may move the panel's cursor. If "ab" matches a row and "abx" does not, the field
    // goes back to "ab".
    const QString kept = longestAcceptedPrefix(text, [this](const QString &t) { return m_action(t); });
    if (kept != text)
        m_field->setText(kept);
    m_inStep = false;
}

bool FileLookUp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        const int key = press->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            hide();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return ends the look-up and acts in the panel at once: the row
            // found is opened by the same Return, as after typing without
            // Shift, not only by a second one.
            hide();
            // The target may be gone or not be a widget; the cast then gives null and Return only
            // closes the field.
            if (auto *panel = qobject_cast<QWidget *>(m_target.data()); panel && panel->isVisible()) {
                panel->setFocus(Qt::PopupFocusReason);
                QKeyEvent again(QEvent::KeyPress, key, press->modifiers(), press->text());
                QApplication::sendEvent(panel, &again);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FileLookUp::hideEvent(QHideEvent *event)
{
    // clear() does not emit textEdited, so the action is not run with an empty prefix and the
    // panel's cursor stays where the search left it.
    m_field->clear();
    QWidget::hideEvent(event);
}

} // namespace pf
