#pragma once
// The file system of an archive plug-in as the host uses it: every call is
// forwarded, and an exception thrown by the plug-in becomes the call's
// failure answer with the plug-in's text as lastError, so a faulty plug-in
// never ends the application. Thread: whichever thread uses the file system
// (one at a time, as for every file system).
#include "paneflux/plugininterfaces.h"

#include <memory>

namespace pf {

std::shared_ptr<KSFileSystemProtocol> guardedFileSystem(std::shared_ptr<KSArchivePanefluxPlugin> fs);

} // namespace pf
