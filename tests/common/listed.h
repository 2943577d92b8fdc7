#pragma once
// A panel lists on a worker and waits a moment for it: a quick listing ends
// inside the call that started it, a slower one (a loaded machine, the
// sanitizers) a little later. These run what lists and wait for its end.
#include "sanitizers.h"

#include "panels/ui/mytableview.h"

#include <QSignalSpy>

namespace pftest {

template <typename Start>
bool listed(pf::MyTableView &p, Start &&start)
{
    QSignalSpy done(&p, &pf::MyTableView::listingFinished);
    start();
    return !done.isEmpty() || done.wait(scaledTimeout(5000));
}

// A refresh of a file system's folder: its rows are applied (or the folder
// is left) when the location changes.
template <typename Start>
bool refreshed(pf::MyTableView &p, Start &&start)
{
    QSignalSpy done(&p, &pf::MyTableView::locationChanged);
    start();
    return !done.isEmpty() || done.wait(scaledTimeout(5000));
}

} // namespace pftest
