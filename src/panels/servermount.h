#pragma once
// Mounting a server address whose server asks for a user name and a
// password: the question goes to the caller's prompt. Call mountURL on a
// worker thread; mountURLAsync runs it on a new one.
#include "base/result.h"

#include <QString>

#include <functional>
#include <optional>

namespace pf {

struct MountCredentials {
    QString user;
    QString password;
    bool anonymous = false; // log in anonymously: user and password unused
};
// What the server asks for.
struct MountQuestion {
    QString message;        // the server's text
    QString user;           // the address's, else the one the server proposes
    bool needUser = false;  // the user name may be typed (the address has none)
    bool needPassword = true;
    bool anonymousAllowed = false; // the server offers anonymous access
    bool suggestAnonymous = false; // ... and the address names no user
    bool again = false;     // the last answer was refused
};
// Asked on the mounting thread, which waits for the answer; nothing means
// the user cancelled.
using MountCredentialsAsk = std::function<std::optional<MountCredentials>(const MountQuestion &question)>;

namespace ServerMount {
// Gives up after timeoutMs, except while the prompt is up. A cancelled
// prompt answers the error code ECANCELED.
Result<void> mountURL(const QString &url, int timeoutMs, MountCredentialsAsk ask);
// done gets the result on the main thread.
void mountURLAsync(const QString &url, MountCredentialsAsk ask, std::function<void(Result<void>)> done);
} // namespace ServerMount

} // namespace pf
