/*
 * Keeps what a tab shows apart from the widget that shows it. A file tab holds a location and an
 * operation; its first activation builds a panel from the one on screen and sends it that
 * operation, and later activations put the same panel back and restore its scroll position.
 * Locking copies title, target, operation and location into a second set that takes later changes,
 * and unlocking copies that set back. The host must make a tab current before activating it, or
 * the tab's controller strip is not shown.
 */
#include "ksgtab.h"

#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/paths.h"
#include "ksgtabview.h"
#include "mytableview.h"
#include "panels/panelmodel.h"
#include "panelappearancecontroller.h"
#include "paneldragdrop.h"
#include "pathbar.h"
#include "tabcontentarea.h"

#include "panels/pathchain.h"
#include "panels/stripcontroller.h"

#include <QHeaderView>
#include <QScrollBar>

namespace pf {

namespace {

// The column widths a tab remembers, by column identifier.
const QStringList &rememberedColumns()
{
    static const QStringList ids{QStringLiteral("Fdisplayname"), QStringLiteral("Fsize"),
                                 QStringLiteral("Fdisplaydate"), QStringLiteral("Fkind")};
    return ids;
}

} // namespace

// ---- KSGAbstractTab -----------------------------------------------------------

KSGAbstractTab::KSGAbstractTab(KSGTabView *host, const QString &title) : QObject(host), m_host(host), m_title(title) {}

KSGAbstractTab::~KSGAbstractTab() = default;

TabContentArea *KSGAbstractTab::contentArea() const
{
    return m_host ? m_host->contentArea() : nullptr;
}

void KSGAbstractTab::setTitle(const QString &title)
{
    if (m_locked)
        m_temp = title;
    else
        m_title = title;
}

void KSGAbstractTab::setTarget(QObject *target, std::optional<LocationOperation> selector, const TabLocation &object)
{
    if (m_locked) {
        m_tempTarget = target;
        m_tempSelector = selector;
        m_tempLocation = object;
    } else {
        m_target = target;
        m_selector = selector;
        m_location = object;
    }
}

void KSGAbstractTab::lock()
{
    // The second set starts equal to the first, so a lock and unlock with no change between them
    // leaves the tab as it was.
    m_locked = true;
    m_temp = m_title;
    m_tempTarget = m_target;
    m_tempSelector = m_selector;
    m_tempLocation = m_location;
}

void KSGAbstractTab::unlock()
{
    // Whatever was set while the tab was locked takes effect here, such as a title that setTitle()
    // kept aside.
    m_locked = false;
    m_title = m_temp;
    m_target = m_tempTarget;
    m_selector = m_tempSelector;
    m_location = m_tempLocation;
}

// ---- KSGTab -------------------------------------------------------------------

KSGTab::KSGTab(KSGTabView *host, const QString &title) : KSGAbstractTab(host, title) {}

KSGTab::KSGTab(KSGTabView *host, const SavedTab &saved, QObject *target) : KSGAbstractTab(host, saved.title)
{
    m_listMode = saved.listMode;
    m_initialSizes = saved.sizes;
    m_target = target;
    m_selector = saved.operation;
    if (saved.path)
        m_location.path = *saved.path;
    // A tab saved locked comes back locked, its title and location kept
    // aside so that unlocking leaves them as they are.
    if (saved.locked)
        lock();
}

KSGTab::~KSGTab()
{
    delete m_table; // the panel lives in the side's content area, but is ours
    delete m_ownStripController;
}

QWidget *KSGTab::firstResponder() const
{
    return m_table;
}

void KSGTab::showsLocation(const FileSystemRef &fs, LocationOperation op, const TabLocation &location)
{
    m_fileSystem = fs;
    m_selector = op;
    m_location = location;
    // Location changes made while locked are what the panel shows; unlocking
    // must not take the tab back to where it was locked.
    if (m_locked) {
        m_tempSelector = m_selector;
        m_tempLocation = m_location;
    }
}

void KSGTab::makeDiskTab(const FileSystemRef &fs, const QByteArray &path)
{
    // On a locked tab the location changes at once, but setTitle() only keeps the new title aside:
    // the bar goes on showing the locked one until unlock() brings in the latest.
    showsLocation(fs, LocationOperation::DisplayLocation, TabLocation{path, nullptr});
    setTitle(KSFilePathSource(path).name());
}

void KSGTab::makeComputerTab(const FileSystemRef &fs, const std::optional<QByteArray> &location)
{
    showsLocation(fs, LocationOperation::ShowDrives, TabLocation{location, nullptr});
    setTitle(tr("Computer"));
}

void KSGTab::makeArchiveTab(const FileSystemRef &fs, const QString &path, QObject *target)
{
    Q_UNUSED(target);
    showsLocation(fs, LocationOperation::DisplayArchiveLocation, TabLocation{fileNames::bytesOfEditableText(path), fs});
    // The path text stands for the item's bytes; the title shows them.
    QString title = fileNames::displayText(fileNames::bytesOfEditableText(paths::lastComponent(path)));
    // At the root of a file system the path names nothing, so the title comes from where the file
    // system itself lives: "/" inside one whose real path ends in "pack.zip" gives "pack.zip". Its
    // description stands in when there is no real path.
    if (title == QLatin1String("/") || title.isEmpty()) {
        QString real = fs ? fs->realPathToFileSystem() : QString();
        if (real.isEmpty() && fs)
            real = fs->description();
        title = paths::lastComponent(real);
    }
    setTitle(title);
}

std::optional<QVariantMap> KSGTab::dictionary()
{
    // Takes the widths from the live panel first; a tab not yet activated has none and passes on
    // the widths it was restored with.
    rememberSizes();
    SavedTab s;
    s.title = m_title;
    s.locked = m_locked;
    // A path inside a file system means nothing without that file system, which is not saved, so
    // only a local path is stored. doSelector() falls back to the drives list when the path or
    // file system it needs is missing.
    if (m_location.isLocalPath())
        s.path = *m_location.path;
    s.listMode = m_listMode;
    s.sizes = m_initialSizes;
    s.operation = m_selector;
    return s.toDictionary();
}

void KSGTab::rememberSizes()
{
    if (!m_table)
        return;
    QHeaderView *h = m_table->header();
    for (const QString &id : rememberedColumns()) {
        const int col = m_table->itemModel()->columnOfKey(id);
        const bool shown = col >= 0 && !h->isSectionHidden(col);
        // 0 stands for a hidden or absent column; createNewPanel() takes only widths above 0, so
        // such a column gets the template's width there.
        m_initialSizes.insert(id, shown ? h->sectionSize(col) : 0);
    }
}

void KSGTab::rememberPosition()
{
    if (m_table) {
        m_xPosition = m_table->horizontalScrollBar()->value();
        m_yPosition = m_table->verticalScrollBar()->value();
    }
    rememberSizes();
}

void KSGTab::becomeKeyWindow()
{
    if (!m_table)
        return;
    m_table->resetFlags();
    m_table->echo();
    if (m_table->currentIndex().isValid())
        m_table->scrollTo(m_table->currentIndex());
}

void KSGTab::createNewPanel()
{
    TabContentArea *area = contentArea();
    // Read before the new panel is installed, because installing puts the new panel in the
    // template's place. It is null when the side has no panel yet, and then only the remembered
    // widths apply.
    MyTableView *templ = area ? area->installedPanel() : nullptr;
    auto *p = new MyTableView(area);
    p->hide();
    // The same columns as the panel now shown, at the widths this tab
    // remembered, else at the template's.
    QHeaderView *h = p->header();
    const QStringList ids = p->itemModel()->columns();
    if (templ) {
        // The template's way of sharing the width too: its name column
        // keeps its width rather than taking what the others leave.
        h->setStretchLastSection(templ->header()->stretchLastSection());
        for (int col = 0; col < ids.size(); ++col)
            h->setSectionResizeMode(col, templ->header()->sectionResizeMode(col));
        p->keepColumnWidthsOf(*templ);
    }
    for (int col = 0; col < ids.size(); ++col) {
        const QString &id = ids.at(col);
        if (templ) {
            h->setSectionHidden(col, templ->header()->isSectionHidden(col));
            if (col != MyTableView::NameColumn || h->sectionResizeMode(col) != QHeaderView::Stretch)
                h->resizeSection(col, templ->header()->sectionSize(col));
        }
        // Applied after the template's width, so it wins: template 80 and remembered 120 give 120,
        // remembered 0 leaves 80. The name column is left out, so its remembered width is not used
        // here.
        const int remembered = m_initialSizes.value(id).toInt();
        if (remembered > 0 && col != MyTableView::NameColumn)
            h->resizeSection(col, remembered);
    }
    PanelAppearanceController::attach(p, this);
    PanelDragDrop::attach(p);
    m_table = p;
    Q_EMIT panelCreated(p);
}

void KSGTab::doSelector()
{
    // A tab without an operation leaves its panel as it is.
    if (!m_table || !m_selector)
        return;
    switch (*m_selector) {
    case LocationOperation::DisplayLocation:
        if (m_location.path)
            m_table->displayLocation(*m_location.path);
        else
            m_table->showDrives();
        break;
    case LocationOperation::ShowDrives:
        m_table->showDrives();
        break;
    case LocationOperation::DisplayArchiveLocation:
        if (m_location.fs)
            m_table->displayArchiveLocation(m_location.fs, m_location.path ? fileNames::fileSystemPath(*m_location.path)
                                                                           : QStringLiteral("/"));
        else
            m_table->showDrives();
        break;
    }
}

void KSGTab::installPanel(MyTableView *p)
{
    TabContentArea *area = contentArea();
    if (!area)
        return;
    MyTableView *old = area->installedPanel();
    // Must be asked before the old panel is hidden, since a hidden widget loses the focus. The new
    // panel then takes it over, so that typing goes on in the list.
    const bool hadFocus = old && old != p && old->hasFocus();
    if (old && old != p) {
        old->disableNotifications();
        old->hide();
    }
    // Takes away a view tab's view, which may still be covering the list.
    area->showView(nullptr);
    area->installPanel(p);
    p->show();
    if (hadFocus)
        p->setFocus();
    m_table = p;
    // Comes last, once the panel is in place and visible; the panel it replaced was silenced
    // above, so the two are not both listening for this side.
    p->activateNotifications();
}

void KSGTab::activate()
{
    // The panel needs its tab before the operation runs, since showing a location can make it call
    // back into the tab, so setTab() comes before doSelector().
    if (!m_table) {
        createNewPanel();
        m_table->setTab(this);
        doSelector();
    }
    m_table->setTab(this);
    installPanel(m_table);
    m_table->resetFlags();
    KSPanelControllerProvider *provider = asked<KSPanelControllerProvider>(m_table->currentFileSystem());
    setPanelController(provider ? provider->panelController() : nullptr);
    applyListMode();
    // A panel on the drives list gets its operation again at each activation, which has to happen
    // before the scroll position is restored below.
    if (m_table->panelMode() == MyTableView::DrivesList)
        doSelector();
    // The scroll bars hold these values to their range, so a position beyond the end of a list
    // that has become shorter lands at its end.
    m_table->horizontalScrollBar()->setValue(m_xPosition);
    m_table->verticalScrollBar()->setValue(m_yPosition);
    m_table->echo();
    if (m_host)
        m_host->updatePathBar();
}

void KSGTab::lock()
{
    KSGAbstractTab::lock();
    if (m_host)
        m_host->update();
}

void KSGTab::unlock()
{
    KSGAbstractTab::unlock();
    if (m_host)
        m_host->update();
}

void KSGTab::setListMode(int mode)
{
    if (mode == m_listMode)
        return;
    m_listMode = mode;
    // Without a panel the mode is only recorded; activate() applies it once the panel exists.
    if (m_table)
        applyListMode();
}

void KSGTab::applyListMode()
{
    if (auto *a = PanelAppearanceController::of(m_table))
        a->updateListMode(m_listMode);
}

void KSGTab::makeNewTab(const QByteArray &path, const FileSystemRef &fs)
{
    // A null path becomes "no location", for which the host opens a computer tab; an empty path
    // that is not null is still passed on as a path.
    if (m_host)
        m_host->makeNewTab(path.isNull() ? std::nullopt : std::optional<QByteArray>(path), fs);
}

void KSGTab::makeNewEmptyTab()
{
    if (!m_host)
        return;
    if (KSGTab *t = m_host->makeNewTab())
        m_host->makeFirstResponderTab(t);
}

void KSGTab::makeDiskTab()
{
    if (!m_table)
        return;
    makeDiskTab(nullptr, m_table->getRawPath());
    if (m_host)
        m_host->update();
}

void KSGTab::makeComputerTab()
{
    makeComputerTab(nullptr, std::nullopt);
    if (m_host)
        m_host->update();
}

void KSGTab::makeArchiveTab()
{
    if (!m_table)
        return;
    // The folder this panel shows, as its path bar names it: a server
    // session may be showing another folder in another panel.
    const FileSystemRef fs = m_table->currentFileSystemRef();
    makeArchiveTab(fs, m_table->getFileSystemPath(), nullptr);
    if (m_host)
        m_host->update();
}

void KSGTab::setPanelController(QObject *controller)
{
    TabContentArea *area = contentArea();
    if (!area || !m_host)
        return;
    // Only the current tab's panel shows its strip.
    if (m_host->currentTab() != this)
        return;
    QWidget *view = nullptr;
    // A controller may be a strip controller that supplies a view, or be the widget itself.
    // Anything else, null included, leaves view null, and the strip is cleared below.
    if (auto *strip = dynamic_cast<KSStripController *>(controller))
        view = strip->theView();
    else
        view = qobject_cast<QWidget *>(controller);
    // Compared by view, so activating a tab whose strip is already up does not install it again.
    if (view && m_host->panelController() == view)
        return;
    // The same controller already shown on the other side: this side gets
    // a copy of its own.
    if (view && view->parentWidget() && view->parentWidget() != area) {
        if (auto *strip = dynamic_cast<KSStripController *>(controller)) {
            // The earlier copy goes first, so a tab owns at most one. The host then holds the
            // copy's view and not the original's, so the check above does not match the original
            // next time and a fresh copy is made while the other side still shows it.
            delete m_ownStripController;
            m_ownStripController = strip->copyController();
            auto *copy = dynamic_cast<KSStripController *>(m_ownStripController.data());
            view = copy ? copy->theView() : nullptr;
        }
    }
    area->setStrip(view);
    m_host->setPanelController(view);
}

// ---- KSGViewTab ---------------------------------------------------------------

KSGViewTab::KSGViewTab(KSGTabView *host, QWidget *contentView, QWidget *responderView, const QString &title)
    : KSGAbstractTab(host, title), m_contentView(contentView), m_responderView(responderView)
{
    if (contentView)
        contentView->hide();
}

KSGViewTab::~KSGViewTab()
{
    // The area must let go of the view before it is deleted. The host is needed for this, so it
    // has to outlive its tabs.
    if (TabContentArea *area = contentArea(); area && area->shownView() == m_contentView)
        area->showView(nullptr);
    delete m_contentView;
}

void KSGViewTab::activate()
{
    TabContentArea *area = contentArea();
    if (!area)
        return;
    // The file panel stays installed under the view but stops reacting to notifications;
    // installPanel() turns them on again when a file tab returns.
    if (MyTableView *p = area->installedPanel())
        p->disableNotifications();
    area->setStrip(nullptr);
    if (m_host)
        m_host->setPanelController(nullptr);
    area->showView(m_contentView);
    if (m_host && m_host->pathBar())
        m_host->pathBar()->setSelectedObject(std::make_shared<KSStringSource>(m_title));
}

void KSGViewTab::deactivate()
{
    TabContentArea *area = contentArea();
    if (area && area->shownView() == m_contentView)
        area->showView(nullptr);
}

} // namespace pf
