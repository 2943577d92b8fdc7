/*
 * Turns RTF bytes into formatted text in a QTextDocument, in one pass from the first brace to the
 * one that closes it. parse() splits the input into braces, control words and text bytes; a stack
 * of State holds the formatting, one entry a group, so a closing brace brings back what was in
 * force before. Text bytes gather in m_bytes and are decoded and inserted by flushBytes() in the
 * format and encoding of that moment. Whatever changes either, or inserts something itself, must
 * therefore flush first.
 */
#include "rtfreader.h"

#include "base/encodings.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace pf {

// 0 stands for a code page that is not in the table; \ansicpg then leaves the current encoding as
// it is.
quint32 encodingForCodePage(int codePage)
{
    switch (codePage) {
    case 437: return 0x80000400u;
    case 850: return 0x80000410u;
    case 866: return 0x80000413u;
    case 874: return 0x8000041Du;
    case 932: return 8u;           // Shift JIS
    case 936: return 0x80000421u;  // GBK
    case 949: return 0x80000422u;
    case 950: return 0x80000423u;  // Big 5
    case 1250: return 15u;
    case 1251: return 11u;
    case 1252: return 12u;
    case 1253: return 13u;
    case 1254: return 14u;
    case 1255: return 0x80000505u;
    case 1256: return 0x80000506u;
    case 1257: return 0x80000507u;
    case 1258: return 0x80000508u;
    case 10000: return Encoding::MacRoman;
    case 20866: return 0x80000A02u; // KOI8-R
    case 28591: return Encoding::ISOLatin1;
    case 65001: return Encoding::UTF8;
    default: return 0;
    }
}

namespace {

enum class Dest {
    Text,      // shown
    Skip,      // read past
    ColorTable // \colortbl entries
};

// What a group inherits from the one around it. The destination is part of it, so groups nested in
// a skipped group are skipped too.
struct State {
    Dest dest = Dest::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int halfPoints = 24; // \fs: 12 points
    int color = 0;       // \cf: index in the colour table, 0 the automatic colour
    int uc = 1;          // bytes skipped after \uN
};

// Keeps only a reference to the bytes, so they must outlive the Reader.
class Reader {
public:
    Reader(const QByteArray &bytes, QTextDocument *doc) : m_in(bytes), m_cursor(doc) {}

    Result<void> run()
    {
        // An RTF file starts with "{\rtf" (spaces and line ends may come first).
        qsizetype start = 0;
        while (start < m_in.size() && (m_in[start] == ' ' || m_in[start] == '\r' || m_in[start] == '\n' || m_in[start] == '\t'))
            ++start;
        if (!m_in.mid(start, 5).startsWith("{\\rtf"))
            return Error{EINVAL, QStringLiteral("not an RTF document")};
        m_pos = start;
        m_stack.reserve(16);
        // The base entry below all groups. It is never popped, so st() and format() have a state
        // to read even after the last group has closed.
        m_stack.push_back(State());
        Result<void> r = parse();
        // Text still waits here when the input ends without its closing brace.
        flushBytes();
        return r;
    }

private:
    State &st() { return m_stack.back(); }

    Result<void> parse()
    {
        const qsizetype n = m_in.size();
        while (m_pos < n) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                // The text so far belongs to the outer group, so it goes out before the state is
                // copied.
                flushBytes();
                // The stack holds the base entry too, so a size above the limit means that this
                // many groups are already open and one more would exceed it.
                if (int(m_stack.size()) > kMaxRtfDepth)
                    return Error{EINVAL, QStringLiteral("groups nested deeper than %1").arg(kMaxRtfDepth)};
                m_stack.push_back(st());
                m_skipBytes = 0;
                m_newGroup = true;
                continue;
            }
            if (c == '}') {
                ++m_pos;
                // Before the pop: the insertion takes its format from the top of the stack.
                flushBytes();
                m_skipBytes = 0;
                // The outermost group's end ends the document.
                if (m_stack.size() <= 2) {
                    m_stack.resize(1);
                    return {};
                }
                m_stack.pop_back();
                m_newGroup = false;
                continue;
            }
            if (c == '\\') {
                Result<void> r = controlWord();
                if (!r)
                    return r;
                continue;
            }
            ++m_pos;
            m_newGroup = false;
            // A line end in the source is only layout; paragraphs come from \par and its like.
            if (c == '\r' || c == '\n')
                continue;
            textByte(c);
        }
        return {}; // unbalanced groups at the end: what was read stays
    }

    void textByte(char c)
    {
        if (m_skipBytes > 0) {
            --m_skipBytes;
            return;
        }
        if (st().dest == Dest::ColorTable) {
            if (c == ';') {
                // Each semicolon ends an entry, also an empty one: ";\red255\green0\blue0;" gives
                // an invalid colour at index 0 and red at index 1. The empty entry must be stored,
                // or the later indexes would shift.
                m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                m_red = m_green = m_blue = 0;
                m_colorSet = false;
            }
            return;
        }
        if (st().dest != Dest::Text)
            return;
        // Not decoded at once, since a character may take several bytes: in Shift JIS \'82\'a0 is
        // a single kana.
        m_bytes.append(c);
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c)
    {
        if (isDigit(c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads a backslash and what belongs to it: a symbol of one character, or letters with an
    // optional signed number. "\fs28 Hi" gives the word fs and the parameter 28, and leaves "Hi"
    // as text.
    Result<void> controlWord()
    {
        const qsizetype n = m_in.size();
        ++m_pos; // the backslash
        if (m_pos >= n)
            return {};
        const char c = m_in[m_pos];
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return {};
        }
        const qsizetype wordStart = m_pos;
        while (m_pos < n && isLetter(m_in[m_pos]) && m_pos - wordStart < 32)
            ++m_pos;
        const QByteArray word = m_in.mid(wordStart, m_pos - wordStart);
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        // A minus sign belongs to the word only when a digit follows; otherwise it stays in the
        // input as text.
        if (m_pos < n && m_in[m_pos] == '-' && m_pos + 1 < n && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < n && isDigit(m_in[m_pos])) {
            // Digits past the tenth are read but not added, so the number cannot overflow 64 bits.
            if (digits < 10)
                param = param * 10 + (m_in[m_pos] - '0');
            ++digits;
            ++m_pos;
        }
        hasParam = digits > 0;
        if (negative)
            param = -param;
        // Only one blank is the delimiter; a second one is text.
        if (m_pos < n && m_in[m_pos] == ' ')
            ++m_pos; // the delimiter
        const bool first = m_newGroup;
        m_newGroup = false;
        return apply(word, hasParam, param, first);
    }

    void controlSymbol(char c)
    {
        m_newGroup = false;
        switch (c) {
        case '\'': {
            const qsizetype n = m_in.size();
            int hi = m_pos < n ? hexValue(m_in[m_pos]) : -1;
            int lo = m_pos + 1 < n ? hexValue(m_in[m_pos + 1]) : -1;
            // \'e9 is 14 * 16 + 9 = 233. Without two hex digits nothing more is consumed, and what
            // follows is read as usual.
            if (hi >= 0 && lo >= 0) {
                m_pos += 2;
                textByte(char(hi * 16 + lo));
            }
            return;
        }
        case '\\':
        case '{':
        case '}': textByte(c); return;
        case '~': unicode(0x00A0); return;
        case '_': unicode(0x2011); return;
        case '-': return; // an optional hyphen
        case '*':
            // An ignorable destination: skipped unless we know it (we know
            // none that starts this way).
            st().dest = Dest::Skip;
            return;
        case '\r':
        case '\n': paragraph(); return;
        case '\t': unicode('\t'); return;
        default: return;
        }
    }

    Result<void> apply(const QByteArray &w, bool hasParam, qint64 param, bool firstInGroup)
    {
        // A reference into the stack: nothing called from here may push or pop a group while it is
        // in use.
        State &s = st();
        // \b and \b1 switch on, \b0 switches off.
        const bool on = !hasParam || param != 0;
        // Destinations whose text is not shown.
        static const char *const skipped[] = {
            "fonttbl", "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer",
            "footerl", "footerr", "footerf", "footnote", "fldinst", "object", "themedata", "colorschememapping",
            "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl", "generator",
            "pgdsctbl", "filetbl", "revtbl", "listtext", "pntext", "pntxta", "pntxtb", "xe", "tc", "bkmkstart",
            "bkmkend", "private", "nonshppict", "shppict", "mmathPr", "userprops", "docvar", "template", "author",
            "operator", "title", "subject", "comment", "keywords", "doccomm", "company", "category", "buptim"};
        for (const char *name : skipped)
            if (w == name) {
                s.dest = Dest::Skip;
                return {};
            }
        if (w == "bin") {
            // Binary data of N bytes follows; never trusted past the end.
            flushBytes();
            // The bytes are jumped over, not parsed: they may contain braces and backslashes that
            // would upset the group stack. The length is checked against what remains before m_pos
            // moves.
            if (hasParam && param > 0) {
                if (param > m_in.size() - m_pos)
                    return Error{EINVAL, QStringLiteral("\\bin runs past the end of the file")};
                m_pos += qsizetype(param);
            }
            return {};
        }
        if (w == "colortbl") {
            s.dest = Dest::ColorTable;
            m_colors.clear();
            return {};
        }
        if (s.dest == Dest::ColorTable) {
            const int v = int(std::clamp<qint64>(param, 0, 255));
            if (w == "red") {
                m_red = v;
                // Tells black, "\red0\green0\blue0;", from an empty entry, which has the same
                // three zeros.
                m_colorSet = true;
            } else if (w == "green") {
                m_green = v;
                m_colorSet = true;
            } else if (w == "blue") {
                m_blue = v;
                m_colorSet = true;
            }
            return {};
        }
        if (w == "ansicpg" && hasParam) {
            // Bytes collected so far were written in the old encoding.
            flushBytes();
            if (const quint32 e = encodingForCodePage(int(param)))
                m_encoding = e;
            return {};
        }
        if (w == "mac") { flushBytes(); m_encoding = Encoding::MacRoman; return {}; }
        if (w == "pc") { flushBytes(); m_encoding = 0x80000400u; return {}; }
        if (w == "pca") { flushBytes(); m_encoding = 0x80000410u; return {}; }
        if (w == "uc") {
            s.uc = int(std::clamp<qint64>(param, 0, 16));
            return {};
        }
        if (w == "u" && hasParam) {
            qint64 cp = param;
            if (cp < 0)
                cp += 65536;
            if (s.dest == Dest::Text && cp >= 0 && cp <= 0xFFFF)
                unicode(char16_t(cp));
            m_skipBytes = s.uc;
            return {};
        }
        if (s.dest != Dest::Text)
            return {};
        Q_UNUSED(firstInGroup);
        if (w == "par" || w == "sect" || w == "page" || w == "row") { paragraph(); return {}; }
        // A line separator breaks the line but stays in the same paragraph, unlike \par.
        if (w == "line") { unicode(QChar::LineSeparator); return {}; }
        if (w == "tab" || w == "cell") { unicode('\t'); return {}; }
        if (w == "emdash") { unicode(0x2014); return {}; }
        if (w == "endash") { unicode(0x2013); return {}; }
        if (w == "bullet") { unicode(0x2022); return {}; }
        if (w == "lquote") { unicode(0x2018); return {}; }
        if (w == "rquote") { unicode(0x2019); return {}; }
        if (w == "ldblquote") { unicode(0x201C); return {}; }
        if (w == "rdblquote") { unicode(0x201D); return {}; }
        if (w == "emspace") { unicode(0x2003); return {}; }
        if (w == "enspace") { unicode(0x2002); return {}; }
        // Character formatting: what was collected goes out in the old format.
        if (w == "b") { flushBytes(); s.bold = on; return {}; }
        if (w == "i") { flushBytes(); s.italic = on; return {}; }
        if (w == "strike") { flushBytes(); s.strike = on; return {}; }
        if (w == "ulnone") { flushBytes(); s.underline = false; return {}; }
        if (w.startsWith("ul") && w.size() <= 10 && w != "ulc") { flushBytes(); s.underline = on; return {}; }
        if (w == "fs") {
            flushBytes();
            // A missing or out-of-range size falls back to 24 half points, which is 12 points.
            s.halfPoints = hasParam && param > 0 && param <= 3276 ? int(param) : 24;
            return {};
        }
        if (w == "cf") { flushBytes(); s.color = int(std::clamp<qint64>(param, 0, 65535)); return {}; }
        if (w == "plain") {
            flushBytes();
            // \plain resets character formatting only. The skip count and the destination are
            // kept, or text that follows could be read differently.
            const int uc = s.uc;
            const Dest d = s.dest;
            s = State();
            s.uc = uc;
            s.dest = d;
            return {};
        }
        // Alignment applies to the whole current block at once, including text already in it, and
        // m_align carries it on to the next paragraphs.
        if (w == "pard") { flushBytes(); m_align = Qt::AlignLeft; applyBlock(); return {}; }
        if (w == "ql") { flushBytes(); m_align = Qt::AlignLeft; applyBlock(); return {}; }
        if (w == "qc") { flushBytes(); m_align = Qt::AlignHCenter; applyBlock(); return {}; }
        if (w == "qr") { flushBytes(); m_align = Qt::AlignRight; applyBlock(); return {}; }
        if (w == "qj") { flushBytes(); m_align = Qt::AlignJustify; applyBlock(); return {}; }
        return {}; // every other word is left alone
    }

    QTextCharFormat format() const
    {
        const State &s = m_stack.back();
        QTextCharFormat f;
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        f.setFontStrikeOut(s.strike);
        f.setFontPointSize(s.halfPoints / 2.0);
        // Index 0, an index past the table and an empty entry all leave the foreground unset, so
        // the text gets the default colour.
        if (s.color > 0 && s.color < int(m_colors.size()) && m_colors[size_t(s.color)].isValid())
            f.setForeground(m_colors[size_t(s.color)]);
        return f;
    }

    void applyBlock()
    {
        // Read, changed and written back, so the block's other properties stay.
        QTextBlockFormat b = m_cursor.blockFormat();
        b.setAlignment(m_align);
        m_cursor.setBlockFormat(b);
    }

    // Does nothing when no bytes wait, so it can be called before any change without a check.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        insert(decodeTextLenient(m_bytes, m_encoding));
        m_bytes.clear();
    }

    void unicode(char16_t c)
    {
        // Bytes collected earlier come first in the text, so they must be inserted before this
        // character.
        flushBytes();
        if (st().dest == Dest::Text)
            insert(QString(QChar(c)));
    }

    void insert(const QString &text)
    {
        m_cursor.insertText(text, format());
    }

    void paragraph()
    {
        // Waiting text belongs to the paragraph that ends here.
        flushBytes();
        QTextBlockFormat b;
        b.setAlignment(m_align);
        m_cursor.insertBlock(b, format());
    }

    const QByteArray &m_in;
    QTextCursor m_cursor;
    qsizetype m_pos = 0;
    std::vector<State> m_stack;
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;
    QByteArray m_bytes; // text bytes not yet decoded
    quint32 m_encoding = 12u; // Windows Latin 1 until \ansicpg says otherwise
    int m_skipBytes = 0;      // after \uN
    bool m_newGroup = false;
    Qt::Alignment m_align = Qt::AlignLeft;
};

} // namespace

// The document is emptied before the input is looked at: input that is not RTF leaves it empty,
// and an error further on leaves the text read up to there.
Result<void> readRtf(const QByteArray &bytes, QTextDocument *document)
{
    document->clear();
    Reader r(bytes, document);
    return r.run();
}

} // namespace pf
