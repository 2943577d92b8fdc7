// Parse-and-execute throughput of the terminal core against libvterm (the
// reference, with its screen layer) on the same generated streams, fed in
// the 4096-byte chunks a pseudo-terminal hands over. Prints MB/s for both
// and the ratio.
#include "terminal/vt/vt100feed.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/vt/vt100terminal.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <QByteArray>

#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace pf;

namespace {

constexpr int kCols = 80, kRows = 24;
// 4 MiB, or 4194304 bytes. Each generator tests its size only before adding a whole piece, so a
// stream ends slightly above this and never in the middle of an escape sequence or a character.
constexpr qsizetype kStreamBytes = 4 << 20;
constexpr qsizetype kChunk = 4096;

// Repaints the full screen over and over without a newline. Each cell costs 9 bytes (a colour
// pair, then one glyph), so a pass is 3 + 1920 × 9 = 17283 bytes. The fixed seed yields the same
// bytes on every run, which keeps figures comparable.
QByteArray denseColouredCells()
{
    QByteArray s;
    std::mt19937 rng(1);
    while (s.size() < kStreamBytes) {
        s += "\033[H";
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) {
                s += "\033[";
                s += QByteArray::number(30 + int(rng() % 8));
                s += ';';
                s += QByteArray::number(40 + int(rng() % 8));
                s += 'm';
                // Codes 33 to 122, so no cell holds a blank or a control character.
                s += char('!' + rng() % 90);
            }
    }
    return s;
}

QByteArray scrollingLines()
{
    QByteArray s;
    std::mt19937 rng(2);
    while (s.size() < kStreamBytes) {
        // 20 to 77 characters: shorter than the 80 columns, so a line never wraps and each CR LF
        // moves down exactly one row.
        const int len = 20 + int(rng() % 58);
        for (int i = 0; i < len; ++i)
            s += char('a' + rng() % 26 + ((i % 9 == 8) ? -65 : 0)); // words with blanks
        s += "\r\n";
    }
    return s;
}

QByteArray unicodeText()
{
    static const char *words[] = {"déjà", "vu", "naïve", "Привет", "мир", "你好", "世界", "こんにちは", "Ελληνικά", "ščř", "→", "★"};
    QByteArray s;
    std::mt19937 rng(3);
    int col = 0;
    while (s.size() < kStreamBytes) {
        const QByteArray w = words[rng() % 12];
        s += w;
        s += ' ';
        // Counts UTF-16 units, not screen cells: "你好" adds 3 with its blank although it fills 4
        // cells plus one. Lines rich in wide characters can therefore pass column 80 and wrap as
        // well.
        col += int(QString::fromUtf8(w).size()) + 1;
        if (col > 60) {
            s += "\r\n";
            col = 0;
        }
    }
    return s;
}

QByteArray cursorMotion()
{
    QByteArray s;
    std::mt19937 rng(4);
    while (s.size() < kStreamBytes) {
        switch (rng() % 6) {
        // Rows and columns count from 1 in this sequence, hence 1 to 24 and 1 to 80.
        case 0: s += "\033[" + QByteArray::number(1 + rng() % kRows) + ';' + QByteArray::number(1 + rng() % kCols) + 'H'; break;
        case 1: s += "\033[" + QByteArray::number(1 + rng() % 5) + 'A'; break;
        case 2: s += "\033[" + QByteArray::number(1 + rng() % 5) + 'B'; break;
        case 3: s += "\033[" + QByteArray::number(1 + rng() % 9) + 'C'; break;
        case 4: s += "\033[K"; break;
        default: s += "ab"; break;
        }
    }
    return s;
}

// Built once, on the first call. main makes that call while registering, so generating the text
// stays out of the timings. The keys also form the benchmark names, and at() throws for a name not
// listed here.
const std::map<std::string, QByteArray> &streams()
{
    static const std::map<std::string, QByteArray> m = {
        {"dense_coloured_cells", denseColouredCells()},
        {"scrolling_lines", scrollingLines()},
        {"unicode_text", unicodeText()},
        {"cursor_motion", cursorMotion()},
    };
    return m;
}

struct Wide : VT100ScreenSession {
    bool doubleWidth() const override { return true; }
};

void paneflux(benchmark::State &state, const std::string &name)
{
    const QByteArray &data = streams().at(name);
    for (auto _ : state) {
        // New objects for each pass, so no screen content or parser state carries over; building
        // them counts towards the time, as vterm_new does on the other side.
        VT100Terminal terminal;
        VT100Screen screen;
        Wide session;
        terminal.setScreen(&screen);
        screen.setTerminal(&terminal);
        screen.setSession(&session);
        terminal.setEncoding(4);
        screen.initScreenWithWidth(kCols, kRows);
        // A chunk may end inside an escape sequence or a UTF-8 character, so the parser has to
        // carry its state into the next call. The min shortens the last chunk to what is left.
        for (qsizetype off = 0; off < data.size(); off += kChunk)
            feedTerminal(terminal, screen, QByteArrayView(data.constData() + off, std::min(kChunk, data.size() - off)));
        benchmark::DoNotOptimize(screen.screenLines()[0]);
    }
    // The library turns this into the bytes_per_second counter that RatioReporter collects.
    state.SetBytesProcessed(state.iterations() * data.size());
}

// libvterm calls this for a line scrolled off the top; user is the pushed counter of the current
// pass. Returning 1 tells it the line was taken.
int pushLine(int, const VTermScreenCell *cells, void *user)
{
    // Keeps nothing: the reference is spared the copy our ring makes.
    *static_cast<long *>(user) += cells[0].chars[0];
    return 1;
}

void libvterm(benchmark::State &state, const std::string &name)
{
    const QByteArray &data = streams().at(name);
    // Static because libvterm keeps the pointer rather than a copy; callbacks left null are
    // skipped.
    static VTermScreenCallbacks callbacks = {};
    callbacks.sb_pushline = pushLine;
    for (auto _ : state) {
        long pushed = 0;
        VTerm *vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        VTermScreen *screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &callbacks, &pushed);
        // The screen layer needs a reset before its first input.
        vterm_screen_reset(screen, 1);
        for (qsizetype off = 0; off < data.size(); off += kChunk)
            vterm_input_write(vt, data.constData() + off, std::size_t(std::min(kChunk, data.size() - off)));
        benchmark::DoNotOptimize(pushed);
        // Frees the screen too, as it belongs to the VTerm.
        vterm_free(vt);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

// Collects bytes per second per benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                rates[r.benchmark_name()] = it->second.value;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    for (const auto &s : streams()) {
        benchmark::RegisterBenchmark(("paneflux/" + s.first).c_str(), paneflux, s.first)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libvterm/" + s.first).c_str(), libvterm, s.first)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-24s %12s %12s %8s\n", "stream", "ours MB/s", "libvterm", "ratio");
    for (const auto &s : streams()) {
        // A benchmark left out by a filter has no entry, so operator[] gives 0 and the test below
        // drops the row. Rates of 300e6 and 100e6 bytes per second print as 300.0, 100.0 and
        // 3.00x; above 1 means ours is faster.
        const double ours = reporter.rates["paneflux/" + s.first] / 1e6;
        const double ref = reporter.rates["libvterm/" + s.first] / 1e6;
        if (ours > 0 && ref > 0)
            std::printf("%-24s %12.1f %12.1f %7.2fx\n", s.first.c_str(), ours, ref, ours / ref);
    }
    return 0;
}
