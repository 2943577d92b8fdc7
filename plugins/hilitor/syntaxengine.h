#pragma once
// The syntax-colouring engine: from a text and a syntax definition to
// coloured runs. Each run carries its colour and its mark (the name of the
// component that coloured it). No widgets; any thread.
//
// Definitions come in two forms: "Components" (an ordered list of
// BlockComment, OneLineComment, String, Tag and Keywords components), or
// the older flat keys ("BlockComment:Start", "Identifiers" …), which read as
// the same components in the older form's order. A component whose
// delimiter or keyword is empty is skipped: it could never move the scan
// forward.
//
// Comments, strings and tags (the delimited components) are found in one
// scan from the start of the text, as a compiler reads them: at each
// position the construct whose start delimiter comes first begins there
// (the longer delimiter, then the later component, when two start at the
// same place) and runs to its end, so one never starts inside another. A
// string's escape character escapes the character after it (so "\\" ends
// with the quote after it); a start delimiter right after a word that
// begins with a digit is part of the number (1'000). A string whose end never comes is not
// coloured, and that component colours no later string. Two keys of our
// own shape strings as a language reads them: "EndsAtLineEnd" (a line break
// not escaped ends the string, as in C) and "RawString" (C++'s
// R"delimiter( … )delimiter": Start is R", End is ", and the string runs to
// its own delimiter whatever quotes it holds). Inside a tag, the
// strings of components listed after the tag and the runs of its ignored
// component are read as such (their delimiters do not end the tag); those
// strings are found only inside tags. Keywords are whole words.
//
// Where runs of two components overlap (a keyword inside a comment, a
// string inside a tag) the later component wins.
//
// Colouring a big text is split in two: Colourer::findConstructs() scans
// for the delimited constructs from the start in steps of any size (a fast
// pass), and Colourer::paint() then colours any range of the scanned part
// on its own, in any order, so the part on screen can be coloured first.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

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
    qsizetype start = 0; // in the coloured text
    qsizetype length = 0;
    Rgba colour;
    QString mark;
    bool operator==(const Run &o) const
    {
        return start == o.start && length == o.length && colour == o.colour && mark == o.mark;
    }
};

// A colour and a mark; runs of one style are written the same.
struct Style {
    Rgba colour;
    QString mark;
};

// A run in compact form: 16 bytes, its style an index into Syntax::styles().
struct Span {
    qint64 start = 0;
    qint32 length = 0;
    quint16 style = 0;
};

// The user defaults the engine reads ("SyntaxColoring:Color:…",
// "SyntaxColoring:Keywords:…", "SyntaxColoring:UserIdentifiers"): an
// invalid QVariant when the key is missing.
using DefaultsLookup = std::function<QVariant(const QString &key)>;

// A colour from an array of 3 or 4 numbers (0 … 1); false otherwise.
bool colourFromValue(const QVariant &value, Rgba *out);

// A definition read for colouring: its components, styles and keyword
// tables (a hash set of words, whatever their number). Immutable once made:
// shared by any threads.
class Syntax {
public:
    Syntax(const QVariantMap &definition, const DefaultsLookup &defaults);
    ~Syntax();
    Syntax(const Syntax &) = delete;
    Syntax &operator=(const Syntax &) = delete;

    const std::vector<Style> &styles() const { return m_styles; }

    struct Component;
    struct Opener;

private:
    friend class Colourer;
    void addComponent(const QVariantMap &c, const DefaultsLookup &defaults);
    void link();

    std::vector<Style> m_styles;
    std::vector<std::unique_ptr<Component>> m_components;
};

// The colouring of one text with one syntax. The text must outlive it and
// stay unchanged. One thread at a time.
class Colourer {
public:
    Colourer(std::shared_ptr<const Syntax> syntax, QStringView text);
    ~Colourer();

    // Finds comments, strings and tags that start before `until` (at least;
    // the last one found runs to its end). True when the whole text is done.
    bool findConstructs(qsizetype until);
    qsizetype scanned() const { return m_pos; }
    bool scanDone() const { return m_pos >= m_text.size(); }

    // The runs of [from, to), in order, positions in the whole text. Needs
    // the constructs found up to `to`.
    std::vector<Span> paint(qsizetype from, qsizetype to) const;

    const Syntax &syntax() const { return *m_syntax; }

private:
    struct Construct {
        qint64 start;
        qint64 end;
        int component;
        bool nested; // inside a tag
    };
    struct Cached {
        qsizetype next = -2; // -2 not searched, -1 none left
    };
    const Syntax::Opener *earliest(const std::vector<const Syntax::Opener *> &openers, std::vector<Cached> &cache,
                                   qsizetype pos) const;
    bool inNumber(qsizetype pos) const;
    qsizetype constructEnd(const Syntax::Opener &o, qsizetype from) const;
    qsizetype rawStringEnd(const Syntax::Opener &o, qsizetype from) const;
    qsizetype tagEnd(const Syntax::Opener &tag, qsizetype from);

    std::shared_ptr<const Syntax> m_syntax;
    QStringView m_text;
    qsizetype m_pos = 0;
    std::vector<Cached> m_top;
    std::vector<std::vector<Cached>> m_inside; // per component (tags only)
    std::vector<bool> m_disabled;             // per component: a string never ended
    std::vector<Construct> m_constructs;      // in order of start
    std::vector<qsizetype> m_firstInSet;      // per component (keywords with a charset)
};

// Colours the whole text with the definition: runs in text order, not
// overlapping, adjacent runs of the same colour and mark joined.
QList<Run> colourText(QStringView text, const QVariantMap &definition, const DefaultsLookup &defaults);

} // namespace hilitor
