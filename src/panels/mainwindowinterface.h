#pragma once
// What other subsystems ask of the main window (PfWindow implements it and
// is installed with setShared when it is created). Main thread only.
#include <QRect>
#include <QString>

class QWidget;

namespace pf {

class PanelInterface;

class MainWindowInterface {
public:
    virtual ~MainWindowInterface() = default;

    // The window's frame; operation windows and dialogs are placed over it.
    virtual QRect frame() const = 0;
    // The file panel that had the focus last (nothing before any had it).
    virtual PanelInterface *activePanel() const = 0;
    // Shows a fading warning centred over the main window.
    virtual void fireWarning(const QString &text) = 0;
    // The main window's widget, the parent of sheets.
    virtual QWidget *window() const = 0;

    // The one main window, or nothing before it exists (and in tests).
    static MainWindowInterface *shared() { return slot(); }
    static void setShared(MainWindowInterface *w) { slot() = w; }

private:
    static MainWindowInterface *&slot()
    {
        static MainWindowInterface *s = nullptr;
        return s;
    }
};

} // namespace pf
