/*
 * Lays out a wrapping grid of place buttons, with Go Up pinned to the right edge. rebuild()
 * replaces the place buttons from the current volume list, then layoutButtons() positions them and
 * derives the strip's height from its width. The first show builds the buttons unless rebuild()
 * has already run; m_built records that and lets later mount notices through. Clicks reach the
 * window through m_side, a guarded pointer, so they do nothing once that side is gone.
 */
#include "drivebuttonsstrip.h"

#include "app/ui/browsepanel.h"
#include "app/ui/glasscells.h"
#include "app/ui/pfwindow.h"
#include "base/notificationcenter.h"
#include "base/places.h"
#include "panels/panelservices.h"
#include "panels/ui/mytableview.h"
#include "panels/volumewatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QStyle>

namespace pf {

namespace {
constexpr int kColumn = 80;  // one button per 80 points
constexpr int kRow = 22;     // button height and gap
constexpr int kMargin = 4;
} // namespace

DriveButtonsStrip::DriveButtonsStrip(BrowsePanel *side) : QWidget(side), m_side(side), m_up(new GlassButton(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolTip(tr("Go Up"));
    m_up->setFixedSize(23, 20);
    connect(m_up, &QAbstractButton::clicked, this, [this] {
        if (MyTableView *p = m_side ? m_side->panel() : nullptr)
            p->goLevelUp();
    });
    NotificationCenter &ws = NotificationCenter::workspaceCenter();
    for (const QString &name : {VolumeWatcher::DidMount, VolumeWatcher::DidUnmount})
        ws.addObserver(this, name, [this](const Notification &) {
            // A notice before the first build can be dropped, because showEvent() reads the volume
            // list afresh.
            if (m_built)
                rebuild();
        });
}

void DriveButtonsStrip::showEvent(QShowEvent *event)
{
    // Built when first shown: asking the desktop for its volumes never
    // delays the start of a window whose bars are hidden.
    if (!m_built)
        rebuild();
    QWidget::showEvent(event);
}

QStringList DriveButtonsStrip::paths() const
{
    QStringList list;
    for (GlassButton *b : m_buttons)
        list << b->property("path").toString();
    return list;
}

void DriveButtonsStrip::rebuild()
{
    m_built = true;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    QStringList places = Places::mountedLocalVolumePaths();
    // Home goes second: "/" and "/media/a" become "/", home, "/media/a". With no volumes the index
    // is 0, so the insert stays in range.
    places.insert(qMin(1, int(places.size())), QDir::homePath());
    PanelWorkspace *ws = PanelServices::workspace();
    for (const QString &path : places) {
        auto *b = new GlassButton(this);
        const bool home = path == QDir::homePath();
        const QString title = home ? tr("Home") : Places::volumeDisplayName(path);
        b->setText(title);
        b->setProperty("path", path);
        b->setIcon(QIcon::fromTheme(home ? QStringLiteral("user-home") : QStringLiteral("drive-harddisk"),
                                    style()->standardIcon(home ? QStyle::SP_DirHomeIcon : QStyle::SP_DriveHDIcon)));
        b->setToolTip(QStringLiteral("%1\n%2").arg(title, path));
        b->setEjectable(!home && path != QLatin1String("/") && ws && ws->isEjectable(path));
        connect(b, &QAbstractButton::clicked, this, [this, path] {
            PfWindow *w = m_side ? m_side->mainWindow() : nullptr;
            if (w)
                w->displayLocation(nullptr, path, m_side->tabView());
        });
        connect(b, &GlassButton::ejectClicked, this, [path] {
            if (PanelWorkspace *ws = PanelServices::workspace())
                ws->ejectVolume(path);
        });
        // A child added to a parent that is already visible stays hidden until shown explicitly.
        b->show();
        m_buttons << b;
    }
    layoutButtons();
    updateGeometry();
}

int DriveButtonsStrip::columnsFor(int width) const
{
    // Leaves room for Go Up: a width of 400 gives (400 - 8 - 27) / 80 = 4 columns. The minimum of
    // 1 keeps narrow strips from dividing by zero in the layout.
    return qMax(1, (width - 2 * kMargin - 27) / kColumn);
}

int DriveButtonsStrip::heightForWidth(int width) const
{
    // Rounds up: 9 buttons in 4 columns need (9 + 3) / 4 = 3 rows, so 70 high. With no buttons one
    // row remains for Go Up.
    const int rows = (int(m_buttons.size()) + columnsFor(width) - 1) / columnsFor(width);
    return qMax(1, rows) * kRow + kMargin;
}

QSize DriveButtonsStrip::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void DriveButtonsStrip::resizeEvent(QResizeEvent *)
{
    layoutButtons();
}

void DriveButtonsStrip::layoutButtons()
{
    const int columns = columnsFor(width());
    const int buttonWidth = kColumn - 4;
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(kMargin + (i % columns) * kColumn, kMargin / 2 + (i / columns) * kRow, buttonWidth, 20);
    m_up->move(width() - kMargin - m_up->width(), kMargin / 2);
    // Called from resizeEvent(), this may cause another resize, but the height depends on the
    // width alone, so the second pass sets the same value and it settles.
    setFixedHeight(heightForWidth(width()));
}

} // namespace pf
