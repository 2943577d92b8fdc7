#pragma once
// The built-in viewer "Plain Text": a whole file as text, re-read in any
// encoding of the Encoding submenu, wrapped or not ("PlainTextWrapStrings",
// shared by every plain-text view), searched by the window's search field.
// The editor makes it editable and saves it in the encoding it was read
// with. Every line keeps the break it was read with (LF, CRLF, a lone CR …)
// and every character its code (U+00A0 stays), so what the user did not
// touch is written back byte for byte; a new line gets the file's most
// frequent break. A big file is shown read-only in a view that lays out only
// the lines on the screen; the editor gets it as a text document. Main
// thread only.
#include "viewer/textfile.h"
#include "viewerinterface.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QMenu;
class QPlainTextEdit;
class QStackedLayout;
class QTextBlock;
class QTextDocument;

namespace pf {

class TextLines;
class TextLinesView;

class KSPlainTextViewer : public QObject, public ViewerInterface {
    Q_OBJECT
public:
    // Nothing when the file cannot be read as text (not a regular file,
    // unreadable, or larger than kMaxTextBytes).
    static std::unique_ptr<KSPlainTextViewer> make(const QString &path);
    ~KSPlainTextViewer() override;

    static QString name();
    static QStringList fileExtensions();

    int classNumber() const override;
    QWidget *view() override;
    QList<QAction *> menuItems() override;
    bool answersSaveToPath() const override { return true; }
    bool saveToPath(const QString &path) override;
    bool answersSaveToBytes() const override { return true; }
    bool saveToBytes(const QByteArray &path) override;
    QString lastSaveError() const override { return m_saveError; }
    void setEditable(bool editable) override;
    bool usesSearchField() const override { return true; }
    void performNextSearchActionForString(const QString &text) override;
    bool answersWrap() const override { return true; }
    bool setWrapStrings(bool wrap) override;
    bool wrapsString() const override { return m_wraps; }
    void viewPlacedHandler() override;

    // Shows the file again, in the encoding the user chose for it before
    // when its bytes are valid in it, else in the default reading; false
    // when it cannot.
    bool openFile(const QString &path);
    // The Encoding item's action: re-reads the file in that encoding and
    // remembers the choice for the file; false (and a beep) when the bytes
    // are not valid in it. With unsaved edits the discard question comes
    // first (false; the re-reading follows its answer).
    bool getEncoding(quint32 encoding);

    QPlainTextEdit *textView() const { return m_text; }
    // The view of a big text read-only; textView() while it is not shown.
    TextLinesView *linesView() const { return m_lines; }
    bool showsLines() const { return m_showsLines; }
    QString filePath() const { return m_path; }
    const TextEncoding &encoding() const { return m_encoding; }
    // The text with every line's own break.
    QString currentText() const;
    // A document's text with each block's own characters (no-break spaces
    // and line separators as they are) and, after every block but the
    // last, the break lineEnd names for it.
    static QString textOfBlocks(const QTextDocument *doc, const std::function<LineEnd(const QTextBlock &)> &lineEnd);
    // A read-only text view has no caret for Ctrl+Home and Ctrl+End (or
    // Ctrl+Up and Ctrl+Down) to move: they show the start and the end of
    // the text, as in the other views. True when the key was one of them.
    static bool showEndForKey(QPlainTextEdit *view, const QKeyEvent *event);
    // The bytes a save writes: those read when the text is as read, else
    // the text in its encoding; an error when a character cannot be
    // written in it.
    Result<QByteArray> bytesToSave() const;
    // Saves from now on in this encoding (no mark), remembered for the file.
    void setSaveEncoding(quint32 encoding);
    // The file as it was read or last saved here.
    const FileStamp &fileStamp() const { return m_stamp; }
    // Called with the edited state whenever it changes.
    void setEditedHandler(std::function<void(bool)> handler) { m_edited = std::move(handler); }
    // Asked before unsaved edits are dropped (a re-reading): shows the
    // question and calls proceed when the user agrees.
    void setDiscardHandler(std::function<void(std::function<void()> proceed)> handler)
    {
        m_discard = std::move(handler);
    }
    bool isEdited() const;
    void setUnedited();
    // The whole text is in the view. A big file is read and decoded on a
    // worker, and its text goes in in slices after the first screen; until
    // then the view is read-only.
    bool isLoaded() const { return !m_reader && m_pending.isEmpty(); }
    // In the editor, keys pressed while the text is still going in are
    // kept, in order, and act once it is all in; a note on the view says
    // that the file is loading. The keys kept so far.
    int keptKeyCount() const { return int(m_keptKeys.size()); }
    // The note ("Loading …"), shown while keys wait.
    QWidget *loadingNote() const { return m_loadingNote; }

    // The encoding remembered for a file, 0 when none.
    static quint32 rememberedEncoding(const QString &path);
    static void rememberEncoding(const QString &path, quint32 encoding);

protected:
    KSPlainTextViewer();
    // For subclasses that fill the text themselves.
    void showText(const QString &text);
    QString m_path;

private:
    // own: path is the file shown (its save keeps what was read).
    bool saveTo(const QByteArray &path, bool own);
    void generateMenuItems();
    void checkEncodingItem();
    bool readInEncoding(quint32 encoding);
    struct Reader;
    // A big file: read and decoded on a worker, in this encoding (0: the
    // one remembered for the file, else the default reading).
    void readInBackground(quint32 encoding);
    // The worker's reading (bytes: empty when the text gives them back).
    void textRead(const Result<QByteArray> &bytes, qint64 size, const FileStamp &stamp,
                  const Result<LoadedText> &text, TextLines &lines, quint32 encoding, bool bytesAreText);
    void showLines(TextLines &lines);
    void showWidget(QWidget *w);
    void endReader();
    void fillSome();
    void markLineEnds();
    void applyEditable();

    QWidget *m_box = nullptr;         // owned: holds the one of the two views shown
    QStackedLayout *m_stack = nullptr;
    QPlainTextEdit *m_text = nullptr; // in m_box, unless a subclass placed it elsewhere
    TextLinesView *m_lines = nullptr; // in m_box
    bool m_showsLines = false;
    QAction *m_encodingItem = nullptr;
    QMenu *m_encodingMenu = nullptr;
    TextEncoding m_encoding;
    QByteArray m_original; // the bytes of the text as read or last saved here
    bool m_haveOriginal = false;
    // Those bytes are the text written in its encoding, and are made again
    // when needed instead of being kept (a big file does not cost its size
    // twice while shown).
    bool m_originalIsText = false;
    qint64 m_originalSize = 0;
    bool m_textChanged = false; // since it was read or last saved here
    bool m_showing = false;
    FileStamp m_stamp;
    LineEnd m_newLineEnd = LineEnd::LF;
    bool m_wraps = true;
    bool m_observing = false;
    bool m_editable = false;
    // A big text going in: what is left, and each line's break.
    QString m_pending;
    qsizetype m_filled = 0;
    qsizetype m_chunk = 0;
    std::vector<LineEnd> m_ends;
    int m_endsBlock = 0; // the first block whose break is not set yet
    QTimer m_fillTimer;
    // Keys pressed in the editor before the text was all in.
    std::vector<std::unique_ptr<QKeyEvent>> m_keptKeys;
    QWidget *m_loadingNote = nullptr; // on the text view
    bool m_replaying = false;
    void updateLoadingNote();
    void replayKeptKeys();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<Reader> m_reader; // while a worker reads the file
    QString m_readError;              // the worker could not read it
    QString m_saveError;
    std::function<void(bool)> m_edited;
    std::function<void(std::function<void()>)> m_discard;
};

} // namespace pf
