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
    bool CWD(const QString &folder) override;
    bool makeDir(const QString &path) override;
    bool RNFR(const QString &path) override;
    bool RNTO(const QString &path) override;
    bool renames() const override { return false; }
    bool CHMOD(const QString &modeAndPath) override;
    bool DELE(const QString &path) override;
    bool RMD(const QString &path) override;

    void reloadPath(const QString &path) override;
    QVariantMap dictionary() const override;
    std::shared_ptr<KSFileSystemProtocol> newSession() const override;
    int loginFromDictionary(const QVariantMap &dictionary) override;
    void terminateSession() override;

protected:
    // Every transfer is one exchange: the listing and the download read the
    // body of the answer, the upload sends the file after the request.
    int transferReady() override;
    // The proxy cannot rename: an upload goes to its name.
    bool uploadsBesideTarget() const override { return false; }
    bool openTransfer(Transfer &t, int *code) override;
    void cancelTransfer(bool peerFinished) override;
    int finishTransfer(Transfer &t) override;
    QString listingFolder(const QString &folder) const override;
    bool enterListingFolder(const QString &folder) override;
    void noteCachedListing() override;
    QString listingText(const QByteArray &bytes) const override;
    QByteArray listingToKeep(const QByteArray &bytes) const override;

private:
    // Connects to the proxy and sends the request; the connection is
    // published as the data stream.
    bool sendRequest(const proxy::ProxyRequestParams &params);
    // Reads the answer's head: true when the status is 202 or less; the
    // connection stays published for the body.
    bool readAnswer(proxy::HttpHeadReader *head);
    bool exchange(const proxy::ProxyRequestParams &params, proxy::HttpHeadReader *head);
    QByteArray remoteBytes(const QString &path) const;
    proxy::ProxyRequestParams requestFor(int kind, const QString &path) const;
    bool deleteRequest(const QString &path);

    QString m_proxyAddress;
    int m_proxyPort = 8080;
    bool m_noCache = false; // the next listing bypasses the proxy's cache
    // Paths are the server's own, from its root: the start folder was
    // given as one ("/srv/pub"). Without one they start in the login folder.
    bool m_fromRoot = false;
};

} // namespace pf
