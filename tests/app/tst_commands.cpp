// The command road: enabling rules, the Copy road, the confirmation flag,
// drops and pastes, pinned folders and ejection, Get Info, panel
// duplication and the script plug-ins, over recording doubles.
#include "pftest.h"

#include "app/commandvalidation.h"
#include "services/keys.h"
#include "pluginhost/pluginlisthost.h"
#include "folderpluginhost.h"
#include "app/windowkeys.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "commanddoubles.h"
#include "memoryfilesystem.h"
#include "panels/keys.h"
#include "panels/panelservices.h"

#include <algorithm>
#include <QSignalSpy>

#include <cstdio>

using namespace pf;
using namespace cmdtest;

namespace {
// Getinfo panel controllers the double hands out.
class Dialogs : public InfoPanels {
public:
    // The log is held by reference, so the lines of this double fall in one sequence with those of
    // the window, panels and operations.
    explicit Dialogs(Log &log) : m_log(log) {}
    // Objects handed out, oldest first. The double neither deletes them nor drops them from the
    // list: the test takes an entry out and deletes it to play a panel being closed.
    QList<QObject *> open;
    // Logs the selected paths joined by commas, for example "getInfo /src/a,/src/b", and returns a
    // plain new object as the panel. The two panel arguments and the number are ignored, so a test
    // cannot tell what was passed there.
    QObject *getInfo(const QList<QByteArray> &sel, PanelInterface *, PanelInterface *, int) override
    {
        m_log.add(QStringLiteral("getInfo ") + QString::fromUtf8(sel.join(',')));
        // No parent is given, so the object lives until the test deletes it.
        auto *o = new QObject;
        open << o;
        return o;
    }
    void bringToFront(QObject *) override { m_log.add(QStringLiteral("bringToFront")); }

private:
    Log &m_log;
};

// Records what reaches the local viewer and editor. Neither method opens a file, so a test that
// cares about the path must open it itself.
class Viewer : public ViewerService {
public:
    explicit Viewer(Log &log) : m_log(log) {}
    // The flag is written as a number after the paths: a plain view of /d/t ends in " 0", a view
    // as data in " 1". Tests that cut the path out of the line depend on this two-character tail.
    void view(const QStringList &paths, bool asData) override
    {
        m_log.add(QStringLiteral("view %1 %2").arg(paths.join(QLatin1Char(','))).arg(asData));
    }
    // Logs just the path and reports success for any input, so a failing editor is not covered by
    // tests that use this double.
    bool edit(const QString &path, const QRect &, PanelInterface *, PanelInterface *, int) override
    {
        m_log.add(QStringLiteral("edit ") + path);
        return true;
    }

private:
    Log &m_log;
};
} // namespace

// Each test function gets a fresh window, two panels, operations, volumes and dispatch, all
// writing to one log. A test sets the panels' state, runs a command and compares the log, so the
// order of effects is checked along with the effects themselves.
class TestCommands : public QObject {
    Q_OBJECT

    Log m_log;
    // Members are destroyed in reverse order, which puts the dispatch before the volumes, panels
    // and window it was built on. Keep it declared after them.
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Panel> m_left, m_right;
    std::unique_ptr<Operations> m_ops;
    std::unique_ptr<Volumes> m_volumes;
    std::unique_ptr<CommandDispatch> m_dispatch;
    // Lives as long as the test object and is not emptied by init(): files made by one test are
    // still there in the next, so each test uses names of its own.
    QTemporaryDir m_dir;

    // Makes the left panel the source and the right one the other side. Operations then log the
    // pair as "L/R".
    void focusLeft()
    {
        m_window->current = m_left.get();
        m_window->inactive = m_right.get();
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so a row may change modes,
    // selections or stored settings without undoing them.
    void init()
    {
        m_log.clear();
        // Both settings are removed before the dispatch is built, because a new dispatch reads the
        // stored pins. A missing prompt setting counts as "ask", which is why the plain
        // expectations below say prompt=1.
        UserDefaults::standard().removeObject(prefs::ShouldPromptOperations.key());
        UserDefaults::standard().removeObject(prefs::Favourites);
        m_window = std::make_unique<Window>(m_log);
        m_left = std::make_unique<Panel>(QStringLiteral("L"), m_log, QStringLiteral("/src"));
        m_right = std::make_unique<Panel>(QStringLiteral("R"), m_log, QStringLiteral("/dst"));
        m_window->left = m_left.get();
        m_window->right = m_right.get();
        focusLeft();
        // The default selection of the local tests. Rows that expect "/src/a,/src/b" in the log
        // rely on it.
        m_left->selection = {QStringLiteral("/src/a"), QStringLiteral("/src/b")};
        m_ops = std::make_unique<Operations>(m_log);
        // The service is a global pointer to an object this test owns, so cleanup() has to clear
        // it again.
        CommandServices::setLocalOperations(m_ops.get());
        m_volumes = std::make_unique<Volumes>();
        // Built last: it takes the window and the volumes, and the tests change those same objects
        // afterwards to steer it.
        m_dispatch = std::make_unique<CommandDispatch>(m_window.get(), *m_volumes);
    }

    // The dispatch goes first, while the window and services it works with still exist. Then the
    // global pointers are cleared: the info panels and the viewer are local variables of single
    // tests, and a pointer left behind would reach into the next test.
    void cleanup()
    {
        m_dispatch.reset();
        CommandServices::setLocalOperations(nullptr);
        CommandServices::setInfoPanels(nullptr);
        CommandServices::setViewer(nullptr);
        // Removes the mount list set by pinning(), so that later tests do not see its volume.
        Places::setMountListOverrideForTesting(nullptr);
    }

    // ---- Menu enabling ----------------------------------------------------

    void menuRules_data()
    {
        QTest::addColumn<QString>("action");
        // For example "C4 I0 S1 native" is a current panel in mode 4 whose items are local, an
        // other panel in mode 0, and a selection. As the row names use them, 0 is a local folder,
        // 1 the drives list and 4 a mounted file system.
        QTest::addColumn<QString>("state"); // C<mode> I<mode>|I- S0|S1 and flags
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("title");
        // Rows with this value expect the rule to leave the title empty, which means that the menu
        // item keeps the text it has.
        const QString none;
        QTest::newRow("no current panel") << "Copy:" << "C- I0 S1" << false << none;
        // The word after "key" is passed as the item's shortcut key. With "{" the item is enabled
        // although nothing is selected.
        QTest::newRow("{ without selection") << "Move:" << "C0 I0 S0 key{" << true << none;
        QTest::newRow("back without history") << "GoBack:" << "C0 I0 S1" << false << none;
        QTest::newRow("back with history") << "GoBack:" << "C0 I0 S1 backs" << true << none;
        // The history to go back to does not count for going forward: "backs" is set and the item
        // is still off.
        QTest::newRow("forward without history") << "GoForward:" << "C0 I0 S1 backs" << false << none;
        QTest::newRow("modal window") << "Copy:" << "C0 I0 S1 modal" << false << none;
        QTest::newRow("main not key") << "Reload:" << "C0 I0 S1 nokey" << false << none;
        QTest::newRow("copy local") << "Copy:" << "C0 I0 S1" << true << none;
        QTest::newRow("copy empty") << "Copy:" << "C0 I0 S0" << false << none;
        // Copy is refused when both sides list drives. With a folder on either side it is a real
        // copy or a pinning, and the neighbouring rows and copyRoad() cover those.
        QTest::newRow("copy drives to drives") << "Copy:" << "C1 I1 S1" << false << none;
        QTest::newRow("copy drives to folder") << "Copy:" << "C1 I0 S1" << true << none;
        QTest::newRow("copy local to mounted") << "Copy:" << "C0 I4 S1" << true << none;
        QTest::newRow("move local") << "Move:" << "C0 I0 S1" << true << none;
        // A missing other panel does not disable Move, while the mask rename below needs both
        // sides.
        QTest::newRow("move without inactive") << "Move:" << "C0 I- S1" << true << none;
        // Move is stricter than Copy: a mounted file system on either side turns it off, whereas
        // the row "copy local to mounted" stays on because an upload exists for it.
        QTest::newRow("move to mounted") << "Move:" << "C0 I4 S1" << false << none;
        QTest::newRow("move out of mounted") << "Move:" << "C4 I0 S1" << false << none;
        QTest::newRow("move from drives") << "Move:" << "C1 I0 S1" << false << none;
        QTest::newRow("link to drives") << "Link:" << "C0 I1 S1" << false << none;
        // The menu lets this through; the refusal comes from the command itself, as
        // linkIntoMountedFileSystem() checks. Changing the rule here would change that test too.
        QTest::newRow("link to mounted") << "Link:" << "C0 I4 S1" << true << none;
        QTest::newRow("compress mounted") << "Compress:" << "C4 I0 S1" << false << none;
        QTest::newRow("duplicate drives") << "Duplicate:" << "C1 I0 S1" << false << none;
        // Duplicates are local copies: none in a file system of other items.
        QTest::newRow("duplicate on a server") << "Duplicate:" << "C4 I0 S1" << false << none;
        // The "native" word marks a panel in mode 4 whose items are local files, as search results
        // are. It lifts the limit that the row above sets for a server.
        QTest::newRow("duplicate search results") << "Duplicate:" << "C4 I0 S1 native" << true << none;
        // A read-only file system (an archive) takes nothing new.
        QTest::newRow("create on a server") << "Create:" << "C4 I0 S0" << true << none;
        QTest::newRow("create in an archive") << "Create:" << "C4 I0 S0 readonly" << false << none;
        QTest::newRow("create in drives") << "Create:" << "C1 I0 S0" << false << none;
        // The mode is the same as in "multi-rename mounted" below; just the read-only flag turns
        // the command off.
        QTest::newRow("multi-rename in an archive") << "multiRename:" << "C4 I0 S1 readonly" << false << none;
        QTest::newRow("get info local") << "Rename:" << "C0 I- S1" << true << none;
        QTest::newRow("mask rename local") << "bulkRename:" << "C0 I0 S1" << true << none;
        QTest::newRow("mask rename empty") << "bulkRename:" << "C0 I0 S0" << false << none;
        // The mask rename works on local folders, so mode 4 disables it even on a writable file
        // system, where the multi-rename stays available.
        QTest::newRow("mask rename mounted") << "bulkRename:" << "C4 I0 S1" << false << none;
        QTest::newRow("mask rename one side") << "bulkRename:" << "C0 I- S1" << false << none;
        QTest::newRow("multi-rename mounted") << "multiRename:" << "C4 I0 S1" << true << none;
        QTest::newRow("multi-rename drives") << "multiRename:" << "C1 I0 S1" << false << none;
        // The one command here whose title follows the mode of the current panel. Title and
        // enabled state are separate results: the row for the empty selection expects a title
        // although the item is off.
        QTest::newRow("delete in drives reads Eject") << "Delete:" << "C1 I0 S1" << true << "Eject";
        QTest::newRow("delete elsewhere") << "Delete:" << "C0 I0 S1" << true << "Move to Trash";
        QTest::newRow("delete empty keeps its title") << "Delete:" << "C4 I0 S0" << false << "Move to Trash";
        // Paste looks at the clipboard and the target, not at the selection: this row has nothing
        // selected and is on, the next has a selection but no files and is off.
        QTest::newRow("paste with files") << "PasteFromClipboard:" << "C0 I0 S0 clip" << true << none;
        QTest::newRow("paste without files") << "PasteFromClipboard:" << "C0 I0 S1" << false << none;
        QTest::newRow("paste in drives") << "PasteFromClipboard:" << "C1 I0 S0 clip" << false << none;
        // A command without a rule of its own is enabled, even with no other panel and no
        // selection.
        QTest::newRow("other commands") << "Open:" << "C0 I- S0" << true << none;
    }

    // Turns the words of a row into a CommandState. Words may come in any order, unknown ones are
    // skipped, and a flag not named keeps the default of CommandState. The key is left alone when
    // no word gives one. As it takes parameters, Qt Test does not run it as a test.
    static CommandState parse(const QString &text, QString *key)
    {
        CommandState s;
        for (const QString &w : text.split(QLatin1Char(' '))) {
            // The comparison is case-sensitive, so "clip" does not land here and reaches its own
            // branch below.
            if (w.startsWith(QLatin1Char('C'))) {
                s.hasCurrent = w != QLatin1String("C-");
                // For "C-" the rest is "-", which is no number, and toInt() gives 0. The mode then
                // means nothing, as hasCurrent is already false.
                s.currentMode = w.mid(1).toInt();
            } else if (w.startsWith(QLatin1Char('I'))) {
                s.hasInactive = w != QLatin1String("I-");
                s.inactiveMode = w.mid(1).toInt();
            } else if (w.startsWith(QLatin1Char('S'))) {
                // Just "S0" means empty; any other word starting with a capital S counts as a
                // selection.
                s.selectionEmpty = w == QLatin1String("S0");
            } else if (w == QLatin1String("backs")) {
                s.hasBacks = true;
            } else if (w == QLatin1String("modal")) {
                s.modalRunning = true;
            } else if (w == QLatin1String("nokey")) {
                s.mainIsKey = false;
            } else if (w == QLatin1String("clip")) {
                s.clipboardHasFiles = true;
            } else if (w == QLatin1String("native")) {
                s.currentNative = true;
            } else if (w == QLatin1String("readonly")) {
                s.currentReadOnly = true;
            } else if (w.startsWith(QLatin1String("key"))) {
                *key = w.mid(3);
            }
        }
        // Every state has a cursor row unless the caller takes it away, as toolbarRules() does for
        // the word "norow".
        s.hasCursorRow = true;
        return s;
    }

    void menuRules()
    {
        QFETCH(QString, action);
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        QFETCH(QString, title);
        QString key;
        const CommandState s = parse(state, &key);
        // The rule is a function of the state alone, so it is asked directly, without the dispatch
        // and panels that init() has built.
        const MenuValidation v = validateMenuItem(action, key, s);
        QCOMPARE(v.enabled, enabled);
        QCOMPARE(v.title, title);
    }

    void toolbarRules_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        // The identifier "x" is neither the delete nor the eject item, so the action and the state
        // decide. The word "norow" is unknown to parse() and is handled in toolbarRules().
        QTest::newRow("no cursor row") << "x" << "Reload:" << "C0 I0 S1 norow" << false;
        QTest::newRow("delete item, empty") << DeleteToolbarItemIdentifier << "Delete:" << "C0 I0 S0" << false;
        // Delete and eject share one action, so the identifier has to tell them apart: the eject
        // item is off in a folder although the same selection could be deleted, and on in the
        // drives list.
        QTest::newRow("eject item outside drives") << EjectToolbarItemIdentifier << "Delete:" << "C0 I0 S1" << false;
        QTest::newRow("eject item in drives") << EjectToolbarItemIdentifier << "Delete:" << "C1 I0 S1" << true;
        QTest::newRow("create in drives") << "x" << "Create:" << "C1 I0 S0" << false;
        QTest::newRow("create in mounted") << "x" << "Create:" << "C4 I0 S0" << true;
        QTest::newRow("create in an archive") << "x" << "Create:" << "C4 I0 S0 readonly" << false;
        QTest::newRow("decompress mounted") << "x" << "Decompress:" << "C4 I0 S1" << false;
        QTest::newRow("edit empty") << "x" << "Edit:" << "C0 I0 S0" << false;
        QTest::newRow("view empty") << "x" << "view:" << "C0 I0 S0" << false;
    }

    void toolbarRules()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, action);
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        QString key;
        CommandState s = parse(state, &key);
        // Has to come after parse(), which sets the cursor row for every state.
        if (state.contains(QLatin1String("norow")))
            s.hasCursorRow = false;
        QCOMPARE(validateToolbarItem(identifier, action, s), enabled);
    }

    // A shortcut fires without the menu: the rule is asked again.
    void performChecksTheRule()
    {
        // Just the mode is set, and the panel is given no file system object. The refusal then
        // leaves no trace in the log; the next test hands one over and gets an alert.
        m_right->mode = PanelInterface::MountedFileSystem;
        QVERIFY(!m_dispatch->perform(QStringLiteral("Move:")));
        QVERIFY(m_log.lines.isEmpty());
        // Going home needs no selection, but it does need a current panel to work in. The same
        // command succeeds below once the focus is back.
        m_window->current = nullptr;
        QVERIFY(!m_dispatch->perform(QStringLiteral("GoHome:")));
        focusLeft();
        QVERIFY(m_dispatch->perform(QStringLiteral("GoHome:")));
        // The command goes through the window, which logs the location, rather than straight to
        // the panel.
        QVERIFY(m_log.has(QStringLiteral("window displayLocation ") + QDir::homePath()));
    }

    // Move refused by a read-only file system on either side says so and
    // names it by its file (an archive), not by its kind; a writable server
    // on either side says that items are not moved to or from it.
    void refusedMoveNamesTheReadOnlySide_data()
    {
        QTest::addColumn<bool>("fromArchive"); // the archive is the current side
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("alert"); // "": none
        QTest::newRow("out of a read-only archive") << true << false
                                                    << QString::fromUtf8("alert Cannot move | \u201cgnu.tar\u201d is read-only: items "
                                                                         "cannot be moved out of it. | Close");
        QTest::newRow("into a read-only archive") << false << false
                                                  << QString::fromUtf8("alert Cannot move | \u201cgnu.tar\u201d is read-only: items "
                                                                       "cannot be moved into it. | Close");
        // One text serves both directions, because a writable server on either side leaves the
        // user the same way out. The read-only texts differ: "out of" against "into".
        const QString server = QString::fromUtf8("alert Cannot move | Items cannot be moved to or from \u201cgnu.tar\u201d: "
                                                 "copy them with F5, then delete the originals. | Close");
        QTest::newRow("out of a writable server") << true << true << server;
        QTest::newRow("into a writable server") << false << true << server;
    }
    void refusedMoveNamesTheReadOnlySide()
    {
        QFETCH(bool, fromArchive);
        QFETCH(bool, writable);
        QFETCH(QString, alert);
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        // The alert takes its name from the last part of this path: "/home/u/gnu.tar" is shown as
        // "gnu.tar".
        fs->realPath = QStringLiteral("/home/u/gnu.tar");
        // Differs from the file name on purpose of the check: an alert built from this text would
        // read "Archive" and fail the comparison.
        fs->descriptionText = QStringLiteral("Archive");
        fs->writable = writable;
        // The other panel stays the local one from init(), so the same command tests moving out
        // when the left side is the archive and moving in when it is the right.
        Panel *archive = fromArchive ? m_left.get() : m_right.get();
        archive->displayArchiveLocation(fs, QStringLiteral("/docs"));
        archive->selection = {QStringLiteral("/docs/a.txt")};
        // Showing the location writes a log line of its own, which would break the exact
        // comparison below.
        m_log.clear();
        QVERIFY(!m_dispatch->perform(QStringLiteral("Move:")));
        // The whole log is compared, so the alert must appear once and no Move may have been
        // started.
        QCOMPARE(m_log.lines, alert.isEmpty() ? QStringList() : QStringList{alert});
    }

    // ---- The Copy road ---------------------------------------------------

    void copyRoad_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("inactive"); // -1: none
        QTest::addColumn<bool>("native");
        QTest::addColumn<QString>("expected");
        // The format of the operations double: name, sources, target in brackets, source panel and
        // target panel, then the flag. The flag is 1 because init() removed the stored setting.
        const QString copy = QStringLiteral("Copy /src/a,/src/b -> [/dst] L/R prompt=1");
        QTest::newRow("local to local") << 0 << 0 << false << copy;
        // No folder on the other side: said, nothing copied.
        QTest::newRow("local, no inactive") << 0 << -1 << false
                                            << "alert Cannot copy | The other panel shows no folder: open a folder there to put the items in it. | Close";
        // A transfer to or from a mounted file system is started by the current panel in both
        // directions: the left panel logs the upload here and the download two rows below.
        QTest::newRow("local to mounted") << 0 << 4 << false << "L startArchiveUpload";
        // Copying onto the drives list copies no file. It pins the selected folders and rebuilds
        // that list, which is the line expected here.
        QTest::newRow("local to drives pins") << 0 << 1 << false << "R showDrives";
        QTest::newRow("archive to local") << 4 << 0 << false << "L startArchiveDownload";
        QTest::newRow("archive to drives") << 4 << 1 << false
                                           << QString::fromUtf8("alert Cannot copy | Items cannot be copied out of a file system to \u201cComputer\u201d: it "
                                                                "lists drives and places. Copy them to a local folder first. | Close");
        // An empty expectation means an empty log. These panels have a mode but were given no file
        // system; copyBetweenServersSaysWhy() gives them one and expects an alert.
        QTest::newRow("archive to archive") << 4 << 4 << false << QString();
        // Same modes as "archive to local", but the native flag makes it an ordinary local copy
        // instead of a download.
        QTest::newRow("search results to local") << 4 << 0 << true << copy;
        QTest::newRow("drives to local") << 1 << 0 << false << copy;
    }

    void copyRoad()
    {
        QFETCH(int, current);
        QFETCH(int, inactive);
        QFETCH(bool, native);
        QFETCH(QString, expected);
        m_left->mode = current;
        m_left->native = native;
        // Just the window's pointer is cleared; the right panel object still exists and belongs to
        // the test.
        if (inactive < 0)
            m_window->inactive = nullptr;
        else
            m_right->mode = inactive;
        // Called directly and not through perform(), so the menu rule does not stop a row before
        // it reaches the road under test.
        m_dispatch->Copy();
        if (expected.isEmpty())
            QVERIFY2(m_log.lines.isEmpty(), qPrintable(m_log.lines.join(QLatin1Char('|'))));
        else
            QVERIFY2(m_log.has(expected), qPrintable(m_log.lines.join(QLatin1Char('|'))));
        // The rebuilt list alone would not prove that anything was pinned, so this row also
        // compares the pins with the selection in raw bytes.
        if (inactive == 1 && expected == QLatin1String("R showDrives"))
            QCOMPARE(m_dispatch->pins().paths(), m_left->getSelectedRawPaths());
    }

    // F5 between two panels whose items are no local files (two servers)
    // says why nothing is copied.
    void copyBetweenServersSaysWhy()
    {
        auto from = std::make_shared<pftest::MemoryFileSystem>();
        // The last parts of the two paths, "one" and "two", are the names the alert has to show,
        // source first.
        from->realPath = QStringLiteral("/srv/one");
        auto to = std::make_shared<pftest::MemoryFileSystem>();
        to->realPath = QStringLiteral("/srv/two");
        m_left->displayArchiveLocation(from, QStringLiteral("/docs"));
        m_left->selection = {QStringLiteral("/docs/a.txt")};
        m_right->displayArchiveLocation(to, QStringLiteral("/"));
        // Drops the lines that showing the two locations has logged, so that the alert can be
        // compared as the whole log.
        m_log.clear();
        m_dispatch->Copy();
        QCOMPARE(m_log.lines, QStringList{QString::fromUtf8("alert Cannot copy | Items cannot be copied from \u201cone\u201d "
                                                            "to \u201ctwo\u201d directly: copy them to a local folder "
                                                            "first, then from there. | Close")});
    }

    // ---- Confirmation flag ---------------------------------------------------

    void promptFlag_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("prompt");
        // An invalid variant stands for "nothing stored": promptFlag() then skips the write and
        // tests the default, which is to ask.
        QTest::newRow("missing") << QVariant() << true;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("1") << QVariant(1) << true;
    }

    void promptFlag()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, prompt);
        if (stored.isValid())
            UserDefaults::standard().setObject(prefs::ShouldPromptOperations.key(), stored);
        // The namespace is needed, since inside this class the plain name finds the test function
        // and not the helper.
        QCOMPARE(pf::promptFlag(UserDefaults::standard()), prompt);
        const QString p = QStringLiteral("prompt=%1").arg(prompt);
        // The dispatch was built in init(), before the flag was stored, so these lines also show
        // that the flag is read when a command runs and not once at construction.
        m_dispatch->Copy();
        m_dispatch->Move();
        m_dispatch->Link();
        m_dispatch->Duplicate();
        m_dispatch->Delete();
        // Duplicate has the source folder as its target and Delete has none, hence the empty
        // brackets. Both still carry the two panels and the flag.
        QCOMPARE(m_log.lines,
                 QStringList({QStringLiteral("Copy /src/a,/src/b -> [/dst] L/R ") + p,
                              QStringLiteral("Move /src/a,/src/b -> [/dst] L/R ") + p,
                              QStringLiteral("Link /src/a,/src/b -> [/dst] L/R ") + p,
                              QStringLiteral("Duplicate /src/a,/src/b -> [/src] L/R ") + p,
                              QStringLiteral("Delete /src/a,/src/b -> [] L/R ") + p}));
    }

    // Drops, pastes and drags to the Trash never ask, whatever the flag says.
    void dropsNeverPrompt()
    {
        // The flag is stored as "ask", so a prompt=0 below can come just from the road taken and
        // not from the setting.
        UserDefaults::standard().setObject(prefs::ShouldPromptOperations.key(), 1);
        const QList<QByteArray> paths{QByteArrayLiteral("/other/x")};
        m_dispatch->copyFromOutside(paths, m_right.get(), m_left.get(), "/src");
        // A drop from outside the program has no source panel; the log shows it as "none".
        m_dispatch->moveFromOutside(paths, nullptr, m_left.get(), "/src");
        m_dispatch->linkFromOutside(paths, m_right.get(), m_left.get(), "/src/sub");
        // Unlike the three calls above, this and the delete take no paths: they work on the
        // selection of the current panel.
        m_dispatch->duplicateFromOutside();
        m_dispatch->deleteFromOutside();
        // The paste goes into the folder of the current panel, and the other panel is logged as
        // the source, hence "R/L" for a file that comes from neither.
        m_window->clipboard = {QStringLiteral("/clip/c")};
        QVERIFY(m_dispatch->perform(QStringLiteral("PasteFromClipboard:")));
        QCOMPARE(m_log.lines, QStringList({
                                  "Copy /other/x -> [/src] R/L prompt=0",
                                  "Move /other/x -> [/src] none/L prompt=0",
                                  "Link /other/x -> [/src/sub] R/L prompt=0",
                                  "Duplicate /src/a,/src/b -> [/src] L/R prompt=0",
                                  "Delete /src/a,/src/b -> [] L/R prompt=0",
                                  "Copy /clip/c -> [/src] R/L prompt=0",
                              }));
    }

    void clipboardCopy()
    {
        // The clipboard gets two forms of the selection: the full paths as files, and the bare
        // names as text, one to a line.
        m_left->names = {QStringLiteral("a"), QStringLiteral("b")};
        m_dispatch->CopyToClipboard();
        QCOMPARE(m_log.lines, QStringList{QStringLiteral("clipboard /src/a,/src/b text a\nb")});
    }

    // ---- Pinned folders --------------------------------------------------

    void pinning()
    {
        const QList<QByteArray> volumes{QByteArrayLiteral("/media/u/stick")};
        // The override takes the address of the list, not a copy made here, so the list must stay
        // alive while places are being read.
        Places::setMountListOverrideForTesting(&volumes);
        m_right->showDrives();
        m_left->showDrives();
        m_log.clear();
        // "/", a volume root and nothing new: -nothing pinned, nothing rebuilt.
        QCOMPARE(m_dispatch->addFavourites({"/", "/media/u/stick"}, m_right.get()), 0);
        // An attempt that adds nothing must not rebuild the drives lists, which would disturb what
        // the user sees for no change.
        QVERIFY(m_log.lines.isEmpty());
        // Nothing is written either: the key does not even appear as an empty list.
        QVERIFY(!UserDefaults::standard().contains(prefs::Favourites));
        // Two new folders keep their order; both drives lists rebuild.
        QCOMPARE(m_dispatch->addFavourites({"/b", "/a/"}, m_right.get()), 2);
        // The panel that received the drop rebuilds first, then the other one, as both show
        // drives.
        QCOMPARE(m_log.lines, QStringList({"R showDrives", "L showDrives"}));
        // "/a/" is stored as "/a", and "/b" stays in front of it. A sorted list would have them
        // the other way round.
        QCOMPARE(UserDefaults::standard().arrayForKey(prefs::Favourites),
                 QVariantList({"/b", "/a"}));
        // A duplicate changes nothing.
        m_log.clear();
        // The result counts folders really added. "/a" is known from "/a/" above, so the count is
        // 0.
        QCOMPARE(m_dispatch->addFavourites({"/a"}, m_right.get()), 0);
        QVERIFY(m_log.lines.isEmpty());
        QCOMPARE(m_dispatch->pins().paths(), (QList<QByteArray>{"/b", "/a"}));
        // A new dispatch reads them back.
        CommandDispatch again(m_window.get(), *m_volumes);
        QCOMPARE(again.pins().paths(), (QList<QByteArray>{"/b", "/a"}));
    }

    // A folder whose name is not UTF-8 is pinned as its bytes, beside a
    // folder whose name is the text that name shows; both come back as
    // themselves, and the text form of older files still reads.
    void pinsKeepBytes()
    {
        // The byte 0xff cannot occur in UTF-8, so this name has no exact text form.
        const QByteArray byteName("/t/dir\xff");
        // Ends in four plain characters, a backslash, x, F and F: a valid name of another folder
        // that looks like the first one when shown.
        const QByteArray lookAlike("/t/dir\\xFF");
        // F5 onto the drives list pins the selection's bytes, not its text.
        m_left->selection = {QString::fromLatin1(lookAlike)};
        // The text selection holds the look-alike and the raw one the true bytes. Pinning from the
        // text would store the wrong folder and fail the next comparison.
        m_left->rawSelection = {byteName};
        m_right->mode = 1;
        m_dispatch->Copy();
        QCOMPARE(m_dispatch->pins().paths(), QList<QByteArray>{byteName});
        // The first name is pinned already and the second is new, so exactly one is added.
        // Comparing the shown text would treat them as the same folder.
        QCOMPARE(m_dispatch->addFavourites({byteName, lookAlike}, nullptr), 1);
        QVariantMap onDisk;
        // Reads the settings file itself and not the values in memory, so a form that is lost on
        // writing is noticed.
        QVERIFY(UserDefaults::fromJson(pftest::readFixture(UserDefaults::standard().filePath()), onDisk));
        // A name that is not UTF-8 is kept as bytes, any other as a string, so ordinary pins stay
        // readable in the file.
        QCOMPARE(onDisk.value(prefs::Favourites).toList(), (QVariantList{byteName, QString::fromLatin1(lookAlike)}));
        QCOMPARE(CommandDispatch(m_window.get(), *m_volumes).pins().paths(), (QList<QByteArray>{byteName, lookAlike}));
        // Unpinned by its bytes, the look-alike stays.
        m_left->showDrives();
        // The delete command acts on the row under the cursor in the drives list, so the row has
        // to be given along with the selection.
        m_left->hasRow = true;
        // The text path is left empty and the bytes are filled in, so the pin can be found just by
        // its bytes, while the title is that of the look-alike.
        m_left->row = {QString(), keys::TypeDirectory, QStringLiteral("dir\\xFF"), byteName};
        m_left->rawSelection = {byteName};
        m_dispatch->deleteFromOutside();
        QCOMPARE(m_dispatch->pins().paths(), QList<QByteArray>{lookAlike});

        // Plain strings are the older form. The accented letter must come back as its two UTF-8
        // bytes, 0xc3 0xa9.
        UserDefaults::standard().setObject(prefs::Favourites, QVariantList{"/old/a", QString::fromUtf8("/old/\u00e9")});
        QCOMPARE(CommandDispatch(m_window.get(), *m_volumes).pins().paths(),
                 (QList<QByteArray>{"/old/a", "/old/\xc3\xa9"}));
        // The delete above also started an ejection, which finds nothing to eject. Waiting for it
        // lets it finish before cleanup() takes the dispatch away.
        waitEjection(int(EjectThread::Outcome::NothingToDo));
    }

    // ---- Ejection ----------------------------------------------------------

    void waitEjection(int expected)
    {
        // The spy is set after the command has run. This works because the result arrives through
        // the event loop, which first runs inside wait(): do not process events between the
        // command and this call.
        QSignalSpy done(m_dispatch.get(), &CommandDispatch::ejectionFinished);
        QVERIFY(done.wait(5000));
        // The signal carries the outcome as a number, so callers convert the enumerator first.
        QCOMPARE(done.first().first().toInt(), expected);
    }

    // A mounted session in the drives list is closed through the registry, and the drive ejection
    // must not start at all.
    void ejectSessionRowUnmountsOnly()
    {
        struct Registry : PanelMountRegistry {
            QStringList unmounted;
            QList<Session> availableSessions() override { return {}; }
            FileSystemRef fileSystemAtMountPoint(const QString &) override { return {}; }
            // Notes the name and reports success. The other methods return empty results, as this
            // test needs nothing from them.
            bool unmountFileSystem(const QString &n) override
            {
                unmounted << n;
                return true;
            }
            void openProtocolLog() override {}
            bool isArchive(const KSFileSystemProtocol *) override { return false; }
            void showArchiveInfo(const FileSystemRef &, const QString &) override {}
        } registry;
        PanelServices::setMountRegistry(&registry);
        m_left->showDrives();
        m_left->hasRow = true;
        // The third field of the row, its title, is the name that the registry is expected to
        // receive.
        m_left->row = {QString(), keys::TypeFileSystem, QStringLiteral("ftp.example.org")};
        // The selection is a drive that could be ejected, so the empty list at the end proves that
        // ejection was skipped and not merely without a candidate.
        m_left->selection = {QStringLiteral("/media/u/stick")};
        m_volumes->ejectable = m_left->selection;
        QVERIFY(m_dispatch->perform(QStringLiteral("Delete:")));
        // The registry is a local variable, so the global pointer is cleared before the
        // comparisons below: a failing one leaves the function at once.
        PanelServices::setMountRegistry(nullptr);
        QCOMPARE(registry.unmounted, QStringList{QStringLiteral("ftp.example.org")});
        QSignalSpy done(m_dispatch.get(), &CommandDispatch::ejectionFinished);
        // An absence can be shown just by waiting: no ejection result may arrive within 300 ms. A
        // longer time makes the check stronger and the test slower.
        QVERIFY(!done.wait(300));
        QVERIFY(m_volumes->ejectedPaths().isEmpty());
    }

    void ejectPinnedRowUnpins()
    {
        m_dispatch->addFavourites({"/p"}, nullptr);
        m_left->showDrives();
        m_right->showDrives();
        m_left->hasRow = true;
        m_left->row = {QStringLiteral("/p"), keys::TypeDirectory, QStringLiteral("p"), "/p"};
        m_left->selection = {QStringLiteral("/p")};
        // Pinning and showing the drives have logged lines already; from here on the log holds the
        // effects of the delete.
        m_log.clear();
        m_dispatch->deleteFromOutside();
        QVERIFY(m_dispatch->pins().paths().isEmpty());
        QCOMPARE(UserDefaults::standard().arrayForKey(prefs::Favourites), QVariantList());
        // Checked before the event loop runs again. The current panel rebuilds during the command,
        // the other one when the ejection result arrives.
        QCOMPARE(m_log.lines, QStringList{"L showDrives"});
        // Nothing ejectable: the other side's drives list rebuilds too.
        waitEjection(int(EjectThread::Outcome::NothingToDo));
        QCOMPARE(m_log.lines, QStringList({"L showDrives", "R showDrives"}));
    }

    void ejectOnlyTheFirst()
    {
        m_left->showDrives();
        // The root comes first and must be passed over. The two volumes after it could both be
        // taken, and the first in selection order wins.
        m_left->selection = {QStringLiteral("/"), QStringLiteral("/media/u/one"), QStringLiteral("/media/u/two")};
        m_volumes->ejectable = {QStringLiteral("/media/u/two")};
        // The first volume is known as a server and not as ejectable, which has to be enough for
        // it to be chosen.
        m_volumes->server = {QStringLiteral("/media/u/one")};
        m_log.clear();
        m_dispatch->Delete();
        waitEjection(int(EjectThread::Outcome::Ejected));
        // The second volume stays mounted: one command ejects one volume, however many are
        // selected.
        QCOMPARE(m_volumes->ejectedPaths(), QStringList{QStringLiteral("/media/u/one")});
        QVERIFY(!m_log.has(QStringLiteral("warning Disk in use")));
    }

    void ejectFailureWarns()
    {
        m_left->showDrives();
        m_left->selection = {QStringLiteral("/media/u/busy")};
        // It has to be ejectable as well as failing. Without this the outcome would be NothingToDo
        // and no attempt would be made.
        m_volumes->ejectable = m_left->selection;
        m_volumes->failing = m_left->selection;
        m_log.clear();
        m_dispatch->Delete();
        waitEjection(int(EjectThread::Outcome::Failed));
        QCOMPARE(m_log.lines, QStringList{QStringLiteral("warning Disk in use")});
    }

    // ---- Get Info, viewing and editing ---------------------------------------

    void getInfoOncePerPath()
    {
        Dialogs dialogs(m_log);
        CommandServices::setInfoPanels(&dialogs);
        m_dispatch->Rename();
        m_dispatch->Rename();
        // The second call with the same selection finds the open panel and raises it instead of
        // asking for another.
        QCOMPARE(m_log.lines, QStringList({"getInfo /src/a,/src/b", "bringToFront"}));
        // Once the panel has closed a new one opens.
        delete dialogs.open.takeFirst();
        // The dispatch has to notice that the object is gone. If it kept the old entry, it would
        // raise a deleted panel.
        m_dispatch->Rename();
        QCOMPARE(m_log.lines.last(), QStringLiteral("getInfo /src/a,/src/b"));
        // Takes one path out of the record of open panels; the next call then adds the fourth line
        // to the log.
        m_dispatch->removeChangeOperation("/src/a");
        m_dispatch->Rename();
        QCOMPARE(m_log.lines.size(), 4);
        // The objects have no parent, so what is still open is deleted here.
        qDeleteAll(dialogs.open);
        // A mounted file system shows its own information window.
        m_left->mode = PanelInterface::MountedFileSystem;
        m_dispatch->Rename();
        QCOMPARE(m_log.lines.last(), QStringLiteral("L getArchiveInfo"));
    }

    void viewAndEdit()
    {
        Viewer viewer(m_log);
        CommandServices::setViewer(&viewer);
        const QString file = m_dir.filePath(QStringLiteral("t.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        const QString link = m_dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(file, link));
        // The directory itself serves as an item that can be neither viewed nor edited.
        const QString folder = m_dir.path();

        m_left->selection = {folder};
        m_dispatch->View();
        m_dispatch->Edit();
        QCOMPARE(m_log.lines, QStringList({"warning Not viewable", "warning Not editable"}));
        m_log.clear();
        // One readable file is enough; the viewer gets the whole selection.
        m_left->selection = {folder, file};
        m_dispatch->ViewAsData();
        // The folder is passed on together with the file, and the closing 1 says that the view as
        // data was asked for.
        QCOMPARE(m_log.lines, QStringList{QStringLiteral("view %1,%2 1").arg(folder, file)});
        m_log.clear();
        // A link to a file is edited (the editor writes its target and keeps
        // the link); a dangling link is not editable.
        const QString dangling = m_dir.filePath(QStringLiteral("dangling"));
        // Making a link does not need its target, so this succeeds although "missing" does not
        // exist.
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("missing")), dangling));
        m_left->selection = {dangling};
        m_dispatch->Edit();
        m_left->selection = {link};
        m_dispatch->Edit();
        QCOMPARE(m_log.lines, QStringList({"warning Not editable", "edit " + link}));
    }

    // Search results are local items: a name that is not UTF-8 reaches the
    // viewer and the editor as a text that opens that very item, not another one whose name
    // decodes to the same text.
    void searchResultsViewTheItemsOwnBytes()
    {
        Viewer viewer(m_log);
        CommandServices::setViewer(&viewer);
        // The byte 0xE9 is "é" in Latin-1 but not valid UTF-8 here, so decoding replaces it by the
        // replacement character.
        const QByteArray latin = QFile::encodeName(m_dir.path()) + "/caf\xE9.txt";
        // Holds the UTF-8 bytes of that replacement character, 0xEF 0xBF 0xBD. Both names decode
        // to the same text but are two different files.
        const QByteArray lookalike = QFile::encodeName(m_dir.path()) + "/caf\xEF\xBF\xBD.txt";
        // Each file contains its own label, so reading whatever was opened tells which of the two
        // it was.
        for (const auto &[path, text] : {std::pair{latin, "latin"}, std::pair{lookalike, "lookalike"}}) {
            // The C call takes the name as bytes. Going through a decoded QString would lose the
            // difference between the two names.
            FILE *f = std::fopen(path.constData(), "wb");
            QVERIFY(f);
            std::fputs(text, f);
            std::fclose(f);
        }
        m_left->mode = PanelInterface::MountedFileSystem;
        m_left->native = true;
        m_left->selection = {QFile::decodeName(latin)};
        // The text above fits both files; this is the one thing that says which item is meant.
        m_left->rawSelection = {latin};
        m_dispatch->View();
        m_dispatch->Edit();
        m_left->rawSelection.clear();
        QCOMPARE(m_log.lines.size(), 2);
        QVERIFY2(m_log.lines[0].startsWith(QLatin1String("view ")), qPrintable(m_log.lines[0]));
        QVERIFY2(m_log.lines[1].startsWith(QLatin1String("edit ")), qPrintable(m_log.lines[1]));
        // Cuts the path out of the log lines: "view " and "edit " are five characters each, and
        // the view line also ends in the flag, " 0", two characters more.
        for (const QString &opened : {m_log.lines[0].mid(5).chopped(2), m_log.lines[1].mid(5)}) {
            QFile f(opened);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("latin"));
        }
    }

    // Items of a mounted file system are viewed, edited and deleted inside
    // it; their paths never reach the local viewer or the Trash.
    void mountedFileSystemCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("native");
        QTest::addColumn<QString>("expected");
        QTest::newRow("view") << "View:" << false << "L startArchiveView";
        QTest::newRow("edit") << "Edit:" << false << "L startFSEdit";
        QTest::newRow("delete") << "Delete:" << false << "L deleteFS";
        // The binary views read local files: refused in words.
        QTest::newRow("view as data") << "ViewAsData:" << false << "alert Cannot view as data | Items inside ";
        // With the native flag the same mode leads to the local operation, with the prompt flag
        // and the panel pair as in a plain folder.
        QTest::newRow("search results go to the Trash") << "Delete:" << true << "Delete /src/a,/src/b -> [] L/R prompt=1";
        QTest::newRow("link") << "Link:" << false << "beep";
        QTest::newRow("search results duplicate") << "Duplicate:" << true << "Duplicate /src/a,/src/b -> [/src] L/R prompt=1";
        QTest::newRow("search results link") << "Link:" << true << "Link /src/a,/src/b -> [/dst] L/R prompt=1";
    }
    void mountedFileSystemCommands()
    {
        QFETCH(QString, command);
        QFETCH(bool, native);
        QFETCH(QString, expected);
        m_left->mode = PanelInterface::MountedFileSystem;
        m_left->native = native;
        // The result says that the rule let the command through, not that it did its work: the
        // rows that end in a beep or an alert return true as well.
        QVERIFY(m_dispatch->perform(command));
        // Compares the start of a line, since the alert text in the table is cut short, and
        // accepts further lines beside it.
        QVERIFY2(std::any_of(m_log.lines.cbegin(), m_log.lines.cend(),
                             [&](const QString &line) { return line.startsWith(expected); }),
                 qPrintable(m_log.lines.join(QLatin1Char('|'))));
        for (const QString &line : m_log.lines) {
            QVERIFY2(!line.startsWith(QLatin1String("view ")) && !line.startsWith(QLatin1String("edit ")), qPrintable(line));
            // The arrow and bracket occur in the lines of the operations double, so finding them
            // would mean that a path inside the file system was used as a local one.
            if (!native)
                QVERIFY2(!line.contains(QLatin1String(" -> [")), qPrintable(line)); // no local operation
        }
    }

    // A link made in a panel that shows a mounted file system would be
    // made at a local path of the same name: refused.
    void linkIntoMountedFileSystem()
    {
        m_right->mode = PanelInterface::MountedFileSystem;
        // The rule passes, in line with the row "link to mounted"; the command then refuses with a
        // beep and starts no operation.
        QVERIFY(m_dispatch->perform(QStringLiteral("Link:")));
        QCOMPARE(m_log.lines, QStringList{QStringLiteral("beep")});
    }

    // ---- Panels ----------------------------------------------------------------

    void duplicatePanel()
    {
        m_left->showDrives();
        m_log.clear();
        m_dispatch->DuplicatePanel();
        // The exact order matters: the flags of both panels are reset first, then the other panel
        // takes over the location, gets the focus, and has its first row selected.
        QCOMPARE(m_log.lines,
                 QStringList({"R resetFlags", "L resetFlags", "R showDrives", "focus R", "R selectRow 0 0"}));
        // The copy becomes the current panel, so the focus has to be set back before the second
        // half.
        QCOMPARE(m_window->current, m_right.get());

        // A mounted file system: the same location in the same file system.
        focusLeft();
        m_left->mode = PanelInterface::MountedFileSystem;
        m_left->path = QStringLiteral("/inner/dir");
        // A pointer that can be compared and passed on but never dereferenced, with a deleter that
        // does nothing. It suits this test because the double just stores it.
        m_left->fs = std::shared_ptr<KSFileSystemProtocol>(reinterpret_cast<KSFileSystemProtocol *>(0x1), [](auto *) {});
        m_log.clear();
        m_dispatch->DuplicatePanel();
        QVERIFY(m_log.has(QStringLiteral("R displayArchiveLocation /inner/dir")));
        // Both panels must hold the very same file system object, not a second one opened at the
        // same place.
        QCOMPARE(m_right->fs, m_left->fs);
        QCOMPARE(m_right->mode, int(PanelInterface::MountedFileSystem));
    }

    void backForwardAndListMode()
    {
        // Without history in both directions the rule would refuse the commands before they reach
        // the panel.
        m_left->backs = true;
        m_left->forwards = true;
        QVERIFY(m_dispatch->perform(QStringLiteral("GoBack:"), 0));
        // One action serves both directions: the number 0 goes back and 1 goes forward. For the
        // list mode below, the number is the mode itself.
        QVERIFY(m_dispatch->perform(QStringLiteral("GoBack:"), 1));
        QVERIFY(m_dispatch->perform(QStringLiteral("SwitchListMode:"), 2));
        QCOMPARE(m_log.lines, QStringList({"L goBack", "L goForward", "L setListMode 2"}));
    }

    // ---- Plug-ins ------------------------------------------------------------

    void scriptPluginGetsExactPaths()
    {
        // Quotes, spaces and a backslash would each be changed if the path were put into a shell
        // command line without care.
        const QString weird = m_dir.filePath(QStringLiteral("a \"quoted\" \\ folder"));
        QVERIFY(QDir().mkpath(weird));
        // A script plug-in is a folder; the script inside has the fixed name used below, and the
        // folder's name without its ending is the plug-in's name.
        const QString plugin = m_dir.filePath(QStringLiteral("Tool.script"));
        QVERIFY(QDir().mkpath(plugin));
        QFile script(plugin + QStringLiteral("/plugin.script.scpt"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes the current location from the environment, then each argument, one to a line, to
        // a file beside the script. An argument split at a space would show up as an extra line.
        script.write("#!/bin/sh\n{ printf '%s\\n' \"$paneflux_currentlocation\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.out\"\n");
        script.close();
        // The execute right is needed because the script is started as a program of its own.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_left->path = weird;
        // These files do not exist and need not: the paths are just handed over. A shell that read
        // them would run a command at "$(" and cut the second at the semicolon.
        m_left->selection = {weird + QStringLiteral("/$(touch pwned)"), weird + QStringLiteral("/b;c")};
        m_dispatch->LaunchScriptPlugIn(QFile::encodeName(plugin));
        const QString resultFile = script.fileName() + QStringLiteral(".out");
        // Gives an empty list while the script has not yet written its file, so the comparison
        // below can be repeated until it has.
        auto lines = [&] {
            QFile result(resultFile);
            if (!result.open(QIODevice::ReadOnly))
                return QStringList();
            return QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        // The script runs on its own, so the result is polled for up to five seconds. The location
        // comes first, then the selection in its order.
        QTRY_COMPARE_WITH_TIMEOUT(lines(), QStringList({weird, m_left->selection[0], m_left->selection[1]}), 5000);
        // Would exist if the text in the first name had been run as a command in that folder.
        QVERIFY(!QFileInfo::exists(weird + QStringLiteral("/pwned")));

        // A plug-in folder without its script.
        m_log.clear();
        // This folder was never made. The alert names the plug-in by the folder name without its
        // ending, "Empty".
        m_dispatch->LaunchScriptPlugIn(QFile::encodeName(m_dir.filePath(QStringLiteral("Empty.script"))));
        QCOMPARE(m_log.lines, QStringList{"alert Can't run plugin script | The file \"plugin.script.scpt\" is not "
                                          "found for \"Empty\" | Close"});
    }

    void legacyPluginMissing()
    {
        pftest::FolderPluginHost host({m_dir.path()}, m_dir.path());
        PluginListHost::setCurrent(&host);
        // A name with path parts gets the same answer as an unknown one, so it does not lead out
        // of the plug-in folder.
        m_dispatch->LaunchPlugIn(QStringLiteral("../../etc/x"), QString());
        m_dispatch->LaunchPlugIn(QStringLiteral("Nothing"), QString());
        // The same alert twice, one for each of the two calls.
        QCOMPARE(m_log.lines, QStringList(2, "alert Can't launch plug-in | Plug-in not fount | Close"));
        // An empty folder is enough for the plug-in to be found, so the failure moves from finding
        // to loading and gives the other alert.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Old.bundle"))));
        m_log.clear();
        m_dispatch->LaunchPlugIn(QStringLiteral("Old"), QString());
        QCOMPARE(m_log.lines, QStringList{"alert Cannot load plug-in | An unexpected error occured. Try reinstalling "
                                          "Paneflux. | Close"});
        // The host is a local variable, and cleanup() does not reset this pointer.
        PluginListHost::setCurrent(nullptr);
    }
};

PF_TEST_MAIN_CORE(TestCommands)
#include "tst_commands.moc"
