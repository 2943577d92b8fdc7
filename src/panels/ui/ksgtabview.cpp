/*
 * Runs one side's tab bar: it owns the tabs, knows the current one, draws them and turns clicks
 * and menu choices into switching, adding, locking and closing. Changes of tab by the user go
 * through switchToTab(), which retires the old tab, makes the new one current, activates it and
 * then follows its panel so that the path bar and titles keep up. Tabs can be saved to and
 * restored from the defaults, and unmounting a volume or file system closes the tabs on it, except
 * the current one. The content area must be set before a tab is activated.
 */
#include "ksgtabview.h"

#include "ksgtab.h"
#include "mytableview.h"
#include "pathbar.h"
#include "tabcontentarea.h"

#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/keys.h"
#include "panels/savedtabs.h"
#include "panels/tabgeometry.h"
#include "panels/volumewatcher.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace pf {

Q_LOGGING_CATEGORY(lcTabs, "pf.panels.tabs")

namespace {

// A null tab gives an empty variant, so observers must expect notifications that name no tab.
QVariant tabObject(KSGAbstractTab *t)
{
    return t ? QVariant::fromValue<QObject *>(t) : QVariant();
}

} // namespace

// Chooses by what the panel shows now and not by the tab's recorded location, so the path bar
// follows the panel as it moves.
PathSourceRef pathSourceForPanel(const MyTableView &panel)
{
    switch (panel.panelMode()) {
    case MyTableView::DrivesList:
        return std::make_shared<KSDrivesSource>();
    case MyTableView::MountedFileSystem:
        return std::make_shared<KSFileSystemSource>(panel.currentFileSystemRef(), panel.getFileSystemPath());
    default:
        return std::make_shared<KSFilePathSource>(panel.getRawPath());
    }
}

KSGTabView::KSGTabView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

KSGTabView::~KSGTabView()
{
    // The observers capture this, so they must go before anything else is torn down.
    NotificationCenter::defaultCenter().removeObserver(this);
    NotificationCenter::workspaceCenter().removeObserver(this);
    // Tabs are children; their panels and views go with them.
    const QList<KSGAbstractTab *> tabs = m_tabs;
    // The list is emptied first so that nothing reached while the tabs are being deleted finds a
    // half-destroyed one in it. Deleting them here, not leaving it to the QObject base, matters
    // because their destructors still ask this bar for its content area.
    m_tabs.clear();
    m_current = nullptr;
    qDeleteAll(tabs);
}

void KSGTabView::setContentArea(TabContentArea *area)
{
    m_content = area;
}

TabContentArea *KSGTabView::contentArea() const
{
    return m_content;
}

void KSGTabView::setPathBar(KSPathControl *bar)
{
    m_pathBar = bar;
}

KSPathControl *KSGTabView::pathBar() const
{
    return m_pathBar;
}

QSize KSGTabView::sizeHint() const
{
    return {300, 22};
}

void KSGTabView::awake()
{
    // The bar needs at least one tab. The tab is only made current here, not activated, so no
    // panel is built yet.
    if (m_tabs.isEmpty())
        appendTab(new KSGTab(this, QString()));
    if (!m_current)
        m_current = m_tabs.first();
    NotificationCenter::defaultCenter().addObserver(this, keys::PanefluxUnmountFTP,
                                                    [this](const Notification &n) { checkForObjects(n); });
    NotificationCenter::workspaceCenter().addObserver(this, VolumeWatcher::DidUnmount,
                                                      [this](const Notification &n) { checkForObjects(n); });
}

KSGAbstractTab *KSGTabView::tabAtIndex(int i) const
{
    return i >= 0 && i < m_tabs.size() ? m_tabs.at(i) : nullptr;
}

MyTableView *KSGTabView::currentPanel() const
{
    auto *t = qobject_cast<KSGTab *>(m_current);
    return t ? t->table() : nullptr;
}

void KSGTabView::appendTab(KSGAbstractTab *t)
{
    m_tabs.append(t);
}

void KSGTabView::setCurrentTab(KSGAbstractTab *t)
{
    m_current = t;
    update();
}

void KSGTabView::setCurrentTabAtIndex(int i)
{
    setCurrentTab(tabAtIndex(i));
}

void KSGTabView::switchToTab(KSGAbstractTab *t)
{
    if (!t)
        return;
    // Comes before the check for the same tab, so choosing the current tab again still records its
    // scroll position and column widths.
    if (m_current)
        m_current->rememberPosition();
    if (t == m_current)
        return;
    KSGAbstractTab *old = m_current;
    if (old)
        old->deactivate();
    // Posted while the old tab is still current. After the current tab was closed there is no old
    // one, and the object is empty.
    NotificationCenter::defaultCenter().post(tabkeys::KSPanefluxTabDidDeactivate, tabObject(old));
    // Has to be set before activate(), because KSGTab::setPanelController() ignores a tab that is
    // not current.
    m_current = t;
    // Paints at once, unlike update(), so the bar already shows the choice while activate() may be
    // busy building and filling a panel.
    repaint();
    t->activate();
    // Must follow activate(), since the panel to connect to may only have been built there.
    connectPanel(t);
    NotificationCenter::defaultCenter().post(tabkeys::KSPanefluxTabDidActivate, tabObject(t));
    Q_EMIT currentTabChanged(t);
}

KSGAbstractTab *KSGTabView::switchToTabAtIndex(int i)
{
    // An index out of range gives null, which switchToTab() ignores; the caller gets null back,
    // and makeFirstResponderTab() accepts that too.
    KSGAbstractTab *t = tabAtIndex(i);
    switchToTab(t);
    return t;
}

void KSGTabView::makeFirstResponderTab(KSGAbstractTab *t)
{
    if (t && t->firstResponder())
        t->firstResponder()->setFocus(Qt::OtherFocusReason);
}

void KSGTabView::switchToNext()
{
    const int i = indexOfTab(m_current);
    // There is no wrapping round: at the last tab nothing happens, and likewise at the first one
    // in switchToPrevious().
    if (i < 0 || i + 1 >= m_tabs.size())
        return;
    makeFirstResponderTab(switchToTabAtIndex(i + 1));
}

void KSGTabView::switchToPrevious()
{
    const int i = indexOfTab(m_current);
    if (i <= 0)
        return;
    makeFirstResponderTab(switchToTabAtIndex(i - 1));
}

KSGTab *KSGTabView::addTabWithTitle(const QString &title)
{
    auto *t = new KSGTab(this, title);
    appendTab(t);
    update();
    return t;
}

KSGViewTab *KSGTabView::addTabWithView(QWidget *view, const QString &name, QWidget *responderView)
{
    auto *t = new KSGViewTab(this, view, responderView, name);
    appendTab(t);
    update();
    switchToTab(t);
    return t;
}

// Takes a tab out, picks a successor if it was current and deletes it later. Unlike closeTab() it
// will also remove the last tab, leaving no current one.
void KSGTabView::removeTab(KSGAbstractTab *t)
{
    const int at = indexOfTab(t);
    if (!t || at < 0)
        return;
    // Taken before the removal, because afterwards a closed current tab would no longer be found.
    const int k = indexOfTab(m_current);
    m_tabs.removeAt(at);
    if (t == m_current) {
        // Cleared first so that switchToTab() finds no old tab and does not retire this one a
        // second time.
        m_current = nullptr;
        t->deactivate();
    }
    // True when the current tab stood last. If it was the one closed, its left neighbour takes
    // over. If an earlier one was closed, k - 1 is the current tab itself after moving down: with
    // A, B, C, current C and A closed, k is 2 and index 1 is C, so nothing switches. Otherwise a
    // closed current tab is followed by the one that slid into its place: closing B of A, B, C
    // shows C.
    if (k == m_tabs.size())
        switchToTabAtIndex(k - 1);
    else if (!m_current)
        switchToTabAtIndex(k);
    update();
    // The tab is out of the list but still alive, so observers can use the object during the call.
    NotificationCenter::defaultCenter().post(tabkeys::KSPanefluxTabDidClose, tabObject(t));
    // The panel may be inside one of its own handlers (a key that closed
    // the tab): let it return before it goes.
    if (auto *ft = qobject_cast<KSGTab *>(t); ft && ft->table()) {
        ft->table()->disableNotifications();
        ft->table()->hide();
    }
    t->deleteLater();
}

void KSGTabView::removeTabAtIndex(int i)
{
    removeTab(tabAtIndex(i));
}

KSGTab *KSGTabView::makeNewTab()
{
    std::optional<QByteArray> path;
    FileSystemRef fs;
    auto *t = qobject_cast<KSGTab *>(m_current);
    // The new tab opens where the current panel is. From the drives list, a view tab or a tab
    // without a panel, path stays unset and a computer tab results.
    if (t && t->table() && t->table()->panelMode() != MyTableView::DrivesList) {
        path = t->table()->getRawPath();
        fs = t->table()->currentFileSystemRef();
    }
    return makeNewTab(path, fs);
}

KSGTab *KSGTabView::makeNewTab(const std::optional<QByteArray> &path, const FileSystemRef &fs)
{
    KSGTab *t = addTabWithTitle(QString());
    // A path with a file system lies inside it, and a path alone is a local folder. A file system
    // without a path is ignored and gives a computer tab.
    if (path && fs)
        t->makeArchiveTab(fs, fileNames::fileSystemPath(*path), nullptr);
    else if (path)
        t->makeDiskTab(nullptr, *path);
    else
        t->makeComputerTab(nullptr, std::nullopt);
    switchToTab(t);
    return t;
}

void KSGTabView::lockUnlockTab(int i)
{
    KSGAbstractTab *t = tabAtIndex(i);
    if (!t)
        return;
    if (t->isLocked())
        t->unlock();
    else
        t->lock();
    update();
}

void KSGTabView::closeTab(int i)
{
    // The last tab cannot be closed from the menu.
    if (m_tabs.size() > 1)
        removeTabAtIndex(i);
}

void KSGTabView::copyPath(int i)
{
    KSGAbstractTab *t = tabAtIndex(i);
    if (!t || !t->representedObject().isLocalPath())
        return;
    auto *data = new QMimeData;
    data->setText(fileNames::textNaming(*t->representedObject().path));
    // The clipboard takes ownership of the data.
    QApplication::clipboard()->setMimeData(data);
}

void KSGTabView::saveToKey(const QString &key, UserDefaults &defaults)
{
    QVariantList set;
    for (KSGAbstractTab *t : m_tabs)
        if (std::optional<QVariantMap> d = t->dictionary())
            set << *d;
    // Records the restore refused stay stored after the tabs.
    set << refusedTabRecords(defaults.objectForKey(key));
    // The position of the current tab goes last, after the records.
    set << indexOfTab(m_current);
    defaults.setObject(key, set);
}

void KSGTabView::restoreFromKey(const QString &key, int amount, const UserDefaults &defaults)
{
    const RestorePlan plan = planRestore(defaults.objectForKey(key), amount);
    // With nothing stored, the tabs already in the bar stay.
    if (plan.stored) {
        const QList<KSGAbstractTab *> old = m_tabs;
        m_tabs.clear();
        m_current = nullptr;
        // All the old panels are silenced before the first is deleted, so that none reacts while
        // its neighbours go.
        for (KSGAbstractTab *t : old)
            if (auto *ft = qobject_cast<KSGTab *>(t); ft && ft->table())
                ft->table()->disableNotifications();
        qDeleteAll(old);
        for (const SavedTab &s : plan.tabs)
            appendTab(new KSGTab(this, s, nullptr));
        if (plan.tabs.isEmpty())
            appendTab(new KSGTab(this, QString()));
    }
    if (m_tabs.isEmpty())
        appendTab(new KSGTab(this, QString()));
    // An index past the end, for instance when fewer tabs came back than were saved, falls back to
    // the first tab.
    setCurrentTabAtIndex(plan.currentIndex < m_tabs.size() ? plan.currentIndex : 0);
    if (plan.tabs.isEmpty())
        if (auto *t = qobject_cast<KSGTab *>(m_current))
            t->makeComputerTab(nullptr, std::nullopt);
    if (m_current) {
        // Activated directly and not through switchToTab(), so no tab notification is posted and
        // currentTabChanged is not emitted. The other tabs stay without a panel until they are
        // chosen.
        m_current->activate();
        connectPanel(m_current);
    }
    update();
}

void KSGTabView::closeTabsOnFileSystem(const KSFileSystemProtocol *fs)
{
    // Local tabs have a null file system, so a null argument would match each of them and close
    // them.
    if (!fs)
        return;
    // The size is tested on each round because removeTab() shrinks the list; the loop stops when
    // one tab is left.
    for (int i = 0; i < m_tabs.size() && m_tabs.size() > 1;) {
        KSGAbstractTab *t = m_tabs.at(i);
        if (t != m_current && t->representedObject().fs.get() == fs)
            removeTab(t); // the tab that moves into its place is looked at next
        else
            ++i;
    }
}

void KSGTabView::closeTabsOnVolume(const QByteArray &devicePath)
{
    for (int i = 0; i < m_tabs.size() && m_tabs.size() > 1;) {
        KSGAbstractTab *t = m_tabs.at(i);
        const TabLocation &loc = t->representedObject();
        // Only local paths are compared: the path of a tab inside a file system belongs to that
        // file system and says nothing about a volume.
        if (t != m_current && loc.isLocalPath() && isPathOnVolume(*loc.path, devicePath))
            removeTab(t);
        else
            ++i;
    }
}

void KSGTabView::checkForObjects(const Notification &n)
{
    if (n.name == keys::PanefluxUnmountFTP) {
        const FileSystemRef fs = n.object.value<FileSystemRef>();
        closeTabsOnFileSystem(fs.get());
    } else if (n.name == VolumeWatcher::DidUnmount) {
        closeTabsOnVolume(fileNames::pathOf(n.userInfo.value(VolumeWatcher::DevicePath)));
    }
}

void KSGTabView::connectPanel(KSGAbstractTab *t)
{
    // Only the current tab's panel is followed. Without this, panels of tabs left behind would go
    // on triggering updates, and a return to a tab would connect it twice.
    disconnect(m_locationConnection);
    auto *ft = qobject_cast<KSGTab *>(t);
    if (ft && ft->table())
        m_locationConnection = connect(ft->table(), &MyTableView::locationChanged, this, [this] {
            updatePathBar();
            update(); // the title may have changed
        });
    updatePathBar();
}

void KSGTabView::updatePathBar()
{
    if (!m_pathBar)
        return;
    // A file tab that has no panel yet shows its title in the path bar, as a view tab does.
    if (MyTableView *p = currentPanel())
        m_pathBar->setSelectedObject(pathSourceForPanel(*p));
    else if (m_current)
        m_pathBar->setSelectedObject(std::make_shared<KSStringSource>(m_current->title()));
}

double KSGTabView::tabWidth() const
{
    return TabGeometry::tabWidth(width(), numberOfTabs());
}

// ---- Drawing --------------------------------------------------------------------

void KSGTabView::paintTab(QPainter &p, int i, double width)
{
    KSGAbstractTab *t = m_tabs.at(i);
    const int n = numberOfTabs();
    const TabGeometry::TabParts parts = TabGeometry::partsOf(i, width, height(), n);
    // The outline grows up from the baseline (the bar's bottom - 1).
    const double base = height() - 1;
    const double H = parts.H, W = parts.W, x0 = parts.x0;
    // The sides rise straight for H / 1.3 and the rest is the rounded shoulder. In a bar 22 high
    // base is 21, so an H of 13 puts the shoulder at 11 and the top at 8.
    const double shoulder = base - H / 1.3;
    const double top = base - H;
    const bool current = t == m_current;

    // The tab's shape from a bottom line up: sides, rounded shoulders, top.
    const auto shape = [&](double bottom) {
        QPainterPath path;
        path.moveTo(x0, bottom);
        path.lineTo(x0, shoulder);
        path.quadTo(x0, top, x0 + 6, top);
        // The top is W wide with 6 on either side for the curves, so the whole tab spans W + 12
        // from x0.
        path.lineTo(x0 + W + 6, top);
        path.quadTo(x0 + W + 12, top, x0 + W + 12, shoulder);
        path.lineTo(x0 + W + 12, bottom);
        return path;
    };
    const QPainterPath outline = shape(base);

    // A locked tab's title is white: its tab is filled dark enough for
    // white text to read (at least 4.5:1), current or not.
    const bool locked = t->isLocked();
    if (locked) {
        // Filling uses a closed copy; the outline itself stays open because the current tab's
        // stroke below must not have a line along its bottom.
        QPainterPath fill = outline;
        fill.closeSubpath();
        p.fillPath(fill, current && isActiveWindow() ? QColor(0, 72, 168) : QColor(52, 72, 110));
    }
    if (current) {
        if (isActiveWindow() && !locked) {
            QPainterPath fill = outline;
            fill.closeSubpath();
            p.fillPath(fill, QColor::fromRgbF(0, 0.5f, 1.0f, 0.4f));
        }
        // One line runs along the baseline, up and over the tab and on to the bar's right edge, so
        // the current tab looks open to the content beneath it.
        QPainterPath stroke;
        stroke.moveTo(0, base);
        stroke.lineTo(x0, base);
        stroke.connectPath(outline);
        stroke.lineTo(this->width(), base);
        p.setPen(QPen(Qt::black, 0.5));
        p.drawPath(stroke);
    } else {
        QPainterPath fill = outline;
        fill.closeSubpath();
        if (!locked)
            p.fillPath(fill, QColor::fromRgbF(0, 0, 0, 0.2f));
        p.setPen(QPen(Qt::black, 0.5));
        p.drawPath(fill);
    }

    // The gloss over the upper part of the tab (fainter on a locked tab,
    // where it would wash out the white title).
    QPainterPath gloss = shape(base - H / 1.7);
    gloss.closeSubpath();
    p.fillPath(gloss, QColor::fromRgbF(1, 1, 1, locked ? 0.12f : 0.4f));

    // Title, cut at the tail.
    const QFontMetricsF fm(font());
    const QString title = TabGeometry::truncateInTail(
        parts.titleWidth, t->title(), [&fm](const QString &s) { return fm.horizontalAdvance(s); });
    p.setPen(t->isLocked() ? Qt::white : Qt::black);
    // Leaves 3 pixels between the lowest descender and the baseline.
    const double textBase = base - 1 - fm.descent() - 2;
    p.drawText(QPointF(parts.titleX, textBase), title);

    // The close button (or the tab's picture) at the left end.
    if (parts.closeImage || !t->image().isNull()) {
        if (!t->image().isNull()) {
            t->image().paint(&p, QRect(int(x0 + 6), int(base - 3 - 12), 12, 12));
        } else {
            // Drawn dark only while the pointer is over the button that was pressed;
            // mouseMoveEvent() clears m_isPressed when it leaves.
            const bool pressed = m_isPressed && m_tabNumber == i;
            const QRectF r(x0 + 5, base - 1 - 13, 12, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(pressed ? QColor(60, 60, 60, 200) : QColor(0, 0, 0, 70));
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            p.setPen(QPen(Qt::white, 1.4));
            const QPointF c = r.center();
            p.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
            p.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
            p.setBrush(Qt::NoBrush);
        }
    }
}

void KSGTabView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = tabWidth();
    // The current tab last, so its baseline runs over its neighbours.
    for (int i = 0; i < numberOfTabs(); ++i)
        if (m_tabs.at(i) != m_current)
            paintTab(p, i, w);
    if (const int c = indexOfTab(m_current); c >= 0)
        paintTab(p, c, w);
}

void KSGTabView::changeEvent(QEvent *event)
{
    // The fill of the current tab depends on whether the window is active, so the bar is redrawn
    // when that changes.
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

// ---- Mouse ----------------------------------------------------------------------

void KSGTabView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double x = event->position().x();
    const double w = tabWidth();
    const int i = TabGeometry::tabIndexAt(x, w, numberOfTabs());
    // -1 means that no close button is being held; the move and release handlers do nothing in
    // that state.
    m_tabNumber = -1;
    if (i < 0)
        return;
    // With a single tab the spot counts as part of the tab, so a click there only selects it.
    if (numberOfTabs() > 1 && TabGeometry::isOnCloseButton(x, i, w)) {
        const double left = TabGeometry::tabLeft(i, w);
        m_tabNumber = i;
        // The button's area for the rest of the press; in a bar 22 high it reaches from y 3 to 15.
        // Only the horizontal position was tested for the press itself.
        m_buttonRect = QRectF(left + 5, 3, 12, height() - 10);
        m_isPressed = true;
        update();
        return;
    }
    // A click on the tab that is already current does not switch, but it still gives the focus to
    // the tab's panel.
    makeFirstResponderTab(switchToTabAtIndex(i));
}

bool KSGTabView::insideButton(const QPointF &p) const
{
    return p.x() > m_buttonRect.left() && p.x() < m_buttonRect.right() && p.y() > m_buttonRect.top()
        && p.y() < m_buttonRect.bottom();
}

void KSGTabView::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking is off, so moves arrive only while a button is held down.
    if (m_tabNumber < 0)
        return;
    const bool inside = insideButton(event->position());
    if (inside != m_isPressed) {
        m_isPressed = inside;
        update();
    }
}

void KSGTabView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tabNumber < 0)
        return;
    const int i = m_tabNumber;
    const bool inside = insideButton(event->position());
    // The press is forgotten before the tab is removed, because removal shifts the indexes and
    // m_tabNumber would then name another tab.
    m_tabNumber = -1;
    m_isPressed = false;
    update();
    // Closing waits for the release, so dragging off the button cancels it. The count is tested
    // again because tabs may have gone since the press, for instance through an unmount.
    if (inside && numberOfTabs() > 1)
        removeTabAtIndex(i);
}

void KSGTabView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int i = TabGeometry::tabIndexAt(event->position().x(), tabWidth(), numberOfTabs());
    // The second press of two quick clicks arrives here and not in mousePressEvent(). On a tab it
    // is handed on as an ordinary press, so fast clicks on close buttons all count; only a left
    // double click on the empty part opens a new tab.
    if (i >= 0 || event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    m_tabNumber = -1;
    if (KSGTab *t = makeNewTab())
        makeFirstResponderTab(t);
}

// Builds a new menu that the caller must delete. Beyond the tabs it offers only a new tab.
QMenu *KSGTabView::menuForPosition(double x)
{
    auto *menu = new QMenu(tr("Tab Menu"));
    const int i = TabGeometry::tabIndexAt(x, tabWidth(), numberOfTabs());
    if (i < 0) {
        menu->addAction(tr("<None>"))->setEnabled(false);
        connect(menu->addAction(tr("  New Tab")), &QAction::triggered, this, [this] { makeNewTab(); });
        return menu;
    }
    KSGAbstractTab *t = m_tabs.at(i);
    menu->addAction(t->title())->setEnabled(false);
    connect(menu->addAction(tr("  New Tab")), &QAction::triggered, this, [this] { makeNewTab(); });
    menu->addSeparator();
    if (numberOfTabs() > 1) {
        QAction *close = menu->addAction(tr("  Close Tab"));
        close->setData(i);
        connect(close, &QAction::triggered, this, [this, i] { closeTab(i); });
    }
    QAction *lock = menu->addAction(tr("  Locked Tab"));
    lock->setCheckable(true);
    lock->setChecked(t->isLocked());
    lock->setData(i);
    // The handler goes by the tab's own lock state and not by the check mark, which Qt has already
    // flipped when triggered is emitted.
    connect(lock, &QAction::triggered, this, [this, i] { lockUnlockTab(i); });
    menu->addSeparator();
    connect(menu->addAction(tr("Copy Path To Clipboard")), &QAction::triggered, this, [this, i] { copyPath(i); });
    return menu;
}

void KSGTabView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = menuForPosition(event->pos().x());
    // popup() returns while the menu is still open, so the menu has to delete itself once it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace pf
