#pragma once
// Ejecting from the drives list: the volume tests and the eject itself go
// through VolumeService (GIO; tests use a double), the eject runs on a
// thread of its own, and everything it does to panels, the warning and the
// directory watcher is done on the main thread.
#include "base/result.h"

#include <QObject>
#include <QString>
#include <QByteArray>
#include <QList>
#include <functional>

namespace pf {

class VolumeService {
public:
    virtual ~VolumeService() = default;
    // Any thread. Paths are the mount points' bytes.
    virtual bool isEjectable(const QByteArray &path) = 0;
    virtual bool isServerVolume(const QByteArray &path) = 0;
    // Blocking: ejects (or unmounts) the volume at path. Worker thread.
    virtual Result<void> eject(const QByteArray &path) = 0;

    // The GIO one.
    static VolumeService &gio();
};

// One ejection. start() returns at once; the thread looks for the first
// path that is ejectable or a server volume and ejects only that one.
class EjectThread {
public:
    enum class Outcome {
        Ejected,     // the first such path was ejected
        Failed,      // its eject failed ("Disk in use")
        NothingToDo, // no path was ejectable or a server volume
    };
    struct Done {
        Outcome outcome;
        QByteArray path; // the path acted on (empty for NothingToDo)
        QString error;
    };
    // done runs on the main thread, unless context has been destroyed by then.
    static void start(const QList<QByteArray> &paths, VolumeService &volumes, QObject *context,
                      std::function<void(const Done &)> done);
};

} // namespace pf
