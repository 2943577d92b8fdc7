#pragma once
// The hidden part files of uploads to servers (".paneflux-<random>.part",
// ServerSession::partialUploadName) that their upload could not remove:
// the program was killed during the upload, or the connection was gone
// when it stopped. Each upload notes its part file as it starts (server,
// user, folder, part name, the most it can hold) in this instance's notes
// (base/temporaries.h); the next start keeps the notes of instances that
// died here, and the next connection to that server and user that lists
// the folder removes exactly the part files named so (name, and no larger
// than their upload could make them), and nothing else. Any thread
// (guarded).
#include "base/temporaries.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace pf::serverParts {

inline constexpr char kUpload[] = "upload"; // the kind of the notes

struct Part {
    QString protocol; // "ftp" (and the proxies that rename) or "sftp"
    QString host;
    int port = 0;
    QString user;
    QString folder; // absolute, without a trailing "/" (the root is "/")
    QString name;   // the part file's name in folder
    quint64 size = 0; // the most the part file can hold: the size of what was sent
    bool operator==(const Part &) const = default;
};

// Notes a part file about to be made; the note goes when the Noted does
// (the part file has its final name or was removed).
temporaries::Noted note(const Part &part);
// Keeps a part file that is still on its server for the next connection
// (an upload that could not remove it).
void keep(const Part &part);
// The part files kept for a folder of that server and user.
QList<Part> keptIn(const QString &protocol, const QString &host, int port, const QString &user,
                   const QString &folder);
// The part file is gone (removed, or no longer listed).
void forget(const Part &part);

// What a direct look-up of a part file's path found (for one that the
// listing does not show: a server that lists no dot-files).
struct LookedUp {
    enum State { Gone, There, Unknown } state = Unknown;
    quint64 size = 0; // There: the file's size
};

// Removes, in a folder just listed, the kept part files found there:
// listed(name) answers the listed size of a file of that name (nothing
// when there is none), lookUp(path) looks one the listing does not show up
// directly, remove(path) removes one (true when it went). The names of the
// part files removed; a part file the server would not remove, or that
// could not be looked up, stays kept for the next time, and say(text)
// tells where it is.
QStringList sweep(const QString &protocol, const QString &host, int port, const QString &user, const QString &folder,
                  const std::function<std::optional<quint64>(const QString &name)> &listed,
                  const std::function<LookedUp(const QString &path)> &lookUp,
                  const std::function<bool(const QString &path)> &remove,
                  const std::function<void(const QString &text)> &say = {});

// Installs the clean-up of the notes of instances that died: each part
// file noted is kept for the next connection. The composition calls it.
void installCleaner();

} // namespace pf::serverParts
