#pragma once
// A folder of the user's that a replacement is about to take the place of.
// A folder cannot be renamed over, so it steps aside under a hidden name
// first, the replacement takes its name, and only then does the old folder
// go. A run killed in between must not leave the user's folder hidden, so:
//   - the hidden name carries a mark (check digits of a keyed hash, see
//     temporaries.h) and, where it fits, the folder's own name:
//     ".NAME.pf-aside-RRRRRRRRCCCCCC" while nothing has replaced it yet,
//     ".NAME.pf-gone-RRRRRRRRCCCCCC" (the same random digits) once the
//     replacement stands under NAME; on FAT through FUSE (names renamed
//     there are kept short, see posix::isFuseFat) ".pfRRRRRCCCC";
//   - it is noted (temporaries::kAside) with its device, inode and owner
//     before it moves;
//   - the next start, and the next copy into that folder, act on that note
//     alone: the very folder it names goes back under its own name while
//     that name is free; when something stands there (the replacement was
//     put in place and the run died before the old folder was marked
//     gone), both are kept, the old one under a visible "NAME (restored)";
//     the folder marked gone is removed, as its run was about to do. A
//     folder no note names is never touched, whatever its name looks like.
//     A note whose volume is not mounted waits until it is (temporaries.h).
// What cannot be removed of a folder marked gone (an immutable file in it,
// a sub-folder of another owner) gets back the modes its folders had and a
// name in sight, "NAME (old)", and the caller tells the user.
//
// Threads: any; one object is used by one thread at a time.
#include "base/temporaries.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace pf {

class AsideFolder {
public:
    // *err when the folder's note could not be written: without it a kill
    // would leave the folder under a name not its own with nothing to put
    // it back, so it is not moved.
    static constexpr int kNotNoted = -3;
    // Moves the folder at target (its exact bytes) aside; nothing, with
    // *err set to the errno (or kNotNoted), when it could not be moved (it
    // stays as it was).
    static std::unique_ptr<AsideFolder> moveAside(const QByteArray &target, int *err);
    // Puts the folder back if neither putBack nor discard ran.
    ~AsideFolder();
    AsideFolder(const AsideFolder &) = delete;
    AsideFolder &operator=(const AsideFolder &) = delete;

    const QByteArray &path() const { return m_path; }
    // Nothing took its place: back under its own name. 0 or an errno.
    [[nodiscard]] int putBack();
    // Its replacement stands under its name: it is marked gone and removed.
    // 0 or an errno: what could not be removed is then in sight at leftAt()
    // (or, when even that failed, stays marked gone and noted).
    [[nodiscard]] int discard();
    // Where the old folder, or what is left of it, lies in sight after
    // putBack (its own name, or "NAME (restored)") or a discard that could
    // not remove it whole ("NAME (old)"); empty otherwise.
    const QByteArray &leftAt() const { return m_leftAt; }

    // Puts back or removes what runs that died left aside in folder, as the
    // notes of those runs name it; the number of notes handled.
    static int clearLeftoversIn(const QByteArray &folder);
    // The clean-up of the notes of kind temporaries::kAside.
    static void installCleaner();

    // Called at each step with "aside", "placed" (the replacement stands
    // under the name), "gone" (marked gone, not yet removed) and "opened"
    // (a folder in it opened to the owner to be emptied, its mode noted);
    // for the tests that stop a run there.
    static void setStepHookForTesting(std::function<void(const char *)> hook);

private:
    AsideFolder() = default;
    void step(const char *what) const;

    QByteArray m_target;
    QByteArray m_path;
    QByteArray m_leftAt;
    int m_fd = -1; // the folder itself
    bool m_done = false;
    temporaries::Noted m_noted;
};

} // namespace pf
