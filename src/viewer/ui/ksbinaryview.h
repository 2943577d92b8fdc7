#pragma once
// The paged byte view: a file of any size shown W bytes a line, holding
// only the visible window (read with pread at a 64-bit offset each time the
// view moves). Binary form: one character column of 80 bytes a line. Hex
// form: an address column, a hex column and a character column of 16 bytes
// a line. The vertical scroller stands for the position in the whole file;
// the selection is kept in file offsets, and Copy reads the bytes only when
// the clipboard asks. Main thread only, except the search's worker.
#include <QAbstractScrollArea>
#include <QDialog>
#include <QPointer>
#include <QRawFont>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QProgressDialog;

namespace pf {

class KSBinaryView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Form { Binary, Hex };
    explicit KSBinaryView(Form form, QWidget *parent = nullptr);
    ~KSBinaryView() override;

    // Opens the file (again); false when it cannot be opened (the view stays empty).
    bool readFromFile(const QString &path);
    qint64 fileSize() const { return m_size; }
    qint64 offset() const { return m_offset; }
    qint64 textWidth() const { return m_width; }
    qint64 visibleLines() const;
    QByteArray windowBytes() const { return m_window; }
    qint64 selectionStart() const { return m_selStart; }
    qint64 selectionLength() const { return m_selLength; }
    void setSelection(qint64 start, qint64 length);

    // Moving the window.
    void scrollLineUp();
    void scrollLineDown();
    void scrollPageUp();
    void scrollPageDown();
    void scrollToStart();
    void scrollToEnd();
    void setFloatPosition(double fraction);
    void jumpToSelection();

    void selectAll();
    // Puts the selection on the clipboard, read when pasted; false (after
    // the alert) when it is above 64 MiB.
    bool copy();

    // The byte search from the selection, on a worker thread. A search that
    // ends within a moment answers at once: false when nothing was found
    // (after the alert) or the pattern was refused (a beep). A longer one
    // answers false and shows its progress with Stop; searchFinished tells
    // its end. One search at a time (another one beeps meanwhile).
    bool findNext(const QString &text, bool caseSensitive, bool wholeWords, bool hex);
    bool findPrev(const QString &text, bool caseSensitive, bool wholeWords, bool hex);
    // The find panel: Next and Previous with its text and check boxes.
    void showFindPanel();
    // Next (true) or Previous with the panel's text and options; false when it has none.
    bool findAgain(bool forward);
    QDialog *findPanel() const { return m_findPanel; }
    bool isSearching() const { return m_search != nullptr; }
    // Stop of the progress window.
    void stopSearch();

    // Column texts of the visible rows (what is painted), for the tests.
    QStringList addressRows() const;
    QStringList hexRows() const;
    QStringList charRows() const;

Q_SIGNALS:
    void alert(const QString &title, const QString &message, const QString &button);
    // A search ended: found (and selected), or not (stopped or not found).
    void searchFinished(bool found);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    bool loadWindow(qint64 offset);
    void moveTo(qint64 offset);
    void updateScroller();
    void updateHorizontal();
    // The byte under a point of the viewport, and whether the point lies on
    // the second or third character of a hex group (which selects the byte).
    qint64 byteAt(const QPoint &p, bool *inside = nullptr) const;
    void applyDrag();
    bool find(const QString &text, bool caseSensitive, bool wholeWords, bool hex, bool forward);
    bool finishSearch();
    void showSearchProgress();
    int charWidth() const;
    void drawCells(QPainter &p, int x, int baseline, const QString &text) const;
    int lineHeight() const;
    int addressX() const;
    int hexX() const;
    int charX() const;

    Form m_form;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_offset = 0;
    qint64 m_width;
    QByteArray m_window;
    qint64 m_selStart = 0, m_selLength = 0;
    qint64 m_dragStart = 0, m_dragEnd = 0;
    bool m_dragging = false;
    bool m_settingScroller = false;
    QTimer *m_autoscroll = nullptr;
    QPoint m_lastDrag;
    QFont m_font;
    QRawFont m_rawFont; // m_font's, for text drawn cell by cell

    QPointer<QDialog> m_findPanel;
    QLineEdit *m_findField = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_wholeWord = nullptr;
    QCheckBox *m_hexValue = nullptr;
    QLabel *m_notFound = nullptr;

    struct SearchJob;
    std::shared_ptr<SearchJob> m_search; // the running search
    QTimer *m_searchPoll = nullptr;
    QPointer<QProgressDialog> m_searchProgress;
};

} // namespace pf
