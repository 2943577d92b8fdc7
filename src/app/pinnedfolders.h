#pragma once
// The folders pinned to the drives list ("PanefluxFavourites", an array of
// paths in the order they were pinned). A path is stored as text when its
// bytes are UTF-8 (the form the list always had, which older files still
// hold) and as its exact bytes otherwise. The drives list and the drives
// menu read the user default through readPins(); every change here stores
// it. Main thread only.
#include <QByteArray>
#include <QList>
#include <QStringList>

namespace pf {

class UserDefaults;

// The pinned paths as stored, in order. A record that is not an absolute
// path (a NUL byte, relative, longer than PATH_MAX, not a path at all) is
// left out, and each one left out is logged with what it was; `refused`,
// when given, receives those descriptions.
QList<QByteArray> readPins(const UserDefaults &defaults, QStringList *refused = nullptr);

class PinnedFolders {
public:
    void load(const UserDefaults &defaults);
    const QList<QByteArray> &paths() const { return m_paths; }
    bool contains(const QByteArray &path) const { return m_paths.contains(path); }

    // Pins each path, in order, unless it is pinned already, is one of the
    // mounted volumes ("/" included) or is no absolute path. Stores the list
    // and writes the defaults to disk at once when anything was pinned.
    // Answers how many were pinned. A file can be pinned as well as a folder.
    int add(const QList<QByteArray> &paths, const QList<QByteArray> &volumes, UserDefaults &defaults);
    // Unpins a path; stores the list (written to disk later). False when it
    // was not pinned.
    bool remove(const QByteArray &path, UserDefaults &defaults);

private:
    QList<QByteArray> m_paths;
};

} // namespace pf
