#pragma once
// Peers that the tests start (servers, proxies) as child processes.
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

namespace pftest {

// A peer ends with the test that started it, also when the test dies on a
// crash or a sanitizer's halt: a peer left running keeps the test's output
// open, and ctest waits for it until the timeout.
inline void endWithTest(QProcess &peer)
{
    peer.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace pftest
