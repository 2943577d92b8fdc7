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
};

class PaswDilog {
public:
    // The typed password, an empty text when OK was pressed on an empty
    // field, or nothing when cancelled or when no prompt can be shown.
    static std::optional<QString> requestPassword();
    // Installs the prompt (the composition installs the window; tests
    // install their own). Nothing installed: every request cancels. Any thread.
    static void setPrompt(std::shared_ptr<PasswordPrompt> prompt);
};

// Credentials for a server mount that asks for them: the user name the
// server proposes and the password typed in the prompt (nothing when
// cancelled). A MountCredentialsAsk.
std::optional<MountCredentials> mountCredentialsFromPrompt(const QString &message, const QString &user, bool needUser);

// Overwrites a secret's characters before the text is released.
void wipe(QString &secret);
void wipe(QByteArray &secret);

} // namespace pf
