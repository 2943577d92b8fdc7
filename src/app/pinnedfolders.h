#pragma once
// The folders pinned to the drives list ("PanefluxFavourites", an array of
// path strings in the order they were pinned). The drives list and the
// drives menu read the user default; every change here stores it.
// Main thread only.
#include <QStringList>

namespace pf {

class UserDefaults;

class PinnedFolders {
public:
    void load(const UserDefaults &defaults);
    QStringList paths() const { return m_paths; }
    bool contains(const QString &path) const { return m_paths.contains(path); }

    // Pins each path, in order, unless it is pinned already or is one of
    // the mounted volumes ("/" included). Stores the list and writes the
    // defaults to disk at once when anything was pinned. Answers how many
    // were pinned. A file can be pinned as well as a folder.
    int add(const QStringList &paths, const QStringList &volumes, UserDefaults &defaults);
    // Unpins a path; stores the list (written to disk later). False when it
    // was not pinned.
    bool remove(const QString &path, UserDefaults &defaults);

private:
    QStringList m_paths;
};

} // namespace pf
