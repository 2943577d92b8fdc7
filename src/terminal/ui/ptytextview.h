#pragma once
// The view of one terminal session. It draws the visible lines of the grid
// and scrollback (colours, attributes, selection, blinking text, a block
// cursor outlined when the window is not active, text being composed),
// with a cache of rendered glyphs; it takes keys, typed and composed text,
// the mouse (selection by character, word and line; reports to the child),
// the clipboard, drags in and out, find, saving and printing.
//
// It derives from the scroll view and paints into its viewport: the
// scroller's value is the first visible line. The session is its delegate
// and the screen its data source. Main thread only.
#include "ptyscrollview.h"
#include "terminal/ptysession.h"
#include "terminal/terminaltext.h"
#include "terminal/vt/vt100screen.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>

class QMenu;

namespace pf {

class PTYTextView : public PTYScrollView, public PTYSessionView, public VT100ScreenDisplay {
    Q_OBJECT
public:
    static constexpr int kMargin = 5;
    static constexpr int kCacheSize = 2048;

    explicit PTYTextView(QWidget *parent = nullptr);
    ~PTYTextView() override;

    // The session gives the view its screen; nullptr cuts the view loose.
    void setSession(PTYSession *session);
    PTYSession *session() const { return m_session; }
    VT100Screen *dataSource() const { return m_session ? m_session->SCREEN() : nullptr; }

    // Fonts and cell size (spacing factors on the cell width and line height).
    // A new font or spacing keeps the grid: the window then sizes the view
    // to it (or, when its own size is kept, the resize sets the grid).
    void setFont(const QFont &font, const QFont &nafont);
    void setCharacterSpacing(double horizontal, double vertical);
    void setAntiAlias(bool on);
    bool antiAlias() const { return m_antiAlias; }
    QFont font() const { return m_font; }
    int charWidth() const { return m_charWidth; }
    int lineHeightPx() const { return m_lineHeight; }
    // The viewport size that holds columns × rows cells.
    QSize sizeForGrid(int columns, int rows) const;
    // Columns and rows that fit the viewport now.
    QSize gridForViewport() const;

    // Colours: type numbers of the display profiles (0-15 table, 16 fg …).
    void setColor(int type, const ProfileColor &color) override;
    void setQColor(int type, const QColor &color);
    QColor colorForCode(int code) const;
    QColor defaultFGColor() const { return m_defaultFG; }
    QColor defaultBGColor() const { return m_defaultBG; }
    QColor selectionColor() const { return m_selectionColor; }
    // A display profile's colour type: 0–15 the table, 16 foreground, 17
    // background, 18 bold, 19 selection, 20 selected text, 21 cursor, 22
    // cursor text.
    QColor colorOfType(int type) const;
    bool disableBold() const { return m_disableBold; }
    // The background as drawn: the default background with the
    // transparency's alpha.
    QColor effectiveBackground() const { return withAlpha(m_defaultBG); }
    void setTransparency(double t) override;
    double transparencyValue() const { return m_transparency; }
    void setUseTransparency(bool on);
    void setDisableBold(bool on) override;
    void setBlinkingCursor(bool on) override;
    bool setBackgroundImage(const QString &path) override;
    void hideCursor() { m_cursorShown = false; }
    void showCursor() { m_cursorShown = true; }
    // Tests and the window: whether the view draws as the active window.
    void setKeyWindowOverride(int state) { m_keyOverride = state; } // -1 real, 0 no, 1 yes

    // PTYSessionView / VT100ScreenDisplay.
    void refresh() override;
    void setForceUpdate(bool on) override { m_forceUpdate = on; }
    void scrollEnd() override;
    void scrollHome() override;
    void scrollLineUp() override;
    void scrollLineDown() override;
    void scrollPageUp() override;
    void scrollPageDown() override;
    void detectUserScroll() override { PTYScrollView::detectUserScroll(); }
    void setUserScroll(bool on) override;
    bool keyIsARepeat() const override { return m_keyIsARepeat; }
    bool isKeyWindow() const override;
    void printContent(const QString &text) override;
    void beep() override;

    // Selection and text.
    const TerminalSelection &selection() const { return m_sel; }
    void setSelection(const TerminalSelection &selection); // marks it
    void selectAll();
    QString selectedText(bool breakLines = false, bool pad = false) const;
    QString content() const;
    void copy();
    void paste();
    void pasteSelection();
    void saveDocumentAs();
    void print(int tag);
    void scrollToSelection();
    void scrollToLine(int line);
    bool findString(const QString &text, bool forward, bool ignoreCase);
    int lastFindX() const { return m_lastFindX; }
    int lastFindY() const { return m_lastFindY; }
    QMenu *menuForEvent(const QPoint &pos);
    // The URL a text opens (the rules of -> Browser, -> Mail and Ctrl-click).
    static QString urlTextForText(const QString &text);
    void openURL(const QString &text);
    // A dropped path as one shell word (with a blank after it).
    static QString shellWordForPath(const QByteArray &path);

    // The cell at a point of the viewport; line counted from the top of the scrollback.
    QPoint cellAt(const QPoint &pos) const;

Q_SIGNALS:
    void findRequested();
    // The context menu is built; the window adds its items (newWindow: the
    // Ctrl key was held, so bookmarks open new windows).
    void contextMenuBuilt(QMenu *menu, bool newWindow);
    void printRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab goes to the child

private:
    struct Glyph {
        int code = 0;
        unsigned color = 0;
        QImage image;
        int count = 0;
    };
    void measure();
    // colorCode: a cell's code, or a direct colour (kDirectKey | bold bit | 0xRRGGBB).
    const QImage *glyph(char32_t ch, unsigned colorCode, bool doubleWidth);
    QImage renderGlyph(char32_t ch, unsigned colorKey, bool doubleWidth) const;
    void resetCharCache();
    void clearCacheForColor(unsigned colorKey);
    void fullRedraw();
    QColor withAlpha(QColor c) const;
    void drawLine(QPainter &p, int line, int top, int width, bool reverse);
    bool mouseReports() const;
    QPoint reportCell(const QPointF &pos) const;
    void writeReport(const QByteArray &bytes);
    void startSelection(QMouseEvent *event, int clicks);
    void dragText(const QString &text);
    QString wordChars() const;

    QPointer<PTYSession> m_session;
    // The text of the session's screen; nullptr once the session has gone.
    TerminalText *text() const { return m_session ? m_text.get() : nullptr; }
    std::unique_ptr<TerminalText> m_text;

    QFont m_font, m_nafont;
    double m_hSpacing = 1.0, m_vSpacing = 1.0;
    int m_charWidth = 12, m_lineHeight = 16;
    int m_charWidthWithoutSpacing = 12, m_charHeightWithoutSpacing = 16, m_ascent = 12;
    bool m_antiAlias = true;
    bool m_disableBold = false;
    std::array<QColor, 16> m_colorTable;
    QColor m_defaultFG = Qt::black, m_defaultBG = Qt::white, m_defaultBold = Qt::black;
    QColor m_cursorColor = Qt::black, m_selectionColor = QColor(181, 213, 255);
    QColor m_selectedTextColor = Qt::black, m_cursorTextColor = Qt::white;
    double m_transparency = 0;
    bool m_useTransparency = true;
    bool m_forceUpdate = true;
    bool m_cursorShown = true;   // CURSOR
    bool m_blinkingCursor = false;
    bool m_showCursor = true;    // the cursor's blink phase
    bool m_blinkShow = true;     // blinking text's phase
    int m_keyOverride = -1;
    std::vector<Glyph> m_cache;

    TerminalSelection m_sel;
    int m_selectMode = 0;
    bool m_mouseDown = false, m_mouseDragged = false, m_mouseDownOnSelection = false;
    bool m_reportingMouseDown = false;
    QPoint m_pressPos;
    Qt::KeyboardModifiers m_pressModifiers;
    int m_clickCount = 0;
    QElapsedTimer m_lastClick;
    QElapsedTimer m_blinkClock; // the cursor's phase: shown for the first half of each second
    QTimer *m_blinkTimer = nullptr;
    QPoint m_lastClickPos;
    int m_lastFindX = -1, m_lastFindY = -1;
    bool m_keyIsARepeat = false;
    bool m_extendedDragNDrop = false;
    QString m_markedText;     // being composed
    int m_markedCursor = 0;
    int m_numberOfLines = 0;
};

} // namespace pf
