/*
 * Starts an info panel for a selection and hands it back as a plain QObject, which bringToFront()
 * later takes to raise that panel's window.
 */
#include "infopanelservice.h"

#include "operations/ui/rename.h"

namespace pf {

QObject *InfoPanelService::getInfo(const QList<QByteArray> &selection, PanelInterface *current, PanelInterface *inactive,
                                   int)
{
    auto *panel = new Rename; // frees itself when its window closes
    if (!panel->doSupposedOperation(selection, current, inactive))
        return nullptr;
    return panel;
}

void InfoPanelService::bringToFront(QObject *controller)
{
    // A null or foreign controller casts to null and is ignored.
    if (auto *panel = qobject_cast<Rename *>(controller); panel && panel->Window()) {
        panel->Window()->show();
        panel->Window()->raise();
        panel->Window()->activateWindow();
    }
}

} // namespace pf
