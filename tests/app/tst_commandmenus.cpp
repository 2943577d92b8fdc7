// The commands in the real main window: keys and buttons reach the right
// operation, items follow focus, selection, location and clipboard, the
// Delete item is retitled, the Extras and label-colour menus.
#include "pftest.h"

#include "app/commanddispatch.h"
#include "services/commandservices.h"
#include "app/extrasplugins.h"
#include "services/keys.h"
#include "pluginhost/pluginlisthost.h"
#include "folderpluginhost.h"
#include "app/ui/browsepanel.h"
#include "panels/ui/colormenu.h"
#include "app/ui/commandmenus.h"
#include "app/ui/extrasmenu.h"
#include "app/ui/mainmenubar.h"
#include "app/ui/openwithmenu.h"
#include "app/ui/pfwindow.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/filemimedata.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/ui/mytableview.h"
#include "filesystems/archive/ksarchive.h"
#include "filesystems/archive/tararchive.h"
#include "filesystems/archive/ziparchive.h"
#include "appdriver.h"
#include "listed.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QClipboard>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>

using namespace pf;

namespace {
// Takes the place of the real file operations: each start becomes one line of text and no file is
// touched. A single instance serves the whole class, so init() empties the lines before each test.
class Recorder : public LocalOperations {
public:
    QStringList lines;
    void start(Kind kind, const QList<QByteArray> &paths, const QByteArray &rawDest, PanelInterface *,
               PanelInterface *, bool prompt, const QRect &) override
    {
        // Indexed by the value of kind, so the order of these words must follow the order of the
        // Kind values.
        static const char *names[] = {"Copy", "Move", "Link", "Duplicate", "Delete"};
        const QString dest = QFile::decodeName(rawDest);
        QStringList names_;
        for (const QByteArray &p : paths)
            names_ << QFileInfo(QFile::decodeName(p)).fileName();
        // Copying one.txt into the folder b with a prompt gives "Copy one.txt -> b 1". Several
        // names are joined by commas, only the last part of the destination is kept, and the
        // number at the end is 1 when the user is to be asked and 0 when not.
        lines << QStringLiteral("%1 %2 -> %3 %4")
                     .arg(QLatin1String(names[int(kind)]), names_.join(QLatin1Char(',')), QFileInfo(dest).fileName())
                     .arg(prompt);
    }
};
} // namespace

class TestCommandMenus : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_a, m_b;
    Recorder m_ops;

    // A running main window with shortcuts to its parts. The window is owned here and goes away at
    // the end of the test; the other two are plain pointers that this struct does not delete, and
    // they must not be used after the window is gone.
    struct Main {
        std::unique_ptr<PfWindow> window;
        MainMenuBar *menu = nullptr;
        CommandMenus *commands = nullptr;
        MyTableView *left() const { return window->left()->panel(); }
        MyTableView *right() const { return window->right()->panel(); }
        // Finds a menu item by its command name, colon included, such as "Copy:". The title would
        // not do as a key, since the Delete item changes its own.
        QAction *item(const QString &name) const { return commands->action(name); }
    };

    // Brings up a real main window with folder a on the left and b on the right. The focus goes to
    // the left panel last, because the commands act on the panel that has it, and the tests begin
    // with the left side as the source.
    Main start()
    {
        Main m;
        m.window = std::make_unique<PfWindow>();
        m.menu = new MainMenuBar(m.window.get(), nullptr, {}, {});
        m.commands = new CommandMenus(m.window.get());
        m.window->loadDefaults();
        m.window->show();
        m.window->firstLaunch();
        m.window->activateWindow();
        QApplication::setActiveWindow(m.window.get());
        showIn(m.left(), m_a);
        showIn(m.right(), m_b);
        m.left()->setFocus();
        // QVERIFY leaves a function with a plain return, which is not possible in one that returns
        // a value. A missing focus is therefore only reported here and shows in the checks of the
        // test that needs it.
        if (!QTest::qWaitFor([&] { return m.left()->hasFocus(); }))
            qWarning("the left panel did not get the focus");
        return m;
    }

    // Keys the panels take themselves, and what their row in the README
    // says.
    static const QHash<QKeySequence, QString> &panelKeys()
    {
        // The values are fragments and not full titles: readmeKeyTable looks for them anywhere in
        // a row's command, ignoring case. oneCommandPerKey uses just the keys, which no menu item
        // may have as a shortcut.
        static const QHash<QKeySequence, QString> keys{
            {QKeySequence(Qt::Key_Tab), "switch"},
            {QKeySequence(Qt::Key_Return), "open"},
            {QKeySequence(Qt::CTRL | Qt::Key_Down), "open"},
            {QKeySequence(Qt::Key_Backspace), "up"},
            {QKeySequence(Qt::CTRL | Qt::Key_Up), "up"},
            {QKeySequence(Qt::CTRL | Qt::Key_Return), "rename"},
            {QKeySequence(Qt::Key_Delete), "Trash"},
            {QKeySequence(Qt::CTRL | Qt::Key_D), "favourites"},
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), "paths"},
        };
        return keys;
    }

    // Shows a folder and waits up to five seconds for its listing to finish, so that the caller
    // can select rows right away.
    static void showIn(MyTableView *p, const QString &path)
    {
        // Made before the listing starts, so that no signal can slip by. The wait below is entered
        // only while the panel is still listing, because wait() looks for a new signal and would
        // run into its timeout if the listing had already finished.
        QSignalSpy done(p, &MyTableView::listingFinished);
        p->displayLocation(path);
        if (p->isListing())
            QVERIFY(done.wait(5000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_a = m_dir.filePath(QStringLiteral("a"));
        m_b = m_dir.filePath(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(m_a));
        QVERIFY(QDir().mkpath(m_b));
        for (const char *n : {"one.txt", "two.txt"}) {
            QFile f(m_a + QLatin1Char('/') + QLatin1String(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Set once for the whole class. The recorder is a member of the test object, so the
        // pointer stays valid through all tests.
        CommandServices::setLocalOperations(&m_ops);
    }
    void init()
    {
        m_ops.lines.clear();
        // Without a stored value the default applies, which is to ask. A setting left behind by an
        // earlier run would change the number at the end of the recorded lines.
        UserDefaults::standard().removeObject(prefs::ShouldPromptOperations.key());
    }

    // F5 on the panel and the button bar's Copy both start the copy into
    // the other side; items follow the selection at once.
    void keysAndButtonsReachTheOperation()
    {
        Main m = start();
        m.left()->selectPath(m_a + QStringLiteral("/one.txt"));
        // QTRY_VERIFY handles events while it waits, which gives a scheduled check of the menu
        // items the chance to run. The key is pressed only after the item is on.
        QTRY_VERIFY(m.item(QStringLiteral("Copy:"))->isEnabled());
        QTest::keyClick(m.left(), Qt::Key_F5);
        QCOMPARE(m_ops.lines, QStringList{"Copy one.txt -> b 1"});
        // The buttons carry the command name as their object name, the same name under which
        // item() finds the menu entry.
        m.window->buttonsView()->findChild<QPushButton *>(QStringLiteral("Move:"))->click();
        QCOMPARE(m_ops.lines.last(), QStringLiteral("Move one.txt -> b 1"));

        // The focus on the command line: no current panel, nothing runs.
        m.window->commandLine()->setFocus();
        QTRY_VERIFY(!m.item(QStringLiteral("Copy:"))->isEnabled());
        m_ops.lines.clear();
        // The command is tried by two ways that do not go through a click on the greyed item: by
        // name through the window and directly through the dispatcher. Both must answer false and
        // record nothing.
        QVERIFY(!m.window->triggerMenuAction(QStringLiteral("Copy:")));
        QVERIFY(!m.commands->dispatch()->perform(QStringLiteral("Copy:")));
        QVERIFY(m_ops.lines.isEmpty());
    }

    // The menu bar used from the keyboard takes the focus (Alt+F, or
    // Escape out of a menu opened with the mouse): its items still follow
    // the panel that had the focus, and are checked again as a menu opens.
    void menusFromTheKeyboard()
    {
        Main m = start();
        m.left()->selectPath(m_a + QStringLiteral("/one.txt"));
        QTRY_VERIFY(m.item(QStringLiteral("Copy:"))->isEnabled());
        const QStringList names{"Open:", "View:", "Copy:", "Move:", "Delete:", "Rename:", "makeNewFolder:"};
        QMenuBar *bar = m.window->menuBar();
        QMenu *file = bar->findChild<QMenu *>(QStringLiteral("FileMenu"));
        QVERIFY(file);

        bar->setFocus(Qt::MenuBarFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(bar));
        // Emitted by hand, so the menu checks its items as it does on opening, but no popup
        // appears that would have to be closed again.
        Q_EMIT file->aboutToShow();
        // Checked twice: here after the check that the opening menu makes, and again after the
        // wait below. The later check, caused by the focus moving to the menu bar, must not turn
        // the items off.
        for (const QString &n : names)
            QVERIFY2(m.item(n)->isEnabled(), qPrintable(n));
        QTest::qWait(10); // the revalidation that the focus change scheduled
        for (const QString &n : names)
            QVERIFY2(m.item(n)->isEnabled(), qPrintable(n));

        // Back on the command line, nothing is current: the items go off
        // even while the menu bar has the focus.
        m.window->commandLine()->setFocus();
        bar->setFocus(Qt::MenuBarFocusReason);
        Q_EMIT file->aboutToShow();
        QVERIFY(!m.item(QStringLiteral("Copy:"))->isEnabled());
    }

    // Ctrl+D on a panel pops up the favourites menu (Meta+D belongs to the
    // desktop); it duplicates nothing.
    void favouritesOnCtrlD()
    {
        Main m = start();
        m.left()->selectPath(m_a + QStringLiteral("/one.txt"));
        QStringList shown;
        // Queued before the key is pressed, because a menu that runs its own event loop keeps
        // keyClick from returning until something closes it. The queued code runs inside that
        // loop, notes the titles and closes the menu.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget());
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *a : menu->actions())
                shown << a->text();
            menu->close();
        });
        QTest::keyClick(m.left(), Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(!shown.isEmpty());
        QVERIFY2(shown.join('|').contains(QStringLiteral("Add Current Location")), qPrintable(shown.join('|')));
        QVERIFY(m_ops.lines.isEmpty());
        // Duplicate has the key with Shift added, which leaves plain Ctrl+D to the panel.
        QCOMPARE(m.item(QStringLiteral("Duplicate:"))->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    }

    // The README's key table says what the menus do: every key of a menu
    // item is in it beside the item's title, and every key in it is a menu
    // item's (beside its title) or one the panels handle themselves.
    void readmeKeyTable()
    {
        Main m = start();
        // The environment variable PF_SOURCE_DIR must name the source folder, where the README is
        // read from.
        QFile readme(qEnvironmentVariable("PF_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        struct Row {
            QList<QKeySequence> keys;
            QString command;
        };
        QList<Row> rows;
        const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
        const qsizetype head = lines.indexOf(QStringLiteral("| Key | Command |"));
        QVERIFY(head >= 0);
        // Begins two lines below the heading, past the line that separates it from the rows, and
        // ends at the first line that does not start with '|'.
        for (qsizetype i = head + 2; i < lines.size() && lines[i].startsWith(QLatin1Char('|')); ++i) {
            const QStringList cells = lines[i].split(QLatin1Char('|'));
            // A row like "| F5 | Copy |" splits into four cells, of which the first and last are
            // empty. The keys are then in cell 1 and the command in cell 2. A '|' inside a cell
            // would change the count and fail here.
            QCOMPARE(cells.size(), 4);
            Row row{{}, cells[2].trimmed()};
            // A row may give several keys for one command, separated by a comma and a blank, so a
            // key that contains a comma followed by a blank cannot be written in the table.
            for (const QString &k : cells[1].trimmed().split(QStringLiteral(", "))) {
                const QKeySequence key = QKeySequence::fromString(k, QKeySequence::PortableText);
                // Text that names no key gives an unknown key and not an error, so a misspelt
                // entry has to be caught here. A count of 1 also rules out a shortcut made of
                // several strokes.
                QVERIFY2(key.count() == 1 && key[0].key() != Qt::Key_unknown, qPrintable(k));
                row.keys << key;
            }
            rows << row;
        }
        // A table read only in part, or not at all, would leave little to compare. The same holds
        // for the menu keys further down.
        QVERIFY(rows.size() > 20);
        const auto says = [](const Row &row, const QString &what) {
            return row.command.contains(what, Qt::CaseInsensitive);
        };
        // The '&' marks the letter for the keyboard and is taken out, so that "&Copy" is looked
        // for as "Copy".
        const auto titleOf = [](const QAction *a) { return a->text().remove(QLatin1Char('&')); };

        QHash<QKeySequence, QStringList> menuKeys; // key -> titles of the items it runs
        const auto actions = m.window->menuBar()->findChildren<QAction *>();
        // Separators and entries that merely open a submenu run no command, so their shortcuts do
        // not count.
        for (const QAction *a : actions)
            if (!a->menu() && !a->isSeparator())
                for (const QKeySequence &key : a->shortcuts())
                    menuKeys[key] << titleOf(a);
        QVERIFY(menuKeys.size() > 20);
        QStringList wrong;
        for (auto it = menuKeys.cbegin(); it != menuKeys.cend(); ++it)
            for (const QString &title : it.value()) {
                // The first direction, from the menus to the table: a single row must hold both
                // the key and the item's title. Mismatches are gathered instead of failing at
                // once, so that one run reports them all.
                const bool listed = std::any_of(rows.cbegin(), rows.cend(), [&](const Row &r) {
                    return r.keys.contains(it.key()) && says(r, title);
                });
                if (!listed)
                    wrong << it.key().toString() + " (" + title + ") is not in the table";
            }

        const QHash<QKeySequence, QString> &panelKeys = this->panelKeys();
        for (const Row &row : rows)
            for (const QKeySequence &key : row.keys) {
                const QStringList titles = menuKeys.value(key);
                // The second direction, from the table to the menus. A key that no menu item has
                // must be one of the panel's, and its fragment must be in the row. For a key that
                // menu items do have, the row must name at least one of them.
                const bool right = titles.isEmpty()
                    ? panelKeys.contains(key) && says(row, panelKeys.value(key))
                    : std::any_of(titles.cbegin(), titles.cend(), [&](const QString &t) { return says(row, t); });
                if (!right)
                    wrong << "the table says " + key.toString() + " is \"" + row.command + "\""
                                 + (titles.isEmpty() ? QString(" (no menu item has it)") : ", the menus: " + titles.join(", "));
            }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // Ctrl+Shift+C on a panel copies the selected items' paths as text, as
    // in other file managers; no menu item takes the key from it, and no
    // two menu items share a key.
    void oneCommandPerKey()
    {
        Main m = start();
        m.left()->selectPath(m_a + QStringLiteral("/one.txt"));
        // Emptied first, so that text already on the clipboard cannot pass for the result of the
        // key.
        QApplication::clipboard()->clear();
        QTest::keyClick(m.left(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), m_a + QStringLiteral("/one.txt"));
        QCOMPARE(m.left()->panelMode(), int(MyTableView::LocalFolder));

        QHash<QKeySequence, QStringList> menuKeys; // key -> titles of the items it runs
        for (const QAction *a : m.window->menuBar()->findChildren<QAction *>())
            if (!a->menu() && !a->isSeparator())
                for (const QKeySequence &key : a->shortcuts())
                    menuKeys[key] << a->text().remove(QLatin1Char('&'));
        QStringList wrong;
        // Qt treats a shortcut that two active items share as ambiguous and triggers neither of
        // them, so a duplicate would make the key useless for both.
        for (auto it = menuKeys.cbegin(); it != menuKeys.cend(); ++it)
            if (it.value().size() > 1)
                wrong << it.key().toString() + ": " + it.value().join(", ");
        // Qt normally offers a key to the shortcuts before the focused widget gets it. A menu item
        // with one of the panel's keys would thus take it away from the panel.
        for (auto it = panelKeys().cbegin(); it != panelKeys().cend(); ++it)
            if (menuKeys.contains(it.key()))
                wrong << it.key().toString() + ": the panel's, and " + menuKeys.value(it.key()).join(", ");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // The inactive side showing the drives list: Move is off, Delete in
    // the drives list reads "Eject".
    void itemsFollowLocations()
    {
        Main m = start();
        m.left()->selectPath(m_a + QStringLiteral("/two.txt"));
        m.right()->showDrives();
        QTRY_VERIFY(m.item(QStringLiteral("Copy:"))->isEnabled());
        // Copy stays on beside the drives list although the selection is a file, which cannot be
        // pinned there. What its key answers in that case is checked in refusedKeysSayWhy.
        QVERIFY(!m.item(QStringLiteral("Move:"))->isEnabled());
        QCOMPARE(m.item(QStringLiteral("Delete:"))->text(), QStringLiteral("Move to Trash"));
        m.left()->showDrives();
        QTRY_COMPARE(m.item(QStringLiteral("Delete:"))->text(), QStringLiteral("Eject"));
    }

    // Inside a read-only archive the commands that would change it are
    // greyed; their keys (and the button bar's New) say why, naming the
    // archive by its file, and nothing opens or is made.
    void readOnlyArchiveSaysWhy()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("docs")));
        QFile f(dir.filePath(QStringLiteral("docs/a.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("a") == 1);
        f.close();
        QProcess tar;
        tar.setWorkingDirectory(dir.path());
        // The archive is made by the system's tar program, which must be installed; its exit code
        // is checked so that a failure shows here and not as an archive that cannot be opened.
        tar.start(QStringLiteral("tar"), {QStringLiteral("-cf"), QStringLiteral("gnu.tar"), QStringLiteral("docs")});
        QVERIFY(tar.waitForFinished(10000) && tar.exitCode() == 0);
        auto archive = KSArchive::initWithArchiveAtPath<TARArchive>(dir.filePath(QStringLiteral("gnu.tar")));
        QVERIFY(archive);

        Main m = start();
        // The call that starts the listing is handed over as a function, and rows are looked up
        // only after listed() has reported success.
        QVERIFY(pftest::listed(*m.left(), [&] { m.left()->displayArchiveLocation(*archive, QStringLiteral("/docs")); }));
        const QByteArray file = "/docs/a.txt";
        QVERIFY(m.left()->indexOfPath(file) > 0);
        m.left()->setFocus();
        m.left()->selectRow(m.left()->indexOfPath(file), false);
        QTRY_VERIFY(m.left()->hasFocus() && m.item(QStringLiteral("Copy:"))->isEnabled());
        // Copy out of the archive stays possible, as it only reads. These five would add or rename
        // something inside it and have to go off.
        for (const char *name : {"Duplicate:", "Create:", "makeNewFolder:", "makeNewFile:", "multiRename:"})
            QTRY_VERIFY2(!m.item(QLatin1String(name))->isEnabled(), name);

        // What an action brings up: the alert's texts (then closed), or nothing.
        const auto alertOf = [](const std::function<void()> &act) {
            QString seen;
            QTimer poll;
            poll.setInterval(10);
            connect(&poll, &QTimer::timeout, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    // Title and explanation are joined with " | ", so one comparison covers both,
                    // as in "Cannot create | ...".
                    seen = box->text() + QStringLiteral(" | ") + box->informativeText();
                    box->accept();
                }
            });
            poll.start();
            act();
            return seen;
        };
        const QString created = QString::fromUtf8("Cannot create | \u201cgnu.tar\u201d is read-only: items cannot be created in it.");
        const QList<std::pair<QKeySequence, QString>> keys{
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
             QString::fromUtf8("Cannot duplicate | \u201cgnu.tar\u201d is read-only: items cannot be duplicated in it.")},
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), created},
            {QKeySequence(Qt::Key_F7), created},
            {QKeySequence(Qt::CTRL | Qt::Key_M),
             QString::fromUtf8("Cannot rename | \u201cgnu.tar\u201d is read-only: items cannot be renamed in it.")},
        };
        for (const auto &[key, alert] : keys) {
            QCOMPARE(alertOf([&] { QTest::keySequence(m.left(), key); }), alert);
            // No dialog may remain open after the alert. A command that showed the alert and then
            // carried on to ask for a name would be noticed here.
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            // The closed alert had the activation, so window and panel get it back before the next
            // key; otherwise that key might be handled without a current panel.
            QApplication::setActiveWindow(m.window.get());
            m.left()->setFocus();
            QTRY_VERIFY(m.left()->hasFocus());
        }
        QCOMPARE(alertOf([&] { m.window->buttonsView()->findChild<QPushButton *>(QStringLiteral("Create:"))->click(); }), created);
        QVERIFY(m_ops.lines.isEmpty());
        // The folder on disk must hold just what the test put there: the packed folder and the
        // archive. Something created beside the archive instead of inside it would appear in this
        // list.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 (QStringList{QStringLiteral("docs"), QStringLiteral("gnu.tar")}));
        // The panel leaves the archive while the archive object and its temporary folder still
        // exist, and the change is waited for.
        m.left()->displayLocation(m_a);
        QTRY_COMPARE(m.left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // Keys whose command cannot act say why, pressed on the panel as a
    // user does (a greyed item's key reaches the window unused): F5 onto
    // "Computer" pins a folder but refuses a file, F6 onto it and F7 in it
    // are refused, Shift+F3 inside a ZIP is refused; nothing is pinned,
    // moved or made by a refusal.
    void refusedKeysSayWhy()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("place")));
        QFile one(dir.filePath(QStringLiteral("one.txt")));
        QVERIFY(one.open(QIODevice::WriteOnly) && one.write("1") == 1);
        one.close();
        QProcess zip;
        zip.setWorkingDirectory(dir.path());
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("pack.zip"), QStringLiteral("one.txt")});
        QVERIFY(zip.waitForFinished(10000) && zip.exitCode() == 0);
        const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("one.txt")));
        const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("place")));

        Main m = start();
        PinnedFolders &pins = m.commands->dispatch()->pins();
        // Pinning writes to the user's defaults, so the pin has to be removed on every way out,
        // also when a failed check returns early. The guard is declared after the window and
        // therefore runs before it is destroyed, while the reference to the pins is still valid.
        const auto unpin = qScopeGuard([&] { pins.remove(folder, UserDefaults::standard()); });
        showIn(m.left(), dir.path());
        m.right()->showDrives();
        QTRY_COMPARE(m.right()->panelMode(), int(MyTableView::DrivesList));
        // Makes the left panel current with exactly one selected item and waits until both are
        // true. It is called anew before further keys, because an alert in between may have taken
        // the activation from the window.
        const auto choose = [&](const QByteArray &path) {
            QApplication::setActiveWindow(m.window.get());
            m.left()->setFocus();
            m.left()->selectRow(m.left()->indexOfPath(path), false);
            QTRY_VERIFY(m.left()->hasFocus() && m.left()->getSelectedRawPaths() == QList<QByteArray>{path});
        };
        // Presses a key on the given widget and returns the text of the alert that follows, or an
        // empty string if the command went through without one.
        const auto key = [&](QWidget *w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            return pftest::alertOf([&] { QTest::keyClick(w, k, mods); });
        };

        choose(file);
        // The Copy item is on even for a file, since the drives list can accept folders. The
        // refusal below thus comes from the command itself and not from a greyed item.
        QTRY_VERIFY(m.item(QStringLiteral("Copy:"))->isEnabled());
        QCOMPARE(key(m.left(), Qt::Key_F5),
                 QString::fromUtf8("Cannot copy | Items cannot be copied to \u201cComputer\u201d: it lists drives and places. "
                                   "\u201cone.txt\u201d is not a folder, and only folders can be pinned there."));
        QVERIFY(!pins.contains(file));
        choose(file);
        QTRY_VERIFY(!m.item(QStringLiteral("Move:"))->isEnabled());
        QCOMPARE(key(m.left(), Qt::Key_F6),
                 QString::fromUtf8("Cannot move | Items cannot be moved to or from \u201cComputer\u201d: it lists drives "
                                   "and places, not items of a folder."));
        QVERIFY(QFile::exists(QFile::decodeName(file)));
        choose(folder);
        // The accepted case: no alert, the folder is among the pins, and the drives list on the
        // other side gains a row for it. It shows that the refusals above depend on the item and
        // not just on the place.
        QCOMPARE(key(m.left(), Qt::Key_F5), QString());
        QVERIFY(pins.contains(folder));
        QTRY_VERIFY(m.right()->indexOfPath(folder) >= 0);

        m.right()->setFocus();
        QTRY_VERIFY(m.right()->hasFocus() && !m.item(QStringLiteral("Create:"))->isEnabled());
        QCOMPARE(key(m.right(), Qt::Key_F7),
                 QString::fromUtf8("Cannot create | \u201cComputer\u201d lists drives and places: nothing can be created in it."));

        auto archive = KSArchive::initWithArchiveAtPath<ZIPArchive>(dir.filePath(QStringLiteral("pack.zip")));
        QVERIFY(archive);
        QVERIFY(pftest::listed(*m.left(), [&] { m.left()->displayArchiveLocation(*archive, QStringLiteral("/")); }));
        // Inside an archive, paths begin at the archive's own root, so the packed file is
        // "/one.txt" and has nothing to do with the file of that name on disk.
        choose("/one.txt");
        // Counted before the key, so that a viewer window opened in spite of the alert would be
        // noticed by the comparison that follows.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        QCOMPARE(key(m.left(), Qt::Key_F3, Qt::ShiftModifier),
                 QString::fromUtf8("Cannot view as data | Items inside \u201cpack.zip\u201d cannot be viewed as data: "
                                   "View (F3) shows them, or copy them to a local folder with F5 first."));
        QCOMPARE(QApplication::topLevelWidgets().size(), before.size());
        m.left()->displayLocation(m_a);
        QTRY_COMPARE(m.left()->panelMode(), int(MyTableView::LocalFolder));
    }

    // Copy to the clipboard, then Paste copies into the current folder
    // without asking.
    void clipboard()
    {
        Main m = start();
        m.left()->selectPath(m_a + QStringLiteral("/one.txt"));
        QTRY_VERIFY(m.item(QStringLiteral("CopyToClipboard:"))->isEnabled());
        m.item(QStringLiteral("CopyToClipboard:"))->trigger();
        const QMimeData *data = QApplication::clipboard()->mimeData();
        // The clipboard gets the full path as a file entry and only the bare name as text.
        // Ctrl+Shift+C on a panel differs: it puts the full path there as text.
        QCOMPARE(FileMimeData::rawLocalPaths(data), QList<QByteArray>{QFile::encodeName(m_a + QStringLiteral("/one.txt"))});
        QCOMPARE(data->text(), QStringLiteral("one.txt"));
        // Paste works on the panel that has the focus, so moving it to the right side makes b the
        // destination.
        m.right()->setFocus();
        QTRY_VERIFY(m.item(QStringLiteral("PasteFromClipboard:"))->isEnabled());
        m.item(QStringLiteral("PasteFromClipboard:"))->trigger();
        // The 0 at the end means that the user is not asked, although the same settings give a 1
        // for a copy started with F5.
        QCOMPARE(m_ops.lines, QStringList{"Copy one.txt -> b 0"});
        QApplication::clipboard()->clear();
        // Only the clipboard changes here, neither focus nor selection, so the item must follow
        // the clipboard by itself.
        QTRY_VERIFY(!m.item(QStringLiteral("PasteFromClipboard:"))->isEnabled());
    }

    // A drop from the panels' drop code reaches the same hand-off.
    void dropsThroughTheWindow()
    {
        Main m = start();
        PanelWindow *w = PanelServices::window();
        // The panels reach their window through PanelServices. It has to be the window of this
        // test, since each test builds a new one.
        QCOMPARE(w, static_cast<PanelWindow *>(m.window.get()));
        w->linkFromOutside({QFile::encodeName(m_a + QStringLiteral("/two.txt"))}, m.left(), m.right(),
                           QFile::encodeName(m_b));
        QCOMPARE(m_ops.lines, QStringList{"Link two.txt -> b 0"});
    }

    // "Other…" opens only the cursor row's file with the chosen application.
    void openWithOther()
    {
        Main m = start();
        const QString log = m_dir.filePath(QStringLiteral("opened.txt"));
        const QString tool = m_dir.filePath(QStringLiteral("tool.sh"));
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script plays the chosen application. It appends the arguments it was started with to
        // the log, which then shows which files it was given.
        script.write("#!/bin/sh\necho \"$@\" >> " + QFile::encodeName(log) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The selection covers at least two rows while the cursor is on one of them. If the whole
        // selection were opened, the log would hold more than the single path expected at the end.
        m.left()->selectAll();
        m.left()->selectPath(m_a + QStringLiteral("/two.txt"));
        m.left()->selectRow(m.left()->indexOfPath(m_a + QStringLiteral("/one.txt")), true);
        QVERIFY(m.left()->getSelectedDisplayPaths().size() >= 2);
        OpenWithMenu *menu = m.commands->openWithMenu();
        // Answers with the script's path at once, so that no user has to pick an application.
        menu->setChooser([&](QWidget *) { return tool; });
        menu->chooseApplication();
        const QString cursor = m.left()->itemAtRow(m.left()->selectedRow())->pathText();
        QFile out(log);
        // The script runs as a process of its own and may still be at work when
        // chooseApplication() returns, so the log is waited for.
        QTRY_VERIFY(out.exists() && out.size() > 0);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(out.readAll()).trimmed(), cursor);
    }

    void labelColours()
    {
        Main m = start();
        ColorMenu *menu = m.commands->colorMenu();
        QList<int> numbers;
        QStringList titles;
        for (QAction *a : menu->actions())
            if (!a->isSeparator()) {
                numbers << a->data().toInt();
                titles << a->text();
            }
        // An item's data is the number stored with the file and not its place in the menu: "Red"
        // comes third in this list and stores 13. Both lists are compared in order, which ties
        // each title to its number.
        QCOMPARE(numbers, QList<int>({0, 15, 13, 11, 9, 7, 5, 3}));
        QCOMPARE(titles, QStringList({"No Color", "Orange", "Red", "Yellow", "Blue", "Purple", "Green", "Gray"}));

        const QString file = m_a + QStringLiteral("/one.txt");
        const QByteArray bytes = QFile::encodeName(file);
        // This trial shows whether the file system can store a label at all; if not, the test is
        // skipped, as the menu could not succeed either. The trial label is taken off again, so
        // that the 13 found later can come only from the menu.
        if (!setColor(13, bytes))
            QSKIP("no user extended attributes on this file system");
        setColor(0, bytes).ok();
        m.left()->selectPath(file);
        // Index 3, although "Red" is at index 2 of the titles: the separator that the loop above
        // left out takes up a place in the menu.
        menu->actions().at(3)->trigger(); // Red
        QCOMPARE(colorOfPath(bytes), 13);
        menu->actions().first()->trigger();
        QCOMPARE(colorOfPath(bytes), 0);
    }

    // A bundle deleted from the plug-ins folder drops out at the next
    // opening; the items after it keep their own paths and shortcuts.
    void extrasAfterABundleIsDeleted()
    {
        QTemporaryDir plugins;
        for (const char *n : {"Alpha.bundle", "beta.bundle", "Gamma.bundle", "Tool.script"})
            QVERIFY(QDir(plugins.path()).mkdir(QLatin1String(n)));
        pftest::FolderPluginHost host({plugins.path()}, plugins.path());
        PluginListHost::setCurrent(&host);
        // The stored list is in no particular order, names one bundle by a path from elsewhere and
        // one that does not exist. The menu is expected to find the bundles by name in the
        // plug-ins folder, to leave out the missing one and to show the rest in alphabetical order
        // regardless of case.
        UserDefaults::standard().setObject(PanefluxLegacyPlugIns,
                                           QVariantList{"Gamma.bundle", "/old/place/Alpha.bundle", "beta.bundle",
                                                        "Tool.script", "Missing.bundle"});
        QStringList launched;
        // A bundle is launched with its title and path, a script with the bytes of its folder.
        // Both write to the same list, where "script=" shows which of the two was called.
        ExtasMenu menu([&](const QString &title, const QString &path) { launched << title + "=" + path; }, {},
                       [&](const QByteArray &folder) { launched << "script=" + QFile::decodeName(folder); });
        auto items = [&] {
            QStringList out;
            for (QAction *a : menu.actions())
                out << a->text() + "|" + a->data().toString();
            return out;
        };
        const QString p = plugins.path();
        // The script plug-in needs no registry entry: its folder is its item.
        QCOMPARE(items(), QStringList({"Alpha|" + p + "/Alpha.bundle", "beta|" + p + "/beta.bundle",
                                       "Gamma|" + p + "/Gamma.bundle", "Tool|" + p + "/Tool.script"}));
        // Gamma is at index 2 as long as beta is there. Once beta is deleted it moves up to index
        // 1 and must bring the shortcut along, so a shortcut has to be kept by item and not by
        // position.
        menu.actions().at(2)->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
        QVERIFY(QDir(p + "/beta.bundle").removeRecursively());
        // Deleting the folder alone does not tell the menu anything; the notification makes it
        // build its items anew.
        NotificationCenter::defaultCenter().post(appkeys::UpdateExtrasMenu, {});
        QCOMPARE(items(), QStringList({"Alpha|" + p + "/Alpha.bundle", "Gamma|" + p + "/Gamma.bundle",
                                       "Tool|" + p + "/Tool.script"}));
        QCOMPARE(menu.actions().at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
        // Launched after the rebuild, to see that each item still stands for its own path and has
        // not taken over that of its former neighbour.
        menu.actions().at(1)->trigger();
        menu.actions().at(2)->trigger();
        QCOMPARE(launched, QStringList({"Gamma=" + p + "/Gamma.bundle", "script=" + p + "/Tool.script"}));

        // Nothing left: one disabled item.
        QVERIFY(QDir(p + "/Tool.script").removeRecursively());
        // Alpha and Gamma are still on disk, but a bundle is shown only when the stored list names
        // it, so clearing the list is enough for them. The script is found by its folder, which
        // therefore had to be deleted.
        UserDefaults::standard().removeObject(PanefluxLegacyPlugIns);
        menu.setUpMenu();
        QCOMPARE(menu.actions().size(), 1);
        QCOMPARE(menu.actions().first()->text(), QStringLiteral("No active plug-ins"));
        QVERIFY(!menu.actions().first()->isEnabled());
        // The host is a local variable, so the global pointer must be cleared before the function
        // ends.
        PluginListHost::setCurrent(nullptr);
    }

    // A script plug-in whose folder name is not text ("x\377") is listed and
    // launched by its own bytes beside its look-alikes: the folder named with
    // the four characters it shows, and the one whose name holds U+FFFD (what
    // a lossy decoder makes of it).
    void extrasScriptPluginsByTheirBytes()
    {
        QTemporaryDir plugins;
        const QByteArray p = QFile::encodeName(plugins.path());
        // In octal, \377 is the single byte 0xFF and \357\277\275 are the three bytes of U+FFFD in
        // UTF-8. The middle name has a real backslash followed by the characters xFF.
        const QList<QByteArray> folders{p + "/x\377.script", p + "/x\\xFF.script", p + "/x\357\277\275.script"};
        // QTemporaryDir removes by text, which misses a name that is not text.
        auto removeFolders = qScopeGuard([&] {
            for (const QByteArray &f : folders)
                ::rmdir(f.constData());
        });
        for (const QByteArray &f : folders)
            QCOMPARE(::mkdir(f.constData(), 0755), 0);
        pftest::FolderPluginHost host({plugins.path()}, plugins.path());
        PluginListHost::setCurrent(&host);
        // Guards and objects go in the reverse order of their declaration: first the menu, then
        // this guard, then the host. The pointer to the host is thus cleared while the host still
        // exists, also after a failed check.
        auto unset = qScopeGuard([] { PluginListHost::setCurrent(nullptr); });
        QList<QByteArray> launched;
        // The folder holds nothing but scripts, so the callbacks for bundles can stay empty.
        ExtasMenu menu({}, {}, [&](const QByteArray &folder) { launched << folder; });
        QCOMPARE(menu.actions().size(), 3);
        for (QAction *a : menu.actions())
            a->trigger();
        // Both lists are sorted because the test is about which folders are launched, each once
        // and by its exact bytes, and not about the order in which the menu shows them.
        std::sort(launched.begin(), launched.end());
        QList<QByteArray> expected = folders;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(launched, expected);
    }
};

PF_TEST_MAIN_WIDGETS(TestCommandMenus)
#include "tst_commandmenus.moc"
