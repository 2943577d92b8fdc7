/*
 * Works out how a panel row should look and paints it in layers around the cells the caller draws.
 * drawRow() gathers the row's state from the panel into a RowLook; paintRow() then works from
 * that, the palette and the callback, which it calls once on either branch. Each layer saves and
 * restores the painter, so its pen and antialiasing don't leak into the cells.
 */
#include "labelpill.h"

#include "filelookup.h"
#include "mytableview.h"
#include "paneldragdrop.h"

#include "panels/panelappearance.h"
#include "panels/panelmodel.h"

#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleOptionViewItem>

namespace pf::LabelPill {

namespace {

// Both callers put yAt0 below yAt1, so the parameter grows upwards. Nine samples, 0 to 1 in steps
// of 1/8, approximate the shading, and Qt blends between them.
QLinearGradient shading(PanelAppearance::Shading s, double yAt0, double yAt1)
{
    QLinearGradient g(0, yAt0, 0, yAt1);
    g.setSpread(QGradient::PadSpread);
    constexpr int kStops = 8;
    for (int i = 0; i <= kStops; ++i) {
        const double t = double(i) / kStops;
        g.setColorAt(t, PanelAppearance::shadingColor(s, t));
    }
    return g;
}

} // namespace

void paintRow(QPainter *p, const RowLook &look, const QPalette &palette, const std::function<void()> &drawCells)
{
    const std::optional<PanelAppearance::Shading> labelled = PanelAppearance::shadingFor(look.colorKey);
    if (!look.dropTarget && !labelled) {
        drawCells();
    } else {
        const int y = look.row.y(), h = look.row.height();
        const int cx = look.name.x(), cw = look.name.width();
        const QRectF pill(cx + 1, y + 1, cw - 8, h - 2);
        QPainterPath path;
        path.addRoundedRect(pill, h / 2.0, h / 2.0);
        // A drop hides the label's own colour.
        const PanelAppearance::Shading s =
            look.dropTarget ? PanelAppearance::Shading::Gray : labelled.value_or(PanelAppearance::Shading::Gray);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (!look.selected) {
            p->save();
            p->setClipPath(path, Qt::IntersectClip);
            // The gradient overshoots the pill, so only its middle shows: with y 0 and h 20 it
            // runs from 37 up to -15, and the pill, from 19 to 1, takes about 0.35 to 0.69.
            p->fillPath(path, shading(s, y + 1 + 2.0 * (h - 2), y + 1 - 16));
            p->restore();
        }
        p->restore();

        drawCells();

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (look.selected) {
            // Shares the pill's right edge: with cx 0 and cw 200 the pill spans 1 to 193, the dot
            // 181 to 193.
            const QRectF dot(cx + cw - 19, y + 1 + (h - 12) / 2.0, 12, 12);
            QPainterPath d;
            d.addRoundedRect(dot, 6, 6);
            p->fillPath(d, shading(s, y + 1 + 36, y + 1 - 16));
        }
        if (look.dropTarget) {
            p->setPen(QPen(palette.color(QPalette::Highlight), 1));
            p->drawPath(path);
        }
        p->restore();
    }
    // Outside the branch above, so rows without a label get the ring too.
    if (look.selected && look.lookUpUp) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(Qt::gray, 1));
        QPainterPath ring;
        ring.addRoundedRect(QRectF(look.row.x() - 4, look.row.y() + 2, look.row.width() + 8, look.row.height() - 4), 6, 6);
        p->drawPath(ring);
        p->restore();
    }
}

void drawRow(const MyTableView &panel, QPainter *p, const QStyleOptionViewItem &options, const QModelIndex &index,
             const std::function<void(const QStyleOptionViewItem &)> &drawCells)
{
    RowLook look;
    look.row = options.rect;
    // Viewport position, so the pill follows horizontal scrolling.
    const int nameX = panel.header()->sectionViewportPosition(0);
    look.name = QRect(nameX, options.rect.y(), panel.header()->sectionSize(0), options.rect.height());
    FSItem *r = PanelModel::itemOf(index);
    if (r)
        look.colorKey = r->dictionary().colorKey;
    look.selected = panel.isNativeSelection() ? panel.selectionModel()->isRowSelected(index.row(), index.parent())
                                              : (r && r->isSelected());
    if (PanelDragDrop *dd = PanelDragDrop::of(&panel))
        look.dropTarget = dd->isDropRow(index);
    look.lookUpUp = look.selected && FileLookUp::sharedInstance()->isUp();
    // Must match the test in paintRow(): here no pill comes, and the cells keep their own stripe.
    if (!look.dropTarget && !PanelAppearance::shadingFor(look.colorKey)) {
        paintRow(p, look, panel.palette(), [&] { drawCells(options); });
        return;
    }
    QStyleOptionViewItem opt = options;
    if (panel.alternatingRowColors() && (index.row() & 1))
        p->fillRect(options.rect, opt.palette.brush(QPalette::AlternateBase));
    // Has to follow the fill above, which still needs the real stripe colour.
    opt.palette.setColor(QPalette::AlternateBase, Qt::transparent);
    paintRow(p, look, panel.palette(), [&] { drawCells(opt); });
}

} // namespace pf::LabelPill
