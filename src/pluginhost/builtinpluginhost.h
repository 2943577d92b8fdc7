#pragma once
// The plug-in host as far as the built-in classes reach: archives open as
// file systems through the built-in archive class table. Bundle loading,
// the host object and mounting plug-in file systems join it with the rest
// of the plug-in host.
#include "panels/panelservices.h"

namespace pf {

class BuiltInPluginHost : public PanelPluginHost {
public:
    // Installs the one instance unless another host is installed already.
    // Main thread; the composition calls it.
    static void installIfNone();

    void activateFileSystem(const FileSystemRef &fs) override;
    FileSystemRef openArchive(const QString &path) override;
};

} // namespace pf
