/*
 * Cuts a byte stream into tokens: runs of text, single control bytes, and CSI, OSC and other
 * escape sequences. putStreamData appends bytes, and getNextToken parses one token at m_offset and
 * moves past it. A token that needs more bytes comes back as VT100_WAIT with length 0, so nothing
 * is consumed and the same bytes are parsed again after the next chunk. Text is decoded into
 * m_text, which tokens only view, so a token's text holds until another is parsed. m_queue and
 * m_discardingOSC carry state from one call to the next.
 */
#include "vt100parser.h"

#include "base/encodings.h"
#include "terminal/terminallog.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pf {

using namespace VT100;

namespace {

constexpr uint8_t ESC = 0x1b;
constexpr uint8_t BEL = 0x07;

// The length is what consume() moves past. A wait must have 0, and any other token made here at
// least 1, or the caller's loop would never advance.
inline void setToken(VT100Token &t, int type, std::size_t length)
{
    t.type = type;
    t.length = length;
}

// The type a CSI final byte selects (without "?"); 0 when the table lacks it.
int csiType(uint8_t final)
{
    switch (final) {
    case '@': return XTERMCC_INSBLNK;
    case 'L': return XTERMCC_INSLN;
    case 'P': return XTERMCC_DELCH;
    case 'M': return XTERMCC_DELLN;
    case 'D': return VT100CSI_CUB;
    case 'B': return VT100CSI_CUD;
    case 'C': return VT100CSI_CUF;
    case 'H': return VT100CSI_CUP;
    case 'A': return VT100CSI_CUU;
    case 'c': return VT100CSI_DA;
    case 'q': return VT100CSI_DECLL;
    case 'x': return VT100CSI_DECREQTPARM; // 2023 with exactly one parameter
    case 'r': return VT100CSI_DECSTBM;
    case 'y': return VT100CSI_DECTST;
    case 'n': return VT100CSI_DSR;
    case 'J': return VT100CSI_ED;
    case 'K': return VT100CSI_EL;
    case 'f': return VT100CSI_HVP;
    case 'l': return VT100CSI_RM;
    case 'm': return VT100CSI_SGR;
    case 'h': return VT100CSI_SM;
    case 'g': return VT100CSI_TBC;
    case 'G': case '`': return ANSICSI_CHA; // HPA moves as CHA does
    case 'd': return ANSICSI_VPA;
    case 'e': return ANSICSI_VPR;
    case 'X': return ANSICSI_ECH;
    case 'i': return ANSICSI_PRINT;
    case 'S': return ANSICSI_SU;
    case 'T': case '^': return ANSICSI_SD;
    default: return 0;
    }
}

// Only an omitted parameter, stored as -1, is replaced; an explicit 0 is kept. ESC [ A therefore
// gives p[0] = 1, and ESC [ 0 A gives 0.
void defaultFirst(VT100Token &t, int value)
{
    if (t.p[0] < 0)
        t.p[0] = value;
    t.count = std::max(t.count, 1);
}

// Types missing from this list keep -1 for what was left out, which is why putToken raises p0 to 0
// for VT100CSI_DECREQTPARM. For types with defaults the count is raised as well, so a reader going
// by count sees them.
void fillDefaults(VT100Token &t)
{
    switch (t.type) {
    case XTERMCC_INSBLNK: case XTERMCC_INSLN: case XTERMCC_DELCH: case XTERMCC_DELLN:
    case VT100CSI_CUB: case VT100CSI_CUD: case VT100CSI_CUF: case VT100CSI_CUU:
    case ANSICSI_CHA: case ANSICSI_VPA: case ANSICSI_VPR: case ANSICSI_ECH:
    case ANSICSI_SU: case ANSICSI_SD:
        defaultFirst(t, 1);
        break;
    case VT100CSI_DA: case VT100CSI_DECLL: case VT100CSI_DSR: case VT100CSI_ED: case VT100CSI_EL:
    case VT100CSI_TBC: case ANSICSI_PRINT: case VT100CSI_DECSET: case VT100CSI_DECRST:
        defaultFirst(t, 0);
        break;
    case VT100CSI_CUP: case VT100CSI_HVP:
        if (t.p[0] < 0)
            t.p[0] = 1;
        if (t.p[1] < 0)
            t.p[1] = 1;
        t.count = std::max(t.count, 2);
        break;
    case VT100CSI_DECSTBM:
        // The second parameter's default, the screen's height, is filled in
        // by the terminal, which knows the screen.
        defaultFirst(t, 1);
        t.count = std::max(t.count, 2);
        break;
    // With no parameter at all the count stays 0 and nothing is filled in, so ESC [ m must be
    // recognised by its count. ESC [ ; 1 m gives 0 and 1.
    case VT100CSI_SGR:
        for (int i = 0; i < t.count; ++i)
            if (t.p[i] < 0)
                t.p[i] = 0;
        break;
    default:
        break;
    }
}

// Stops at kMaxParameterValue so that a long run of digits cannot overflow an int; once at the
// limit, further digits leave the value there.
inline int saturatedDigit(int value, uint8_t digit)
{
    const int v = value * 10 + (digit - '0');
    return v > VT100Parser::kMaxParameterValue ? VT100Parser::kMaxParameterValue : v;
}

} // namespace

VT100Parser::VT100Parser()
{
    setEncoding(Encoding::ASCII);
}

VT100Parser::~VT100Parser()
{
    if (m_converter)
        ucnv_close(m_converter);
}

// The group decides how scanRun cuts byte runs into characters and which first bytes parseText
// accepts; the converter is chosen separately, by the encoding itself. The last group has the
// plain rule that everything but control bytes and DEL is text.
VT100Parser::Group VT100Parser::groupOf(quint32 e)
{
    switch (e) {
    case 4:
        return Group::UTF8;
    case 0x80000019: case 0x80000421: case 0x80000631: case 0x80000632: case 0x80000930:
        return Group::SimplifiedChinese;
    case 0x80000002: case 0x80000423: case 0x80000931: case 0x80000A03: case 0x80000A06:
        return Group::TraditionalChinese;
    case 0x80000001: case 8: case 21:
        return Group::JapaneseEUC;
    case 0x80000628: case 0x80000A01:
        return Group::ShiftJIS;
    case 0x80000422: case 0x80000003: case 0x80000840: case 0x80000940:
        return Group::Korean;
    default:
        return Group::Other;
    }
}

// Replaces the converter but leaves the stream as it is, so bytes already waiting are read in the
// new encoding. When no converter can be had, m_converter stays null and convert() falls back to
// ASCII.
void VT100Parser::setEncoding(quint32 encoding)
{
    m_encoding = encoding;
    m_group = groupOf(encoding);
    if (m_converter) {
        ucnv_close(m_converter);
        m_converter = nullptr;
    }
    // UTF-8, ASCII and Latin-1 are decoded here; everything else by ICU.
    if (encoding == Encoding::UTF8 || encoding == Encoding::ASCII || encoding == Encoding::ISOLatin1)
        return;
    const EncodingInfo *info = encodingInfo(encoding);
    if (!info) {
        qCWarning(lcTerminal) << "unknown terminal encoding" << encoding << "- text is read as ASCII";
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open(info->icuName, &status);
    if (U_FAILURE(status) || !m_converter) {
        qCWarning(lcTerminal) << "no converter for" << info->icuName << "- text is read as ASCII";
        m_converter = nullptr;
        return;
    }
    // ICU would otherwise put a substitute character in place of bad bytes and carry on. convert()
    // needs the error to find where the good front ends.
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(m_converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
}

void VT100Parser::putStreamData(QByteArrayView bytes)
{
    // Release the consumed front first, so a stream that always ends inside
    // a sequence never grows beyond that sequence.
    if (m_offset > 0) {
        m_stream.erase(0, m_offset);
        m_offset = 0;
    }
    m_stream.append(bytes.data(), std::size_t(bytes.size()));
}

// The queue and the skip flag go with the bytes: left behind, they would bring out tokens of the
// old stream or swallow the start of the new one.
void VT100Parser::cleanStream()
{
    m_stream.clear();
    m_offset = 0;
    m_queue.clear();
    m_queueNext = 0;
    m_discardingOSC = false;
}

char16_t *VT100Parser::textRoom(std::size_t units)
{
    // Grows only; never filled, since every caller writes what it uses.
    if (m_text.size() < units)
        m_text.resize(std::max(units, m_text.size() * 2));
    return m_text.data();
}

void VT100Parser::consume(VT100Token &t)
{
    t.start = m_offset;
    m_offset += t.length;
}

// Serves queued tokens first, then looks at the first unread byte to choose a parser. The parsers
// only fill in the token; moving m_offset is left to consume(), so a wait, with length 0, leaves
// the stream where it was.
VT100Token VT100Parser::getNextToken()
{
    if (m_queueNext < m_queue.size()) {
        VT100Token t = m_queue[m_queueNext++];
        if (m_queueNext == m_queue.size()) {
            m_queue.clear();
            m_queueNext = 0;
        }
        return t;
    }

    const std::size_t n = m_stream.size() - m_offset;
    if (n == 0) {
        m_stream.clear();
        m_offset = 0;
        VT100Token end;
        return end;
    }
    auto *d = reinterpret_cast<uint8_t *>(m_stream.data()) + m_offset;

    VT100Token t;
    if (m_discardingOSC && skipDiscardedOSC(d, n, t)) {
        consume(t);
        return t;
    }

    const uint8_t c = d[0];
    if (c == 0x7f) {
        // DEL is a fill character: it is never drawn.
        std::size_t k = 1;
        while (k < n && d[k] == 0x7f)
            ++k;
        setToken(t, VT100_SKIP, k);
    } else if (c > 0x1f) {
        parseText(t, d, n);
        // A text token that used no bytes would bring the caller back to the same byte for ever,
        // so one byte is given up as unknown.
        if (t.type != VT100_WAIT && t.length == 0) {
            setToken(t, VT100_UNKNOWNCHAR, 1);
            t.code = c;
        }
    } else if (n >= 2 && c == ESC && d[1] == '[') {
        parseCSI(t, d, n);
    } else if (n >= 2 && c == ESC && d[1] == ']') {
        parseOSC(t, d, n);
    } else if (c == 0) {
        std::size_t k = 1;
        while (k < n && d[k] == 0)
            ++k;
        setToken(t, VT100_SKIP, k);
    } else if (c == ESC) {
        if (n == 1)
            setToken(t, VT100_WAIT, 0);
        else
            parseOther(t, d, n);
    } else {
        setToken(t, c, 1);
    }
    consume(t);

    if (!m_queue.empty()) {
        // Control bytes met inside the CSI sequence act first, then the
        // sequence. They carry no stream bytes of their own.
        for (auto &q : m_queue)
            q.start = t.start;
        // ESC [ 2 BS C comes out as a backspace and then a cursor move by 2: the first is returned
        // now, and m_queueNext = 1 leaves the sequence itself for the next call.
        m_queue.push_back(t);
        m_queueNext = 1;
        return m_queue[0];
    }
    return t;
}

// Skips what is left of a string that is not used, across as many chunks as it takes. Each call
// consumes what it has, so a long string never piles up in the stream. The flag stays set until
// BEL, the string terminator or another escape sequence ends the string; in the last case, with
// nothing to skip, false sends the caller on to normal parsing.
bool VT100Parser::skipDiscardedOSC(const uint8_t *d, std::size_t n, VT100Token &t)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (d[i] == BEL) {
            m_discardingOSC = false;
            setToken(t, VT100_SKIP, i + 1);
            return true;
        }
        if (d[i] == ESC) {
            if (i + 1 == n) {
                // Is it the string terminator? Wait for the next byte.
                if (i > 0)
                    setToken(t, VT100_SKIP, i);
                else
                    setToken(t, VT100_WAIT, 0);
                return true;
            }
            m_discardingOSC = false;
            if (d[i + 1] == '\\') {
                setToken(t, VT100_SKIP, i + 2);
                return true;
            }
            // Another sequence ends the string and is parsed as usual.
            if (i == 0)
                return false;
            setToken(t, VT100_SKIP, i);
            return true;
        }
    }
    setToken(t, VT100_SKIP, n);
    return true;
}

// Reads parameters, markers, intermediates and embedded controls in one pass up to the final byte,
// and only then picks the type. An early exit returns before fillDefaults, so those tokens can
// still hold -1. For ESC [ ? 25 h question is set, p[0] is 25 and the type is VT100CSI_DECSET.
void VT100Parser::parseCSI(VT100Token &t, uint8_t *d, std::size_t n)
{
    std::fill_n(t.p, kMaxCSIParameters, -1);
    std::size_t i = 2;
    if (i < n && d[i] == '?') {
        t.question = true;
        ++i;
    } else if (i < n && (d[i] == '>' || d[i] == '<' || d[i] == '=')) {
        t.modifier = d[i];
        ++i;
    }
    int count = 0;
    bool lastWasNumber = false;
    bool colon = false;       // the separator before the next parameter was ':'
    bool unrecognised = false;
    bool unsupported = false;
    bool malformed = false;   // a parameter byte after an intermediate, or a marker inside
    uint8_t intermediate = 0; // the first byte 0x20-0x2F before the final byte
    uint8_t final = 0;
    m_queue.clear();
    m_queueNext = 0;
    auto embedded = [this](int type) {
        VT100Token c;
        c.type = type;
        c.embedded = true;
        m_queue.push_back(c);
    };

    // No real sequence is longer than this; past it the sequence is given
    // up rather than waited for, so the buffer never grows without bound.
    const std::size_t limit = std::min(n, kMaxCSILength);
    while (true) {
        if (i >= limit) {
            if (limit < n) {
                qCDebug(lcTerminal) << "over-long CSI sequence dropped";
                unsupported = true;
            }
            break;
        }
        const uint8_t b = d[i];
        if (b >= '0' && b <= '9') {
            int value = 0;
            while (i < limit && d[i] >= '0' && d[i] <= '9')
                value = saturatedDigit(value, d[i++]);
            if (i == limit)
                continue; // more digits may follow
            if (intermediate)
                malformed = true;
            // Parameters past the array are counted but not stored. Bit k of colons says that a
            // colon came before parameter k: 38:2::10 gives p = 38, 2, -1, 10 and bits 1, 2 and 3.
            if (count < kMaxCSIParameters) {
                t.p[count] = value;
                if (colon)
                    t.colons = uint16_t(t.colons | (1u << count));
            }
            ++count;
            lastWasNumber = true;
            continue;
        }
        if (b == ';' || b == ':') {
            if (intermediate)
                malformed = true;
            // A separator counts a parameter only when no number came just before it, so 1;;3 has
            // three parameters with the middle one left at -1, and a trailing separator as in 5;
            // adds none.
            if (!lastWasNumber) {
                if (colon && count < kMaxCSIParameters)
                    t.colons = uint16_t(t.colons | (1u << count));
                ++count;
            }
            colon = b == ':';
            lastWasNumber = false;
            ++i;
            continue;
        }
        if (b >= 0x3c && b <= 0x3f) { // a private marker after the first byte
            malformed = true;
            ++i;
            continue;
        }
        if (b >= 0x20 && b <= 0x2f) {
            if (!intermediate)
                intermediate = b;
            ++i;
            continue;
        }
        if (b >= 0x40 && b <= 0x7e) {
            final = b;
            ++i;
            break;
        }
        switch (b) {
        case 0x0d: embedded(0x0d); ++i; continue;
        case 0x08: embedded(0x08); ++i; continue;
        case 0x07: embedded(0x07); ++i; continue;
        case 0x09: embedded(0x09); ++i; continue;
        case 0x0a: case 0x0b: case 0x0c: embedded(b); ++i; continue;
        case 0xff: embedded(VT100_DELETE_ONE); ++i; continue;
        case 0x05: case 0x0e: case 0x0f: case 0x11: case 0x13: case 0x18: case 0x1a: case 0x7f:
            ++i;
            continue;
        default:
            break;
        }
        qCDebug(lcTerminal, "Unrecognized escape sequence: 0x%x", unsigned(b));
        unrecognised = true;
        break; // that byte is parsed next
    }

    if (unsupported) {
        m_queue.clear();
        return setToken(t, VT100_NOTSUPPORT, i);
    }
    // The odd byte, an ESC for instance, is left out of the length and starts the next token.
    // Controls queued before it still act.
    if (unrecognised) {
        t.type = VT100_UNKNOWNCHAR;
        t.length = i;
        t.count = std::min(count, kMaxCSIParameters);
        return;
    }
    if (!final) {
        // The data ended inside the sequence: nothing of it acts yet, the
        // whole sequence is parsed again once the rest has come.
        m_queue.clear();
        return setToken(t, VT100_WAIT, 0);
    }
    t.length = i;
    // count may have run past the array, so it is capped for readers who use it to index p.
    t.count = std::min(count, kMaxCSIParameters);
    if (malformed) {
        qCDebug(lcTerminal) << "malformed CSI sequence" << printableBytes(reinterpret_cast<const char *>(d), i);
        t.type = VT100_NOTSUPPORT;
        return;
    }
    if (intermediate) {
        // Only the mode report is answered; other sequences with an
        // intermediate byte (cursor style, soft reset, locator...) are
        // consumed whole.
        if (intermediate == '$' && final == 'p' && t.modifier == 0)
            t.type = VT100CSI_DECRQM;
        else if (intermediate == '!' && final == 'p' && t.modifier == 0 && !t.question && count == 0)
            t.type = VT100CSI_DECSTR;
        else {
            if (intermediate == '\'' || intermediate == '&')
                qCDebug(lcTerminal) << "Unsupported locator sequence";
            t.type = VT100_NOTSUPPORT;
        }
        return;
    }
    if (t.modifier && !(t.modifier == '>' && final == 'c')) {
        t.type = VT100_NOTSUPPORT; // xterm's key-modifier and other private settings
        return;
    }
    if (t.question) {
        if (final == 'h')
            t.type = VT100CSI_DECSET;
        else if (final == 'l')
            t.type = VT100CSI_DECRST;
        else {
            qCDebug(lcTerminal, "3: Unknown token %c", final);
            t.type = VT100_NOTSUPPORT;
        }
    } else {
        t.type = csiType(final);
        if (final == 'y' && count != 2) {
            qCDebug(lcTerminal, "1: Unknown token %c", final);
            t.type = VT100_NOTSUPPORT;
        } else if (final == 'x') {
            t.type = count == 1 ? VT100CSI_DECREQTPARM_P : VT100CSI_DECREQTPARM;
        } else if (final == 'T' && count > 1) {
            t.type = VT100_NOTSUPPORT; // xterm's mouse highlight tracking, not a scroll
        } else if (t.type == 0) {
            qCDebug(lcTerminal) << "2: Unknown token" << char(final)
                                << printableBytes(reinterpret_cast<const char *>(d), i);
            t.type = VT100_NOTSUPPORT;
        }
    }
    fillDefaults(t);
    return;
}

// Handles commands 0, 1 and 2 as titles once the whole string is there, and answers VT100_WAIT
// until then, which means reading it again from the start with each chunk. The string ends at BEL
// or at the string terminator.
void VT100Parser::parseOSC(VT100Token &t, uint8_t *d, std::size_t n)
{
    std::size_t i = 2;
    int number = 0;
    while (i < n && d[i] >= '0' && d[i] <= '9')
        number = saturatedDigit(number, d[i++]);
    if (i == n)
        return setToken(t, VT100_WAIT, 0);
    if (d[i] != ';') {
        // A command without text ends here; anything else is no OSC
        // string: drop what was read and go on with the rest at once, so
        // the bytes after it are never held back.
        if (d[i] == BEL)
            return setToken(t, VT100_SKIP, i + 1);
        if (d[i] == ESC) {
            if (i + 1 == n)
                return setToken(t, VT100_WAIT, 0);
            if (d[i + 1] == '\\')
                return setToken(t, VT100_SKIP, i + 2);
        }
        qCDebug(lcTerminal) << "invalid:" << i;
        return setToken(t, VT100_NOTSUPPORT, i);
    }
    ++i;
    if (number > 2) {
        // Only the titles are used: colours, clipboard, links, working
        // folder and the rest are skipped up to their end, whatever their
        // length, and never shown.
        m_discardingOSC = true;
        return setToken(t, VT100_SKIP, i);
    }
    const std::size_t payload = i;
    std::size_t end = 0;    // one past the payload
    std::size_t length = 0; // bytes of the whole sequence
    while (true) {
        if (i == n)
            return setToken(t, VT100_WAIT, 0);
        const uint8_t b = d[i];
        if (b == BEL) {
            end = i;
            length = i + 1;
            break;
        }
        if (b == ESC) {
            if (i + 1 == n)
                return setToken(t, VT100_WAIT, 0);
            if (d[i + 1] == '\\') { // ST
                end = i;
                length = i + 2;
                break;
            }
            // Another sequence cuts the string short: drop the string.
            qCDebug(lcTerminal) << "invalid:" << i;
            return setToken(t, VT100_NOTSUPPORT, i);
        }
        if (i - payload == kMaxOSCPayload) {
            // Over-long: drop it and skip the rest of it up to its end.
            qCDebug(lcTerminal) << "invalid:" << i;
            m_discardingOSC = true;
            return setToken(t, VT100_NOTSUPPORT, i);
        }
        ++i;
    }
    t.type = number == 0 ? XTERMCC_WIN_TITLE : number == 1 ? XTERMCC_ICON : XTERMCC_WINICON;
    t.length = length;
    // A payload that does not decode in full gives a null text, yet the token keeps its type and
    // length, so its bytes are consumed.
    if (convertAll(d + payload, end - payload))
        t.text = QStringView(m_text.data(), qsizetype(m_textLength));
    else
        t.text = QStringView();
    return;
}

void VT100Parser::parseOther(VT100Token &t, const uint8_t *d, std::size_t n)
{
    const uint8_t x = d[1];
    switch (x) {
    case 'Z': return setToken(t, VT100CSI_DECID, 2);
    case 'c': return setToken(t, VT100CSI_RIS, 2);
    case '=': return setToken(t, VT100CSI_DECKPAM, 2);
    case '>': return setToken(t, VT100CSI_DECKPNM, 2);
    case '<': return setToken(t, STRICT_ANSI_MODE, 2);
    case '8': return setToken(t, VT100CSI_DECRC, 2);
    case '7': return setToken(t, VT100CSI_DECSC, 2);
    case 'D': return setToken(t, VT100CSI_IND, 2);
    case 'E': return setToken(t, VT100CSI_NEL, 2);
    case 'H': return setToken(t, VT100CSI_HTS, 2);
    case 'M': return setToken(t, VT100CSI_RI, 2);
    case '#':
        if (n < 3)
            return setToken(t, VT100_WAIT, 0);
        if (d[2] == '8')
            return setToken(t, VT100CSI_DECALN, 3);
        qCDebug(lcTerminal, "4: Unknown token 0x%x", unsigned(d[2]));
        return setToken(t, VT100_NOTSUPPORT, 3);
    case 'P': case 'X': case '^': case '_': {
        // DCS, SOS, PM and APC strings run to the string terminator; none
        // is shown. A setting request (DCS $ q) is answered.
        if (x == 'P') {
            // With two or three bytes the start may still turn into DCS $ q: memcmp checks only
            // what has arrived, and with nothing after ESC P it compares zero bytes and waits.
            if (n < 4 && std::memcmp(d + 2, "$q", n - 2) == 0)
                return setToken(t, VT100_WAIT, 0);
            if (n >= 4 && d[2] == '$' && d[3] == 'q') {
                std::size_t i = 4;
                // The request may hold up to 63 bytes before its terminator; a longer one is
                // skipped like the other strings. For the request "m" the ESC of the terminator is
                // at 5, so the length is 7 and the text is one unit.
                for (; i < n && i < 4 + 64; ++i) {
                    if (d[i] != ESC)
                        continue;
                    if (i + 1 == n)
                        return setToken(t, VT100_WAIT, 0);
                    if (d[i + 1] != '\\')
                        break;
                    setToken(t, VT100_DECRQSS, i + 2);
                    char16_t *out = textRoom(i - 4 + 1);
                    for (std::size_t k = 4; k < i; ++k)
                        out[k - 4] = d[k];
                    m_textLength = i - 4;
                    t.text = QStringView(m_text.data(), qsizetype(m_textLength));
                    return;
                }
                if (i == n)
                    return setToken(t, VT100_WAIT, 0);
            }
        }
        // Only the two opening bytes are consumed here; skipDiscardedOSC takes the rest, over
        // later chunks if need be.
        m_discardingOSC = true;
        return setToken(t, VT100_SKIP, 2);
    }
    case '(': case ')': case '*': case '+': {
        if (n < 3)
            return setToken(t, VT100_WAIT, 0);
        setToken(t, VT100CSI_SCS0 + (x == '(' ? 0 : x == ')' ? 1 : x == '*' ? 2 : 3), 3);
        t.code = d[2];
        return;
    }
    default:
        qCDebug(lcTerminal, "5: Unknown token 0x%x", unsigned(x));
        return setToken(t, VT100_NOTSUPPORT, 2);
    }
}

// Decodes from d until a control byte, a character cut by the end of the data or an invalid
// sequence, and returns the bytes used. wait is set for the cut character and invalidFirst when
// the bad sequence comes before any text; text decoded before either goes out first, and the next
// call meets the problem at its start.
std::size_t VT100Parser::decodeUTF8(uint8_t *d, std::size_t n, bool &wait, bool &invalidFirst)
{
    char16_t *out = textRoom(n + 1);
    std::size_t o = 0;
    std::size_t i = 0;
    wait = false;
    invalidFirst = false;
    while (i < n) {
#if defined(__SSE2__)
        // Printable ASCII, sixteen bytes at a time (o never passes i, so
        // the room of n units holds them).
        while (i + 16 <= n) {
            // The comparison is signed, so bytes from 0x80 up count as negative and fail the first
            // test along with the controls.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
            const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1f)),
                                                    _mm_cmplt_epi8(v, _mm_set1_epi8(0x7f)));
            if (_mm_movemask_epi8(printable) != 0xffff)
                break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + 8), _mm_unpackhi_epi8(v, zero));
            i += 16;
            o += 16;
        }
        // The block loop can end exactly at n, and d[n] must not be read.
        if (i == n)
            break;
#endif
        const uint8_t b = d[i];
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7f)
                break;
            out[o++] = b;
            ++i;
            continue;
        }
        int len = (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4
                : (b & 0xfc) == 0xf8 ? 5 : (b & 0xfe) == 0xfc ? 6 : 0;
        if (len == 0) {
            // A stray continuation byte, 0xFE or 0xFF.
            qCDebug(lcTerminal, "unknown code in UTF8: %d", int(b));
            // A stray byte costs only itself: 41 80 42 reads as A#B.
            d[i] = '#';
            out[o++] = u'#';
            ++i;
            continue;
        }
        // have is less than len when the data ends early. A wrong continuation byte settles the
        // matter even then, so E2 82 waits for its third byte while E2 41 is invalid at once.
        const std::size_t have = std::min<std::size_t>(std::size_t(len), n - i);
        bool valid = true;
        for (std::size_t k = 1; k < have; ++k)
            if ((d[i + k] & 0xc0) != 0x80)
                valid = false;
        if (valid && have < std::size_t(len)) {
            wait = true; // the rest of the character has not arrived
            break;
        }
        char32_t cp = 0;
        if (valid) {
            // The mask leaves the payload bits of the first byte: for E2 82 AC, E2 & 0x0F is 2,
            // then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
            cp = b & (0x7f >> len);
            for (int k = 1; k < len; ++k)
                cp = (cp << 6) | (d[i + k] & 0x3f);
            // Indexed by length, this rejects overlong forms: C1 81 would be 0x41, below the 0x80
            // that two bytes must reach. The test of len > 4 has to come first, as the table ends
            // at 4.
            static const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (len > 4 || cp < minimum[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                valid = false;
        }
        if (!valid) {
            if (o == 0)
                invalidFirst = true;
            break; // the text before it goes out; the bad byte next call
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and so gives D83D DE00.
            cp -= 0x10000;
            out[o++] = char16_t(0xd800 + (cp >> 10));
            out[o++] = char16_t(0xdc00 + (cp & 0x3ff));
        } else {
            // U+FFFF marks the right half of a wide cell on the screen.
            out[o++] = cp == 0xffff ? u'\ufffd' : char16_t(cp);
        }
        i += std::size_t(len);
    }
    m_textLength = o;
    return i;
}

// Finds how many bytes from d can be text by the byte ranges of the encoding group alone, without
// decoding. It stops before a control byte, DEL, a byte that starts no character in the group, or
// a character cut by the end; waiting tells that more data could extend the run. The Chinese
// groups also overwrite a lead byte that has a bad trail with '#' and note the old value in
// replaced.
std::size_t VT100Parser::scanRun(uint8_t *d, std::size_t n, bool &waiting, uint8_t *starts,
                                 std::vector<std::pair<std::size_t, uint8_t>> *replaced) const
{
    // starts, when given, gets a 1 at every byte where a character begins.
    auto mark = [starts](std::size_t i) {
        if (starts)
            starts[i] = 1;
    };
    std::size_t i = 0;
    waiting = false;
    switch (m_group) {
    case Group::SimplifiedChinese:
    case Group::TraditionalChinese: {
        const uint8_t leadLow = m_group == Group::SimplifiedChinese ? 129 : 161;
        const uint8_t trailHighLow = m_group == Group::SimplifiedChinese ? 128 : 161;
        while (i < n) {
            const uint8_t b = d[i];
            if (b >= leadLow && b <= 254) {
                if (i + 1 == n) {
                    waiting = true;
                    break;
                }
                mark(i);
                const uint8_t t = d[i + 1];
                if ((t >= 64 && t <= 126) || (t >= trailHighLow && t <= 254)) {
                    i += 2;
                } else {
                    if (replaced)
                        replaced->emplace_back(i, d[i]);
                    d[i] = '#';
                    ++i;
                }
            } else if (b >= 32 && b <= 126) {
                mark(i);
                ++i;
            } else {
                break;
            }
        }
        break;
    }
    case Group::JapaneseEUC:
        while (i < n) {
            const uint8_t b = d[i];
            // 142 opens two bytes, 143 three; trail bytes are not checked here and are left to the
            // converter.
            const std::size_t len = b == 142 ? 2 : b == 143 ? 3 : (b >= 161 && b <= 254) ? 2 : (b >= 32 && b <= 126) ? 1 : 0;
            if (len == 0)
                break;
            if (i + len > n) {
                waiting = true;
                break;
            }
            mark(i);
            i += len;
        }
        break;
    case Group::ShiftJIS:
        while (i < n) {
            const uint8_t b = d[i];
            if ((b >= 129 && b <= 159) || (b >= 224 && b <= 239)) {
                if (i + 1 >= n) {
                    waiting = true;
                    break;
                }
                mark(i);
                i += 2;
            } else if (b < 32 || b == 0x7f) {
                break;
            } else {
                mark(i);
                ++i;
            }
        }
        break;
    case Group::Korean:
        while (i < n) {
            const uint8_t b = d[i];
            if (b >= 161 && b <= 254) {
                if (i + 1 >= n) {
                    waiting = true;
                    break;
                }
                mark(i);
                i += 2;
            } else if (b >= 32 && b <= 126) {
                mark(i);
                ++i;
            } else {
                break;
            }
        }
        break;
    case Group::UTF8:
    case Group::Other:
        while (i < n && d[i] > 0x1f && d[i] != 0x7f) {
            mark(i);
            ++i;
        }
        break;
    }
    if (i == n)
        waiting = true; // the run may go on in the next chunk
    // The end of the run counts as a start too, so the caller's array needs n + 1 entries.
    mark(i);
    return i;
}

// Looks for the last position up to limit where scanner and converter agree that a character
// begins, so that cutting there splits none. The two can differ, as the scanner goes by byte
// ranges alone. Returns 0 when there is no such place.
std::size_t VT100Parser::lastCommonStart(uint8_t *d, std::size_t run, std::size_t limit)
{
    // Where the scanner starts characters...
    std::vector<uint8_t> scanStarts(run + 1, 0);
    bool waiting = false;
    scanRun(d, run, waiting, scanStarts.data());
    if (scanStarts[limit])
        return limit;
    if (!m_converter)
        return 0;
    // ...and where the converter does, over the part it converted.
    std::vector<char16_t> out(limit * 4 + 4);
    std::vector<int32_t> offsets(out.size(), -1);
    ucnv_reset(m_converter);
    UChar *target = reinterpret_cast<UChar *>(out.data());
    const char *source = reinterpret_cast<const char *>(d);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(m_converter, &target, target + out.size(), &source, source + limit, offsets.data(), true, &status);
    if (U_FAILURE(status))
        return 0;
    const std::size_t units = std::size_t(target - reinterpret_cast<UChar *>(out.data()));
    // offsets[k] is the source byte that gave unit k. With limit 5, offsets 0, 2, 4 and scanner
    // starts at 0, 2, 3 and 6, byte 4 fails and 2 is the answer. Byte 0 is not accepted, since a
    // cut there would consume nothing.
    for (std::size_t k = units; k-- > 0;) {
        const int32_t o = offsets[k];
        if (o > 0 && std::size_t(o) < limit && scanStarts[std::size_t(o)])
            return std::size_t(o);
    }
    return 0;
}

// Succeeds only if the whole payload decodes, unlike convert, which is content with a good front.
// The result replaces whatever m_text held.
bool VT100Parser::convertAll(const uint8_t *d, std::size_t len)
{
    if (m_encoding == Encoding::UTF8) {
        auto r = decodeText(QByteArray(reinterpret_cast<const char *>(d), qsizetype(len)), Encoding::UTF8);
        if (!r.ok())
            return false;
        const std::size_t size = std::size_t(r.value().size());
        std::copy_n(reinterpret_cast<const char16_t *>(r.value().constData()), size, textRoom(size));
        m_textLength = size;
        return true;
    }
    bool truncated = false;
    return convert(d, len, truncated) == len && !truncated;
}

// Converts as many leading bytes as are good, leaves the text in m_text and returns their number.
// truncated tells a character cut by the end from an invalid one, which matters to parseText: the
// first may be completed by the next chunk. Without a converter it stops at the first byte from
// 0x80 up, except in Latin-1.
std::size_t VT100Parser::convert(const uint8_t *d, std::size_t len, bool &truncated)
{
    truncated = false;
    char16_t *room = textRoom(len * 4 + 4);
    const std::size_t roomSize = len * 4 + 4;
    m_textLength = 0;
    if (len == 0)
        return 0;
    if (!m_converter) {
        // ASCII, Latin-1, and any encoding without a converter (read as ASCII).
        const bool latin1 = m_encoding == Encoding::ISOLatin1;
        std::size_t i = 0;
        for (; i < len; ++i) {
            if (d[i] >= 0x80 && !latin1)
                break;
            room[i] = d[i];
        }
        m_textLength = i;
        return i;
    }
    // Each call starts from the initial state, and the flush argument makes ICU report a cut
    // character now instead of keeping it inside the converter for the next call.
    ucnv_reset(m_converter);
    UChar *target = reinterpret_cast<UChar *>(room);
    UChar *const targetStart = target;
    const char *source = reinterpret_cast<const char *>(d);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(m_converter, &target, targetStart + roomSize, &source, source + len, nullptr, true, &status);
    if (U_SUCCESS(status)) {
        m_textLength = std::size_t(target - targetStart);
        return len;
    }
    char invalid[32];
    int8_t invalidLength = sizeof invalid;
    UErrorCode s2 = U_ZERO_ERROR;
    ucnv_getInvalidChars(m_converter, invalid, &invalidLength, &s2);
    if (U_FAILURE(s2))
        invalidLength = 1;
    truncated = status == U_TRUNCATED_CHAR_FOUND;
    // source has moved past the offending bytes, so their number is taken off: stopped at 5 with a
    // bad sequence of 2, the good front is 3 bytes.
    const std::ptrdiff_t used = (source - reinterpret_cast<const char *>(d)) - invalidLength;
    if (used <= 0)
        return 0;
    // Convert the good front again on its own, so that its text never
    // depends on what the converter had seen past it.
    ucnv_reset(m_converter);
    target = targetStart;
    source = reinterpret_cast<const char *>(d);
    status = U_ZERO_ERROR;
    ucnv_toUnicode(m_converter, &target, targetStart + roomSize, &source, source + used, nullptr, true, &status);
    if (U_FAILURE(status)) {
        truncated = false;
        return 0;
    }
    m_textLength = std::size_t(target - targetStart);
    return std::size_t(used);
}

// Makes one text token from a front of the data that decodes. UTF-8 goes through decodeUTF8; the
// other encodings are cut by scanRun and then decoded by convert, and the token covers only what
// both accept. If even the first character is bad, one byte is reported as VT100_UNKNOWNCHAR and
// the rest is tried anew.
void VT100Parser::parseText(VT100Token &t, uint8_t *d, std::size_t n)
{
    const uint8_t c = d[0];
    if (c >= 0x80) {
        bool accepted = true;
        switch (m_group) {
        case Group::SimplifiedChinese: accepted = c >= 129 && c <= 254; break;
        case Group::TraditionalChinese: accepted = c >= 161 && c <= 254; break;
        case Group::JapaneseEUC: accepted = c == 142 || c == 143 || (c >= 161 && c <= 254); break;
        case Group::Korean: accepted = c >= 161 && c <= 254; break;
        default: break;
        }
        if (!accepted) {
            setToken(t, VT100_UNKNOWNCHAR, 1);
            t.code = c;
            return;
        }
    }

    std::size_t used = 0;
    bool badFirst = false;
    bool wait = false;
    if (m_group == Group::UTF8) {
        used = decodeUTF8(d, n, wait, badFirst);
        // A cut character after some good text does not wait: the text goes out and the cut bytes
        // stay in the stream for the next call.
        if (used == 0 && wait)
            return setToken(t, VT100_WAIT, 0);
    } else {
        bool waiting = false;
        std::vector<std::pair<std::size_t, uint8_t>> replaced;
        const std::size_t run = scanRun(d, n, waiting, nullptr, &replaced);
        // A byte is "#" only where this token consumes it: when the
        // converter stops earlier, the rest is scanned again from another
        // start, where that byte may pair as it would have in other chunks.
        auto restoreFrom = [&](std::size_t from) {
            for (const auto &r : replaced)
                if (r.first >= from)
                    d[r.first] = r.second;
        };
        // First bytes that the scanner would stop at have been ruled out by now, so an empty run
        // means a character whose other bytes are still to come.
        if (run == 0) {
            restoreFrom(0);
            return setToken(t, VT100_WAIT, 0);
        }
        bool truncated = false;
        used = convert(d, run, truncated);
        // The size check ends the waiting: a run of kMaxWaitingRun bytes or more goes out as far
        // as it converted, so the stream is not held back without limit.
        if (truncated && waiting && run < kMaxWaitingRun) {
            // The converter's last character is cut by the end of what has
            // arrived. Stop where the scanner and the converter both start a
            // character, so the rest reads the same whatever the chunks.
            const std::size_t safe = lastCommonStart(d, run, used);
            // The second convert call also rewrites m_text, which still holds the text up to used
            // and would otherwise be longer than the bytes consumed.
            if (safe == 0 || (safe < used && convert(d, safe, truncated) != safe)) {
                restoreFrom(0);
                return setToken(t, VT100_WAIT, 0);
            }
            used = safe;
        }
        if (used == 0)
            badFirst = true;
        restoreFrom(badFirst ? 1 : used);
    }
    if (badFirst || used == 0) {
        qCDebug(lcTerminal) << "Null:" << printableBytes(reinterpret_cast<const char *>(d), std::min<std::size_t>(n, 8));
        setToken(t, VT100_UNKNOWNCHAR, 1);
        t.code = c;
        return;
    }
    setToken(t, VT100_STRING, used);
    t.text = QStringView(m_text.data(), qsizetype(m_textLength));
    return;
}

} // namespace pf
