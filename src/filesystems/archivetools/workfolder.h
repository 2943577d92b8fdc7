#pragma once
// A hidden folder where an archiver writes, beside the place its result
// goes ("…/.paneflux-<random>.work"), so the result gets its final name
// only once the tool has ended well: a Stop or a failure removes the whole
// folder, and a run cut short (the program killed) leaves only this hidden
// folder, which the next run in that folder removes.
//
// The folder is noted with its identity (base/temporaries.h) right after it
// is made and before anything goes in: the next start, or the next run in
// that folder, finishes and removes the very folder the note names (name,
// device, inode, owner) once its instance is gone. A live run is never
// touched (notes of running instances are never handed on), nor a user's
// folder that merely looks alike or is a copy of a work folder.
//
// Main thread or any one thread at a time.
#include "base/temporaries.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace pf {

class WorkFolder {
public:
    // Makes a new work folder in the open folder dirFd (kept open by the
    // caller for the object's life). Nothing, with errno set, when it
    // cannot be made.
    static std::unique_ptr<WorkFolder> create(int dirFd);
    // Removes the folder and all it holds, unless removeNow() did.
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    // Removes the folder and all it holds now, whatever its depth. False
    // (errno set) when something stayed: the caller says where (name()).
    // Called once; the object then holds nothing.
    bool removeNow();

    // The work folder itself, open.
    int fd() const { return m_fd; }
    // Its name in the folder it lies in.
    const QByteArray &name() const { return m_name; }

    // Moves the item `inner` out of the work folder under `finalName` in the
    // folder it lies in. replace: an existing file of that name is replaced
    // in one step; otherwise nothing there is ever replaced (EEXIST). 0 or
    // the errno value. Where a renamed folder would lose its content (see
    // folderRenamesKeepContent) a folder is made under the final name and
    // its items are moved into it one by one.
    int moveOut(const QByteArray &inner, const QByteArray &finalName, bool replace);
    // The same into another open folder of the same file system.
    int moveOut(const QByteArray &inner, int targetDirFd, const QByteArray &finalName, bool replace);

    // Removes, in the open folder dirFd, the work folders that runs of
    // instances that are gone left there, as their notes name them (see
    // above; the folder itself is not read). Returns how many were removed.
    // A run cut short while it moved a folder's items out one by one is
    // finished first: the rest of the items go to the final folder, with
    // their dates.
    static int removeLeftovers(int dirFd);
    // Installs the clean-up, at the next start, of the folders where work
    // folders of instances that died were noted (base/temporaries.h): the
    // application's composition calls it.
    static void installCleaner();
    // Tests: called after each item moved out one by one.
    static void setMovedHookForTesting(std::function<void()> hook);
    // Tests: called once a work folder is made and noted.
    static void setNotedHookForTesting(std::function<void()> hook);

    // Whether a folder renamed on this file system keeps what it holds;
    // tried once, in the work folder.
    bool folderRenamesKeepContent();

private:
    WorkFolder() = default;
    int m_renamesKeepContent = -1; // -1 not tried yet
    int m_dirFd = -1;  // the folder it lies in (not owned)
    int m_fd = -1;     // the work folder
    QByteArray m_name;
    temporaries::Noted m_noted; // until the folder is gone
};

// Removes an item and, for a folder, everything below it, never following
// a symbolic link. False when something could not be removed.
bool removeTreeAt(int dirFd, const char *name);

} // namespace pf
