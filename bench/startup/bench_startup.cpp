// Start-up time of Paneflux: from process start to the main window painted,
// as a ratio to a plain Qt window with a menu bar and two lists started the
// same way. Each run gets a fresh private HOME (first start: no saved tabs)
// or one with two saved tabs per side. Runs on the platform the environment
// gives (bench/startup/xvfb.sh runs it under Xvfb).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}

// Milliseconds from starting the program to its "painted" line; -1 on failure.
double startOnce(const QString &program, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("PANEFLUX_EXIT_AFTER_PAINT", "1");
    p.setProcessEnvironment(env);
    const qint64 start = nowNs();
    p.start(program, {});
    if (!p.waitForFinished(20000))
        return -1;
    const QByteArray out = p.readAllStandardOutput();
    const int at = out.indexOf("painted ");
    if (at < 0)
        return -1;
    const qint64 painted = out.mid(at + 8).trimmed().toLongLong();
    return double(painted - start) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString makeHome(QTemporaryDir &dir, bool savedTabs)
{
    const QString home = dir.path();
    for (const char *sub : {"/.config/paneflux", "/.local/share", "/.cache", "/run", "/a", "/b"})
        QDir().mkpath(home + sub);
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (savedTabs) {
        QFile f(home + "/.config/paneflux/Paneflux.json");
        if (f.open(QIODevice::WriteOnly)) {
            auto tab = [&](const QString &p) {
                return QStringLiteral(R"({"TabTitle":"t","IsLocked":false,"RepresentedObject":"%1","ListMode":1,"Sizes":{},"SelectorName":"displayLocation:"})")
                    .arg(p);
            };
            f.write(QStringLiteral(R"({"LeftTabs":[%1,%2,0],"RightTabs":[%3,%4,0]})")
                        .arg(tab(home), tab(home + "/a"), tab("/usr/share"), tab(home + "/b"))
                        .toUtf8());
        }
    }
    return home;
}

void startup(benchmark::State &state)
{
    const bool savedTabs = state.range(0) != 0;
    std::vector<double> apps, refs, ratios;
    bool refFirst = true;
    for (auto _ : state) {
        // The two programs take turns going first, so neither always
        // starts on a cache the other has just warmed.
        QTemporaryDir a, r;
        double tr = -1, ta = -1;
        if (refFirst) {
            tr = startOnce(PF_REFERENCE_PATH, makeHome(r, false));
            ta = startOnce(PF_APP_PATH, makeHome(a, savedTabs));
        } else {
            ta = startOnce(PF_APP_PATH, makeHome(a, savedTabs));
            tr = startOnce(PF_REFERENCE_PATH, makeHome(r, false));
        }
        refFirst = !refFirst;
        if (ta < 0 || tr < 0) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
        state.SetIterationTime(ta / 1000.0);
        apps.push_back(ta);
        refs.push_back(tr);
        ratios.push_back(ta / tr);
    }
    if (!ratios.empty()) {
        state.counters["paneflux_ms"] = median(apps);
        state.counters["reference_ms"] = median(refs);
        state.counters["ratio"] = median(ratios); // the median of every run's ratio
    }
}
BENCHMARK(startup)->Arg(0)->Arg(1)->ArgName("savedTabs")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
