#pragma once
// The Get Info command's hand-off to the Get Info panels of the file
// operations. Main thread only.
#include "services/commandservices.h"

namespace pf {

class InfoPanelService final : public InfoPanels {
public:
    QObject *getInfo(const QList<QByteArray> &selection, PanelInterface *current, PanelInterface *inactive,
                     int cursorRow) override;
    void bringToFront(QObject *controller) override;
};

} // namespace pf
