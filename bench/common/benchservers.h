#pragma once
// What the server benchmarks (FTP, SFTP) share: their fixture folder, the
// size of the big file, shell steps, the median of runs, a free loopback
// port, waiting for a server to take connections, and the alternated runs
// of ours against the reference client.
#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

namespace pf::bench {

using Clock = std::chrono::steady_clock;

// $PF_BENCH_FIXTURES, else the default; its subfolders made on first use.
inline QString fixtures(const QString &fallback, const QStringList &subfolders)
{
    static const QString dir = [&] {
        const QString d = qEnvironmentVariable("PF_BENCH_FIXTURES", fallback);
        for (const QString &sub : subfolders)
            QDir().mkpath(d + QLatin1Char('/') + sub);
        return d;
    }();
    return dir;
}

// The big file's size in MiB: $PF_BENCH_BIG_MIB (default 1024).
inline int bigMiB()
{
    const int v = qEnvironmentVariableIntValue("PF_BENCH_BIG_MIB");
    return v > 0 ? v : 1024;
}

inline bool shell(const QString &command)
{
    const bool ok = std::system(command.toLocal8Bit().constData()) == 0;
    if (!ok)
        qWarning("command failed: %s", qPrintable(command));
    return ok;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A port on 127.0.0.1 that nothing listens on now.
inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Waits up to about 15 s until the server on the port takes a connection
// (and, with greets, says something first).
inline bool waitForServer(int port, bool greets)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (s.waitForConnected(200) && (!greets || s.waitForReadyRead(1000)))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Seconds one call takes.
inline double timed(const std::function<void()> &run)
{
    const auto t0 = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs ours and the reference once per iteration, alternating who goes
// first, with cleanup before and after each; records the medians and the
// throughput (reference time / ours: 1.0 is as fast as the reference).
inline void alternate(benchmark::State &state, const char *referenceName, const std::function<double()> &ours,
                      const std::function<double()> &reference, const std::function<void()> &cleanup)
{
    std::vector<double> mine, theirs;
    bool oursFirst = true;
    for (auto _ : state) {
        cleanup();
        if (oursFirst) {
            mine.push_back(ours());
            cleanup();
            theirs.push_back(reference());
        } else {
            theirs.push_back(reference());
            cleanup();
            mine.push_back(ours());
        }
        cleanup();
        oursFirst = !oursFirst;
        state.SetIterationTime(mine.back());
    }
    state.counters["ours_s"] = median(mine);
    state.counters[referenceName] = median(theirs);
    state.counters["throughput"] = median(theirs) / median(mine);
    state.counters["MiB_s"] = bigMiB() / median(mine);
}

} // namespace pf::bench
