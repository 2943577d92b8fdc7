#pragma once
// The bookmark manager's network service searches on the local network
// browser (base/servicebrowser.h): found, removed and resolved services go
// to ZOAddressBookMgr's netService… handlers; resolutions time out after
// 5 s and give IPv4 addresses only. Main thread only.
#include "zoaddressbookmgr.h"

namespace pf {

class NetworkServiceBrowser final : public NetServiceBrowsing {
public:
    static constexpr int kResolveTimeoutMs = 5000;

    explicit NetworkServiceBrowser(ZOAddressBookMgr &manager);
    ~NetworkServiceBrowser() override;

    void start(const QStringList &types) override;
    void resolve(const NetService &service) override;

    // The factory ZOAddressBookMgr::setBrowserFactory takes.
    static ZOAddressBookMgr::BrowserFactory factory();

private:
    ServiceBrowser m_browser;
};

} // namespace pf
