#pragma once
// A panel lists on a worker and waits a moment for it: a quick listing ends
// inside the call that started it, a slower one (a loaded machine, the
// sanitizers) a little later. These run what lists and wait for its end.
#include "sanitizers.h"

#include "panels/ui/mytableview.h"

#include <QSignalSpy>

#include <utility>

namespace pftest {

// Runs start and waits for the panel's signal, unless start already gave it.
template <typename Signal, typename Start>
bool signalledBy(pf::MyTableView &p, Signal signal, Start &&start)
{
    QSignalSpy done(&p, signal);
    start();
    return !done.isEmpty() || done.wait(scaledTimeout(5000));
}

template <typename Start>
bool listed(pf::MyTableView &p, Start &&start)
{
    return signalledBy(p, &pf::MyTableView::listingFinished, std::forward<Start>(start));
}

// Shows a local folder, the cursor asked for on `choose`, and waits for its
// listing's end.
inline bool shown(pf::MyTableView &p, const QString &path, const QString &choose = {})
{
    return listed(p, [&] { p.displayLocation(path, choose); });
}

// A refresh of a file system's folder: its rows are applied (or the folder
// is left) when the location changes.
template <typename Start>
bool refreshed(pf::MyTableView &p, Start &&start)
{
    return signalledBy(p, &pf::MyTableView::locationChanged, std::forward<Start>(start));
}

} // namespace pftest
