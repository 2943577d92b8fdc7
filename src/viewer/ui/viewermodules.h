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

// Readies the media back end (GStreamer) on a worker a moment after
// start-up: its plug-in registry, rebuilt by a scan of every plug-in in a
// fresh home, and the plug-ins that play a movie, loaded once. Without it
// the first movie's playback loads them while the main thread waits for the
// pipeline, and its video surface gives up ("main thread blocked"): the
// first movie showed no picture. Does nothing when GStreamer is missing.
void warmMediaBackEndSoon();

} // namespace pf
