/*
 * Finds a window for plug-in alerts to stand over and runs those alerts modally.
 */
#include "pluginalert.h"
#include "paneflux.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

namespace pf {

QWidget *pluginParentWindow()
{
    if (QWidget *w = Paneflux::sharedInstance()->mainWindow())
        return w;
    // Reached while the host has no main window; hidden main windows are passed over.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    return nullptr;
}

void runPluginAlert(const QString &objectName, const QString &title, const QString &message, QWidget *parent)
{
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent ? parent : pluginParentWindow());
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->addButton(QObject::tr("Close"), QMessageBox::AcceptRole);
    box->exec();
    // If the parent was destroyed during exec, it took the box along and the guarded pointer is
    // null, so this deletes nothing.
    delete box.data();
}

} // namespace pf
