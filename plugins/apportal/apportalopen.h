#pragma once
// Apportal's work without widgets: opening paths with a chosen application.
// Main thread (GIO launches through the desktop's launch context).
#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace pf::apportal {

// Opens every path (its exact bytes, absolute), in order, with the
// application (its exact bytes too): a ".desktop" file is launched through GIO with the path; an
// executable is started (no shell) with the path as its one argument. An
// error says why the first path that failed could not be opened.
Result<void> openWithApplication(const QByteArray &application, const QList<QByteArray> &paths);

} // namespace pf::apportal
