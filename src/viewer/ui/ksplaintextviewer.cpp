#include "ksplaintextviewer.h"

#include "base/encodings.h"
#include "base/userdefaults.h"
#include "panels/textpaths.h"
#include "textlinesview.h"
#include "viewer/keys.h"
#include "viewer/textlines.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <QLabel>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

namespace pf {

namespace {

// The plain view of a text read whole.
class PlainTextEdit final : public QPlainTextEdit {
protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!KSPlainTextViewer::showEndForKey(this, e))
            QPlainTextEdit::keyPressEvent(e);
    }
};

// A longer text goes into the view in slices: the first about a few
// screens, each next one sized to take about kFillSliceMs, so the window
// never waits for the whole of a big file.
constexpr qsizetype kShowAtOnce = 256 * 1024;
constexpr qsizetype kFirstSlice = 64 * 1024;
constexpr qint64 kFillSliceMs = 12;
// A bigger file is read and decoded on a worker.
constexpr qint64 kReadAtOnce = 1024 * 1024;

// Where a slice that should end near `at` ends: after the next "\n" (a
// "\r\n" is never cut), or at the end of the text.
qsizetype sliceEnd(const QString &text, qsizetype at)
{
    if (at >= text.size())
        return text.size();
    const qsizetype nl = text.indexOf(QLatin1Char('\n'), at);
    return nl < 0 ? text.size() : nl + 1;
}

} // namespace

// Between the viewer and the worker reading for it: the worker posts its
// result only while the viewer still waits for it.
struct KSPlainTextViewer::Reader {
    std::mutex mutex;
    KSPlainTextViewer *receiver = nullptr; // guarded by mutex
};

KSPlainTextViewer::KSPlainTextViewer()
{
    m_box = new QWidget;
    m_stack = new QStackedLayout(m_box);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_text = new PlainTextEdit;
    m_lines = new TextLinesView;
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_lines);
    m_box->setFocusProxy(m_text);
    // Any change of the text, however it came (typing, or a command that
    // puts in a whole new text and leaves the document unmodified), means
    // the bytes read are no longer what a save writes.
    connect(m_text->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (m_showing || (removed == 0 && added == 0))
            return;
        m_textChanged = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                QTextDocument *doc = m_text->document();
                // A text replaced whole (no undo step, no redo step left)
                // is an edit the document does not count: count it.
                if (m_textChanged && !doc->isModified() && !doc->isUndoAvailable() && !doc->isRedoAvailable())
                    doc->setModified(true);
            },
            Qt::QueuedConnection);
    });
    m_text->setReadOnly(true);
    m_text->setUndoRedoEnabled(false);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setFrameShape(QFrame::NoFrame);
    m_lines->setFont(m_text->font());
    m_lines->setFrameShape(QFrame::NoFrame);
    m_wraps = viewerkeys::PlainTextWrapStrings.value();
    m_text->setLineWrapMode(m_wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_lines->setWrap(m_wraps);
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &KSPlainTextViewer::fillSome);
    m_text->installEventFilter(this);
    auto *note = new QLabel(m_text);
    note->setObjectName(QStringLiteral("LoadingNote"));
    note->setAutoFillBackground(true);
    note->setFrameShape(QFrame::StyledPanel);
    note->setMargin(6);
    note->hide();
    m_loadingNote = note;
}

bool KSPlainTextViewer::eventFilter(QObject *watched, QEvent *event)
{
    // In the editor a key pressed before the whole text is in would act on
    // the part that is in (Ctrl+End to its end) or be lost on a read-only
    // view: it is kept, in order, for when the text is all in.
    if (watched == m_text && event->type() == QEvent::KeyPress && m_editable && !isLoaded() && !m_replaying
        && m_readError.isEmpty()) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
        case Qt::Key_Escape:
            return false;
        default:
            break;
        }
        // Not without bound: beyond that many the key is refused, visibly.
        constexpr size_t kMaxKept = 100000;
        if (m_keptKeys.size() >= kMaxKept) {
            QApplication::beep();
            return true;
        }
        m_keptKeys.push_back(std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->text(),
                                                         key->isAutoRepeat(), key->count()));
        updateLoadingNote();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void KSPlainTextViewer::updateLoadingNote()
{
    auto *note = static_cast<QLabel *>(m_loadingNote);
    const bool loading = m_editable && !isLoaded() && m_readError.isEmpty();
    if (!loading) {
        note->hide();
        return;
    }
    note->setText(m_keptKeys.empty()
                      ? QCoreApplication::translate("Viewer", "Loading \u201c%1\u201d\u2026 It can be edited once it is "
                                                              "all in.")
                            .arg(QFileInfo(m_path).fileName())
                      : QCoreApplication::translate("Viewer", "Loading \u201c%1\u201d\u2026 %n key(s) typed meanwhile "
                                                              "will act once it is all in.",
                                                    nullptr, int(m_keptKeys.size()))
                            .arg(QFileInfo(m_path).fileName()));
    note->adjustSize();
    note->move(std::max(0, m_text->width() - note->width() - 12), 8);
    note->raise();
    note->show();
}

void KSPlainTextViewer::replayKeptKeys()
{
    if (m_keptKeys.empty() || m_text->isReadOnly())
        return;
    std::vector<std::unique_ptr<QKeyEvent>> keys;
    keys.swap(m_keptKeys);
    m_replaying = true;
    for (const auto &key : keys) {
        QKeyEvent press(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(m_text, &press);
    }
    m_replaying = false;
}

KSPlainTextViewer::~KSPlainTextViewer()
{
    endReader();
    delete m_encodingMenu;
    delete m_encodingItem;
    // A subclass may have placed the text view in a box of its own.
    if (m_text->parentWidget() != m_box)
        delete m_text;
    delete m_box;
}

std::unique_ptr<KSPlainTextViewer> KSPlainTextViewer::make(const QString &path)
{
    std::unique_ptr<KSPlainTextViewer> v(new KSPlainTextViewer);
    v->generateMenuItems();
    if (!v->openFile(path))
        return nullptr;
    return v;
}

QString KSPlainTextViewer::name()
{
    return QCoreApplication::translate("Viewer", "Plain Text");
}

QStringList KSPlainTextViewer::fileExtensions()
{
    return {QString(), QStringLiteral("txt")};
}

int KSPlainTextViewer::classNumber() const
{
    return viewerclass::PlainText;
}

QWidget *KSPlainTextViewer::view()
{
    return m_box;
}

void KSPlainTextViewer::showWidget(QWidget *w)
{
    // The focus moves along only when it is in the viewer now.
    QWidget *focus = QApplication::focusWidget();
    const bool focused = focus && m_box->isAncestorOf(focus);
    m_showsLines = w == m_lines;
    if (m_stack->indexOf(w) >= 0)
        m_stack->setCurrentWidget(w);
    m_box->setFocusProxy(w);
    if (focused)
        w->setFocus();
}

// A big text read-only: the text held once, laid out a screen at a time.
void KSPlainTextViewer::showLines(TextLines &lines)
{
    m_fillTimer.stop();
    m_pending.clear();
    m_ends = {};
    m_showing = true;
    const bool blocked = m_text->document()->blockSignals(true);
    m_text->clear();
    m_text->document()->setModified(false);
    m_text->document()->blockSignals(blocked);
    m_showing = false;
    m_textChanged = false;
    m_lines->setLines(std::move(lines));
    showWidget(m_lines);
    applyEditable();
}

QList<QAction *> KSPlainTextViewer::menuItems()
{
    if (!m_encodingItem)
        return {};
    return {m_encodingItem};
}

void KSPlainTextViewer::generateMenuItems()
{
    const QString title = QCoreApplication::translate("Viewer", "Encoding");
    m_encodingMenu = new QMenu(title);
    m_encodingMenu->setObjectName(QStringLiteral("EncodingMenu"));
    auto *group = new QActionGroup(m_encodingMenu);
    group->setExclusive(true);
    for (const EncodingInfo &e : availableEncodings()) {
        QAction *a = m_encodingMenu->addAction(QString::fromUtf8(e.displayName));
        a->setData(e.number);
        a->setCheckable(true);
        group->addAction(a);
        const quint32 number = e.number;
        connect(a, &QAction::triggered, this, [this, number] { getEncoding(number); });
    }
    m_encodingItem = new QAction(title);
    m_encodingItem->setMenu(m_encodingMenu);
}

void KSPlainTextViewer::checkEncodingItem()
{
    if (!m_encodingMenu)
        return;
    for (QAction *a : m_encodingMenu->actions())
        a->setChecked(a->data().toUInt() == m_encoding.encoding);
}

void KSPlainTextViewer::showText(const QString &text)
{
    if (m_showsLines) {
        showWidget(m_text);
        m_lines->clear();
    }
    m_fillTimer.stop();
    m_pending.clear();
    m_ends = lineEnds(text);
    m_newLineEnd = dominantLineEnd(m_ends);
    m_endsBlock = 0;
    QString first = text;
    if (text.size() > kShowAtOnce) {
        m_filled = sliceEnd(text, kFirstSlice);
        if (m_filled < text.size()) {
            m_pending = text;
            m_chunk = kFirstSlice;
            first = text.left(m_filled);
        }
    }
    m_showing = true;
    const bool blocked = m_text->document()->blockSignals(true);
    m_text->setPlainText(first);
    m_textChanged = false;
    markLineEnds();
    m_text->document()->setModified(false);
    m_text->document()->blockSignals(blocked);
    m_showing = false;
    m_text->moveCursor(QTextCursor::Start);
    applyEditable();
    if (m_pending.isEmpty())
        m_ends = {};
    else
        m_fillTimer.start();
}

// Each block remembers the break that ended its line; the last has none.
// From the block the previous slice ended in (the slice after it goes on
// with that line).
void KSPlainTextViewer::markLineEnds()
{
    QTextDocument *doc = m_text->document();
    QTextBlock b = doc->findBlockByNumber(m_endsBlock);
    for (size_t i = size_t(m_endsBlock); b.isValid(); b = b.next(), ++i)
        b.setUserState(i < m_ends.size() ? int(m_ends[i]) : -1);
    m_endsBlock = doc->blockCount() - 1;
}

// The next slice of a big text, at the end of what is in.
void KSPlainTextViewer::fillSome()
{
    if (m_pending.isEmpty())
        return;
    QElapsedTimer clock;
    clock.start();
    const qsizetype end = sliceEnd(m_pending, m_filled + m_chunk);
    QTextDocument *doc = m_text->document();
    m_showing = true;
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.insertText(QStringView(m_pending).mid(m_filled, end - m_filled).toString());
    markLineEnds();
    doc->setModified(false);
    m_showing = false;
    m_filled = end;
    const qint64 ms = std::max<qint64>(1, clock.elapsed());
    m_chunk = std::clamp<qsizetype>(m_chunk * kFillSliceMs / ms, 16 * 1024, 1024 * 1024);
    if (m_filled < m_pending.size()) {
        m_fillTimer.start();
        return;
    }
    m_pending = QString();
    m_ends = {};
    applyEditable();
}

bool KSPlainTextViewer::showEndForKey(QPlainTextEdit *view, const QKeyEvent *event)
{
    if (!view->isReadOnly() || event->modifiers() != Qt::ControlModifier)
        return false;
    QScrollBar *bar = view->verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return true;
    default:
        return false;
    }
}

QString KSPlainTextViewer::textOfBlocks(const QTextDocument *doc,
                                       const std::function<LineEnd(const QTextBlock &)> &lineEnd)
{
    QString out;
    out.reserve(doc->characterCount());
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        // The block's own characters: no-break spaces and line separators
        // stay as they are (the document's plain text would change them).
        out += b.text();
        if (!b.next().isValid())
            break;
        out += lineEndText(lineEnd(b));
    }
    return out;
}

QString KSPlainTextViewer::currentText() const
{
    if (m_showsLines)
        return m_lines->lines().text();
    if (!isLoaded()) // nothing can be edited before it is all in
        return m_pending;
    return textOfBlocks(m_text->document(), [this](const QTextBlock &b) {
        const int state = b.userState();
        return state >= 0 && state < kLineEndKinds ? LineEnd(state) : m_newLineEnd;
    });
}

bool KSPlainTextViewer::openFile(const QString &path)
{
    m_path = path;
    // What cannot be read as text is refused here, so the window shows it
    // with another viewer; a big file is read on a worker.
    FileStamp stamp;
    Result<QByteArray> bytes = readRegularFile(path, kReadAtOnce, &stamp);
    if (!bytes && bytes.error().code == EFBIG && regularFileSize(path, kMaxTextBytes)) {
        readInBackground(0);
        return true;
    }
    if (!bytes)
        return false;
    endReader();
    LoadedText t;
    Result<LoadedText> chosen = makeError(0, QString());
    if (const quint32 remembered = rememberedEncoding(path))
        chosen = decodeWith(*bytes, remembered);
    t = chosen ? std::move(*chosen) : decodeDefault(*bytes);
    m_encoding = t.encoding;
    m_original = *bytes;
    m_originalIsText = false;
    m_originalSize = bytes->size();
    m_haveOriginal = true;
    m_stamp = stamp;
    showText(t.text);
    checkEncodingItem();
    return true;
}

void KSPlainTextViewer::readInBackground(quint32 encoding)
{
    endReader();
    m_fillTimer.stop();
    m_pending.clear();
    m_ends = {};
    auto reader = std::make_shared<Reader>();
    reader->receiver = this;
    m_reader = reader;
    applyEditable();
    if (!m_haveOriginal)
        m_text->setPlaceholderText(QCoreApplication::translate("Viewer", "Reading the file\u2026"));
    const quint32 remembered = encoding ? 0 : rememberedEncoding(m_path);
    std::thread([reader, path = m_path, encoding, remembered] {
        FileStamp stamp;
        Result<QByteArray> bytes = readRegularFile(path, kMaxTextBytes, &stamp);
        Result<LoadedText> text = makeError(0, QString());
        if (!bytes) {
            text = bytes.error();
        } else if (encoding) {
            text = decodeWith(*bytes, encoding);
        } else {
            if (remembered)
                text = decodeWith(*bytes, remembered);
            if (!text)
                text = decodeDefault(*bytes);
        }
        // Whether the text written in its encoding gives the bytes back
        // exactly (UTF-8 text does): then they need not be kept.
        bool bytesAreText = false;
        if (bytes && text)
            bytesAreText = encodesBackTo(text->text, text->encoding, *bytes);
        // Bytes the text gives back are let go of here, not on the main
        // thread; the text moves into its lines, indexed here too.
        const qint64 size = bytes ? bytes->size() : 0;
        if (bytesAreText)
            bytes = QByteArray();
        auto lines = std::make_shared<TextLines>(text ? std::move(text->text) : QString());
        std::lock_guard<std::mutex> lock(reader->mutex);
        if (KSPlainTextViewer *v = reader->receiver)
            QMetaObject::invokeMethod(
                v, [v, reader, bytes, size, stamp, text, lines, encoding, bytesAreText] {
                    if (v->m_reader == reader)
                        v->textRead(bytes, size, stamp, text, *lines, encoding, bytesAreText);
                },
                Qt::QueuedConnection);
    }).detach();
}

void KSPlainTextViewer::endReader()
{
    if (!m_reader)
        return;
    std::lock_guard<std::mutex> lock(m_reader->mutex);
    m_reader->receiver = nullptr;
    m_reader.reset();
}

// A worker's reading: shown, or, for an encoding the user chose that the
// bytes are not valid in, refused with a beep (the text stays).
void KSPlainTextViewer::textRead(const Result<QByteArray> &bytes, qint64 size, const FileStamp &stamp,
                                 const Result<LoadedText> &text, TextLines &lines, quint32 encoding,
                                 bool bytesAreText)
{
    endReader();
    m_text->setPlaceholderText(QString());
    if (!text) {
        if (bytes && encoding) {
            QApplication::beep();
        } else if (!m_haveOriginal) {
            // Nothing to edit or save: the message is no text of the file.
            m_readError = text.error().message;
            showText(QCoreApplication::translate("Viewer", "The file cannot be read: %1").arg(m_readError));
        }
        applyEditable();
        checkEncodingItem();
        return;
    }
    m_encoding = text->encoding;
    m_originalIsText = bytesAreText;
    m_original = bytesAreText ? QByteArray() : *bytes;
    m_originalSize = size;
    m_haveOriginal = true;
    m_readError.clear();
    m_stamp = stamp;
    if (m_editable)
        showText(lines.text());
    else
        showLines(lines);
    checkEncodingItem();
    if (encoding) {
        rememberEncoding(m_path, encoding);
        if (m_edited)
            m_edited(false);
    }
}

bool KSPlainTextViewer::getEncoding(quint32 encoding)
{
    if (isEdited() && m_discard) {
        QPointer<KSPlainTextViewer> self(this);
        m_discard([self, encoding] {
            if (self)
                self->readInEncoding(encoding);
        });
        checkEncodingItem();
        return false;
    }
    return readInEncoding(encoding);
}

bool KSPlainTextViewer::readInEncoding(quint32 encoding)
{
    if (m_reader || m_originalSize > kReadAtOnce) {
        readInBackground(encoding);
        return true;
    }
    endReader();
    FileStamp stamp;
    Result<QByteArray> bytes = readRegularFile(m_path, kMaxTextBytes, &stamp);
    Result<LoadedText> t = bytes ? decodeWith(*bytes, encoding) : Result<LoadedText>(bytes.error());
    if (!t) {
        QApplication::beep();
        checkEncodingItem();
        return false;
    }
    m_encoding = t->encoding;
    m_original = *bytes;
    m_originalIsText = false;
    m_originalSize = bytes->size();
    m_haveOriginal = true;
    m_stamp = stamp;
    showText(t->text);
    checkEncodingItem();
    rememberEncoding(m_path, encoding);
    if (m_edited)
        m_edited(false);
    return true;
}

bool KSPlainTextViewer::isEdited() const
{
    return m_text->document()->isModified();
}

Result<QByteArray> KSPlainTextViewer::bytesToSave() const
{
    if (!m_readError.isEmpty())
        return makeError(EIO, m_readError);
    if (m_reader && !m_haveOriginal)
        return makeError(EBUSY, QCoreApplication::translate("Viewer", "The file is still being read."));
    if (m_haveOriginal && !isEdited() && !m_textChanged)
        return m_originalIsText ? encodeForSave(currentText(), m_encoding) : Result<QByteArray>(m_original);
    return encodeForSave(currentText(), m_encoding);
}

void KSPlainTextViewer::setSaveEncoding(quint32 encoding)
{
    m_encoding = TextEncoding{encoding, {}};
    // The bytes read are no longer what a save of the text writes.
    m_haveOriginal = false;
    checkEncodingItem();
    rememberEncoding(m_path, encoding);
}

bool KSPlainTextViewer::saveToPath(const QString &path)
{
    return saveTo(textPaths::bytesOf(path), path == m_path);
}

bool KSPlainTextViewer::saveToBytes(const QByteArray &path)
{
    return saveTo(path, !m_path.isEmpty() && path == textPaths::bytesOf(m_path));
}

bool KSPlainTextViewer::saveTo(const QByteArray &path, bool own)
{
    // Whether what is written is the text in its encoding (see bytesToSave).
    const bool fromText = m_originalIsText || !(m_haveOriginal && !isEdited() && !m_textChanged);
    Result<QByteArray> bytes = bytesToSave();
    if (!bytes) {
        m_saveError = bytes.error().message;
        return false;
    }
    // The file read may have been moved away: a new one in its place has
    // no wider mode than it had.
    std::optional<quint32> newFileMode;
    if (own && m_stamp.size >= 0)
        newFileMode = m_stamp.mode;
    Result<void> r = writeFileAtomically(path, *bytes, newFileMode);
    if (!r) {
        m_saveError = r.error().message;
        return false;
    }
    m_saveError.clear();
    if (own) {
        m_originalIsText = fromText;
        m_original = m_originalIsText ? QByteArray() : *bytes;
        m_originalSize = bytes->size();
        m_haveOriginal = true;
        m_textChanged = false;
        m_stamp = pf::fileStamp(m_path);
    }
    return true;
}

quint32 KSPlainTextViewer::rememberedEncoding(const QString &path)
{
    if (path.isEmpty())
        return 0;
    for (const QVariant &v : UserDefaults::standard().arrayForKey(viewerkeys::PlainTextFileEncodings)) {
        const QVariantMap r = v.toMap();
        if (r.value(QStringLiteral("Path")).toString() == path) {
            const quint32 e = r.value(QStringLiteral("Encoding")).toUInt();
            return isKnownEncoding(e) ? e : 0;
        }
    }
    return 0;
}

void KSPlainTextViewer::rememberEncoding(const QString &path, quint32 encoding)
{
    if (path.isEmpty())
        return;
    UserDefaults &d = UserDefaults::standard();
    QVariantList list{QVariantMap{{QStringLiteral("Path"), path}, {QStringLiteral("Encoding"), encoding}}};
    for (const QVariant &v : d.arrayForKey(viewerkeys::PlainTextFileEncodings)) {
        if (list.size() >= viewerkeys::kRememberedEncodings)
            break;
        if (v.toMap().value(QStringLiteral("Path")).toString() != path)
            list.append(v);
    }
    d.setObject(viewerkeys::PlainTextFileEncodings, list);
}

void KSPlainTextViewer::setEditable(bool editable)
{
    m_editable = editable;
    // Editing needs the text as a document: it is built from the text held.
    if (editable && m_showsLines) {
        const QString text = m_lines->lines().text();
        showText(text);
    }
    applyEditable();
}

// Editing waits until the whole text is in.
void KSPlainTextViewer::applyEditable()
{
    const bool editable = m_editable && isLoaded() && m_readError.isEmpty();
    m_text->setReadOnly(!editable);
    if (m_text->document()->isUndoRedoEnabled() != editable)
        m_text->setUndoRedoEnabled(editable);
    if (editable)
        replayKeptKeys();
    else if (!m_readError.isEmpty())
        m_keptKeys.clear(); // nothing to edit: the note is gone with them
    updateLoadingNote();
}

void KSPlainTextViewer::performNextSearchActionForString(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_showsLines) {
        m_lines->findNext(text);
        return;
    }
    QTextCursor from = m_text->textCursor();
    from.setPosition(from.selectionEnd());
    const QTextCursor found = m_text->document()->find(text, from);
    if (found.isNull())
        return;
    m_text->setTextCursor(found);
    m_text->ensureCursorVisible();
}

bool KSPlainTextViewer::setWrapStrings(bool wrap)
{
    m_wraps = wrap;
    m_text->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_lines->setWrap(wrap);
    viewerkeys::PlainTextWrapStrings.write(wrap);
    return true;
}

void KSPlainTextViewer::viewPlacedHandler()
{
    if (m_observing)
        return;
    m_observing = true;
    connect(m_text->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
        if (m_edited && !m_showing)
            m_edited(changed);
    });
}

void KSPlainTextViewer::setUnedited()
{
    m_text->document()->setModified(false);
}

} // namespace pf
