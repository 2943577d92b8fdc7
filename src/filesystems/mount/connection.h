#pragma once
// What a connection to a server is made of, as the connect dialogs, the
// saved sites and the recent connections hand it on: the connection
// parameter array (eleven elements, ten read as plain FTP), the saved site
// record and recent-connection record (the same keys, "Password" always
// empty), and the pure rules that turn the dialog's fields into a
// connection. No widgets; any thread.
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace pf {

namespace mountkeys {
// Saved site / recent connection record keys.
inline const QString MountName = QStringLiteral("MountName");
inline const QString HostName = QStringLiteral("HostName");
inline const QString Port = QStringLiteral("Port");
inline const QString User = QStringLiteral("User");
inline const QString Password = QStringLiteral("Password");
inline const QString StartDir = QStringLiteral("StartDir");
inline const QString ConnectionType = QStringLiteral("ConnectionType");
inline const QString HasProxy = QStringLiteral("HasProxy");
inline const QString ProxyAddress = QStringLiteral("ProxyAddress");
inline const QString ProxyPort = QStringLiteral("ProxyPort");
inline const QString Protocol = QStringLiteral("Protocol");
// User defaults.
inline const QString PanefluxFTPSitesList = QStringLiteral("PanefluxFTPSitesList");
inline const QString FTPAddressBook = QStringLiteral("FTPAddressBook");
inline const QString ShowsProxyInFTP = QStringLiteral("ShowsProxyInFTP");
inline const QString PanefluxDefaultAnonymousEmail = QStringLiteral("PanefluxDefaultAnonymousEmail");
} // namespace mountkeys

struct ConnectionParams {
    enum { Active = 1, Passive = 2 };
    enum Proxy { NoProxy = 0, HTTPProxy = 1, Socks5Proxy = 2 };
    enum Protocol { FTP = 0, FTPS = 1, SFTP = 2 };

    QString mountName;
    QString hostName;
    int port = 21;
    QString user;
    QString password; // in memory only; never stored with the record
    QString startDir;
    int connectionType = Passive;
    int hasProxy = NoProxy;
    QString proxyAddress;
    int proxyPort = 0;
    int protocol = FTP;
    bool hasProtocol = true; // false: a ten-element array (read as FTP)

    // The array form; numbers read by their integer value. Nothing when the
    // array has fewer than ten elements.
    static std::optional<ConnectionParams> fromArray(const QVariantList &array);
    QVariantList toArray() const;
    // A saved site or recent-connection record: "Password" is the empty text.
    QVariantMap toRecord() const;
    // From a record; a record without "Protocol" gives hasProtocol false.
    static ConnectionParams fromRecord(const QVariantMap &record);
};

// The session class a connection needs: Protocol 1 and 2 ignore the proxy;
// Protocol 0 (or none) picks by HasProxy.
enum class SessionKind { FTP, FTPS, SFTP, HTTPProxyFTP, Socks5FTP, Unknown };
SessionKind sessionKindFor(const ConnectionParams &p);
QString sessionKindName(SessionKind kind);

// The connect dialog's fields as the user left them.
struct ConnectFields {
    int protocolRow = 0;   // 0 FTP, 1 FTP over TLS, 2 SFTP
    QString host;          // a host, or a URL whose host part is used
    QString port;          // empty: 21
    QString user;
    QString password;
    QString startDir;
    int connectionTypeRow = 0; // 0 passive, 1 active
    QString mountName;     // empty: the host
    bool proxyOn = false;
    int proxyTypeRow = 0;  // 0 HTTP, 1 SOCKS5
    QString proxyAddress;
    QString proxyPort;
};

// The connection the OK button delivers, or nothing when the host or the
// user is missing. anonymousPassword: "PanefluxDefaultAnonymousEmail" or
// the default address, used for "anonymous" without a typed password.
std::optional<ConnectionParams> buildConnection(const ConnectFields &fields, const QString &anonymousPassword);
// The host part of a typed URL ("ftp://h/x" → "h"); the text itself when
// it is no URL with a host.
QString hostFromTyped(const QString &text);

namespace RecentConnections {
constexpr int Limit = 10;
// The list after remembering record: a newest entry of the same mount name
// is replaced, the record goes first, at most Limit entries stay.
QVariantList remember(const QVariantList &list, const QVariantMap &record);
} // namespace RecentConnections

} // namespace pf
