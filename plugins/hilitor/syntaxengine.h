#pragma once
// The syntax-colouring engine: a pure function from a text and a syntax
// definition to coloured runs. Each run carries its colour and its mark
// (the name of the component that coloured it); later components win where
// runs overlap. No widgets; any thread.
//
// Definitions come in two forms: "Components" (an ordered list of
// BlockComment, OneLineComment, String, Tag and Keywords components), or
// the older flat keys ("BlockComment:Start", "Identifiers" …). A component
// whose delimiter or keyword is empty is skipped: it could never move the
// scan forward.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariantMap>
#include <functional>

namespace hilitor {

// Marks the older form writes.
inline const QString kMarkIdentifier = QStringLiteral("SyntaxColoring:Identifier");
inline const QString kMarkIdentifier2 = QStringLiteral("SyntaxColoring:Identifier2");
inline const QString kMarkString = QStringLiteral("SyntaxColoring:DoubleQuotedString");
inline const QString kMarkTag = QStringLiteral("SyntaxColoring:Tag");
inline const QString kMarkPreprocessor = QStringLiteral("SyntaxColoring:Preprocessor");
inline const QString kMarkOneLineComment = QStringLiteral("SyntaxColoring:OneLineComment");
inline const QString kMarkMultiLineComment = QStringLiteral("SyntaxColoring:MultiLineComment");
inline const QString kMarkMultiLineComment2 = QStringLiteral("SyntaxColoring:MultiLineComment2");

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Run {
    qsizetype start = 0;  // in the coloured text
    qsizetype length = 0;
    Rgba colour;
    QString mark;
    bool operator==(const Run &o) const
    {
        return start == o.start && length == o.length && colour == o.colour && mark == o.mark;
    }
};

// The user defaults the engine reads ("SyntaxColoring:Color:…",
// "SyntaxColoring:Keywords:…", "SyntaxColoring:UserIdentifiers"): an
// invalid QVariant when the key is missing.
using DefaultsLookup = std::function<QVariant(const QString &key)>;

// A colour from an array of 3 or 4 numbers (0 … 1); false otherwise.
bool colourFromValue(const QVariant &value, Rgba *out);

// Colours the text with the definition: runs in text order, not
// overlapping, adjacent runs of the same colour and mark joined.
QList<Run> colourText(QStringView text, const QVariantMap &definition, const DefaultsLookup &defaults);

// The range to colour again after an edit of the text (the text already
// changed): editStart/editLength is the changed text, delta the change in
// length, runs the text's runs with positions already moved by the edit.
// During undo or redo the edited range is the selection. The range is
// widened to whole lines and joined with the run whose mark lies at its
// start, so an edit inside a multi-line comment colours the whole comment
// again.
struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
};
Range rangeToRecolour(QStringView text, qsizetype editStart, qsizetype editLength, qsizetype delta, bool undoing,
                      const QList<Run> &runs);

// Moves the runs of a text by an edit at `at` that removed `removed` and
// added `added` characters (runs that touch it grow or shrink with it).
void moveRuns(QList<Run> &runs, qsizetype at, qsizetype removed, qsizetype added);

// Replaces the runs inside [range) with `fresh` (positions relative to the
// range's start).
void replaceRuns(QList<Run> &runs, Range range, const QList<Run> &fresh);

} // namespace hilitor
