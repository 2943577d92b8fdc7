#pragma once
// The private per-user temporary folder: $XDG_RUNTIME_DIR/paneflux, else
// /tmp/paneflux-$UID ($TMPDIR in place of /tmp when it names a folder),
// created 0700 and checked to be ours (owner, mode, not a link) before use. Files viewed or edited from archives and servers and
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
#include <QList>

class QObject;

namespace pf {

// When the usual folder cannot be used (another user made
// /tmp/paneflux-$UID first, say), a fresh one of this process's own is made
// beside it (mkdtemp), named in a note in the user's state folder so that a
// later start can clear it should this process die, and removed with the
// instance's folder at the end.
Result<QString> privateTempDir();
// Why this process uses a fresh private folder: given once (empty after,
// and when the usual folder is in use), for the window to say.
QString takePrivateFolderNotice();
// The private folders this user's instances may be using: the usual one
// and every fresh one its note still names.
QList<QByteArray> privateFolderRoots();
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

// Removes the folders of instances that no longer run; the number removed
// (private and records folders alike).
// Edit copies that never reached their server are moved to the recovery
// folder first (editrecovery.h). The records such instances kept in the
// user's state folder (instancerecords.h) are acted on too: items a rename
// left parked are put back (renameparks.h), and the temporaries they left
// in the user's folders are finished or removed (temporaries.h); records
// whose folder lies on a volume that is not mounted stay, for a later
// start. Records that older versions kept in the private folder are read
// the same way.
// Reads the whole temporary folder: run it off the main thread.
int removeLeftoverInstances();
// Removes this instance's folder and everything in it (the application's
// end; also run when a QCoreApplication is destroyed).
void removeInstanceTempDir();

} // namespace pf
