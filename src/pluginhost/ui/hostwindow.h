#pragma once
// HostWindow: what the plug-in host asks of the main window besides
// MainWindowInterface (frame, active panel, warnings, the parent widget):
// its panels and sides, and showing a place. The main window implements
// it and installs itself with setShared when it is created, so the host
// never names the shell above it. Main thread only.
#include "panels/panelservices.h"

#include <QString>

class QObject;

namespace pf {

class MyTableView;
class SideTabs;

class HostWindow {
public:
    virtual ~HostWindow() = default;

    // The panel of the side that has the focus (nothing before any had it).
    virtual MyTableView *currentPanel() const = 0;
    // The panel across from panel (may be a view tab's view).
    virtual QObject *oppositePanel(QObject *panel) = 0;
    // The tab bars of the side that has the focus and of the other side.
    virtual SideTabs *currentTabView() const = 0;
    virtual SideTabs *inactiveTabView() const = 0;
    // A local folder in the side that has the focus; with fs a place in
    // that file system; revealPath also selects the item.
    virtual void displayLocation(const QString &path) = 0;
    virtual void displayLocation(const QString &path, const FileSystemRef &fs) = 0;
    virtual void revealPath(const QString &path, const FileSystemRef &fs) = 0;

    // The one main window, or nothing before it exists (and in tests).
    static HostWindow *shared() { return slot(); }
    static void setShared(HostWindow *w) { slot() = w; }

private:
    static HostWindow *&slot()
    {
        static HostWindow *s = nullptr;
        return s;
    }
};

} // namespace pf
