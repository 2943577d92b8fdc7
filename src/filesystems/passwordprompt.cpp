#include "passwordprompt.h"

#include "base/mainthread.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>
#include <cstring>
#include <mutex>

namespace pf {

namespace {
std::mutex g_promptMutex;                 // guards g_prompt
std::shared_ptr<PasswordPrompt> g_prompt;
std::mutex g_requestMutex;                // one request at a time
} // namespace

void PaswDilog::setPrompt(std::shared_ptr<PasswordPrompt> prompt)
{
    std::lock_guard lock(g_promptMutex);
    g_prompt = std::move(prompt);
}

namespace {
// Runs one question of the installed prompt on the main thread; one request
// at a time. Nothing installed: fallback.
template <typename T, typename Ask>
T askPrompt(T fallback, Ask ask)
{
    std::unique_lock request(g_requestMutex, std::defer_lock);
    if (isMainThread()) {
        // A worker's request may hold the lock while it waits for this
        // thread to show its prompt: keep serving events until it is done.
        while (!request.try_lock()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
    } else {
        request.lock();
    }
    std::shared_ptr<PasswordPrompt> prompt;
    {
        std::lock_guard lock(g_promptMutex);
        prompt = g_prompt;
    }
    if (!prompt)
        return fallback;
    T answer = fallback;
    runOnMainAndWait([&] { answer = ask(*prompt); });
    return answer;
}
} // namespace

std::optional<QString> PaswDilog::requestPassword()
{
    return askPrompt<std::optional<QString>>(std::nullopt, [](PasswordPrompt &p) { return p.askPassword(); });
}

std::optional<QString> PaswDilog::requestPasswordAgain(const QString &why)
{
    return askPrompt<std::optional<QString>>(std::nullopt,
                                             [&](PasswordPrompt &p) { return p.askPasswordAgain(why); });
}

bool PaswDilog::requestCertificateTrust(const QString &question)
{
    return askPrompt<bool>(false, [&](PasswordPrompt &p) { return p.acceptCertificate(question); });
}

std::optional<MountCredentials> PaswDilog::requestMountCredentials(const MountQuestion &question)
{
    return askPrompt<std::optional<MountCredentials>>(
        std::nullopt, [&](PasswordPrompt &p) { return p.askMountCredentials(question); });
}

std::optional<MountCredentials> mountCredentialsFromPrompt(const MountQuestion &question)
{
    return PaswDilog::requestMountCredentials(question);
}

void wipe(QString &secret)
{
    if (!secret.isEmpty() && !secret.isDetached()) {
        secret = QString();
        return; // shared: the other holder wipes its own copy
    }
    if (!secret.isEmpty())
        std::memset(static_cast<void *>(secret.data()), 0, size_t(secret.size()) * sizeof(QChar));
    secret = QString();
}

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty() && secret.isDetached())
        std::memset(secret.data(), 0, size_t(secret.size()));
    secret = QByteArray();
}

} // namespace pf
