/*
 * Applies the stored colours, stripes, date format and row geometry to one file panel, and applies
 * most of them again when a notification announces a change. attach() creates the controller as a
 * child of the panel, and of() finds it again by searching the panel's children, so no separate
 * table of controllers is kept. The date format takes two paths: a delegate draws the date column
 * with it, and the panel's column fitting reads it back through dateFormat() to measure the same
 * texts.
 */
#include "panelappearancecontroller.h"

#include <QHeaderView>

#include "ksgtab.h"
#include "mytableview.h"

#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/keys.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QStyledItemDelegate>

namespace pf {

namespace {

// The preferences' date style: 0 numeric, 1 with month names.
const QString kDateFormat = QStringLiteral("PanefluxDateFormat");

// The date column written with the user's format.
class DateFormatDelegate : public QStyledItemDelegate {
public:
    DateFormatDelegate(const QString &format, QObject *parent) : QStyledItemDelegate(parent) { setFormat(format); }
    void setFormat(const QString &f)
    {
        // Both formats are set together, since initStyleOption() compares them to tell whether a
        // shorter form exists.
        m_format = f;
        m_dayFormat = PanelAppearance::dateOnlyFormat(f);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class runs first because it fills in the text, font and widget that the lines
        // below read or replace.
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        const QDateTime d = index.data(Qt::EditRole).toDateTime();
        // An item without a valid date keeps the text that the base class took from the model.
        if (!d.isValid())
            return;
        const QDateTime local = d.toLocalTime();
        option->text = QLocale().toString(local, m_format);
        // A column too narrow for the whole date shows the day whole
        // rather than a date cut in its middle.
        if (m_dayFormat != m_format && option->rect.width() > 0) {
            const QWidget *w = option->widget;
            // With a style margin of 2 this is 2 * (2 + 1) = 6 pixels, so a 100 pixel text needs
            // 106 and a 104 pixel column shows the day only. MyTableView::cellPadding() adds 12
            // more to the same sum, so a column fitted to a date has room for all of it.
            const int margins = 2 * ((w ? w->style() : QApplication::style())->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1);
            if (option->fontMetrics.horizontalAdvance(option->text) + margins > option->rect.width())
                option->text = QLocale().toString(local, m_dayFormat);
        }
    }

private:
    QString m_format;
    QString m_dayFormat;
};

} // namespace

PanelAppearanceController *PanelAppearanceController::attach(MyTableView *panel, KSGTab *tab)
{
    if (!panel)
        return nullptr;
    // A second call returns the existing controller unchanged; its tab argument is then ignored
    // and no settings are applied again.
    if (PanelAppearanceController *c = of(panel))
        return c;
    auto *c = new PanelAppearanceController(panel, tab);
    c->setTint();
    c->setDateFormat();
    c->updateListMode(tab ? tab->listMode() : 1);
    return c;
}

PanelAppearanceController *PanelAppearanceController::of(const MyTableView *panel)
{
    // Only direct children are searched, which is where the constructor's parent argument puts the
    // controller.
    return panel ? panel->findChild<PanelAppearanceController *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The panel is the parent, so the controller is destroyed with it.
PanelAppearanceController::PanelAppearanceController(MyTableView *panel, KSGTab *tab)
    : QObject(panel), m_panel(panel), m_tab(tab)
{
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this, keys::PanefluxTableColorChanged, [this](const Notification &) { setTint(); });
    nc.addObserver(this, keys::PanefluxStrippedChanged, [this](const Notification &) { setStripped(); });
    nc.addObserver(this, keys::PanefluxDateFormatChanged, [this](const Notification &) { setDateFormat(); });
    nc.addObserver(this, keys::PanefluxShowsDate, [this](const Notification &n) {
        // The format goes first because setDateFormat() may refit the columns; rememberSizes()
        // then runs after that refit. Hiding the column skips the format but still has the sizes
        // remembered.
        if (n.object.toBool())
            setDateFormat();
        if (m_tab)
            m_tab->rememberSizes();
    });
}

void PanelAppearanceController::setTint()
{
    if (!m_panel)
        return;
    m_colors = PanelAppearance::readColors(UserDefaults::standard(), m_colors);
    // Starting from the panel's own palette keeps the roles not set here.
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Base, m_colors.background);
    // Stripes: the background a shade darker (lighter on dark backgrounds).
    pal.setColor(QPalette::AlternateBase, m_colors.background.lightnessF() > 0.5 ? m_colors.background.darker(107)
                                                                                  : m_colors.background.lighter(130));
    pal.setColor(QPalette::Text, m_colors.text);
    m_panel->setPalette(pal);
    m_panel->setSelectionColor(m_colors.selection);
    m_panel->viewport()->update();
}

void PanelAppearanceController::setStripped()
{
    // The flip is held in the member only; the next updateListMode() replaces it with the stored
    // setting through checkStripedMode().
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

void PanelAppearanceController::setDateFormat()
{
    const UserDefaults &d = UserDefaults::standard();
    if (!m_panel)
        return;
    // A format of the user's own wins; otherwise the preferences' choice:
    // numeric (31.12.24 14:05) or with month names (31 December 2024 14:05).
    if (d.contains(appearancekeys::NSShortTimeDateFormatString))
        m_dateFormat = d.stringForKey(appearancekeys::NSShortTimeDateFormatString);
    else if (d.integerForKey(kDateFormat, 0) == 1)
        m_dateFormat = QStringLiteral("d MMMM yyyy HH:mm");
    else
        m_dateFormat = QStringLiteral("dd.MM.yy HH:mm");
    // DateFormatDelegate has no Q_OBJECT, hence dynamic_cast rather than qobject_cast. The first
    // call finds no such delegate and installs one, owned by the controller because the view takes
    // no ownership; later calls change it in place and may refit the columns. m_dateFormat must be
    // set before that refit, since fittingWidth() reads it through of().
    auto *delegate = dynamic_cast<DateFormatDelegate *>(m_panel->itemDelegateForColumn(MyTableView::DateColumn));
    if (delegate)
        delegate->setFormat(m_dateFormat);
    else
        m_panel->setItemDelegateForColumn(MyTableView::DateColumn, new DateFormatDelegate(m_dateFormat, this));
    // A new format (month names) has dates of another width: the columns
    // fit them, as after a font change. Laid-out panels only.
    if (delegate && m_panel->width() > 0 && m_panel->header()->sectionResizeMode(MyTableView::NameColumn) == QHeaderView::Interactive)
        m_panel->fitColumns();
    m_panel->viewport()->update();
}

void PanelAppearanceController::updateListMode(int listMode)
{
    m_listMode = listMode;
    if (!m_panel)
        return;
    // A row height of 24 gives an icon of 20; heights below 12 all give the minimum of 8.
    const PanelAppearance::ListModeGeometry g =
        PanelAppearance::geometryFor(listMode, PanelAppearance::iconSize(UserDefaults::standard()));
    // A row is as high as its icon plus the cell's margins.
    const int icon = qMax(8, g.rowHeight - 4);
    // The QTreeView version is called on purpose: MyTableView::setIconSize() would also write the
    // size to the preferences, and a list mode's size is not the user's choice.
    m_panel->QTreeView::setIconSize(QSize(icon, icon));
    m_panel->setIndentation(g.indentation);
    m_panel->setListMode(listMode);
    checkStripedMode();
    // The rows are laid out last, once icon size, indentation and mode are all in place.
    m_panel->doItemsLayout();
}

} // namespace pf
