/*
 * Keeps the labels, lock and spinner of one side in step with the table view it currently follows.
 * A tab change or setPanel leads to followPanel, which moves the signal connections to the new
 * view and then reads its present state. Requests go the other way: path bar choices end in the
 * main window's displayLocation with this side's tabs as the destination. The main window is
 * looked up at each use, so those actions do nothing while the side sits in some other window.
 */
#include "browsepanel.h"

#include "app/ui/deferredicon.h"

#include "app/ui/pfwindow.h"
#include "app/ui/sharedcells.h"
#include "services/ui/sidetabs.h"
#include "app/ui/spinview.h"
#include "panels/ui/pathbar.h"
#include "base/filenames.h"
#include "base/places.h"
#include "panels/extensions.h"
#include "panels/ui/mytableview.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace pf {

namespace {
// Stores the number as a dynamic property, which event() reads back to choose a tool tip.
void tag(QWidget *w, int t)
{
    w->setProperty("tag", t);
}

} // namespace

// The fallback TabbedSide is built from m_pathBar, so that field must stay declared before m_tabs:
// members are initialised in declaration order, whatever the order written here.
BrowsePanel::BrowsePanel(QWidget *parent, SideTabs *tabs)
    : QFrame(parent),
      m_pathBar(new KSPathControl(this)),
      m_tabs(tabs ? tabs : new TabbedSide(m_pathBar)),
      m_driveButton(new QToolButton(this)),
      m_description(new QLabel(this)),
      m_lock(new QLabel(this)),
      m_spinner(new SpinView(this)),
      m_driveButtons(nullptr)
{
    setFrameShape(QFrame::NoFrame);
    // The drive-buttons bar is installed by the command road (setDriveButtonsView);
    // until then an empty row holds its place.
    m_driveButtons = new QWidget(this);
    m_path = m_pathBar;
    m_pathBar->setTarget([this](const PathSourceRef &source) {
        if (!source)
            return;
        // A local component or child is reached by its own bytes.
        if (!source->fs() && !source->localPath().isEmpty()) {
            if (PfWindow *w = mainWindow())
                w->displayLocation(nullptr, source->localPath(), m_tabs.get());
            return;
        }
        displayPathSource(source->path(), source->fs());
    });

    tag(m_driveButton, DriveButtonTag);
    tag(m_path, PathTag);
    tag(m_description, DescriptionTag);
    tag(m_spinner, SpinnerTag);
    tag(m_tabs->widget(), TabViewTag);
    tag(m_lock, LockTag);
    tag(m_driveButtons, DriveButtonsTag);

    m_driveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_driveButton->setAutoRaise(true);
    m_driveButton->setFocusPolicy(Qt::NoFocus);
    m_driveButton->setIcon(deferredIcon(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon));
    m_driveButton->setToolTip(toolTipForTag(DriveButtonTag));
    connect(m_driveButton, &QToolButton::clicked, this, &BrowsePanel::drive);

    // Ignored lets both shrink below their text's width, so a long path or description cannot
    // force the side wider. Their stretch of 1 in the rows below gives them the spare width.
    m_pathBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The lock's picture is made when the lock first shows (setLockShown).
    m_lock->setToolTip(tr("This folder cannot be changed"));
    m_lock->hide();
    m_driveButtons->hide();

    auto *header = new QHBoxLayout;
    header->setContentsMargins(2, 2, 6, 2);
    header->setSpacing(4);
    header->addWidget(m_driveButton);
    header->addWidget(m_path, 1);

    auto *status = new QHBoxLayout;
    status->setContentsMargins(6, 2, 6, 3);
    status->setSpacing(5);
    status->addWidget(m_lock);
    status->addWidget(m_description, 1);
    status->addWidget(m_spinner);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_driveButtons);
    layout->addWidget(m_tabs->widget(), 1);
    layout->addLayout(status);

    // m_table is cleared first because followPanel ends in showPath, which asks panel(): a
    // leftover override would label the drive button from the old tab's view. Listeners of
    // panelChanged find the side already updated.
    m_tabs->setCurrentTabObserver([this] {
        m_table = nullptr;
        followPanel(m_tabs->panel());
        Q_EMIT panelChanged();
    });
    followPanel(m_tabs->panel());
}

// Members such as m_tabs are destroyed before QObject would drop the connections itself, so they
// are cut here to keep a late signal from a view from reaching a half-destroyed side.
BrowsePanel::~BrowsePanel()
{
    for (const auto &c : m_panelConnections)
        disconnect(c);
}

PfWindow *BrowsePanel::mainWindow() const
{
    return qobject_cast<PfWindow *>(window());
}

// m_table is a QPointer, so once the view set by setPanel is deleted the answer falls back to the
// current tab's view.
MyTableView *BrowsePanel::panel() const
{
    if (m_table)
        return m_table;
    return m_tabs->panel();
}

void BrowsePanel::setPanel(MyTableView *panel)
{
    m_table = panel;
    followPanel(panel);
}

QWidget *BrowsePanel::responderView() const
{
    return m_tabs->responderView();
}

void BrowsePanel::setDriveButtonsView(QWidget *bar)
{
    if (!bar || bar == m_driveButtons)
        return;
    // isHidden() gives the state that was asked for even while the window is not on screen, when
    // isVisible() would be false for an expanded bar too. The new bar takes over that state.
    const bool shown = !m_driveButtons->isHidden();
    tag(bar, DriveButtonsTag);
    // The layout hands back the item it held the old bar in: ours to free.
    delete static_cast<QVBoxLayout *>(layout())->replaceWidget(m_driveButtons, bar);
    // The old bar is destroyed, so a pointer obtained earlier from driveButtonsView() must not be
    // kept across this call.
    delete m_driveButtons;
    m_driveButtons = bar;
    bar->setVisible(shown);
}

void BrowsePanel::setPathBar(QWidget *bar)
{
    if (!bar || bar == m_path)
        return;
    tag(bar, PathTag);
    // Item 0 is the header row because the constructor adds it first; changing that order breaks
    // this lookup. Unlike the drive-buttons bar, the old path bar is just hidden, since m_pathBar
    // still points to it.
    delete layout()->itemAt(0)->layout()->replaceWidget(m_path, bar);
    m_path->hide();
    m_path = bar;
}

void BrowsePanel::setDriveButtonsCollapsed(bool collapsed)
{
    m_driveButtons->setVisible(!collapsed);
}

// Following the same view again is a no-op. Otherwise the old connections go first, so a view in a
// background tab cannot overwrite this side's status row.
void BrowsePanel::followPanel(MyTableView *p)
{
    if (p == m_followed)
        return;
    for (const auto &c : m_panelConnections)
        disconnect(c);
    m_panelConnections.clear();
    m_followed = p;
    if (!p)
        return;
    // The callback holds the view weakly and does nothing once it is gone. This runs again
    // whenever the side returns to a view after following another.
    NameColumn::install(p, [panel = QPointer<MyTableView>(p)](int row) {
        if (panel)
            panel->ejectRow(row);
    });
    m_panelConnections << connect(p, &MyTableView::statusTextChanged, m_description, &QLabel::setText);
    m_panelConnections << connect(p, &MyTableView::lockChanged, this, &BrowsePanel::setLockShown);
    m_panelConnections << connect(p, &MyTableView::spinnerChanged, this, [this](bool on) {
        on ? m_spinner->startAnimation() : m_spinner->stopAnimation();
    });
    m_panelConnections << connect(p, &MyTableView::locationChanged, this, &BrowsePanel::showPath);
    m_panelConnections << connect(p, &MyTableView::listingFinished, this, &BrowsePanel::showPath);
    // The signals report later changes, so the current values are fetched once here.
    m_description->setText(p->statusText());
    setLockShown(p->isLocked());
    showPath();
}

void BrowsePanel::setLockShown(bool shown)
{
    if (shown && m_lock->pixmap().isNull())
        m_lock->setPixmap(deferredIcon(QStringLiteral("object-locked"), QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    m_lock->setVisible(shown);
}

// Sets the drive button's text, not the path bar: the volume's name for a local folder, "Computer"
// for the drives list, otherwise the file system's identifier, or nothing when there is none.
void BrowsePanel::showPath()
{
    MyTableView *p = panel();
    if (!p)
        return;
    QString volume;
    switch (p->panelMode()) {
    case MyTableView::LocalFolder:
        volume = Places::volumeDisplayName(Places::volumeRootOf(p->getRawPath()));
        break;
    case MyTableView::DrivesList:
        volume = tr("Computer");
        break;
    default:
        if (KSFileSystemProtocol *fs = p->currentFileSystem())
            volume = fs->identifier();
        break;
    }
    m_driveButton->setText(volume);
}

// The path has a tip just for local folders. The description's tip repeats its whole text, which
// helps when the label is cut short.
QString BrowsePanel::toolTipForTag(int t) const
{
    switch (t) {
    case PathTag:
        if (MyTableView *p = panel(); p && p->panelMode() == MyTableView::LocalFolder)
            return correctPath(p->getRawPath());
        return {};
    case DriveButtonTag:
        return tr("Click to change current volume or view favorites");
    case DescriptionTag:
        return m_description->text();
    default:
        return {};
    }
}

bool BrowsePanel::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(e);
        for (QWidget *w : {static_cast<QWidget *>(m_path), static_cast<QWidget *>(m_description)}) {
            // Both widgets are direct children, so their geometry and the event position share the
            // side's coordinates. The event counts as handled even when the tip is empty, which
            // hides one still showing.
            if (w->geometry().contains(he->pos())) {
                const QString tip = toolTipForTag(w->property("tag").toInt());
                if (tip.isEmpty())
                    QToolTip::hideText();
                else
                    QToolTip::showText(he->globalPos(), tip, this);
                return true;
            }
        }
    }
    return QFrame::event(e);
}

void BrowsePanel::becomeKeyWindow()
{
    m_tabs->becomeKeyWindow();
}

void BrowsePanel::drive()
{
    // A tab without a file panel cannot show the drives, so a new tab is opened and the remaining
    // steps are skipped.
    if (!m_tabs->currentIsFileTab()) {
        m_tabs->makeNewTab(QByteArray(), nullptr);
        return;
    }
    MyTableView *p = m_tabs->panel();
    if (!p || p->panelMode() == MyTableView::DrivesList)
        return;
    // Read before showDrives() changes the mode. The first row is selected just when coming from a
    // local folder and the list already has rows.
    const bool wasLocal = p->panelMode() == MyTableView::LocalFolder;
    p->showDrives();
    if (wasLocal && p->rowCount() > 0)
        p->selectRow(0, false);
    if (PfWindow *w = mainWindow())
        w->setCurrentPanel(p);
    p->setFocus(Qt::OtherFocusReason);
}

void BrowsePanel::displayPathSource(const QString &path, const FileSystemRef &fs)
{
    PfWindow *w = mainWindow();
    if (!w)
        return;
    // The bar shows the panel's folder as display text: a component of it
    // is reached by the folder's own bytes, never by decoding that text.
    if (!fs) {
        MyTableView *p = m_tabs->panel();
        if (p && p->panelMode() == MyTableView::LocalFolder) {
            // With the panel in /home/a/b, choosing "/home/a" looks for the ancestor displayed
            // that way and opens it by its bytes. Without a match, or when the panel is not in a
            // local folder, the text itself is used below.
            const QByteArray raw = fileNames::ancestorShownAs(p->getRawPath(), path);
            if (!raw.isEmpty()) {
                w->displayLocation(nullptr, raw, m_tabs.get());
                return;
            }
        }
    }
    w->displayLocation(fs, path, m_tabs.get());
}

// Returning true tells Qt the key is dealt with, so focus does not wander among the side's
// controls. The direction is ignored because both lead to the other side.
bool BrowsePanel::focusNextPrevChild(bool)
{
    // Tab in a side switches to the other side.
    if (PfWindow *w = mainWindow()) {
        w->toggleActivePanel();
        return true;
    }
    return false;
}

void BrowsePanel::keyPressEvent(QKeyEvent *e)
{
    // Qt sends Tab with Control or Alt held here instead of to focusNextPrevChild, so the switch
    // is needed in both places.
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        if (PfWindow *w = mainWindow())
            w->toggleActivePanel();
    } else if (PfWindow *w = mainWindow()) {
        // A greyed command's key says why it does nothing.
        w->performRefusedCommandKey(e);
    }
    // Other keys that reach the side are dropped.
    e->accept();
}

} // namespace pf
