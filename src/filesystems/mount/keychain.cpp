/*
 * Reads, writes and deletes keyring entries through jobs that answer later, with waiting forms on
 * top. Each request gets its own job from makeJob; when it finishes, a failure is logged and the
 * caller's function runs unless its context is gone. The waiting forms pass no context and let
 * waitFor run a local event loop until the answer or the time-out comes.
 */
#include "keychain.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcKeychain, "pf.keychain")

namespace pf::Keychain {

namespace {
// The job deletes itself after it has finished, so the callers start it and must not free it.
template <typename JobT>
JobT *makeJob(const QString &host, const QString &user)
{
    auto *job = new JobT(host);
    job->setAutoDelete(true);
    job->setKey(user);
    // Never a clear-text file when the Secret Service is missing.
    job->setInsecureFallback(false);
    return job;
}

void logFailure(const char *what, const QString &host, QKeychain::Job *job)
{
    // A missing entry is an ordinary answer, so it is not logged.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        qCInfo(lcKeychain).noquote() << what << "for" << host << "failed:" << job->errorString();
}
} // namespace

void findPassword(const QString &host, const QString &user, QObject *context,
                  std::function<void(const QString &)> done)
{
    if (host.isEmpty() || user.isEmpty()) {
        // With a context the empty answer is queued and comes after this call has returned;
        // without one, done runs before the return, which waitFor has to allow for.
        if (done && context)
            QTimer::singleShot(0, context, [done] { done(QString()); });
        else if (done)
            done(QString());
        return;
    }
    auto *job = makeJob<QKeychain::ReadPasswordJob>(host, user);
    QPointer<QObject> guard(context);
    // A null guard can mean that no context was given or that it was destroyed; this flag tells
    // the two apart, and only the second suppresses done.
    const bool hadContext = context != nullptr;
    QObject::connect(job, &QKeychain::Job::finished, job, [guard, hadContext, done, host](QKeychain::Job *j) {
        logFailure("reading a password", host, j);
        if (!done || (hadContext && !guard))
            return;
        const QString pw = j->error() == QKeychain::NoError ? static_cast<QKeychain::ReadPasswordJob *>(j)->textData()
                                                             : QString();
        done(pw);
    });
    job->start();
}

void storePassword(const QString &host, const QString &user, const QString &password, QObject *context,
                   std::function<void(bool, const QString &)> done)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(host, user);
    job->setTextData(password);
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    QObject::connect(job, &QKeychain::Job::finished, job, [guard, hadContext, done, host](QKeychain::Job *j) {
        logFailure("storing a password", host, j);
        if (done && (!hadContext || guard))
            done(j->error() == QKeychain::NoError, j->error() == QKeychain::NoError ? QString() : j->errorString());
    });
    job->start();
}

// done carries no result: it also runs when the deletion failed or there was no entry.
void deletePassword(const QString &host, const QString &user, QObject *context, std::function<void()> done)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(host, user);
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    QObject::connect(job, &QKeychain::Job::finished, job, [guard, hadContext, done, host](QKeychain::Job *j) {
        logFailure("deleting a password", host, j);
        if (done && (!hadContext || guard))
            done();
    });
    job->start();
}

namespace {
template <typename Start>
void waitFor(int timeoutMs, Start start)
{
    // The answer may come after the time-out: it then finds no loop.
    struct Waiter {
        QPointer<QEventLoop> loop;
        bool finished = false;
    };
    // Shared with the callback, since the job is not cancelled at the time-out and may finish
    // after this function has returned.
    auto w = std::make_shared<Waiter>();
    QEventLoop loop;
    w->loop = &loop;
    start([w] {
        w->finished = true;
        if (w->loop)
            w->loop->quit();
    });
    // Quitting a loop that is not yet running has no effect, so an answer given inside start must
    // skip exec, or the wait would last the full time-out.
    if (!w->finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
} // namespace

// An empty result can mean no entry, a failure or a time-out.
QString findPasswordAndWait(const QString &host, const QString &user, int timeoutMs)
{
    auto shared = std::make_shared<QString>();
    waitFor(timeoutMs, [&](std::function<void()> quit) {
        findPassword(host, user, nullptr, [shared, quit](const QString &pw) {
            *shared = pw;
            quit();
        });
    });
    return *shared;
}

bool storePasswordAndWait(const QString &host, const QString &user, const QString &password, int timeoutMs,
                          QString *why)
{
    auto ok = std::make_shared<bool>(false);
    // Stands until an answer replaces it, so a time-out returns false with this reason, although
    // the entry may still be stored later.
    auto reason = std::make_shared<QString>(QStringLiteral("The keyring did not answer."));
    waitFor(timeoutMs, [&](std::function<void()> quit) {
        storePassword(host, user, password, nullptr, [ok, reason, quit](bool r, const QString &w) {
            *ok = r;
            *reason = w;
            quit();
        });
    });
    if (why && !*ok)
        *why = *reason;
    return *ok;
}

void deletePasswordAndWait(const QString &host, const QString &user, int timeoutMs)
{
    waitFor(timeoutMs, [&](std::function<void()> quit) { deletePassword(host, user, nullptr, [quit] { quit(); }); });
}

} // namespace pf::Keychain
