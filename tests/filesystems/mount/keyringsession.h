#pragma once
// Runs the test process inside a private D-Bus session with an unlocked
// test keyring of its own (gnome-keyring's Secret Service), so saved
// passwords go to a throw-away keyring and never to the developer's. The
// first call re-executes the process under dbus-run-session; inside it,
// it returns at once.
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace pftest {

inline void runInPrivateKeyring(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("PF_PRIVATE_KEYRING"))
        return;
    setenv("PF_PRIVATE_KEYRING", "1", 1);
    // The keyring daemon keeps its files under a home of its own.
    static const char script[] =
        "h=$(mktemp -d \"${TMPDIR:-/tmp}/pfkeyring-XXXXXX\") || exit 1\n"
        "trap 'fusermount3 -uz \"$h/run/gvfs\" 2>/dev/null; rm -rf \"$h\"' EXIT\n"
        "export HOME=\"$h\" XDG_DATA_HOME=\"$h/data\" XDG_RUNTIME_DIR=\"$h/run\"\n"
        "mkdir -p \"$h/data\" \"$h/run\" && chmod 700 \"$h/run\"\n"
        // Services the bus starts (gvfs's daemons) live in the same private home.
        "dbus-update-activation-environment HOME XDG_DATA_HOME XDG_RUNTIME_DIR >/dev/null 2>&1\n"
        "printf 'pf-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
        "\"$@\"\n";
    std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--"),
                             const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                             const_cast<char *>(script), const_cast<char *>("sh")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session"); // not installed: run without a keyring
}

} // namespace pftest
