#pragma once
// The enabling rules of the main menu's and the toolbar's commands, the
// road a Copy takes, and the confirmation flag, as pure functions over what
// the main window shows at the moment (CommandState). The menus recompute
// them whenever focus, selection, location or clipboard change, and every
// command asks again before it acts, since a shortcut can fire without the
// menu having been opened.
#include <QString>

namespace pf {

class UserDefaults;

// What the rules look at. Modes are PanelInterface's (0 local folder,
// 1 drives list, 4 mounted file system).
struct CommandState {
    bool hasCurrent = false;   // a file panel has the focus
    int currentMode = 0;       // C
    bool hasInactive = false;  // the other side's file panel (I)
    int inactiveMode = 0;
    bool selectionEmpty = true; // S of the current panel
    bool hasCursorRow = false;
    bool hasBacks = false;
    bool hasForwards = false;
    bool modalRunning = false; // a modal window is up
    bool mainIsKey = true;     // the main window is the active window
    bool clipboardHasFiles = false;
    // C shows a file system: one whose items are local files (search
    // results), or one whose folder refuses changes (an archive).
    bool currentNative = false;
    bool currentReadOnly = false;
};

struct MenuValidation {
    bool enabled = false;
    // Non-empty: the item's new title (the Delete item reads "Eject" or
    // "Move to Trash").
    QString title;
};

// action: the command's name ("Copy:", "Delete:" …); keyEquivalent: the
// item's shortcut character, if any ("{" and "}" are always enabled).
MenuValidation validateMenuItem(const QString &action, const QString &keyEquivalent, const CommandState &s);

// Toolbar identifiers the rules name.
inline const QString DeleteToolbarItemIdentifier = QStringLiteral("Delete Paneflux Item Identifier");
inline const QString EjectToolbarItemIdentifier = QStringLiteral("Eject Paneflux Item Identifier");
bool validateToolbarItem(const QString &identifier, const QString &action, const CommandState &s);

// Where Copy: goes with the current state. currentFsNative: the current
// panel's file system answers isReflectionOfNativeFileSystem with YES (a
// panel without one counts as not native).
enum class CopyRoute {
    Nothing,       // no current panel, no inactive panel, or a download with nowhere local to go
    Download,      // out of a mounted file system into the inactive local folder
    Upload,        // from a local folder into the mounted file system opposite
    Pin,           // the inactive panel shows the drives list: pin the selection
    CopyOperation, // the local copy operation
};
CopyRoute copyRoute(const CommandState &s, bool currentFsNative);

// The confirmation flag: true unless "PanefluxShouldPromptOperations" is
// present and its integer value is 0. Drops, pastes and drags to the Trash
// never ask, whatever it holds.
bool promptFlag(const UserDefaults &defaults);

} // namespace pf
