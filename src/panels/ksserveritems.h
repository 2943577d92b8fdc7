#pragma once
// Small interfaces that server sessions also answer (asked with
// dynamic_cast, as those of ksfilesystemprotocol.h): the exact bytes of an
// edit in place, and names looked up past what a listing shows.
#include <QString>
#include <optional>

namespace pf {

// Server sessions whose transfer mode may change a text's line ends: the
// paths kept exact travel as their bytes whatever the mode (the file of an
// edit in place, whose editor keeps each line's end itself). Counted: each
// keep(path, true) is ended by one keep(path, false). Any thread.
class KSExactBytes {
public:
    virtual ~KSExactBytes() = default;
    virtual void keepBytesExact(const QString &path, bool on) = 0;
};

// Server sessions that look a name up directly, for what a listing leaves
// out (a server that lists no dot-files, an upload-only folder that lists
// nothing), and that hold an upload to the user's choice about its name.
class KSItemLookup {
public:
    virtual ~KSItemLookup() = default;
    enum class Found { Nothing, File, Folder, Unknown };
    // What is at path now; Unknown with *why saying why it cannot be told.
    virtual Found lookUpItem(const QString &path, QString *why) = 0;
    // The user's choice for the uploads to path until it is cleared
    // (nothing): whether one may replace a file there. With a choice, an
    // upload that finds an item under the name as it is about to take it
    // (or cannot tell) and may not replace it fails and changes nothing.
    // Without one, the caller asked from its listing. A folder is never
    // replaced by a file. Any thread.
    virtual void setReplaceChoice(const QString &path, std::optional<bool> mayReplace) = 0;
};

} // namespace pf
