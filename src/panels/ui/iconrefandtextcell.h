#pragma once
// The name cell of the panels: an icon (an icon-theme name), a named image
// or a thumbnail in front of the name, the name shortened in the middle.
// As the panel's item delegate for the name column it picks one of four
// drawing functions per row: nothing, the image, the icon or the thumbnail.
#include <QStyledItemDelegate>

#include <functional>

namespace pf {

class FSItem;

class IconRefAndTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Drawing { Void, Image, IconRef, Preview };

    explicit IconRefAndTextCell(QObject *parent = nullptr);

    // The panel's list mode: thumbnails are shown in mode 0 only.
    void setListMode(int mode) { m_listMode = mode; }
    int listMode() const { return m_listMode; }
    // The size of the icon area; empty: the row height minus 1 each way.
    void setIconSize(const QSize &size) { m_iconSize = size; }
    QSize iconSize() const { return m_iconSize; }
    // Called when a row with an icon but no thumbnail yet is drawn in list
    // mode 0 (the panel queues it for the preview thread).
    // Asked, while a row without its thumbnail is drawn in list mode 0, to
    // queue it (index: the row's cell).
    void setPreviewRequest(std::function<void(const QModelIndex &)> request) { m_previewRequest = std::move(request); }

    // Which drawing function a row gets.
    Drawing drawingFor(const FSItem &row) const;
    // The parts of a cell: the text part (drop highlighting, editing) and
    // the icon rectangle.
    QRect textRectOfRect(const QRect &cell) const;
    QRect imageFrameForCellFrame(const QRect &cell) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The image shown for a named image ("barrow.png" …).
    static QIcon namedImage(const QString &name);

private:
    QSize iconSizeFor(const QRect &cell) const;
    bool isNameColumn(const QModelIndex &index) const;

    int m_listMode = 1;
    QSize m_iconSize;
    std::function<void(const QModelIndex &)> m_previewRequest;
};

} // namespace pf
