#pragma once
// Socks5FTPSession: an FTP session whose control connection and every data
// connection go through a SOCKS5 proxy: CONNECT for the control connection
// and passive data, BIND for active data. Everything else is the FTP
// session's own; it cannot tell the proxy lies beneath.
#include "filesystems/ftp/ftpsession.h"

namespace pf {

class Socks5FTPSession : public FTPSession {
public:
    void setProxyAddress(const QString &address) { m_proxyAddress = address; }
    void setProxyPort(int port) { m_proxyPort = port; }
    QString proxyAddress() const { return m_proxyAddress; }
    int proxyPort() const { return m_proxyPort; }

    QVariantMap dictionary() const override;
    std::shared_ptr<KSFileSystemProtocol> newSession() const override;
    int loginFromDictionary(const QVariantMap &dictionary) override;

protected:
    std::unique_ptr<ftp::PFFTPHost> connectControlHost() override;
    std::unique_ptr<ftp::PFFTPHost> activeDataHost() override;
    std::unique_ptr<ftp::PFFTPHost> passiveDataHost() override;

private:
    QString m_proxyAddress;
    int m_proxyPort = 1080;
};

} // namespace pf
