#pragma once
// Scripting of the terminal over D-Bus: the service "org.paneflux.Terminal"
// on the user's session bus with one object tree under
// /org/paneflux/Terminal:
//
//   /org/paneflux/Terminal              org.paneflux.Terminal
//       Terminals() -> ao, CurrentTerminal() -> o, SetCurrentTerminal(o),
//       NewWindow() -> o (the new session), LaunchScript(s)
//   /org/paneflux/Terminal/window/<n>   org.paneflux.Terminal.Window
//       Columns() -> i, SetColumns(i), Rows() -> i, SetRows(i),
//       Sessions() -> ao, SessionWithName(s) -> o, SessionWithTty(s) -> o,
//       Select(), Launch(s bookmark) -> o
//   /org/paneflux/Terminal/session/<n>  org.paneflux.Terminal.Session
//       Name() -> s, Tty() -> s, Contents() -> s, Exec(s command),
//       Select(), Write(s text), WriteContentsOfFile(s path), Terminate()
//
// A lookup that finds nothing answers the path "/". Calls from another user
// id than the application's are refused (AccessDenied). Everything runs on
// the main thread.
#include "base/result.h"

#include <QDBusConnection>
#include <QString>

namespace pf {

class TerminalScripting {
public:
    static inline const QString kService = QStringLiteral("org.paneflux.Terminal");
    static inline const QString kPath = QStringLiteral("/org/paneflux/Terminal");

    // Registers the object tree and, when it can, the service name.
    static Result<void> install(QDBusConnection bus = QDBusConnection::sessionBus());
};

} // namespace pf
