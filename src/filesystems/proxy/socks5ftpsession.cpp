/*
 * Runs an FTP session whose control and data connections all pass through a SOCKS proxy. Each
 * connection is a Socks5FTPHost of its own with a separate exchange, sharing the session's proxy
 * address, stop flag and timeout. Passive transfers use CONNECT; active ones use BIND and announce
 * the proxy's listening address to the server.
 */
#include "socks5ftpsession.h"

#include "filesystems/ftp/ftpstream.h"
#include "filesystems/proxy/socks5.h"

#include <QLoggingCategory>

#include <arpa/inet.h>

Q_DECLARE_LOGGING_CATEGORY(lcSocks)

namespace pf {

using namespace ftp;

std::unique_ptr<PFFTPHost> Socks5FTPSession::connectControlHost()
{
    // One attempt: the proxy answers at once whether it can reach the server.
    auto host = std::make_unique<proxy::Socks5FTPHost>();
    // A failure is kept in m_connectError and also written to the session log; the host is
    // destroyed on return.
    if (host->connectToHost(m_host, m_port, m_proxyAddress, m_proxyPort, &m_shouldStop, m_timeoutMs) < 0) {
        m_connectError = host->error();
        plog(host->error() + QLatin1Char('\n'));
        return nullptr;
    }
    plog(QStringLiteral("Socks v5 connected Ok!\n"));
    return host;
}

std::unique_ptr<PFFTPHost> Socks5FTPSession::passiveDataHost()
{
    // The port has to be known first, since it goes into the CONNECT request.
    const auto port = passivePort();
    if (!port)
        return nullptr;
    // The reply's address is not used: the proxy connects to the server the
    // control connection reached, named as it was then.
    auto host = std::make_unique<proxy::Socks5FTPHost>();
    if (host->connectToHost(m_host, *port, m_proxyAddress, m_proxyPort, &m_shouldStop, m_timeoutMs) < 0) {
        m_dataError = QStringLiteral("Couldn't create decent data connection: %1").arg(host->error());
        return nullptr;
    }
    return host;
}

std::unique_ptr<PFFTPHost> Socks5FTPSession::activeDataHost()
{
    auto host = std::make_unique<proxy::Socks5FTPHost>();
    quint32 address = 0;
    quint16 port = 0;
    if (host->bindHost(&address, &port, m_proxyAddress, m_proxyPort, m_host, &m_shouldStop, m_timeoutMs) < 0) {
        m_dataError = QStringLiteral("Couldn't create decent data connection: %1").arg(host->error());
        return nullptr;
    }
    // In host order the shifts yield the address from its first byte to its last on any machine.
    // The port follows as two numbers: 2121 becomes "8,73".
    const quint32 a = ntohl(address);
    const QString arg = QStringLiteral("%1,%2,%3,%4,%5,%6")
                            .arg((a >> 24) & 255).arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255)
                            .arg(port >> 8).arg(port & 255);
    // PORT can follow only after bindHost has supplied the address. The returned host still awaits
    // the proxy's second reply, which acceptConnection reads.
    if (!sendCommand(QStringLiteral("PORT"), arg)) {
        qCWarning(lcSocks) << "=== NIL ===";
        return nullptr;
    }
    return host;
}

QVariantMap Socks5FTPSession::dictionary() const
{
    // Adds the proxy to the base's entries, under the keys loginFromDictionary reads back.
    QVariantMap d = FTPSession::dictionary();
    d.insert(ftpkeys::ProxyAddress, m_proxyAddress);
    d.insert(ftpkeys::ProxyPort, m_proxyPort);
    return d;
}

std::shared_ptr<KSFileSystemProtocol> Socks5FTPSession::newSession() const
{
    // The new session gets the timeout and proxy, but no server or login.
    auto s = std::make_shared<Socks5FTPSession>();
    s->setTimeout(timeout());
    s->setProxyAddress(m_proxyAddress);
    s->setProxyPort(m_proxyPort);
    return s;
}

int Socks5FTPSession::loginFromDictionary(const QVariantMap &d)
{
    // Set before the base login runs, because connectControlHost reads both fields. A missing port
    // becomes 1080.
    m_proxyAddress = d.value(ftpkeys::ProxyAddress).toString();
    m_proxyPort = d.value(ftpkeys::ProxyPort, 1080).toInt();
    return FTPSession::loginFromDictionary(d);
}

} // namespace pf
