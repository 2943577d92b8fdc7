/*
 * Paints table cells and builds small segmented controls for several windows. NameColumn stands
 * between a panel and its own name cell: it passes painting, sizing and editing on, and adds an
 * eject button with its own press, drag and release tracking on rows that qualify. The text cells
 * share the CellGeometry arithmetic, which works from a row height and a font size. The segmented
 * controls number their buttons from 0 in the order of their icons, and the cursor colour is one
 * value for the process that falls back to the palette.
 */
#include "sharedcells.h"

#include "app/ui/deferredicon.h"

#include "app/ui/glasscells.h"
#include "base/userdefaults.h"
#include "panels/rowrecord.h"
#include "panels/ui/mytableview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QPainterPath>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace pf {

namespace CellGeometry {

QRectF verticallyCentred(const QRectF &b, qreal rowHeight, qreal fontSize)
{
    // Only the top edge moves, the bottom stays. A 24 high row with a 12 point font gives d = 12,
    // so the text starts 4 lower and has 4 less height; with d of 5 or less nothing changes.
    const qreal d = rowHeight - fontSize;
    if (d > 5)
        return b.adjusted(0, d / 2 - 2, 0, 0);
    return b;
}

QRectF imageAndTextCentred(const QRectF &b, qreal rowHeight, qreal fontSize)
{
    if (b.height() == 100)
        return b;
    const qreal d = rowHeight - fontSize;
    if (d > 5)
        return b.adjusted(0, d / 2 - 2, 0, 0);
    // The font is larger than the row. A row of 10 with a font of 20 gives d = -10 and g = 7: the
    // rectangle moves down by 7 and also grows by 7, so its bottom ends 14 lower. From d = 0 to 5
    // the bounds stay as they are.
    if (d < 0) {
        const qreal g = -(d / 2 - 2);
        return QRectF(b.x(), b.y() + g, b.width(), b.height() + g);
    }
    return b;
}

Eject eject(const QRectF &f)
{
    // For a frame at 0,0 that is 200 wide and 20 high, the band runs from x 183 to 196, the
    // tracked square covers y 7 to 20, and the glyph is truly centred at y 3.5 to 16.5.
    const qreal left = f.left() + f.width() - 17;
    return {left, f.left() + f.width() - 4, QRectF(left, f.top() + f.height() / 2 - 3, 13, 13),
            QRectF(left, f.top() + (f.height() - 13) / 2, 13, 13)};
}

bool inEjectBand(const QRectF &f, const QPointF &p)
{
    // Only x is tested, both ends included, so a press counts over the full height of the cell.
    const Eject e = eject(f);
    return p.x() >= e.bandLeft && p.x() <= e.bandRight;
}

} // namespace CellGeometry

bool usesEjectCell(int panelMode, const RowRecord &r)
{
    // The panel records "CanEject" for every volume, NO included: only the
    // rows that can be ejected get the button.
    return panelMode == MyTableView::DrivesList && r.has(RowRecord::HasCanEject) && r.canEject();
}

int ejectCellFontSize()
{
    return int(UserDefaults::standard().integerForKey(QStringLiteral("PanelFontSize"), 12));
}

// ---- NameColumn -------------------------------------------------------------

NameColumn::NameColumn(MyTableView *panel, QAbstractItemDelegate *cell, std::function<void(int)> eject)
    : QStyledItemDelegate(panel), m_panel(panel), m_cell(cell), m_eject(std::move(eject))
{
    // The panel and the wrapped cell are held by QPointer. If the cell is absent or has been
    // deleted, the methods below fall back to the plain styled delegate.
    if (m_cell) {
        // The view listens to this column; the wrapped cell's editor signals
        // reach it through here.
        connect(m_cell, &QAbstractItemDelegate::commitData, this, &QAbstractItemDelegate::commitData);
        connect(m_cell, &QAbstractItemDelegate::closeEditor, this, &QAbstractItemDelegate::closeEditor);
        connect(m_cell, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
    }
}

NameColumn *NameColumn::install(MyTableView *panel, std::function<void(int)> eject)
{
    // The delegate already on the column is what gets wrapped, so the panel's own cell must be set
    // before this call. A second call returns the existing column and drops the new eject
    // callback, and does not wrap the wrapper.
    QAbstractItemDelegate *current = panel->itemDelegateForColumn(MyTableView::NameColumn);
    if (auto *already = qobject_cast<NameColumn *>(current))
        return already;
    auto *column = new NameColumn(panel, current, std::move(eject));
    panel->setItemDelegateForColumn(MyTableView::NameColumn, column);
    return column;
}

// Decided from the row's current record at each call. Painting, size and mouse handling all ask
// here, so the button is drawn, given room and clickable on the same rows.
bool NameColumn::hasEjectCell(const QModelIndex &index) const
{
    if (!m_panel || !index.isValid() || index.column() != MyTableView::NameColumn)
        return false;
    const FSItemPtr row = m_panel->itemAtRow(m_panel->rowOfIndex(index));
    return row && usesEjectCell(m_panel->panelMode(), row->dictionary());
}

void NameColumn::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!hasEjectCell(index)) {
        if (m_cell)
            m_cell->paint(p, option, index);
        else
            QStyledItemDelegate::paint(p, option, index);
        return;
    }
    // The name stops short of the eject button.
    QStyleOptionViewItem narrowed(option);
    // 19 is the button's 17 plus a gap of 2. In a cell 200 wide from x 0 the name ends at pixel
    // 180, and the button starts at 183.
    narrowed.rect.setRight(option.rect.right() - 19);
    if (m_cell)
        m_cell->paint(p, narrowed, index);
    else
        QStyledItemDelegate::paint(p, narrowed, index);
    // The wrapped cell paints only its narrowed rectangle, so the strip of 19 behind the button
    // needs the selection colour from here; without it a selected row would show a hole.
    if (option.state & QStyle::State_Selected)
        p->fillRect(QRect(narrowed.rect.right() + 1, option.rect.top(), 19, option.rect.height()),
                    option.palette.brush(QPalette::Highlight));
    // The pressed look follows the pointer: it goes when the pointer is dragged off the button and
    // returns when it comes back.
    const bool pressed = m_pressed == index && m_inside;
    paintEjectGlyph(*p, CellGeometry::eject(option.rect).glyph.adjusted(1.5, 1.5, -1.5, -1.5),
                    pressed ? EjectLook::Pressed : EjectLook::Normal);
}

QSize NameColumn::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = m_cell ? m_cell->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
    // The same 19 that paint takes away, so a column sized to its contents does not cut the name.
    if (hasEjectCell(index))
        s.rwidth() += 19;
    return s;
}

// Editing goes wholly to one delegate: the one that creates the editor also fills it, reads it,
// places it and destroys it, as only that one knows what kind of widget it made.
QWidget *NameColumn::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return m_cell ? m_cell->createEditor(parent, option, index) : QStyledItemDelegate::createEditor(parent, option, index);
}

void NameColumn::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    m_cell ? m_cell->setEditorData(editor, index) : QStyledItemDelegate::setEditorData(editor, index);
}

void NameColumn::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    m_cell ? m_cell->setModelData(editor, model, index) : QStyledItemDelegate::setModelData(editor, model, index);
}

void NameColumn::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    m_cell ? m_cell->updateEditorGeometry(editor, option, index)
           : QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void NameColumn::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    m_cell ? m_cell->destroyEditor(editor, index) : QStyledItemDelegate::destroyEditor(editor, index);
}

bool NameColumn::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                           const QModelIndex &index)
{
    return m_cell ? m_cell->helpEvent(event, view, option, index) : QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool NameColumn::eventFilter(QObject *object, QEvent *event)
{
    // The view filters the editor through the column as well; the wrapped
    // cell filters its own editor, so the column lets everything through.
    if (m_cell)
        return false;
    // Reached only without a wrapped cell, when the base class made the editor and has to handle
    // its keys and focus itself.
    return QStyledItemDelegate::eventFilter(object, event);
}

// A left press in the band starts tracking, moves update whether the pointer is still on the
// button, and the release ends tracking and ejects only if it is inside. A double click counts as
// a press, so the second of two quick clicks also works the button. All other events go to the
// wrapped cell.
bool NameColumn::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    const auto type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && hasEjectCell(index)) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && CellGeometry::inEjectBand(option.rect, me->position())) {
            m_pressed = index;
            m_inside = true;
            if (m_panel)
                m_panel->viewport()->update(option.rect);
            return true; // the row is not selected by a press on the button
        }
    }
    // The persistent index turns invalid if its row is removed while the button is held; the press
    // is then forgotten and nothing is ejected.
    if (m_pressed.isValid() && (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
        auto *me = static_cast<QMouseEvent *>(event);
        // The pointer may have moved over another row, whose rectangle option.rect would then be,
        // so the frame is taken from the pressed row.
        const QRectF frame = m_panel ? QRectF(m_panel->visualRect(m_pressed)) : QRectF(option.rect);
        // Tracking is more lenient than the 13 by 13 square: it grows to 17 by 19, so a small slip
        // of the hand does not cancel the press.
        const QRectF square = CellGeometry::eject(frame).square.adjusted(-2, -4, 2, 2);
        m_inside = square.contains(me->position());
        if (type == QEvent::MouseButtonRelease) {
            // The row and the decision are copied and the press is cleared before the callback
            // runs, because the callback may change the list or bring in new events, and must not
            // find a press still pending.
            const int row = m_pressed.row();
            const bool fire = m_inside;
            m_pressed = QPersistentModelIndex();
            m_inside = false;
            if (m_panel)
                m_panel->viewport()->update();
            if (fire && m_eject)
                m_eject(row);
        } else if (m_panel) {
            m_panel->viewport()->update(frame.toRect());
        }
        // The wrapped cell gets no part of a press that began on the button, so it cannot start an
        // edit from it.
        return true;
    }
    return m_cell ? m_cell->editorEvent(event, model, option, index)
                  : QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- Text cells -------------------------------------------------------------

namespace {
// The size hint of the first row stands for every row. Without an item view, without rows or with
// a hint of 0 or less, the height of the cell being painted is used.
qreal rowHeightOf(const QStyleOptionViewItem &option)
{
    if (auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        if (view->model() && view->model()->rowCount() > 0)
            return view->sizeHintForRow(0) > 0 ? view->sizeHintForRow(0) : option.rect.height();
    return option.rect.height();
}
} // namespace

void VerticalCell::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const QRectF r = CellGeometry::verticallyCentred(option.rect, rowHeightOf(option), o.font.pointSizeF());
    o.rect = r.toRect();
    // The rectangle has already been moved down to centre the text, so the text is aligned to its
    // top; centring vertically again would push it too low.
    o.displayAlignment = (o.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // The background covers the whole cell, the text sits centred.
    QStyleOptionViewItem bg(option);
    initStyleOption(&bg, index);
    // The style draws the item without its text, which gives the background and selection over the
    // whole cell; the text follows separately in the shifted rectangle.
    bg.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &bg, p, option.widget);
    o.backgroundBrush = Qt::NoBrush;
    o.state &= ~QStyle::State_Selected;
    // drawItemText is told to use the Text role and knows nothing of the selection, so the
    // highlighted colour is put into that role here.
    o.palette.setColor(QPalette::Text, (option.state & QStyle::State_Selected) ? option.palette.color(QPalette::HighlightedText)
                                                                               : option.palette.color(QPalette::Text));
    o.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawItemText(p, o.rect.adjusted(3, 0, -3, 0), int(o.displayAlignment), o.palette, true, o.text, QPalette::Text);
}

QRectF ImageAndTextCell::imageFrameForCellFrame(const QRectF &f, const QSizeF &image)
{
    if (image.isEmpty())
        return {};
    // The image sits 3 from the left edge. Rounding up keeps the offset whole: a 16 high image in
    // a 21 high cell has 2.5 to spare above and goes 3 down.
    return QRectF(f.x() + 3, f.y() + std::ceil((f.height() - image.height()) / 2), image.width(), image.height());
}

QRectF ImageAndTextCell::textRectOfRect(const QRectF &f, const QSizeF &image)
{
    // Only the left edge moves. A 16 wide image ends at 19 and the text starts at 21, which leaves
    // 2 between them; without an image the text gets the whole frame.
    return f.adjusted(image.isEmpty() ? 0 : image.width() + 5, 0, 0, 0);
}

void ImageAndTextCell::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionViewItem bg(o);
    // Text and icon are both removed, so the style paints only background and selection. They are
    // drawn by hand below, and would otherwise appear twice.
    bg.text.clear();
    bg.icon = QIcon();
    bg.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &bg, p, option.widget);
    QSizeF imageSize;
    if (!o.icon.isNull()) {
        imageSize = o.decorationSize;
        const QRectF f = imageFrameForCellFrame(option.rect, imageSize);
        o.icon.paint(p, f.toRect());
    }
    const QRectF textRect = CellGeometry::imageAndTextCentred(
        option.rect.adjusted(imageSize.isEmpty() ? 0 : int(imageSize.width()) + 4, 0, 0, 0), rowHeightOf(option),
        o.font.pointSizeF());
    p->save();
    p->setFont(o.font);
    p->setPen(option.palette.color((option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // The text is inset by 2 on each side, and the cut uses the same 4: a 100 wide rectangle takes
    // 96 of text. Cutting in the middle keeps the start and the end of a name readable.
    p->drawText(textRect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                o.fontMetrics.elidedText(o.text, Qt::ElideMiddle, int(textRect.width()) - 4));
    p->restore();
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const int image = o.icon.isNull() ? 0 : o.decorationSize.width();
    // Text 50 wide with a 16 wide image asks for 78, and for 62 without one. The decoration height
    // counts even for rows without an icon, so rows with and without one come out alike.
    return {o.fontMetrics.horizontalAdvance(o.text) + 8 + image + 4, qMax(o.fontMetrics.height() + 4, o.decorationSize.height())};
}

void ImageAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    // The editor starts where the image ends, at 19 for a 16 wide one, so the icon stays visible
    // during editing.
    const int image = o.icon.isNull() ? 0 : o.decorationSize.width() + 3;
    editor->setGeometry(option.rect.adjusted(image, 0, 0, 0));
}

QString ADVCell::fittedText(const QString &text, const QFontMetrics &fm, int width)
{
    // A 100 wide cell leaves 92 for the text: paint starts it 2 in, which keeps 6 free at the
    // right. A cell narrower than 8 is held at 0, as a negative width makes no sense.
    return fm.elidedText(text, Qt::ElideRight, qMax(0, width - 8));
}

void ADVCell::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // This cell draws text only, neither background nor highlight, so an empty text leaves nothing
    // to do.
    if (text.isEmpty())
        return;
    p->save();
    p->setFont(option.font);
    p->setPen(option.palette.color(QPalette::Text));
    p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                fittedText(text, option.fontMetrics, option.rect.width()));
    p->restore();
}

// ---- Segmented controls ----------------------------------------------------

SegmentedControl::SegmentedControl(const QList<QIcon> &icons, bool exclusive, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One flag sets the whole behaviour: exclusive makes checkable buttons of which one stays
    // chosen, otherwise the buttons just click and keep no state.
    m_group->setExclusive(exclusive);
    for (int i = 0; i < icons.size(); ++i) {
        auto *b = new QToolButton(this);
        b->setIcon(icons[i]);
        b->setIconSize(QSize(24, 21));
        b->setCheckable(exclusive);
        b->setAutoRaise(false);
        // Without focus, a click on a segment leaves the keyboard where it was, for example in a
        // list.
        b->setFocusPolicy(Qt::NoFocus);
        // The button's id is its place in the icon list, so the group and m_segments agree on the
        // numbers.
        m_group->addButton(b, i);
        layout->addWidget(b);
        m_segments << b;
    }
    // idClicked comes from clicks and not from setChecked, so setSelectedSegment does not emit
    // segmentClicked and cannot loop back into its caller.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
}

int SegmentedControl::segmentCount() const
{
    return int(m_segments.size());
}

void SegmentedControl::setSelectedSegment(int segment)
{
    // A number without a segment is ignored. On a control that is not exclusive this has no
    // effect, since its buttons cannot be checked.
    if (QAbstractButton *b = m_group->button(segment))
        b->setChecked(true);
}

int SegmentedControl::selectedSegment() const
{
    // Gives -1 while no segment is chosen, which is always so for a control that is not exclusive.
    return m_group->checkedId();
}

// This overload hides QWidget::setEnabled(bool) for callers that hold a SegmentedControl; to
// switch the whole control they must name QWidget::setEnabled.
void SegmentedControl::setEnabled(bool enabled, int segment)
{
    if (QAbstractButton *b = m_group->button(segment))
        b->setEnabled(enabled);
}

bool SegmentedControl::isEnabled(int segment) const
{
    QAbstractButton *b = m_group->button(segment);
    // False for a number without a segment, and also while the whole control is disabled, as the
    // buttons inherit that.
    return b && b->isEnabled();
}

QToolButton *SegmentedControl::segment(int i) const
{
    // value() gives null for an index out of range, where operator[] would not be allowed.
    return m_segments.value(i);
}

SegmentedControl *makeListModeControl(QWidget *parent)
{
    // The order fixes the numbers that segmentClicked reports: 0 icons, 1 list, 2 outline. The
    // tooltip names them in the same order.
    auto *c = new SegmentedControl({deferredIcon(QStringLiteral("view-list-icons"), QStyle::SP_FileDialogContentsView),
                                    deferredIcon(QStringLiteral("view-list-details"), QStyle::SP_FileDialogDetailedView),
                                    deferredIcon(QStringLiteral("view-list-tree"), QStyle::SP_FileDialogListView)},
                                   true, parent);
    c->setToolTip(QObject::tr("Icons and previews, list, outline"));
    return c;
}

namespace {
// Back and Forward: a chevron in the text colour of the palette's group for
// the icon's mode. Theme arrows are often light grey when enabled, so that
// an enabled arrow looked like a disabled one; this one is drawn in the
// button text colour (well over 3:1 on a button) and only the disabled
// mode is faint.
class ChevronIconEngine final : public QIconEngine {
public:
    explicit ChevronIconEngine(bool forward) : m_forward(forward) {}

    void paint(QPainter *p, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Read at each paint and not stored, so the arrow follows a change of the application's
        // palette.
        const QPalette pal = QApplication::palette();
        const QColor colour = mode == QIcon::Disabled ? pal.color(QPalette::Disabled, QPalette::ButtonText)
                                                      : pal.color(QPalette::Active, QPalette::ButtonText);
        const qreal side = qMin(rect.width(), rect.height());
        const QPointF c = QRectF(rect).center();
        // The sign of dx turns the tip right for forward and left for back. At a side of 24 the
        // arms reach 6.72 up and down and the tip lies 3.84 from the centre; the pen is 2.4 wide,
        // and never less than 2 at small sizes.
        const qreal half = side * 0.28, dx = side * 0.16 * (m_forward ? 1 : -1);
        QPainterPath path;
        path.moveTo(c.x() - dx, c.y() - half);
        path.lineTo(c.x() + dx, c.y());
        path.lineTo(c.x() - dx, c.y() + half);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(colour, qMax(2.0, side / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(path);
        p->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        // The pixmap has size times scale pixels, but painting stays in unscaled units: 24 by 21
        // at scale 2 makes 48 by 42 pixels and still paints into 24 by 21. The ratio must be set
        // before the painter opens.
        pm.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, so it is cleared before the arrow is drawn.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine *clone() const override { return new ChevronIconEngine(m_forward); }
    QString key() const override { return QStringLiteral("pf.chevron"); }

private:
    bool m_forward;
};
} // namespace

SegmentedControl *makeBackControl(QWidget *parent)
{
    // Segment 0 is back and 1 is forward. Each QIcon takes ownership of its engine.
    return new SegmentedControl({QIcon(new ChevronIconEngine(false)), QIcon(new ChevronIconEngine(true))}, false, parent);
}

// ---- Cursor colour ----------------------------------------------------------

namespace {
QColor &cursorColor()
{
    // Starts as an invalid colour, which color() reads as not set.
    static QColor c;
    return c;
}
} // namespace

QColor KSCursorColor::color()
{
    return cursorColor().isValid() ? cursorColor() : QApplication::palette().color(QPalette::Highlight);
}

void KSCursorColor::setColor(const QColor &color)
{
    // Setting an invalid colour goes back to the palette's highlight. This only stores the value;
    // repainting is left to the caller.
    cursorColor() = color;
}

} // namespace pf
