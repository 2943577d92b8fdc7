#pragma once
// A hidden folder the program makes in a user's folder while a copy lands
// there (".paneflux-copy-RRRRRRRRCCCCCC": random digits and check digits of
// a keyed hash bound to them, see temporaries.h), so the items move to
// their names only once they have arrived. It goes when its object goes; a
// run cut short (the program killed) leaves it, and then it is removed by
// the note this instance keeps of it (temporaries::kStage, with its device,
// inode and owner): at the next start, or at the next copy into that
// folder. Nothing is removed for its name's shape: a folder of the user's
// that looks alike, a copy of a staging folder, or another owner's item
// under such a name is not named by any note and stays.
//
// Threads: any; one object is used by one thread at a time.
#include "temporaries.h"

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
    // The folder inside it where the items land.
    QByteArray itemsPath() const { return m_path + "/items"; }

    // Whether a name has the generated form, check digits included.
    static bool hasStagingName(const char *name);
    // Removes the staging folders in folder that notes of instances that
    // are gone name; how many were removed.
    static int removeLeftoversIn(const QByteArray &folder);
    // The older record of staging folders in a gone instance's folder
    // (paths only): it names no item exactly, so what it lists stays, and
    // the record is dropped with a line in the log. How many it listed.
    static int removeRecordedBy(const QByteArray &instanceFolder);
    // The clean-up of the notes of kind temporaries::kStage; installing it
    // again changes nothing.
    static void installCleaner();

private:
    StagingFolder() = default;
    QByteArray m_path;
    temporaries::Noted m_noted;
};

} // namespace pf
