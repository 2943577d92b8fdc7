#pragma once
// A read-only view of a big text: it lays out and paints only the lines
// shown (a layout per line on the screen, kept while it stays there), from
// the text held once and its line starts, so a text of a million lines
// costs little more than its characters. The vertical scroll bar counts
// lines; wrapping only changes how a shown line is laid out. Scrolls with
// the keys, selects with the mouse and Ctrl+A, copies with Ctrl+C and its
// context menu, finds the next match of a string. A subclass may give each
// line its formats (its colours, say). Main thread only.
#include "viewer/textlines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextLayout>

#include <map>
#include <memory>

class QTextLayout;

namespace pf {

class TextLinesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextLinesView(QWidget *parent = nullptr);
    ~TextLinesView() override;

    void setLines(TextLines lines);
    const TextLines &lines() const { return m_lines; }
    // Gives the text's memory back.
    void clear();

    void setWrap(bool wrap);
    bool wraps() const { return m_wrap; }

    // The selection as positions in the text (anchor: where it started).
    qsizetype selectionStart() const { return std::min(m_anchor, m_cursor); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_cursor); }
    void select(qsizetype anchor, qsizetype cursor);
    void selectAll();
    // The selected text with every break as "\n".
    QString selectedText() const;
    void copy();
    // Selects the next match from the end of the selection on (no
    // wrap-around) and scrolls to it; false when there is none.
    bool findNext(const QString &needle);

    // The first line shown, and how far it is scrolled up (pixels).
    qsizetype topLine() const { return m_top; }
    // The last line shown whole or in part.
    qsizetype lastShownLine();
    // Shows the line a position is in, scrolled sideways to it too.
    void ensureVisible(qsizetype pos);
    // The position under a point of the viewport.
    qsizetype positionAt(QPoint point);
    // The lines in from..to (positions) are laid out again with their
    // formats when next shown.
    void formatsChanged(qsizetype from, qsizetype to);
    // The layout a line is drawn with while it is shown; null otherwise.
    const QTextLayout *shownLayout(qsizetype line) const
    {
        const auto it = m_layouts.find(line);
        return it == m_layouts.end() ? nullptr : it->second.get();
    }

Q_SIGNALS:
    // Other lines are shown: the first's start and the last's end.
    void shownRangeChanged(qsizetype from, qsizetype to);

protected:
    // The formats a line is laid out with (positions in the line).
    virtual QList<QTextLayout::FormatRange> lineFormats(qsizetype line, qsizetype start, qsizetype end) const;

    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void changeEvent(QEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QTextLayout *layoutOf(qsizetype line);
    int heightOf(qsizetype line);
    int textWidth() const;
    void relayout();
    void updateRanges();
    void updateSideways();
    void setTop(qsizetype line, int y);
    void scrollByPixels(int dy);
    void scrollRow(bool down);
    void dragTo(QPoint point);

    TextLines m_lines;
    bool m_wrap = true;
    qsizetype m_top = 0; // the first line shown
    int m_topY = 0;      // how much of it is above the viewport
    qsizetype m_maxTop = 0;
    int m_maxTopY = 0;
    int m_widest = 0; // the widest line laid out so far (no wrapping)
    qsizetype m_anchor = 0, m_cursor = 0;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QBasicTimer m_dragTimer;
    bool m_settingBar = false;
    qsizetype m_shownFrom = -1, m_shownTo = -1; // as last told
    // The layouts of the lines last shown.
    std::map<qsizetype, std::unique_ptr<QTextLayout>> m_layouts;
};

} // namespace pf
