#pragma once
// The new text of a file the editor saves is written beside the file under
// a hidden name of its own (".NAME.pf-save-" and random and check base-36
// digits; on FAT through FUSE, whose driver mangles a folder where longer
// names are renamed, the shorter ".pfs" and digits) and renamed over the
// file once complete. It is noted with its identity before it holds
// anything (base/notedfile.h): a save that dies (a kill, a crash) leaves a
// file that the next save into that folder, or the next start, removes
// when it is the very file the note names (name, device, inode, owner).
// The name's shape proves nothing: a file the user made or copied alike,
// or another instance's save in progress, is never touched.
//
// Threads: any.
#include "base/temporaries.h"

#include <QByteArray>
#include <functional>

namespace pf::savetemporary {

// Creates the temporary for the file name (no folder) in folder (a whole
// path, '/' at its end or not), open for writing and private (0600); path
// gets its whole path. Noted in noted until noted forgets it. -1 and errno
// on failure.
int create(const QByteArray &folder, const QByteArray &name, QByteArray *path, temporaries::Noted *noted);
// Removes the temporaries of saves that died in folder, as the notes of
// instances that are gone name them (the folder itself is not read). The
// number removed.
int removeLeftovers(const QByteArray &folder);
// Installs the clean-up at the next start (the application's composition).
void installCleaner();
// Tests: called once a temporary is made, named and noted, before it holds
// anything.
void setNotedHookForTesting(std::function<void()> hook);

} // namespace pf::savetemporary
