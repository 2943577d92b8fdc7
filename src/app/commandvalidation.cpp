/*
 * Decides from a snapshot of the window's state whether a menu or toolbar command may run now, and
 * which way a copy goes. The functions change nothing and keep nothing between calls, so an answer
 * is only as fresh as the CommandState passed in. The other side's mode is read only when there is
 * an other side.
 */
#include "commandvalidation.h"

#include "panels/keys.h"
#include "base/userdefaults.h"

#include <QCoreApplication>

namespace pf {

namespace {
constexpr int kLocal = 0;
constexpr int kDrives = 1;
constexpr int kMounted = 4;
} // namespace

MenuValidation validateMenuItem(const QString &action, const QString &keyEquivalent, const CommandState &s)
{
    MenuValidation v;
    // The early returns hand back v as constructed, so its default has to mean disabled.
    if (!s.hasCurrent)
        return v;
    // Has to precede the history and modal tests: Back with key "{" is enabled even when hasBacks
    // is false.
    if (keyEquivalent == QLatin1String("{") || keyEquivalent == QLatin1String("}")) {
        v.enabled = true;
        return v;
    }
    if ((action == QLatin1String("GoBack:") && !s.hasBacks) || (action == QLatin1String("GoForward:") && !s.hasForwards))
        return v;
    if (s.modalRunning || !s.mainIsKey)
        return v;

    const bool empty = s.selectionEmpty;
    const int c = s.currentMode;
    bool disabled = false;
    if (action == QLatin1String("Copy:")) {
        disabled = empty || (c == kDrives && s.hasInactive && s.inactiveMode == kDrives);
    } else if (action == QLatin1String("Move:")) {
        // A missing other side counts as local, so it does not refuse Move by itself; a mounted
        // one (4) does.
        const int i = s.hasInactive ? s.inactiveMode : kLocal;
        disabled = c == kDrives || empty || i != kLocal || c != kLocal;
    } else if (action == QLatin1String("Link:")) {
        disabled = empty || (s.hasInactive && s.inactiveMode == kDrives);
    } else if (action == QLatin1String("Compress:")) {
        disabled = empty || c != kLocal;
    } else if (action == QLatin1String("Duplicate:")) {
        // Duplicates are local copies: a file system whose items are no
        // local files has none.
        disabled = c == kDrives || empty || (c == kMounted && !s.currentNative);
    } else if (action == QLatin1String("Rename:")) {
        disabled = c == kDrives || empty;
    } else if (action == QLatin1String("Create:")) {
        // The drives list is no folder: nothing can be made in it.
        disabled = c == kDrives || s.currentReadOnly;
    } else if (action == QLatin1String("Delete:")) {
        // The title is set even when the item ends up disabled, so it still fits the panel shown.
        v.title = c == kDrives ? QCoreApplication::translate("Commands", "Eject") : QCoreApplication::translate("Commands", "Move to Trash");
        disabled = empty;
    } else if (action == QLatin1String("CopyToClipboard:")) {
        disabled = empty;
    } else if (action == QLatin1String("PasteFromClipboard:")) {
        disabled = !s.clipboardHasFiles || c == kDrives;
    } else if (action == QLatin1String("bulkRename:")) {
        disabled = c != kLocal || empty || !s.hasInactive;
    } else if (action == QLatin1String("multiRename:")) {
        // Mounted file systems rename through their own rename operation,
        // where they rename at all.
        disabled = c == kDrives || empty || s.currentReadOnly;
    }
    // An action without a branch above, such as "GoHome:", arrives here enabled.
    v.enabled = !disabled;
    return v;
}

bool validateToolbarItem(const QString &identifier, const QString &action, const CommandState &s)
{
    // Stricter than the menu rule in one way: a cursor row is needed whatever the action.
    if (!s.hasCurrent || !s.hasCursorRow || !s.mainIsKey)
        return false;
    const bool empty = s.selectionEmpty;
    const int c = s.currentMode;
    if (identifier == DeleteToolbarItemIdentifier && empty)
        return false;
    if (identifier == EjectToolbarItemIdentifier && c != kDrives)
        return false;
    if (action == QLatin1String("Create:") && ((c != kLocal && c != kMounted) || s.currentReadOnly))
        return false;
    if (action == QLatin1String("view:") && empty)
        return false;
    if ((action == QLatin1String("Compress:") || action == QLatin1String("Decompress:")) && (c != kLocal || empty))
        return false;
    if (action == QLatin1String("Rename:") && (c == kDrives || empty))
        return false;
    if (action == QLatin1String("Edit:") && empty)
        return false;
    return true;
}

CopyRoute copyRoute(const CommandState &s, bool currentFsNative)
{
    if (!s.hasCurrent)
        return CopyRoute::Nothing;
    // Comes first so that items that are no local files never reach the later routes: mounted (4)
    // to local (0) downloads, while 4 to drives (1) gives Nothing, not Pin.
    if (s.currentMode == kMounted && !currentFsNative)
        return s.hasInactive && s.inactiveMode == kLocal ? CopyRoute::Download : CopyRoute::Nothing;
    if (s.currentMode == kLocal && s.hasInactive && s.inactiveMode == kMounted)
        return CopyRoute::Upload;
    // Local (0) or native mounted (4) items facing the drives list are pinned, not copied.
    if (s.hasInactive && s.inactiveMode == kDrives)
        return CopyRoute::Pin;
    if (!s.hasInactive)
        return CopyRoute::Nothing;
    // Left for pairs such as local to local, or native mounted to local.
    return CopyRoute::CopyOperation;
}

bool promptFlag(const UserDefaults &defaults)
{
    return prefs::ShouldPromptOperations.value(defaults);
}

} // namespace pf
