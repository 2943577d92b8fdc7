#pragma once
// The file servers announced on the local network ("_afpovertcp._tcp"), one
// KSShare per service name with the address "afp://" and the server's IPv4
// address. The machine's own server is never listed. After every change
// the delegate hears foundNewShare (with the share, or nothing after
// removals); Waymark's list rebuilds its SHARES section from shareNames.
//
// The network browser (base/servicebrowser.h) reaches the finder through
// the netService… handlers below, which tests call directly as well.
// Main thread only.
#include "base/servicebrowser.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pf {

class KSShare {
public:
    explicit KSShare(const QString &name) : m_name(name) {}
    QString name() const { return m_name; }
    QString address() const { return m_address; }
    void setIpAddress(const QString &address) { m_address = address; }

private:
    QString m_name;
    QString m_address;
};

class KSShareFinder : public QObject {
    Q_OBJECT
public:
    static inline const QString ServiceType = QStringLiteral("_afpovertcp._tcp");
    static constexpr int kResolveTimeoutMs = 45000;

    // browser: the one to search with (nothing: the finder makes its own on
    // startSearching). ownName answers the machine's own name (default: the
    // browser's host name).
    explicit KSShareFinder(ServiceBrowser *browser = nullptr, QObject *parent = nullptr);
    ~KSShareFinder() override;

    using Delegate = std::function<void(const KSShare *share)>;
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    void setOwnName(std::function<QString()> ownName) { m_ownName = std::move(ownName); }

    void startSearching();
    void stopSearching();
    bool isSearching() const { return m_searching; }
    // Names in the order the shares came (a replaced share keeps its place).
    QStringList shareNames() const;
    const KSShare *shareWithName(const QString &name) const;

    // The browser's reports.
    void netServiceBrowserDidFindService(const NetService &service, bool moreComing);
    void netServiceDidResolveAddress(const NetService &service, const QList<QHostAddress> &addresses);
    void netServiceDidNotResolve(const NetService &service, const QString &error);
    void netServiceBrowserDidRemoveService(const NetService &service, bool moreComing);

    // The share a resolved service gives: the first IPv4 address that is not
    // 0.0.0.0, none for the machine's own name.
    std::optional<KSShare> addressesComplete(const NetService &service, const QList<QHostAddress> &addresses) const;

private:
    void connectBrowser();
    bool removeShare(const QString &name);
    QString ownName() const;

    ServiceBrowser *m_browser = nullptr;
    std::unique_ptr<ServiceBrowser> m_ownBrowser;
    bool m_connected = false;
    QList<std::shared_ptr<KSShare>> m_shares;
    Delegate m_delegate;
    std::function<QString()> m_ownName;
    bool m_searching = false;
};

} // namespace pf
