#pragma once
// What the host object asks of the mount registry beyond the panels'
// interface: mounting a file system a plug-in made. The registry answers it
// by also inheriting this; the host object asks with dynamic_cast and says
// "not available" while no registry answers.
#include "panels/panelservices.h"

namespace pf {

class KSFileSystemMounter {
public:
    virtual ~KSFileSystemMounter() = default;
    // Mounts under the wished name, made unique and set as the file
    // system's identifier. False when the registry cannot take it.
    virtual bool mountNewFileSystem(const FileSystemRef &fs, const QString &wishedName) = 0;
};

} // namespace pf
