// The file panel's columns: the widths that fit their texts, the widths
// below which they stop being readable, and the layout of both over the
// panel's width (ColumnLayout), kept apart from the rest of the panel.
#include "mytableview.h"

#include "columnsizing.h"
#include "panelappearancecontroller.h"
#include "panels/columnlayout.h"
#include "panels/keys.h"
#include "panels/panelappearance.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>

#include <vector>

namespace pf {

int MyTableView::textWidth(int column, const QString &dateFormat) const
{
    const QFontMetrics fm(font());
    // A bounded sample of the rows, so that a folder of a million items
    // costs what one of a thousand does: every row up to the limit,
    // otherwise rows spread evenly over the folder (the texts of a column
    // vary little in width across a folder).
    constexpr int Sample = 1000;
    const int rows = model() ? model()->rowCount() : 0;
    const int step = rows > Sample ? (rows + Sample - 1) / Sample : 1;
    int text = 0;
    for (int row = 0; row < rows; row += step) {
        const QModelIndex index = model()->index(row, column);
        QString shown;
        if (!dateFormat.isEmpty()) {
            const QDateTime d = index.data(Qt::EditRole).toDateTime();
            if (d.isValid())
                shown = QLocale().toString(d.toLocalTime(), dateFormat);
        } else {
            shown = index.data(Qt::DisplayRole).toString();
        }
        text = qMax(text, fm.horizontalAdvance(shown));
    }
    return text;
}

int MyTableView::cellPadding() const
{
    // The cell's margins (the style's text margin on both sides) and a
    // little air.
    return 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 12;
}

int MyTableView::fittingWidth(int column) const
{
    if (column == NameColumn) {
        // The names with their icon before them (and the gap after it).
        const int icon = iconSize().isValid() ? iconSize().width() + 8 : 8;
        return qMax(textWidth(column, QString()) + icon + cellPadding(), header()->sectionSizeHint(column));
    }
    // Dates are drawn in the panel's own format where it has one.
    const PanelAppearanceController *look = PanelAppearanceController::of(this);
    const QString format = column == DateColumn && look ? look->dateFormat() : QString();
    return qMax(textWidth(column, format) + cellPadding(), header()->sectionSizeHint(column));
}

int MyTableView::readableWidth(int column) const
{
    switch (column) {
    case NameColumn:
        // Names are read cut in their middle: ten wide letters still show
        // a long name's start and its end, which is what tells such names
        // apart, and leave a half-width panel room for the other columns.
        return qMax(QFontMetrics(font()).horizontalAdvance(QStringLiteral("MMMMMMMMMM")) + cellPadding(),
                    header()->sectionSizeHint(column));
    case DateColumn:
        // A date too narrow for its time is drawn without it.
        if (const PanelAppearanceController *look = PanelAppearanceController::of(this)) {
            const QString day = PanelAppearance::dateOnlyFormat(look->dateFormat());
            if (day != look->dateFormat())
                return qMax(textWidth(column, day) + cellPadding(), header()->sectionSizeHint(column));
        }
        return fittingWidth(column);
    case KindColumn:
        // Kinds are read cut, down to their header.
        return header()->sectionSizeHint(column);
    default:
        return fittingWidth(column);
    }
}

void MyTableView::setMode(int mode)
{
    const bool drivesChanged = (mode == DrivesList) != (m_mode == DrivesList);
    m_mode = mode;
    // The Size column holds free space in the drives list (fitted to the
    // volumes listed each time the list is made), sizes elsewhere.
    if ((drivesChanged || mode == DrivesList) && width() > 0 && header()->sectionResizeMode(NameColumn) == QHeaderView::Interactive)
        fitColumns();
}

void MyTableView::fitColumns()
{
    QHeaderView *h = header();
    // The width the rows are drawn in (no frame, no scroll bar).
    const int w = viewport()->width() > 0 ? viewport()->width() : width();
    h->setStretchLastSection(true);
    std::vector<ColumnLayout::Column> columns(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        h->setSectionResizeMode(c, QHeaderView::Interactive);
        ColumnLayout::Column &col = columns[c];
        col.hidden = h->isSectionHidden(c);
        if (m_columnSizing->userSized(c)) {
            col.user = h->sectionSize(c);
            continue;
        }
        col.fitting = fittingWidth(c);
        col.minimum = readableWidth(c);
    }
    const std::vector<int> widths = ColumnLayout::widths(w, columns);
    for (int c = 0; c < ColumnCount; ++c)
        if (!columns[c].user)
            h->resizeSection(c, widths[c]);
}

void MyTableView::keepColumnWidthsOf(const MyTableView &other)
{
    m_columnSizing->adopt(*other.m_columnSizing);
}

void MyTableView::setIconSize(int size)
{
    if (size <= 0)
        return;
    QTreeView::setIconSize(QSize(size, size));
    prefs::PanelIconSize.write(size);
}

} // namespace pf
