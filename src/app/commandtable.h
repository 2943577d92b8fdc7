#pragma once
// The application controller's commands, listed once: the action (also the
// menu item's object name, the shortcut table's and the toolbar's key), the
// method of CommandDispatch that runs it, its menu title, its key and its
// button-bar title. Dispatch, the list of known actions, the menu items and
// the button bar are all read from here (where each item sits in its menu
// is the menus' own business); the enabling rules live with
// validateMenuItem, by action. Qt Core only.
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QVariant>

namespace pf {

class CommandDispatch;

struct CommandEntry {
    enum class Argument { None, Segment, TitleAndObject, Folder };

    QString action;                    // "Copy:"
    void (CommandDispatch::*run)() = nullptr; // Argument::None only
    Argument argument = Argument::None;
    const char *title = nullptr;       // the menu item's, untranslated ("Commands" context)
    QKeySequence key;
    // A platform's standard key instead (resolved by the menus: it needs
    // the platform theme).
    QKeySequence::StandardKey standardKey = QKeySequence::UnknownKey;
    const char *barTitle = nullptr;    // the button bar's, when it has a button
};

namespace CommandTable {
// Every command, in menu order.
const QList<CommandEntry> &entries();
const CommandEntry *find(const QString &action);
// The translated menu title of an entry.
QString title(const CommandEntry &e);
} // namespace CommandTable

} // namespace pf
