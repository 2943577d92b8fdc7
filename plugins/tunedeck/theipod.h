#pragma once
// The connected player as the rest of the plug-in sees it: a name, a local
// copy of its music database, and read access to its files by player paths
// ("/iPod_Control/Music/F00/X.mp3"). TheiPod is a mounted player volume
// read through the ordinary file system; TheiPhone (theiphone.h) a phone
// reached over its file service.
//
// Player paths come from the database: a volume resolves them only below
// its own root (a ".." or a link out of the volume is refused).
//
// Threads: made on the main thread; file reads run on the thread that asks
// (a download's worker), one file system user at a time.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace pf::tunedeck {

// An open file of a player.
class PlayerFile {
public:
    virtual ~PlayerFile() = default;
};

class TheiPod {
public:
    // initWithVolume: nothing when the path does not exist.
    static std::unique_ptr<TheiPod> initWithVolume(const QString &mountPath);
    virtual ~TheiPod() = default;

    QString path() const { return m_path; }

    virtual QString name() const { return QStringLiteral("iPod"); }
    // The path of a complete local copy of the database; empty when there is none.
    virtual QString exportiTunesDB();
    virtual bool fileExistsAtPath(const QString &playerPath);
    // The file's size in bytes; 0 when it cannot be had.
    virtual quint64 getSizeOfFile(const QString &playerPath);
    // The open file, or why it cannot be opened.
    virtual Result<std::unique_ptr<PlayerFile>> openFileAtPath(const QString &playerPath);
    // Up to `length` bytes (empty at the end); an error when the read failed.
    virtual Result<QByteArray> readFile(PlayerFile &file, qint64 length);
    virtual void closeFile(std::unique_ptr<PlayerFile> file);
    virtual void closeIpod() {}

    // The local path of a player path: the volume path joined with it,
    // refused when it would leave the volume.
    Result<QByteArray> localPathOf(const QString &playerPath) const;

protected:
    TheiPod() = default;
    QString m_path;
};

// findAnyConnectedIpod: the last mounted volume carrying "iPod_Control"
// with its "Device", "iTunes" and "Music" folders; else a connected phone;
// else nothing.
class iPodFinder {
public:
    static std::unique_ptr<TheiPod> findAnyConnectedIpod();
    // The volume candidate alone (empty when none).
    static QString playerVolume(const QStringList &volumes);
};

} // namespace pf::tunedeck
