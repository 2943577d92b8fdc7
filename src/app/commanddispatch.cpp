/*
 * Turns a command's action name into work on the two panels of a window. perform() looks the name
 * up in the command table, has it validated against state(), a fresh snapshot of both panels, and
 * then calls a command method or tells the user why it was refused. The command methods ask the
 * window for its panels anew: work on local files goes through handOff() to the local operations
 * service, while items of a mounted file system go to the panel's own methods. Services come from
 * CommandServices and are tested for null at each use. Between calls the object keeps the pinned
 * folders and a list of open info panels.
 */
#include "commanddispatch.h"

#include "app/commandtable.h"

#include "app/connectserver.h"
#include "services/favourites.h"
#include "services/keys.h"
#include "app/openwith.h"
#include "panels/textpaths.h"
#include "pluginhost/pluginlisthost.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/places.h"
#include "base/posix.h"
#include "base/safejoin.h"
#include "base/userdefaults.h"
#include "panels/filemimedata.h"
#include "panels/keys.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/panelservices.h"
#include "panels/updatetracker.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

Q_LOGGING_CATEGORY(lcCommands, "pf.app.commands")

namespace {
// The instance sharedInstance() hands out: null until a dispatch is constructed, and null again
// once that instance is destroyed.
CommandDispatch *g_shared = nullptr;

// Modes the routes below test for. A panel in any other mode, such as search results, takes the
// branch for local items wherever a method tests only for kMounted or kDrives.
constexpr int kLocal = PanelInterface::LocalFolder;
constexpr int kDrives = PanelInterface::DrivesList;
constexpr int kMounted = PanelInterface::MountedFileSystem;

// Accepts null so that callers can pass inactivePanel() straight in: a missing panel reaches the
// services as a null operation panel.
PanelInterface *op(CommandPanel *p)
{
    return p ? p->operationPanel() : nullptr;
}

// The file system a panel shows when its items are no local files (a
// server, an archive); nothing for a local folder or search results.
std::shared_ptr<KSFileSystemProtocol> foreignOf(CommandPanel *p)
{
    // A native reflection is in mounted mode too, but its items are local files, so it counts as
    // local here. The command methods repeat this pair of tests for the same reason.
    if (!p || p->panelMode() != kMounted || p->isNativeReflection())
        return nullptr;
    // The caller shares ownership, so the file system outlives the reading of its name even if the
    // panel moves on meanwhile.
    return p->currentFileSystemRef();
}

// Looks the text up in the translation context "Commands"; without a translation the source text
// comes back. Placeholders such as %1 are filled after the lookup, so a translation has to keep
// them.
QString commandText(const char *s)
{
    return QCoreApplication::translate("Commands", s);
}

// A regular file (or a link to one) that we may read.
bool isReadableRegularFile(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    // stat() follows links, so a link to a regular file passes and a dangling one fails. Folders,
    // pipes and devices are refused before anything tries to open them.
    return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.constData(), R_OK) == 0;
}
} // namespace

CommandDispatch::CommandDispatch(CommandWindow *window, VolumeService &volumes, QObject *parent)
    : QObject(parent), m_window(window), m_volumes(volumes)
{
    // Pins are read once, here; addFavourites() and tryEjection() then change them through m_pins,
    // passing the same settings along.
    m_pins.load(UserDefaults::standard());
    g_shared = this;
}

CommandDispatch::~CommandDispatch()
{
    // Only the current shared instance clears the pointer. If A is made, then B, and A is
    // destroyed first, the pointer still names B.
    if (g_shared == this)
        g_shared = nullptr;
}

CommandDispatch *CommandDispatch::sharedInstance()
{
    return g_shared;
}

// Gathers what the validation and the refusal texts need to know about both panels and the window.
// It is built anew at each call and holds no pointers, so it can go stale but never dangle.
CommandState CommandDispatch::state() const
{
    CommandState s;
    // With no window the default state is returned, in which hasCurrent and hasInactive stay as
    // CommandState initialises them.
    if (!m_window)
        return s;
    CommandPanel *c = m_window->currentPanel();
    CommandPanel *i = m_window->inactivePanel();
    s.hasCurrent = c != nullptr;
    if (c) {
        s.currentMode = c->panelMode();
        // Counted: no path of ten thousand selected rows is gathered only to
        // learn that there is one.
        s.selectionEmpty = !c->hasSelectedPaths();
        s.hasCursorRow = c->selectedRow() >= 0;
        s.hasBacks = c->hasBacks();
        s.hasForwards = c->hasForwards();
        // Read-only is judged for the folder shown, not for the file system as a whole, so one
        // server can be writable in one folder and not in the next. A native reflection, or a
        // panel with no file system at hand, is not reported as read-only.
        if (s.currentMode == kMounted) {
            s.currentNative = c->isNativeReflection();
            const auto fs = c->currentFileSystemRef();
            s.currentReadOnly = !s.currentNative && fs && !fs->isWritablePath(c->getFileSystemPath());
        }
    }
    s.hasInactive = i != nullptr;
    if (i)
        s.inactiveMode = i->panelMode();
    s.modalRunning = m_window->modalRunning();
    s.mainIsKey = m_window->isKeyWindow();
    s.clipboardHasFiles = m_window->clipboardHasFiles();
    return s;
}

MenuValidation CommandDispatch::validate(const QString &action, const QString &keyEquivalent) const
{
    return validateMenuItem(action, keyEquivalent, state());
}

QStringList CommandDispatch::actions()
{
    QStringList out;
    // The same test perform() starts with: an entry counts when it has a method to run or takes an
    // argument. An entry with neither is left out here and makes perform() return false.
    for (const CommandEntry &e : CommandTable::entries())
        if (e.run || e.argument != CommandEntry::Argument::None)
            out << e.action;
    return out;
}

// Returns true when the command was dispatched, not when it succeeded: a command that then finds
// nothing to do, or shows a warning of its own, still gives true. False means an unknown action,
// an entry with nothing to run, or a refusal.
bool CommandDispatch::perform(const QString &action, const QVariant &argument, const QString &keyEquivalent)
{
    const CommandEntry *e = CommandTable::find(action);
    if (!e || (!e->run && e->argument == CommandEntry::Argument::None))
        return false;
    // Validated at the moment of running, whatever a menu showed earlier, because the selection,
    // the mode or the key window may have changed since.
    if (!validate(action, keyEquivalent).enabled) {
        // Both explaining methods examine the state again and stay silent when they have no
        // message for the case, so a refusal can end with no more than this log line.
        qCDebug(lcCommands) << "refused:" << action;
        if (action == QLatin1String("Move:"))
            sayWhyMoveIsRefused();
        else
            sayWhyReadOnlyRefuses(action);
        return false;
    }
    switch (e->argument) {
    // e->run cannot be null here: an entry that takes no argument and has no method was turned
    // away at the top.
    case CommandEntry::Argument::None:
        (this->*(e->run))();
        break;
    // Every segment action other than "SwitchListMode:" ends in GoBack(), so a new one in the
    // table needs its own branch here. A missing argument converts to 0, which for GoBack() means
    // one step back.
    case CommandEntry::Argument::Segment:
        if (action == QLatin1String("SwitchListMode:"))
            SwitchListMode(argument.toInt());
        else
            GoBack(argument.toInt());
        break;
    case CommandEntry::Argument::TitleAndObject: {
        // value() yields an empty string for a missing element. A list with the title alone
        // therefore leads LaunchPlugIn() to its search by title.
        const QStringList pair = argument.toStringList();
        LaunchPlugIn(pair.value(0), pair.value(1));
        break;
    }
    // An argument of another type becomes an empty folder, which LaunchScriptPlugIn() answers with
    // its "not found" alert instead of running something.
    case CommandEntry::Argument::Folder:
        // A folder's exact bytes; text would name a look-alike of a name
        // that is not text.
        LaunchScriptPlugIn(argument.typeId() == QMetaType::QByteArray ? argument.toByteArray() : QByteArray());
        break;
    }
    return true;
}

void CommandDispatch::unavailable(const QString &text)
{
    // Until its subsystem is installed a command says so; it never does nothing.
    qCInfo(lcCommands) << text;
    m_window->fireWarning(text);
}

// The one way from this class to the local operations. The menu commands pass the user's prompt
// setting, the "FromOutside" methods pass false. An empty destination is used for deletion, which
// has no target folder.
void CommandDispatch::handOff(LocalOperations::Kind kind, const QList<QByteArray> &paths, const QByteArray &destination,
                              PanelInterface *active, PanelInterface *other, bool prompt)
{
    // Without the service the request is dropped silently; unlike the dialogs and the viewer, this
    // path does not call unavailable().
    LocalOperations *ops = CommandServices::localOperations();
    if (!ops)
        return;
    ops->start(kind, paths, destination, active, other, prompt, m_window ? m_window->frame() : QRect());
}

// ---- Commands --------------------------------------------------------------

void CommandDispatch::Open()
{
    if (CommandPanel *c = m_window->currentPanel())
        c->activateItem(c->selectedRow(), false);
}

// Same row as Open(), the cursor's and not the whole selection; the true flag is the only
// difference between the two commands.
void CommandDispatch::ShowContents()
{
    if (CommandPanel *c = m_window->currentPanel())
        c->activateItem(c->selectedRow(), true);
}

// The route depends on what both panels show, so one command can mean a local copy, a transfer
// into or out of a mounted file system, or pinning folders to the drives list. Copying explains
// its own refusal here, since the route can come out as Nothing after the command was let through.
void CommandDispatch::Copy()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    const bool prompt = promptFlag(UserDefaults::standard());
    CommandPanel *i = m_window->inactivePanel();
    switch (copyRoute(state(), c->isNativeReflection())) {
    case CopyRoute::Nothing:
        sayWhyCopyIsRefused();
        return;
    case CopyRoute::Download:
        c->startArchiveDownload();
        return;
    case CopyRoute::Upload:
        c->startArchiveUpload();
        return;
    case CopyRoute::Pin: {
        // The drives list takes places, not copies: folders are pinned
        // there; anything else would be listed as if it were a drive or a
        // place, so the whole command is refused and says why.
        const QList<QByteArray> selection = c->getSelectedRawPaths();
        // The whole selection is checked before anything is pinned. With a folder and "b.txt"
        // selected, the alert names "b.txt" and the folder is not pinned either. An item whose
        // status cannot be read does not stop the command here; it goes on to addFavourites().
        for (const QByteArray &path : selection) {
            const Result<posix::DirEntry> found = posix::statPath(path, true);
            if (found && !found.value().isDir()) {
                m_window->showAlert(commandText("Cannot copy"),
                                    commandText("Items cannot be copied to \u201cComputer\u201d: it lists drives and "
                                                "places. \u201c%1\u201d is not a folder, and only folders can be "
                                                "pinned there.")
                                        .arg(fileNames::displayText(paths::lastComponent(path))),
                                    commandText("Close"));
                return;
            }
        }
        addFavourites(selection, i);
        return;
    }
    case CopyRoute::CopyOperation:
        // The inactive panel is used unchecked, so copyRoute() must choose this route only for a
        // state whose hasInactive is true.
        handOff(LocalOperations::Kind::Copy, c->getSelectedRawPaths(), i->getRawPath(), op(c), op(i), prompt);
        return;
    }
}

void CommandDispatch::Move()
{
    CommandPanel *c = m_window->currentPanel();
    CommandPanel *i = m_window->inactivePanel();
    // A missing opposite folder is explained; a missing current panel is not, as there is then
    // nothing to move.
    if (c && !i) {
        sayWhyNoFolderOpposite(commandText("Cannot move"));
        return;
    }
    if (c && i)
        handOff(LocalOperations::Kind::Move, c->getSelectedRawPaths(), i->getRawPath(), op(c), op(i),
            promptFlag(UserDefaults::standard()));
}

// Shared by copying and moving, which differ only in the title. It speaks up only when the missing
// folder is the one obstacle left: with no selection, a modal dialog running or another window in
// front it stays silent.
void CommandDispatch::sayWhyNoFolderOpposite(const QString &title)
{
    const CommandState s = state();
    if (!s.hasCurrent || s.selectionEmpty || s.modalRunning || !s.mainIsKey || s.hasInactive)
        return;
    // The other side shows a tab of its own (a preview, a plug-in's view):
    // there is no folder to put the items in.
    m_window->showAlert(title,
                        commandText("The other panel shows no folder: open a folder there to put the items in it."),
                        commandText("Close"));
}

// Finds the first reason that applies, in this order: read-only source, read-only target, either
// side on a foreign file system, no folder opposite, drives list. Moving from a read-only archive
// to a server therefore names the archive, because even a writable target would not help.
void CommandDispatch::sayWhyMoveIsRefused()
{
    const CommandState s = state();
    // These refusals are plain to see, or come while another dialog has the user's attention, so
    // no alert is added on top.
    if (!s.hasCurrent || s.selectionEmpty || s.modalRunning || !s.mainIsKey)
        return;
    // Returns the panel's file system when the folder shown cannot be written to, otherwise null.
    // Handing back the file system rather than a flag lets the message name it.
    auto readOnly = [](CommandPanel *p) -> std::shared_ptr<KSFileSystemProtocol> {
        if (!p || p->panelMode() != kMounted || p->isNativeReflection())
            return nullptr;
        auto fs = p->currentFileSystemRef();
        return fs && !fs->isWritablePath(p->getFileSystemPath()) ? fs : nullptr;
    };
    // Read-only must be tested before the general case of a foreign file system further down: that
    // one matches the same panels, and its advice to delete the originals cannot be followed on a
    // read-only source.
    if (const auto fs = readOnly(m_window->currentPanel()))
        m_window->showAlert(commandText("Cannot move"),
                            commandText("\u201c%1\u201d is read-only: items cannot be moved out of it.").arg(shownNameOf(*fs)),
                            commandText("Close"));
    else if (const auto other = readOnly(m_window->inactivePanel()))
        m_window->showAlert(commandText("Cannot move"),
                            commandText("\u201c%1\u201d is read-only: items cannot be moved into it.").arg(shownNameOf(*other)),
                            commandText("Close"));
    else if (const auto server = foreignOf(m_window->currentPanel()) ? foreignOf(m_window->currentPanel())
                                                                      : foreignOf(m_window->inactivePanel()))
        // A move is a local rename or copy-and-delete on disk: an item on a
        // server is copied with F5 and its original deleted once it is there.
        m_window->showAlert(commandText("Cannot move"),
                            commandText("Items cannot be moved to or from \u201c%1\u201d: copy them with F5, then "
                                        "delete the originals.")
                                .arg(shownNameOf(*server)),
                            commandText("Close"));
    else if (!s.hasInactive)
        sayWhyNoFolderOpposite(commandText("Cannot move"));
    else if (s.inactiveMode == kDrives || s.currentMode == kDrives)
        m_window->showAlert(commandText("Cannot move"),
                            commandText("Items cannot be moved to or from \u201cComputer\u201d: it lists drives and "
                                        "places, not items of a folder."),
                            commandText("Close"));
}

// Called by Copy() when no route fits. As in sayWhyMoveIsRefused(), the causes are tried in turn
// and at most one alert is shown.
void CommandDispatch::sayWhyCopyIsRefused()
{
    const CommandState s = state();
    if (!s.hasCurrent || s.selectionEmpty || s.modalRunning || !s.mainIsKey)
        return;
    if (!s.hasInactive) {
        sayWhyNoFolderOpposite(commandText("Cannot copy"));
        return;
    }
    if (s.inactiveMode == kDrives) {
        m_window->showAlert(commandText("Cannot copy"),
                            commandText("Items cannot be copied out of a file system to \u201cComputer\u201d: it "
                                        "lists drives and places. Copy them to a local folder first."),
                            commandText("Close"));
        return;
    }
    // Two file systems that are not local: the copy operations go between
    // one of them and a local folder only (a download, an upload).
    const auto from = foreignOf(m_window->currentPanel());
    const auto to = foreignOf(m_window->inactivePanel());
    // With at least one local side this is not the cause, and nothing is said rather than
    // something wrong.
    if (!from || !to)
        return;
    // Both names go into one arg() call, which fills %1 and %2 in a single pass. With chained
    // calls, a file system whose name contains "%2" would have the second name inserted into the
    // first.
    m_window->showAlert(commandText("Cannot copy"),
                        commandText("Items cannot be copied from \u201c%1\u201d to \u201c%2\u201d directly: copy "
                                    "them to a local folder first, then from there.")
                            .arg(shownNameOf(*from), shownNameOf(*to)),
                        commandText("Close"));
}

// Covers creating, duplicating and multi-renaming; any other action leaves without a message.
// perform() calls it for each refused action except "Move:", so a new command needs a branch here
// to explain itself.
void CommandDispatch::sayWhyReadOnlyRefuses(const QString &action)
{
    const CommandState s = state();
    // The drives list comes first because it is no mounted file system: currentReadOnly is only
    // worked out for those, and the next test would return without a word.
    if (s.hasCurrent && s.currentMode == kDrives && !s.modalRunning && s.mainIsKey
        && action == QLatin1String("Create:")) {
        m_window->showAlert(commandText("Cannot create"),
                            commandText("\u201cComputer\u201d lists drives and places: nothing can be created in it."),
                            commandText("Close"));
        return;
    }
    if (!s.hasCurrent || !s.currentReadOnly || s.modalRunning || !s.mainIsKey)
        return;
    QString title, message;
    // Duplicating and renaming need a selection, so with none the read-only text would give the
    // wrong reason. Creating needs no selection and is explained either way.
    if (action == QLatin1String("Duplicate:") && !s.selectionEmpty) {
        title = commandText("Cannot duplicate");
        message = commandText("\u201c%1\u201d is read-only: items cannot be duplicated in it.");
    } else if (action == QLatin1String("Create:")) {
        title = commandText("Cannot create");
        message = commandText("\u201c%1\u201d is read-only: items cannot be created in it.");
    } else if (action == QLatin1String("multiRename:") && !s.selectionEmpty) {
        title = commandText("Cannot rename");
        message = commandText("\u201c%1\u201d is read-only: items cannot be renamed in it.");
    } else {
        return;
    }
    // %1 is still open in the chosen message and is filled here. The current panel is known to
    // exist, since hasCurrent was tested above; its file system is fetched again and may be gone,
    // in which case nothing is shown.
    if (const auto fs = m_window->currentPanel()->currentFileSystemRef())
        m_window->showAlert(title, message.arg(shownNameOf(*fs)), commandText("Close"));
}

// The two sides are tested differently: items of a native reflection are local files and can be
// linked to, but as the target any panel in mounted mode is refused, native reflection included.
void CommandDispatch::Link()
{
    CommandPanel *c = m_window->currentPanel();
    CommandPanel *i = m_window->inactivePanel();
    if (!c || !i)
        return;
    // Links are made on disk only: to items that are local files, in a local
    // folder. A mounted file system's paths name no local file (a link to
    // one, or made at one, would act on whatever local file has that path),
    // and no file system offers links: refused as the panel refuses them.
    if ((c->panelMode() == kMounted && !c->isNativeReflection()) || i->panelMode() == kMounted) {
        m_window->beep();
        return;
    }
    handOff(LocalOperations::Kind::Link, c->getSelectedRawPaths(), i->getRawPath(), op(c), op(i),
            promptFlag(UserDefaults::standard()));
}

void CommandDispatch::Duplicate()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // A mounted file system's items are no local files and it has no
    // duplicate operation: the panel's own rule, the system beep.
    if (c->panelMode() == kMounted && !c->isNativeReflection()) {
        m_window->beep();
        return;
    }
    const QList<QByteArray> selection = c->getSelectedRawPaths();
    // Must come before first(), which may not be called on an empty list.
    if (selection.isEmpty())
        return;
    // The target is the folder of the first selected item, not the panel's own path: for
    // "/home/u/x.txt" it is "/home/u". That also gives a real folder when the panel lists search
    // results.
    const QByteArray folder = paths::parent(selection.first());
    handOff(LocalOperations::Kind::Duplicate, selection, folder, op(c), op(m_window->inactivePanel()),
            promptFlag(UserDefaults::standard()));
}

void CommandDispatch::Delete()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // Rows of the drives list are volumes, pins and sessions, so deleting there means ejecting,
    // unpinning or unmounting. This has to be decided before the rows could be taken as files to
    // delete.
    if (c->panelMode() == kDrives) {
        tryEjection();
        return;
    }
    // Items of a mounted file system are deleted inside it; their paths are
    // no local paths and must never reach the Trash.
    if (c->panelMode() == kMounted && !c->isNativeReflection()) {
        c->deleteFS();
        return;
    }
    handOff(LocalOperations::Kind::Delete, c->getSelectedRawPaths(), QByteArray(), op(c), op(m_window->inactivePanel()),
            promptFlag(UserDefaults::standard()));
}

void CommandDispatch::Create()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // The current panel's file system goes along with the panels, so that the tool can tell a
    // mounted place from a local folder. The inactive panel may be missing and is then passed as
    // null.
    if (NamingTools *t = CommandServices::namingTools())
        t->create(op(c), op(m_window->inactivePanel()), c->currentFileSystemRef());
    else
        unavailable(commandText("New files and folders are not available yet"));
}

// Common part of Select() and Deselect(), so that both treat a missing panel or a missing tool
// alike.
void CommandDispatch::selectByName(bool select)
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    NamingTools *t = CommandServices::namingTools();
    if (!t) {
        unavailable(commandText("Selecting by name is not available yet"));
        return;
    }
    if (select)
        t->select(op(c));
    else
        t->deselect(op(c));
}

void CommandDispatch::Select()
{
    selectByName(true);
}

void CommandDispatch::Deselect()
{
    selectByName(false);
}

// Needs both panels, unlike multiRename(), which works on the current one alone. When the tool is
// missing both only write to the log, where Create() and selectByName() warn the user.
void CommandDispatch::bulkRename()
{
    CommandPanel *c = m_window->currentPanel();
    CommandPanel *i = m_window->inactivePanel();
    if (!c || !i)
        return;
    if (NamingTools *t = CommandServices::namingTools())
        t->bulkRename(op(c), op(i));
    else
        qCInfo(lcCommands) << "the mask rename dialog is not available";
}

void CommandDispatch::multiRename()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    if (NamingTools *t = CommandServices::namingTools())
        t->multiRename(op(c));
    else
        qCInfo(lcCommands) << "the multi-rename tool is not available";
}

// Opens an info panel for the selection, or brings back the one already open. m_changeOperations
// pairs each open panel with the first path it was opened for, and only that path is compared:
// with "a" open, selecting "a" and "b" brings the panel of "a" to the front.
void CommandDispatch::Rename()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // All mounted panels go this way, native reflections too; no record is kept for them.
    if (c->panelMode() == kMounted) {
        c->getArchiveInfo();
        return;
    }
    const QList<QByteArray> selection = c->getSelectedRawPaths();
    // value(0) gives an empty path when nothing is selected, where first() would be invalid.
    const QByteArray first = selection.value(0);
    // Panels that have closed since drop out of the list.
    m_changeOperations.removeIf([](const ChangeOperation &r) { return r.obj.isNull(); });
    InfoPanels *d = CommandServices::infoPanels();
    for (const ChangeOperation &r : std::as_const(m_changeOperations)) {
        if (r.path == first) {
            if (d)
                d->bringToFront(r.obj);
            return;
        }
    }
    if (!d) {
        unavailable(commandText("Get Info is not available yet"));
        return;
    }
    // A record is added only when a panel was really created. After a null result the next call
    // asks again instead of looking for a panel that does not exist.
    if (QObject *panel = d->getInfo(selection, op(c), op(m_window->inactivePanel()), c->selectedRow()))
        m_changeOperations.append({panel, first});
}

// Rename() adds a record only when none has the path yet, so removing the first match is enough.
// The loop must end there, because removeAt() shifts the later indexes.
void CommandDispatch::removeChangeOperation(const QByteArray &path)
{
    for (qsizetype i = 0; i < m_changeOperations.size(); ++i) {
        if (m_changeOperations[i].path == path) {
            m_changeOperations.removeAt(i);
            return;
        }
    }
}

// One readable regular file is enough: a folder and "notes.txt" together give true, and
// viewSelection() then passes both to the viewer. An empty list gives false, which ends in "Not
// viewable".
bool CommandDispatch::viewable(const QStringList &paths) const
{
    for (const QString &p : paths)
        if (isReadableRegularFile(p))
            return true;
    return false;
}

// The panel must not be null; the callers check it.
QStringList CommandDispatch::openableSelection(CommandPanel *c) const
{
    // A local item goes to the viewer and the editor by a text that names it
    // exactly (an alias when its bytes have no text form); a mounted file
    // system's paths are its own text. Search results are local items:
    // by their bytes, as anywhere else.
    if (c->panelMode() == kMounted && !c->isNativeReflection())
        return c->getSelectedFileSystemPaths();
    QStringList out;
    for (const QByteArray &p : c->getSelectedRawPaths()) {
        const QString text = textPaths::forOpening(p);
        // Items without a usable text are left out, so the result can be shorter than the
        // selection, or empty while rows are selected.
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

void CommandDispatch::viewSelection(bool asData)
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    const QStringList selection = openableSelection(c);
    if (!viewable(selection)) {
        m_window->fireWarning(commandText("Not viewable"));
        return;
    }
    if (ViewerService *v = CommandServices::viewer())
        v->view(selection, asData);
    else
        unavailable(commandText("The viewer is not available yet"));
}

void CommandDispatch::View()
{
    // Items of a mounted file system are fetched and viewed through it.
    CommandPanel *c = m_window->currentPanel();
    // Has to be decided before viewSelection(), whose test looks paths up on the local disk: an
    // inner path such as "/etc/hosts" would find the local file of that name.
    if (c && c->panelMode() == kMounted && !c->isNativeReflection()) {
        c->startArchiveView();
        return;
    }
    viewSelection(false);
}

void CommandDispatch::ViewAsData()
{
    CommandPanel *c = m_window->currentPanel();
    if (c && c->panelMode() == kMounted && !c->isNativeReflection()) {
        // The binary and hex views read a local file; an item of an
        // archive or a server is none until it is copied out.
        if (c->hasSelectedPaths()) {
            // The file system's name only improves the message; without one the general wording is
            // used. With nothing selected no alert appears at all.
            const auto fs = c->currentFileSystemRef();
            const QString name = fs ? shownNameOf(*fs) : QString();
            m_window->showAlert(commandText("Cannot view as data"),
                                name.isEmpty()
                                    ? commandText("Items inside an archive or on a server cannot be viewed as data: "
                                                  "View (F3) shows them, or copy them to a local folder with F5 first.")
                                    : commandText("Items inside \u201c%1\u201d cannot be viewed as data: View (F3) "
                                                  "shows them, or copy them to a local folder with F5 first.")
                                          .arg(name),
                                commandText("Close"));
        }
        return;
    }
    viewSelection(true);
}

// Edits the first selected item only. The choices are tried in order: the mounted file system's
// own editing, the external editor from the settings, then the built-in editor.
void CommandDispatch::Edit()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    if (c->panelMode() == kMounted && !c->isNativeReflection()) {
        c->startFSEdit();
        return;
    }
    const QStringList selection = openableSelection(c);
    if (selection.isEmpty())
        return;
    const UserDefaults &d = UserDefaults::standard();
    const QString first = selection.first();
    const QVariant type = d.objectForKey(appkeys::PanefluxEditorType);
    const QString editor = d.stringForKey(appkeys::PanefluxEditorPath);
    // The external editor is used only if its type is set and not 0 and its path is set and still
    // exists. If a condition fails, or the application cannot be opened, control falls through to
    // the built-in editor, so a removed editor does not block the command.
    if (type.isValid() && type.toLongLong() != 0 && !editor.isEmpty() && QFileInfo::exists(editor)) {
        if (OpenWith::openWithApplicationPath(editor, {textPaths::bytesOf(first)}))
            return;
    }
    if (isReadableRegularFile(first)) {
        if (ViewerService *v = CommandServices::viewer()) {
            // Asked before edit(), so that a known reason is shown in full and no attempt is made.
            // Only a failure without such a reason ends in the short "Not editable" warning.
            if (const QString why = v->whyNotEditable(first); !why.isEmpty()) {
                m_window->showAlert(commandText("Cannot edit"), why, commandText("Close"));
                return;
            }
            if (!v->edit(first, m_window->frame(), op(c), op(m_window->inactivePanel()), c->selectedRow()))
                m_window->fireWarning(commandText("Not editable"));
        } else {
            unavailable(commandText("The editor is not available yet"));
        }
        return;
    }
    // Reached for folders, unreadable files and anything else that is not a regular file, once no
    // external editor has taken the item.
    m_window->fireWarning(commandText("Not editable"));
}

void CommandDispatch::Compress()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    if (ArchiveDialogs *a = CommandServices::archiveDialogs())
        a->compress(c->getSelectedRawPaths());
    else
        unavailable(commandText("Compressing is not available yet"));
}

void CommandDispatch::Decompress()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    if (ArchiveDialogs *a = CommandServices::archiveDialogs())
        a->decompress(c->getSelectedRawPaths());
    else
        unavailable(commandText("Extracting is not available yet"));
}

void CommandDispatch::Reload()
{
    if (CommandPanel *c = m_window->currentPanel())
        c->reload();
}

void CommandDispatch::CopyToClipboard()
{
    if (CommandPanel *c = m_window->currentPanel()) {
        // One list feeds both forms, the files and the text of their names, so the two cannot
        // disagree on the clipboard.
        const QList<QByteArray> items = c->getSelectedRawPaths();
        m_window->writeClipboard(items, FileMimeData::namesText(items));
    }
}

void CommandDispatch::PasteFromClipboard()
{
    CommandPanel *c = m_window->currentPanel();
    CommandPanel *i = m_window->inactivePanel();
    if (!c || !i)
        return;
    const QList<QByteArray> files = m_window->clipboardRawFiles();
    if (files.isEmpty())
        return;
    // The current panel receives the files and gives the destination. The inactive one stands in
    // as the sender, even if the files were put on the clipboard elsewhere, which is why both
    // panels must exist.
    copyFromOutside(files, op(i), op(c), c->getRawPath());
}

void CommandDispatch::SwitchListMode(int segment)
{
    if (CommandPanel *c = m_window->currentPanel())
        c->setListMode(segment);
}

void CommandDispatch::GoBack(int segment)
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // Segment 0 is back, any other value forward.
    if (segment != 0)
        c->goForward();
    else
        c->goBack();
}

void CommandDispatch::GoForward()
{
    if (CommandPanel *c = m_window->currentPanel())
        c->goForward();
}

// Shows the current panel's place in the other panel, then moves the focus there and puts the
// cursor on row 0. Drives, mounted file systems and folders each need their own call, since only a
// folder can be reached by its path alone.
void CommandDispatch::DuplicatePanel()
{
    CommandPanel *c = m_window->currentPanel();
    CommandPanel *i = m_window->inactivePanel();
    if (!c || !i)
        return;
    i->resetFlags();
    c->resetFlags();
    // The inactive panel stands in when the window names no opposite one, so the pointer is valid
    // from here on.
    CommandPanel *opposite = m_window->oppositePanel(c);
    if (!opposite)
        opposite = i;
    switch (c->panelMode()) {
    case kDrives:
        opposite->showDrives();
        break;
    case kMounted:
        // The same place in the same file system, never its inner path
        // taken as a local folder.
        if (auto fs = c->currentFileSystemRef())
            i->displayArchiveLocation(fs, c->getFileSystemPath());
        break;
    default:
        i->displayLocation(c->getRawPath(), QByteArray());
        break;
    }
    m_window->makeFirstResponder(opposite);
    opposite->selectRow(0, false);
}

// Tries two kinds of plug-in: first one the host knows by the item's represented object, then a
// bundle named after the title. An empty or unknown represented object leads to the second.
void CommandDispatch::LaunchPlugIn(const QString &title, const QString &representedObject)
{
    PluginLauncher *host = CommandServices::pluginLauncher();
    if (host && !representedObject.isEmpty() && host->hasGeneralPlugin(representedObject)) {
        host->launchPlugIn(representedObject);
        return;
    }
    // An older-interface bundle, found by the item's title in the plug-ins
    // folders. The title is a file name: it never leaves the folder.
    QString bundle;
    // The first folder that holds the bundle wins, in the order the list gives. The title "Foo" is
    // looked for as "Foo.bundle"; one with a slash, or one safeJoin() rejects, matches in no
    // folder and ends in the alert below.
    for (const QString &dir : PluginListHost::current().pluginsDirectories()) {
        const Result<QString> p = safeJoin(dir, title + QStringLiteral(".bundle"));
        if (p && !title.contains(QLatin1Char('/')) && QFileInfo::exists(p.value())) {
            bundle = p.value();
            break;
        }
    }
    if (bundle.isEmpty()) {
        m_window->showAlert(commandText("Can't launch plug-in"), commandText("Plug-in not fount"), commandText("Close"));
        return;
    }
    // Either panel may be missing: without a current one the selection is empty, and without an
    // inactive one the current panel is passed in both places.
    CommandPanel *c = m_window->currentPanel();
    CommandPanel *i = m_window->inactivePanel();
    const PluginLauncher::LegacyResult r =
        host ? host->launchLegacyBundle(bundle, c ? openableSelection(c) : QStringList(), op(c), op(i ? i : c))
             : PluginLauncher::LegacyResult::NotLoaded;
    // A missing host counts as NotLoaded as well. Any other result is left without a message.
    if (r == PluginLauncher::LegacyResult::NotLoaded)
        m_window->showAlert(commandText("Cannot load plug-in"),
                            commandText("An unexpected error occured. Try reinstalling Paneflux."), commandText("Close"));
}

void CommandDispatch::LaunchScriptPlugIn(const QByteArray &pluginFolder)
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    const QByteArray script = paths::join(pluginFolder, QByteArrayLiteral("plugin.script.scpt"));
    const Result<posix::DirEntry> found = posix::statPath(script, true);
    // The empty folder is tested by itself because perform() passes one for an argument of the
    // wrong type, and it must not lead to a script being run.
    if (pluginFolder.isEmpty() || !found || !found.value().isRegular()) {
        QByteArray name = paths::lastComponent(pluginFolder);
        // Cuts the extension for display: "Resize.plugin" becomes "Resize" and "a.b.plugin"
        // becomes "a.b". A name whose only dot comes first, like ".tools", stays whole, as cutting
        // at 0 would leave nothing.
        if (const qsizetype dot = name.lastIndexOf('.'); dot > 0)
            name.truncate(dot);
        m_window->showAlert(QStringLiteral("Can't run plugin script"),
                            QStringLiteral("The file \"plugin.script.scpt\" is not found for \"%1\"")
                                .arg(fileNames::displayText(name)),
                            QStringLiteral("Close"));
        return;
    }
    // The script is an executable run without a shell: the selected paths
    // are its arguments, the current folder is in "paneflux_currentlocation"
    // and is its working folder, all as their exact bytes. Nothing is
    // spliced into program text.
    QList<QByteArray> env;
    // The environment is copied without any inherited value of this variable. Otherwise, in a
    // panel that shows no local folder, the script would take a stale location for the current
    // one.
    const QByteArray variable = "paneflux_currentlocation=";
    for (char **e = environ; e && *e; ++e)
        if (!QByteArray(*e).startsWith(variable))
            env << QByteArray(*e);
    QByteArray here;
    // Only a local folder is a place the script can work in. For the other modes the variable
    // stays unset and the working folder is passed as empty.
    if (c->panelMode() == kLocal) {
        here = c->getRawPath();
        env << variable + here;
    }
    // The script runs detached: nothing here waits for it or reads its exit status. Only a failure
    // to start it is noticed, and that goes to the log, not to the user.
    const Result<void> r = posix::spawnDetached(script, c->getSelectedRawPaths(), here, env);
    if (!r)
        qCInfo(lcCommands) << "cannot run the script plug-in" << fileNames::displayText(script) << r.error().message;
}

void CommandDispatch::GoHome()
{
    m_window->displayLocation(QDir::homePath());
}

void CommandDispatch::GoApps()
{
    const QString folder = Favourites::applicationsFolder();
    // A missing folder makes the command do nothing, rather than sending the panel to a place that
    // does not exist.
    if (QFileInfo(folder).isDir())
        m_window->displayLocation(folder);
}

void CommandDispatch::GoComp()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    c->showDrives();
    c->selectRow(0, false);
}

// GoFavs() opens the folder where ConnectServer keeps its servers; the folders pinned to the
// drives list are a separate matter and live in m_pins.
QString CommandDispatch::favoritesFolder()
{
    return ConnectServer::serversFolder();
}

void CommandDispatch::GoFavs()
{
    if (!m_window->currentPanel())
        return;
    const QString folder = favoritesFolder();
    if (QFileInfo(folder).isDir())
        m_window->displayLocation(folder);
}

// ---- Drops, pastes and drags to the Trash --------------------------------

void CommandDispatch::copyFromOutside(const QList<QByteArray> &paths, PanelInterface *sender, PanelInterface *receiver,
                                      const QByteArray &destination)
{
    // The sender takes the place of the active panel and the receiver that of the other one. Drops
    // and pastes start without the prompt, whatever the setting; moving and linking from outside
    // do the same.
    handOff(LocalOperations::Kind::Copy, paths, destination, sender, receiver, false);
}

void CommandDispatch::moveFromOutside(const QList<QByteArray> &paths, PanelInterface *sender, PanelInterface *receiver,
                                      const QByteArray &destination)
{
    handOff(LocalOperations::Kind::Move, paths, destination, sender, receiver, false);
}

void CommandDispatch::linkFromOutside(const QList<QByteArray> &paths, PanelInterface *sender, PanelInterface *receiver,
                                      const QByteArray &destination)
{
    handOff(LocalOperations::Kind::Link, paths, destination, sender, receiver, false);
}

void CommandDispatch::duplicateFromOutside()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // The target is the folder the panel shows, where Duplicate() takes the parent of the first
    // selected item.
    handOff(LocalOperations::Kind::Duplicate, c->getSelectedRawPaths(), c->getRawPath(), op(c),
            op(m_window->inactivePanel()), false);
}

void CommandDispatch::deleteFromOutside()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // A row dragged from the drives list to the Trash is ejected or unpinned, as Delete() does it.
    if (c->panelMode() == kDrives) {
        tryEjection();
        return;
    }
    handOff(LocalOperations::Kind::Delete, c->getSelectedRawPaths(), QByteArray(), op(c), op(m_window->inactivePanel()),
            false);
}

// ---- Pinned folders and ejection -----------------------------------------

int CommandDispatch::addFavourites(const QList<QByteArray> &paths, CommandPanel *panel)
{
    // add() is also given the mounted local volumes, and its count decides the rest: with 0
    // nothing has changed, so there is neither a signal nor a redraw, and the panel keeps what it
    // shows.
    const int pinned = m_pins.add(paths, Places::mountedLocalVolumePaths(), UserDefaults::standard());
    if (pinned == 0)
        return pinned;
    // Sent even when no panel is given, so that listeners learn of the change in any case.
    Q_EMIT pinsChanged();
    if (!panel)
        return pinned;
    panel->showDrives();
    CommandPanel *other = m_window->oppositePanel(panel);
    // The given panel is switched to the drives list whatever it showed before; the opposite one
    // is only refreshed if it already shows that list, so the user's folder there is left alone.
    if (other && other->panelMode() == kDrives)
        other->showDrives();
    return pinned;
}

// Handles the cursor row first and the selection after it: a mounted session is unmounted and ends
// the command, a pinned folder is unpinned, and then the ejection is started for the selection.
void CommandDispatch::tryEjection()
{
    CommandPanel *c = m_window->currentPanel();
    if (!c)
        return;
    // By the items' own bytes: a look-alike is never ejected instead.
    const QList<QByteArray> selection = c->getSelectedRawPaths();
    // The selection was taken before this point on purpose: unpinning calls showDrives(), after
    // which the rows and the selection may be different.
    CommandPanel::Row row;
    if (c->cursorRow(&row)) {
        if (row.type == keys::TypeFileSystem) {
            // A mounted session is unmounted by its name; nothing is ejected.
            if (PanelMountRegistry *registry = PanelServices::mountRegistry())
                registry->unmountFileSystem(row.displayName);
            return;
        }
        // remove() tells whether the row was a pin; only then are the list and the listeners
        // refreshed. The method does not end here, so the ejection below still gets the paths
        // gathered at the start.
        if (m_pins.remove(row.rawPath, UserDefaults::standard())) {
            c->showDrives();
            Q_EMIT pinsChanged();
        }
    }
    // The callback captures only this object and asks the window for panels when it runs, because
    // the panel that was current at the start may have changed by then.
    EjectThread::start(selection, m_volumes, this, [this](const EjectThread::Done &done) {
        switch (done.outcome) {
        case EjectThread::Outcome::Failed:
            m_window->fireWarning(commandText("Disk in use"));
            break;
        case EjectThread::Outcome::Ejected:
            // The volume is gone, so its path and everything below it must leave the polling;
            // otherwise the tracker would go on checking folders that no longer exist.
            UpdateTracker::sharedInstance().removePollPathWithChildren(done.path);
            break;
        case EjectThread::Outcome::NothingToDo:
            // Only the inactive panel needs this, and only when it shows the drives list: an
            // unpinned folder would otherwise stay visible there, while the current panel was
            // redrawn above.
            if (CommandPanel *i = m_window->inactivePanel(); i && i->panelMode() == kDrives)
                i->showDrives();
            break;
        }
        // Sent for each outcome, after the window and the tracker have been dealt with, so a
        // listener finds that work already done.
        Q_EMIT ejectionFinished(int(done.outcome), done.path);
    });
}

} // namespace pf
