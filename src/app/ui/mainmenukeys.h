#pragma once
// The shortcut table "MainMenuKeys" over the live main menu: its writer (the
// preferences window, each time it closes), its reader (start-up, before the
// main window loads its defaults) and the conflict search of the shortcut
// editor.
//
// Table: {"MainMenu": menu dictionary}. A menu dictionary holds, per item in
// menu order and keyed by the item's title (mnemonic marks removed): a
// submenu's own dictionary, or [key equivalent, modifier mask] for a command.
// Separators have no entry; items with the same title share one entry.
#include "app/keyequivalent.h"

#include <QVariant>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace pf {

class UserDefaults;

namespace MainMenuKeys {

// The name the Extras menu is known by (QObject::objectName); it is asked to
// rebuild itself ("UpdateExtrasMenu") before the table is applied to it.
inline const QString ExtrasMenuName = QStringLiteral("ExtasMenu");

// A menu or item title without its mnemonic marks ("&File" → "File").
QString titleOf(const QAction *action);
QString titleOf(const QMenu *menu);

// The stored form of an action's shortcut. The form last given with
// setKeyEquivalent is kept as it was (unknown bits included) as long as the
// action's shortcut still matches it; otherwise it is derived from the
// shortcut.
KeyEquivalent keyEquivalentOf(const QAction *action);
// Sets the action's shortcut from the stored form and keeps that form.
void setKeyEquivalent(QAction *action, const KeyEquivalent &k);

// Writes the table of the whole menu bar.
QVariantMap tableForMenuBar(const QMenuBar *menuBar);
void saveKeys(const QMenuBar *menuBar, UserDefaults &defaults);

// Applies a table; a value of the wrong type, and entries that are not
// [string, number] arrays, are skipped. Items without an entry keep their
// shortcut.
void applyTable(QMenuBar *menuBar, const QVariant &table);
// Applies "MainMenuKeys" when it is present.
void loadKeys(QMenuBar *menuBar, const UserDefaults &defaults);

// The first command of the menu bar (submenus searched before the items that
// follow them) whose shortcut is the same key combination as `k`, or
// nullptr. An empty key matches nothing.
QAction *findKeyEquivalent(const QMenuBar *menuBar, const KeyEquivalent &k);

} // namespace MainMenuKeys

} // namespace pf
