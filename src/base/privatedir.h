#pragma once
// The private per-user temporary folder: $XDG_RUNTIME_DIR/paneflux, else
// /tmp/paneflux-$UID, created 0700 and checked to be ours (owner, mode, not
// a link) before use. Files viewed or edited from archives and servers and
// the listing cache live below it.
//
// Every running instance keeps its temporary copies (view-, edit-, run-
// folders, the askpass socket, aliases) in a folder of its own,
// "instance-XXXXXX", which it holds locked (flock) while it runs: a folder
// nobody holds belongs to an instance that is gone, however it ended, and
// removeLeftoverInstances clears it (keeping unsent edits, editrecovery.h);
// a running instance's is never touched.
// The instance removes its own folder when the application ends normally.
//
// A sub-folder goes as soon as nothing needs it any more: whoever uses one
// (a job writing into it, a window showing a file from it) holds it and
// releases it when done; the last release removes it. A sub-folder that is
// never held, or held for good (a file handed to another program, which may
// read it at any time), stays until the instance ends.
//
// Threads: any (guarded).
#include "result.h"

#include <QByteArray>

class QObject;

namespace pf {

Result<QString> privateTempDir();
// This instance's folder below privateTempDir(), made on first use.
Result<QString> instanceTempDir();
// A fresh private sub-folder (mkdtemp) in this instance's folder.
Result<QString> makePrivateSubdir(const QString &prefix);

// The sub-folder made by makePrivateSubdir that path lies in (or is);
// empty when it lies in none.
QByteArray privateSubdirOf(const QByteArray &path);
// Holds on such a sub-folder (anything else is left alone).
void holdPrivateSubdir(const QByteArray &folder);
void releasePrivateSubdir(const QByteArray &folder);
// Holds it until owner is destroyed (once per owner and folder).
void holdPrivateSubdirWhile(const QByteArray &folder, QObject *owner);

// Removes the folders of instances that no longer run; the number removed.
// Edit copies that never reached their server are moved to the recovery
// folder first (editrecovery.h), items a rename left parked are put back
// (renameparks.h), and the temporaries such an instance left in the user's
// folders are finished or removed (temporaries.h); a folder whose notes
// name a volume that is not mounted stays, for a later start.
// Reads the whole temporary folder: run it off the main thread.
int removeLeftoverInstances();
// Removes this instance's folder and everything in it (the application's
// end; also run when a QCoreApplication is destroyed).
void removeInstanceTempDir();

} // namespace pf
