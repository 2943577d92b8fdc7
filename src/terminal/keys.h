/*
 * Keeps the terminal's stored keys and notification names in one place, so that the code writing a
 * value and the code reading it share one constant. Most general preferences appear twice: as a
 * plain string, and under prefs as a Pref that ties the string to a type and a default. The Pref
 * objects are built from the strings, so the strings have to stay above them in this header.
 */
#pragma once
// Key strings of the terminal: its user-defaults keys, the record keys of
// bookmarks and profiles, and its notification names.
#include "base/pref.h"

#include <QString>

namespace pf::termkeys {

// General preferences (read once by PreferencePanel, every reader supplies
// its own value for a missing key).
inline const QString TabViewType = QStringLiteral("TabViewType");
// The text is what the user defaults hold. Renaming the constant is harmless, but a changed text
// makes saved values read as missing, and the defaults under prefs take over.
inline const QString CopySelection = QStringLiteral("CopySelection");
inline const QString PasteFromClipboard = QStringLiteral("PasteFromClipboard");
inline const QString HideTab = QStringLiteral("HideTab");
inline const QString PromptOnClose = QStringLiteral("PromptOnClose");
inline const QString FocusFollowsMouse = QStringLiteral("FocusFollowsMouse");
inline const QString EnableRendezvous = QStringLiteral("EnableRendezvous");
inline const QString CommandSelection = QStringLiteral("CommandSelection");
inline const QString MaxVertically = QStringLiteral("MaxVertically");
inline const QString WordCharacters = QStringLiteral("WordCharacters");
// KeyBindings, Displays, Terminals and Bookmarks have no entry under prefs, so no default for a
// missing key is defined here.
inline const QString KeyBindings = QStringLiteral("KeyBindings");
inline const QString Displays = QStringLiteral("Displays");
inline const QString Terminals = QStringLiteral("Terminals");
inline const QString Bookmarks = QStringLiteral("Bookmarks");
// The text need not follow the constant's name: this one has a space, and the next two use other
// spellings again. Search for the text as well as the name when tracing a stored value.
inline const QString ZOrazVersion = QStringLiteral("zOraz Version");
inline const QString SessionInNewWindow = QStringLiteral("SESSION_IN_NEW_WINDOW");
inline const QString FindIgnoreCase = QStringLiteral("findIgnoreCase_zOraz");

// The general preferences as settings: key and the value a missing key reads as.
namespace prefs {
// Inside prefs these names hide the outer strings, so termkeys:: is required: without it the
// initialiser would refer to the very object being built.
inline const Pref<qint64> TabViewType{termkeys::TabViewType, 0};
inline const Pref<bool> CopySelection{termkeys::CopySelection, false};
inline const Pref<bool> PasteFromClipboard{termkeys::PasteFromClipboard, false};
// Reads as true until something is stored, so a missing key and a stored false give different
// answers. Code that wants the option off has to write false, not remove the key.
inline const Pref<bool> HideTab{termkeys::HideTab, true};
inline const Pref<bool> PromptOnClose{termkeys::PromptOnClose, true};
inline const Pref<bool> FocusFollowsMouse{termkeys::FocusFollowsMouse, false};
inline const Pref<bool> EnableRendezvous{termkeys::EnableRendezvous, true};
inline const Pref<bool> CommandSelection{termkeys::CommandSelection, true};
inline const Pref<bool> MaxVertically{termkeys::MaxVertically, true};
// A missing key reads as a null string, for which isEmpty() is true.
inline const Pref<QString> WordCharacters{termkeys::WordCharacters, QString()};
inline const Pref<QString> ZOrazVersion{termkeys::ZOrazVersion, QString()};
inline const Pref<bool> SessionInNewWindow{termkeys::SessionInNewWindow, false};
inline const Pref<bool> FindIgnoreCase{termkeys::FindIgnoreCase, false};
} // namespace prefs

// Tree node dictionary form.
inline const QString NodeData = QStringLiteral("Data");
inline const QString GroupNode = QStringLiteral("Group Node");
inline const QString Entries = QStringLiteral("Entries");
inline const QString Yes = QStringLiteral("Yes");

// Bookmark and folder records.
inline const QString Name = QStringLiteral("Name");
inline const QString Description = QStringLiteral("Description");
// Name and Command are the two columns of BookmarkModel, which looks them up in a node's data.
// Command also fills the tooltip, whichever column the mouse is over.
inline const QString Command = QStringLiteral("Command");
// Record keys of several words are written with spaces: WorkingDirectory stands for "Working
// Directory", and a lookup with the constant's own spelling finds nothing.
inline const QString WorkingDirectory = QStringLiteral("Working Directory");
inline const QString TerminalProfile = QStringLiteral("Terminal Profile");
inline const QString KeyboardProfile = QStringLiteral("Keyboard Profile");
inline const QString DisplayProfile = QStringLiteral("Display Profile");
inline const QString Shortcut = QStringLiteral("Shortcut");
inline const QString DefaultBookmark = QStringLiteral("Default Bookmark");
inline const QString BonjourServiceAddress = QStringLiteral("Bonjour Service Address");
inline const QString BonjourGroup = QStringLiteral("Bonjour Group");
inline const QString BonjourService = QStringLiteral("Bonjour Service");

// Keyboard profiles.
inline const QString GlobalProfile = QStringLiteral("Global Profile");
inline const QString KeyMappings = QStringLiteral("Key Mappings");
inline const QString OptionKey = QStringLiteral("Option Key");
inline const QString Action = QStringLiteral("Action");
// Short names such as Text, Action, Font and Rows can be used unqualified wherever a using
// directive opens this namespace, as bookmarkmodel.cpp does. A new constant here can therefore
// clash with a name in such a file.
inline const QString Text = QStringLiteral("Text");

// Display and terminal profiles.
inline const QString DefaultProfile = QStringLiteral("Default Profile");
inline const QString ForegroundColor = QStringLiteral("Foreground Color");
inline const QString BackgroundColor = QStringLiteral("Background Color");
inline const QString BoldColor = QStringLiteral("Bold Color");
inline const QString SelectionColor = QStringLiteral("Selection Color");
inline const QString SelectedTextColor = QStringLiteral("Selected Text Color");
inline const QString CursorColor = QStringLiteral("Cursor Color");
inline const QString CursorTextColor = QStringLiteral("Cursor Text Color");
inline const QString Transparency = QStringLiteral("Transparency");
inline const QString BackgroundImage = QStringLiteral("Background Image");
inline const QString Font = QStringLiteral("Font");
inline const QString NAFont = QStringLiteral("NAFont");
inline const QString Columns = QStringLiteral("Columns");
inline const QString Rows = QStringLiteral("Rows");
inline const QString HorizontalCharacterSpacing = QStringLiteral("Horizontal Character Spacing");
inline const QString VerticalCharacterSpacing = QStringLiteral("Vertical Character Spacing");
inline const QString AntiAlias = QStringLiteral("Anti Alias");
inline const QString DisableBold = QStringLiteral("Disable Bold");
inline const QString RedComponent = QStringLiteral("Red Component");
inline const QString GreenComponent = QStringLiteral("Green Component");
inline const QString BlueComponent = QStringLiteral("Blue Component");
inline const QString TermType = QStringLiteral("Term Type");
// Here the constant's name has a suffix that the text lacks: the record key is "Encoding".
inline const QString EncodingKey = QStringLiteral("Encoding");
inline const QString Scrollback = QStringLiteral("Scrollback");
inline const QString SilenceBell = QStringLiteral("Silence Bell");
inline const QString ShowBell = QStringLiteral("Show Bell");
inline const QString Blink = QStringLiteral("Blink");
inline const QString AutoClose = QStringLiteral("Auto Close");
inline const QString DoubleWidth = QStringLiteral("Double Width");
inline const QString SendIdleChar = QStringLiteral("Send Idle Char");
inline const QString IdleChar = QStringLiteral("Idle Char");
inline const QString XtermMouseReporting = QStringLiteral("Xterm Mouse Reporting");

// Notifications.
inline const QString ReloadAddressBook = QStringLiteral("zOrazReloadAddressBook");
// Sender and observer meet through the name alone, so both should use the constant rather than a
// typed copy of its text.
inline const QString NonTerminalWindowBecameKey = QStringLiteral("nonTerminalWindowBecameKey");
inline const QString TabViewWillRedraw = QStringLiteral("zOrazTabViewWillRedraw");
inline const QString NameOfSessionDidChange = QStringLiteral("zOrazNameOfSessionDidChange");

// The localised names of the strings table; without a translation the key
// itself is the text.
inline const QString DefaultName = QStringLiteral("Default");
// DefaultName and GlobalName are the texts meant as the fallback of BookmarkModel::profileChoice.
inline const QString GlobalName = QStringLiteral("Global");

} // namespace pf::termkeys
