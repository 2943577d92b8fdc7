#pragma once
// The one way a temporary file is made in a user's folder: private (0600),
// open for writing and noted with its identity (temporaries.h) before it
// holds anything, so that a kill at any moment leaves nothing a cleaner
// could take for ours without a note naming it exactly.
//
// Where the file system makes unnamed files (O_TMPFILE), the file is made
// unnamed, noted and only then named: a kill at any moment leaves no file
// that no note names. Elsewhere it is made under its name and noted at once
// after: a kill in between leaves an empty 0600 file that no note names and
// no data; nothing removes it, as no cleaner takes an item for ours by its
// name.
//
// Threads: any.
#include "temporaries.h"

#include <QByteArray>
#include <functional>

namespace pf::notedfile {

// An unnamed file, open for writing, in folder (relative to dirFd, "." for
// dirFd itself), or -1 when the file system has none (or it could not be
// given a name later).
int createUnnamed(int dirFd, const char *folder);
// Gives the unnamed file fd the name name (relative to dirFd); never
// replaces. 0 or an errno value (EEXIST: the name is taken).
int nameUnnamed(int fd, int dirFd, const char *name);

struct Request {
    int dirFd = -1;          // the folder the file goes in, or AT_FDCWD
    QByteArray folder = "."; // that folder relative to dirFd
    // A fresh name, relative to dirFd, of a file in folder: called again
    // while the name is taken.
    std::function<QByteArray()> nextName;
    // Done on the open file before it is noted (a lock; a test's stop).
    std::function<void(int fd)> made;
    // What the note says (its name and identity are filled in); no note
    // when noted is null.
    temporaries::Note note;
};

// Makes the file: its descriptor, name the name it was given (relative to
// dirFd); -1 and errno on failure. The note is held in noted (when given)
// until the caller forgets it.
int create(const Request &r, QByteArray *name, temporaries::Noted *noted);

} // namespace pf::notedfile
