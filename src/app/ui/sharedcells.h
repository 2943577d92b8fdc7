#pragma once
// Table cells and small controls that several windows share:
// - the name column of the panels, which gives drives-list rows that can be
//   ejected an eject button at the right end of the name (NameColumn wraps
//   the panel's own name cell and leaves every other row to it);
// - the vertically centred text cell (VerticalCell), the image-and-text
//   cell of the list editors (ImageAndTextCell) and the truncating text
//   cell of the operation windows (ADVCell);
// - the list-mode and back/forward segmented controls;
// - the process-wide cursor colour (KSCursorColor).
// Geometry is in the cell's own frame, y growing downwards.
#include <QColor>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QToolButton;

namespace pf {

class MyTableView;
class RowRecord;

namespace CellGeometry {
// Text centred in a row: d = row height − font size; when d > 5 the text
// moves down by d/2 − 2 and loses as much height.
QRectF verticallyCentred(const QRectF &bounds, qreal rowHeight, qreal fontSize);
// The image-and-text cell's variant: 100-point bounds stay as they are,
// and for d < 0 the rectangle grows by −(d/2 − 2).
QRectF imageAndTextCentred(const QRectF &bounds, qreal rowHeight, qreal fontSize);
// The eject button of a cell frame: its hit band (13 points ending 4 from
// the right edge) and the square tracked while pressed.
struct Eject {
    qreal bandLeft, bandRight;
    QRectF square;
    QRectF glyph;
};
Eject eject(const QRectF &frame);
bool inEjectBand(const QRectF &frame, const QPointF &p);
} // namespace CellGeometry

// Whether a panel row gets the eject cell: a drives-list row (panel mode 1)
// whose record says it can be ejected.
bool usesEjectCell(int panelMode, const RowRecord &record);
// The eject cell's font size: "PanelFontSize", 12 when missing.
int ejectCellFontSize();

class NameColumn : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Wraps the panel's name cell; the eject button calls `eject` with the row.
    NameColumn(MyTableView *panel, QAbstractItemDelegate *cell, std::function<void(int row)> eject);
    // Installs the column on the panel's name column (once).
    static NameColumn *install(MyTableView *panel, std::function<void(int row)> eject);

    bool hasEjectCell(const QModelIndex &index) const;
    bool isPressed() const { return m_pressed.isValid(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    bool eventFilter(QObject *object, QEvent *event) override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QPointer<MyTableView> m_panel;
    QPointer<QAbstractItemDelegate> m_cell;
    std::function<void(int)> m_eject;
    QPersistentModelIndex m_pressed;
    bool m_inside = false;
};

class VerticalCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class ImageAndTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The image comes from the index's decoration.
    static QRectF imageFrameForCellFrame(const QRectF &frame, const QSizeF &image);
    static QRectF textRectOfRect(const QRectF &frame, const QSizeF &image);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class ADVCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The text cut at its tail to fit the width less 8.
    static QString fittedText(const QString &text, const QFontMetrics &fm, int width);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A row of icon segments. ListModeControl: icons with previews, list,
// outline (one chosen); BackControl: back and forward (momentary).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QList<QIcon> &icons, bool exclusive, QWidget *parent = nullptr);
    int segmentCount() const;
    void setSelectedSegment(int segment);
    int selectedSegment() const;
    void setEnabled(bool enabled, int segment);
    bool isEnabled(int segment) const;
    QToolButton *segment(int i) const;

Q_SIGNALS:
    void segmentClicked(int segment);

private:
    QList<QToolButton *> m_segments;
    QButtonGroup *m_group;
};

SegmentedControl *makeListModeControl(QWidget *parent = nullptr);
SegmentedControl *makeBackControl(QWidget *parent = nullptr);

class KSCursorColor {
public:
    static QColor color();
    static void setColor(const QColor &color);
};

} // namespace pf
