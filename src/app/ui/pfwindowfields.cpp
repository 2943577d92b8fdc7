// The main window's toolbar, find field and command line.
#include "pfwindow.h"

#include "app/commanddispatch.h"
#include "services/commandline.h"
#include "app/filesearchhost.h"
#include "services/keys.h"
#include "app/ui/pftoolbar.h"
#include "app/ui/searchfield.h"
#include "app/ui/serverwindows.h"
#include "base/userdefaults.h"
#include "panels/gotofolder.h"
#include "panels/panelservices.h"
#include "services/toolbaridentifiers.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/panelcommandsui.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>

namespace pf {

// Wires the toolbar, then the find field, then the command line. The command line comes last
// because this method returns early when that field is not a SearchField, and the first two must
// be set up by then.
void PfWindow::awakeToolbarAndFields()
{
    // ---- Toolbar
    m_toolbar = new PfToolbar(this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->setCommandHandler(
        [this](const QString &action, const QVariant &argument) { return performToolbarCommand(action, argument); });
    // Looks a command up by its object name, searching all descendants of the menu bar. When
    // several actions share a name the first one found wins, and an unknown name gives nullptr.
    m_toolbar->setCommandLookup([this](const QString &name) -> QAction * {
        const QList<QAction *> found = menuBar()->findChildren<QAction *>(name);
        return found.isEmpty() ? nullptr : found.first();
    });
    m_toolbar->setLocationHandlers([this](const QString &id) { displayToolbarlocation(id); },
                                   [this](const QString &id) { displayToolbarlocation(id); });
    m_toolbar->setLaunchHandler([this](const QString &id) { launchToolbarlocation(id); });
    m_toolbar->restore();
    ToolbarPluginHost::current().registerToolbarPlugins();

    // ---- Find field: one mode, "Search".
    SearchField *find = m_toolbar->searchField();
    find->addController(std::make_shared<FieldController>([this](const QString &) { startSearchingFromField(); }),
                        tr("Search"));
    find->setTarget([this](const QString &) { startSearchingFromField(); });
    find->setStopTarget([this] { stopSearchingFromField(); });
    find->setFocusReturn([this] { return activePanelWidget(); });

    // ---- Command line: "Go to Folder", then "Run Terminal Command" (which
    // the menu lists first and which is the mode at start).
    auto *line = qobject_cast<SearchField *>(m_commandLine);
    // setCommandLine can put another kind of widget here. Such a field gets no modes, target or
    // focus return from this method.
    if (!line)
        return;
    // Typed text is resolved against the active panel's folder when it shows a local folder, and
    // otherwise against the home folder, since the panel's path is then not a local one to start
    // from.
    line->addController(std::make_shared<FieldController>([this, line](const QString &text) {
                            auto *p = qobject_cast<MyTableView *>(m_focus.activePanel());
                            if (!p)
                                return;
                            const std::optional<QByteArray> folder = GoToFolder::resolveTypedFolder(
                                text, p->panelMode() == MyTableView::LocalFolder ? p->getRawPath()
                                                                                 : QFile::encodeName(QDir::homePath()));
                            // An entry that resolves to no folder stays in the field. The field is
                            // cleared only after the panel has been told to show the folder.
                            if (!folder) {
                                beep();
                                return;
                            }
                            p->displayLocation(*folder);
                            line->clear();
                        }),
                        tr("Go to Folder"));
    // This mode is given no handler of its own; performCommandLine, set as the field's target
    // below, does the work.
    line->addController(std::make_shared<FieldController>(), tr("Run Terminal Command"));
    line->setTarget([this](const QString &entry) { performCommandLine(entry); });
    line->setFocusReturn([this] { return activePanelWidget(); });
    const UserDefaults &d = UserDefaults::standard();
    // Without a stored index the mode stays as the calls above left it, so the fallback 0 does not
    // select a mode on a first start.
    if (d.contains(appkeys::CommandLineControllerIndex))
        line->switchControllerAtIndex(int(d.integerForKey(appkeys::CommandLineControllerIndex, 0)));
}

SearchField *PfWindow::findField() const
{
    // Null until awakeToolbarAndFields has created the toolbar, so callers check the result.
    return m_toolbar ? m_toolbar->searchField() : nullptr;
}

// ---- Command line ------------------------------------------------------------

void PfWindow::performCommandLine(const QString &entry)
{
    // A QLineEdit is enough here, unlike in awakeToolbarAndFields, because only clear() is needed.
    // Without such a field or an active panel the entry is dropped silently.
    auto *field = qobject_cast<QLineEdit *>(m_commandLine);
    auto *p = qobject_cast<MyTableView *>(m_focus.activePanel());
    if (!field || !p)
        return;
    // decide only classifies the entry, from its text and the panel's path and mode; the branches
    // below act on it. The field is cleared only where the entry was carried out, so a refused
    // command can be edited and sent again.
    const CommandLine::Decision d = CommandLine::decide(entry, p->getRawPath(), p->panelMode());
    switch (d.action) {
    case CommandLine::Action::ShowFolder:
        p->displayLocation(d.folder);
        field->clear();
        break;
    case CommandLine::Action::KeepEntry:
        // The entry stays, so the user can correct it; why it did nothing
        // is said.
        beep();
        fireWarning(d.reason);
        break;
    case CommandLine::Action::RunInTerminal: {
        // A failure to get this folder is not reported here: an empty string is passed on, and the
        // result of runInTerminal alone decides between the alert and clearing the field.
        const Result<QString> folder = CommandLine::startFileFolder();
        const Result<void> r = CommandLine::runInTerminal(entry, p->getRawPath(), p->panelMode(),
                                                          folder ? folder.value() : QString(), TerminalService::current());
        if (!r) {
            // The entry stays in the field: nothing ran.
            showAlert(tr("Cannot run the command"), r.error().message, tr("Close"));
        } else {
            field->clear();
        }
        break;
    }
    }
}

void PfWindow::showTerminal()
{
    // With no current panel the session is asked for in the home folder, in local folder mode. The
    // empty command text means that no entry is passed along, and any failure gives the same
    // warning.
    MyTableView *p = currentPanel();
    const QByteArray path = p ? p->getRawPath() : QFile::encodeName(QDir::homePath());
    const int mode = p ? p->panelMode() : CommandLine::LocalFolderMode;
    const Result<void> r = CommandLine::runInTerminal(QString(), path, mode, QDir::homePath(), TerminalService::current());
    if (!r)
        fireWarning(tr("The terminal is not available yet"));
}

// ---- Find field and the Search item --------------------------------------------

void PfWindow::startSearchingFromField()
{
    auto *p = qobject_cast<MyTableView *>(m_focus.activePanel());
    SearchField *field = findField();
    FileSearchHost *search = FileSearchHost::current();
    if (!p || !field)
        return;
    if (!search) {
        fireWarning(tr("File search is not available"));
        return;
    }
    // While a search is running, a new request leaves the typed text untouched.
    if (search->isSearching())
        return;
    // The text is copied before the field is cleared, because the search at the end of this method
    // still needs it.
    const QString text = field->text();
    field->clear();
    // The field is read-only while the focus moves to the panel. The zero timer runs setEditable
    // only once control is back in the event loop, and having the field as its context drops the
    // call if the field is destroyed first.
    field->setReadOnly(true);
    p->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, field, &SearchField::setEditable);
    // A panel that shows no local folder hands over an empty path instead of its own.
    search->startSearchForPanel(p->panelMode() == MyTableView::LocalFolder ? p->getRawPath() : QByteArray(), this, text);
}

void PfWindow::stopSearchingFromField()
{
    FileSearchHost *search = FileSearchHost::current();
    if (search && search->isSearching())
        search->stopSearching();
}

void PfWindow::startSearchWindow()
{
    FileSearchHost *search = FileSearchHost::current();
    if (!search) {
        fireWarning(tr("File search is not available"));
        return;
    }
    // A running search is brought to the front rather than started again.
    if (search->isSearching()) {
        search->orderFront();
        return;
    }
    if (MyTableView *p = currentPanel())
        search->startSearchForPanel(p->panelMode() == MyTableView::LocalFolder ? p->getRawPath() : QByteArray(), this);
}

// ---- Toolbar commands ------------------------------------------------------------

bool PfWindow::performToolbarCommand(const QString &action, const QVariant &argument)
{
    // Handlers are tried in a fixed order: the special cases here, the command dispatcher, the
    // menu bar, then the server windows. Names are compared with case, so "view:" has to be mapped
    // to the menu's "View:".
    if (action == QLatin1String("view:"))
        return triggerMenuAction(QStringLiteral("View:"));
    if (action == QLatin1String("edit:"))
        return triggerMenuAction(QStringLiteral("Edit:"));
    if (action == QLatin1String("moveToTrash:")) {
        moveToTrash();
        return true;
    }
    if (action == QLatin1String("startSearchWindow:")) {
        startSearchWindow();
        return true;
    }
    // The application controller's commands, with their arguments (the
    // back/forward segment, the list mode); it checks their rules again.
    if (CommandDispatch *d = CommandDispatch::sharedInstance(); d && CommandDispatch::actions().contains(action))
        return d->perform(action, argument);
    // Reached when the dispatcher is absent or does not list the action. Argument 1 triggers
    // GoForward:, while 0 or a missing argument converts to 0 and goes on to the GoBack: menu
    // action below.
    if (action == QLatin1String("GoBack:") && argument.toInt() != 0)
        return triggerMenuAction(QStringLiteral("GoForward:"));
    // A disabled menu action counts as not triggered too, so it falls through to the checks below
    // and, if none match, to the beep.
    if (triggerMenuAction(action))
        return true;
    if (action == QLatin1String("quickFTPConnect:")) {
        ServerWindows::quickFTPConnect(this);
        return true;
    }
    if (action == QLatin1String("openServersWindow:")) {
        ServerWindows::openServersWindow();
        return true;
    }
    beep();
    return false;
}

void PfWindow::displayToolbarlocation(const QString &identifier)
{
    // An identifier containing "::/" is handed whole to the server item code and is not turned
    // into a local path.
    if (identifier.contains(QLatin1String("::/"))) {
        if (MyTableView *p = currentPanel())
            PanelCommandsUi::handleServerItem(*p, identifier);
        return;
    }
    // Nothing happens while the focus is outside both sides.
    const QByteArray path = ToolbarIdentifiers::pathOfIdentifier(identifier);
    if (SideTabs *tabs = currentTabView(); tabs && !path.isEmpty())
        displayLocation(nullptr, path, tabs);
}

void PfWindow::launchToolbarlocation(const QString &identifier)
{
    // The item's exact bytes go to its default application.
    const QByteArray path = ToolbarIdentifiers::pathOfIdentifier(identifier);
    if (path.isEmpty())
        return;
    // An identifier without a path is ignored silently above; a missing workspace and a refused
    // open both beep.
    if (PanelWorkspace *ws = PanelServices::workspace(); !ws || !ws->openPath(path))
        beep();
}

} // namespace pf
