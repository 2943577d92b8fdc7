#pragma once
// Hilitor's viewer: program source text, read-only, unwrapped, coloured by
// a syntax definition chosen by the file's extension; a Syntax submenu
// switches the definition, the window's search field finds text.
//
// A big file never holds the window up: the file is read and decoded on a
// worker, and the colouring runs on its own worker, the part on screen
// first. A big text read-only is shown by a view of the lines on screen
// (the text held once, laid out a screen at a time, each line coloured as
// its colours come); a smaller one, or one being edited, goes into a text
// document in slices (the first screen at once). A row under the text
// shows how far both have come, with Stop for the colouring. Main thread
// only, but for the workers.
#include "hilitorcolouring.h"

#include "paneflux/plugininterfaces.h"
#include "viewer/textfile.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <thread>
#include <vector>

namespace pf {
class TextLines;
class TextLinesView;
} // namespace pf

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace hilitor {

class KSSourceViewerClass final : public QObject, public pf::KSViewerPanefluxPlugin {
    Q_OBJECT
public:
    // Nothing when the file is above 512 KB and the user does not answer OK,
    // or when it cannot be read.
    static KSSourceViewerClass *make(const QString &path);
    // The same without the question.
    static KSSourceViewerClass *open(const QString &path);
    ~KSSourceViewerClass() override;

    void openPath(const QString &path) override;
    bool saveToPath(const QString &path) override;
    void reload() override;
    void setEditable(bool editable) override;
    QWidget *view() override;
    void viewPlacedHandler() override {}
    QList<QAction *> menuItems() override;
    bool usesSearchField() override { return true; }
    void performNextSearchActionForString(const QString &text) override;
    bool switchToFullScreen() override { return false; }
    bool setWrapStrings(bool) override { return false; }
    bool wrapsString() override { return false; }

    QPlainTextEdit *textView() const { return m_text; }
    KSColoredTextViewer *engine() const { return m_engine; }
    quint32 encoding() const { return m_encoding; }
    // The whole text is in the view.
    bool isLoaded() const { return m_loaded; }
    // Neither reading nor colouring goes on.
    bool isIdle() const { return m_loaded && !m_engine->isColouring(); }

private:
    struct Reader;
    KSSourceViewerClass() = default;
    bool loadFile(const QString &path);
    void endReader();
    void textRead(const QString &text, quint32 encoding, const QString &error, QByteArray bytes,
                  std::vector<pf::LineEnd> ends, pf::TextLines *lines);
    void fillDocument(QString text, std::vector<pf::LineEnd> ends);
    void showLines(pf::TextLines &lines);
    void showView(QWidget *w);
    void markLineEnds();
    // The text with each line's own break.
    QString currentText() const;
    void fillSome();
    void updateVisible();
    void updateStatus();

    QString m_path;
    QPointer<QWidget> m_box;         // owned (the window only borrows it): the text and the status row
    QPlainTextEdit *m_text = nullptr; // in m_box
    pf::TextLinesView *m_lines = nullptr; // in m_box: a big text read-only
    bool m_showsLines = false;
    QWidget *m_status = nullptr;
    QLabel *m_statusText = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_stop = nullptr;
    KSColoredTextViewer *m_engine = nullptr;
    QAction *m_syntaxItem = nullptr;
    QMenu *m_syntaxMenu = nullptr;
    quint32 m_encoding = 4; // UTF-8; Mac OS Roman (30) when the bytes are not UTF-8
    // The bytes read: what a save writes while the text is not edited.
    QByteArray m_original;
    bool m_haveOriginal = false;
    bool m_originalIsText = false; // the text in its encoding gives the bytes (not kept)
    std::vector<pf::LineEnd> m_lineEnds; // of the text going in, when they are mixed
    int m_endsBlock = 0;                 // the first block whose break is not marked yet
    pf::LineEnd m_newLineEnd = pf::LineEnd::LF;

    // Loading: the text read, how much of it is in the view.
    std::shared_ptr<Reader> m_reader;
    std::thread m_readThread;
    QString m_pending;
    qsizetype m_filled = 0;
    qsizetype m_chunk = 0;
    bool m_loaded = false;
    bool m_editable = false;
    QTimer m_fillTimer;
    QTimer m_statusTimer;
};

} // namespace hilitor
