#pragma once
// FTPHTTPProxy: an FTP session that never speaks FTP itself. Every
// listing, download, upload and deletion is one HTTP request for an ftp://
// URL, sent to the proxy over a fresh connection; the proxy does the FTP
// work. Renaming, permissions and new folders cannot be asked this way and
// fail with their texts. Listings are the proxy's HTML pages.
#include "filesystems/ftp/ftpsession.h"

namespace pf {

namespace proxy {
struct ProxyRequestParams;
class HttpHeadReader;
} // namespace proxy

class FTPHTTPProxy : public FTPSession {
public:
    void setProxyAddress(const QString &address) { m_proxyAddress = address; }
    void setProxyPort(int port) { m_proxyPort = port; }
    QString proxyAddress() const { return m_proxyAddress; }
    int proxyPort() const { return m_proxyPort; }
    bool noCache() const { return m_noCache; }

    // Sends nothing: a wrong proxy shows when the start folder is listed.
    int loginToHost(const QString &host, int port, const QString &startDir, const QString &user,
                    const QString &pass, int conType) override;
    std::optional<QString> getDirectory(const QString &folder) override;
    int getFileFromServer(const QString &remote, const QString &local, quint64 rest, TransferCounter *counter) override;
    int putFileToServer(const QString &remote, const QString &local, TransferCounter *counter) override;
    bool CWD(const QString &folder) override;
    bool makeDir(const QString &path) override;
    bool RNFR(const QString &path) override;
    bool RNTO(const QString &path) override;
    bool CHMOD(const QString &modeAndPath) override;
    bool DELE(const QString &path) override;
    bool RMD(const QString &path) override;

    void reloadPath(const QString &path) override;
    QVariantMap dictionary() const override;
    std::shared_ptr<KSFileSystemProtocol> newSession() const override;
    int loginFromDictionary(const QVariantMap &dictionary) override;
    void terminateSession() override;

private:
    // Connects to the proxy, sends the request (and, for an upload, the
    // file's bytes from uploadFd) and reads the response head. True when
    // the status is 202 or less; the connection stays published as the
    // data stream for the body.
    bool exchange(const proxy::ProxyRequestParams &params, proxy::HttpHeadReader *head, int uploadFd = -1,
                  qint64 uploadSize = 0, TransferCounter *counter = nullptr);
    bool sendUpload(ftp::FTPStream *stream, int fd, qint64 size, TransferCounter *counter);
    QByteArray remoteBytes(const QString &path) const;
    proxy::ProxyRequestParams requestFor(int kind, const QString &path) const;
    bool deleteRequest(const QString &path);

    QString m_proxyAddress;
    int m_proxyPort = 8080;
    bool m_noCache = false; // the next listing bypasses the proxy's cache
};

} // namespace pf
