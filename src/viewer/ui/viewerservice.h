#pragma once
// The viewer and the editor behind the main window's View, View as Data and
// Edit commands, the viewed and edited copies of mounted file systems, and
// the preferences' viewer order. install() is called by the composition.
// Main thread only.
#include "services/commandservices.h"

#include <functional>

namespace pf {

class ViewerServiceImpl : public ViewerService {
public:
    void view(const QStringList &paths, bool asData) override;
    bool edit(const QString &path, const QRect &frame, PanelInterface *current, PanelInterface *inactive,
              int cursorRow) override;
    QString whyNotEditable(const QString &path) override;

    // Registers the built-in viewers, installs the service, the viewer
    // table, the edited-copy opener and the preferences opener.
    static void install(std::function<void()> openPreferences);
};

} // namespace pf
