/*
 * Carries out the panel commands that need the user interface: creating items, comparing two
 * panels, going to typed folders, opening server shares, and opening or closing tabs. The
 * functions keep no state of their own; each works on the panel it is given and takes the window
 * or tab view from there or from PanelServices. Two commands finish later than they return: a new
 * item is renamed once its row appears, and a share is shown once it is mounted. Both hold the
 * panel by QPointer, because it may be gone by then.
 */
#include "panelcommandsui.h"

#include "base/paths.h"
#include "ksgtab.h"
#include "ksgtabview.h"
#include "mytableview.h"

#include "base/notificationcenter.h"
#include "panels/fmextensions.h"
#include "panels/gotofolder.h"
#include "panels/keys.h"
#include "panels/panelcommands.h"
#include "panels/panelservices.h"
#include "panels/pathchain.h"

#include <QApplication>
#include <QFileInfo>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <gio/gio.h>

namespace pf::PanelCommandsUi {

void beep()
{
    if (PanelWindow *w = PanelServices::window())
        w->beep();
    else
        QApplication::beep();
}

namespace {

// Selects the new item and opens its name for editing once the panel's
// refresh has brought its row in (the refresh runs on a worker).
void selectAndRename(MyTableView &panel, const QByteArray &path)
{
    // The result means "nothing left to try", so a panel that has been destroyed also returns
    // true. The path is captured by value because later attempts outlive this call.
    const auto tryNow = [p = QPointer<MyTableView>(&panel), path]() {
        if (!p)
            return true;
        const int row = p->indexOfPath(path);
        if (row < 0)
            return false;
        p->selectPath(path);
        p->editName(row);
        return true;
    };
    if (tryNow())
        return;
    // The guard is the context of both connections and of the timer, so deleting it ends all three
    // at once. It is a child of the panel and goes with it. deleteLater() is needed because an
    // attempt runs inside a connection that belongs to the guard.
    auto *guard = new QObject(&panel);
    const auto attempt = [guard, tryNow] {
        if (tryNow())
            guard->deleteLater();
    };
    QObject::connect(&panel, &MyTableView::refreshApplied, guard, attempt);
    QObject::connect(&panel, &MyTableView::listingFinished, guard, attempt);
    // A refresh that never brings the row (the item vanished) gives up.
    QTimer::singleShot(10000, guard, [guard] { guard->deleteLater(); });
}

// Returns 0 once the item exists, even though its renaming may still be pending, and -1 otherwise.
// A mounted file system beeps; modes other than a local folder return without a sign.
int makeNewItem(MyTableView &panel, bool isFile)
{
    if (panel.panelMode() == MyTableView::MountedFileSystem) {
        beep();
        return -1;
    }
    if (panel.panelMode() != MyTableView::LocalFolder)
        return -1;
    // The panel's folder by its bytes: its display text may name another
    // folder, or none.
    const Result<QByteArray> made = PanelCommands::createNewItem(panel.getRawPath(), isFile);
    if (!made) {
        if (PanelWindow *w = PanelServices::window())
            w->showAlert(isFile ? QObject::tr("The file could not be created.") : QObject::tr("The folder could not be created."),
                         made.error().message, QObject::tr("OK"));
        else
            beep();
        return -1;
    }
    // The notification carries the parent folder, not the new item. selectAndRename() copes both
    // with a row that is already there and with one that a later refresh brings.
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, paths::parent(*made));
    selectAndRename(panel, *made);
    return 0;
}

QList<CompareEntry> compareEntries(const MyTableView &panel)
{
    QList<CompareEntry> out;
    out.reserve(panel.rowCount());
    for (int i = 0; i < panel.rowCount(); ++i) {
        const FSItemPtr r = panel.itemAtRow(i);
        if (!r)
            continue;
        CompareEntry e;
        // Rows without an item are skipped, so an entry's place in the list can differ from its
        // row: if row 3 has none, row 4 is the entry at index 3. The stored row is what leads back
        // to the panel.
        e.row = i;
        // The level-up row gets no name or date and a size of 0.
        if (!r->isLevelUp()) {
            e.name = r->name();
            if (r->dictionary().date.isValid())
                e.date = r->dictionary().date;
        }
        e.size = r->isLevelUp() ? 0 : r->size();
        out << e;
    }
    return out;
}

// Leaves just the given rows selected by selecting all and walking down once. The list must be in
// ascending order: {1, 3} in a panel of five rows deselects 0, 2 and 4, but {3, 1} would lose row
// 1, since k waits for 3 first. An empty list deselects every row.
void keepOnly(MyTableView &panel, const QList<int> &unmatched)
{
    panel.selectAll();
    int k = 0;
    for (int i = 0; i < panel.rowCount(); ++i) {
        if (k < unmatched.size() && unmatched.at(k) == i) {
            ++k;
            continue;
        }
        panel.deselect_Row(i);
    }
    panel.echo();
    panel.viewport()->update();
}

// Gives the local path of the mount that holds the share, or nothing if it is not mounted or its
// root has no local path. The lookup is synchronous. Each GIO object obtained here is a reference
// of our own and is released before returning.
std::optional<QString> mountPointForShare(const QString &share)
{
    GFile *f = g_file_new_for_uri(share.toUtf8().constData());
    GMount *m = g_file_find_enclosing_mount(f, nullptr, nullptr);
    g_object_unref(f);
    if (!m)
        return std::nullopt;
    GFile *root = g_mount_get_root(m);
    char *path = g_file_get_path(root);
    std::optional<QString> out;
    if (path)
        out = QString::fromLocal8Bit(path);
    g_free(path);
    g_object_unref(root);
    g_object_unref(m);
    return out;
}

void showServerFolder(MyTableView &panel, const QString &share, const QString &rest)
{
    // The mount point is looked up here rather than passed in, because after a fresh mount it is
    // known only now.
    const std::optional<QString> mount = mountPointForShare(share);
    if (!mount)
        return;
    const QString folder = PanelCommands::serverItemFolder(*mount, rest);
    if (QFileInfo(folder).isDir())
        panel.displayLocation(folder);
}

} // namespace

int makeNewFile(MyTableView &panel)
{
    return makeNewItem(panel, true);
}

int makeNewFolder(MyTableView &panel)
{
    return makeNewItem(panel, false);
}

void compareDirectories(MyTableView &panel, MyTableView &other)
{
    // Both lists are taken before any selection changes. The pf:: prefix is needed, as the plain
    // name would find this function instead. Unmatched rows A belong to the first list, B to the
    // second.
    const CompareResult r = pf::compareDirectories(compareEntries(panel), compareEntries(other));
    keepOnly(other, r.unmatchedB);
    keepOnly(panel, r.unmatchedA);
}

// Returns false, after a beep, when the text leads nowhere. For a mounted file system true means
// only that the listing was asked for.
bool displayFolder(MyTableView &panel, const QString &text)
{
    // A panel showing a server or an archive goes to the folder of that file
    // system: the typed path from its root, or from the folder shown. Its
    // listing says when the folder is not there.
    if (const FileSystemRef fs = panel.currentFileSystemRef();
        fs && panel.panelMode() == PanelInterface::MountedFileSystem) {
        const QString typed = text.trimmed();
        if (typed.isEmpty()) {
            beep();
            return false;
        }
        // cleanPath() resolves dots and doubled slashes, so a typed "/x/../y" becomes "/y".
        const QString path = QDir::cleanPath(typed.startsWith(QLatin1Char('/'))
                                                  ? typed
                                                  : paths::join(panel.getFileSystemPath(), typed));
        panel.displayArchiveLocation(fs, path);
        return true;
    }
    const std::optional<QByteArray> folder = GoToFolder::resolveTypedFolder(text, panel.getRawPath());
    if (!folder) {
        beep();
        return false;
    }
    panel.displayLocation(*folder);
    return true;
}

void handleServerItem(MyTableView &panel, const QString &identifier)
{
    const std::optional<PanelCommands::ServerItem> item = PanelCommands::parseServerItem(identifier);
    if (!item)
        return;
    // A share that is already mounted is shown at once, without a new mount request.
    if (mountPointForShare(item->share)) {
        showServerFolder(panel, item->share, item->rest);
        return;
    }
    QPointer<MyTableView> p(&panel);
    const QString url = QString::fromUtf8(QUrl(item->share).toEncoded());
    // The item is copied into the callback because the local optional is gone when the mount
    // finishes.
    mountURLAsync(url, [p, item = *item](Result<void> r) {
        if (!p)
            return;
        if (!r) {
            // Cancelled by the user: nothing to say.
            if (r.error().code == G_IO_ERROR_FAILED_HANDLED || r.error().code == -128)
                return;
            if (PanelWindow *w = PanelServices::window())
                w->showAlert(QObject::tr("Connection failed "),
                             QObject::tr("Mount failed. Error code %1").arg(r.error().code), QObject::tr("Close"));
            return;
        }
        showServerFolder(*p, item.share, item.rest);
    });
}

KSGTabView *tabView(const MyTableView &panel)
{
    auto *tab = dynamic_cast<KSGTab *>(panel.tab());
    return tab ? tab->hostView() : nullptr;
}

// Closes a tab only if others remain and Shift is not held; with a single tab, with Shift, or
// without a tab view the whole window closes.
void closeTab(MyTableView &panel)
{
    KSGTabView *view = tabView(panel);
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    if (view && !shift && view->numberOfTabs() > 1) {
        view->removeTab(view->currentTab());
        return;
    }
    if (QWidget *w = panel.window())
        w->close();
}

KSGTab *makeNewTab(MyTableView &panel)
{
    KSGTabView *view = tabView(panel);
    if (!view)
        return nullptr;
    switch (panel.panelMode()) {
    case MyTableView::LocalFolder:
        return view->makeNewTab(panel.getRawPath(), nullptr);
    case MyTableView::MountedFileSystem:
        // The path has meaning only within its file system, so the reference goes along with it; a
        // local folder passes none.
        return view->makeNewTab(panel.getRawPath(), panel.currentFileSystemRef());
    default:
        return view->makeNewTab(std::nullopt, nullptr);
    }
}

KSGTab *makeNewEmptyTab(MyTableView &panel)
{
    KSGTab *t = makeNewTab(panel);
    if (t && t->hostView()) {
        // makeNewTab() does not bring its tab to the front, so that is done here, before the tab
        // is given the focus.
        t->hostView()->switchToTab(t);
        t->hostView()->makeFirstResponderTab(t);
    }
    return t;
}

} // namespace pf::PanelCommandsUi
