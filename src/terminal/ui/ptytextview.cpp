/*
 * Draws a session's scrollback and screen into a scrolling viewport, and turns keys, composed
 * text, mouse actions and drops into session input or selection changes. Painting reads the
 * screen's cells, fills backgrounds first and then draws characters from a glyph cache keyed by
 * character, width and colour, so a font, spacing or text colour change has to drop cached images.
 * Selections live in m_sel in buffer lines, but they show only through marks that TerminalText
 * sets in the cells. setSession must bind a session before text or input can flow, and refresh
 * follows each change in the number of lines.
 */
#include "ptytextview.h"

#include "ptyscroller.h"
#include "base/filenames.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"
#include "terminal/preferencepanel.h"
#include "terminal/terminalkeymap.h"
#include "terminal/terminallog.h"
#include "terminal/vt/vt100terminal.h"
#include "terminal/zorazkeybindingmgr.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDrag>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextDocument>
#include <QUrl>

namespace pf {

namespace {

// Spreads (character × 256 + colour key) over the cache's start slots.
unsigned startSlot(unsigned key)
{
    // The modulus keeps the start at 2039 or below. glyph() probes from there up to start + 8,
    // that is slot 2047, so the cache must hold at least 2048 entries.
    key ^= key >> 16;
    key *= 0x7feb352dU;
    key ^= key >> 15;
    key *= 0x846ca68bU;
    key ^= key >> 16;
    return key % 2040;
}

// Glyph keys of direct colours: the colour itself, with a bold bit.
constexpr unsigned kDirectKey = 0x80000000u;
// Bit 24 lies just above the 24-bit colour, so bold and plain text of one direct colour get
// separate cache entries.
constexpr unsigned kDirectBold = 0x01000000u;

// Reduces a cell's colour code to the part that changes the glyph image. Code 256 (selected text)
// becomes 64, or 96 when bold; code 512 (text under the cursor) becomes 128, or 160 when bold.
// Other codes keep their low six bits, so further attribute bits don't split the cache.
unsigned colorKeyFor(unsigned code)
{
    if (code & kDirectKey)
        return code;
    if (code & 256)
        return 64 | (code & 32);
    if (code & 512)
        return 128 | (code & 32);
    return unsigned(code & 63);
}

} // namespace

// The cache is allocated in the initialiser list because setFont below runs measure(), which walks
// through it. No session is bound yet; refresh() copes with that and just asks for a repaint.
PTYTextView::PTYTextView(QWidget *parent)
    : PTYScrollView(parent)
    , m_cache(kCacheSize)
{
    static const QColor table[8] = {Qt::black, Qt::red, Qt::green, Qt::yellow, Qt::blue, Qt::magenta, Qt::cyan, Qt::white};
    for (int i = 0; i < 8; ++i) {
        m_colorTable[i] = table[i];
        m_colorTable[i + 8] = table[i].lighter(150);
    }
    // Qt doesn't clear the viewport before a paint with this set, so paintEvent has to cover the
    // whole area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(f, f);
    // Both clocks start here so that the first elapsed() call, on a click or a paint, reads a
    // running timer.
    m_lastClick.start();
    m_blinkClock.start();
    m_blinkTimer = new QTimer(this);
    // Half of the 530 ms cursor phase used in paintEvent, so each phase gets about two repaints
    // and a change shows without much delay. The timer is started by setBlinkingCursor.
    m_blinkTimer->setInterval(265);
    connect(m_blinkTimer, &QTimer::timeout, this, [this] {
        // Without the key window the cursor is a steady outline, so there is no phase to repaint
        // for.
        if (isKeyWindow())
            viewport()->update();
    });
}

void PTYTextView::setBlinkingCursor(bool on)
{
    m_blinkingCursor = on;
    on ? m_blinkTimer->start() : m_blinkTimer->stop();
}

PTYTextView::~PTYTextView() = default;

// Binds a session, or unbinds with null. The old session is told to let go of this view before the
// new one gets it. A session whose SCREEN() is null leaves m_text empty, and with it selecting,
// finding and saving have nothing to work on. The selection and the last find position are dropped
// because they are positions in the previous session's buffer.
void PTYTextView::setSession(PTYSession *session)
{
    if (m_session && m_session != session)
        m_session->setView(nullptr, nullptr);
    m_session = session;
    m_text.reset();
    if (session) {
        session->setView(this, this);
        if (session->SCREEN())
            m_text = std::make_unique<TerminalText>(*session->SCREEN());
    }
    m_sel = {};
    m_lastFindX = m_lastFindY = -1;
    refresh();
}

// ---- geometry and fonts ------------------------------------------------------------

void PTYTextView::measure()
{
    const QFontMetricsF fm(m_font);
    // Cells are whole pixels, rounded up from the width of a W and the font's height. The lower
    // limit of 1 matters because these sizes become divisors in gridForViewport, cellAt and the
    // mouse code.
    m_charWidthWithoutSpacing = std::max(1, int(std::ceil(fm.horizontalAdvance(QLatin1Char('W')))));
    m_charHeightWithoutSpacing = std::max(1, int(std::ceil(fm.height())));
    m_ascent = int(std::ceil(fm.ascent()));
    // A spacing of zero or less counts as 1. As an example, a natural width of 7.2 is rounded up
    // to 8, and a spacing of 1.1 then gives 8.8, so a cell of 9 pixels.
    const double h = m_hSpacing > 0 ? m_hSpacing : 1.0;
    const double v = m_vSpacing > 0 ? m_vSpacing : 1.0;
    m_charWidth = std::max(1, int(std::ceil(m_charWidthWithoutSpacing * h)));
    m_lineHeight = std::max(1, int(std::ceil(m_charHeightWithoutSpacing * v)));
    // Cached images have the old cell size and font, so they must go before the next paint.
    resetCharCache();
    setLineGeometry(m_lineHeight, m_numberOfLines);
    fullRedraw();
}

// Takes the main font and the one used for characters from 0x1000 up. Cell sizes are measured from
// the main font alone; the second font is drawn into the same grid.
void PTYTextView::setFont(const QFont &font, const QFont &nafont)
{
    m_font = font;
    m_nafont = nafont;
    m_font.setStyleStrategy(m_antiAlias ? QFont::PreferAntialias : QFont::NoAntialias);
    m_nafont.setStyleStrategy(m_font.styleStrategy());
    measure();
    refresh();
}

void PTYTextView::setCharacterSpacing(double horizontal, double vertical)
{
    m_hSpacing = horizontal;
    m_vSpacing = vertical;
    measure();
    refresh();
}

void PTYTextView::setAntiAlias(bool on)
{
    m_antiAlias = on;
    // Going through setFont puts the new style strategy on both fonts and drops glyphs rendered
    // with the old one.
    setFont(m_font, m_nafont);
}

// Gives the viewport size for a grid: the margin is added on the left and right, with none at the
// top or bottom. A scroll bar's width isn't included.
QSize PTYTextView::sizeForGrid(int columns, int rows) const
{
    return QSize(2 * kMargin + columns * m_charWidth, rows * m_lineHeight);
}

// The inverse of sizeForGrid. Pixels that don't fill a whole cell are dropped, and a viewport too
// small for one cell still gives a 1 × 1 grid.
QSize PTYTextView::gridForViewport() const
{
    const QSize s = viewport()->size();
    return QSize(std::max(1, (s.width() - 2 * kMargin) / m_charWidth), std::max(1, s.height() / m_lineHeight));
}

// The grid is not taken from the view's size here: the window sets it (the
// program's column switch, fonts, a resize by the user), and a view laid out
// while the window system has not yet caught up with the window's size must
// not cut the lines the program has written.
void PTYTextView::resizeEvent(QResizeEvent *event)
{
    PTYScrollView::resizeEvent(event);
    fullRedraw();
}

// ---- colours -------------------------------------------------------------------------

QColor PTYTextView::colorOfType(int type) const
{
    // Types 0 to 15 are the palette and 16 to 22 the named colours, with the same numbers as in
    // setQColor. Another number gives an invalid colour, which setQColor would ignore.
    switch (type) {
    case 16: return m_defaultFG;
    case 17: return m_defaultBG;
    case 18: return m_defaultBold;
    case 19: return m_selectionColor;
    case 20: return m_selectedTextColor;
    case 21: return m_cursorColor;
    case 22: return m_cursorTextColor;
    default: return type >= 0 && type < 16 ? m_colorTable[type] : QColor();
    }
}

void PTYTextView::setQColor(int type, const QColor &c)
{
    if (!c.isValid())
        return;
    // Glyph images have their text colour painted in. Changing 16 or 18 therefore empties the
    // cache, while 20 and 22 drop just the plain and bold keys of selected and cursor text. The
    // selection and cursor fills, 19 and 21, are applied at paint time and touch no glyph.
    switch (type) {
    case 16: m_defaultFG = c; resetCharCache(); break;
    case 17: m_defaultBG = c; break;
    case 18: m_defaultBold = c; resetCharCache(); break;
    case 19: m_selectionColor = c; break;
    case 20: m_selectedTextColor = c; clearCacheForColor(64); clearCacheForColor(96); break;
    case 21: m_cursorColor = c; break;
    case 22: m_cursorTextColor = c; clearCacheForColor(128); clearCacheForColor(160); break;
    default:
        if (type >= 0 && type < 16) {
            m_colorTable[type] = c;
            // A palette colour is cached under its number and, for bold text, its number plus 32:
            // for type 1 the keys are 1 and 33.
            clearCacheForColor(unsigned(type));
            clearCacheForColor(unsigned(type + 32));
        }
        break;
    }
    fullRedraw();
}

void PTYTextView::setColor(int type, const ProfileColor &color)
{
    setQColor(type, QColor::fromRgbF(float(color.red), float(color.green), float(color.blue)));
}

// Expects a key from colorKeyFor or a plain cell code; the mask drops bits 256 and 512. The order
// of the tests matters: selected text and cursor text win over the default colours, and those win
// over the palette. So 17 gives the default background, 48 the bold default colour and 33 palette
// entry 1, where bold changes only the font.
QColor PTYTextView::colorForCode(int code) const
{
    const int c = code & 0xff;
    if (c & 64)
        return m_selectedTextColor;
    if (c & 128)
        return m_cursorTextColor;
    if (c & 16) {
        if (c & 1)
            return m_defaultBG;
        return (c & 32) ? m_defaultBold : m_defaultFG;
    }
    return m_colorTable[std::size_t(c & 15)];
}

// Transparency is the opposite of alpha: 0.3 gives an alpha of 0.7. With transparency switched off
// the colour is opaque, while the stored value is kept for when it is switched on again.
QColor PTYTextView::withAlpha(QColor c) const
{
    c.setAlphaF(m_useTransparency ? float(1.0 - std::clamp(m_transparency, 0.0, 1.0)) : 1.0f);
    return c;
}

void PTYTextView::setTransparency(double t)
{
    // The value is limited once here, so the base class gets the same range that withAlpha uses.
    m_transparency = std::clamp(t, 0.0, 1.0);
    PTYScrollView::setTransparency(float(m_transparency));
    fullRedraw();
}

void PTYTextView::setUseTransparency(bool on)
{
    m_useTransparency = on;
    fullRedraw();
}

void PTYTextView::setDisableBold(bool on)
{
    m_disableBold = on;
    // Bold is rendered into the glyph images, so those made under the other setting can't be
    // reused.
    resetCharCache();
    fullRedraw();
}

// An empty path removes the image and counts as success. A file that can't be read returns false,
// and the null image is still passed on in place of the earlier one.
bool PTYTextView::setBackgroundImage(const QString &path)
{
    if (path.isEmpty()) {
        PTYScrollView::setBackgroundImage(QImage());
        return true;
    }
    QImage image(path);
    PTYScrollView::setBackgroundImage(image);
    return !image.isNull();
}

void PTYTextView::fullRedraw()
{
    m_forceUpdate = true;
    viewport()->update();
}

// ---- glyph cache -------------------------------------------------------------------

void PTYTextView::resetCharCache()
{
    for (Glyph &g : m_cache)
        g = Glyph();
}

// Emptying slots can leave a gap inside a probe run. glyph() stops at the first empty slot, so a
// character stored beyond the gap may be rendered a second time; both copies look the same and the
// older one is replaced in time.
void PTYTextView::clearCacheForColor(unsigned key)
{
    for (Glyph &g : m_cache) {
        if (g.code && g.color == key)
            g = Glyph();
    }
}

// Returns the image of a character in the given colour, rendering it on first use. The pointer
// leads into the cache and holds only until the slot is reused or cleared, so callers draw it at
// once. An empty cell (0) has no image.
const QImage *PTYTextView::glyph(char32_t ch, unsigned code, bool doubleWidth)
{
    if (ch == 0)
        return nullptr;
    const unsigned key = colorKeyFor(code);
    // The wide flag is part of the cached character: its image is wider.
    const int cachedCode = int(ch) | (doubleWidth ? 0x200000 : 0);
    // The product may wrap for large values, which is harmless: it only picks where to start. A
    // hit is decided below by comparing the full character and key.
    const unsigned start = startSlot(unsigned(cachedCode) * 256u + key);
    for (unsigned i = start; i < start + 9; ++i) {
        Glyph &g = m_cache[i];
        // A null image marks a free slot, and the search ends there because nothing of this run
        // was stored past it while the run was filling.
        if (g.image.isNull()) {
            g = Glyph{cachedCode, key, renderGlyph(ch, key, doubleWidth), 1};
            return &g.image;
        }
        if (g.code == cachedCode && g.color == key) {
            ++g.count;
            return &g.image;
        }
    }
    // Full: replace the least used of the first eight slots, then age them.
    unsigned victim = start + 7;
    for (int i = 7; i >= 0; --i) {
        // Strictly less, so among equal counts the higher slot is the one replaced.
        if (m_cache[start + unsigned(i)].count < m_cache[victim].count)
            victim = start + unsigned(i);
    }
    for (int i = 7; i >= 0; --i)
        m_cache[start + unsigned(i)].count -= m_cache[victim].count;
    m_cache[victim] = Glyph{cachedCode, key, renderGlyph(ch, key, doubleWidth), 1};
    return &m_cache[victim].image;
}

// Draws one character into an image of one cell, or two for a wide character, in the full line
// height. The image therefore depends on the font, both spacings, anti-aliasing and the bold
// setting, and each setter for one of these resets the cache.
QImage PTYTextView::renderGlyph(char32_t ch, unsigned key, bool doubleWidth) const
{
    QImage image((doubleWidth ? 2 : 1) * m_charWidth, m_lineHeight, QImage::Format_ARGB32_Premultiplied);
    // The image stays clear around the character so that the cell's background, painted earlier by
    // drawLine, shows through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    QFont f = ch < 0x1000 ? m_font : m_nafont;
    bool fake = false;
    const bool direct = key & kDirectKey;
    // Direct colours carry bold in their own bit; the other keys use 32, which colorKeyFor keeps
    // for selected and cursor text as well.
    if ((direct ? (key & kDirectBold) : (key & 32)) && !m_disableBold) {
        QFont bold = f;
        bold.setBold(true);
        // QFontInfo tells what the system really supplies. When the family has no bold face, the
        // character is drawn twice, one pixel apart, to thicken it.
        if (QFontInfo(bold).bold())
            f = bold;
        else
            fake = true;
    }
    p.setRenderHint(QPainter::TextAntialiasing, m_antiAlias);
    p.setFont(f);
    p.setPen(direct ? QColor::fromRgb(QRgb(key & 0xffffff)) : colorForCode(int(key)));
    // Centres the font's height in the line. With an ascent of 12, a font height of 16 and a line
    // of 20, the baseline is at 12 + 2 = 14.
    const int baseline = m_ascent + (m_lineHeight - m_charHeightWithoutSpacing) / 2;
    QString s;
    appendCellCharacter(s, ch);
    p.drawText(0, baseline, s);
    if (fake)
        p.drawText(1, baseline, s);
    return image;
}

// ---- drawing -------------------------------------------------------------------------

void PTYTextView::paintEvent(QPaintEvent *)
{
    // Each paint redraws all visible lines, whatever region was asked for.
    QPainter p(viewport());
    VT100Screen *screen = dataSource();
    const QRect all = viewport()->rect();
    const bool reverse = m_session && m_session->TERMINAL() && m_session->TERMINAL()->screenMode();
    // Source mode replaces the old pixels together with their alpha. Blending a translucent
    // background over the last frame would let old text shine through.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!backgroundImage().isNull())
        drawBackgroundImageRect(p, all);
    else
        p.fillRect(all, withAlpha(colorForCode(reverse ? 16 : 17)));
    if (!screen || m_lineHeight <= 0) {
        m_forceUpdate = false;
        return;
    }
    const int n = screen->numberOfLines();
    const int first = firstVisibleLine();
    // One extra row covers a line cut off at the bottom: 405 pixels with lines of 20 give 20 full
    // rows and a partial one. The loop ends earlier when the buffer does.
    const int count = all.height() / m_lineHeight + 1;
    for (int i = 0; i < count; ++i) {
        const int line = first + i;
        if (line >= n)
            break;
        drawLine(p, line, i * m_lineHeight, screen->width(), reverse);
    }
    // Blinking text changes phase with each paint, unlike the cursor, whose phase comes from
    // m_blinkClock.
    m_blinkShow = !m_blinkShow;

    // The cursor, in the last column while a wrap is pending.
    const int w = screen->width();
    // Cursor positions count from 1 and cells from 0. A cursorX of w + 1 would index past the row,
    // and the clamp brings it back to w - 1.
    const int cx = std::clamp(screen->cursorX() - 1, 0, w - 1);
    const int cy = screen->cursorY() - 1;
    const int scrollback = n - screen->height();
    const int cursorLine = cy + scrollback;
    const bool key = isKeyWindow();
    // A blinking cursor changes phase by the clock (draws come at any time);
    // a key press shows it again at once.
    m_showCursor = !(m_blinkingCursor && key) || (m_blinkClock.elapsed() / 530) % 2 == 0;
    // Extra spacing widens the cell but not the cursor, and tighter spacing keeps the cursor
    // inside its cell.
    const int cw = std::min(m_charWidth, m_charWidthWithoutSpacing);
    const int ch = std::min(m_lineHeight, m_charHeightWithoutSpacing);
    const int top = (cursorLine - first) * m_lineHeight;
    const bool programShowsCursor = !m_session || !m_session->TERMINAL() || m_session->TERMINAL()->cursorVisible();
    if (m_cursorShown && m_showCursor && programShowsCursor && cursorLine >= first && cursorLine < first + count) {
        const QRect r(kMargin + cx * m_charWidth, top + (m_lineHeight - ch), cw, ch);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (key) {
            p.fillRect(r, withAlpha(m_cursorColor));
        } else {
            p.setPen(withAlpha(m_cursorColor));
            // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it
            // is shrunk by one to stay within the cursor's area.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        const VT100Cell *cells = screen->cellsOfLine(cursorLine);
        int x = cx;
        // On the right half of a wide character the cell holds only the marker; the character
        // itself is one cell to the left.
        if (cells && cells[x].ch == kDoubleWidthMarker && x > 0)
            --x;
        if (cells && cells[x].ch != 0 && cells[x].ch != kDoubleWidthMarker) {
            const bool dw = x + 1 < w && cells[x + 1].ch == kDoubleWidthMarker;
            // The fill has covered the character, so it is drawn again on top: in the cursor text
            // colour over a filled cursor, in its own colour code inside an outline.
            if (const QImage *img = glyph(cells[x].ch, key ? (512u | (cells[x].fg & 32u)) : cells[x].fg, dw))
                p.drawImage(kMargin + x * m_charWidth, top, *img);
        }
    }
    // Text being composed, cut to the cells left in the row.
    if (!m_markedText.isEmpty() && cursorLine >= first) {
        const int cells = w - cx;
        // This counts characters, and a wide one takes more than a cell, so the clip rectangle set
        // below makes the exact cut at the row's end.
        const QString shown = m_markedText.left(cells);
        const QRect r(kMargin + cx * m_charWidth, top, cells * m_charWidth, m_lineHeight);
        QFont f = m_font;
        f.setUnderline(true);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setFont(f);
        const QFontMetrics fm(f);
        p.fillRect(QRect(r.topLeft(), QSize(std::min(r.width(), fm.horizontalAdvance(shown)), m_lineHeight)), Qt::yellow);
        p.setPen(Qt::black);
        p.setClipRect(r);
        p.drawText(r.left(), top + m_ascent + (m_lineHeight - m_charHeightWithoutSpacing) / 2, shown);
    }
    m_forceUpdate = false;
}

// Paints one buffer line at the height `top`. All backgrounds come before any character, because
// the image of a wide character reaches into the next cell and that cell's background would
// otherwise cover half of it.
void PTYTextView::drawLine(QPainter &p, int line, int top, int w, bool reverse)
{
    const VT100Cell *cells = dataSource()->cellsOfLine(line);
    if (!cells)
        return;
    const QImage &bgImage = backgroundImage();
    // Background runs of equal codes.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const VT100Screen *screen = dataSource();
    for (int x = 0; x < w;) {
        const uint8_t code = cells[x].bg;
        const uint16_t ext = cells[x].bgx;
        int end = x + 1;
        // Both the palette code and the direct colour must match. The selection mark is part of
        // the code, so a run also ends at the edge of a selection.
        while (end < w && cells[end].bg == code && cells[end].bgx == ext)
            ++end;
        const bool selected = code & VT100::SELECTED_MASK;
        const int colorCode = code & 0x1f;
        // paintEvent has already laid down the default background, so a run is filled only where
        // it differs. In reverse mode each run is filled, since a background image may lie
        // beneath.
        if (selected || colorCode != 17 || reverse || ext) {
            // The selection colour wins over a direct colour, and that over the palette. In
            // reverse mode 33 minus the code swaps the two defaults: 16 becomes 17 and 17 becomes
            // 16.
            const QColor c = selected ? m_selectionColor
                           : ext      ? QColor::fromRgb(QRgb(screen->extendedColor(ext)))
                                      : colorForCode(reverse && (colorCode == 16 || colorCode == 17) ? 33 - colorCode : colorCode);
            p.fillRect(QRect(kMargin + x * m_charWidth, top, (end - x) * m_charWidth, m_lineHeight), withAlpha(c));
        } else if (!bgImage.isNull()) {
            drawBackgroundImageRect(p, QRect(kMargin + x * m_charWidth, top, (end - x) * m_charWidth, m_lineHeight));
        }
        x = end;
    }
    // Underlines in each cell's own colour, then the characters.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int x = 0; x < w; ++x) {
        const VT100Cell &c = cells[x];
        // The marker cell belongs to the wide character on its left, which has drawn both halves.
        if (c.ch == 0 || c.ch == kDoubleWidthMarker)
            continue;
        if ((c.fg & VT100::BLINK_MASK) && !m_blinkShow)
            continue;
        const bool dw = x + 1 < w && cells[x + 1].ch == kDoubleWidthMarker;
        unsigned code;
        // A direct colour is used unless the cell is selected and its palette code is the default
        // text colour; then the selected text colour applies. Selected text in another colour
        // keeps that colour.
        if (c.fgx && !((c.bg & VT100::SELECTED_MASK) && (c.fg & 31) == 16))
            code = kDirectKey | ((c.fg & 32) ? kDirectBold : 0) | (screen->extendedColor(c.fgx) & 0xffffff);
        else if ((c.bg & VT100::SELECTED_MASK) && (c.fg & 31) == 16)
            code = 256 | (c.fg & 32);
        else if (reverse && (c.fg & 16))
            code = ((c.fg & 1) ? 16u : 17u) | (c.fg & 32u); // the defaults change places
        else
            code = c.fg;
        // Underlining comes before the test for spaces, so underlined blanks get their line too. A
        // wide character gets one line across both of its cells.
        if (c.fg & VT100::UNDER_MASK)
            p.fillRect(QRect(kMargin + x * m_charWidth, top + m_lineHeight - 2, (dw ? 2 : 1) * m_charWidth, 1),
                       (code & kDirectKey) ? QColor::fromRgb(QRgb(code & 0xffffff)) : colorForCode(int(colorKeyFor(code))));
        if (c.ch == U' ')
            continue;
        if (const QImage *img = glyph(c.ch, code, dw))
            p.drawImage(kMargin + x * m_charWidth, top, *img);
    }
}

// ---- refresh and scrolling --------------------------------------------------------

void PTYTextView::refresh()
{
    VT100Screen *screen = dataSource();
    if (!screen) {
        viewport()->update();
        return;
    }
    const int n = screen->numberOfLines();
    // The base class keeps its own line count, so the geometry is also set again when the two have
    // drifted apart.
    if (n != m_numberOfLines || documentLines() != n) {
        m_numberOfLines = n;
        setLineGeometry(m_lineHeight, n);
        // The scroll range has to be updated first, because scrollEnd reads the scroller's
        // maximum. A user who has scrolled back isn't pulled down by new output.
        if (!verticalScroller()->userScroll())
            scrollEnd();
    }
    viewport()->update();
}

void PTYTextView::scrollEnd()
{
    if (m_numberOfLines < 1)
        return;
    PTYScrollView::scrollToLine(verticalScroller()->maximum());
}

void PTYTextView::scrollHome() { PTYScrollView::scrollToLine(0); }
void PTYTextView::scrollLineUp() { verticalScroller()->triggerAction(QAbstractSlider::SliderSingleStepSub); }
void PTYTextView::scrollLineDown() { verticalScroller()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }
void PTYTextView::scrollPageUp() { verticalScroller()->triggerAction(QAbstractSlider::SliderPageStepSub); }
void PTYTextView::scrollPageDown() { verticalScroller()->triggerAction(QAbstractSlider::SliderPageStepAdd); }
void PTYTextView::setUserScroll(bool on) { verticalScroller()->setUserScroll(on); }

void PTYTextView::scrollToLine(int line)
{
    // Only when the line is not in view: the line becomes the last visible one.
    const int first = firstVisibleLine();
    if (line >= first && line < first + visibleLines())
        return;
    PTYScrollView::scrollToLine(line - visibleLines() + 1);
    detectUserScroll();
}

void PTYTextView::scrollToSelection()
{
    if (!m_sel.isEmpty()) {
        PTYScrollView::scrollToLine(std::min(m_sel.startY, m_sel.endY));
        detectUserScroll();
    }
}

bool PTYTextView::isKeyWindow() const
{
    // An override of 0 or 1 forces the answer; a negative value asks the window system.
    if (m_keyOverride >= 0)
        return m_keyOverride == 1;
    return isActiveWindow();
}

void PTYTextView::beep()
{
    QApplication::beep();
}

// ---- selection and text ------------------------------------------------------------

QString PTYTextView::wordChars() const
{
    return PreferencePanel::sharedInstance().wordChars();
}

// drawLine looks at the marks in the cells and not at m_sel, so a new selection has to be marked
// before it can show.
void PTYTextView::setSelection(const TerminalSelection &selection)
{
    m_sel = selection;
    if (text())
        text()->markSelection(m_sel);
    viewport()->update();
}

void PTYTextView::selectAll()
{
    VT100Screen *s = dataSource();
    if (!s)
        return;
    setSelection({0, 0, s->width() - 1, s->numberOfLines() - 1});
}

QString PTYTextView::selectedText(bool breakLines, bool pad) const
{
    if (m_sel.isEmpty() || !text())
        return {};
    return text()->content(m_sel.startX, m_sel.startY, m_sel.endX, m_sel.endY, breakLines, pad);
}

QString PTYTextView::content() const
{
    VT100Screen *s = dataSource();
    if (!s || !text())
        return {};
    return text()->content(0, 0, s->width() - 1, s->numberOfLines() - 1, true, false);
}

// An empty selection leaves the clipboard as it was. On systems with a primary selection the text
// goes there as well.
void PTYTextView::copy()
{
    const QString t = selectedText();
    if (t.isEmpty())
        return;
    QApplication::clipboard()->setText(t, QClipboard::Clipboard);
    if (QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(t, QClipboard::Selection);
}

void PTYTextView::paste()
{
    if (m_session)
        m_session->pasteString(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void PTYTextView::pasteSelection()
{
    if (!m_session)
        return;
    // This view's own selection comes first; the system's primary selection is used only when
    // nothing is selected here.
    QString t = selectedText();
    if (t.isEmpty() && QApplication::clipboard()->supportsSelection())
        t = QApplication::clipboard()->text(QClipboard::Selection);
    if (!t.isEmpty())
        m_session->pasteString(t);
}

QString PTYTextView::urlTextForText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t.startsWith(QLatin1String("file://")))
        return t;
    if (t.startsWith(QLatin1String("ftp")))
        return t.startsWith(QLatin1String("ftp://")) ? t : QStringLiteral("ftp://") + t;
    if (t.startsWith(QLatin1String("mailto:")))
        return t;
    if (t.contains(QLatin1Char('@')))
        return QStringLiteral("mailto:") + t;
    if (t.startsWith(QLatin1String("https://")) || t.startsWith(QLatin1String("http")))
        return t;
    return QStringLiteral("http://") + t;
}

void PTYTextView::openURL(const QString &text)
{
    const QString u = urlTextForText(text);
    if (!u.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(u)); // never through a shell
}

QString PTYTextView::shellWordForPath(const QByteArray &path)
{
    return fileNames::shellWord(path);
}

// Turns a viewport position into a column and a buffer line. The column is kept within the row,
// but the line isn't limited at the bottom: below the last line it exceeds the buffer, and
// startSelection clamps it for that reason.
QPoint PTYTextView::cellAt(const QPoint &pos) const
{
    VT100Screen *s = dataSource();
    const int w = s ? s->width() : 1;
    const int x = std::clamp((pos.x() - kMargin) / m_charWidth, 0, w - 1);
    const int y = firstVisibleLine() + std::max(0, pos.y()) / m_lineHeight;
    return QPoint(x, y);
}

// Searches on from the last find position, which setSession resets to -1. The search works on a
// copy of the selection, so m_sel stays as it was unless something is found. An empty result
// beeps, while an ordinary miss just returns false.
bool PTYTextView::findString(const QString &str, bool forward, bool ignoreCase)
{
    if (!text())
        return false;
    TerminalSelection sel = m_sel;
    const auto r = text()->find(str, forward, ignoreCase, m_lastFindX, m_lastFindY, sel);
    if (r == TerminalText::FindResult::Empty) {
        beep();
        return false;
    }
    if (r != TerminalText::FindResult::Found)
        return false;
    setSelection(sel);
    scrollToLine(sel.endY);
    return true;
}

// ---- keys and input methods ---------------------------------------------------------

void PTYTextView::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is left out of the comparison so that it can't defeat an exact match of the
    // shortcut modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Window shortcuts sit on Ctrl+Shift so that Ctrl reaches the child.
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (event->key()) {
        case Qt::Key_C: copy(); return;
        case Qt::Key_V: paste(); return;
        case Qt::Key_F: Q_EMIT findRequested(); return;
        case Qt::Key_A: selectAll(); return;
        default: break;
        }
    }
    if (mods == Qt::ShiftModifier && event->key() == Qt::Key_Insert) {
        pasteSelection();
        return;
    }
    if (!m_session)
        return;
    m_keyIsARepeat = event->isAutoRepeat();
    // At elapsed time 0 the cursor is in its visible phase, so it stays in sight while someone
    // types.
    m_blinkClock.restart();
    const TerminalKeyEvent key = terminalKeyEvent(event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
    // Mapped, keypad and function keys go first because a keypad 5 also carries the text "5" and
    // would otherwise be inserted as plain text. While a composition is open this early route is
    // closed.
    if (m_markedText.isEmpty()
        && (m_session->hasKeyMappingForEvent(key) || (key.modifiers & (KeyMask::NumericPad | KeyMask::Function)))) {
        m_session->keyDown(key);
        return;
    }
    // Printable text typed without Ctrl or Meta (and without Alt unless the
    // option key mode is normal) goes in as text; everything else as a key.
    const QString text = event->text();
    // Control characters and delete have text too, but they have to reach the session as keys.
    const bool printable = !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f;
    const bool optionAsText = !(event->modifiers() & Qt::AltModifier) || m_session->optionKey() == 0;
    if (printable && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && optionAsText) {
        m_session->insertText(text);
        return;
    }
    m_session->keyDown(key);
}

void PTYTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() && m_session) {
        // The composition is cleared before the session gets the finished text, so the two aren't
        // both present during insertText.
        m_markedText.clear();
        m_session->insertText(event->commitString());
    }
    // One event can finish a piece of text and start the next composition. An empty preedit string
    // ends the composition.
    m_markedText = event->preeditString();
    m_markedCursor = 0;
    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor)
            m_markedCursor = a.start;
    }
    viewport()->update();
    event->accept();
}

QVariant PTYTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    VT100Screen *s = dataSource();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        if (!s)
            return QRect();
        // The same conversion as in paintEvent, so the input method's window appears at the drawn
        // cursor. The rectangle is then moved from viewport to widget coordinates.
        const int cx = std::clamp(s->cursorX() - 1, 0, s->width() - 1);
        const int line = s->numberOfLines() - s->height() + s->cursorY() - 1;
        const QRect r(kMargin + cx * m_charWidth, (line - firstVisibleLine()) * m_lineHeight, m_charWidth, m_lineHeight);
        return QRect(viewport()->mapTo(this, r.topLeft()), r.size());
    }
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
        return m_markedText.size();
    // The input method gets no surrounding text and no selection from the terminal.
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    default:
        return PTYScrollView::inputMethodQuery(query);
    }
}

// ---- mouse -------------------------------------------------------------------------------

bool PTYTextView::mouseReports() const
{
    // True means that TERMINAL() exists; the press and wheel handlers use it afterwards without
    // asking again.
    if (!m_session || !m_session->xtermMouseReporting() || !m_session->TERMINAL())
        return false;
    const int mode = m_session->TERMINAL()->mouseMode();
    // In these modes presses and the wheel are reported; modes 2 and 3 also report motion while a
    // button is held, see mouseMoveEvent.
    return mode == 0 || mode == 2 || mode == 3;
}

// Gives a cell counted from 0 within the visible view, not a buffer line as cellAt does. floor()
// is needed because integer division would turn -3 pixels into cell 0; anything left of or above
// the grid becomes -1.
QPoint PTYTextView::reportCell(const QPointF &pos) const
{
    const int x = int(std::floor((pos.x() - kMargin) / m_charWidth));
    const int y = int(std::floor(pos.y() / m_lineHeight));
    return QPoint(std::max(x, -1), std::max(y, -1));
}

void PTYTextView::writeReport(const QByteArray &bytes)
{
    // Reports are dropped without a word once the shell has ended.
    if (m_session && m_session->SHELL() && !m_session->exited())
        m_session->SHELL()->writeTask(bytes);
}

// Sets up a selection by click count: one selects by character (mode 0), two by word (1), three or
// more by line (2). The start is the fixed end and the end follows the mouse, so the start may lie
// after the end until mouseReleaseEvent puts them in order.
void PTYTextView::startSelection(QMouseEvent *event, int clicks)
{
    VT100Screen *s = dataSource();
    if (!s || !text())
        return;
    const int w = s->width();
    const QPoint cell = cellAt(event->position().toPoint());
    const int x = cell.x(), y = std::min(cell.y(), s->numberOfLines() - 1);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool has = !m_sel.isEmpty();
    m_mouseDragged = false;
    m_mouseDownOnSelection = false;
    m_mouseDown = true;
    auto before = [w](int ax, int ay, int bx, int by) { return qint64(ay) * w + ax < qint64(by) * w + bx; };
    if (clicks <= 1) {
        m_selectMode = 0;
        if (has && shift) {
            // A shift-click ahead of the selection turns it round: the old end becomes the fixed
            // end, so the text selected before stays included.
            if (before(x, y, m_sel.startX, m_sel.startY)) {
                m_sel.startX = m_sel.endX;
                m_sel.startY = m_sel.endY;
            }
            m_sel.endX = x;
            m_sel.endY = y;
        } else if (has && !shift && text()->isSelected(x, y) && !command) {
            // This press may start a text drag, so the selection is kept. If the mouse doesn't
            // move, the release clears it.
            m_mouseDownOnSelection = true;
            return;
        } else if (!command) {
            // Starts as a single cell. With Ctrl held the old selection stays, because a
            // Ctrl-click can open it as an address on release.
            m_sel = {x, y, x, y};
        }
    } else if (clicks == 2) {
        m_selectMode = 1;
        int sx, sy, ex, ey;
        text()->wordAt(x, y, wordChars(), &sx, &sy, &ex, &ey);
        if (has && shift) {
            // A word after the start extends the selection to the word's last cell; a word before
            // it makes the old end the fixed one and reaches back to the word's first cell.
            if (before(m_sel.startX, m_sel.startY, sx, sy)) {
                m_sel.endX = ex;
                m_sel.endY = ey;
            } else {
                m_sel.startX = m_sel.endX;
                m_sel.startY = m_sel.endY;
                m_sel.endX = sx;
                m_sel.endY = sy;
            }
        } else {
            m_sel = {sx, sy, ex, ey};
        }
    } else {
        m_selectMode = 2;
        if (has && shift) {
            // Going down, the whole line is taken to its last column; going up, the end is column
            // 0 of the clicked line and the old end stays fixed.
            if (y > m_sel.startY) {
                m_sel.endX = w - 1;
                m_sel.endY = y;
            } else {
                if (before(m_sel.startX, m_sel.startY, m_sel.endX, m_sel.endY)) {
                    m_sel.startX = m_sel.endX;
                    m_sel.startY = m_sel.endY;
                }
                m_sel.endX = 0;
                m_sel.endY = y;
            }
        } else {
            m_sel = {0, y, w - 1, y};
        }
    }
    // A plain click has both ends on one cell and marks nothing yet. The mark is set by a later
    // move or settled on release.
    if (!m_sel.isEmpty() && (m_sel.startX != m_sel.endX || m_sel.startY != m_sel.endY))
        text()->markSelection(m_sel);
    // Option-click (Alt here) moves the shell's cursor there.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier) && m_session) {
        const int row = y - (s->numberOfLines() - s->height()) + 1;
        if (row >= 1 && row <= s->height())
            m_session->moveCursorTo(x + 1, row);
    }
    viewport()->update();
}

void PTYTextView::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // Clicks on the same place within the double-click time count up.
    const int distance = (event->position().toPoint() - m_lastClickPos).manhattanLength();
    // The distance is the sum of both axes, so a hand that shakes by up to 4 pixels still counts
    // as the same place. The count goes on past three, and startSelection treats those clicks like
    // a triple click.
    if (m_lastClick.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval() && distance < 5)
        ++m_clickCount;
    else
        m_clickCount = 1;
    m_lastClick.restart();
    m_lastClickPos = event->position().toPoint();

    // Shift keeps the mouse for selecting, as in xterm.
    if (mouseReports() && pos.y() >= 0 && !(event->modifiers() & Qt::ShiftModifier)) {
        const QPoint c = reportCell(pos);
        const unsigned mods = terminalModifiers(event->modifiers());
        int button = -1;
        if (event->button() == Qt::LeftButton) button = 0;
        else if (event->button() == Qt::MiddleButton) button = 1;
        else if (event->button() == Qt::RightButton) button = 2;
        if (button >= 0) {
            // From here the moves and the release belong to the child too, even if Shift is
            // pressed in between, so it sees a complete press and release.
            m_reportingMouseDown = true;
            writeReport(m_session->TERMINAL()->mousePress(button, mods, c.x(), c.y()));
            return;
        }
    }
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        m_pressModifiers = event->modifiers();
        startSelection(event, m_clickCount);
    } else if (event->button() == Qt::MiddleButton) {
        if (PreferencePanel::sharedInstance().pasteFromClipboard())
            paste();
        else
            pasteSelection();
    } else {
        PTYScrollView::mousePressEvent(event);
    }
}

void PTYTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a pair as a double-click event. Without this it would miss the
    // click count, and neither words nor lines could be selected.
    mousePressEvent(event);
}

void PTYTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_reportingMouseDown) {
        const int mode = m_session && m_session->TERMINAL() ? m_session->TERMINAL()->mouseMode() : -1;
        // The mode is read anew for each move because the program may have changed it since the
        // press.
        if (mode == 2 || mode == 3) {
            const QPoint c = reportCell(event->position());
            int button = (event->buttons() & Qt::LeftButton) ? 0 : (event->buttons() & Qt::MiddleButton) ? 1 : 2;
            writeReport(m_session->TERMINAL()->mouseMotion(button, terminalModifiers(event->modifiers()), c.x(), c.y()));
        }
        // A press that went to the child never selects text here, even when motion isn't reported.
        return;
    }
    VT100Screen *s = dataSource();
    if (!m_mouseDown || !s || !text() || !(event->buttons() & Qt::LeftButton))
        return;
    m_mouseDragged = true;
    if (m_mouseDownOnSelection) {
        const QString t = selectedText(true, false);
        // Cleared before the drag, since the drag runs its own event loop and the button's release
        // ends there and not in mouseReleaseEvent.
        m_mouseDown = false;
        if (!t.isEmpty())
            dragText(t);
        return;
    }
    // Scroll along when the mouse leaves the view.
    const QPoint pos = event->position().toPoint();
    // Each move event outside the view scrolls one line.
    if (pos.y() < 0)
        PTYScrollView::scrollToLine(firstVisibleLine() - 1);
    else if (pos.y() > viewport()->height())
        PTYScrollView::scrollToLine(firstVisibleLine() + 1);
    const int w = s->width();
    int x = std::clamp((pos.x() - kMargin) / m_charWidth, 0, w - 1);
    // Integer division would round a few pixels above the view to row 0, so the row before the
    // first is given outright.
    int y = firstVisibleLine() + (pos.y() < 0 ? -1 : pos.y() / m_lineHeight);
    // On a blank line the column is moved to the end, so the line is taken in wherever the mouse
    // is.
    if (text()->isBlankLine(y))
        x = w - 1;
    // In the left margin below the start, the selection stops at the end of the line above and
    // doesn't pick up the first character of this one.
    if (pos.x() < kMargin && y > m_sel.startY) {
        --y;
        x = w - 1;
    }
    y = std::clamp(y, 0, s->numberOfLines() - 1);
    auto before = [w](int ax, int ay, int bx, int by) { return qint64(ay) * w + ax < qint64(by) * w + bx; };
    switch (m_selectMode) {
    case 0:
        m_sel.endX = x;
        m_sel.endY = y;
        break;
    // Keeps the word first clicked fully selected when the drag changes direction. Say that word
    // covers columns 4 to 6. Dragging back to a word at 0 to 2 moves the start to 6 and the end to
    // 0; dragging on to one at 8 to 10 moves the start back to 4 and the end to 10.
    case 1: {
        int sx, sy, ex, ey;
        text()->wordAt(x, y, wordChars(), &sx, &sy, &ex, &ey);
        if (before(m_sel.startX, m_sel.startY, ex, ey)) {
            if (before(m_sel.endX, m_sel.endY, m_sel.startX, m_sel.startY)) {
                int a, b, c, d;
                text()->wordAt(m_sel.startX, m_sel.startY, wordChars(), &a, &b, &c, &d);
                m_sel.startX = a;
                m_sel.startY = b;
            }
            m_sel.endX = ex;
            m_sel.endY = ey;
        } else {
            if (before(m_sel.startX, m_sel.startY, m_sel.endX, m_sel.endY)) {
                int a, b, c, d;
                text()->wordAt(m_sel.startX, m_sel.startY, wordChars(), &a, &b, &c, &d);
                m_sel.startX = c;
                m_sel.startY = d;
            }
            m_sel.endX = sx;
            m_sel.endY = sy;
        }
        break;
    }
    default:
        // Whole lines either way: downwards the start is column 0 and the end the last column,
        // upwards the two are exchanged so that both lines stay complete.
        if (y >= m_sel.startY) {
            m_sel.startX = 0;
            m_sel.endX = w - 1;
        } else {
            m_sel.endX = 0;
            m_sel.startX = w - 1;
        }
        m_sel.endY = y;
        break;
    }
    text()->markSelection(m_sel);
    viewport()->update();
}

void PTYTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_reportingMouseDown) {
        m_reportingMouseDown = false;
        const QPoint c = reportCell(event->position());
        if (m_session && m_session->TERMINAL())
            writeReport(m_session->TERMINAL()->mouseReleaseAtX(c.x(), c.y()));
        return;
    }
    if (!m_mouseDown || event->button() != Qt::LeftButton)
        return;
    m_mouseDown = false;
    setFocus();
    VT100Screen *s = dataSource();
    if (!s || !text())
        return;
    const int w = s->width();
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool samePoint = event->position().toPoint() == m_pressPos;
    // A selection dragged backwards is put in order here, before its text is read for the
    // clipboard.
    if (!m_sel.isEmpty() && qint64(m_sel.startY) * w + m_sel.startX > qint64(m_sel.endY) * w + m_sel.endX) {
        std::swap(m_sel.startX, m_sel.endX);
        std::swap(m_sel.startY, m_sel.endY);
    } else if (samePoint && !command && !shift && m_clickCount <= 1 && !m_mouseDragged) {
        m_sel = {};
    }
    text()->markSelection(m_sel);
    if (!m_sel.isEmpty() && m_session) {
        const QString t = selectedText();
        // copy() writes both the clipboard and the primary selection; with the preference off,
        // only the primary selection changes.
        if (PreferencePanel::sharedInstance().copySelection())
            copy();
        else if (!t.isEmpty() && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(t, QClipboard::Selection); // the primary selection, as on Linux
    }
    if (command && samePoint && PreferencePanel::sharedInstance().cmdSelection()) {
        QString t = selectedText();
        if (t.trimmed().isEmpty()) {
            // Nothing selected: the address under the mouse.
            const QPoint cell = cellAt(m_pressPos);
            int sx, sy, ex, ey;
            // The added characters occur in addresses, so the word found spans a whole address and
            // doesn't stop at its first slash or colon.
            t = text()->wordAt(cell.x(), cell.y(), wordChars() + QStringLiteral(":/?#[]@!$&'*+,;=.-_~%"), &sx, &sy, &ex, &ey);
        }
        openURL(t);
    }
    m_selectMode = 0;
    viewport()->update();
}

void PTYTextView::wheelEvent(QWheelEvent *event)
{
    // One wheel event gives one report, however far the wheel turned. Purely horizontal scrolling
    // is left to the base class.
    if (mouseReports() && event->position().y() >= 0 && event->angleDelta().y() != 0) {
        const QPoint c = reportCell(event->position());
        writeReport(m_session->TERMINAL()->mouseWheel(event->angleDelta().y() > 0, terminalModifiers(event->modifiers()),
                                                      c.x(), c.y()));
        return;
    }
    PTYScrollView::wheelEvent(event);
}

void PTYTextView::enterEvent(QEnterEvent *event)
{
    PTYScrollView::enterEvent(event);
    if (PreferencePanel::sharedInstance().focusFollowsMouse()) {
        activateWindow();
        setFocus();
    }
}

void PTYTextView::focusInEvent(QFocusEvent *event)
{
    PTYScrollView::focusInEvent(event);
    // The cursor is filled in the key window and outlined elsewhere, and focus usually changes
    // together with that.
    fullRedraw();
}

void PTYTextView::focusOutEvent(QFocusEvent *event)
{
    PTYScrollView::focusOutEvent(event);
    fullRedraw();
}

// ---- menu, drag and drop, saving, printing -------------------------------------------

QMenu *PTYTextView::menuForEvent(const QPoint &)
{
    // The menu is built anew for each request. The view is its parent, and contextMenuEvent sets
    // it to be deleted when it closes.
    auto *menu = new QMenu(tr("Contextual Menu"), this);
    const bool has = !selectedText().isEmpty();
    QAction *a = menu->addAction(tr("-> Browser"), this, [this] { openURL(selectedText()); });
    a->setEnabled(has);
    a = menu->addAction(tr("-> Mail"), this, [this] { openURL(selectedText()); });
    a->setEnabled(has);
    menu->addSeparator();
    a = menu->addAction(tr("Copy"), this, &PTYTextView::copy);
    a->setEnabled(has);
    a = menu->addAction(tr("Paste"), this, &PTYTextView::paste);
    a->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu->addAction(tr("Save"), this, &PTYTextView::saveDocumentAs);
    menu->addSeparator();
    menu->addAction(tr("Select All"), this, &PTYTextView::selectAll);
    // The session's item.
    menu->addSeparator();
    menu->addAction(tr("Clear Buffer"), this, [this] {
        if (m_session)
            m_session->clearBuffer();
        refresh();
    });
    menu->addAction(tr("Print…"), this, [this] { print(2); });
    return menu;
}

void PTYTextView::contextMenuEvent(QContextMenuEvent *event)
{
    if (mouseReports() && event->reason() == QContextMenuEvent::Mouse && !(event->modifiers() & Qt::ShiftModifier))
        return; // the press went to the child
    QMenu *menu = menuForEvent(event->pos());
    // Listeners get the built menu, and whether Ctrl was held, before it appears.
    Q_EMIT contextMenuBuilt(menu, event->modifiers() & Qt::ControlModifier);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the menu has to outlive this function and can't be a local
    // object.
    menu->popup(event->globalPos());
}

void PTYTextView::dragText(const QString &text)
{
    // The image is at most 15 cells wide, which matches the label: up to 15 characters are shown
    // in full, and longer text as 12 characters and three dots.
    const int chars = int(std::min<qsizetype>(text.size(), 15));
    QImage image(std::max(1, chars * m_charWidth), m_lineHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is turned into a pixmap.
        QPainter p(&image);
        p.setFont(m_font);
        p.setPen(m_defaultFG);
        p.drawText(0, m_ascent, text.size() < 16 ? text : text.left(12) + QStringLiteral("..."));
    }
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setText(text);
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(QPoint(image.width() / 2, 0));
    // Blocks until the drop. Only copying is offered, since text in the terminal can't be moved
    // out.
    drag->exec(Qt::CopyAction);
}

void PTYTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
        // dropEvent accepts nothing unless this was set on entry; leaving the view or dropping
        // clears it.
        m_extendedDragNDrop = true;
        event->acceptProposedAction();
    }
}

void PTYTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void PTYTextView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_extendedDragNDrop = false;
}

void PTYTextView::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!m_extendedDragNDrop || !m_session || !(mime->hasUrls() || mime->hasText())) {
        event->ignore();
        return;
    }
    m_extendedDragNDrop = false;
    if (mime->hasUrls()) {
        bool any = false;
        for (const QUrl &url : mime->urls()) {
            if (!url.isLocalFile())
                continue;
            // The path's exact bytes, not its display text.
            const QByteArray path = fileNames::pathFromFileUri(url.toEncoded());
            if (path.isEmpty() || path.endsWith(".textClipping"))
                continue;
            // Each path is quoted as one shell word and followed by a space, so several files
            // arrive as separate arguments.
            m_session->pasteString(shellWordForPath(path));
            m_session->pasteString(QStringLiteral(" "));
            any = true;
        }
        // When no URL yields a usable path, for example a dragged web link, the drop's plain text
        // is pasted.
        if (!any && mime->hasText())
            m_session->pasteString(mime->text());
    } else {
        m_session->pasteString(mime->text());
    }
    event->acceptProposedAction();
}

void PTYTextView::saveDocumentAs()
{
    // The selection is saved if there is one, otherwise the whole buffer with its scrollback.
    QString t = selectedText();
    if (t.isEmpty())
        t = content();
    // The text as the terminal shows it, every character kept (UTF-8).
    const QByteArray data = t.toUtf8();
    // In the home folder: a name alone would land in the process's current
    // folder, which follows the panels (and may be gone or not be text).
    FileDialog dialog(this, FileDialog::SaveFile, tr("Save"), FileDialog::homeFolder(), QByteArrayLiteral("Unknown"));
    dialog.setObjectName(QStringLiteral("SaveTextSheet"));
    const QByteArray chosen = dialog.run();
    // Cancelling the dialog ends here silently; a path that can't be written beeps.
    if (chosen.isEmpty())
        return;
    // QSaveFile takes a text: one that reaches the chosen folder.
    const QString path = textPaths::forWriting(chosen);
    if (path.isNull()) {
        beep();
        return;
    }
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write leaves an existing file untouched.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        beep();
}

void PTYTextView::print(int tag)
{
    QString t;
    VT100Screen *s = dataSource();
    if (!s || !text())
        return;
    // Tag 0 prints the visible lines, 1 the selection and 2 the whole buffer; another tag prints
    // nothing.
    switch (tag) {
    case 0: {
        const int first = firstVisibleLine();
        // A view taller than the buffer would run past its last line, so the range is cut there.
        const int last = std::min(s->numberOfLines() - 1, first + visibleLines() - 1);
        t = text()->content(0, first, s->width() - 1, last, true, false);
        break;
    }
    case 1: t = selectedText(true, false); break;
    case 2: t = content(); break;
    default: return;
    }
    printContent(t);
}

void PTYTextView::printContent(const QString &text)
{
    // Also a print the child starts (ESC [ 5 i … ESC [ 4 i): the dialog always shows.
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QTextDocument doc;
    // A fixed-width font keeps the terminal's columns lined up on paper.
    doc.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    doc.setPlainText(text);
    doc.print(&printer);
}

} // namespace pf
