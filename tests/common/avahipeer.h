#pragma once
// A private Avahi daemon for tests: its own network namespace (loopback
// only, never the machine's interfaces), its own mount namespace (a tmpfs
// over /run/avahi-daemon) and its own system bus in a temporary folder.
// Services are announced with avahi-publish on that bus. The daemon, its bus
// and everything in its PID namespace end with the peer.
//
// start() answers an empty text, or why the daemon cannot run here (no
// root, no namespaces, no avahi-daemon): the test skips with that reason.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace pftest {

class AvahiPeer {
public:
    AvahiPeer() = default;
    AvahiPeer(const AvahiPeer &) = delete;
    AvahiPeer &operator=(const AvahiPeer &) = delete;
    ~AvahiPeer()
    {
        for (auto &p : m_publishers)
            stopProcess(p.get());
        // unshare waits out SIGTERM; when it is killed, its child (the
        // namespace's first process) is killed too, and with it everything
        // in the namespace.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    // Why a private daemon cannot run here; empty when it can be tried.
    static QString whyNot()
    {
        if (geteuid() != 0)
            return QStringLiteral("a private avahi-daemon needs root (network and mount namespaces)");
        for (const char *tool : {"unshare", "avahi-daemon", "avahi-publish", "dbus-daemon", "ip"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
                && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        }
        return {};
    }
    static bool canRun() { return whyNot().isEmpty(); }

    QString start()
    {
        if (const QString why = whyNot(); !why.isEmpty())
            return why;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString dir = m_dir.path();
        writeFile(dir + QStringLiteral("/bus.conf"), QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>system</type>\n"
            "  <listen>unix:path=%1/bus</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n").arg(dir));
        writeFile(dir + QStringLiteral("/avahi.conf"), QStringLiteral(
            "[server]\n"
            "use-ipv4=yes\n"
            "use-ipv6=no\n"
            "allow-interfaces=lo\n"
            "enable-dbus=yes\n"
            "ratelimit-interval-usec=1000000\n"
            "ratelimit-burst=1000\n"
            "[wide-area]\n"
            "enable-wide-area=no\n"
            "[publish]\n"
            "publish-hinfo=no\n"
            "publish-workstation=no\n"));
        const QString script = QStringLiteral(
            "set -e\n"
            "ip link set lo up\n"
            "ip link set lo multicast on\n"
            "mkdir -p /run/avahi-daemon\n"
            "mount -t tmpfs tmpfs /run/avahi-daemon\n"
            "dbus-daemon --config-file=\"$1/bus.conf\" --nofork --nopidfile &\n"
            "for i in $(seq 100); do [ -S \"$1/bus\" ] && break; sleep 0.05; done\n"
            "DBUS_SYSTEM_BUS_ADDRESS=\"unix:path=$1/bus\" avahi-daemon -f \"$1/avahi.conf\" --no-drop-root --no-chroot --no-rlimits --no-proc-title &\n"
            "wait\n");
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that crashes takes its daemon with it.
        m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_daemon.start(QStringLiteral("unshare"),
                       {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                        QStringLiteral("--kill-child"), QStringLiteral("--propagation"), QStringLiteral("private"),
                        QStringLiteral("bash"), QStringLiteral("-c"), script, QStringLiteral("avahipeer"), dir});
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("unshare did not start");
        if (!QTest::qWaitFor([&] { return QFile::exists(dir + QStringLiteral("/bus")) || m_daemon.state() != QProcess::Running; }, 10000)
            || m_daemon.state() != QProcess::Running)
            return QStringLiteral("the private bus did not come up (no namespaces here?)");
        return {};
    }

    // The address the browser under test must use as its system bus.
    QByteArray busAddress() const { return "unix:path=" + QFile::encodeName(m_dir.path()) + "/bus"; }

    // Announces a service until withdraw() or the end of the peer.
    QProcess *publish(const QString &name, const QString &type, int port)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromLocal8Bit(busAddress()));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // -f: waits for the daemon when it is not up yet.
        p->start(QStringLiteral("avahi-publish"), {QStringLiteral("-f"), QStringLiteral("-s"), name, type, QString::number(port)});
        p->waitForStarted(5000);
        m_publishers.push_back(std::move(p));
        return m_publishers.back().get();
    }

    void withdraw(QProcess *p) { stopProcess(p); }

private:
    static void writeFile(const QString &path, const QString &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.toUtf8());
    }
    static void stopProcess(QProcess *p)
    {
        if (p->state() == QProcess::NotRunning)
            return;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_publishers;
};

} // namespace pftest
