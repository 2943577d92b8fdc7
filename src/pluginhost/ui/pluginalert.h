#pragma once
// The windows plug-ins stand their alerts and choosers over. Main thread
// only.
#include <QString>

class QWidget;

namespace pf {

// The application's main window (the host's), else a visible main window,
// else none.
QWidget *pluginParentWindow();

// A warning titled `title`, the message below it, one Close button; modal.
// The box lives on the heap over `parent` (the main window when none is
// given) and is freed once, even when its parent goes while it is up.
void runPluginAlert(const QString &objectName, const QString &title, const QString &message, QWidget *parent = nullptr);

} // namespace pf
