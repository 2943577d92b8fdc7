/*
 * Builds a connection from dialog fields, converts it to and from a positional array and a keyed
 * record, and picks the session kind it needs. Both stored forms carry hasProtocol implicitly, by
 * the eleventh element or by the key being present, so a connection without a protocol stays
 * without one. The functions share no state, but each reading half must keep the positions or keys
 * of its writing half.
 */
#include "connection.h"

#include <QUrl>

namespace pf {

using namespace mountkeys;

std::optional<ConnectionParams> ConnectionParams::fromArray(const QVariantList &a)
{
    // This guard keeps at(0) to at(9) in range; elements past the eleventh are ignored.
    if (a.size() < 10)
        return std::nullopt;
    ConnectionParams p;
    p.mountName = a.at(0).toString();
    p.hostName = a.at(1).toString();
    p.port = a.at(2).toInt();
    p.user = a.at(3).toString();
    p.password = a.at(4).toString();
    p.startDir = a.at(5).toString();
    p.connectionType = a.at(6).toInt();
    p.hasProxy = a.at(7).toInt();
    p.proxyAddress = a.at(8).toString();
    p.proxyPort = a.at(9).toInt();
    p.hasProtocol = a.size() > 10;
    p.protocol = p.hasProtocol ? a.at(10).toInt() : FTP;
    return p;
}

QVariantList ConnectionParams::toArray() const
{
    QVariantList a{mountName, hostName, port, user, password, startDir, connectionType, hasProxy, proxyAddress, proxyPort};
    if (hasProtocol)
        a << protocol;
    return a;
}

QVariantMap ConnectionParams::toRecord() const
{
    QVariantMap r;
    r.insert(MountName, mountName);
    r.insert(HostName, hostName);
    r.insert(Port, port);
    r.insert(User, user);
    // The key is written with an empty value, so a connection read back through fromRecord has no
    // password.
    r.insert(Password, QString());
    r.insert(StartDir, startDir);
    r.insert(ConnectionType, connectionType);
    r.insert(HasProxy, hasProxy);
    r.insert(ProxyAddress, proxyAddress);
    r.insert(ProxyPort, proxyPort);
    if (hasProtocol)
        r.insert(mountkeys::Protocol, protocol);
    return r;
}

ConnectionParams ConnectionParams::fromRecord(const QVariantMap &r)
{
    ConnectionParams p;
    p.mountName = r.value(MountName).toString();
    p.hostName = r.value(HostName).toString();
    p.port = r.value(Port).toInt();
    p.user = r.value(User).toString();
    p.password = r.value(Password).toString();
    p.startDir = r.value(StartDir).toString();
    p.connectionType = r.value(ConnectionType).toInt();
    p.hasProxy = r.value(HasProxy).toInt();
    p.proxyAddress = r.value(ProxyAddress).toString();
    p.proxyPort = r.value(ProxyPort).toInt();
    p.hasProtocol = r.contains(mountkeys::Protocol);
    // A missing key converts to 0, which is FTP, so the value agrees with hasProtocol being false.
    p.protocol = r.value(mountkeys::Protocol).toInt();
    return p;
}

SessionKind sessionKindFor(const ConnectionParams &p)
{
    const int protocol = p.hasProtocol ? p.protocol : ConnectionParams::FTP;
    switch (protocol) {
    case ConnectionParams::FTPS:
        return SessionKind::FTPS;
    case ConnectionParams::SFTP:
        return SessionKind::SFTP;
    case ConnectionParams::FTP:
        switch (p.hasProxy) {
        case ConnectionParams::NoProxy:
            return SessionKind::FTP;
        case ConnectionParams::HTTPProxy:
            return SessionKind::HTTPProxyFTP;
        case ConnectionParams::Socks5Proxy:
            return SessionKind::Socks5FTP;
        }
        // An FTP connection with another proxy value, such as 3, leaves both switches and ends as
        // Unknown.
        break;
    }
    return SessionKind::Unknown;
}

QString sessionKindName(SessionKind kind)
{
    switch (kind) {
    case SessionKind::FTP:
        return QStringLiteral("FTP");
    case SessionKind::FTPS:
        return QStringLiteral("FTP over TLS");
    case SessionKind::SFTP:
        return QStringLiteral("SFTP");
    case SessionKind::HTTPProxyFTP:
        return QStringLiteral("FTP through an HTTP proxy");
    case SessionKind::Socks5FTP:
        return QStringLiteral("FTP through a SOCKS5 proxy");
    case SessionKind::Unknown:
        break;
    }
    return QStringLiteral("this kind of connection");
}

QString hostFromTyped(const QString &text)
{
    const QString t = text.trimmed();
    if (t.contains(QLatin1String("://"))) {
        const QUrl url(t, QUrl::TolerantMode);
        if (url.isValid() && !url.host().isEmpty())
            return url.host();
    }
    return text;
}

std::optional<ConnectionParams> buildConnection(const ConnectFields &f, const QString &anonymousPassword)
{
    if (f.host.isEmpty() || f.user.isEmpty())
        return std::nullopt;
    ConnectionParams p;
    p.port = f.port.isEmpty() ? 21 : f.port.toInt();
    p.hostName = hostFromTyped(f.host);
    if (f.user == QLatin1String("anonymous") && f.password.isEmpty()) {
        p.user = QStringLiteral("anonymous");
        p.password = anonymousPassword;
    } else {
        p.user = f.user;
        p.password = f.password;
    }
    // Needs hostName set above, so that an unnamed mount gets the extracted host, not the whole
    // typed URL.
    p.mountName = f.mountName.isEmpty() ? p.hostName : f.mountName;
    p.connectionType = f.connectionTypeRow == 0 ? ConnectionParams::Passive : ConnectionParams::Active;
    p.protocol = f.protocolRow;
    p.hasProtocol = true;
    p.startDir = f.startDir;
    if (f.proxyOn && !f.proxyAddress.isEmpty() && !f.proxyPort.isEmpty()) {
        p.proxyAddress = f.proxyAddress;
        p.proxyPort = f.proxyPort.toInt();
        // The rows start at 0 but NoProxy holds that value, so row 0 becomes 1 (HTTP) and row 1
        // becomes 2 (SOCKS5).
        p.hasProxy = f.proxyTypeRow + 1;
    } else {
        p.proxyAddress.clear();
        p.proxyPort = 0;
        p.hasProxy = ConnectionParams::NoProxy;
    }
    return p;
}

QVariantList RecentConnections::remember(const QVariantList &list, const QVariantMap &record)
{
    QVariantList out = list;
    // Only the first entry is compared, so reconnecting to the latest site doesn't repeat it,
    // while older entries stay: remembering B in A, B gives B, A, B.
    if (!out.isEmpty() && out.first().toMap().value(MountName).toString() == record.value(MountName).toString())
        out.removeFirst();
    out.prepend(record);
    // Ten entries and a new name make eleven, so the oldest goes; the loop also shortens a list
    // that came in over the limit.
    while (out.size() > Limit)
        out.removeLast();
    return out;
}

} // namespace pf
