/*
 * Bridges Avahi's client library to the Qt event loop and reports network services as Qt signals.
 * The first half implements Avahi's poll table with socket notifiers and timers, so Avahi's
 * callbacks run from the event loop. The second half keeps one client: once it is running, a
 * browser is started for each wanted type, browse events are counted per service and turned into
 * found and removed, and resolutions end in one shared finishing step. The wanted types outlive a
 * lost client, which is how browsing resumes. Objects are taken out of the shared lists before
 * signals go out, so slots see the new state.
 */
#include "servicebrowser.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcServices, "pf.services")

// ---- Avahi's poll interface on the Qt event loop -------------------------------
//
// Avahi may free a watch or a time-out from inside its own callback: the
// object then only dies after the callback has returned.

struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted{};
    // Nonzero only while the callback runs; watchGetEvents hands it out as the event being
    // delivered.
    AvahiWatchEvent last{};
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
    // While this is true, watchFree only sets dead and leaves the delete to fire, which still
    // reads the object after the callback returns.
    bool inCallback = false;
    bool dead = false;
};

// The same object is armed many times: its timer is single-shot, and timeoutUpdate starts it again
// or stops it. The two flags work as in AvahiWatch.
struct AvahiTimeout {
    QTimer *timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    bool inCallback = false;
    bool dead = false;
};

namespace {

// Both notifiers follow the wanted mask. A write notifier left on without need would fire on
// nearly every pass of the event loop, as a socket is usually writable.
void applyEvents(AvahiWatch *w)
{
    w->reader->setEnabled(!w->dead && (w->wanted & AVAHI_WATCH_IN));
    w->writer->setEnabled(!w->dead && (w->wanted & AVAHI_WATCH_OUT));
}

void fire(AvahiWatch *w, AvahiWatchEvent event)
{
    if (w->dead)
        return;
    w->last = event;
    w->inCallback = true;
    w->callback(w, w->fd, event, w->userdata);
    w->inCallback = false;
    // The callback may have freed its own watch through watchFree, which then left the delete to
    // this line.
    if (w->dead)
        delete w;
    else
        w->last = AvahiWatchEvent(0);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    // A QSocketNotifier watches one kind of activity, hence two for each descriptor. Each is the
    // context of its own connection, so the connection ends with it.
    w->reader = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->writer = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->reader, &QSocketNotifier::activated, w->reader, [w] { fire(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writer, &QSocketNotifier::activated, w->writer, [w] { fire(w, AVAHI_WATCH_OUT); });
    // Notifiers start out enabled; this turns off the ones Avahi did not ask for before the event
    // loop runs again.
    applyEvents(w);
    return w;
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event)
{
    w->wanted = event;
    applyEvents(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w)
{
    return w->last;
}

void watchFree(AvahiWatch *w)
{
    w->dead = true;
    w->reader->setEnabled(false);
    w->writer->setEnabled(false);
    // A notifier may be the sender of the signal being handled.
    w->reader->deleteLater();
    w->writer->deleteLater();
    if (!w->inCallback)
        delete w;
}

void timeoutArm(AvahiTimeout *t, const struct timeval *tv)
{
    // No time means disarmed, not freed: the object stays valid and a later timeoutUpdate can arm
    // it.
    if (!tv) {
        t->timer->stop();
        return;
    }
    // avahi_age: microseconds since tv, negative while tv lies ahead.
    const AvahiUsec age = avahi_age(tv);
    // Rounded up, so the timer is not set shorter than the time asked for: 1500 microseconds ahead
    // gives (1500 + 999) / 1000 = 2 ms. A time already past gives 0, which fires on the next pass
    // of the event loop.
    const qint64 ms = age >= 0 ? 0 : (-age + 999) / 1000;
    t->timer->start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] {
        if (t->dead)
            return;
        t->inCallback = true;
        t->callback(t, t->userdata);
        t->inCallback = false;
        // As in fire: timeoutFree was called from inside the callback and left the delete to this
        // line.
        if (t->dead)
            delete t;
    });
    timeoutArm(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    timeoutArm(t, tv);
}

void timeoutFree(AvahiTimeout *t)
{
    t->dead = true;
    t->timer->stop();
    t->timer->deleteLater();
    if (!t->inCallback)
        delete t;
}

// The entries must stand in the order of AvahiPoll's members. The table is static because a client
// keeps using the pointer after avahi_client_new; it holds no state, so several browsers can share
// it.
const AvahiPoll *qtPoll()
{
    static const AvahiPoll poll = {nullptr, watchNew, watchUpdate, watchGetEvents, watchFree,
                                   timeoutNew, timeoutUpdate, timeoutFree};
    return &poll;
}

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Takes off one trailing dot, so that "_ssh._tcp." and "_ssh._tcp" compare as the same type.
QString stripDot(const QString &s)
{
    return s.endsWith(QLatin1Char('.')) ? s.chopped(1) : s;
}

} // namespace

namespace pf {

struct ServiceBrowser::Private {
    ServiceBrowser *q = nullptr;
    AvahiClient *client = nullptr;
    // What the caller wants browsed. It survives dropClient, and the next running client starts
    // its browsers from it; stop() clears it.
    QStringList types;
    // The searches under way, by type. They belong to the client and must be freed before it.
    QHash<QString, AvahiServiceBrowser *> browsers;
    // Announcements per service (one per interface and protocol).
    QList<std::pair<NetService, int>> services;
    // One resolve() call not yet answered. The resolver and timer stay null when the resolution
    // could not start; cancelResolution copes with both.
    struct Resolution {
        NetService service;
        AvahiServiceResolver *resolver = nullptr;
        QTimer *timer = nullptr;
    };
    QList<Resolution *> resolutions;
    QTimer restart;
    // The wait before the next attempt to make a client, doubled after each failure.
    int retryMs = 1000;

    static void clientCallback(AvahiClient *c, AvahiClientState state, void *userdata);
    static void browseCallback(AvahiServiceBrowser *b, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                               const char *name, const char *type, const char *domain, AvahiLookupResultFlags,
                               void *userdata);
    static void resolveCallback(AvahiServiceResolver *r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                const char *name, const char *type, const char *domain, const char *host,
                                const AvahiAddress *a, uint16_t port, AvahiStringList *txt,
                                AvahiLookupResultFlags, void *userdata);

    void connectClient();
    void dropClient(bool reportRemovals);
    void startBrowser(AvahiClient *c, const QString &type);
    void finishResolution(Resolution *res, const QStringList &addresses, const QString &error);
    void cancelResolution(Resolution *res);
    Resolution *resolutionOf(AvahiServiceResolver *r) const;
};

ServiceBrowser::ServiceBrowser(QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->restart.setSingleShot(true);
    connect(&d->restart, &QTimer::timeout, this, [this] { d->connectClient(); });
    d->connectClient();
}

ServiceBrowser::~ServiceBrowser()
{
    // stop() frees searches and resolutions without a signal, so dropClient finds only the client
    // left to free.
    stop();
    d->dropClient(false);
}

void ServiceBrowser::Private::connectClient()
{
    if (client)
        return;
    int error = 0;
    // NO_FAIL: without a daemon the client waits for one to appear.
    AvahiClient *c = avahi_client_new(qtPoll(), AVAHI_CLIENT_NO_FAIL, &Private::clientCallback, this, &error);
    if (!c) {
        // No system bus (or no daemon behind it yet): nothing to browse, and
        // nothing fails; tried again later, less and less often.
        qCDebug(lcServices) << "no service discovery:" << avahi_strerror(error);
        restart.start(retryMs);
        // The timer above got the old value, so the waits run 1, 2, 4, 8, 16, 32 and then 60
        // seconds.
        retryMs = std::min(retryMs * 2, 60000);
        return;
    }
    retryMs = 1000;
    client = c;
}

// Browsers and resolvers go before the client, because avahi_client_free frees what still hangs on
// it and their pointers would then dangle. The removed signals come last, when the client is
// already null and isRunning() says false.
void ServiceBrowser::Private::dropClient(bool reportRemovals)
{
    for (AvahiServiceBrowser *b : std::as_const(browsers))
        avahi_service_browser_free(b);
    browsers.clear();
    // A copy, as finishResolution takes each entry out of the list.
    const QList<Resolution *> pending = resolutions;
    for (Resolution *res : pending)
        finishResolution(res, {}, QStringLiteral("The service discovery daemon went away"));
    const auto gone = services;
    services.clear();
    if (client) {
        avahi_client_free(client);
        client = nullptr;
    }
    if (reportRemovals) {
        for (const auto &[service, count] : gone)
            Q_EMIT q->removed(service);
    }
}

void ServiceBrowser::Private::clientCallback(AvahiClient *c, AvahiClientState state, void *userdata)
{
    auto *self = static_cast<Private *>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // Called during avahi_client_new as well: c, not self->client.
        for (const QString &type : std::as_const(self->types)) {
            // The running state can be entered more than once for a client; types already browsed
            // are skipped.
            if (!self->browsers.contains(type))
                self->startBrowser(c, type);
        }
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon went away: start again, waiting for it.
        qCDebug(lcServices) << "service discovery failed:" << avahi_strerror(avahi_client_errno(c));
        if (self->client == c) {
            // Queued, so that the client is freed only after its own callback has returned. With q
            // as context, the call is dropped if q dies first.
            QMetaObject::invokeMethod(self->q, [self] {
                self->dropClient(true);
                self->restart.start(1000);
            }, Qt::QueuedConnection);
        }
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

void ServiceBrowser::Private::startBrowser(AvahiClient *c, const QString &type)
{
    const QByteArray t = type.toUtf8();
    AvahiServiceBrowser *b = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.constData(), nullptr,
                                                       AvahiLookupFlags(0), &Private::browseCallback, this);
    // The type stays in types without a browser, so the next time the client enters the running
    // state it is tried again.
    if (!b) {
        const QString error = QString::fromUtf8(avahi_strerror(avahi_client_errno(c)));
        qCWarning(lcServices) << "cannot browse" << type << error;
        Q_EMIT q->searchFailed(type, error);
        return;
    }
    browsers.insert(type, b);
}

void ServiceBrowser::Private::browseCallback(AvahiServiceBrowser *b, AvahiIfIndex, AvahiProtocol,
                                             AvahiBrowserEvent event, const char *name, const char *type,
                                             const char *domain, AvahiLookupResultFlags, void *userdata)
{
    auto *self = static_cast<Private *>(userdata);
    // Empty when b is not in the hash; the type Avahi names is then used instead, without its dot.
    const QString browsed = self->browsers.key(b);
    switch (event) {
    case AVAHI_BROWSER_NEW:
    case AVAHI_BROWSER_REMOVE: {
        NetService s{text(name), browsed.isEmpty() ? stripDot(text(type)) : browsed, stripDot(text(domain))};
        auto it = std::find_if(self->services.begin(), self->services.end(), [&](const auto &e) { return e.first == s; });
        if (event == AVAHI_BROWSER_NEW) {
            if (it != self->services.end()) {
                // A service announced on two interfaces, over IPv4 and IPv6 on each, counts up to
                // 4: found goes out at the first announcement, removed after the fourth removal.
                ++it->second;
                return;
            }
            self->services.append({s, 1});
            Q_EMIT self->q->found(s);
        } else {
            if (it == self->services.end())
                return;
            if (--it->second > 0)
                return;
            // Erased before the signal: a slot may change the list, and the iterator is not used
            // after it.
            self->services.erase(it);
            Q_EMIT self->q->removed(s);
        }
        break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
        Q_EMIT self->q->allForNow(browsed);
        break;
    case AVAHI_BROWSER_FAILURE: {
        const QString error = QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(b))));
        Q_EMIT self->q->searchFailed(browsed, error);
        break;
    }
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

void ServiceBrowser::browse(const QString &type)
{
    const QString t = stripDot(type);
    if (t.isEmpty() || d->types.contains(t))
        return;
    d->types.append(t);
    // Otherwise the type waits in types until clientCallback sees the client running.
    if (d->client && avahi_client_get_state(d->client) == AVAHI_CLIENT_S_RUNNING)
        d->startBrowser(d->client, t);
}

// The client stays connected, so a later browse() can start at once.
void ServiceBrowser::stop()
{
    d->types.clear();
    for (AvahiServiceBrowser *b : std::as_const(d->browsers))
        avahi_service_browser_free(b);
    d->browsers.clear();
    d->services.clear();
    const QList<Private::Resolution *> pending = d->resolutions;
    for (Private::Resolution *res : pending)
        d->cancelResolution(res);
}

bool ServiceBrowser::isRunning() const
{
    // A client alone proves nothing: with NO_FAIL it exists while it still waits for a daemon.
    return d->client && avahi_client_get_state(d->client) == AVAHI_CLIENT_S_RUNNING;
}

QString ServiceBrowser::hostName() const
{
    if (isRunning()) {
        if (const char *name = avahi_client_get_host_name(d->client))
            return QString::fromUtf8(name);
    }
    return QSysInfo::machineHostName();
}

// ---- resolution ------------------------------------------------------------------

ServiceBrowser::Private::Resolution *ServiceBrowser::Private::resolutionOf(AvahiServiceResolver *r) const
{
    for (Resolution *res : resolutions) {
        if (res->resolver == r)
            return res;
    }
    return nullptr;
}

void ServiceBrowser::Private::cancelResolution(Resolution *res)
{
    // Leaving the list first is what makes queued answers and time-outs for res do nothing: they
    // check the list before they touch it. No signal is sent here.
    resolutions.removeOne(res);
    if (res->resolver)
        avahi_service_resolver_free(res->resolver);
    if (res->timer) {
        // It may be the timer whose time-out is being handled.
        res->timer->stop();
        res->timer->deleteLater();
    }
    delete res;
}

void ServiceBrowser::Private::finishResolution(Resolution *res, const QStringList &addresses, const QString &error)
{
    // Copied, because cancelResolution deletes res. The signal follows last, so a slot may resolve
    // the same service again.
    const NetService service = res->service;
    cancelResolution(res);
    // An empty error means success, so each failure must bring a text.
    if (error.isEmpty())
        Q_EMIT q->resolved(service, addresses);
    else
        Q_EMIT q->resolveFailed(service, error);
}

void ServiceBrowser::Private::resolveCallback(AvahiServiceResolver *r, AvahiIfIndex, AvahiProtocol,
                                              AvahiResolverEvent event, const char *, const char *, const char *,
                                              const char *, const AvahiAddress *a, uint16_t, AvahiStringList *,
                                              AvahiLookupResultFlags, void *userdata)
{
    auto *self = static_cast<Private *>(userdata);
    Resolution *res = self->resolutionOf(r);
    if (!res)
        return;
    if (event == AVAHI_RESOLVER_FOUND && a && a->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, a);
        // The first IPv4 address ends the resolution and frees the resolver; the list therefore
        // holds one address.
        self->finishResolution(res, {QString::fromLatin1(text)}, QString());
        return;
    }
    if (event == AVAHI_RESOLVER_FOUND) {
        // An address of another family: no IPv4 address to give.
        self->finishResolution(res, {}, QStringLiteral("No IPv4 address"));
        return;
    }
    const QString error = QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_service_resolver_get_client(r))));
    self->finishResolution(res, {}, error);
}

void ServiceBrowser::resolve(const NetService &service, int timeoutMs)
{
    for (Private::Resolution *res : std::as_const(d->resolutions)) {
        if (res->service == service) {
            // The earlier request ends without an answer. There is at most one per service, so the
            // search can stop here.
            d->cancelResolution(res);
            break;
        }
    }
    auto *res = new Private::Resolution;
    res->service = service;
    d->resolutions.append(res);
    if (!isRunning()) {
        // Queued, so the answer arrives after resolve() has returned. The resolution may have been
        // cancelled by then, hence the check.
        QMetaObject::invokeMethod(this, [this, res] {
            if (d->resolutions.contains(res))
                d->finishResolution(res, {}, QStringLiteral("No service discovery daemon"));
        }, Qt::QueuedConnection);
        return;
    }
    const QByteArray name = service.name.toUtf8();
    const QByteArray type = service.type.toUtf8();
    const QByteArray domain = service.domain.toUtf8();
    // IPv4 addresses only.
    res->resolver = avahi_service_resolver_new(d->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(),
                                               type.constData(), domain.isEmpty() ? nullptr : domain.constData(),
                                               AVAHI_PROTO_INET, AvahiLookupFlags(0), &Private::resolveCallback,
                                               d.get());
    if (!res->resolver) {
        const QString error = QString::fromUtf8(avahi_strerror(avahi_client_errno(d->client)));
        QMetaObject::invokeMethod(this, [this, res, error] {
            if (d->resolutions.contains(res))
                d->finishResolution(res, {}, error);
        }, Qt::QueuedConnection);
        return;
    }
    res->timer = new QTimer;
    res->timer->setSingleShot(true);
    connect(res->timer, &QTimer::timeout, this, [this, res] {
        if (d->resolutions.contains(res))
            d->finishResolution(res, {}, QStringLiteral("Timed out"));
    });
    // A negative time-out counts as 0 and ends the resolution on a coming pass of the event loop.
    res->timer->start(std::max(0, timeoutMs));
}

} // namespace pf
