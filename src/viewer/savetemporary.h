#pragma once
// The new text of a file the editor saves is written beside the file under
// a hidden name of its own and renamed over the file once complete. The
// name carries a mark: ".NAME.pf-save-" and 8 random and 6 check base-36
// digits, the check a keyed hash of NAME and the random digits (on FAT
// through FUSE, whose driver mangles a folder where longer names are
// renamed, ".pfs" and 5 random and 4 check digits). Its writer holds a lock
// on it while it writes, and notes it (base/temporaries.h): a save that dies
// (a kill, a crash) leaves a file that the next save into that folder, or
// the next start, proves ours by its mark and removes when nobody holds it.
// A file the user named alike, or another instance's save in progress, is
// never touched.
//
// Threads: any.
#include "base/temporaries.h"

#include <QByteArray>

namespace pf::savetemporary {

// Creates the marked temporary for the file name (no folder) in folder (a
// whole path, '/' at its end or not), open for writing, private (0600) and
// locked; path gets its whole path. Noted in noted until noted forgets it.
// -1 and errno on failure.
int create(const QByteArray &folder, const QByteArray &name, QByteArray *path, temporaries::Noted *noted);
// Whether a file name (no folder) is such a temporary's, check digits
// included.
bool isSaveName(const char *name);
// Removes the temporaries of saves that died from folder: names that
// isSaveName proves ours, regular files that nobody holds. The number
// removed.
int removeLeftovers(const QByteArray &folder);
// Installs the clean-up at the next start (the application's composition).
void installCleaner();

} // namespace pf::savetemporary
