#pragma once
// Where a running instance keeps the records a later start needs should it
// die: the notes of the temporaries it made in the user's folders
// (temporaries.h) and of the items a rename parks (renameparks.h). They
// live in the user's state folder ($XDG_STATE_HOME/paneflux/instances,
// else ~/.local/state/paneflux/instances), on disk, not in the private
// folder: the runtime folder is emptied at every reboot, and a record lost
// with it after a power cut would leave the user's item under a temporary
// name for good.
//
// Each instance has a folder of its own there, "instance-XXXXXX", which it
// holds locked (flock) while it runs, as it holds its private folder: one
// nobody holds belongs to an instance that is gone, however it ended, and
// a start hands its records on and removes it; a running instance's is
// never touched. The instance removes its own folder when it ends normally.
//
// Threads: any (guarded).
#include "result.h"

#include <QByteArray>
#include <functional>

struct stat;

namespace pf::instancerecords {

// The user's state folder for the program ($XDG_STATE_HOME/paneflux, else
// ~/.local/state/paneflux); empty when neither names an absolute folder.
QByteArray stateFolder();
// Makes path and every folder above it that is missing, each new one 0700
// (a folder in the state folder); false when one cannot be made.
bool makeStateFolders(const QByteArray &path);

// A new instance folder in root, "instance-XXXXXX": made under a name no
// start looks at, locked (flock on *lockFd, which the caller holds open
// while it runs), and only then given its name, so that a start never takes
// one being made for the folder of a gone instance. *st: what it was made
// as. what names the folder in messages ("a temporary folder").
Result<QByteArray> makeLockedInstanceFolder(const QByteArray &root, const QString &what, int *lockFd,
                                            struct stat *st);

// This instance's records folder, made (and locked) on first use.
Result<QByteArray> ownFolder();

// Writes the names in folder (ownFolder() or one below it) to disk: with
// an fsync of the record itself, a record outlives a power cut, not only a
// kill. For records that keep a user's item findable (an item set aside or
// parked under another name).
bool syncFolder(const QByteArray &folder);

// Calls visit for the records folder of every instance that is gone, holding
// it locked meanwhile (a start that clears one holds it too, so two never
// hand the same records on). With privateToo, also for the gone instances'
// folders in the private folders (records written there by older versions).
enum class Also { Nothing, PrivateFolders };
void forEachGone(const std::function<void(const QByteArray &folder)> &visit, Also also = Also::PrivateFolders);

// The same for the instance folders in root alone ("instance-…", and with
// unfinishedToo those an instance died making, once they are old).
void forEachGoneIn(const QByteArray &root, const std::function<void(const QByteArray &folder)> &visit,
                   bool unfinishedToo);

// Removes a gone instance's records folder (from within visit).
void removeGone(const QByteArray &folder);

// Removes this instance's folder (the application's end).
void removeOwn();

} // namespace pf::instancerecords
