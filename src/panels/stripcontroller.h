#pragma once
// A control strip's controller: what a mounted file system answers to
// panelController when it wants a strip (a remote session's controls)
// shown below the panel's list. A panel's tab shows theView(); when the
// same controller is already shown on the other side, the tab asks for a
// copy, so each side has a strip of its own.
#include <QObject>

class QWidget;

namespace pf {

class KSStripController {
public:
    virtual ~KSStripController() = default;
    virtual QWidget *theView() = 0;
    // A new controller of the same kind on the same session; the caller
    // owns it (a QObject, deleted with its view).
    virtual QObject *copyController() = 0;
};

} // namespace pf
