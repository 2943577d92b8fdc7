#include "panelappearancecontroller.h"

#include "ksgtab.h"
#include "mytableview.h"
#include "panelitemmodel.h"

#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/keys.h"

#include <QHeaderView>

namespace pf {

PanelAppearanceController *PanelAppearanceController::attach(MyTableView *panel, KSGTab *tab)
{
    if (!panel)
        return nullptr;
    if (PanelAppearanceController *c = of(panel))
        return c;
    auto *c = new PanelAppearanceController(panel, tab);
    c->setTint();
    c->checkStripedMode();
    c->setDateFormat();
    UserDefaults &d = UserDefaults::standard();
    c->showsDate(d.boolForKey(keys::PanefluxShowsDate, true));
    c->showsKind(d.boolForKey(keys::PanefluxShowsKind, true));
    c->updateListMode(tab ? tab->listMode() : 1);
    return c;
}

PanelAppearanceController *PanelAppearanceController::of(const MyTableView *panel)
{
    return panel ? panel->findChild<PanelAppearanceController *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

PanelAppearanceController::PanelAppearanceController(MyTableView *panel, KSGTab *tab)
    : QObject(panel), m_panel(panel), m_tab(tab)
{
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this, keys::PanefluxTableColorChanged, [this](const Notification &) { setTint(); });
    nc.addObserver(this, keys::PanefluxStrippedChanged, [this](const Notification &) { setStripped(); });
    nc.addObserver(this, keys::PanefluxDateFormatChanged, [this](const Notification &) { setDateTimeMode(); });
    nc.addObserver(this, keys::PanefluxShowsDate, [this](const Notification &n) { showsDate(n.object.toBool()); });
    nc.addObserver(this, keys::PanefluxShowsKind, [this](const Notification &n) { showsKind(n.object.toBool()); });
}

void PanelAppearanceController::setTint()
{
    if (!m_panel)
        return;
    m_colors = PanelAppearance::readColors(UserDefaults::standard(), m_colors);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Base, m_colors.background);
    // Stripes: the background a shade darker (or lighter on dark backgrounds).
    pal.setColor(QPalette::AlternateBase,
                 m_colors.background.lightnessF() > 0.5 ? m_colors.background.darker(106) : m_colors.background.lighter(130));
    pal.setColor(QPalette::Text, m_colors.text);
    m_panel->setPalette(pal);
    m_panel->itemModel()->setMarkColour(m_colors.selection, !m_panel->isNativeSelection());
    m_panel->viewport()->update();
}

void PanelAppearanceController::setStripped()
{
    m_striped = !m_striped;
    if (m_panel) {
        m_panel->setAlternatingRowColors(m_striped);
        m_panel->viewport()->update();
    }
}

void PanelAppearanceController::checkStripedMode()
{
    m_striped = PanelAppearance::stripedRows(UserDefaults::standard());
    if (m_panel)
        m_panel->setAlternatingRowColors(m_striped);
}

void PanelAppearanceController::setDateTimeMode()
{
    if (!m_panel)
        return;
    const UserDefaults &d = UserDefaults::standard();
    if (!d.contains(appearancekeys::PanefluxSelectionType))
        return;
    m_panel->setNativeSelection(!d.boolForKey(appearancekeys::PanefluxSelectionType, false));
    m_panel->itemModel()->setMarkColour(m_colors.selection, !m_panel->isNativeSelection());
    m_panel->viewport()->update();
}

void PanelAppearanceController::showColumn(int column, bool shown)
{
    if (!m_panel)
        return;
    QHeaderView *h = m_panel->header();
    if (h->isSectionHidden(column) == !shown)
        return;
    h->setSectionHidden(column, !shown);
    if (shown && h->sectionSize(column) < 20)
        h->resizeSection(column, 110);
    if (m_tab)
        m_tab->rememberSizes();
}

void PanelAppearanceController::showsDate(bool shown)
{
    showColumn(PanelItemModel::DateColumn, shown);
    if (shown)
        setDateFormat();
}

void PanelAppearanceController::showsKind(bool shown)
{
    showColumn(PanelItemModel::KindColumn, shown);
}

void PanelAppearanceController::setDateFormat()
{
    const UserDefaults &d = UserDefaults::standard();
    if (!m_panel || !d.contains(appearancekeys::NSShortTimeDateFormatString))
        return;
    m_panel->itemModel()->setDateFormat(d.stringForKey(appearancekeys::NSShortTimeDateFormatString));
    m_panel->viewport()->update();
}

void PanelAppearanceController::updateListMode(int listMode)
{
    m_listMode = listMode;
    if (!m_panel)
        return;
    const PanelAppearance::ListModeGeometry g =
        PanelAppearance::geometryFor(listMode, PanelAppearance::iconSize(UserDefaults::standard()));
    // The rows take the icon's height plus the cell's margins.
    const int icon = qMax(8, g.rowHeight - 4);
    m_panel->QTreeView::setIconSize(QSize(icon, icon));
    m_panel->setIndentation(g.indentation);
    checkStripedMode();
    m_panel->doItemsLayout();
}

} // namespace pf
