/*
 * Builds the command table on first use and serves it as one shared, read-only list with a lookup
 * by action. Small builders fill the rows: one for plain commands, one for commands that need a
 * value from their sender, one that adds a platform standard key to a finished row. The lookup
 * index keeps pointers into the list, so the list must stay unchanged once built. Titles are
 * stored untranslated and translated when asked for.
 */
#include "commandtable.h"

#include "app/commanddispatch.h"

#include <QCoreApplication>
#include <QHash>

namespace pf {

namespace {

using A = CommandEntry::Argument;
using D = CommandDispatch;

// run may be null when CommandDispatch has no method for the row, as for "ShowTerminal:" and
// "Connect:", so test it before calling through it. title and barTitle are kept as bare pointers
// and must outlive the table, which string literals do.
CommandEntry entry(const char *action, void (D::*run)(), const char *title, QKeySequence key = {},
                   const char *barTitle = nullptr)
{
    CommandEntry e;
    e.action = QLatin1String(action);
    e.run = run;
    e.title = title;
    e.key = key;
    e.barTitle = barTitle;
    return e;
}

// run stays null because its type takes no parameters and could not pass the sender's value on. A
// null run thus has two meanings that argument tells apart: None for "Connect:", Segment for
// "GoBack:".
CommandEntry withArgument(const char *action, A argument, const char *title = nullptr, QKeySequence key = {})
{
    CommandEntry e = entry(action, nullptr, title, key);
    e.argument = argument;
    return e;
}

// The rows wrapped in this pass no key, so standardKey alone names their shortcut:
// "CopyToClipboard:" gets QKeySequence::Copy, while "Copy:", with the same title, has F5.
CommandEntry standard(CommandEntry e, QKeySequence::StandardKey key)
{
    e.standardKey = key;
    return e;
}

} // namespace

// Each action must be unique and keep its trailing colon, since find() compares the whole string.
// QT_TRANSLATE_NOOP only marks the text; its context has to match the one title() looks in.
const QList<CommandEntry> &CommandTable::entries()
{
    // Menu titles are translated in the "Commands" context.
    static const QList<CommandEntry> table = {
        entry("Open:", &D::Open, QT_TRANSLATE_NOOP("Commands", "Open"), QKeySequence(Qt::CTRL | Qt::Key_O)),
        entry("ShowContents:", &D::ShowContents, QT_TRANSLATE_NOOP("Commands", "Show Contents")),
        entry("View:", &D::View, QT_TRANSLATE_NOOP("Commands", "View"), QKeySequence(Qt::Key_F3),
              QT_TRANSLATE_NOOP("Commands", "View")),
        entry("ViewAsData:", &D::ViewAsData, QT_TRANSLATE_NOOP("Commands", "View as Data"),
              QKeySequence(Qt::SHIFT | Qt::Key_F3)),
        entry("Edit:", &D::Edit, QT_TRANSLATE_NOOP("Commands", "Edit"), QKeySequence(Qt::Key_F4),
              QT_TRANSLATE_NOOP("Commands", "Edit")),
        entry("Copy:", &D::Copy, QT_TRANSLATE_NOOP("Commands", "Copy"), QKeySequence(Qt::Key_F5),
              QT_TRANSLATE_NOOP("Commands", "Copy")),
        entry("Move:", &D::Move, QT_TRANSLATE_NOOP("Commands", "Move"), QKeySequence(Qt::Key_F6),
              QT_TRANSLATE_NOOP("Commands", "Move")),
        entry("Link:", &D::Link, QT_TRANSLATE_NOOP("Commands", "Make Link")),
        // Ctrl+D is the panels' favourites menu.
        entry("Duplicate:", &D::Duplicate, QT_TRANSLATE_NOOP("Commands", "Duplicate"),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)),
        entry("Create:", &D::Create, QT_TRANSLATE_NOOP("Commands", "New…"), QKeySequence(Qt::Key_F7),
              QT_TRANSLATE_NOOP("Commands", "New")),
        entry("Delete:", &D::Delete, QT_TRANSLATE_NOOP("Commands", "Move to Trash"), QKeySequence(Qt::Key_F8),
              QT_TRANSLATE_NOOP("Commands", "Delete")),
        // The window runs it (a terminal in the current folder).
        entry("ShowTerminal:", nullptr, QT_TRANSLATE_NOOP("Commands", "Open Terminal Here"),
              QKeySequence(Qt::Key_F9), QT_TRANSLATE_NOOP("Commands", "Terminal")),
        entry("Rename:", &D::Rename, QT_TRANSLATE_NOOP("Commands", "Get Info"), QKeySequence(Qt::CTRL | Qt::Key_I)),
        entry("bulkRename:", &D::bulkRename, QT_TRANSLATE_NOOP("Commands", "Rename with Mask…"),
              QKeySequence(Qt::SHIFT | Qt::Key_F6)),
        entry("multiRename:", &D::multiRename, QT_TRANSLATE_NOOP("Commands", "Multi-Rename…"),
              QKeySequence(Qt::CTRL | Qt::Key_M)),
        entry("Compress:", &D::Compress, QT_TRANSLATE_NOOP("Commands", "Compress…")),
        entry("Decompress:", &D::Decompress, QT_TRANSLATE_NOOP("Commands", "Decompress")),
        // The menus run it (the Connect to Server dialog).
        entry("Connect:", nullptr, QT_TRANSLATE_NOOP("Commands", "Connect to Server…"),
              QKeySequence(Qt::CTRL | Qt::Key_K)),
        standard(entry("CopyToClipboard:", &D::CopyToClipboard, QT_TRANSLATE_NOOP("Commands", "Copy")), QKeySequence::Copy),
        standard(entry("PasteFromClipboard:", &D::PasteFromClipboard, QT_TRANSLATE_NOOP("Commands", "Paste")),
                 QKeySequence::Paste),
        entry("Select:", &D::Select, QT_TRANSLATE_NOOP("Commands", "Select…"), QKeySequence(Qt::CTRL | Qt::Key_Equal)),
        entry("Deselect:", &D::Deselect, QT_TRANSLATE_NOOP("Commands", "Deselect…"),
              QKeySequence(Qt::CTRL | Qt::Key_Minus)),
        entry("Reload:", &D::Reload, QT_TRANSLATE_NOOP("Commands", "Reload"), QKeySequence(Qt::CTRL | Qt::Key_R)),
        withArgument("SwitchListMode:", A::Segment),
        // "{" and "}": always enabled, like every item with these keys; the
        // command does nothing without history.
        withArgument("GoBack:", A::Segment, QT_TRANSLATE_NOOP("Commands", "Back"),
                     QKeySequence(Qt::CTRL | Qt::Key_BraceLeft)),
        entry("GoForward:", &D::GoForward, QT_TRANSLATE_NOOP("Commands", "Forward"),
              QKeySequence(Qt::CTRL | Qt::Key_BraceRight)),
        entry("GoHome:", &D::GoHome, QT_TRANSLATE_NOOP("Commands", "Home"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)),
        entry("GoApps:", &D::GoApps, QT_TRANSLATE_NOOP("Commands", "Applications"),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)),
        // Ctrl+Shift+C stays the panel's: it copies the selected paths.
        entry("GoComp:", &D::GoComp, QT_TRANSLATE_NOOP("Commands", "Computer"),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)),
        entry("GoFavs:", &D::GoFavs, QT_TRANSLATE_NOOP("Commands", "Favorites"),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)),
        entry("DuplicatePanel:", &D::DuplicatePanel, QT_TRANSLATE_NOOP("Commands", "Show This Folder in the Other Panel")),
        withArgument("LaunchPlugIn:", A::TitleAndObject),
        withArgument("LaunchScriptPlugIn:", A::Folder),
    };
    return table;
}

const CommandEntry *CommandTable::find(const QString &action)
{
    // Calling entries() in the initialiser completes the table before the index exists, and so
    // also destroys it after the index.
    static const QHash<QString, const CommandEntry *> index = [] {
        QHash<QString, const CommandEntry *> h;
        // The reference matters: with a copy, h would hold the address of a dead loop variable. Of
        // two rows with equal actions, insert() would keep the later one.
        for (const CommandEntry &e : entries())
            h.insert(e.action, &e);
        return h;
    }();
    // The match is exact and case-sensitive: "Copy:" is found, "Copy" and "copy:" give null.
    return index.value(action, nullptr);
}

QString CommandTable::title(const CommandEntry &e)
{
    // A row without a title answers its action, so "SwitchListMode:" comes back as it is. The
    // translation follows the translators installed at the time of the call.
    return e.title ? QCoreApplication::translate("Commands", e.title) : e.action;
}

} // namespace pf
