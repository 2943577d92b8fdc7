#include "hilitorcolouring.h"

#include "plistreader.h"

#include "base/heap.h"
#include "base/userdefaults.h"

#include <QFile>
#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <mutex>

namespace hilitor {

namespace {

// The mark of a run, kept in the format a block's layout draws it with.
constexpr int kMarkProperty = QTextFormat::UserProperty + 1;
// The text is coloured in slices of about this many characters, cut after
// a line break; where none comes for as long again (a text without breaks,
// or whose breaks are lone CRs), anywhere: the engine reads a word cut by a
// slice's start whole.
constexpr qsizetype kSliceChars = 64 * 1024;
// The slices' runs are kept in blocks with pages of their own, given back
// when the blocks go.
constexpr size_t kSpanBlockBytes = pf::heap::BigBlock;
// Comments and strings are looked for ahead in steps of this many.
constexpr qsizetype kScanStep = 1024 * 1024;

QString &bundlePath()
{
    static QString path;
    return path;
}

const QVariantMap &colorDefaults()
{
    static const QVariantMap map = [] {
        const QString file = bundlePath() + QStringLiteral("/Resources/SyntaxColorDefaults.plist");
        const PlistResult r = readPlistFile(file);
        if (!r.ok())
            qWarning().noquote() << "Hilitor:" << file << "does not read as a dictionary:" << r.error;
        return r.dictionary;
    }();
    return map;
}

QColor qcolour(const Rgba &c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

// Block states are ints: the generation a block's colours come from.
int stateOf(quint64 generation)
{
    return int(generation & 0x3fffffff);
}

} // namespace

// The worker's share: its own copy of the text and the syntax, what is on
// screen (written by the main thread), and where results go.
struct KSColoredTextViewer::Job {
    std::shared_ptr<const Syntax> syntax;
    QString text;
    std::vector<std::pair<qsizetype, qsizetype>> slices;
    quint64 generation = 0;
    std::atomic<bool> stop{false};
    std::atomic<qint64> visibleFrom{0}, visibleTo{0};
    std::mutex mutex;
    KSColoredTextViewer *receiver = nullptr; // guarded by mutex; null once the main thread lets go

    void run();
    void post(size_t index, std::vector<Span> spans);
};

void KSColoredTextViewer::Job::post(size_t index, std::vector<Span> spans)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!receiver)
        return;
    QMetaObject::invokeMethod(
        receiver,
        [r = receiver, g = generation, index, spans = std::move(spans)]() mutable { r->sliceDone(g, index, std::move(spans)); },
        Qt::QueuedConnection);
}

void KSColoredTextViewer::Job::run()
{
    Colourer colourer(syntax, text);
    std::vector<bool> done(slices.size(), false);
    size_t next = 0;
    for (size_t remaining = slices.size(); remaining > 0 && !stop.load();) {
        // The first unfinished slice on screen, else the next in order.
        size_t pick = slices.size();
        const qint64 from = visibleFrom.load(), to = visibleTo.load();
        auto it = std::upper_bound(slices.begin(), slices.end(), from,
                                   [](qint64 pos, const auto &s) { return pos < s.second; });
        for (; it != slices.end() && (it->first < to || it->first <= from); ++it)
            if (!done[size_t(it - slices.begin())]) {
                pick = size_t(it - slices.begin());
                break;
            }
        if (pick == slices.size()) {
            while (done[next])
                ++next;
            pick = next;
        }
        const auto [start, end] = slices[pick];
        while (colourer.scanned() < end && !colourer.scanDone() && !stop.load())
            colourer.findConstructs(std::min(end, colourer.scanned() + kScanStep));
        if (stop.load())
            return;
        std::vector<Span> spans = colourer.paint(start, end);
        done[pick] = true;
        --remaining;
        post(pick, std::move(spans));
    }
}

// Colouring.

int markProperty()
{
    return kMarkProperty;
}

KSColoredTextViewer::KSColoredTextViewer(QTextDocument *document) : QObject(document), m_doc(document)
{
    connect(m_doc, &QTextDocument::contentsChange, this, &KSColoredTextViewer::processEditing);
    m_editTimer.setSingleShot(true);
    m_editTimer.setInterval(30);
    connect(&m_editTimer, &QTimer::timeout, this, [this] {
        QString text = m_doc->toRawText().left(m_doc->characterCount() - 1);
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        setText(text);
    });
}

KSColoredTextViewer::~KSColoredTextViewer()
{
    endJob();
}

void KSColoredTextViewer::setBundlePath(const QString &path)
{
    bundlePath() = path;
}

const SyntaxTables &KSColoredTextViewer::tables()
{
    static const SyntaxTables t = buildSyntaxTables(syntaxFolders(bundlePath()));
    return t;
}

QVariant KSColoredTextViewer::defaultsValue(const QString &key)
{
    const QVariant own = pf::UserDefaults::standard().objectForKey(key);
    return own.isValid() ? own : colorDefaults().value(key);
}

void KSColoredTextViewer::setSyntaxDictionaryFilename(const QString &path)
{
    setSyntaxDictionaryFile(QFile::encodeName(path));
}

void KSColoredTextViewer::setSyntaxDictionaryFile(const QByteArray &path)
{
    m_file = path;
    const PlistResult r = readPlistFile(path);
    m_definition = r.ok() ? r.dictionary : QVariantMap();
    m_syntax = std::make_shared<const Syntax>(m_definition, &KSColoredTextViewer::defaultsValue);
    recolorCompleteFile();
}

void KSColoredTextViewer::setText(const QString &text)
{
    m_held = false;
    m_text = text;
    startJob();
}

void KSColoredTextViewer::setLoading(bool loading)
{
    m_loading = loading;
    if (!loading && !m_job && !m_held)
        m_text = QString(); // the document holds it
}

void KSColoredTextViewer::setHeldText(const QString &text)
{
    m_held = !text.isNull();
    m_text = text;
    startJob();
}

void KSColoredTextViewer::recolorCompleteFile()
{
    if (m_text.isNull() && !m_loading) {
        // The text was let go once coloured: the document holds it.
        m_text = m_doc->toRawText().left(m_doc->characterCount() - 1);
        m_text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    startJob();
}

void KSColoredTextViewer::endJob()
{
    if (!m_job)
        return;
    {
        std::lock_guard<std::mutex> lock(m_job->mutex);
        m_job->receiver = nullptr;
        m_job->stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    m_job.reset();
}

void KSColoredTextViewer::startJob()
{
    endJob();
    ++m_generation;
    m_slices.clear();
    m_spanBlocks.clear();
    m_colouredChars = 0;
    m_textLength = m_text.size();
    if (!m_syntax)
        return;
    // Read through a view: the text is shared (with the worker, with the
    // view that holds it) and must not be detached.
    const QStringView text(m_text);
    const qsizetype n = text.size();
    for (qsizetype pos = 0; pos < n;) {
        qsizetype end = std::min(n, pos + kSliceChars);
        if (end < n) {
            // The first break from end - 1 on, within the next slice's length.
            const QStringView ahead = text.mid(end - 1, kSliceChars);
            const qsizetype nl = ahead.indexOf(u'\n');
            const qsizetype cr = ahead.left(nl < 0 ? ahead.size() : nl).indexOf(u'\r');
            const qsizetype at = cr >= 0 ? cr : nl;
            if (at >= 0) {
                end = end - 1 + at + 1;
                if (end < n && text[end - 1] == u'\r' && text[end] == u'\n')
                    ++end; // a CRLF stays whole
            }
        }
        if (end < n && text[end - 1].isHighSurrogate())
            ++end;
        m_slices.push_back({pos, end, false, nullptr, 0});
        pos = end;
    }
    if (m_held)
        Q_EMIT coloured(0, m_textLength); // the colours of an earlier definition go
    if (m_slices.empty()) {
        applyVisible(); // blocks lose colours of an earlier text
        Q_EMIT finished();
        return;
    }
    m_job = std::make_shared<Job>();
    m_job->syntax = m_syntax;
    m_job->text = m_text;
    m_job->generation = m_generation;
    m_job->visibleFrom = m_visibleFrom;
    m_job->visibleTo = m_visibleTo;
    m_job->receiver = this;
    for (const Slice &s : m_slices)
        m_job->slices.push_back({s.start, s.end});
    m_thread = std::thread([job = m_job] { job->run(); });
}

void KSColoredTextViewer::stop()
{
    if (!m_job)
        return;
    endJob();
    Q_EMIT finished();
}

void KSColoredTextViewer::sliceDone(quint64 generation, size_t index, std::vector<Span> spans)
{
    // Results of a colouring stopped or replaced meanwhile are dropped.
    if (!m_job || generation != m_generation || index >= m_slices.size())
        return;
    Slice &slice = m_slices[index];
    // A slice's runs stay together: a new block when they do not fit.
    const size_t n = spans.size();
    if (m_spanBlocks.empty() || m_spanBlocks.back().capacity() - m_spanBlocks.back().size() < n) {
        // Not written until filled: its pages come as the runs do.
        m_spanBlocks.emplace_back().reserve(std::max(kSpanBlockBytes / sizeof(Span), n));
    }
    // Within its capacity the block never moves: the slice keeps pointing
    // into it.
    pf::heap::BigVector<Span> &block = m_spanBlocks.back();
    block.insert(block.end(), spans.begin(), spans.end());
    slice.spans = block.data() + block.size() - n;
    slice.count = n;
    spans = {};
    slice.done = true;
    m_colouredChars += slice.end - slice.start;
    // The blocks on screen that lie in it.
    if (m_held)
        Q_EMIT coloured(slice.start, slice.end);
    else if (slice.start < m_visibleTo && slice.end > m_visibleFrom)
        applyVisible();
    Q_EMIT progressed();
    if (m_colouredChars >= m_textLength) {
        endJob();
        if (!m_loading && !m_held)
            m_text = QString(); // the document holds it
        Q_EMIT finished();
    }
}

void KSColoredTextViewer::setVisibleRange(qsizetype from, qsizetype to)
{
    m_visibleFrom = from;
    m_visibleTo = to;
    if (m_job) {
        m_job->visibleFrom = from;
        m_job->visibleTo = to;
    }
    applyVisible();
}

void KSColoredTextViewer::applyVisible()
{
    // A block laid out again after its colours changed makes the view ask
    // again: the blocks are being done already.
    if (m_applying || m_held)
        return;
    for (QTextBlock b = m_doc->findBlock(int(m_visibleFrom)); b.isValid() && b.position() <= m_visibleTo; b = b.next())
        applyBlock(b);
}

const KSColoredTextViewer::Slice *KSColoredTextViewer::sliceAt(qsizetype pos) const
{
    auto it = std::upper_bound(m_slices.begin(), m_slices.end(), pos,
                               [](qsizetype p, const Slice &s) { return p < s.end; });
    if (it == m_slices.end() || it->start > pos)
        return nullptr;
    return &*it;
}

const Span *KSColoredTextViewer::spanAt(qsizetype pos) const
{
    const Slice *slice = sliceAt(pos);
    if (!slice || !slice->done)
        return nullptr;
    const std::span<const Span> spans = spansOf(*slice);
    auto it = std::upper_bound(spans.begin(), spans.end(), pos, [](qsizetype p, const Span &s) { return p < s.start; });
    if (it == spans.begin())
        return nullptr;
    --it;
    return pos < it->start + it->length ? &*it : nullptr;
}

QString KSColoredTextViewer::markAt(qsizetype pos) const
{
    const Span *s = spanAt(pos);
    return s ? m_syntax->styles()[s->style].mark : QString();
}

QColor KSColoredTextViewer::colourAt(qsizetype pos) const
{
    const Span *s = spanAt(pos);
    return s ? qcolour(m_syntax->styles()[s->style].colour) : QColor();
}

QList<QTextLayout::FormatRange> KSColoredTextViewer::formats(qsizetype from, qsizetype to) const
{
    QList<QTextLayout::FormatRange> ranges;
    // A long line may lie in more than one slice: the runs of each that is
    // coloured.
    for (qsizetype pos = from; pos < to;) {
        const Slice *slice = sliceAt(pos);
        if (!slice)
            break;
        const qsizetype sliceTo = std::min(to, slice->end);
        if (slice->done) {
            const std::span<const Span> spans = spansOf(*slice);
            auto it = std::upper_bound(spans.begin(), spans.end(), pos,
                                       [](qsizetype p, const Span &s) { return p < s.start; });
            if (it != spans.begin() && (it - 1)->start + (it - 1)->length > pos)
                --it;
            for (; it != spans.end() && it->start < sliceTo; ++it) {
                const qsizetype s = std::max<qsizetype>(it->start, pos);
                const qsizetype e = std::min<qsizetype>(it->start + it->length, sliceTo);
                const Style &style = m_syntax->styles()[it->style];
                QTextCharFormat f;
                f.setForeground(qcolour(style.colour));
                f.setProperty(kMarkProperty, style.mark);
                ranges.append({int(s - from), int(e - s), f});
            }
        }
        pos = sliceTo;
    }
    return ranges;
}

// Every slice from..to lies in is coloured.
bool KSColoredTextViewer::colouredThrough(qsizetype from, qsizetype to) const
{
    for (qsizetype pos = from; pos < to;) {
        const Slice *slice = sliceAt(pos);
        if (!slice)
            return true;
        if (!slice->done)
            return false;
        pos = slice->end;
    }
    return true;
}

void KSColoredTextViewer::applyBlock(const QTextBlock &block)
{
    QTextBlock b = block;
    if (b.userState() == stateOf(m_generation))
        return;
    const qsizetype from = b.position(), to = from + b.length();
    if (!m_slices.empty() && (!sliceAt(from) || !colouredThrough(from, to)))
        return; // its colours are still to come: the earlier ones stay meanwhile
    const QList<QTextLayout::FormatRange> ranges = formats(from, to);
    b.setUserState(stateOf(m_generation));
    QTextLayout *layout = b.layout();
    if (!layout || (ranges.isEmpty() && layout->formats().isEmpty()))
        return;
    layout->setFormats(ranges);
    m_applying = true;
    m_doc->markContentsDirty(int(from), int(to - from));
    m_applying = false;
}

void KSColoredTextViewer::processEditing(int, int, int)
{
    if (m_loading || m_applying || m_held)
        return;
    m_editTimer.start();
}

} // namespace hilitor
