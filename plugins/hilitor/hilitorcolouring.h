#pragma once
// Colouring a text document with Hilitor's engine. The colouring runs on a
// worker thread in slices of the text: the slice on screen first, then the
// others in order. Each finished slice's runs come back to the main thread
// and are kept here; a block gets its colours (as its layout's formats,
// with each run's mark in the format) when it comes into view, so the
// document itself never grows with the colouring. An edit of the text
// colours it again the same way (its own lines first, as they are on
// screen). A text held by a view of its own (no document) is coloured the
// same way; the view asks for the formats of the lines it lays out and is
// told when the lines it shows have their colours. Main thread only, except
// the worker, which reads only its own copy of the text.
#include "syntaxengine.h"
#include "syntaxfiles.h"

#include "base/heap.h"

#include <QObject>
#include <QTextLayout>
#include <QTimer>

#include <atomic>
#include <memory>
#include <span>
#include <thread>

class QTextDocument;
class QTextBlock;

namespace hilitor {

// The text-format property that holds a run's mark.
int markProperty();

class KSColoredTextViewer : public QObject {
    Q_OBJECT
public:
    // Colours the document; owned by it. The caller puts the text in and
    // says so with setText().
    explicit KSColoredTextViewer(QTextDocument *document);
    ~KSColoredTextViewer() override;

    // The process-wide tables (built on first use).
    static const SyntaxTables &tables();
    static void setBundlePath(const QString &path);
    // "SyntaxColorDefaults" of the bundle, under the user's own defaults.
    static QVariant defaultsValue(const QString &key);

    void setSyntaxDictionaryFilename(const QString &path); // and colours the whole text again
    void setSyntaxDictionaryFile(const QByteArray &path);   // the same by the file's bytes
    QByteArray syntaxDictionaryFile() const { return m_file; }
    const QVariantMap &syntaxDefinitionDictionary() const { return m_definition; }

    // The text the document holds (or is being filled with, in order, while
    // loading: edits of the document are not edits then): coloured from now.
    void setText(const QString &text);
    void setLoading(bool loading);
    // The text a view holds instead of the document (a null string: the
    // document's again); coloured from now, and kept while it is held.
    void setHeldText(const QString &text);
    void recolorCompleteFile();

    // The colours of from..to (positions in the line from `from` on): what
    // is coloured so far.
    QList<QTextLayout::FormatRange> formats(qsizetype from, qsizetype to) const;

    // The range on screen: coloured first, and its blocks get their colours.
    void setVisibleRange(qsizetype from, qsizetype to);

    // Ends the colouring; what is coloured stays.
    void stop();
    bool isColouring() const { return m_job != nullptr; }
    // Characters coloured so far, of the whole text.
    qsizetype colouredCharacters() const { return m_colouredChars; }
    qsizetype textLength() const { return m_textLength; }

    // The mark and colour at a position (empty and invalid where none, or
    // where the colouring has not come yet).
    QString markAt(qsizetype pos) const;
    QColor colourAt(qsizetype pos) const;

Q_SIGNALS:
    void progressed(); // a slice was coloured
    void finished();   // the whole text is coloured, or the colouring stopped
    // A held text's from..to has its colours (or lost them).
    void coloured(qsizetype from, qsizetype to);

private:
    struct Job;
    struct Slice {
        qsizetype start = 0, end = 0;
        bool done = false;
        const Span *spans = nullptr; // its runs, in m_spanBlocks
        size_t count = 0;
    };
    void startJob();
    void endJob();
    void sliceDone(quint64 generation, size_t index, std::vector<Span> spans);
    void applyBlock(const QTextBlock &block);
    void applyVisible();
    const Slice *sliceAt(qsizetype pos) const;
    bool colouredThrough(qsizetype from, qsizetype to) const;
    std::span<const Span> spansOf(const Slice &slice) const { return {slice.spans, slice.count}; }
    const Span *spanAt(qsizetype pos) const;
    void processEditing(int position, int removed, int added);

    QTextDocument *m_doc;
    QByteArray m_file;
    QVariantMap m_definition;
    std::shared_ptr<const Syntax> m_syntax;
    QString m_text; // let go once coloured and in the document
    qsizetype m_textLength = 0;
    std::vector<Slice> m_slices;
    // The runs of the slices coloured, each slice's together, in blocks of
    // pages of their own (given back to the system when freed, which what a
    // worker's heap keeps is not), filled in the order the slices came.
    std::vector<pf::heap::BigVector<Span>> m_spanBlocks;
    qsizetype m_colouredChars = 0;
    quint64 m_generation = 0;
    qsizetype m_visibleFrom = 0, m_visibleTo = 0;
    bool m_loading = false;
    bool m_held = false; // the text is a view's, not the document's
    bool m_applying = false; // our own format changes are no edits
    QTimer m_editTimer;      // edits settle before the text is coloured again

    std::shared_ptr<Job> m_job;
    std::thread m_thread;
};

} // namespace hilitor
