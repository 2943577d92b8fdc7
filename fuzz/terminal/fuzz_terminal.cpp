// Parser and executor under random bytes: every encoding group, random
// chunk splits. Whatever the split, the screen must end up the same as when
// the bytes come whole. Input: byte 0 picks the encoding and the wide-cell
// option, byte 1 seeds the splits, the rest is child output.
#include "terminal/vt/vt100feed.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/vt/vt100terminal.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pf;

namespace {

const quint32 kEncodings[] = {
    4,          // UTF-8
    1,          // ASCII
    5,          // Latin-1
    0x80000632, // GB 18030 (simplified Chinese group)
    0x80000A03, // Big 5 (traditional Chinese group)
    8,          // Shift JIS as the Japanese EUC group scans it
    0x80000A01, // Shift JIS group
    0x80000940, // EUC-KR (Korean group)
    3,          // EUC-JP (other group, multi-byte)
    0x80000A02, // KOI8-R (other group)
    21,         // ISO-2022-JP (stateful)
};

struct Session : VT100ScreenSession {
    bool wide = false;
    bool doubleWidth() const override { return wide; }
};

struct Emulator {
    VT100Terminal terminal;
    // Made at its final size: the default grid and scroll-back would cost
    // more than most inputs.
    VT100Screen screen{40, 12, 64};
    Session session;
    Emulator(quint32 encoding, bool wide)
    {
        terminal.setScreen(&screen);
        screen.setTerminal(&terminal);
        screen.setSession(&session);
        session.wide = wide;
        terminal.setEncoding(encoding);
        // The grid's blank cells already have the colours a fresh terminal
        // gives them.
    }
    // The same screen, scroll-back, cursor, region and colours. Compared in
    // place: a copy of both grids per input would cost more than most
    // inputs.
    bool sameAs(const Emulator &o) const
    {
        const int extra[] = {screen.cursorColumn(), screen.cursorRow(), screen.scrollTop(), screen.scrollBottom(),
                             terminal.foregroundColorCode(), terminal.backgroundColorCode(), screen.width(),
                             screen.numberOfLines()};
        const int otherExtra[] = {o.screen.cursorColumn(), o.screen.cursorRow(), o.screen.scrollTop(),
                                  o.screen.scrollBottom(), o.terminal.foregroundColorCode(),
                                  o.terminal.backgroundColorCode(), o.screen.width(), o.screen.numberOfLines()};
        if (std::memcmp(extra, otherExtra, sizeof extra) != 0)
            return false;
        const std::size_t rowBytes = sizeof(VT100Cell) * std::size_t(screen.width());
        for (int l = 0; l < screen.numberOfLines(); ++l)
            if (std::memcmp(screen.cellsOfLine(l), o.screen.cellsOfLine(l), rowBytes) != 0)
                return false;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const quint32 encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
    const bool wide = data[0] & 0x80;
    uint32_t seed = data[1] * 2654435761u + 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    Emulator whole(encoding, wide);
    feedTerminal(whole.terminal, whole.screen, bytes);
    whole.screen.resizeWidth(20 + int(seed % 50), 5 + int(seed % 20));
    feedTerminal(whole.terminal, whole.screen, bytes);

    Emulator split(encoding, wide);
    for (int pass = 0; pass < 2; ++pass) {
        qsizetype off = 0;
        while (off < bytes.size()) {
            seed = seed * 1103515245u + 12345u;
            const qsizetype n = std::min<qsizetype>(bytes.size() - off, 1 + qsizetype((seed >> 16) % 64));
            feedTerminal(split.terminal, split.screen, QByteArrayView(bytes.constData() + off, n));
            off += n;
        }
        if (pass == 0)
            split.screen.resizeWidth(20 + int((data[1] * 2654435761u + 1) % 50), 5 + int((data[1] * 2654435761u + 1) % 20));
    }
    if (!whole.sameAs(split))
        std::abort(); // a chunk boundary changed what the screen shows
    if (whole.terminal.parser().pendingBytes() > VT100Parser::kMaxOSCPayload + VT100Parser::kMaxCSILength)
        std::abort(); // the stream buffer grew beyond its bounds
    return 0;
}
