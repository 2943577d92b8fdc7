#pragma once
// What the main window's find field and Search item need of the file search
// window. The file search installs its own; until then `current()` is null
// and the window says that file search is not available. Main thread only.
#include <QByteArray>
#include <QString>

class QWidget;

namespace pf {

class FileSearchHost {
public:
    virtual ~FileSearchHost() = default;
    virtual bool isSearching() const = 0;
    // Opens the search window on a folder (its exact bytes; empty: none)
    // and brings it forward.
    virtual void startSearchForPanel(const QByteArray &folder, QWidget *window) = 0;
    // The same, then searches for text as the window's start button does.
    virtual void startSearchForPanel(const QByteArray &folder, QWidget *window, const QString &text) = 0;
    virtual void stopSearching() = 0;
    virtual void orderFront() = 0;

    static FileSearchHost *current() { return slot(); }
    static void setCurrent(FileSearchHost *host) { slot() = host; } // not owned. Main thread

private:
    static FileSearchHost *&slot()
    {
        static FileSearchHost *host = nullptr;
        return host;
    }
};

} // namespace pf
