#pragma once
// The PDF and media viewers live in modules of their own beside the
// program (paneflux_pdfviewer, paneflux_mediaviewer), loaded the first time
// such a file is shown: their libraries stay out of start-up. Main thread
// only.
#include "viewerinterface.h"

namespace pf {

// A maker that loads the module on first use and calls its entry
// `ViewerInterface *symbol(const QString &path, const QSize &viewSize)`;
// without the module it makes nothing (the content look decides).
ViewerMaker moduleViewerMaker(const char *module, const char *symbol);

} // namespace pf
