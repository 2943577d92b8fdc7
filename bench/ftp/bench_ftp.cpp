// FTP throughput against curl on the same vsftpd over loopback, in the same
// run: a 1 GiB download and upload, plain and with TLS (AUTH TLS, PROT P;
// curl with --ftp-ssl-reqd). Both sides pay the whole road: connecting,
// logging in, the transfer, the goodbye; curl also its process start.
// Runs alternate who goes first; the median of all runs is printed
// ("throughput" = curl's time / ours: 1.0 is as fast as curl).
// Also the parse of a 100,000-line UNIX listing (milliseconds, median).
// Fixtures live in $PF_BENCH_FIXTURES (default /tmp/paneflux-bench-ftp);
// the size is $PF_BENCH_BIG_MIB (default 1024).
#include "filesystems/ftp/ftpparser.h"
#include "filesystems/ftp/ftpsession.h"

#include "benchservers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace pf;

namespace {

using namespace pf::bench;

QString fixtureDir()
{
    // "root" is the folder vsftpd serves, "local" holds the client's side of each transfer, and
    // "empty" is only named as vsftpd's secure_chroot_dir.
    return fixtures(QStringLiteral("/tmp/paneflux-bench-ftp"),
                    {QStringLiteral("root"), QStringLiteral("local"), QStringLiteral("empty")});
}
QString fixture(const QString &name) { return fixtureDir() + QLatin1Char('/') + name; }

// vsftpd (anonymous, writable root) on a free port, TLS optional.
class Server {
public:
    // Writes a configuration for a port picked at run time, starts vsftpd with it and returns
    // after waiting for the port, so a caller can connect as soon as the object exists.
    explicit Server(bool tls)
    {
        port = freePort();
        // background=NO keeps vsftpd in the foreground: proc is then the listening server itself,
        // and killing it in the destructor really ends it. run_as_launching_user=YES lets the
        // benchmark run without root. no_anon_password=YES is why the login can pass an empty
        // password.
        QByteArray c = "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\nlisten_port="
                       + QByteArray::number(port)
                       + "\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
                         "anon_other_write_enable=YES\nno_anon_password=YES\nanon_umask=022\nanon_root="
                       + QFile::encodeName(fixture(QStringLiteral("root")))
                       + "\nallow_writeable_chroot=YES\nrun_as_launching_user=YES\nseccomp_sandbox=NO\nisolate=NO\n"
                         "isolate_network=NO\npasv_address=127.0.0.1\nconnect_from_port_20=NO\nxferlog_enable=NO\n"
                         "secure_chroot_dir="
                       + QFile::encodeName(fixture(QStringLiteral("empty"))) + "\n";
        // The two force_ settings refuse an anonymous login or data connection without TLS, so a
        // client cannot silently measure a plain transfer. With require_ssl_reuse a data
        // connection must resume the TLS session of the control connection, or the server rejects
        // it.
        if (tls)
            c += "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                 "require_ssl_reuse=YES\nrsa_cert_file="
                 + QFile::encodeName(fixture(QStringLiteral("srv.pem"))) + "\nrsa_private_key_file="
                 + QFile::encodeName(fixture(QStringLiteral("srv.key"))) + "\n";
        QFile f(fixture(tls ? QStringLiteral("tls.conf") : QStringLiteral("plain.conf")));
        f.open(QIODevice::WriteOnly);
        f.write(c);
        // Closing flushes the buffered text to disk; vsftpd reads the file as soon as it starts.
        f.close();
        proc.start(QStringLiteral("/usr/sbin/vsftpd"), {f.fileName()});
        proc.waitForStarted();
        // waitForStarted only tells that the process runs, not that it listens yet.
        waitForServer(port, false);
    }
    ~Server()
    {
        // Runs before the member proc is destroyed; waiting after the kill reaps the process, so
        // QProcess is not torn down with a live child.
        proc.kill();
        proc.waitForFinished();
    }
    int port = 0;
    QProcess proc;
};

// Makes the payload and the certificates, once per process however many benchmarks call it. The
// files stay on disk for later runs.
void prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString big = fixture(QStringLiteral("root/big.bin"));
    // A missing file has size 0 and so is made here too. The M of head is 1048576 bytes, the same
    // unit as in the check: 1024 gives 1073741824 bytes on both sides. With another unit the file
    // would be made again on every run.
    if (QFileInfo(big).size() != qint64(bigMiB()) * 1048576)
        shell(QStringLiteral("head -c %1M /dev/urandom > '%2'").arg(bigMiB()).arg(big));
    shell(QStringLiteral("cp '%1' '%2'").arg(big, fixture(QStringLiteral("local/up.bin"))));
    if (!QFile::exists(fixture(QStringLiteral("srv.pem")))) {
        const QString d = fixtureDir();
        shell(QStringLiteral("cd '%1' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                             "-subj /CN=BenchCA 2>/dev/null && openssl req -new -newkey rsa:2048 -nodes -keyout srv.key "
                             "-out srv.csr -subj /CN=localhost 2>/dev/null && printf 'subjectAltName=DNS:localhost\\n' > ext "
                             "&& openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                             "-out srv.pem -extfile ext 2>/dev/null")
                  .arg(d));
    }
    // OpenSSL's default trust lookup reads this variable. It is set outside the branch above
    // because a run that finds the certificates already made needs it as well; curl gets the same
    // CA through --cacert.
    qputenv("SSL_CERT_FILE", QFile::encodeName(fixture(QStringLiteral("ca.pem"))));
}

// Seconds for one whole session on our side, from before the session object is made until after
// the goodbye. A failure aborts the program, so no failed run enters the median.
double oursOnce(int port, bool tls, bool upload)
{
    const auto t0 = Clock::now();
    FTPSession s;
    s.setUsesSSL(tls);
    if (s.loginToHost(QStringLiteral("localhost"), port, QString(), QStringLiteral("anonymous"), QString(),
                      FTPSession::Passive)
        != 0)
        qFatal("login failed: %s", qPrintable(s.lastError()));
    int rc;
    if (upload) {
        rc = s.uploadFileTo(QStringLiteral("up.bin"), fixture(QStringLiteral("local/up.bin")), nullptr);
    } else {
        // Creates the target as an empty file, or truncates an old one; the temporary QFile closes
        // it again at the end of the statement.
        const QString out = fixture(QStringLiteral("local/down.bin"));
        QFile(out).open(QIODevice::WriteOnly);
        rc = s.downloadFileFrom(QStringLiteral("big.bin"), out, nullptr);
    }
    if (rc != 0)
        qFatal("transfer failed: %s", qPrintable(s.lastError()));
    // Must come before the clock is read, or the goodbye would be missing from our time.
    s.terminateSession();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double curlOnce(int port, bool tls, bool upload)
{
    const QString tlsArgs = tls ? QStringLiteral("--ftp-ssl-reqd --cacert '%1' ").arg(fixture(QStringLiteral("ca.pem")))
                                : QString();
    const QString cmd = upload ? QStringLiteral("curl -sS %1-T '%2' ftp://localhost:%3/up.bin")
                                     .arg(tlsArgs, fixture(QStringLiteral("local/up.bin")))
                                     .arg(port)
                               : QStringLiteral("curl -sS %1-o '%2' ftp://localhost:%3/big.bin")
                                     .arg(tlsArgs, fixture(QStringLiteral("local/down.bin")))
                                     .arg(port);
    // Started after the command is built, so only running it counts.
    const auto t0 = Clock::now();
    if (!shell(cmd))
        qFatal("curl failed");
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void transfer(benchmark::State &state, bool tls, bool upload)
{
    // Has to run before the server is made: the TLS configuration names certificate files that
    // prepare() creates.
    prepare();
    Server server(tls);
    // Both sides' copies are checked against their source after each run.
    const QString source = fixture(upload ? QStringLiteral("local/up.bin") : QStringLiteral("root/big.bin"));
    const QString copy = fixture(upload ? QStringLiteral("root/up.bin") : QStringLiteral("local/down.bin"));
    // The seconds are already measured when this is called, so comparing the files adds nothing to
    // either side's time.
    const auto checked = [&](double seconds) {
        verifyCopy(source, copy);
        return seconds;
    };
    alternate(
        state, "curl_s", [&] { return checked(oursOnce(server.port, tls, upload)); },
        [&] { return checked(curlOnce(server.port, tls, upload)); },
        [] {
            // Both outputs go, whatever the direction, so a leftover copy cannot pass the check
            // for a run that wrote nothing. Removing a missing file merely returns false.
            QFile::remove(fixture(QStringLiteral("local/down.bin")));
            QFile::remove(fixture(QStringLiteral("root/up.bin")));
        });
}

// The flags are tls, then upload.
void BM_DownloadPlain(benchmark::State &s) { transfer(s, false, false); }
void BM_UploadPlain(benchmark::State &s) { transfer(s, false, true); }
void BM_DownloadTLS(benchmark::State &s) { transfer(s, true, false); }
void BM_UploadTLS(benchmark::State &s) { transfer(s, true, true); }

void BM_ParseUnixListing(benchmark::State &state)
{
    QString text;
    text.reserve(100000 * 64);
    // Listings open with this line; it is not an entry, and the count check below fails if the
    // parser makes one of it.
    text += QStringLiteral("total 100000\r\n");
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 100000; ++i) {
        // Alternates the two date forms of ls, a time of day for recent files and a year for older
        // ones, so the parser meets both equally often.
        const bool recent = i % 2;
        // For i = 13 the line is "-rw-r--r-- 1 owner6 group 102947 Feb 14 13:13 file-13.dat", for
        // i = 20 "drwxr-xr-x 1 owner6 group 158380 Sep 21 2020 file-20.dat". Days stay within 1 to
        // 28, so they are valid in every month.
        text += QStringLiteral("%1 1 owner%2 group %3 %4 %5 %6 file-%7.dat\r\n")
                    .arg(i % 10 == 0 ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--"))
                    .arg(i % 7)
                    .arg(quint64(i) * 7919)
                    .arg(QLatin1String(months[i % 12]))
                    .arg(i % 28 + 1)
                    .arg(recent ? QStringLiteral("%1:%2").arg(i % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))
                                : QString::number(2000 + i % 25))
                    .arg(i);
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto entries = ftp::FTPParser::defaultParser().simpleParseListFromFTPString(text, ftp::SystemUnix);
        // Read before the count check, so only the parse is timed, not the building of the text or
        // the freeing of the entries.
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (entries.size() != 100000)
            qFatal("parsed %zu entries", entries.size());
        benchmark::DoNotOptimize(entries);
        ms.push_back(s * 1000);
        // UseManualTime takes each iteration's time from here.
        state.SetIterationTime(s);
    }
    state.counters["median_ms"] = median(ms);
}

} // namespace

BENCHMARK(BM_ParseUnixListing)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);
// Four rounds, an even number, let each side go first equally often.
BENCHMARK(BM_DownloadPlain)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadPlain)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadTLS)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadTLS)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own --benchmark_ flags out of argv; they decide which of the benchmarks
    // registered above run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
