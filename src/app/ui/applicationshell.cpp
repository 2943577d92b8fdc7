/*
 * Joins the application controller to the real window, menus and message boxes. The constructor
 * builds them, start() runs the controller's launch steps, and the controller works on the
 * interface through the shell's methods. Each way out, whether Quit, log-out or the end of the
 * event loop, leads to terminate(), which tells the controller once. An event filter on the
 * application brings the main window back when no other window is left. The announce methods
 * report what a start found, in boxes that do not block it.
 */
#include "applicationshell.h"

#include "app/ui/aboutwindow.h"
#include "app/ui/aftershown.h"
#include "app/ui/appicon.h"
#include "app/ui/commandmenus.h"
#include "app/ui/mainmenubar.h"
#include "app/ui/mainmenukeys.h"
#include "app/ui/perferences.h"
#include "app/ui/preferenceswindow.h"
#include "app/ui/pfwindow.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "panels/textpaths.h"
#include "services/commandservices.h"
#include "panels/folderlister.h"
#include "panels/volumewatcher.h"
#include "panels/ui/mytableview.h"
#include "terminal/ui/pseudoterminal.h"
#include "pluginhost/ui/sendtomenu.h"


#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

Q_LOGGING_CATEGORY(lcShell, "pf.app.shell")

namespace pf {

namespace {
// A start's report of what it did with what the last run left, once, with
// "Show in Panel" for the folder of what it kept in sight.
void openStartReport(PfWindow *window, QMessageBox::Icon icon, const QString &name, const QString &text,
                     const QString &informative, const QByteArray &shownFolder)
{
    // Made on the heap and opened without blocking, so the start goes on while the report is up;
    // the box deletes itself when closed.
    auto *box = new QMessageBox(icon, QStringLiteral("Paneflux"), text, QMessageBox::NoButton, window);
    box->setObjectName(name);
    box->setInformativeText(informative);
    QPushButton *ok = box->addButton(ApplicationShell::tr("OK"), QMessageBox::AcceptRole);
    // Stays null without a folder, and the click handler below then has nothing to match.
    QPushButton *show =
        shownFolder.isEmpty() ? nullptr : box->addButton(ApplicationShell::tr("Show in Panel"), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The handler runs long after this function has returned, so the window is held by a pointer
    // that turns null if it is deleted first.
    QPointer<PfWindow> shown = window;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [show, shown, shownFolder](QAbstractButton *b) {
        if (b && b == show && shown)
            shown->displayLocation(fileNames::editableText(shownFolder));
    });
    box->open();
}
} // namespace


ApplicationShell::ApplicationShell()
{
    m_controller = std::make_unique<AppController>(this);
    // The window takes the application icon, which is set after the first
    // paint (drawing it in every size is not needed to show the window).
    // The panels' volume watching starts once the window shows its rows.
    VolumeWatcher::holdStart();
    // Made after the hold above, which lasts until afterFirstPaint releases it.
    m_window = new PfWindow;
    m_menu = new MainMenuBar(
        m_window, m_controller.get(), [this] { requestQuit(); }, [] { Perferences::sharedPreferences()->start(); });
    m_commands = new CommandMenus(m_window);
    installSendToMenu();
    // Needs the menu bar made above: the controller is handed its actions for the view settings.
    m_controller->setViewMenuItems(m_menu->shDate(), m_menu->shHid(), m_menu->shKind(), m_menu->shCmdline());
    connect(m_window, &PfWindow::quitRequested, this, [this] { requestQuit(); });

    // The main window hidden while other windows were open comes back when
    // the last of them closes or hides, however it went (its close box,
    // Escape, a dialog's button; a tool window is no "last window" to Qt).
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt no longer quits by itself at this point, so the signal can serve to bring the main window
    // back.
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &ApplicationShell::keepAWindow);
    // On the application, the filter sees the events of every window, including ones made later
    // that the shell knows nothing of.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &ApplicationShell::commitData);
    // Catches an end of the event loop that did not pass through requestQuit. After a normal quit
    // this second call finds the work done and returns.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { terminate(); });
}

ApplicationShell::~ApplicationShell()
{
    // Deleted here, while the controller still exists; the shell's members go only after this body
    // has run.
    delete m_window;
}

bool ApplicationShell::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    // Only top-level windows matter, and only once the main window has been shown: a box closed
    // earlier in the start must not bring it up too soon. One close can deliver both a Close and a
    // Hide event, and the flag folds them into a single check.
    if ((t == QEvent::Hide || t == QEvent::Close) && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow() && !m_keepScheduled && m_windowShown) {
        // After the event: the window is then hidden, or deleted.
        m_keepScheduled = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the check, so that a window hidden during it can schedule another.
            m_keepScheduled = false;
            keepAWindow();
        });
    } else if (t == QEvent::Show && watched == m_window) {
        m_windowShown = true;
    }
    // The filter only watches; the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

void ApplicationShell::keepAWindow()
{
    // Showing the window again after terminate() would bring it back in the middle of quitting.
    // Otherwise it returns only when it is hidden and no other window is shown.
    if (!m_window || m_terminated || m_window->isVisible() || PfWindow::otherWindowShown(m_window))
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ApplicationShell::installSendToMenu()
{
    // In the File menu after Get Info, and in the panels' context menu.
    QMenu *file = m_window->menuBar()->findChild<QMenu *>(QStringLiteral("FileMenu"));
    // One menu object serves both places, so its contents are the same in each. The main window
    // owns it.
    auto *sendTo = new SendToMenu(m_window);
    if (file) {
        QAction *after = nullptr;
        // Looks through the whole list; if several actions had this name the last would count.
        for (QAction *a : file->actions())
            if (a->objectName() == QLatin1String("Rename:"))
                after = a;
        const QList<QAction *> actions = file->actions();
        const qsizetype i = after ? actions.indexOf(after) : -1;
        // A menu is inserted before an action, so the one following the match is needed. With the
        // match at index 1 of 4 the menu goes before index 2; with no match, or the match last,
        // the null pointer puts it at the end.
        file->insertMenu(i >= 0 && i + 1 < actions.size() ? actions.at(i + 1) : nullptr, sendTo);
    }
    if (QMenu *context = m_commands->contextMenu()) {
        context->addSeparator();
        context->addMenu(sendTo);
    }
}

void ApplicationShell::start()
{
    // The order is the controller's launch sequence. The last step waits for the event loop, so it
    // runs after start() has returned, and it is dropped if the controller is gone by then.
    m_controller->awakeFromNib();
    m_controller->applicationWillFinishLaunching();
    QTimer::singleShot(0, m_controller.get(), [this] { m_controller->applicationDidFinishLaunching(); });
}

bool ApplicationShell::requestQuit()
{
    // Once terminated the question is not asked again. A refusal returns before anything has been
    // changed, so the program simply carries on.
    if (!m_terminated && !m_controller->applicationShouldTerminate())
        return false;
    terminate();
    // The question is answered: the main window now accepts its close, and
    // exit() ends every event loop (quit() would ask each window to close
    // again, and a window that says no would keep the process running).
    if (m_window)
        m_window->setQuitting();
    // Only asks the event loops to end; the code after this call still runs, and the caller gets
    // its answer.
    QCoreApplication::exit(0);
    return true;
}

void ApplicationShell::terminate()
{
    if (m_terminated)
        return;
    // Set before the controller is told, so that a call arriving during its work returns at once
    // instead of ending things twice.
    m_terminated = true;
    m_controller->applicationWillTerminate();
}

void ApplicationShell::commitData(QSessionManager &manager)
{
    // Log-out asks the same question as Quit.
    if (manager.allowsInteraction()) {
        // A refusal cancels the log-out for the whole session, and nothing has been ended yet.
        if (!m_controller->applicationShouldTerminate()) {
            manager.cancel();
            return;
        }
        // Hands the permission to interact back, so that other programs can ask their own
        // questions.
        manager.release();
    }
    // Also reached without a question when the session manager allows no interaction: the
    // controller must still get its chance to finish. There is no exit() here, unlike in
    // requestQuit.
    terminate();
    // The window would otherwise still treat a close during log-out as a request to quit.
    if (m_window)
        m_window->setQuitting();
}

void ApplicationShell::createPreferences()
{
    // The window is built when first opened: nothing of it shows at start.
    if (m_window)
        Perferences::setMainMenuWhenMade(m_window->menuBar());
}

void ApplicationShell::loadKeys()
{
    // The keys are applied to the actions of the existing menu bar, so this has to follow the
    // making of the menus.
    if (m_window)
        MainMenuKeys::loadKeys(m_window->menuBar(), UserDefaults::standard());
}

void ApplicationShell::loadDefaults()
{
    if (m_window)
        m_window->loadDefaults();
}

void ApplicationShell::orderFront()
{
    if (m_window)
        m_window->show();
}

void ApplicationShell::firstLaunch()
{
    if (m_window)
        m_window->firstLaunch();
}

void ApplicationShell::makeKeyAndOrderFront()
{
    // Showing alone is not enough for a window that is already visible behind others: it is also
    // raised and given the focus.
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ApplicationShell::saveDefaults()
{
    if (m_window)
        m_window->saveDefaults();
}

void ApplicationShell::removeKindColumns()
{
    if (!m_window)
        return;
    // The cast gives both entries of the list one type. A panel that is not a table at the moment
    // has no such column and is passed over.
    for (QObject *o : {static_cast<QObject *>(m_window->currentPanel()), m_window->inactivePanel()})
        if (auto *p = qobject_cast<MyTableView *>(o))
            p->setColumnHidden(MyTableView::KindColumn, true);
}

void ApplicationShell::setApplicationIcon()
{
    QApplication::setWindowIcon(applicationIcon());
}

QList<AppWindowState> ApplicationShell::windows() const
{
    // Lists the windows the quit question has to consider, each with whether closing it would lose
    // something. A visible, unchanged window is listed with false; a hidden one is listed only if
    // modified, with true.
    QList<AppWindowState> list;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        // A hidden window with unsaved edits still counts; other hidden
        // windows are closed ones kept for reuse.
        if (!w->isVisible() && !w->isWindowModified())
            continue;
        // A terminal window running a program (an editor, a copy, ssh)
        // would lose its work as an unsaved document would.
        const auto *terminal = qobject_cast<const PseudoTerminal *>(w);
        // The terminal pointer is null for other kinds of window, for which only the modified mark
        // counts.
        list.append({w->isWindowModified() || (terminal && terminal->asksBeforeClosing()), w->objectName()});
    }
    return list;
}

bool ApplicationShell::confirmQuit(const QString &title, const QString &message, const QString &defaultButton,
                                   const QString &otherButton)
{
    // Unlike the notices, this box blocks, as the caller needs the answer. It can live on the
    // stack because exec() returns only when it is closed.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Paneflux"), title, QMessageBox::NoButton, m_window);
    box.setInformativeText(message);
    // The default button is the one that stays in the program. Enter and Escape both lead to it,
    // so a stray key cannot quit.
    QPushButton *cancel = box.addButton(defaultButton, QMessageBox::RejectRole);
    QPushButton *quit = box.addButton(otherButton, QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // True for an explicit click on the quitting button; closing the box any other way counts as
    // no.
    return box.clickedButton() == quit;
}

void ApplicationShell::afterFirstPaint(std::function<void()> work)
{
    if (!m_window) {
        // Without a window there is no paint to wait for. The hold taken in the constructor has to
        // be released on this path too, or volume watching would never start.
        VolumeWatcher::releaseStart();
        work();
        return;
    }
    // Once the panels have been painted with their folders' rows: work
    // run before that keeps the user waiting for the rows.
    new AfterShown(m_window, [] { return FolderLister::runningJobs() == 0; }, [work = std::move(work)] {
        // Released before the work, so that the work finds volume watching allowed to start.
        VolumeWatcher::releaseStart();
        work();
    });
}

void ApplicationShell::announceSettingsNotices(const QList<UserDefaults::SetAside> &kept, const QStringList &leftOut)
{
    // Both lists empty is the normal start, and no box appears.
    if (kept.isEmpty() && leftOut.isEmpty())
        return;
    QStringList parts;
    for (const UserDefaults::SetAside &k : kept) {
        // Tells two cases apart: the settings fell back to their defaults, or this session's
        // settings replaced a file another program had changed.
        if (k.defaults)
            parts << tr("The settings file \u201c%1\u201d could not be read: %2. It is kept as it was, as "
                        "\u201c%3\u201d, and the settings start again from their defaults.")
                         .arg(k.file, k.reason, k.keptAs);
        else
            parts << tr("The settings file \u201c%1\u201d was changed by another program and could not be read: %2. "
                        "It is kept as it was, as \u201c%3\u201d, and the settings of this session were written in "
                        "its place.")
                         .arg(k.file, k.reason, k.keptAs);
    }
    if (!leftOut.isEmpty())
        parts << tr("These stored records cannot be used and are left out of their lists; they stay in the settings "
                    "file as they are:\n\n%1")
                     .arg(leftOut.join(QLatin1Char('\n')));
    // The unreadable file is the graver matter and gives the title when both happened; the
    // left-out records are still described in the text below.
    const QString text = !kept.isEmpty() ? tr("The settings file could not be read.")
                                         : tr("Some stored records were left out.");
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Paneflux"), text, QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("SettingsNotice"));
    box->setInformativeText(parts.join(QStringLiteral("\n\n")));
    QPushButton *ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    QPushButton *show = nullptr;
    // Left-out records stay in the settings file, so only a file set aside gives a folder to show.
    if (!kept.isEmpty())
        show = box->addButton(tr("Show in Panel"), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PfWindow> window = m_window;
    // Only the first file's folder is shown, even if several were kept. The path is taken as
    // file-name bytes, the form the path helpers work on.
    const QByteArray keptFile = kept.isEmpty() ? QByteArray() : QFile::encodeName(kept.first().keptAs);
    connect(box, &QMessageBox::buttonClicked, this, [show, window, keptFile](QAbstractButton *b) {
        if (show && b == show && window)
            window->displayLocation(fileNames::editableText(paths::parent(keptFile)));
    });
    box->open();
}

void ApplicationShell::announceSettingsFileProblem(const QString &file, const QString &readProblem,
                                                   const QString &writeProblem)
{
    QStringList parts;
    // The two problems are independent and either text may be empty. A file that can be neither
    // read nor written gives two paragraphs, one that is only read-only gives just the second.
    if (!readProblem.isEmpty())
        parts << tr("The settings file \u201c%1\u201d cannot be read: %2. Its settings are left out, and the "
                    "settings start from their defaults.")
                     .arg(file, readProblem);
    if (!writeProblem.isEmpty())
        parts << tr("The settings cannot be saved to \u201c%1\u201d: %2. Changes to the settings are kept while "
                    "Paneflux runs, and saved as soon as the file can be written.")
                     .arg(file, writeProblem);
    if (parts.isEmpty())
        return;
    // A failure to save takes the title over a failure to read, as it affects changes still to
    // come.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Paneflux"),
                                !writeProblem.isEmpty() ? tr("The settings cannot be saved.")
                                                        : tr("The settings file could not be read."),
                                QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("SettingsFileProblem"));
    box->setInformativeText(parts.join(QStringLiteral("\n\n")));
    QPushButton *ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    QPushButton *show = box->addButton(tr("Show in Panel"), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PfWindow> window = m_window;
    // The file's folder is what gets shown, so the button is of use even when the file itself
    // cannot be read.
    const QByteArray where = QFile::encodeName(file);
    connect(box, &QMessageBox::buttonClicked, this, [show, window, where](QAbstractButton *b) {
        if (b == show && window)
            window->displayLocation(fileNames::editableText(paths::parent(where)));
    });
    box->open();
}

void ApplicationShell::announcePrivateFolder(const QString &why)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Paneflux"),
                                tr("Paneflux uses a private folder of its own."), QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("PrivateFolderNotice"));
    // The reason comes from the caller as finished text and is shown unchanged.
    box->setInformativeText(why);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ApplicationShell::announceRecoveredEdits(const QList<editrecovery::Kept> &kept)
{
    if (kept.isEmpty())
        return;
    // One line for each copy: its present name, what it was a copy of, and the folder it is in
    // now. Names and folders go through displayText, as a file name need not be valid text.
    QStringList lines;
    for (const editrecovery::Kept &k : kept)
        lines << tr("\u201c%1\u201d, a copy of %2, is now in \u201c%3\u201d.")
                     .arg(fileNames::displayText(paths::lastComponent(k.path)), k.origin,
                          fileNames::displayText(paths::parent(k.path)));
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Paneflux"),
                                kept.size() == 1 ? tr("An edit of a server file that was not sent has been kept.")
                                                 : tr("%1 edits of server files that were not sent have been kept.")
                                                       .arg(kept.size()),
                                QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("RecoveredEdits"));
    box->setInformativeText(
        (kept.size() == 1 ? tr("Paneflux ended before the edit reached its server.\n\n%1\n\nOpen it to check it, "
                               "then copy it to its server to send it again.")
                          : tr("Paneflux ended before these edits reached their servers.\n\n%1\n\nOpen them to "
                               "check them, then copy them to their servers to send them again."))
            .arg(lines.join(QLatin1Char('\n'))));
    QPushButton *open = box->addButton(tr("Open"), QMessageBox::AcceptRole);
    QPushButton *show = box->addButton(tr("Show in Panel"), QMessageBox::ActionRole);
    QPushButton *later = box->addButton(tr("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    // Closing by Escape must count as Later, not as Open, or the copies would be marked as offered
    // without having been looked at.
    box->setEscapeButton(later);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PfWindow> window = m_window;
    // Only Open and Show in Panel end the offer; Later (or closing the
    // notice) leaves the copies to be offered at the next start.
    connect(box, &QMessageBox::buttonClicked, this, [kept, open, show, window](QAbstractButton *b) {
        // Every copy is marked, not just the first, since the one box offered them all. A mark
        // that fails is logged and does not stop the rest.
        if (b == open || b == show)
            for (const editrecovery::Kept &k : kept)
                if (!editrecovery::markTold(k.path))
                    qCWarning(lcShell).noquote() << "The recovered edit" << fileNames::displayText(k.path)
                                                 << "could not be marked as offered.";
        if (b == open) {
            // By a path text that stands for the copy's exact bytes.
            if (ViewerService *viewer = CommandServices::viewer())
                for (const editrecovery::Kept &k : kept)
                    if (const QString text = textPaths::forOpening(k.path); !text.isEmpty())
                        viewer->edit(text, QRect(), nullptr, nullptr, 0);
        } else if (b == show && window) {
            // The panel can show one folder, so with copies in several folders the first one's is
            // taken.
            window->displayLocation(fileNames::editableText(paths::parent(kept.first().path)));
        }
    });
    box->open();
}

void ApplicationShell::announceInterruptedSaves(const QList<savebackup::Outcome> &saves)
{
    if (saves.isEmpty())
        return;
    // One list for each outcome, as each gets its own heading. What is neither restored nor
    // changed goes into kept.
    QStringList restored, kept, changed;
    QByteArray shownFolder;
    for (const savebackup::Outcome &o : saves) {
        const QString name = fileNames::displayText(paths::lastComponent(o.file));
        const QString folder = fileNames::displayText(paths::parent(o.file));
        if (o.kind == savebackup::Outcome::Restored) {
            restored << tr("\u201c%1\u201d in \u201c%2\u201d").arg(name, folder);
        } else {
            (o.kind == savebackup::Outcome::Changed ? changed : kept)
                << tr("\u201c%1\u201d in \u201c%2\u201d: its old text is in \u201c%3\u201d.")
                       .arg(name, folder, fileNames::displayText(o.copy));
            // The first old text still lying in a copy decides the folder. If every file was
            // restored it stays empty, and the report has no Show in Panel button.
            if (shownFolder.isEmpty())
                shownFolder = paths::parent(o.copy);
        }
    }
    // Empty groups are left out. With two files restored and one changed the report has two
    // paragraphs, under a title that speaks of 3 files.
    QStringList parts;
    if (!restored.isEmpty())
        parts << (restored.size() == 1 ? tr("Its old text has been put back:") : tr("Their old texts have been put back:"))
                + QLatin1Char('\n') + restored.join(QLatin1Char('\n'));
    if (!kept.isEmpty())
        parts << (kept.size() == 1 ? tr("This file is gone or was replaced since, so its old text was not put back:")
                                   : tr("These files are gone or were replaced since, so their old texts were not "
                                        "put back:"))
                + QLatin1Char('\n') + kept.join(QLatin1Char('\n'));
    if (!changed.isEmpty())
        parts << (changed.size() == 1 ? tr("This file was written to since, so it was left as it is and its old text "
                                           "was not put back:")
                                      : tr("These files were written to since, so they were left as they are and "
                                           "their old texts were not put back:"))
                + QLatin1Char('\n') + changed.join(QLatin1Char('\n'));
    openStartReport(m_window, QMessageBox::Warning, QStringLiteral("InterruptedSaves"),
                    saves.size() == 1 ? tr("A file was being saved when Paneflux ended.")
                                      : tr("%1 files were being saved when Paneflux ended.").arg(saves.size()),
                    parts.join(QStringLiteral("\n\n")), shownFolder);
}

void ApplicationShell::announceLeftovers(const QList<temporaries::Told> &told)
{
    if (told.isEmpty())
        return;
    // Grouped by what was done; a long group names its first items.
    constexpr int kNamed = 8;
    // Both arrays are indexed by the numeric value of the kind, and so are the headings below: a
    // change in the order of the kinds must be made there as well.
    QStringList groups[4];
    int counts[4] = {};
    QByteArray shownFolder;
    for (const temporaries::Told &t : told) {
        const int k = int(t.kind);
        // A kind outside 0 to 3 would write past the arrays.
        if (k < 0 || k > 3)
            continue;
        // Counted before the limit is applied, so the count covers the whole group while the list
        // of names stops at 8.
        if (++counts[k] > kNamed)
            continue;
        const QString name = fileNames::displayText(paths::lastComponent(t.path));
        const QString folder = fileNames::displayText(paths::parent(t.path));
        // These two kinds have been renamed, so the earlier name is given as well, for the user to
        // recognise the item.
        if (t.kind == temporaries::Told::InSight || t.kind == temporaries::Told::PutBack) {
            groups[k] << tr("\u201c%1\u201d in \u201c%2\u201d (was \u201c%3\u201d)")
                             .arg(name, folder, fileNames::displayText(paths::lastComponent(t.was)));
            // Only an item kept in sight asks the user to look at it, so only such an item sets
            // the folder to show.
            if (t.kind == temporaries::Told::InSight && shownFolder.isEmpty())
                shownFolder = paths::parent(t.path);
        } else {
            groups[k] << tr("\u201c%1\u201d in \u201c%2\u201d").arg(name, folder);
        }
    }
    const QString heads[4] = {
        tr("Put back under its own name:"),
        tr("Removed (left unfinished by Paneflux):"),
        tr("Kept under a name in sight: what could not be removed, or could not be told for certain to be what "
           "Paneflux left (look at it, and keep or remove it):"),
        tr("Still under a hidden name, as it cannot be reached or renamed now (tried again at the next start):"),
    };
    QStringList parts;
    // Not in numeric order: what may need the user's attention comes first, and what was put back
    // or removed comes last.
    for (int k : {2, 3, 0, 1}) {
        if (counts[k] == 0)
            continue;
        QString text = heads[k] + QLatin1Char('\n') + groups[k].join(QLatin1Char('\n'));
        // With 11 items in a group, 8 are named and this adds "and 3 more".
        if (counts[k] > kNamed)
            text += QLatin1Char('\n') + tr("and %1 more").arg(counts[k] - kNamed);
        parts << text;
    }
    openStartReport(m_window, QMessageBox::Information, QStringLiteral("Leftovers"),
                    tr("Paneflux ended before it finished its work last time. This start tidied up after it."),
                    parts.join(QStringLiteral("\n\n")), shownFolder);
}

void ApplicationShell::openAbout()
{
    // The pointer is not kept: the controller deletes itself once its window is destroyed.
    new PFAbout(m_window);
}

} // namespace pf
