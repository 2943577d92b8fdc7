#pragma once
// Asked first, as the other operations of ksfilesystemprotocol.h are.
#include <QString>
#include <optional>

namespace pf {

class KSStoredFolderTime {
public:
    virtual ~KSStoredFolderTime() = default;
    // Archives: the modification time stored for a folder (seconds since
    // 1970), which a copy of it keeps; nothing for a folder only implied
    // by its items' names, which has none.
    virtual std::optional<qint64> storedFolderTime(const QString &path) = 0;
    // The permission bits stored for a folder (07777 at most), which a new
    // copy of it gets as a new file gets its own: less the umask's bits.
    // Nothing where the format stores none.
    virtual std::optional<quint32> storedFolderMode(const QString &) { return std::nullopt; }
};

} // namespace pf
