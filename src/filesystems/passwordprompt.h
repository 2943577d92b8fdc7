#pragma once
// The application's password prompt, callable from any thread: the calling
// thread waits while the prompt runs on the main thread. Requests are served
// one at a time. The prompt itself sits behind an interface so the widget
// library shows the window and tests answer from a script.
#include "panels/servermount.h"

#include <QString>
#include <memory>
#include <optional>

namespace pf {

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Main thread only. The typed text (possibly empty), or nothing when
    // the user cancelled.
    virtual std::optional<QString> askPassword() = 0;
    // The same after the server refused the last password; why says so.
    virtual std::optional<QString> askPasswordAgain(const QString &why)
    {
        Q_UNUSED(why)
        return askPassword();
    }
    // A server's certificate the system does not trust: the question shows
    // it; true accepts it. Without an answer it is refused.
    virtual bool acceptCertificate(const QString &question)
    {
        Q_UNUSED(question)
        return false;
    }
    // A server mount's question for credentials (user name field, anonymous
    // access where the server allows it). By default only the password is
    // asked, with the proposed user name.
    virtual std::optional<MountCredentials> askMountCredentials(const MountQuestion &question)
    {
        std::optional<QString> password = askPassword();
        if (!password)
            return std::nullopt;
        return MountCredentials{question.user, *password, false};
    }
};

class PaswDilog {
public:
    // The typed password, an empty text when OK was pressed on an empty
    // field, or nothing when cancelled or when no prompt can be shown.
    static std::optional<QString> requestPassword();
    // The same after a refused password; the window says why.
    static std::optional<QString> requestPasswordAgain(const QString &why);
    // True when the user accepts the certificate the question shows.
    static bool requestCertificateTrust(const QString &question);
    // The credentials of a server mount, or nothing when cancelled.
    static std::optional<MountCredentials> requestMountCredentials(const MountQuestion &question);
    // Installs the prompt (the composition installs the window; tests
    // install their own). Nothing installed: every request cancels. Any thread.
    static void setPrompt(std::shared_ptr<PasswordPrompt> prompt);
};

// Credentials for a server mount that asks for them, from the prompt
// (nothing when cancelled). A MountCredentialsAsk.
std::optional<MountCredentials> mountCredentialsFromPrompt(const MountQuestion &question);

// Overwrites a secret's characters before the text is released.
void wipe(QString &secret);
void wipe(QByteArray &secret);

} // namespace pf
