#pragma once
// FTPCacher: the raw listing texts a session has fetched, one file per
// folder, in the session's own folder below "_Paneflux" in the private
// per-user temporary folder. Folder keys compare exactly (servers are
// case-sensitive); every key has a file of its own, named from a counter.
// Files are written under a temporary name and renamed over; nothing is
// followed through a link when files are removed.
//
// Threads: any, one call at a time (guarded by m_mutex).
#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

namespace pf::ftp {

class FTPCacher {
public:
    // Creates "_Paneflux" when missing, then a free folder for the host
    // (host, host+, host++ …). A cache that could not make its folder
    // caches nothing.
    explicit FTPCacher(const QString &host);
    ~FTPCacher() = default;

    bool isCachedPath(const QString &folder) const;
    void cachePath(const QString &folder, const QString &contents);
    std::optional<QString> getCacheForPath(const QString &folder) const;
    // The same with the listing's bytes as they are kept.
    void cachePath(const QString &folder, const QByteArray &bytes);
    std::optional<QByteArray> getCacheBytesForPath(const QString &folder) const;
    // The kept bytes a block of whole lines at a time (about blockSize
    // each; the last may lack its line end), without reading them all into
    // memory. False when the folder has nothing kept or it cannot be read;
    // fn answers false to stop early (true is still answered).
    bool forEachBlock(const QString &folder, qsizetype blockSize,
                      const std::function<bool(const QByteArray &block)> &fn) const;
    void destroyForPath(const QString &folder);
    // Removes the session's folder and everything in it.
    void destroy();

    QString tempFolder() const { return m_tempFolder; }
    // The folder key: the path with redundant separators, "." and ".."
    // components and a trailing separator removed (letter case kept).
    static QString key(const QString &folder);
    // "_Paneflux" in the private temporary folder (may not exist).
    static QString cacheRoot();
    // Deletes the whole cache folder (at every launch).
    static void removeAllCaches();

private:
    // The file kept for folder, if any (m_mutex held).
    std::optional<QByteArray> keptFile(const QString &folder) const;

    mutable QMutex m_mutex;
    QHash<QString, QString> m_files; // key -> file name inside m_tempFolder
    quint32 m_next = 0;
    QString m_tempFolder;
    bool m_destroyed = false;
};

// Removes a folder holding plain files and empty folders without following
// links (a link is removed, not its target).
void removeTreeNoFollow(const QString &path);

} // namespace pf::ftp
