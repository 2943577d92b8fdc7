#pragma once
// The application's composition: the one place that installs the services
// the subsystems reach each other through. See composition.cpp for the
// order and for what each installs.

namespace pf::Composition {

// Installs every service, in the documented order. Main thread, once, after
// the QApplication exists and before the main window is created. Tests that
// go through the real application call it too.
void installServices();

} // namespace pf::Composition
