/*
 * Keeps one list of favourites, offers it as a menu and in an editor, and opens a chosen entry in
 * a side of the main window. The list lives in the editor's data source, so the menu, the editor
 * buttons and addObject() all work on the same records. m_host, set through sharedLoad(hostPanel),
 * decides where a place opens and which folder is added. goTo() sorts a stored location by its
 * form; a network share may have to be mounted first, in which case the folder is shown later from
 * a callback.
 */
#include "favoritesclass.h"

#include "services/favourites.h"
#include "app/ui/browsepanel.h"
#include "services/ui/escwindow.h"
#include "app/ui/pfwindow.h"
#include "base/filenames.h"
#include "base/localpath.h"
#include "base/notificationcenter.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/fmextensions.h"
#include "panels/ui/mytableview.h"
#include "panels/volumewatcher.h"

#include <QFile>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <sys/stat.h>

namespace pf {

Q_LOGGING_CATEGORY(lcFavs, "pf.app.favourites")

FavoritesClass *FavoritesClass::sharedLoad()
{
    static FavoritesClass *shared = new FavoritesClass;
    return shared;
}

// Call this with the asking panel before favoritesMenu(), because the menu reads the host while it
// is being built. The pointer is guarded and turns null when the panel is destroyed.
FavoritesClass *FavoritesClass::sharedLoad(MyTableView *hostPanel)
{
    FavoritesClass *f = sharedLoad();
    f->m_host = hostPanel;
    return f;
}

FavoritesClass::FavoritesClass()
{
    m_editor = std::make_unique<GPItemOutline>(this, std::make_unique<FavoritesSource>());
    GPItemOutline *e = m_editor.get();
    e->setTitle(tr("Favorites"));
    // The editor's stock buttons are relabelled, which is why performAdd() and performRemove()
    // move a row up and down and performEdit() deletes it.
    e->setCancelEnabled(false);
    e->setEditString(tr("Delete"));
    e->setOkString(tr("Close"));
    e->setAddString(QStringLiteral("\u2191"));
    e->setRemoveString(QStringLiteral("\u2193"));
    FavoritesSource *s = e->dataSource();
    s->setColumns({listkeys::MountName, listkeys::HostName});
    s->setHeaderTitle(listkeys::MountName, QString());
    s->setHeaderTitle(listkeys::HostName, QString());
    e->table()->header()->hide();
    Favourites::load(*s, UserDefaults::standard());
}

MyTableView *FavoritesClass::hostPanel() const
{
    return m_host;
}

FavoritesSource *FavoritesClass::list() const
{
    return m_editor->dataSource();
}

void FavoritesClass::save()
{
    Favourites::save(*list(), UserDefaults::standard());
}

// Borrows the volume notice because DrivesMenu and the drive strip already rebuild on it.
void FavoritesClass::postMountNotice()
{
    // Every panel rebuilds its drives menu and drive-buttons bar.
    NotificationCenter::workspaceCenter().post(VolumeWatcher::DidMount, QVariant(),
                                               {{VolumeWatcher::DevicePath, QString()}});
}

QMenu *FavoritesClass::favoritesMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("favsMenu"));
    menu->setObjectName(QStringLiteral("favsMenu"));
    for (const QVariantMap &r : list()->records()) {
        const QString icon = r.value(listkeys::Icon).toString();
        QAction *a = menu->addAction(themeIcon(icon), r.value(listkeys::MountName).toString());
        a->setData(r.value(listkeys::HostName));
        // The handler holds its own copy of the location, so it does not depend on the record
        // still being in the list when the entry is chosen.
        const QVariant location = r.value(listkeys::HostName);
        connect(a, &QAction::triggered, this, [this, location] { goTo(location); });
    }
    menu->addSeparator();
    QAction *add = menu->addAction(tr("Add Current Location"));
    add->setObjectName(QStringLiteral("addCurrent:"));
    // The state is fixed when the menu is built; addCurrent() checks again in case the panel has
    // changed since.
    add->setEnabled(canAddCurrent());
    connect(add, &QAction::triggered, this, &FavoritesClass::addCurrent);
    QAction *conf = menu->addAction(tr("Configure..."));
    conf->setObjectName(QStringLiteral("configure:"));
    connect(conf, &QAction::triggered, this, &FavoritesClass::configure);
    return menu;
}

bool FavoritesClass::canAddCurrent() const
{
    return m_host && m_host->panelMode() == PanelInterface::LocalFolder;
}

namespace {
void showInSideOf(MyTableView *host, const QByteArray &path)
{
    // A favourite whose folder is gone says so rather than nothing.
    struct stat st {};
    // stat() follows symbolic links, so a link to a folder is accepted, while one whose target is
    // missing gets the alert.
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        qCInfo(lcFavs) << "no folder at" << fileNames::displayText(path);
        if (PfWindow *w = PfWindow::sharedPfWindow())
            w->showAlert(FavoritesClass::tr("Failed to display directory"),
                         FavoritesClass::tr("The folder \u201c%1\u201d cannot be found.").arg(fileNames::displayText(path)),
                         FavoritesClass::tr("OK"));
        return;
    }
    PfWindow *w = PfWindow::sharedPfWindow();
    if (!w)
        return;
    // Finds the side that contains the host panel. A host in neither side shows the folder itself,
    // and with no host nothing opens.
    SideTabs *tabs = nullptr;
    for (BrowsePanel *side : {w->left(), w->right()})
        if (host && side->isAncestorOf(host))
            tabs = side->tabView();
    if (tabs)
        w->displayLocation(FileSystemRef(), path, tabs);
    else if (host)
        host->displayLocation(path);
}

void showInSideOf(MyTableView *host, const QString &path)
{
    showInSideOf(host, QFile::encodeName(path));
}

// The mounted volume of a share, by its server address.
QByteArray mountOfShare(const QString &address)
{
    // Returns the first mounted root whose server address matches, leaving out "/". goTo() takes
    // an empty result to mean that the share is not mounted.
    for (const QByteArray &root : Places::mountedLocalVolumePaths())
        if (root != "/" && nameOfServerAtPath(root) == address)
            return root;
    return {};
}
} // namespace

void FavoritesClass::goTo(const QVariant &location)
{
    if (location.typeId() == QMetaType::QVariantMap) {
        // A remote session's place: reached through its own connection.
        qCInfo(lcFavs) << "a session favourite is opened from the saved sites";
        return;
    }
    // The check comes before the location is turned into a path, so a refused record never reaches
    // the folder or share branches below.
    if (const Result<void> ok = Favourites::checkLocation(location); !ok) {
        // Never a cut or rebuilt path: the record is named and nothing opens.
        const QString text = tr("The favourite %1 is not opened: its path %2.")
                                 .arg(describeStoredValue(location), ok.error().message);
        qCWarning(lcFavs).noquote() << text;
        if (PfWindow *w = PfWindow::sharedPfWindow())
            w->showAlert(tr("Failed to display directory"), text, tr("OK"));
        return;
    }
    // An empty result means that this is no local folder, and the text is then tried as a share.
    if (const QByteArray folder = Favourites::folderOfLocation(location); !folder.isEmpty()) {
        showInSideOf(m_host, folder);
        return;
    }
    const QString s = location.toString();
    // A share is stored as its address, "::/" and the place inside it: "server::/docs/a" splits
    // into "server" and "docs/a". Without the separator nothing opens; with nothing after it the
    // share's root is shown.
    const qsizetype sep = s.indexOf(QLatin1String("::/"));
    if (sep < 0)
        return;
    const QString address = s.left(sep);
    const QString rest = s.mid(sep + 3);
    // Captures by value because it may run after goTo() has returned. The host stays a guarded
    // pointer, so a panel closed during the mount becomes null. The mount point is looked up
    // inside, since it may not exist until the mount is done.
    auto show = [host = m_host, address, rest] {
        // The mount point's own bytes; the rest is the stored place's text.
        const QByteArray root = mountOfShare(address);
        if (!root.isEmpty())
            showInSideOf(host, rest.isEmpty() ? root : root + '/' + QFile::encodeName(rest));
    };
    // A share that is already mounted is shown at once, without another mount request.
    if (!mountOfShare(address).isEmpty()) {
        show();
        return;
    }
    mountURLAsync(address, [show](Result<void> r) {
        if (r)
            show();
        else
            qCInfo(lcFavs) << "cannot mount the share:" << r.error().message;
    });
}

void FavoritesClass::addCurrent()
{
    if (!canAddCurrent())
        return;
    // The folder's bytes: its shown path names another folder when its
    // name is not UTF-8.
    addObject(Favourites::locationOfFolder(m_host->getRawPath(), [](const QString &root) {
        // The system root gets an empty server name without a lookup; other roots are asked for
        // theirs.
        return root == QLatin1String("/") ? QString() : nameOfServerAtPath(QFile::encodeName(root));
    }));
    postMountNotice();
}

void FavoritesClass::addObject(const QVariant &location)
{
    Favourites::add(*list(), location, UserDefaults::standard());
}

void FavoritesClass::configure()
{
    m_editor->orderFront();
}

void FavoritesClass::performAdd(QAbstractButton *)
{
    const int row = m_editor->selectedRow();
    if (row < 0)
        return;
    // The selection follows the moved record, so pressing the button again carries the same record
    // further up.
    if (list()->moveUpRecordAtIndex(row))
        m_editor->selectRow(row - 1);
    save();
}

void FavoritesClass::performRemove(QAbstractButton *)
{
    const int row = m_editor->selectedRow();
    // The last row cannot move down: with 3 records, row 2 equals 3 - 1 and nothing is saved.
    if (row >= 0 && row == list()->count() - 1)
        return;
    if (row >= 0 && list()->moveDownRecordAtIndex(row))
        m_editor->selectRow(row + 1);
    if (list()->count() > 0)
        save();
}

void FavoritesClass::performEdit(QAbstractButton *)
{
    const int row = m_editor->selectedRow();
    if (row < 0)
        return;
    // Must be worked out before the removal changes the count. Deleting row 2 of 3 leaves 2
    // records and selects row 1; for a row further up the selection is not set here.
    const bool last = row == list()->count() - 1;
    list()->removeRecordAtIndex(row);
    if (last)
        m_editor->selectRow(list()->count() - 1);
    save();
    postMountNotice();
}

// Cancel is disabled in the constructor: moves and deletions are saved as they happen, so there is
// no pending state to discard.
void FavoritesClass::performCancel(QAbstractButton *) {}

void FavoritesClass::performOk(QAbstractButton *)
{
    m_editor->close();
}

void FavoritesClass::performDoubleClick(QAbstractItemView *) {}

void FavoritesClass::windowClosing() {}

} // namespace pf
