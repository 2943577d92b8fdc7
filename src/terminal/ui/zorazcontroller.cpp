/*
 * Every way of opening a terminal here ends in launchBookmark, whether from newWindow, newSession
 * or a bookmark menu item, and it reports failure as a Result for the caller to show. Windows are
 * held through weak pointers, both in the ordered list and as the current one, so a destroyed
 * window reads as null and is skipped or purged. A closing window has to pass through
 * terminalWillClose, which clears the current terminal before the list shrinks and
 * lastTerminalClosed may go out. Scripts take a separate path: menu items carry the raw byte name
 * to launchScript, which checks it again before running it.
 */
#include "zorazcontroller.h"

#include "pseudoterminal.h"
#include "ptytextview.h"
#include "base/encodings.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/notificationcenter.h"
#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/terminallog.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazprofilemgrs.h"
#include "terminal/zorazstring.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <unistd.h>

namespace pf {

using namespace termkeys;

zOrazController &zOrazController::sharedInstance()
{
    static auto *controller = new zOrazController; // lives as long as the process
    return *controller;
}

QString zOrazController::supportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/paneflux/zOraz");
}

QString zOrazController::scriptDirectory()
{
    return supportDirectory() + QStringLiteral("/Scripts");
}

zOrazController::zOrazController()
{
    // A failure is not reported: the terminal works without the folder.
    QDir().mkpath(supportDirectory());
    PreferencePanel::sharedInstance();
}

Result<PTYSession *> zOrazController::newWindow()
{
    return launchBookmark({}, nullptr);
}

Result<PTYSession *> zOrazController::newSession()
{
    // A current window that was destroyed reads as null here, so the session then opens in a new
    // window.
    return launchBookmark({}, m_front);
}

// The order matters: the window exists and is listed first, then the session is added to it, and
// only then does the program start, because startProgram and setCurrentSessionName are given no
// session and work through the window.
Result<PTYSession *> zOrazController::launchBookmark(const QVariantMap &bookmarkIn, PseudoTerminal *window)
{
    const QVariantMap bookmark = bookmarkIn.isEmpty() ? ZOAddressBookMgr::sharedInstance().defaultBookmarkData() : bookmarkIn;
    const zOraz::CommandParts parts = zOraz::breakDown(bookmark.value(Command).toString().toUtf8());
    QStringList arguments;
    for (const QByteArray &a : parts.arguments)
        arguments << QFile::decodeName(a);

    auto &displays = zOrazDisplayProfileMgr::singleInstance();
    auto &terminals = zOrazTerminalProfileMgr::singleInstance();
    // Only a missing key falls back to the default profile. A key that is present with an empty
    // value is passed on as it is.
    const QString display = bookmark.contains(DisplayProfile) ? bookmark.value(DisplayProfile).toString()
                                                                : displays.defaultProfileName();
    const QString terminal = bookmark.contains(TerminalProfile) ? bookmark.value(TerminalProfile).toString()
                                                                  : terminals.defaultProfileName();
    // The display profile is applied only to a window made here. A session added to an existing
    // window leaves that window's size, fonts and spacing alone, while the scrollback of the
    // terminal profile is set for either.
    const bool made = !window;
    if (made) {
        window = new PseudoTerminal;
        window->initWindow();
        // This ends in insertInTerminals, which calls initWindow a second time, so initWindow has
        // to tolerate being repeated.
        addInTerminals(window);
        window->setWidthHeight(std::max(1, displays.windowColumnsForProfile(display)),
                               std::max(1, displays.windowRowsForProfile(display)));
        window->setAntiAlias(displays.windowAntiAliasForProfile(display));
        window->setFont(fontForSpec(displays.windowFontForProfile(display)), fontForSpec(displays.windowNAFontForProfile(display)));
        window->setCharacterSpacing(displays.windowHorizontalCharSpacingForProfile(display),
                                    displays.windowVerticalCharSpacingForProfile(display));
    }
    auto *session = new PTYSession(window);
    session->setAddressBookEntry(bookmark);
    window->addInSessions(session);
    // The clamp comes before the cast: a scrollback of -1 would otherwise turn into 4294967295
    // lines.
    if (session->SCREEN())
        session->SCREEN()->setScrollback(unsigned(std::max(0, terminals.scrollbackLinesForProfile(terminal))));

    QMap<QString, QString> environment;
    const QString folder = bookmark.value(WorkingDirectory).toString();
    environment.insert(QStringLiteral("PWD"), folder.isEmpty() ? QDir::homePath() : folder);
    const Result<void> started = window->startProgram(QFile::decodeName(parts.program), arguments, environment);
    window->setCurrentSessionName(bookmark.value(Name).toString());
    if (!started) {
        qCWarning(lcTerminal) << "cannot start" << parts.program << started.error().message;
        window->closeSession(session);
        return started.error();
    }
    return session;
}

void zOrazController::setCurrentTerminal(PseudoTerminal *window)
{
    m_front = window;
    if (window && window->windowInited() && window->isVisible() && !window->isActiveWindow()) {
        window->raise();
        window->activateWindow();
    }
    // Posted on every call, also for nullptr and for a window that was already current. m_front is
    // set by then, so an observer that asks for currentTerminal() gets the new value.
    NotificationCenter::defaultCenter().post(QStringLiteral("zOrazWindowBecameKey"));
}

PTYTextView *zOrazController::frontTextView() const
{
    return m_front ? m_front->currentView() : nullptr;
}

QList<PseudoTerminal *> zOrazController::terminals() const
{
    QList<PseudoTerminal *> out;
    // Destroyed windows are left out, so an index into this list can differ from the index of the
    // same window in m_windows.
    for (const auto &w : m_windows) {
        if (w)
            out << w;
    }
    return out;
}

void zOrazController::insertInTerminals(PseudoTerminal *window, int index)
{
    if (!window || m_windows.contains(window))
        return;
    // An index out of range is pulled to the nearest end: with two windows, -3 inserts at 0 and 9
    // appends at 2.
    m_windows.insert(std::clamp(index, 0, int(m_windows.size())), window);
    window->initWindow();
}

void zOrazController::removeFromTerminalsAtIndex(int index)
{
    if (index < 0 || index >= m_windows.size())
        return;
    m_windows.removeAt(index);
    // Entries of destroyed windows go too. Otherwise a list holding one closed and one destroyed
    // window would not become empty, and lastTerminalClosed would not be emitted.
    m_windows.removeAll(nullptr);
    if (m_windows.isEmpty())
        Q_EMIT lastTerminalClosed();
}

void zOrazController::terminalWillClose(PseudoTerminal *window)
{
    if (window && m_front == window)
        setCurrentTerminal(nullptr);
    // Looked up only after the notification above, whose observers could have changed the list.
    // The null check below matters because a null window would match the entry of a destroyed one.
    const int i = int(m_windows.indexOf(window));
    if (window && i >= 0)
        removeFromTerminalsAtIndex(i);
}

void zOrazController::previousTerminal()
{
    const QList<PseudoTerminal *> list = terminals();
    const int i = int(list.indexOf(m_front.data()));
    if (!m_front || i < 0) {
        QApplication::beep();
        return;
    }
    // Adding the size first keeps the left side from going negative: from index 0 of 3 this gives
    // (0 + 3 - 1) % 3 = 2, whereas -1 % 3 is -1 in C++ and out of range.
    PseudoTerminal *w = list.at((i + list.size() - 1) % list.size());
    w->raise();
    w->activateWindow();
    setCurrentTerminal(w);
}

void zOrazController::nextTerminal()
{
    const QList<PseudoTerminal *> list = terminals();
    const int i = int(list.indexOf(m_front.data()));
    if (!m_front || i < 0) {
        QApplication::beep();
        return;
    }
    // Wraps from the last window to the first; a lone window selects itself.
    PseudoTerminal *w = list.at((i + 1) % list.size());
    w->raise();
    w->activateWindow();
    setCurrentTerminal(w);
}

QMenu *zOrazController::buildAddressBookMenu(PseudoTerminal *target, bool withShortcuts, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fillMenu(menu, ZOAddressBookMgr::sharedInstance().rootNode(), target, withShortcuts, 0);
    return menu;
}

void zOrazController::fillMenu(QMenu *menu, TreeNode *node, PseudoTerminal *target, bool withShortcuts, int depth)
{
    // The depth limit bounds the recursion; groups nested deeper appear as empty submenus.
    if (!node || depth > TreeNode::kMaxDepth)
        return;
    auto &book = ZOAddressBookMgr::sharedInstance();
    QPointer<PseudoTerminal> window(target);
    for (const TreeNode::Ptr &child : node->children()) {
        const QString name = child->stringForKey(Name);
        if (child->isGroup()) {
            QMenu *sub = menu->addMenu(name);
            fillMenu(sub, child.get(), target, withShortcuts, depth + 1);
            continue;
        }
        const QVariantMap record = child->nodeData();
        QAction *a = menu->addAction(name);
        a->setData(record);
        if (withShortcuts) {
            // Menu shortcuts of terminal windows live on Ctrl+Shift, so that
            // Ctrl reaches the child.
            if (child.get() == book.defaultBookmark()) {
                a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | (target ? Qt::Key_T : Qt::Key_N)));
            } else if (const QString key = child->stringForKey(Shortcut).toLower(); !key.isEmpty()) {
                const auto mods = target ? (Qt::CTRL | Qt::SHIFT | Qt::META) : (Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::META);
                // Only the key of the first chord is kept and its own modifiers are dropped, so
                // "k" and "ctrl+k" both give Ctrl+Shift+Meta+K with a target. Without one Alt is
                // added, which keeps the two kinds of menu from claiming the same keys.
                a->setShortcut(QKeySequence(QKeySequence(key)[0].key() | mods));
            }
        }
        // The record is captured by value, so the item does not depend on the tree node living on.
        // The raw target is only tested for null and never dereferenced: it tells a menu built
        // without a target from one whose target has since gone.
        connect(a, &QAction::triggered, this, [this, record, window, target] {
            // A target that closed meanwhile opens nothing in its place.
            if (target && !window)
                return;
            if (!launchBookmark(record, window.data()))
                QApplication::beep();
        });
    }
}

QMenu *zOrazController::buildScriptsMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // By their bytes: a script whose name is not text runs by that name,
    // never by a look-alike its shown text would name.
    const QByteArray folder = QFile::encodeName(scriptDirectory());
    QList<QByteArray> names;
    // A folder that cannot be listed is treated like an empty one and leads to the disabled item
    // below.
    if (const auto entries = posix::listDirectory(folder))
        for (const posix::DirEntry &e : entries.value())
            if (isScript(paths::join(folder, e.name)))
                names << e.name;
    // Plain byte order, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names))
        menu->addAction(fileNames::displayText(name), this, [this, name] {
            if (auto r = launchScript(name); !r)
                qCWarning(lcTerminal) << r.error().message;
        });
    if (names.isEmpty())
        menu->addAction(tr("No Scripts"))->setEnabled(false);
    return menu;
}

bool zOrazController::isScript(const QByteArray &path)
{
    const Result<posix::DirEntry> info = posix::statPath(path, true);
    return info && info.value().isRegular() && ::access(path.constData(), X_OK) == 0;
}

Result<void> zOrazController::launchScript(const QString &fileName)
{
    // A caller's text (D-Bus strings are UTF-8) names the script whose name
    // is that text.
    return launchScript(fileName.toUtf8());
}

Result<void> zOrazController::launchScript(const QByteArray &fileName)
{
    const QString shown = fileNames::displayText(fileName);
    // Only a file of the scripts folder itself runs.
    if (fileName.isEmpty() || fileName.contains('/') || fileName == "." || fileName == "..")
        return Error{-1, tr("Not a script: %1").arg(shown)};
    const QByteArray folder = QFile::encodeName(scriptDirectory());
    const QByteArray path = paths::join(folder, fileName);
    // Checked again although the menu listed only scripts: the file may have changed since the
    // menu was built, and other callers pass names that were not checked at all.
    if (!isScript(path))
        return Error{-1, tr("Not a script: %1").arg(shown)};
    // As a child, without a shell.
    if (const Result<void> r = posix::spawnDetached(path, {}, folder); !r)
        return Error{-1, tr("The script %1 could not be started: %2").arg(shown, r.error().message)};
    return success();
}

QList<quint32> zOrazController::sortedEncodingList()
{
    QList<quint32> out;
    for (const EncodingInfo &e : availableEncodings())
        out << e.number;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so encodings whose names compare equal, such as those differing only in case, keep
    // the order of the table.
    std::stable_sort(out.begin(), out.end(), [&](quint32 a, quint32 b) {
        return collator.compare(encodingDisplayName(a), encodingDisplayName(b)) < 0;
    });
    return out;
}

} // namespace pf
