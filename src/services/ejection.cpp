/*
 * Ejects at most one volume from a list of paths on a detached thread and reports back on the main
 * thread. A GIO adapter forwards the volume tests and the eject to free functions, and the worker
 * sees only the VolumeService interface. One Done value starts as NothingToDo, is filled in on the
 * worker and is copied into the callback that runs on the main thread.
 */
#include "ejection.h"

#include "base/mainthread.h"
#include "panels/fmextensions.h"

#include <QLoggingCategory>
#include <QPointer>
#include <thread>

namespace pf {

Q_LOGGING_CATEGORY(lcEject, "pf.app.eject")

namespace {
class GioVolumes final : public VolumeService {
public:
    // The volume roots here are mount points as GIO lists them.
    bool isEjectable(const QByteArray &path) override { return pf::isEjectable(path); }
    bool isServerVolume(const QByteArray &path) override { return pf::isServerVolume(path); }
    Result<void> eject(const QByteArray &path) override { return asyncEjectPath(path); }
};
} // namespace

VolumeService &VolumeService::gio()
{
    static GioVolumes volumes;
    return volumes;
}

void EjectThread::start(const QList<QByteArray> &paths, VolumeService &volumes, QObject *context,
                        std::function<void(const Done &)> done)
{
    QPointer<QObject> guard(context);
    // paths is copied but volumes is held by reference, so a service passed in must outlive the
    // detached thread, which nothing joins.
    std::thread([paths, &volumes, guard, done = std::move(done)] {
        Done result{Outcome::NothingToDo, QByteArray(), QString()};
        for (const QByteArray &p : paths) {
            if (volumes.isEjectable(p) || volumes.isServerVolume(p)) {
                result.path = p;
                break;
            }
        }
        if (!result.path.isEmpty()) {
            const Result<void> r = volumes.eject(result.path);
            result.outcome = r ? Outcome::Ejected : Outcome::Failed;
            if (!r) {
                result.error = r.error().message;
                qCInfo(lcEject) << "eject failed:" << result.error;
            }
        }
        runOnMain([guard, done, result] {
            if (guard && done)
                done(result);
        });
    }).detach();
}

} // namespace pf
