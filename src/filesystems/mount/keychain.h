#pragma once
// Saved passwords of server connections: generic passwords in the desktop's
// Secret Service (through QtKeychain), service = the host name, account =
// the user name. Nothing else ever stores a password: not the user
// defaults, not the recent list, not a log. A keyring that cannot be
// reached is treated as holding nothing; failures are logged without the
// secret.
//
// The calls are asynchronous: done runs on context's thread (the main
// thread) once the Secret Service answered; nothing runs when context went
// away meanwhile.
#include <QString>
#include <functional>

class QObject;

namespace pf::Keychain {

// done(password): empty when there is none or the keyring cannot be read.
void findPassword(const QString &host, const QString &user, QObject *context,
                  std::function<void(const QString &password)> done);
// done(ok, why): why is the keyring's own reason when nothing was stored
// (no Secret Service running, a locked or refused keyring).
void storePassword(const QString &host, const QString &user, const QString &password, QObject *context = nullptr,
                   std::function<void(bool ok, const QString &why)> done = {});
void deletePassword(const QString &host, const QString &user, QObject *context = nullptr,
                    std::function<void()> done = {});

// Waiting forms (a local event loop, at most timeoutMs): tests and
// callers that cannot go on without the answer.
QString findPasswordAndWait(const QString &host, const QString &user, int timeoutMs = 10000);
bool storePasswordAndWait(const QString &host, const QString &user, const QString &password, int timeoutMs = 10000,
                          QString *why = nullptr);
void deletePasswordAndWait(const QString &host, const QString &user, int timeoutMs = 10000);

} // namespace pf::Keychain
