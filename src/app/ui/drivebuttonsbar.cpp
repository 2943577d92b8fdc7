/*
 * Keeps one button per entry of the shared drives menu in a side's bar, and opens or ejects the
 * place behind a button. When the menu reports a rebuild, the bar matches the entries to its
 * buttons by key, then lays them out for its current width. A click passes the button's record
 * through openPlaceInSide to the main window, which opens it in the side's tab view. The side's
 * own drive button shows the same shared actions, collected afresh at each opening.
 */
#include "drivebuttonsbar.h"

#include "app/ui/deferredicon.h"

#include "app/ui/browsepanel.h"
#include "app/ui/drivesmenu.h"
#include "app/ui/favoritesclass.h"
#include "app/ui/pfwindow.h"
#include "services/favourites.h"
#include "services/ui/sidetabs.h"
#include "panels/extensions.h"
#include "panels/filemimedata.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/panelservices.h"
#include "panels/ui/mytableview.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

namespace pf {

// ---- iTunesButton --------------------------------------------------------------

iTunesButton::iTunesButton(QWidget *parent) : GlassButton(parent)
{
    setIconSize(QSize(16, 16));
}

// ---- ButtonsView ---------------------------------------------------------------

ButtonsView::ButtonsView(BrowsePanel *side, QWidget *parent) : QWidget(parent), m_side(side)
{
    setObjectName(QStringLiteral("ButtonsView"));
    setProperty("tag", int(Tag));
    // The width is left to the parent, since sizeHint only repeats the current one; the height is
    // fixed by orderButtons from the layout for that width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_goUp = new QPushButton(this);
    m_goUp->setObjectName(QStringLiteral("GoUp"));
    m_goUp->setFocusPolicy(Qt::NoFocus);
    m_goUp->setIcon(deferredIcon(QStringLiteral("go-up"), QStyle::SP_FileDialogToParent));
    m_goUp->setIconSize(QSize(16, 16));
    m_goUp->setToolTip(tr("Go Up"));
    connect(m_goUp, &QPushButton::clicked, this, &ButtonsView::thirdButtonPressed);

    m_favorites = new QToolButton(this);
    m_favorites->setObjectName(QStringLiteral("Favorites"));
    m_favorites->setFocusPolicy(Qt::NoFocus);
    m_favorites->setIcon(deferredIcon(QStringLiteral("starred"), QStyle::SP_DirLinkIcon));
    m_favorites->setIconSize(QSize(16, 16));
    m_favorites->setToolTip(tr("Favorites"));
    m_favorites->setPopupMode(QToolButton::InstantPopup);
    m_favorites->setAcceptDrops(true);
    // Drags onto the button are handled in eventFilter, which saves a subclass; they arrive there
    // only because the button accepts drops.
    m_favorites->installEventFilter(this);
    auto *holder = new QMenu(m_favorites);
    m_favorites->setMenu(holder);
    // The favourites menu is made fresh for each opening, bound to this side's panel.
    connect(holder, &QMenu::aboutToShow, this, [this, holder] {
        holder->clear();
        QMenu *favs = FavoritesClass::sharedLoad(panel())->favoritesMenu(holder);
        const QList<QAction *> actions = favs->actions();
        // The actions move to the holder before the temporary menu is deleted, or those it owns
        // would be deleted with it. As the holder's own, they are freed by its clear() at the next
        // opening.
        for (QAction *a : actions)
            a->setParent(holder);
        holder->addActions(actions);
        delete favs;
    });
    connect(DrivesMenu::sharedInstance(), &DrivesMenu::rebuilt, this,
            [this] { addButtonsFromMenu(DrivesMenu::sharedInstance()); });
    // The menu may have been built before this bar existed, so the first fill does not wait for
    // the signal.
    addButtonsFromMenu(DrivesMenu::sharedInstance());
}

MyTableView *ButtonsView::panel() const
{
    // m_side is a QPointer, so this gives null once the side has been destroyed.
    return m_side ? m_side->panel() : nullptr;
}

void ButtonsView::addButtonsFromMenu(DrivesMenu *menu)
{
    QSet<QString> keys;
    const QList<TaggedMenuItem *> items = menu->items();
    for (TaggedMenuItem *item : items)
        keys.insert(item->data().toString());
    for (auto it = m_keyed.begin(); it != m_keyed.end();) {
        if (!keys.contains(it.key())) {
            // Deleted later, not now, because the rebuild could have been set off from this
            // button's own click.
            it.value()->deleteLater();
            it = m_keyed.erase(it);
        } else {
            ++it;
        }
    }
    // The hash has no order, so the list is built anew in menu order. If the menu goes from A, B,
    // C to A, D, C, then B is dropped, A and C keep their buttons, D gets a new one, and the list
    // reads A, D, C.
    m_items.clear();
    for (TaggedMenuItem *item : items) {
        const QString key = item->data().toString();
        iTunesButton *b = m_keyed.value(key);
        if (!b) {
            b = new iTunesButton(this);
            b->setText(item->text());
            b->setIcon(item->icon());
            const RowRecord &r = item->objTag();
            b->setToolTip(QStringLiteral("%1\n%2\n%3").arg(item->text(), r.kind, r.pathText()));
            if (r.canEject())
                b->enableEjectButton();
            connect(b, &GlassButton::clicked, this, [this, b] { buttonPressed(b); });
            connect(b, &iTunesButton::ejectClicked, this, [this, b] { ejectPressed(b); });
            m_keyed.insert(key, b);
            // A child added to a parent that is already visible stays hidden until it is shown.
            b->show();
        }
        // A kept button keeps its title, image and eject zone; its record follows.
        b->setRepresentedObject(item->objTag());
        m_items << b;
    }
    orderButtons();
}

DriveBarLayout ButtonsView::currentLayout() const
{
    return DriveBarLayout::compute(width(), int(m_items.size()), true);
}

void ButtonsView::orderButtons()
{
    const DriveBarLayout l = currentLayout();
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(l.items[i]);
    m_goUp->setGeometry(l.goUp);
    m_favorites->setGeometry(l.favorites);
    // This also runs from resizeEvent, and a new height causes another resize; the test ends that
    // round once the height fits.
    if (height() != l.height)
        setFixedHeight(l.height);
}

QSize ButtonsView::sizeHint() const
{
    return QSize(width(), currentLayout().height);
}

void ButtonsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    orderButtons();
}

void ButtonsView::buttonPressed(iTunesButton *button)
{
    if (button && m_side)
        openPlaceInSide(button->objTag(), m_side);
}

void ButtonsView::ejectPressed(iTunesButton *button)
{
    const RowRecord &r = button->objTag();
    // A mounted file system goes to the registry by its display name and never reaches the volume
    // eject below, even when no registry is installed.
    if (r.type == keys::TypeFileSystem) {
        if (PanelMountRegistry *registry = PanelServices::mountRegistry())
            registry->unmountFileSystem(r.displayName());
        return;
    }
    if (!r.canEject())
        return;
    // The result comes later, when this button or bar may be gone, so the callback captures
    // nothing and looks the window up again.
    asyncEjectVolumeAtPath(r.rawPath(), [](Result<void> result) {
        if (!result)
            if (PfWindow *w = PfWindow::sharedPfWindow())
                w->fireWarning(tr("Disk in use"));
    });
}

void ButtonsView::thirdButtonPressed()
{
    if (MyTableView *p = panel())
        p->goLevelUp();
}

bool ButtonsView::eventFilter(QObject *o, QEvent *e)
{
    if (o != m_favorites)
        return false;
    switch (e->type()) {
    case QEvent::DragEnter: {
        auto *d = static_cast<QDragEnterEvent *>(e);
        const QList<QByteArray> paths = FileMimeData::rawLocalPaths(d->mimeData());
        struct stat st {};
        // Only the first path counts. stat follows symbolic links, so a link to a folder is taken
        // as well, while a file or a missing path is refused.
        if (!paths.isEmpty() && ::stat(paths.first().constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            d->setDropAction(Qt::CopyAction);
            d->accept();
            m_dropHighlight = true;
            m_favorites->setDown(true);
        } else {
            d->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        m_dropHighlight = false;
        m_favorites->setDown(false);
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        m_dropHighlight = false;
        m_favorites->setDown(false);
        const QList<QByteArray> paths = FileMimeData::rawLocalPaths(d->mimeData());
        struct stat st {};
        // Checked again because the folder may have gone since the drag entered; in that case
        // nothing is added.
        if (paths.isEmpty() || ::stat(paths.first().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return true;
        FavoritesClass::sharedLoad()->addObject(Favourites::locationOfFolder(paths.first(), nullptr));
        d->setDropAction(Qt::CopyAction);
        d->accept();
        return true;
    }
    default:
        return false;
    }
}

// ---- Opening places and the drive button ---------------------------------------

void openPlaceInSide(const RowRecord &record, BrowsePanel *side)
{
    // Without a side or its main window, nothing happens.
    if (PfWindow *w = side ? side->mainWindow() : nullptr)
        w->activateMenuItem(record, side->tabView());
}

namespace {
// Held 0.7 s or pressed on its arrow, the drive button pops the menu up; a
// quick click keeps its own action (the drives list).
class DriveButtonHold : public QObject {
public:
    // The button is the parent, so this object lives exactly as long as the button unless deleted
    // earlier, and installDrives need not keep a pointer to it.
    explicit DriveButtonHold(QToolButton *button) : QObject(button), m_button(button)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(700);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A button that is no longer down after the delay, for instance because the pointer
            // was dragged off it, pops nothing up.
            if (m_button->isDown()) {
                // Released by hand first: showMenu returns only when the menu closes, and the
                // mouse release goes to the menu, so the button would stay down.
                m_button->setDown(false);
                m_button->showMenu();
            }
        });
        button->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(e);
            // The last 20 pixels count as the arrow: on a button 60 wide, a press at x = 41 opens
            // the menu and one at x = 40 does not. The press is swallowed, so neither the timer
            // nor a click follows.
            if (m->button() == Qt::LeftButton && m->position().x() > m_button->width() - 20) {
                m_button->showMenu();
                return true;
            }
            // Starts for any mouse button; a right press does not put the button down, so the test
            // at the timeout filters it out.
            m_timer.start();
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // A release within 700 ms stops the timer and still reaches the button, which then
            // clicks as usual.
            m_timer.stop();
        }
        return false;
    }

private:
    QToolButton *m_button;
    QTimer m_timer;
};
} // namespace

void installDrives(BrowsePanel *side)
{
    DrivesMenu *drives = DrivesMenu::sharedInstance();
    QToolButton *button = side->driveButton();
    button->setPopupMode(QToolButton::MenuButtonPopup);
    auto *holder = new QMenu(button);
    button->setMenu(holder);
    new DriveButtonHold(button);
    QObject::connect(holder, &QMenu::aboutToShow, holder, [drives, holder, button] {
        // Rebuilt before its actions are read, so the popup lists the places as they are at this
        // opening. Both sides share this menu, hence the sender button is set each time.
        drives->rebuild();
        drives->setSenderButton(button);
        holder->clear(); // the items belong to the shared menu and stay
        holder->addActions(drives->actions());
    });
    QObject::connect(holder, &QMenu::aboutToHide, holder, [side] {
        MyTableView *p = side->panel();
        if (!p)
            return;
        // Both panels are reset, this side's and then the opposite one, which is found by way of
        // this side's panel.
        p->resetFlags();
        if (PfWindow *w = side->mainWindow())
            if (auto *other = qobject_cast<MyTableView *>(w->oppositePanel(p)))
                other->resetFlags();
    });
    // The side is passed twice: as the side the bar acts on, and as the parent widget that owns
    // it.
    side->setDriveButtonsView(new ButtonsView(side, side));
}

} // namespace pf
