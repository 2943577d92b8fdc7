#pragma once
// The type-ahead look-up: a small floating "Find" field that a panel pops up
// when the user types with Shift held. Every change of its text moves the
// panel's cursor to the first row whose shown name begins with it;
// characters that would match no row are taken back at once. It closes on
// Return, Tab, Escape or a click elsewhere, and always opens empty; Return
// also reaches the panel, which opens the row found. One look-up serves
// every panel. Main thread only.
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QLineEdit;

namespace pf {

class FileLookUp : public QWidget {
    Q_OBJECT
public:
    static FileLookUp *sharedInstance();

    // The panel asked: answers true when a row matched (and got the cursor).
    using Action = std::function<bool(const QString &prefix)>;
    void setTarget(QObject *target, Action action);
    QObject *target() const { return m_target.data(); }

    // Shows the field with its top-left corner at `screenPoint` and types
    // the key that opened it into the field.
    void popUpAtpoint(const QPoint &screenPoint, const QKeyEvent *event);
    bool isUp() const { return isVisible(); }
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    FileLookUp();
    void textDidChange(const QString &text);

    QLineEdit *m_field = nullptr;
    QPointer<QObject> m_target; // a panel may go while the look-up lives on
    Action m_action;
    bool m_inStep = false;
};

} // namespace pf
