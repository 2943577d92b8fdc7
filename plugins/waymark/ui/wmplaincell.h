#pragma once
// Draws the rows of the pane's list: section titles bold dark grey, the
// selected record white and bold over a blue gradient, icons pulled into
// the indentation, titles elided at their end, and an eject button at the
// right end of rows that have one. Main thread only.
#include <QColor>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace pf {

class WMPlainCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit WMPlainCell(QObject *parent = nullptr);

    // Roles the list's model answers.
    enum Role { IsSectionRole = Qt::UserRole + 1, HasEjectRole };

    static constexpr int RowHeight = 22;
    static constexpr int EjectSize = 18;
    // The eject button's hit rectangle in a cell frame: 18 x 18, its left
    // edge 21 points inside the frame's right edge, centred on the row.
    static QRect ejectHitRect(const QRect &cellFrame);
    // The width a title may take in a text part of the given width.
    static int titleWidthLimit(int textPartWidth, bool hasEject) { return textPartWidth - (hasEject ? 13 : 0); }
    // The title shortened with an ellipsis at its end to fit width pixels.
    static QString truncatedTitle(const QString &title, const QFont &font, int width);
    static QFont titleFont(); // bold, 11 points

    void setTextColor(const QColor &c) { m_textColor = c; }
    QColor textColor() const { return m_textColor; }
    void setPressedIndex(const QPersistentModelIndex &i) { m_pressed = i; }
    QPersistentModelIndex pressedIndex() const { return m_pressed; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void drawEject(QPainter *p, const QRect &r, bool pressed, const QColor &ink) const;
    QColor m_textColor; // invalid: the palette's
    QPersistentModelIndex m_pressed;
};

} // namespace pf
