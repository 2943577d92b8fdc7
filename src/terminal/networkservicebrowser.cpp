/*
 * Links a ServiceBrowser to the address book manager: start and resolve pass requests down to the
 * browser, and its signals come back as calls on the manager. The lambdas hold the manager by
 * reference, so it has to outlive this object.
 */
#include "networkservicebrowser.h"

namespace pf {

NetworkServiceBrowser::NetworkServiceBrowser(ZOAddressBookMgr &manager)
{
    // m_browser is also the context object, so the connections end with it.
    QObject::connect(&m_browser, &ServiceBrowser::found, &m_browser,
                     [&manager](const NetService &s) { manager.netServiceBrowserDidFindService(s); });
    QObject::connect(&m_browser, &ServiceBrowser::removed, &m_browser,
                     [&manager](const NetService &s) { manager.netServiceBrowserDidRemoveService(s); });
    QObject::connect(&m_browser, &ServiceBrowser::resolved, &m_browser,
                     [&manager](const NetService &s, const QStringList &addresses) {
                         QList<QHostAddress> parsed;
                         // Text that is no valid IP address becomes a null QHostAddress and is
                         // still appended, so the list keeps its length and order.
                         for (const QString &a : addresses)
                             parsed.append(QHostAddress(a));
                         manager.netServiceDidResolveAddress(s, parsed);
                     });
    // The error text is dropped; the manager learns only which service failed.
    QObject::connect(&m_browser, &ServiceBrowser::resolveFailed, &m_browser,
                     [&manager](const NetService &s, const QString &) { manager.netServiceDidNotResolve(s); });
}

NetworkServiceBrowser::~NetworkServiceBrowser() = default;

void NetworkServiceBrowser::start(const QStringList &types)
{
    for (const QString &type : types)
        m_browser.browse(type);
}

void NetworkServiceBrowser::resolve(const NetService &service)
{
    m_browser.resolve(service, kResolveTimeoutMs);
}

ZOAddressBookMgr::BrowserFactory NetworkServiceBrowser::factory()
{
    return [](ZOAddressBookMgr &manager) -> std::unique_ptr<NetServiceBrowsing> {
        return std::make_unique<NetworkServiceBrowser>(manager);
    };
}

} // namespace pf
