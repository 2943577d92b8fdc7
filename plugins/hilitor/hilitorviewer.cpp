#include "hilitorviewer.h"

#include "plistreader.h"

#include "base/encodings.h"
#include "viewer/textfile.h"
#include "viewer/textlines.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/textlinesview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace hilitor {

namespace {

constexpr qint64 kAskAbove = 524288; // 512 KB
// The text goes into the view in pieces that take about this long.
constexpr qint64 kFillSliceMs = 12;
constexpr qsizetype kFirstChunk = 32 * 1024;
constexpr qsizetype kFirstScreen = 8 * 1024;
// A bigger text read-only is shown a screen at a time (as the plain viewer
// shows one): as a text document it would cost several times its size.
constexpr qint64 kLinesViewAbove = 1024 * 1024;

QString hilitorText(const char *s)
{
    return QCoreApplication::translate("Hilitor", s);
}

// The text view, telling which part of the text is on screen.
class HilitorTextView final : public QPlainTextEdit {
public:
    std::pair<qsizetype, qsizetype> visibleRange() const
    {
        QTextBlock b = firstVisibleBlock();
        if (!b.isValid())
            return {0, 0};
        const qsizetype from = b.position();
        const qreal bottom = viewport()->height();
        const QPointF offset = contentOffset();
        qsizetype to = from;
        for (; b.isValid(); b = b.next()) {
            to = b.position() + b.length();
            if (blockBoundingGeometry(b).translated(offset).bottom() >= bottom)
                break;
        }
        return {from, to};
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!pf::KSPlainTextViewer::showEndForKey(this, e))
            QPlainTextEdit::keyPressEvent(e);
    }
};

// The lines of a big text, each coloured as the engine's colours for it come.
class HilitorLinesView final : public pf::TextLinesView {
public:
    explicit HilitorLinesView(const KSColoredTextViewer *engine) : m_engine(engine) {}

protected:
    QList<QTextLayout::FormatRange> lineFormats(qsizetype, qsizetype start, qsizetype end) const override
    {
        return m_engine->formats(start, end);
    }

private:
    const KSColoredTextViewer *m_engine;
};

// The break that ended a line when it is not the file's usual one (a
// file with mixed breaks); lines without it end in the usual break.
class LineEndData final : public QTextBlockUserData {
public:
    explicit LineEndData(pf::LineEnd end) : end(end) {}
    pf::LineEnd end;
};

// Lines end in "\n" only, as in the text document (which makes one line
// break of "\r\n" and of "\r"), so positions in the text are positions in it.
void normaliseLineBreaks(QString &text)
{
    if (!text.contains(QLatin1Char('\r')))
        return;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

// The reading worker's share.
struct KSSourceViewerClass::Reader {
    QString path;
    bool linesAllowed = false; // a big text may be shown as lines
    std::atomic<bool> stop{false};
    std::mutex mutex;
    KSSourceViewerClass *receiver = nullptr; // guarded by mutex

    void run()
    {
        QString error;
        QString text;
        quint32 encoding = 4;
        QByteArray bytes;
        std::vector<pf::LineEnd> ends;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else if (st.st_size > pf::kMaxTextBytes) {
            error = hilitorText("The file is too large");
        } else {
            bytes.reserve(qsizetype(st.st_size));
            char buf[1 << 16];
            for (;;) {
                if (stop.load())
                    break;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    error = QString::fromLocal8Bit(std::strerror(errno));
                    break;
                }
                if (n == 0)
                    break;
                if (bytes.size() + n > pf::kMaxTextBytes) {
                    error = hilitorText("The file is too large");
                    break;
                }
                bytes.append(buf, n);
            }
        }
        if (fd >= 0)
            ::close(fd);
        if (stop.load())
            return;
        if (error.isEmpty()) {
            // UTF-8 when the bytes are UTF-8, otherwise Mac OS Roman (every
            // byte decodes); Save As writes back in the same encoding.
            // Qt's own decoder: many times faster than a general converter
            // on big files. A byte-order mark stays in the text.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            text = utf8.decode(bytes);
            if (utf8.hasError()) {
                encoding = pf::Encoding::MacRoman;
                text = pf::decodeTextLenient(bytes, pf::Encoding::MacRoman);
            }
            if (!linesAllowed || bytes.size() <= kLinesViewAbove) {
                // Each line's own break, for writing an edited text back.
                ends = pf::lineEnds(text);
                normaliseLineBreaks(text);
            }
        } else {
            bytes = QByteArray();
        }
        // A big text stays as it is, breaks and all, indexed by its lines
        // here; its bytes go when the text gives them back.
        std::shared_ptr<pf::TextLines> lines;
        if (error.isEmpty() && linesAllowed && bytes.size() > kLinesViewAbove) {
            if (pf::encodesBackTo(text, pf::TextEncoding{encoding, {}}, bytes))
                bytes = QByteArray();
            lines = std::make_shared<pf::TextLines>(std::move(text));
            text = QString();
        }
        if (stop.load())
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [r = receiver, text, encoding, error, bytes = std::move(bytes), ends = std::move(ends), lines]() mutable {
                r->textRead(text, encoding, error, std::move(bytes), std::move(ends), lines.get());
            },
            Qt::QueuedConnection);
    }
};

// The viewer.

KSSourceViewerClass *KSSourceViewerClass::make(const QString &path)
{
    const QFileInfo info(path); // follows links
    if (info.size() > kAskAbove) {
        QMessageBox box(QMessageBox::Warning, hilitorText("Warning"),
                        hilitorText("The size of the file is more than 512 Kb. Are you sure it's a source code? It may "
                                    "take long to open it."),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("HilitorSizeWarning"));
        QPushButton *ok = box.addButton(hilitorText("OK"), QMessageBox::AcceptRole);
        box.addButton(hilitorText("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        box.exec();
        if (box.clickedButton() != ok)
            return nullptr;
        // The window the question came from takes the focus back when it
        // closes: the viewer's window comes to the front once it is shown.
        KSSourceViewerClass *v = open(path);
        if (v)
            QTimer::singleShot(0, v->m_box, [box = v->m_box] {
                if (box && box->window() != box.data()) {
                    box->window()->raise();
                    box->window()->activateWindow();
                }
            });
        return v;
    }
    return open(path);
}

KSSourceViewerClass *KSSourceViewerClass::open(const QString &path)
{
    auto *v = new KSSourceViewerClass;
    v->m_box = new QWidget;
    v->m_box->setObjectName(QStringLiteral("HilitorView"));
    auto *layout = new QVBoxLayout(v->m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    v->m_text = new HilitorTextView;
    v->m_text->setObjectName(QStringLiteral("HilitorText"));
    v->m_text->setReadOnly(true);
    v->m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    v->m_text->setWordWrapMode(QTextOption::NoWrap);
    v->m_text->document()->setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    v->m_text->setFont(font);
    layout->addWidget(v->m_text, 1);

    v->m_status = new QWidget;
    v->m_status->setObjectName(QStringLiteral("HilitorProgress"));
    auto *row = new QHBoxLayout(v->m_status);
    row->setContentsMargins(6, 2, 6, 2);
    v->m_statusText = new QLabel;
    v->m_progress = new QProgressBar;
    v->m_progress->setRange(0, 1000);
    v->m_progress->setTextVisible(false);
    v->m_progress->setMaximumWidth(200);
    v->m_stop = new QPushButton(hilitorText("Stop"));
    v->m_stop->setObjectName(QStringLiteral("HilitorStop"));
    row->addWidget(v->m_statusText, 1);
    row->addWidget(v->m_progress);
    row->addWidget(v->m_stop);
    layout->addWidget(v->m_status);
    v->m_status->hide();

    v->m_engine = new KSColoredTextViewer(v->m_text->document());
    auto *lines = new HilitorLinesView(v->m_engine);
    v->m_lines = lines;
    lines->setObjectName(QStringLiteral("HilitorLines"));
    lines->setWrap(false);
    lines->setFont(font);
    lines->hide();
    layout->insertWidget(1, lines, 1);
    v->m_box->setFocusProxy(v->m_text);
    connect(lines, &pf::TextLinesView::shownRangeChanged, v->m_engine, &KSColoredTextViewer::setVisibleRange);
    connect(v->m_engine, &KSColoredTextViewer::coloured, lines, &pf::TextLinesView::formatsChanged);
    // Slices come in fast: the row shows their progress a few times a second.
    v->m_statusTimer.setSingleShot(true);
    v->m_statusTimer.setInterval(100);
    connect(&v->m_statusTimer, &QTimer::timeout, v, &KSSourceViewerClass::updateStatus);
    connect(v->m_engine, &KSColoredTextViewer::progressed, v, [v] {
        if (!v->m_statusTimer.isActive())
            v->m_statusTimer.start();
    });
    connect(v->m_engine, &KSColoredTextViewer::finished, v, &KSSourceViewerClass::updateStatus);
    connect(v->m_stop, &QPushButton::clicked, v->m_engine, &KSColoredTextViewer::stop);
    connect(v->m_text, &QPlainTextEdit::updateRequest, v, &KSSourceViewerClass::updateVisible);
    v->m_fillTimer.setSingleShot(true);
    v->m_fillTimer.setInterval(0);
    connect(&v->m_fillTimer, &QTimer::timeout, v, &KSSourceViewerClass::fillSome);
    if (!v->loadFile(path)) {
        delete v;
        return nullptr;
    }
    return v;
}

KSSourceViewerClass::~KSSourceViewerClass()
{
    endReader();
    delete m_syntaxMenu;
    delete m_syntaxItem;
    delete m_box; // the text view and the engine go with it
}

void KSSourceViewerClass::endReader()
{
    if (!m_reader)
        return;
    {
        std::lock_guard<std::mutex> lock(m_reader->mutex);
        m_reader->receiver = nullptr;
        m_reader->stop = true;
    }
    if (m_readThread.joinable())
        m_readThread.join();
    m_reader.reset();
}

bool KSSourceViewerClass::loadFile(const QString &path)
{
    // What cannot be opened is refused here, so the window shows it with
    // another viewer; the bytes are read on the worker.
    if (!pf::regularFileSize(path, pf::kMaxTextBytes))
        return false;
    endReader();
    m_fillTimer.stop();
    m_engine->stop();
    m_path = path;
    m_loaded = false;
    m_original = QByteArray();
    m_haveOriginal = false;
    m_originalIsText = false;
    m_lineEnds = {};
    m_pending.clear();
    m_filled = 0;
    m_text->setReadOnly(true);
    m_engine->setLoading(true);
    if (m_showsLines) {
        m_engine->setText(QString());
        showView(m_text);
        m_lines->clear();
    }
    m_text->clear();
    // The definition claiming the extension as written, else the first.
    const SyntaxTables &t = KSColoredTextViewer::tables();
    QByteArray file = definitionForExtension(t, QFileInfo(path).suffix());
    if (file.isEmpty())
        file = firstDefinition(t);
    m_engine->setSyntaxDictionaryFile(file);
    m_reader = std::make_shared<Reader>();
    m_reader->path = path;
    m_reader->linesAllowed = !m_editable;
    m_reader->receiver = this;
    m_readThread = std::thread([r = m_reader] { r->run(); });
    updateStatus();
    return true;
}

void KSSourceViewerClass::textRead(const QString &text, quint32 encoding, const QString &error, QByteArray bytes,
                                   std::vector<pf::LineEnd> ends, pf::TextLines *lines)
{
    endReader();
    if (!error.isEmpty()) {
        m_loaded = true;
        m_text->setPlainText(hilitorText("The file cannot be read: %1").arg(error));
        m_engine->setLoading(false);
        updateStatus();
        return;
    }
    m_originalIsText = lines && bytes.isNull();
    m_original = std::move(bytes);
    m_haveOriginal = true;
    m_encoding = encoding;
    if (lines && !m_editable) {
        showLines(*lines);
        return;
    }
    if (lines) { // made editable while it was read: it goes into the document
        fillDocument(lines->text(), {});
        return;
    }
    fillDocument(text, std::move(ends));
}

// A big text read-only: held once by the lines view, coloured for it.
void KSSourceViewerClass::showLines(pf::TextLines &lines)
{
    m_loaded = true;
    m_engine->setLoading(false);
    // About a screen first: the view says what it shows once it is painted.
    m_engine->setVisibleRange(0, kFirstScreen);
    m_engine->setHeldText(lines.text());
    m_lines->setLines(std::move(lines));
    showView(m_lines);
    updateStatus();
}

void KSSourceViewerClass::showView(QWidget *w)
{
    QWidget *focus = QApplication::focusWidget();
    const bool focused = focus && m_box->isAncestorOf(focus);
    m_showsLines = w == m_lines;
    m_lines->setVisible(m_showsLines);
    m_text->setVisible(!m_showsLines);
    m_box->setFocusProxy(w);
    if (focused)
        w->setFocus();
}

// The text goes into the document in slices. ends: each line's own break,
// empty when the text still has them (they are taken out here).
void KSSourceViewerClass::fillDocument(QString text, std::vector<pf::LineEnd> ends)
{
    if (m_originalIsText) {
        // A save of the text not edited writes these bytes.
        const pf::Result<QByteArray> bytes = pf::encodeForSave(text, pf::TextEncoding{m_encoding, {}});
        m_original = bytes ? *bytes : QByteArray();
        m_haveOriginal = bytes.ok();
        m_originalIsText = false;
    }
    if (ends.empty()) {
        ends = pf::lineEnds(text);
        normaliseLineBreaks(text);
    }
    if (m_showsLines) {
        showView(m_text);
        m_lines->clear();
    }
    m_loaded = false;
    m_engine->setLoading(true);
    m_newLineEnd = pf::dominantLineEnd(ends);
    // Only a file with mixed breaks marks its lines, slice by slice.
    if (std::all_of(ends.begin(), ends.end(), [this](pf::LineEnd e) { return e == m_newLineEnd; }))
        ends = {};
    m_lineEnds = std::move(ends);
    m_endsBlock = 0;
    m_pending = text;
    m_filled = 0;
    m_chunk = kFirstChunk;
    // About a screen: the view says what it shows once it is painted.
    m_engine->setVisibleRange(0, kFirstScreen);
    m_engine->setText(text);
    fillSome();
    updateStatus();
}

// Puts the next piece of the text into the view, about kFillSliceMs' worth
// cut after a line break, and schedules the rest.
void KSSourceViewerClass::fillSome()
{
    QElapsedTimer clock;
    clock.start();
    const qsizetype n = m_pending.size();
    qsizetype end = std::min(n, m_filled + m_chunk);
    if (end < n) {
        const qsizetype nl = m_pending.indexOf(QLatin1Char('\n'), end);
        end = nl < 0 ? n : nl + 1;
    }
    QTextCursor c(m_text->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QStringView(m_pending).mid(m_filled, end - m_filled).toString());
    markLineEnds();
    if (m_filled == 0)
        m_text->moveCursor(QTextCursor::Start);
    m_filled = end;
    // The next piece sized to take about kFillSliceMs.
    const qint64 ms = std::max<qint64>(1, clock.elapsed());
    m_chunk = std::clamp<qsizetype>(m_chunk * kFillSliceMs / ms, 16 * 1024, 512 * 1024);
    if (m_filled < n) {
        m_fillTimer.start();
        if (!m_statusTimer.isActive())
            m_statusTimer.start();
        return;
    } else {
        m_pending = QString();
        m_lineEnds = {};
        m_loaded = true;
        m_engine->setLoading(false);
        m_text->document()->setModified(false);
        if (m_editable) // turning undo off (it is off) would compact the whole document at once
            setEditable(true);
    }
    updateStatus();
}

void KSSourceViewerClass::updateVisible()
{
    if (m_showsLines)
        return; // the lines view tells what it shows
    const auto [from, to] = static_cast<HilitorTextView *>(m_text)->visibleRange();
    m_engine->setVisibleRange(from, to);
}

void KSSourceViewerClass::updateStatus()
{
    const bool reading = !m_loaded;
    const bool colouring = m_engine->isColouring();
    m_status->setVisible(reading || colouring);
    if (!reading && !colouring)
        return;
    const qsizetype total = std::max<qsizetype>(1, m_engine->textLength());
    if (reading && m_pending.isEmpty()) {
        m_statusText->setText(hilitorText("Reading the file…"));
        m_progress->setRange(0, 0);
    } else {
        const double filled = reading ? double(m_filled) / double(std::max<qsizetype>(1, m_pending.size())) : 1.0;
        const double coloured = double(m_engine->colouredCharacters()) / double(total);
        m_statusText->setText(reading ? hilitorText("Loading the text: %1%").arg(int(filled * 100))
                                      : hilitorText("Colouring: %1%").arg(int(coloured * 100)));
        m_progress->setRange(0, 1000);
        m_progress->setValue(int((reading ? filled : coloured) * 1000));
    }
    m_stop->setVisible(colouring);
}

void KSSourceViewerClass::openPath(const QString &path)
{
    loadFile(path);
}

void KSSourceViewerClass::reload()
{
    loadFile(m_path);
}

// The lines of the last slice whose break is not the usual one carry it
// (from the line the slice before ended in: the slice went on with it).
void KSSourceViewerClass::markLineEnds()
{
    if (m_lineEnds.empty())
        return;
    QTextDocument *doc = m_text->document();
    QTextBlock b = doc->findBlockByNumber(m_endsBlock);
    for (size_t i = size_t(m_endsBlock); b.isValid() && i < m_lineEnds.size(); b = b.next(), ++i)
        b.setUserData(m_lineEnds[i] == m_newLineEnd ? nullptr : new LineEndData(m_lineEnds[i]));
    m_endsBlock = doc->blockCount() - 1;
}

QString KSSourceViewerClass::currentText() const
{
    return pf::KSPlainTextViewer::textOfBlocks(m_text->document(), [this](const QTextBlock &b) {
        const auto *d = static_cast<const LineEndData *>(b.userData());
        return d ? d->end : m_newLineEnd;
    });
}

bool KSSourceViewerClass::saveToPath(const QString &path)
{
    // What was not edited is written back as it was read, byte for byte
    // (while the text still goes in, it is not edited either).
    if (!m_haveOriginal)
        return false;
    if (m_showsLines && m_originalIsText) {
        const pf::Result<QByteArray> bytes =
            pf::encodeForSave(m_lines->lines().text(), pf::TextEncoding{m_encoding, {}});
        return bytes && pf::writeFileAtomically(path, *bytes).ok();
    }
    if (!m_loaded || !m_text->document()->isModified())
        return pf::writeFileAtomically(path, m_original).ok();
    const pf::Result<QByteArray> bytes = pf::encodeForSave(currentText(), pf::TextEncoding{m_encoding, {}});
    return bytes && pf::writeFileAtomically(path, *bytes).ok();
}

void KSSourceViewerClass::setEditable(bool editable)
{
    m_editable = editable;
    // Editing needs the text as a document: it is built from the text held.
    if (editable && m_showsLines) {
        fillDocument(m_lines->lines().text(), {});
        return;
    }
    if (!m_loaded)
        return; // once the whole text is in
    m_text->setReadOnly(!editable);
    m_text->document()->setUndoRedoEnabled(editable);
}

QWidget *KSSourceViewerClass::view()
{
    return m_box;
}

QList<QAction *> KSSourceViewerClass::menuItems()
{
    if (!m_syntaxItem) {
        m_syntaxItem = new QAction(hilitorText("Syntax"));
        const SyntaxTables &t = KSColoredTextViewer::tables();
        if (!t.titles.isEmpty()) {
            m_syntaxMenu = new QMenu(hilitorText("SyntaxMenu"));
            m_syntaxMenu->setObjectName(QStringLiteral("SyntaxMenu"));
            for (const auto &[file, title] : t.titles) {
                QAction *a = m_syntaxMenu->addAction(title);
                a->setData(file);
                QObject::connect(a, &QAction::triggered, m_engine, [this, file = file] {
                    m_engine->setSyntaxDictionaryFile(file);
                    updateStatus();
                });
            }
            m_syntaxItem->setMenu(m_syntaxMenu);
        }
    }
    return {m_syntaxItem};
}

void KSSourceViewerClass::performNextSearchActionForString(const QString &text)
{
    // Case-insensitive, forward from the end of the selection, no wrap.
    if (m_showsLines) {
        if (!text.isEmpty())
            m_lines->findNext(text);
        return;
    }
    if (m_text->find(text))
        m_text->ensureCursorVisible();
}

} // namespace hilitor
