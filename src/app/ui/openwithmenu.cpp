/*
 * A menu whose upper part is thrown away and rebuilt at each aboutToShow, while the separator and
 * the item below it stay for the menu's life. The current panel is asked again at every step, so
 * the selection that counts is the one at the moment of the click, not the one the list was built
 * for. Launching is left to the OpenWith functions.
 */
#include "openwithmenu.h"

#include "app/commandtargets.h"
#include "app/openwith.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"

#include <QIcon>

namespace pf {

OpenWithMenu::OpenWithMenu(CommandWindow *window, QWidget *parent)
    : QMenu(tr("Open With"), parent), m_window(window)
{
    setObjectName(QStringLiteral("OpenWithMenu"));
    // Marks the end of the changeable part: menuNeedsUpdate deletes up to it and inserts before
    // it.
    m_separator = addSeparator();
    QAction *other = addAction(tr("Other…"));
    other->setObjectName(QStringLiteral("OpenWithOther"));
    connect(other, &QAction::triggered, this, &OpenWithMenu::chooseApplication);
    connect(this, &QMenu::aboutToShow, this, &OpenWithMenu::menuNeedsUpdate);
    m_chooser = [](QWidget *parent) {
        // Where applications' desktop files are (a folder that is gone
        // opens the home folder); never the process's current folder.
        FileDialog dialog(parent, FileDialog::ExistingFile, tr("Choose an Application"),
                          QByteArrayLiteral("/usr/share/applications"));
        dialog.setObjectName(QStringLiteral("ChooseApplicationPanel"));
        dialog.setNameFilter(tr("Applications (*.desktop);;All files (*)"));
        // A text that reaches the chosen file (an alias when its path is
        // not text): the application is started at once.
        const QByteArray chosen = dialog.run();
        return chosen.isEmpty() ? QString() : textPaths::forOpening(chosen);
    };
}

void OpenWithMenu::menuNeedsUpdate()
{
    CommandPanel *c = m_window ? m_window->currentPanel() : nullptr;
    if (!c)
        return;
    // Everything above the separator goes.
    while (!actions().isEmpty() && actions().first() != m_separator) {
        QAction *a = actions().first();
        removeAction(a);
        // Deleted later rather than at once, since the action may still be delivering its own
        // signal.
        a->deleteLater();
    }
    if (c->selectedRow() < 0)
        return;
    // Before "::" the compiler ignores functions, so OpenWith here is the scope from
    // app/openwith.h and not this class's method of the same name.
    const QList<OpenWith::Application> apps = OpenWith::applicationsForPaths(c->getSelectedRawPaths());
    for (const OpenWith::Application &app : apps) {
        auto *a = new QAction(app.name.isEmpty() ? app.id : app.name, this);
        QIcon icon = !app.iconFile.isEmpty() ? QIcon(app.iconFile) : QIcon::fromTheme(app.iconName);
        if (!icon.isNull())
            a->setIcon(icon);
        a->setData(app.id);
        const QString id = app.id;
        connect(a, &QAction::triggered, this, [this, id] { OpenWith(id); });
        insertAction(m_separator, a);
    }
}

void OpenWithMenu::OpenWith(const QString &desktopId)
{
    CommandPanel *c = m_window ? m_window->currentPanel() : nullptr;
    if (!c || c->selectedRow() < 0)
        return;
    // Read afresh at the click. The id is tried as a desktop id first and, if that is refused, as
    // an application path.
    const QList<QByteArray> selection = c->getSelectedRawPaths();
    if (selection.isEmpty())
        return;
    // A refusal shows nothing (GIO logs it).
    if (!OpenWith::openWith(desktopId, selection))
        OpenWith::openWithApplicationPath(desktopId, selection);
}

void OpenWithMenu::chooseApplication()
{
    CommandPanel *c = m_window ? m_window->currentPanel() : nullptr;
    CommandPanel::Row row;
    if (!c || !c->cursorRow(&row) || row.rawPath.isEmpty())
        return;
    // The row was copied before the dialog runs, so a cursor that moves meanwhile does not change
    // which file is opened.
    const QString app = m_chooser ? m_chooser(parentWidget()) : QString();
    if (!app.isEmpty())
        OpenWith::openWithApplicationPath(app, {row.rawPath});
}

} // namespace pf
