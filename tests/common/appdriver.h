#pragma once
// Driving the real application in widget tests as a user does: commands
// run from the main window, with that window active.
#include "app/ui/applicationshell.h"
#include "app/ui/commandmenus.h"
#include "app/ui/composition.h"
#include "app/ui/pfwindow.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <QtTest/QtTest>

namespace pftest {

// The visible top-level window with this object name (or this title).
inline QWidget *visibleTopLevel(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}
inline QWidget *visibleTitled(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title && w->isVisible())
            return w;
    return nullptr;
}

// A visible top-level window of type W that is not among `before` (the
// windows there were before a command opened it), or null.
template <class W>
W *newTopLevel(const QList<QWidget *> &before)
{
    for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *w = qobject_cast<W *>(t); w && !before.contains(t) && w->isVisible())
            return w;
    return nullptr;
}

// Whether a window stays above `main` on the desktop: every window on its
// chain of transient parents up to `main` is of a kind the X11 platform
// marks as transient (WM_TRANSIENT_FOR), which the window manager keeps
// above its parent. A plain Qt::Window gets no such mark, whatever its
// transient parent: one click on the main window then hides it and every
// prompt it holds.
inline bool staysAbove(const QWidget *window, const QWidget *main)
{
    const QWindow *w = window ? window->windowHandle() : nullptr;
    const QWindow *top = main ? main->windowHandle() : nullptr;
    if (!top)
        return false;
    for (; w && w != top; w = w->transientParent())
        if (w->type() != Qt::Dialog && w->type() != Qt::Sheet && w->type() != Qt::Tool)
            return false;
    return w == top;
}

// The application as main() composes it, started, its window shown and
// active (a test's initTestCase).
inline void startApplication(std::unique_ptr<pf::ApplicationShell> &shell)
{
    pf::Composition::installServices();
    shell = std::make_unique<pf::ApplicationShell>();
    shell->start();
    QTRY_VERIFY(shell->window()->isVisible());
    shell->window()->activateWindow();
    QApplication::setActiveWindow(shell->window());
}

// Makes the main window the active one, as a click on it does, its focus
// staying where it was (an earlier operation's progress window or an alert
// may have been the active window).
inline void activateMainWindow(pf::ApplicationShell &shell)
{
    QWidget *window = shell.window();
    QWidget *focus = QApplication::focusWidget();
    if (QApplication::activeWindow() == window)
        return;
    QApplication::setActiveWindow(window);
    QTRY_COMPARE(QApplication::activeWindow(), window);
    if (focus && focus->window() == window)
        focus->setFocus();
}

// Triggers an action of the main window (a command or a toolbar button)
// once its enabling says it can run.
inline void trigger(pf::ApplicationShell &shell, QAction *action, const QString &what)
{
    QVERIFY2(action, qPrintable(what));
    activateMainWindow(shell);
    shell.commands()->revalidate();
    QTRY_VERIFY2(action->isEnabled(), qPrintable(what));
    action->trigger();
}

// Runs a command of the command table as its key does.
inline void runCommand(pf::ApplicationShell &shell, const QString &command)
{
    trigger(shell, shell.commands()->action(command), command);
}

// Runs an operation's command (Copy:, Move:, Delete: …) and returns the
// window it opened: never an earlier operation's window that is still
// closing after its work was done. Null if none opened within `timeout`.
inline QWidget *runOperation(pf::ApplicationShell &shell, const QString &command, int timeout)
{
    QList<QWidget *> before;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("DynamicOperation"))
            before.append(w);
    runCommand(shell, command);
    QWidget *opened = nullptr;
    QTest::qWaitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("DynamicOperation") && w->isVisible() && !before.contains(w))
                    opened = w;
            return opened != nullptr;
        },
        timeout);
    return opened;
}

// What an action brings up as a modal alert: "title | message" (the alert
// is then closed), or "" when none came up while the action ran.
inline QString alertOf(const std::function<void()> &act)
{
    QString seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = box->text() + QStringLiteral(" | ") + box->informativeText();
            box->accept();
        }
    });
    poll.start();
    act();
    QTest::qWait(50);
    return seen;
}

} // namespace pftest
