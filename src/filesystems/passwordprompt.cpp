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

std::optional<QString> PaswDilog::requestPassword()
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
        return std::nullopt;
    std::optional<QString> answer;
    runOnMainAndWait([&] { answer = prompt->askPassword(); });
    return answer;
}

std::optional<MountCredentials> mountCredentialsFromPrompt(const QString &, const QString &user, bool)
{
    std::optional<QString> password = PaswDilog::requestPassword();
    if (!password)
        return std::nullopt;
    MountCredentials c{user, *password};
    wipe(*password);
    return c;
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
