/*
 * Draws and measures the name column of a file list: a picture on the left, then the name
 * shortened to fit. paint() lets the style draw the background, asks drawingFor() which picture
 * the row's record offers, and adds picture and text itself. Painting, size hints and the rename
 * editor share the same few geometry helpers, so a change to one of these moves them together.
 * Other columns, and indexes without an item, go to the base delegate.
 */
#include "iconrefandtextcell.h"

#include "panels/extensions.h"
#include "panels/fsitem.h"
#include "panels/panelmodel.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace pf {

IconRefAndTextCell::IconRefAndTextCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Tested by the column's key and not its number, so the answer holds wherever the column stands.
bool IconRefAndTextCell::isNameColumn(const QModelIndex &index) const
{
    return index.data(PanelModel::KeyRole).toString() == keys::Fdisplayname;
}

// The order is the priority: in list mode 0 a non-null preview wins over an icon, and an icon wins
// over a named image. A row with none of them shows its name alone.
IconRefAndTextCell::Drawing IconRefAndTextCell::drawingFor(const FSItem &row) const
{
    const RowRecord &r = row.dictionary();
    if (m_listMode == 0 && r.has(RowRecord::HasPreview) && !r.preview().isNull())
        return Drawing::Preview;
    if (r.has(RowRecord::HasIcon))
        return Drawing::IconRef;
    if (r.has(RowRecord::HasImage))
        return Drawing::Image;
    return Drawing::Void;
}

// A size that was set wins; otherwise the icon is a square one pixel less than the cell's height,
// and at least 1. A cell 20 high gives 19 x 19.
QSize IconRefAndTextCell::iconSizeFor(const QRect &cell) const
{
    if (m_iconSize.isValid() && !m_iconSize.isEmpty())
        return m_iconSize;
    const int side = std::max(1, cell.height() - 1);
    return QSize(side, side);
}

// Only the left edge moves. With a 19 pixel icon the text starts 24 pixels into the cell, 2 past
// the icon frame, which covers pixels 3 to 21.
QRect IconRefAndTextCell::textRectOfRect(const QRect &cell) const
{
    return cell.adjusted(iconSizeFor(cell).width() + 5, 0, 0, 0);
}

// Centred vertically, with an odd pixel left above: 19 in a cell of 20 gives ceil(0.5) = 1.
QRect IconRefAndTextCell::imageFrameForCellFrame(const QRect &cell) const
{
    const QSize s = iconSizeFor(cell);
    return QRect(cell.x() + 3, cell.y() + int(std::ceil((cell.height() - s.height()) / 2.0)), s.width(), s.height());
}

QIcon IconRefAndTextCell::namedImage(const QString &name)
{
    if (name == keys::ImageBackArrow)
        return themeIcon(QStringLiteral("go-up"));
    if (name == QLatin1String("srvr16li.png"))
        return themeIcon(QStringLiteral("network-server"));
    if (QFileInfo(name).isAbsolute())
        return QIcon(name);
    // Only the last suffix is dropped before the theme is asked, so "a.b.png" looks up "a.b".
    return themeIcon(QFileInfo(name).completeBaseName());
}

void IconRefAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    FSItem *row = PanelModel::itemOf(index);
    if (!row || !isNameColumn(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Background and selection as the style draws them, without text or icon.
    opt.text.clear();
    // The style would otherwise draw its own icon and text beneath the ones painted below.
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect cell = option.rect;
    const QRect iconRect = imageFrameForCellFrame(cell);
    const QRect text = textRectOfRect(cell);
    const RowRecord &r = row->dictionary();
    painter->save();
    switch (drawingFor(*row)) {
    case Drawing::Void:
        break;
    case Drawing::Image:
        namedImage(r.image()).paint(painter, iconRect.adjusted(1, 0, 1, 0));
        break;
    case Drawing::IconRef: {
        // Previews are asked for from painting, so only rows that get drawn cause a request. It is
        // repeated at each such paint until the row reports its preview loaded; the icon stands in
        // meanwhile.
        if (m_listMode == 0 && !row->isPreviewLoaded() && m_previewRequest)
            m_previewRequest(index);
        const QRect target(iconRect.x() + 1, iconRect.y(), iconRect.width() - 1, iconRect.height() - 1);
        themeIcon(r.icon).paint(painter, target);
        if (r.type == keys::TypeSymbolicLink) {
            // The link badge in the lower left quarter.
            const int b = std::max(8, target.width() / 2);
            themeIcon(getSmallIconRef(QStringLiteral("abdg"))).paint(painter, QRect(target.left(), target.bottom() - b + 1, b, b));
        }
        break;
    }
    case Drawing::Preview: {
        const QImage preview = r.preview();
        // The preview is drawn at its own size, centred in a square as high as the cell. In a cell
        // 20 high, a 16 x 12 preview is offset by 2 and 4 pixels; a larger one gets a negative
        // offset and extends past the square.
        const int side = text.height();
        const QPoint at(int(std::floor(iconRect.x() + (side - preview.width()) / 2.0)),
                        int(std::floor(cell.y() + (side - preview.height()) / 2.0)));
        painter->drawImage(at, preview);
        break;
    }
    }
    // The name, shortened in the middle.
    const QPalette::ColorRole role = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled, role));
    painter->setFont(opt.font);
    const QRect textArea = text.adjusted(2, 0, -2, 0);
    // Measured with the font and width used for drawing, so the shortened name fits the area.
    const QString shown = truncatedToWidth(r.displayName(), opt.font, textArea.width());
    painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter->restore();
}

QSize IconRefAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    FSItem *row = PanelModel::itemOf(index);
    if (!row || !isNameColumn(index))
        return s;
    const QSize icon = iconSizeFor(QRect(0, 0, s.width(), s.height()));
    // Room for the picture is added to the base hint: with a hint 20 high and no set icon size, a
    // row with an icon gets 19 + 3 = 22 more pixels.
    s.setWidth(s.width() + (row->dictionary().has(RowRecord::HasIcon) ? icon.width() + 3 : 3));
    return s;
}

void IconRefAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The editor covers just the text part, leaving the icon visible during a rename.
    if (isNameColumn(index))
        editor->setGeometry(textRectOfRect(option.rect));
    else
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

} // namespace pf
