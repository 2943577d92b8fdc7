#pragma once
// The panels' operations service: starts the transfers on mounted file
// systems (copy out, view, edit, run, copy in, delete) over the main window,
// and shows the wait sheet's error form. Installed once by the application's
// composition. Main thread only.
#include "panels/panelservices.h"

#include <QRect>

namespace pf {

class Operation;

class TransferService : public PanelOperations {
public:
    // The one instance, made on first use; install() makes it the panels'.
    static TransferService &sharedInstance();
    static void install();

    void startTransfer(Transfer kind, const FileSystemRef &fs, const QStringList &paths, const QString &destination,
                       QObject *activePanel, QObject *otherPanel, bool prompt) override;
    void displayError(const QString &error, const QString &title) override;

    // The operation for a kind (not started), or nothing for an unknown kind.
    static Operation *makeOperation(Transfer kind);
    // The frame an operation's window is placed over: the main window's,
    // or the window in front when it is another (the archive info window).
    static QRect frameFor(Transfer kind);
};

} // namespace pf
