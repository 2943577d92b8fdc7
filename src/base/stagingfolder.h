#pragma once
// A hidden folder the program makes in a user's folder while a copy lands
// there ("<folder>/.paneflux-copy-XXXXXX"), so the items move to their
// names only once they have arrived. It goes when its object goes; a run
// cut short (the program killed) leaves it, and then:
//   - the next start removes it: every staging folder is recorded (where
//     it is) in the instance's private folder, and an instance that is
//     gone has its recorded staging folders removed with its own folder
//     (removeLeftoverInstances);
//   - the next copy into that folder removes it (removeLeftoversIn).
// A folder is ours only with the exact generated name, a mark file of our
// text inside, and no one holding the lock on that mark: the living object
// holds it (flock), and the lock goes with the process. A user's folder
// that merely looks alike is never touched. The mark says nothing about
// the machine or the user.
//
// Threads: any; one object is used by one thread at a time.
#include <QByteArray>
#include <memory>

namespace pf {

class StagingFolder {
public:
    // A new staging folder in folder (its exact bytes); nothing, with
    // errno set, when it cannot be made.
    static std::unique_ptr<StagingFolder> create(const QByteArray &folder);
    // Removes the folder and what it still holds.
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    const QByteArray &path() const { return m_path; }
    // The folder inside it where the items land (beside the mark).
    QByteArray itemsPath() const { return m_path + "/items"; }

    // Whether a name has the generated form.
    static bool hasStagingName(const char *name);
    // Removes every staging folder in folder that a run cut short left
    // there; how many were removed.
    static int removeLeftoversIn(const QByteArray &folder);
    // Removes the staging folders the instance whose private folder is
    // instanceFolder recorded (that instance is gone); how many.
    static int removeRecordedBy(const QByteArray &instanceFolder);

private:
    StagingFolder() = default;
    QByteArray m_path;
    int m_markFd = -1;
};

} // namespace pf
