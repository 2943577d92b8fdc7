#pragma once
// Services announced on the local network (DNS-SD), found through the
// Avahi daemon on the system bus. One browser serves the terminal's network
// bookmarks and Waymark's shares.
//
// Everything runs on the thread that made the browser (the main thread):
// Avahi's calls come through a poll adapter on that thread's event loop.
// Without a system bus or a daemon nothing is found and nothing fails; when
// the daemon comes or goes, browsing starts again by itself (services lost
// with it are reported removed).
//
// A service is reported once per name, type and domain, whatever number of
// interfaces announce it: found at the first announcement, removed after
// the last one went.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace pf {

// A service announced on the local network: its identity is name, type and
// domain. type and domain as the browser was given them ("_ssh._tcp",
// "local").
struct NetService {
    QString name;
    QString type;
    QString domain;
    bool operator==(const NetService &) const = default;
};

class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    explicit ServiceBrowser(QObject *parent = nullptr);
    ~ServiceBrowser() override;

    // Browses a service type ("_afpovertcp._tcp") in the default domains,
    // now or as soon as the daemon is there. A type given twice is browsed once.
    void browse(const QString &type);
    // Stops every search and resolution; found services are forgotten
    // (not reported removed).
    void stop();
    // Resolves a found service to its IPv4 address; answers resolved or
    // resolveFailed (also after timeoutMs, and at once without a daemon).
    // A second resolve of the same service restarts it.
    void resolve(const NetService &service, int timeoutMs);
    // True while a daemon answers.
    bool isRunning() const;
    // The machine's own host name as the daemon announces it (its name for
    // the local network, without ".local"); the system's host name without
    // a daemon.
    QString hostName() const;

Q_SIGNALS:
    void found(const pf::NetService &service);
    void removed(const pf::NetService &service);
    // The first answers of a search are all in ("no more coming").
    void allForNow(const QString &type);
    // addresses: dotted IPv4 texts ("192.168.1.5").
    void resolved(const pf::NetService &service, const QStringList &addresses);
    void resolveFailed(const pf::NetService &service, const QString &error);
    // A search could not start or broke off.
    void searchFailed(const QString &type, const QString &error);

private:
    struct Private;
    friend struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pf

Q_DECLARE_METATYPE(pf::NetService)
