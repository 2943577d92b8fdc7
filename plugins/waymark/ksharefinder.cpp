/*
 * Turns the signals of a service browser into an ordered list of shares and tells a delegate when
 * that list changes. startSearching connects the signals and begins browsing. A found service is
 * only sent on to be resolved; it enters the list once its addresses arrive and addressesComplete
 * accepts one. A failed resolve or a removed service takes the share of that name out again. The
 * service name is the key throughout, so a second result for a name replaces the first.
 */
#include "ksharefinder.h"

#include <QLoggingCategory>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcShares, "pf.waymark.shares")

namespace pf {

KSShareFinder::KSShareFinder(ServiceBrowser *browser, QObject *parent)
    : QObject(parent), m_browser(browser)
{
}

KSShareFinder::~KSShareFinder() = default;

// A finder without a browser makes and owns one here. m_connected keeps a second startSearching
// from connecting the handlers twice, which would report each service double. The handlers check
// the type because the signals carry the service type and other types are of no interest here.
void KSShareFinder::connectBrowser()
{
    if (!m_browser) {
        m_ownBrowser = std::make_unique<ServiceBrowser>();
        m_browser = m_ownBrowser.get();
    }
    if (m_connected)
        return;
    m_connected = true;
    connect(m_browser, &ServiceBrowser::found, this, [this](const NetService &s) {
        if (s.type == ServiceType)
            netServiceBrowserDidFindService(s, false);
    });
    connect(m_browser, &ServiceBrowser::removed, this, [this](const NetService &s) {
        if (s.type == ServiceType)
            netServiceBrowserDidRemoveService(s, false);
    });
    connect(m_browser, &ServiceBrowser::resolved, this, [this](const NetService &s, const QStringList &texts) {
        if (s.type != ServiceType)
            return;
        // A text that does not parse gives a null address, which addressesComplete passes over
        // because its protocol is not IPv4.
        QList<QHostAddress> addresses;
        for (const QString &t : texts)
            addresses.append(QHostAddress(t));
        netServiceDidResolveAddress(s, addresses);
    });
    connect(m_browser, &ServiceBrowser::resolveFailed, this, [this](const NetService &s, const QString &error) {
        if (s.type == ServiceType)
            netServiceDidNotResolve(s, error);
    });
    connect(m_browser, &ServiceBrowser::allForNow, this, [](const QString &type) {
        if (type == ServiceType)
            qCDebug(lcShares) << "Found all services";
    });
    connect(m_browser, &ServiceBrowser::searchFailed, this, [this](const QString &type, const QString &error) {
        if (type != ServiceType)
            return;
        qCInfo(lcShares).noquote() << QStringLiteral("An error occurred. Error code = %1").arg(error);
        m_searching = false;
    });
}

void KSShareFinder::startSearching()
{
    connectBrowser();
    qCDebug(lcShares) << "Searching";
    m_searching = true;
    m_browser->browse(ServiceType);
}

// Shares found so far stay in the list.
void KSShareFinder::stopSearching()
{
    if (m_browser)
        m_browser->stop();
    qCDebug(lcShares) << "Stop Searching";
    m_searching = false;
}

QString KSShareFinder::ownName() const
{
    if (m_ownName)
        return m_ownName();
    return m_browser ? m_browser->hostName() : QSysInfo::machineHostName();
}

QStringList KSShareFinder::shareNames() const
{
    QStringList names;
    for (const auto &s : m_shares)
        names.append(s->name());
    return names;
}

const KSShare *KSShareFinder::shareWithName(const QString &name) const
{
    for (const auto &s : m_shares) {
        if (s->name() == name)
            return s.get();
    }
    return nullptr;
}

// Nothing is listed yet, since the service has no address until it is resolved.
void KSShareFinder::netServiceBrowserDidFindService(const NetService &service, bool moreComing)
{
    if (m_browser)
        m_browser->resolve(service, kResolveTimeoutMs);
    if (!moreComing)
        qCDebug(lcShares) << "Found all services";
}

std::optional<KSShare> KSShareFinder::addressesComplete(const NetService &service, const QList<QHostAddress> &addresses) const
{
    if (service.name == ownName())
        return std::nullopt; // the machine's own server
    for (const QHostAddress &a : addresses) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a == QHostAddress::AnyIPv4)
            continue;
        KSShare share(service.name);
        share.setIpAddress(QStringLiteral("afp://") + a.toString());
        return share;
    }
    return std::nullopt;
}

void KSShareFinder::netServiceDidResolveAddress(const NetService &service, const QList<QHostAddress> &addresses)
{
    const std::optional<KSShare> share = addressesComplete(service, addresses);
    if (!share)
        return;
    // Replacing puts in a new object and frees the old one, so a pointer from shareWithName must
    // not be kept across browser reports.
    auto made = std::make_shared<KSShare>(*share);
    bool replaced = false;
    for (auto &s : m_shares) {
        if (s->name() == made->name()) {
            s = made;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_shares.append(made);
    // The list is updated first, so a delegate that calls shareNames already sees this share.
    if (m_delegate)
        m_delegate(made.get());
    qCDebug(lcShares).noquote() << QStringLiteral("Got %1 %2").arg(made->name(), made->address());
}

bool KSShareFinder::removeShare(const QString &name)
{
    return m_shares.removeIf([&name](const auto &s) { return s->name() == name; }) > 0;
}

void KSShareFinder::netServiceDidNotResolve(const NetService &service, const QString &error)
{
    qCInfo(lcShares).noquote() << QStringLiteral("An error occurred. Error code = %1").arg(error);
    // The list shows the shares' names: it hears of a share that went.
    if (removeShare(service.name) && m_delegate)
        m_delegate(nullptr);
}

// While moreComing is set the delegate is not called, so a batch of removals ends in one notice.
void KSShareFinder::netServiceBrowserDidRemoveService(const NetService &service, bool moreComing)
{
    qCDebug(lcShares).noquote() << QStringLiteral("Remove service %1").arg(service.name);
    removeShare(service.name);
    if (!moreComing && m_delegate)
        m_delegate(nullptr);
}

} // namespace pf
