#pragma once
// Timing a program as a whole process, the same way for our side and for
// the tool it is compared with: the clock starts before the process is
// spawned (no shell in between) and stops when it has been reaped, so its
// loading, static initialisers and exit are on the clock on both sides. The
// output goes into a pipe that is drained (kept when asked), as a program
// reading a listing would. Also: the load of the machine, and a summary of
// rounds (median and range).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace pf::bench {

struct ProcessRun {
    double wall = 0; // seconds from before the spawn to after the reap
    double cpu = 0;  // the child's user + system seconds
    bool ok = false; // spawned and exited with status 0
    size_t lines = 0;
    qint64 bytes = 0;
    QByteArray output; // only when kept
};

// Runs argv (argv[0] looked up on PATH) with stdin and stderr on /dev/null.
inline ProcessRun runProcess(const QStringList &argv, bool keepOutput = false)
{
    ProcessRun r;
    std::vector<QByteArray> args;
    for (const QString &a : argv)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> cargs;
    for (QByteArray &a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return r;
    }
    static thread_local std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        r.lines += size_t(std::count(buf.data(), buf.data() + n, '\n'));
        r.bytes += n;
        if (keepOutput)
            r.output.append(buf.data(), n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage ru {};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The three load averages, as /proc/loadavg gives them.
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return {v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2, v.front(), v.back()};
}

} // namespace pf::bench
