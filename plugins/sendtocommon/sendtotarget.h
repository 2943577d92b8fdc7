#pragma once
// What every Send To target answers alike: it is only a Send To item (no
// toolbar button, no Extras item, never started on its own) and makes a
// fresh object for each run.
#include "paneflux/plugininterfaces.h"

#include <QObject>

namespace pf::sendto {

class SendToTarget : public QObject, public KSSendToPanefluxPlugin {
public:
    bool shouldAppeaarInToolbar() const override { return false; }
    QString toolBarIconName() const override { return {}; }
    bool shouldAutostart() const override { return false; }
    bool shouldAppearInExtrasMenu() const override { return false; }
    bool allowsManyInstances() const override { return true; }
    void unload() override {}
};

} // namespace pf::sendto
