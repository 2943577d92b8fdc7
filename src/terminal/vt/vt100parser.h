#pragma once
// Turns the bytes a terminal child writes into tokens (VT100Token). Pure:
// it knows nothing of modes or the screen. The caller appends each chunk
// with putStreamData() and calls getNextToken() until it answers an end
// (0) or incomplete (1000) token; a sequence cut by a chunk boundary stays
// buffered and is parsed whole once the rest has arrived.
//
// Main thread only (one parser per session).
#include "vt100token.h"

#include <QByteArrayView>

#include <string>
#include <vector>

struct UConverter;

namespace pf {

class VT100Parser {
public:
    // How text runs are scanned, by encoding group.
    enum class Group { UTF8, SimplifiedChinese, TraditionalChinese, JapaneseEUC, ShiftJIS, Korean, Other };

    // Bounds that keep hostile output from stalling or growing the buffer.
    static constexpr std::size_t kMaxCSILength = 512;  // bytes from ESC to the final byte
    static constexpr std::size_t kMaxOSCPayload = 1024; // title bytes
    static constexpr int kMaxParameterValue = 65535;    // numbers saturate here
    // A text run cut by a chunk boundary inside a character waits for the
    // rest at most this long; past it, what converts goes out.
    static constexpr std::size_t kMaxWaitingRun = 64 * 1024;

    VT100Parser();
    ~VT100Parser();
    VT100Parser(const VT100Parser &) = delete;
    VT100Parser &operator=(const VT100Parser &) = delete;

    void putStreamData(QByteArrayView bytes);
    VT100Token getNextToken();
    void cleanStream();

    quint32 encoding() const { return m_encoding; }
    void setEncoding(quint32 encoding);
    static Group groupOf(quint32 encoding);

    // Bytes appended but not yet consumed (a cut sequence waiting for more).
    std::size_t pendingBytes() const { return m_stream.size() - m_offset; }

private:
    void parseCSI(VT100Token &t, uint8_t *d, std::size_t n);
    void parseOSC(VT100Token &t, uint8_t *d, std::size_t n);
    void parseOther(VT100Token &t, const uint8_t *d, std::size_t n);
    void parseText(VT100Token &t, uint8_t *d, std::size_t n);
    bool skipDiscardedOSC(const uint8_t *d, std::size_t n, VT100Token &t);
    // The longest run of text by the group's rule; waiting is set when the
    // run may continue in bytes that have not arrived. A lead byte without a
    // valid trail byte becomes "#" in place; replaced, when given, gets the
    // position and byte of each such change.
    std::size_t scanRun(uint8_t *d, std::size_t n, bool &waiting, uint8_t *starts,
                        std::vector<std::pair<std::size_t, uint8_t>> *replaced = nullptr) const;
    // The last byte before limit where both the scanner and the converter
    // start a character (0 when none).
    std::size_t lastCommonStart(uint8_t *d, std::size_t run, std::size_t limit);
    // Decodes a UTF-8 run while scanning it; answers the bytes used.
    std::size_t decodeUTF8(uint8_t *d, std::size_t n, bool &wait, bool &invalidFirst);
    // Converts d[0, len) into m_text; answers the bytes of the longest
    // convertible prefix; truncated is set when the conversion stopped on
    // a character whose end is missing at the end of the run.
    std::size_t convert(const uint8_t *d, std::size_t len, bool &truncated);
    bool convertAll(const uint8_t *d, std::size_t len);
    void consume(VT100Token &t);
    char16_t *textRoom(std::size_t units);

    std::string m_stream; // bytes; the front m_offset are consumed
    std::size_t m_offset = 0;
    quint32 m_encoding = 1;
    Group m_group = Group::Other;
    UConverter *m_converter = nullptr; // for encodings without a fast path
    std::vector<char16_t> m_text;      // decoded text of the last token
    std::size_t m_textLength = 0;
    bool m_discardingOSC = false;      // inside the tail of an over-long OSC
    // Tokens ready to hand out: control bytes met inside a CSI sequence,
    // then the sequence itself.
    std::vector<VT100Token> m_queue;
    std::size_t m_queueNext = 0;
};

} // namespace pf
