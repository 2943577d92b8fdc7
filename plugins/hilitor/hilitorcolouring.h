#pragma once
// Colouring a text document with Hilitor's engine: the definition in use,
// the runs of the last pass, applied to the document in one edit block with
// each run's mark kept in its text format, and recolouring after edits
// (widened to the runs they touch). Main thread only.
#include "syntaxengine.h"
#include "syntaxfiles.h"

#include <QObject>

class QTextDocument;

namespace hilitor {

// The text-format property that holds a run's mark.
int markProperty();

// The colouring of one text document: the definition in use, the runs of the
// last pass, and recolouring after edits (widened to the runs they touch).
class KSColoredTextViewer : public QObject {
    Q_OBJECT
public:
    // Colours the document (its text set by the caller); owned by it.
    explicit KSColoredTextViewer(QTextDocument *document);

    // The process-wide tables (built on first use).
    static const SyntaxTables &tables();
    static void setBundlePath(const QString &path);
    // "SyntaxColorDefaults" of the bundle, under the user's own defaults.
    static QVariant defaultsValue(const QString &key);

    void setSyntaxDictionaryFilename(const QString &path); // and colours the whole text again
    QString syntaxDictionaryFilename() const { return m_file; }
    const QVariantMap &syntaxDefinitionDictionary() const { return m_definition; }
    const QList<Run> &runs() const { return m_runs; }

    void recolorCompleteFile();
    void recolorRange(Range range);

private:
    void processEditing(int position, int removed, int added);

    QTextDocument *m_doc;
    QString m_file;
    QVariantMap m_definition;
    QList<Run> m_runs;
    bool m_busy = false; // a pass runs: its own changes start no other
};

} // namespace hilitor
