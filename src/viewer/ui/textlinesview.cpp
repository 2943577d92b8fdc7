/*
 * Shows text by laying out just the lines it needs, so the cost of a repaint follows the size of
 * the view and not of the text. The scroll position is a pair, the line at the top (m_top) and the
 * pixels of it hidden above the view (m_topY), while the vertical bar counts whole lines.
 * updateRanges finds the furthest position allowed and setTop clamps to it, so the ranges must be
 * current before the top is set. Layouts are cached by line number, and painting trims that cache.
 * Selection and search work in character positions of the whole text, which positionAt derives
 * from a mouse point.
 */
#include "textlinesview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

// Around the text, as a text document's margin.
constexpr int kMargin = 4;
// How wide a line may be laid out when it is not wrapped.
constexpr qreal kUnwrappedWidth = 1e7;
// While a drag is held above or below the view, it scrolls this often.
constexpr int kDragScrollMs = 50;

bool isWordCharacter(QChar c)
{
    // Combining marks count, so a double click does not cut a word at an accent stored as a
    // character of its own.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

} // namespace

TextLinesView::TextLinesView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The bar's unit is a line, not a pixel.
    verticalScrollBar()->setSingleStep(1);
}

TextLinesView::~TextLinesView() = default;

void TextLinesView::setLines(TextLines lines)
{
    m_lines = std::move(lines);
    m_top = 0;
    m_topY = 0;
    // Old positions mean nothing in the new text, so the top and the selection go back to zero
    // before relayout uses them.
    m_anchor = m_cursor = 0;
    horizontalScrollBar()->setValue(0);
    relayout();
}

void TextLinesView::clear()
{
    setLines(TextLines());
}

void TextLinesView::setWrap(bool wrap)
{
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    // The line at the top stays there.
    m_topY = 0;
    horizontalScrollBar()->setValue(0);
    relayout();
}

int TextLinesView::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

QTextLayout *TextLinesView::layoutOf(qsizetype line)
{
    // The cache owns the layout. The pointer returned is good until the entry is erased, which
    // relayout, formatsChanged, paintEvent and a resize of wrapped text can do.
    if (auto it = m_layouts.find(line); it != m_layouts.end())
        return it->second.get();
    auto layout = std::make_unique<QTextLayout>(m_lines.lineText(line).toString(), font());
    QTextOption option;
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const qsizetype start = m_lines.lineStart(line), end = m_lines.lineEnd(line);
    if (QList<QTextLayout::FormatRange> formats = lineFormats(line, start, end); !formats.isEmpty())
        layout->setFormats(formats);
    const qreal width = m_wrap ? textWidth() : kUnwrappedWidth;
    qreal y = 0;
    layout->beginLayout();
    // Rows are stacked by hand: each starts where the one before ended, and createLine gives an
    // invalid row once the text is used up.
    for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine()) {
        l.setLineWidth(width);
        l.setPosition(QPointF(0, y));
        y += l.height();
    }
    layout->endLayout();
    if (!m_wrap) {
        const int wide = int(std::ceil(layout->maximumWidth()));
        // m_widest is the widest line laid out so far, so the sideways range grows as wider lines
        // come into view. The update is queued because layoutOf also runs inside paintEvent, where
        // the bar should not change.
        if (wide > m_widest) {
            m_widest = wide;
            QMetaObject::invokeMethod(this, &TextLinesView::updateSideways, Qt::QueuedConnection);
        }
    }
    return m_layouts.emplace(line, std::move(layout)).first->second.get();
}

QList<QTextLayout::FormatRange> TextLinesView::lineFormats(qsizetype, qsizetype, qsizetype) const
{
    return {};
}

void TextLinesView::formatsChanged(qsizetype from, qsizetype to)
{
    if (m_layouts.empty() || to < from)
        return;
    const qsizetype first = m_lines.lineOf(from), last = m_lines.lineOf(to);
    auto a = m_layouts.lower_bound(first), b = m_layouts.upper_bound(last);
    if (a == b)
        return;
    m_layouts.erase(a, b);
    viewport()->update();
}

int TextLinesView::heightOf(qsizetype line)
{
    // Rounded up to whole pixels and never below the font's height. Painting, scrolling and hit
    // testing all add up these same heights, so they agree on where a line starts.
    return std::max(fontMetrics().height(), int(std::ceil(layoutOf(line)->boundingRect().height())));
}

void TextLinesView::relayout()
{
    m_layouts.clear();
    m_widest = 0;
    // setTop clamps against m_maxTop and m_maxTopY, so the ranges come first.
    updateRanges();
    setTop(m_top, m_topY);
    viewport()->update();
}

// The last line at the top is the one from which the rest fills the view.
void TextLinesView::updateRanges()
{
    const int avail = std::max(1, viewport()->height() - 2 * kMargin);
    qsizetype line = m_lines.lineCount();
    qint64 total = 0;
    while (line > 0 && total < avail)
        total += heightOf(--line);
    m_maxTop = line;
    m_maxTopY = total > avail ? int(total - avail) : 0;
    QScrollBar *bar = verticalScrollBar();
    // A new range can move the bar's value, which calls scrollContentsBy; the flag keeps that from
    // overwriting m_top and m_topY.
    m_settingBar = true;
    bar->setRange(0, int(std::min<qsizetype>(m_maxTop, INT_MAX)));
    bar->setPageStep(std::max(1, avail / std::max(1, fontMetrics().lineSpacing())));
    m_settingBar = false;
    updateSideways();
}

void TextLinesView::updateSideways()
{
    QScrollBar *bar = horizontalScrollBar();
    // With a widest line of 1200 pixels and a view of 800, the range ends at 1200 + 8 - 800 = 408.
    // Wrapped text has no sideways range.
    bar->setRange(0, m_wrap ? 0 : std::max(0, m_widest + 2 * kMargin - viewport()->width()));
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

void TextLinesView::setTop(qsizetype line, int y)
{
    line = std::clamp<qsizetype>(line, 0, std::max<qsizetype>(0, m_lines.lineCount() - 1));
    y = std::max(0, y);
    // The pair compares line first, then pixels, so nothing scrolls past the point where the last
    // line sits at the bottom.
    if (line > m_maxTop || (line == m_maxTop && y > m_maxTopY)) {
        line = m_maxTop;
        y = m_maxTopY;
    }
    // The bar is compared too, since a changed range may have moved it while the top stayed the
    // same.
    if (line == m_top && y == m_topY && verticalScrollBar()->value() == line)
        return;
    m_top = line;
    m_topY = y;
    m_settingBar = true;
    verticalScrollBar()->setValue(int(std::min<qsizetype>(line, INT_MAX)));
    m_settingBar = false;
    viewport()->update();
}

// Moves the view by about dy pixels, to the start of a row.
void TextLinesView::scrollByPixels(int dy)
{
    qsizetype line = m_top;
    qint64 y = qint64(m_topY) + dy;
    while (y < 0 && line > 0)
        y += heightOf(--line);
    // Going down, whole lines are used up, but not beyond m_maxTop; what is left over there is cut
    // by setTop.
    while (y > 0 && line < m_maxTop) {
        const int h = heightOf(line);
        if (y < h)
            break;
        y -= h;
        ++line;
    }
    y = std::clamp<qint64>(y, 0, INT_MAX);
    // Rounds back to the start of the row holding y, so no row is cut at the top. In the example
    // above, with rows at 0, 20 and 40, offset 59 becomes 40.
    if (y > 0) {
        const QTextLayout *layout = layoutOf(line);
        qreal start = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const qreal rowStart = std::ceil(layout->lineAt(i).y());
            if (rowStart > y)
                break;
            start = rowStart;
        }
        y = qint64(start);
    }
    setTop(line, int(y));
}

// One row (a line, or a part of a wrapped one) up or down.
void TextLinesView::scrollRow(bool down)
{
    if (!down) {
        // One pixel up lands in the row above, and scrollByPixels then rounds to that row's start.
        scrollByPixels(-1);
        return;
    }
    const QTextLayout *layout = layoutOf(m_top);
    int h = fontMetrics().height();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine row = layout->lineAt(i);
        // The step is what remains of the row at the top, so the move ends exactly on the next
        // row. With rows of 20 pixels and m_topY at 20, the row ends at 40 and h is 20.
        if (m_topY < row.y() + row.height()) {
            h = int(std::ceil(row.y() + row.height())) - m_topY;
            break;
        }
    }
    scrollByPixels(std::max(1, h));
}

void TextLinesView::scrollContentsBy(int, int dy)
{
    // Only a bar moved from outside setTop and updateRanges sets the top, always to the start of a
    // line. Sideways moves arrive with dy 0 and just repaint.
    if (dy && !m_settingBar) {
        m_top = verticalScrollBar()->value();
        m_topY = 0;
    }
    viewport()->update();
}

qsizetype TextLinesView::lastShownLine()
{
    qint64 y = kMargin - m_topY;
    qsizetype line = m_top;
    // Goes on while the next line still starts above the bottom edge, so the line returned may be
    // partly cut off.
    while (line + 1 < m_lines.lineCount() && y + heightOf(line) < viewport()->height())
        y += heightOf(line++);
    return line;
}

void TextLinesView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const qsizetype selA = selectionStart(), selB = selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const int x = kMargin - horizontalScrollBar()->value();
    qint64 y = kMargin - m_topY;
    const int bottom = viewport()->height();
    qsizetype line = m_top;
    for (; line < m_lines.lineCount() && y < bottom; ++line) {
        QTextLayout *layout = layoutOf(line);
        QList<QTextLayout::FormatRange> ranges;
        const qsizetype start = m_lines.lineStart(line), end = m_lines.lineEnd(line);
        // Clips the selection to this line and makes it relative to the line's start. For a line
        // at 100 to 110 and a selection of 105 to 130, the range is 5 characters from 5, and the
        // break after the line is marked as well.
        if (selB > selA && selA <= end && selB > start) {
            const qsizetype from = std::max(selA, start) - start, to = std::min(selB, end) - start;
            if (to > from)
                ranges.append({int(from), int(to - from), selected});
        }
        layout->draw(&p, QPointF(x, y), ranges);
        // A selected break shows as a space's width after the line.
        if (selA <= end && selB > end && line + 1 < m_lines.lineCount()) {
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            const QRectF r(x + last.naturalTextWidth(), y + last.y(), fontMetrics().horizontalAdvance(QLatin1Char(' ')),
                           last.height());
            p.fillRect(r, palette().brush(QPalette::Highlight));
        }
        y += heightOf(line);
    }
    // Only the layouts of the lines on the screen are kept.
    m_layouts.erase(m_layouts.begin(), m_layouts.lower_bound(m_top));
    m_layouts.erase(m_layouts.upper_bound(line), m_layouts.end());
    // With no lines the loop draws nothing, and the max keeps the index from falling below m_top.
    const qsizetype from = m_lines.lineStart(m_top), to = m_lines.lineEnd(std::max(m_top, line - 1));
    // Emitted only when the range differs from the last one, so a listener that answers with
    // formatsChanged causes one more paint and not an endless chain.
    if (from != m_shownFrom || to != m_shownTo) {
        m_shownFrom = from;
        m_shownTo = to;
        Q_EMIT shownRangeChanged(from, to);
    }
}

void TextLinesView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Row breaks depend on the width only when wrapping; unwrapped layouts stay valid.
    if (m_wrap) {
        m_layouts.clear();
        m_topY = 0;
    }
    updateRanges();
    setTop(m_top, m_topY);
    viewport()->update();
}

void TextLinesView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        relayout();
    else if (e->type() == QEvent::PaletteChange)
        viewport()->update();
}

void TextLinesView::select(qsizetype anchor, qsizetype cursor)
{
    // The anchor may lie after the cursor, as in a drag upwards; both are kept within the text.
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_lines.size());
    m_cursor = std::clamp<qsizetype>(cursor, 0, m_lines.size());
    viewport()->update();
}

void TextLinesView::selectAll()
{
    select(0, m_lines.size());
}

QString TextLinesView::selectedText() const
{
    return m_lines.plainText(selectionStart(), selectionEnd());
}

void TextLinesView::copy()
{
    if (selectionEnd() > selectionStart())
        QGuiApplication::clipboard()->setText(selectedText());
}

bool TextLinesView::findNext(const QString &needle)
{
    // Starting at the selection's end makes repeated calls step from match to match. When nothing
    // is found, the selection stays as it was.
    const qsizetype at = m_lines.find(needle, selectionEnd());
    if (at < 0)
        return false;
    select(at, at + needle.size());
    ensureVisible(at);
    return true;
}

void TextLinesView::ensureVisible(qsizetype pos)
{
    const qsizetype line = m_lines.lineOf(pos);
    // The last shown line counts as hidden because it may be cut off. The target goes a third of a
    // page down: with 30 lines to a page, 10 lines stay above it.
    if (line < m_top || (line == m_top && m_topY > 0) || line >= lastShownLine()) {
        const int perPage = std::max(1, (viewport()->height() - 2 * kMargin) / std::max(1, fontMetrics().lineSpacing()));
        setTop(std::max<qsizetype>(0, line - perPage / 3), 0);
    }
    if (m_wrap)
        return;
    const int x = int(layoutOf(line)->lineAt(0).cursorToX(int(pos - m_lines.lineStart(line))));
    // Laying out the line may have widened the text with only a queued update, and setValue would
    // be clamped to the old range, so the range is updated now.
    updateSideways();
    QScrollBar *bar = horizontalScrollBar();
    if (x < bar->value() || x > bar->value() + textWidth() - fontMetrics().averageCharWidth() * 4)
        bar->setValue(x - textWidth() / 2);
}

qsizetype TextLinesView::positionAt(QPoint point)
{
    qint64 y = kMargin - m_topY;
    if (point.y() < y)
        return m_lines.lineStart(m_top);
    qsizetype line = m_top;
    for (; line < m_lines.lineCount(); ++line) {
        const int h = heightOf(line);
        if (point.y() < y + h)
            break;
        y += h;
    }
    // A point below the text gives its end, as one above the first shown line gives that line's
    // start.
    if (line >= m_lines.lineCount())
        return m_lines.size();
    QTextLayout *layout = layoutOf(line);
    const qreal inLine = point.y() - y;
    // The last row is the default because heightOf rounds up, so a point can lie just below every
    // row and still belong to the line.
    QTextLine hit = layout->lineAt(layout->lineCount() - 1);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine l = layout->lineAt(i);
        if (inLine < l.y() + l.height()) {
            hit = l;
            break;
        }
    }
    const int at = hit.xToCursor(point.x() - (kMargin - horizontalScrollBar()->value()));
    return m_lines.lineStart(line) + std::clamp<qsizetype>(at, 0, m_lines.lineEnd(line) - m_lines.lineStart(line));
}

void TextLinesView::keyPressEvent(QKeyEvent *e)
{
    if (e == QKeySequence::Copy) {
        copy();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const int step = fontMetrics().lineSpacing();
    // A page is the view less one line, which stays visible as context.
    const int page = std::max(step, viewport()->height() - 2 * kMargin - step);
    // Ctrl+Up and Ctrl+Down go to the start and the end, as in a text view
    // that has no caret.
    int key = e->key();
    if (e->modifiers() == Qt::ControlModifier && (key == Qt::Key_Up || key == Qt::Key_Down))
        key = key == Qt::Key_Up ? Qt::Key_Home : Qt::Key_End;
    switch (key) {
    case Qt::Key_Up:
        scrollRow(false);
        break;
    case Qt::Key_Down:
        scrollRow(true);
        break;
    case Qt::Key_PageUp:
        scrollByPixels(-page);
        break;
    case Qt::Key_PageDown:
        scrollByPixels(page);
        break;
    case Qt::Key_Home:
        horizontalScrollBar()->setValue(0);
        setTop(0, 0);
        break;
    case Qt::Key_End:
        setTop(m_maxTop, m_maxTopY);
        break;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    default:
        // Keys not used here go on to the parent widget.
        e->ignore();
        return;
    }
    e->accept();
}

void TextLinesView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const qsizetype at = positionAt(e->position().toPoint());
    // Shift keeps the old anchor and extends the selection to the click.
    select(e->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
    m_dragging = true;
    m_dragPoint = e->position().toPoint();
}

void TextLinesView::dragTo(QPoint point)
{
    // A point outside is pulled to the nearest edge, so the selection ends at text on the screen;
    // the timer brings in more.
    point.setY(std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    select(m_anchor, positionAt(point));
}

void TextLinesView::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    m_dragPoint = e->position().toPoint();
    dragTo(m_dragPoint);
    if (m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height())
        m_dragTimer.start(kDragScrollMs, this);
    else
        m_dragTimer.stop();
}

void TextLinesView::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_dragTimer.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    // The pointer may be held still, so the stored point gives the direction, and dragTo then
    // extends the selection over the row just scrolled in.
    scrollRow(m_dragPoint.y() >= 0);
    dragTo(m_dragPoint);
}

void TextLinesView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_dragTimer.stop();
    // The selection a mouse made is the system's selection, as in any
    // text view.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (selectionEnd() > selectionStart() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TextLinesView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const qsizetype at = positionAt(e->position().toPoint());
    const qsizetype line = m_lines.lineOf(at);
    const QStringView text = m_lines.lineText(line);
    const qsizetype start = m_lines.lineStart(line);
    qsizetype a = at - start, b = at - start;
    // Grows both ways from the click: in "foo_bar baz" a click at 5 selects 0 to 7. With no word
    // character on either side, the single character after the click is selected, and at the end
    // of a line nothing is.
    while (a > 0 && isWordCharacter(text[a - 1]))
        --a;
    while (b < text.size() && isWordCharacter(text[b]))
        ++b;
    if (b == a && b < text.size())
        ++b;
    select(start + a, start + b);
}

void TextLinesView::wheelEvent(QWheelEvent *e)
{
    const QPoint angle = e->angleDelta();
    if (angle.y() == 0 || (e->modifiers() & Qt::ShiftModifier)) {
        QAbstractScrollArea::wheelEvent(e);
        return;
    }
    const QPoint pixels = e->pixelDelta();
    // Wheel deltas are positive upwards, hence the minus. A notch is 120, so with 3 lines per
    // notch and a spacing of 20, one notch moves 60 pixels.
    const int dy = !pixels.isNull() ? -pixels.y()
                                    : -angle.y() * QApplication::wheelScrollLines() * fontMetrics().lineSpacing() / 120;
    scrollByPixels(dy);
    e->accept();
}

void TextLinesView::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    QAction *copyItem = menu.addAction(tr("Copy"), this, &TextLinesView::copy);
    // The shortcut shows the key in the menu; with the menu closed, keyPressEvent handles it.
    copyItem->setShortcut(QKeySequence::Copy);
    copyItem->setEnabled(selectionEnd() > selectionStart());
    QAction *all = menu.addAction(tr("Select All"), this, &TextLinesView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(e->globalPos());
}

} // namespace pf
