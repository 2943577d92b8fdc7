// SFTP throughput against OpenSSH's sftp client on the same sshd, with the
// same cipher, in the same run: a 1 GiB download and upload over loopback.
// Both sides pay the whole road: starting ssh, the key exchange, the
// password through an askpass program, the transfer and the goodbye.
// Runs alternate who goes first; the median of all runs is printed
// ("throughput" = sftp's time / ours: 1.0 is as fast as sftp).
//
// With 5 ms and 25 ms of added delay the benchmark runs itself again inside
// a network namespace of its own with tc netem on its loopback. Where the
// kernel has no netem, a relay in the benchmark carries both clients'
// connections to sshd and holds every byte back for the delay in each
// direction (the same round trip as netem on lo); it says which it used.
//
// sshd needs a password user: it runs in a mount namespace with private
// copies of the user databases (root only, as the tests do). Fixtures live
// in $PF_BENCH_FIXTURES (default /tmp/paneflux-bench-sftp); the size is
// $PF_BENCH_BIG_MIB (default 1024), the runs per side $PF_BENCH_RUNS
// (default 4); the window of our client can be set with $PF_BENCH_WINDOW
// (requests) and $PF_BENCH_CHUNK (bytes).
#include "filesystems/sftp/sftpsession.h"
#include "filesystems/sftp/sshconnection.h"

#include "benchservers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pf;

namespace {

using namespace pf::bench;
const QString kUser = QStringLiteral("pfbench");
const QString kPassword = QStringLiteral("bench pass");
const char *kCipher = "aes128-gcm@openssh.com";

QString fixtureDir()
{
    return fixtures(QStringLiteral("/tmp/paneflux-bench-sftp"), {QStringLiteral("home"), QStringLiteral("local")});
}
QString fixture(const QString &name) { return fixtureDir() + QLatin1Char('/') + name; }

QStringList clientOptions()
{
    return {QStringLiteral("-F"), QStringLiteral("/dev/null"),
            QStringLiteral("-oUserKnownHostsFile=") + fixture(QStringLiteral("known_hosts")),
            QStringLiteral("-oGlobalKnownHostsFile=/dev/null"), QStringLiteral("-oCiphers=") + QLatin1String(kCipher),
            QStringLiteral("-oCheckHostIP=no")};
}


// A TCP relay on loopback that delays every byte by a fixed time in each
// direction. One reader and one writer per direction; the reader stamps
// what it reads with its due time, the writer sends it when due. At most
// kHeld bytes wait per direction (the reader then waits), like a queue
// limit.
class DelayRelay {
public:
    DelayRelay(int targetPort, int delayMs) : m_target(targetPort), m_delay(std::chrono::milliseconds(delayMs))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            qFatal("relay: cannot listen");
        port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { accept(); });
    }
    ~DelayRelay()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_acceptor.join();
        for (std::thread &t : m_pumps)
            t.join();
    }
    int port = 0;

private:
    static constexpr size_t kHeld = 64u << 20;
    struct Piece {
        Clock::time_point due;
        std::vector<char> bytes; // empty: end of stream
    };
    struct Direction {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Piece> pieces;
        size_t held = 0;
        bool dead = false; // the writer's side is gone
    };

    void accept()
    {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(m_target));
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            const int one = 1;
            for (int fd : {client, server})
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto up = std::make_shared<Direction>();
            auto down = std::make_shared<Direction>();
            auto done = std::make_shared<std::atomic<int>>(0);
            auto closeBoth = [client, server, done] {
                if (done->fetch_add(1) == 3) {
                    ::close(client);
                    ::close(server);
                }
            };
            m_pumps.emplace_back([=, this] { read(client, *up); closeBoth(); });
            m_pumps.emplace_back([=, this] { write(server, *up); closeBoth(); });
            m_pumps.emplace_back([=, this] { read(server, *down); closeBoth(); });
            m_pumps.emplace_back([=, this] { write(client, *down); closeBoth(); });
        }
    }
    void read(int fd, Direction &d)
    {
        for (;;) {
            std::vector<char> buf(256 * 1024);
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            buf.resize(n > 0 ? size_t(n) : 0);
            std::unique_lock lock(d.mutex);
            d.changed.wait(lock, [&] { return d.held < kHeld || d.dead; });
            if (d.dead)
                return;
            d.held += buf.size();
            const bool end = buf.empty();
            d.pieces.push_back({Clock::now() + m_delay, std::move(buf)});
            d.changed.notify_all();
            if (end)
                return;
        }
    }
    void write(int fd, Direction &d)
    {
        for (;;) {
            Piece piece;
            {
                std::unique_lock lock(d.mutex);
                d.changed.wait(lock, [&] { return !d.pieces.empty(); });
                const Clock::time_point due = d.pieces.front().due;
                while (Clock::now() < due)
                    d.changed.wait_until(lock, due);
                piece = std::move(d.pieces.front());
                d.pieces.pop_front();
            }
            if (piece.bytes.empty()) {
                ::shutdown(fd, SHUT_WR);
                return;
            }
            size_t done = 0;
            while (done < piece.bytes.size()) {
                const ssize_t w = ::send(fd, piece.bytes.data() + done, piece.bytes.size() - done, MSG_NOSIGNAL);
                if (w <= 0 && errno != EINTR) {
                    // The far side is gone: drop what is left of this direction.
                    std::lock_guard lock(d.mutex);
                    d.pieces.clear();
                    d.held = 0;
                    d.dead = true;
                    d.changed.notify_all();
                    return;
                }
                if (w > 0)
                    done += size_t(w);
            }
            std::lock_guard lock(d.mutex);
            d.held -= piece.bytes.size();
            d.changed.notify_all();
        }
    }

    int m_target;
    Clock::duration m_delay;
    int m_listen = -1;
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps;
};

int g_relayDelayMs = 0; // set when the kernel has no netem

class Sshd {
public:
    Sshd()
    {
        port = freePort();
        const QString d = fixtureDir();
        QFile conf(fixture(QStringLiteral("sshd_config")));
        conf.open(QIODevice::WriteOnly);
        conf.write("Port " + QByteArray::number(port) + "\nListenAddress 127.0.0.1\nHostKey " + QFile::encodeName(d)
                   + "/hostkey\nPidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                     "PubkeyAuthentication no\nStrictModes no\nUseDNS no\nLogLevel ERROR\nCiphers "
                   + kCipher + "\nSubsystem sftp /usr/lib/openssh/sftp-server\n");
        conf.close();
        const QString script = QStringLiteral(
            "mount --bind '%1/passwd' /etc/passwd && mount --bind '%1/group' /etc/group && "
            "mount --bind '%1/shadow' /etc/shadow && mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && "
            "exec /usr/sbin/sshd -D -e -f '%1/sshd_config'").arg(d);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
        if (!waitForServer(port, true))
            qFatal("sshd did not start");
        if (g_relayDelayMs > 0) {
            relay = std::make_unique<DelayRelay>(port, g_relayDelayMs);
            port = relay->port;
        }
    }
    ~Sshd()
    {
        proc.terminate();
        proc.waitForFinished();
        relay.reset();
    }
    int port = 0; // where clients connect: sshd, or the relay before it
    QProcess proc;
    std::unique_ptr<DelayRelay> relay;
};

void prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (::geteuid() != 0)
        qFatal("the SFTP benchmark runs sshd with a password user: it needs root");
    const QString d = fixtureDir();
    const QString big = fixture(QStringLiteral("home/big.bin"));
    if (QFileInfo(big).size() != qint64(bigMiB()) * 1048576)
        shell(QStringLiteral("head -c %1M /dev/urandom > '%2'").arg(bigMiB()).arg(big));
    const QString up = fixture(QStringLiteral("local/up.bin"));
    if (QFileInfo(up).size() != QFileInfo(big).size())
        shell(QStringLiteral("cp '%1' '%2'").arg(big, up));
    shell(QStringLiteral("chown -R 4343:4343 '%1/home' && chmod 755 '%1'").arg(d));
    if (!QFile::exists(fixture(QStringLiteral("hostkey"))))
        shell(QStringLiteral("ssh-keygen -q -t ed25519 -N '' -f '%1/hostkey'").arg(d));
    shell(QStringLiteral("cp /etc/passwd '%1/passwd' && cp /etc/group '%1/group' && cp /etc/shadow '%1/shadow' && "
                         "echo 'pfbench:x:4343:4343::%1/home:/bin/sh' >> '%1/passwd' && "
                         "echo 'pfbench:x:4343:' >> '%1/group' && "
                         "echo \"pfbench:$(openssl passwd -6 -salt pfbench '%2'):19000:0:99999:7:::\" >> '%1/shadow'")
              .arg(d, kPassword));
    // The reference client's askpass: prints the password.
    QFile pw(fixture(QStringLiteral("askpass.sh")));
    pw.open(QIODevice::WriteOnly);
    pw.write("#!/bin/sh\necho '" + kPassword.toUtf8() + "'\n");
    pw.close();
    pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    sftp::SSHConnection::setAskpassProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../PassGetter"));
    // The fixtures' writing is over before the first run is timed.
    ::sync();
}

void trustHost(int port)
{
    QFile pub(fixture(QStringLiteral("hostkey.pub")));
    pub.open(QIODevice::ReadOnly);
    const QList<QByteArray> parts = pub.readAll().trimmed().split(' ');
    QFile known(fixture(QStringLiteral("known_hosts")));
    known.open(QIODevice::WriteOnly | QIODevice::Truncate);
    known.write("[127.0.0.1]:" + QByteArray::number(port) + ' ' + parts.value(0) + ' ' + parts.value(1) + '\n');
}

double oursOnce(int port, bool upload)
{
    const auto t0 = Clock::now();
    SFTPSession s;
    s.setExtraSshOptions(clientOptions());
    const int window = qEnvironmentVariableIntValue("PF_BENCH_WINDOW");
    const int chunk = qEnvironmentVariableIntValue("PF_BENCH_CHUNK");
    if (window > 0 || chunk > 0)
        s.setWindow(window > 0 ? window : 64, chunk > 0 ? quint32(chunk) : 32768, chunk > 0 ? quint32(chunk) : 32768);
    if (s.loginToHost(QStringLiteral("127.0.0.1"), port, QString(), kUser, kPassword, 2) != 0)
        qFatal("login failed: %s", qPrintable(s.lastError()));
    const QString home = s.currentDirectory();
    int rc;
    if (upload) {
        rc = s.uploadFileTo(home + QStringLiteral("/up.bin"), fixture(QStringLiteral("local/up.bin")), nullptr);
    } else {
        const QString out = fixture(QStringLiteral("local/down.bin"));
        QFile(out).open(QIODevice::WriteOnly);
        rc = s.downloadFileFrom(home + QStringLiteral("/big.bin"), out, nullptr);
    }
    if (rc != 0)
        qFatal("transfer failed: %s", qPrintable(s.lastError()));
    s.terminateSession();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double sftpOnce(int port, bool upload)
{
    const QString command = upload ? QStringLiteral("put '%1' up.bin").arg(fixture(QStringLiteral("local/up.bin")))
                                   : QStringLiteral("get big.bin '%1'").arg(fixture(QStringLiteral("local/down.bin")));
    QString options;
    for (const QString &o : clientOptions())
        options += QLatin1Char('\'') + o + QStringLiteral("' ");
    const QString cmd = QStringLiteral("echo \"%1\" | SSH_ASKPASS='%2' SSH_ASKPASS_REQUIRE=force setsid -w sftp -q %3"
                                       "-P %4 %5@127.0.0.1 > /dev/null")
                            .arg(command, fixture(QStringLiteral("askpass.sh")), options)
                            .arg(port)
                            .arg(kUser);
    const auto t0 = Clock::now();
    if (!shell(cmd))
        qFatal("sftp failed");
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void transfer(benchmark::State &state, bool upload)
{
    prepare();
    Sshd server;
    trustHost(server.port);
    // Both sides' copies are checked against their source after each run.
    const QString source = fixture(upload ? QStringLiteral("local/up.bin") : QStringLiteral("home/big.bin"));
    const QString copy = fixture(upload ? QStringLiteral("home/up.bin") : QStringLiteral("local/down.bin"));
    const auto checked = [&](double seconds) {
        verifyCopy(source, copy);
        return seconds;
    };
    alternate(
        state, "sftp_s", [&] { return checked(oursOnce(server.port, upload)); },
        [&] { return checked(sftpOnce(server.port, upload)); },
        [] {
            QFile::remove(fixture(QStringLiteral("local/down.bin")));
            QFile::remove(fixture(QStringLiteral("home/up.bin")));
        });
}

void BM_Download(benchmark::State &s) { transfer(s, false); }
void BM_Upload(benchmark::State &s) { transfer(s, true); }

// Inside a network namespace of our own: loopback up with the delay added.
bool enterDelayedNetwork(int ms, QString *why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("cannot make a network namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    QProcess up;
    up.setProcessChannelMode(QProcess::MergedChannels);
    up.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                         QStringLiteral("ip link set lo up && tc qdisc add dev lo root netem delay %1ms")
                                             .arg(ms)});
    up.waitForFinished();
    if (up.exitCode() != 0) {
        *why = QString::fromLocal8Bit(up.readAll()).trimmed();
        return false;
    }
    return true;
}

} // namespace


int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("pf.*.debug=false\npf.*.info=false"));
    const int delay = qEnvironmentVariableIntValue("PF_BENCH_DELAY_MS");
    if (delay > 0) {
        QString why;
        if (enterDelayedNetwork(delay, &why)) {
            printf("== %d ms of added delay (netem on lo in a network namespace)\n", delay);
        } else {
            g_relayDelayMs = delay;
            printf("== %d ms of added delay each way by a relay in the benchmark (tc netem: %s)\n", delay,
                   qPrintable(why));
        }
        fflush(stdout);
    }
    // Runs per side: $PF_BENCH_RUNS (default 4).
    const int asked = qEnvironmentVariableIntValue("PF_BENCH_RUNS");
    const int runs = asked > 0 ? asked : 4;
    for (auto [name, fn] : {std::pair{"BM_Download", &BM_Download}, std::pair{"BM_Upload", &BM_Upload}})
        benchmark::RegisterBenchmark(name, fn)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (delay == 0 && qEnvironmentVariableIsEmpty("PF_BENCH_NO_DELAYS")) {
        for (int ms : {5, 25}) {
            QProcess again;
            again.setProcessChannelMode(QProcess::ForwardedChannels);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PF_BENCH_DELAY_MS"), QString::number(ms));
            again.setProcessEnvironment(env);
            QStringList args;
            for (int i = 1; i < argc; ++i)
                args << QString::fromLocal8Bit(argv[i]);
            again.start(QCoreApplication::applicationFilePath(), args);
            again.waitForFinished(-1);
        }
    }
    return 0;
}
