#pragma once
// What the Get Info panel reads and changes on a local item, without
// widgets. The item is held by identity: an O_PATH descriptor opened without
// following a final link keeps designating it when anyone renames or moves
// it, and its current path is read back from the descriptor. Paths are the
// exact file-name bytes.
//
// Thread: an InfoItem is used by the thread that owns it (the panel's main
// thread); the free functions may run on any thread unless they say so.
#include "base/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace pf {

class InfoItem {
public:
    struct Status {
        mode_t mode = 0; // type and permission bits
        uid_t uid = 0;
        gid_t gid = 0;
        quint64 size = 0;
        QDateTime created;  // invalid where the file system keeps no birth time
        QDateTime modified;
        bool isFolder() const;
        bool isLink() const;
    };

    // Fails when nothing exists at path (a dangling link is an item).
    static Result<InfoItem> open(const QByteArray &path);
    InfoItem() = default;
    InfoItem(InfoItem &&other) noexcept;
    InfoItem &operator=(InfoItem &&other) noexcept;
    InfoItem(const InfoItem &) = delete;
    InfoItem &operator=(const InfoItem &) = delete;
    ~InfoItem();

    bool isOpen() const { return m_fd >= 0; }
    // The item's attributes; an error when it has been deleted (no link left).
    Result<Status> status() const;
    bool exists() const { return bool(status()); }
    // Where the item is now; nothing when it is gone or its path cannot be
    // told (e.g. it was moved out of this mount namespace's reach).
    std::optional<QByteArray> currentPath() const;

    // Writes exactly the nine permission bits (set-ID and sticky bits
    // become 0); owner and group are left alone.
    Result<void> setMode(mode_t nineBits) const;
    // The immutable flag. Error codes are errno values (EPERM without the
    // right, ENOTTY/EOPNOTSUPP where the file system has no such flag).
    Result<bool> isLocked() const;
    Result<void> setLocked(bool locked) const;

private:
    explicit InfoItem(int fd) : m_fd(fd) {}
    QByteArray procPath() const;
    int m_fd = -1;
};

// ---- Renaming --------------------------------------------------------------
// Renames the item at oldPath within its folder to newName, never replacing
// an existing item. newName is the name as edited in a field that showed its
// display text (fileNames::displayText): it is never decoded back. Answers the new path. Error code: the errno value;
// EINVAL for a name that would not stay in the folder ("/", NUL, "." or "..").
Result<QByteArray> renameItem(const QByteArray &oldPath, const QString &newName);
// The error line for a failed rename.
QString renameErrorText(int code, bool isLink);
// The folder of path followed by the new name ("/" not doubled).
QByteArray siblingPath(const QByteArray &path, const QByteArray &name);

// ---- Label menu ------------------------------------------------------------
// The menu index a stored label value selects (0 "No Color" for anything
// not in the table, also for a failed read given as a negative value).
int labelMenuIndex(int value);
// The value the menu item at index writes; -1 for the separator and
// anything outside the menu.
int labelValueAt(int index);

// ---- Owners and groups -----------------------------------------------------
// Every user and group name of the system's databases in their order,
// without names beginning with "_".
QStringList getUsers();
QStringList getGroups();
QString userName(uid_t uid);   // the number as text when it has no name
QString groupName(gid_t gid);
QString loginName();           // of the effective user

// Which controls may be used. Nothing in `others` means the volume is read
// only: only the name field follows the rules, the rest keep their state.
struct EditingFacts {
    bool folderWritable = false; // the item's folder, for renaming
    bool volumeWritable = true;
    bool exists = true;
    bool isFolder = false;
    bool isLink = false;
    QString owner;               // the item's owner name
    QString login;               // the user's login name
};
struct EditingRules {
    bool nameEnabled = false;
    struct Others {
        bool padlock = true;      // shown while the section cannot be edited
        bool lockEnabled = false;
        bool modesEnabled = false;
        bool ownerGroupEnabled = false;
    };
    std::optional<Others> others;
};
EditingRules editingRules(const EditingFacts &facts);

// ---- Privileged ownership changes -------------------------------------------
// Runs an argument vector (argv[0] the program, never through a shell) and
// answers its exit status, or -1 when it could not be started. Blocking.
using PrivilegedRunner = std::function<int(const std::vector<QByteArray> &argv)>;
// The runner used by changeOwnership; nullptr restores the real one
// (posix_spawn and wait).
void setPrivilegedRunner(PrivilegedRunner runner);
// pkexec /usr/bin/chown [-R] [-h] -- OWNER | :GROUP | OWNER:GROUP PATH
std::vector<QByteArray> chownArguments(const QString &owner, const QString &group, const QByteArray &path,
                                       bool recursive, bool noDereference);
// Gives the item (and with recursive everything inside it; links themselves,
// never their targets) the owner and/or group (an empty name leaves it).
// Tries the plain call first and runs chown with administrator rights only
// when that is refused. Error code EPERM when refused or cancelled.
Result<void> changeOwnership(const QByteArray &path, const QString &owner, const QString &group, bool recursive);

// ---- Applying to enclosed items --------------------------------------------
// Gives every file and folder of the tree at path the nine mode bits (links
// are left alone), then the owner and group. A folder that the user could
// not enter gets only the user's own rwx added while it is walked; when the
// walk is stopped, every folder not yet given its final mode gets its old
// mode back. Answers false when it was stopped.
bool applyToEnclosed(const QByteArray &path, mode_t nineBits, const QString &owner, const QString &group,
                     const std::atomic<int> *cancel);

// ---- Size and preview --------------------------------------------------------
// The item's size: a link's own size, a file's size, or the sum of every
// file's size below a folder (links not followed). Stops before the next
// entry once *cancel is non-zero.
quint64 calculateSizeForPath(const QByteArray &path, const std::atomic<int> *cancel);
// "%1 (%2 bytes)" with the converted size and the grouped byte count.
QString sizeText(quint64 size);
// Extensions shown as text previews (case-sensitive: "cpp" yes, "TXT" no).
bool isTextPreviewExtension(const QString &extension);
// The first 256 bytes of a regular file as ASCII text; empty when they are
// not ASCII or the file cannot be read.
QString textPreview(const QByteArray &path);

} // namespace pf
