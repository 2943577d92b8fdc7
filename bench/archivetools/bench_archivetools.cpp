// Compressing a tree of mixed files to tar.gz and to zip through the
// archiver runner, against the same tools run from the shell on the same
// warm tree in the same run. Rounds alternate which side goes first; every
// round counts and the medians are printed with their ratio. The shell's
// side runs the same commands (tar, then gzip of the tar file, for tar.gz;
// zip -r -y for zip); `tar -czf` is printed beside them for comparison.
//
// PF_BENCH_DIR: where the tree goes (default: the temporary folder).
// PF_BENCH_MB: size of the tree in MiB (default 1024).
// PF_BENCH_ROUNDS: rounds (default 3).
#include "filesystems/archivetools/archivers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct NoFeedback : pf::ToolFeedback {
    void openProgress(const QString &, std::function<void()>) override {}
    void setCurrentString(const QString &) override {}
    void setPercentString(const QString &) override {}
    void setComplimentString(const QString &) override {}
    void setMaxValue(double) override {}
    void setValue(double) override {}
    void closeProgress() override {}
    int displayError(const QString &text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        return 1;
    }
    void alert(const QString &, const QString &) override {}
};

// Text-like files (compressible) and random ones, 4 KiB to 8 MiB, in
// folders of 50.
void makeTree(const QString &root, qint64 bytes)
{
    QRandomGenerator rng(42);
    const QByteArray words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";
    qint64 made = 0;
    int n = 0;
    while (made < bytes) {
        const QString folder = root + QStringLiteral("/d%1").arg(n / 50);
        QDir().mkpath(folder);
        const qint64 size = std::min<qint64>(bytes - made, qint64(4096) << rng.bounded(12));
        QByteArray data;
        data.reserve(size);
        if (n % 2) {
            data.resize(size);
            rng.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
        } else {
            while (data.size() < size)
                data += words.mid(rng.bounded(20)) + QByteArray::number(rng.generate());
            data.truncate(size);
        }
        QFile f(folder + QStringLiteral("/file%1.%2").arg(n).arg(n % 2 ? "bin" : "txt"));
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
        made += size;
        ++n;
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double shell(const QString &dir, const QString &script)
{
    QElapsedTimer t;
    t.start();
    QProcess sh;
    sh.setWorkingDirectory(dir);
    // In a session of its own, as the runner starts its tools: with the
    // kernel's per-session scheduling groups the two sides get the same share
    // of a loaded machine.
    sh.start(QStringLiteral("/usr/bin/setsid"), {QStringLiteral("-w"), QStringLiteral("/bin/bash"), QStringLiteral("-c"), script});
    sh.waitForFinished(-1);
    if (sh.exitCode() != 0)
        std::fprintf(stderr, "shell failed: %s\n", sh.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e6;
}

double ours(pf::ArchiveFormat format, const QString &tree, const QString &archive)
{
    NoFeedback fb;
    QElapsedTimer t;
    t.start();
    const auto status = pf::createArchiveWith(format, {QFile::encodeName(tree)}, QFile::encodeName(archive), &fb);
    const double ms = t.nsecsElapsed() / 1e6;
    if (status != pf::RunStatus::Finished)
        std::fprintf(stderr, "runner failed\n");
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = qEnvironmentVariableIsSet("PF_BENCH_DIR") ? qEnvironmentVariable("PF_BENCH_DIR") : QDir::tempPath();
    const qint64 mb = qEnvironmentVariableIntValue("PF_BENCH_MB") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_MB") : 1024;
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") : 3;
    QTemporaryDir dir(base + QStringLiteral("/bench-archivetools-XXXXXX"));
    const QString tree = dir.path() + QStringLiteral("/tree");
    makeTree(tree, mb << 20);
    std::printf("tree: %lld MiB of mixed files, %d rounds\n", mb, rounds);
    // Warm the cache once.
    shell(dir.path(), QStringLiteral("tar -cf /dev/null tree"));

    struct Case {
        const char *name;
        pf::ArchiveFormat format;
        QString ext;
        QString reference;
    };
    const Case cases[] = {
        {"tar.gz", pf::ArchiveFormat::Tgz, QStringLiteral("tgz"),
         QStringLiteral("tar -cvf ref.tar tree >/dev/null && gzip -c -n < ref.tar > ref.tar1 && rm ref.tar && mv ref.tar1 ref.tgz")},
        {"zip", pf::ArchiveFormat::Zip, QStringLiteral("zip"), QStringLiteral("zip -r -y ref.zip tree >/dev/null")},
    };
    for (const Case &c : cases) {
        std::vector<double> a, b, single;
        for (int r = 0; r < rounds; ++r) {
            const QString archive = dir.path() + QStringLiteral("/ours.") + c.ext;
            auto runOurs = [&] { a.push_back(ours(c.format, tree, archive)); };
            auto runShell = [&] { b.push_back(shell(dir.path(), c.reference)); };
            if (r % 2) {
                runShell();
                runOurs();
            } else {
                runOurs();
                runShell();
            }
            QFile::remove(archive);
            QFile::remove(dir.path() + QStringLiteral("/ref.") + c.ext);
            if (c.format == pf::ArchiveFormat::Tgz) {
                single.push_back(shell(dir.path(), QStringLiteral("tar -czf ref1.tgz tree && rm ref1.tgz")));
            }
        }
        std::printf("%-7s runner %9.1f ms   shell %9.1f ms   ratio %.3f\n", c.name, median(a), median(b),
                    median(a) / median(b));
        if (!single.empty())
            std::printf("        (tar -czf in one pass: %.1f ms)\n", median(single));
        std::fflush(stdout);
    }
    return 0;
}
