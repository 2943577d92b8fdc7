#pragma once
// What the server benchmarks (FTP, SFTP) share: their fixture folder, the
// size of the big file, shell steps, the median of runs, a free loopback
// port, waiting for a server to take connections, and the alternated runs
// of ours against the reference client.
#include <QByteArray>
#include <QDir>
#include <QFile>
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
#include <string>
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
// The one-minute load average (/proc/loadavg), or -1.
inline double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double v = f.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? v : -1;
}

// A transfer counts only when it wrote its source's bytes: the copy is
// compared byte for byte with the source, outside the timed part, and a
// difference (or a missing file) ends the benchmark.
inline void verifyCopy(const QString &source, const QString &copy)
{
    if (!shell(QStringLiteral("cmp -s '%1' '%2'").arg(source, copy)))
        qFatal("the copy %s is not the same as %s", qPrintable(copy), qPrintable(source));
}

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
    // The range of both and the machine's load: a median alone hides a noisy run.
    state.counters["ours_min_s"] = *std::min_element(mine.begin(), mine.end());
    state.counters["ours_max_s"] = *std::max_element(mine.begin(), mine.end());
    state.counters[std::string(referenceName) + "_min"] = *std::min_element(theirs.begin(), theirs.end());
    state.counters[std::string(referenceName) + "_max"] = *std::max_element(theirs.begin(), theirs.end());
    state.counters["load1"] = loadAverage();
    state.counters["throughput"] = median(theirs) / median(mine);
    state.counters["MiB_s"] = bigMiB() / median(mine);
}

} // namespace pf::bench
