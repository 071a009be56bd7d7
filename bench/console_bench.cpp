// Benchmarks of the console core's hot paths, each registered next to its
// floor: a plain loop that does the least memory work the case could do. The
// names pair them up ("case:X" and "floor:X"); scripts/bench.sh reads the
// pairs and judges every case against "within 2x of its floor".
//
// Every benchmark runs on one thread against the fake platform, and reports
// process CPU time (MeasureProcessCPUTime), which on a single thread is the
// work done. The display's cases convert through the fake platform's window
// picture, a plain palette lookup per pixel, as the real window does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/display/display.h"
#include "console/display/window_events.h"
#include "console/keyboard/keyboard.h"
#include "console/lineinput/line_input.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/font_8x16.h"
#include "console/screen/screen.h"
#include "tests/support/fake_platform.h"

namespace {

constexpr int PAGE_WIDTH = 640;
constexpr int PAGE_HEIGHT = 480;
constexpr size_t PAGE_PIXELS = size_t(PAGE_WIDTH) * PAGE_HEIGHT;  // 307,200
constexpr size_t TEXT_ROW_BYTES = size_t(PAGE_WIDTH) * GLYPH_HEIGHT;
constexpr int COLUMNS = 80;
constexpr int SCROLL_REGION_ROWS = 29;
constexpr size_t LONGEST_LINE = 255;

// A mode-12 page as the dialogue has it after its first two statements.
void startOnFreshPage() {
    resetFakePlatform();
    resetRunControlForTests();
    resetKeyboardForTests();
    resetTextScreenForTests();
    resetDisplayForTests();
    setScreenMode(12);
    clearScreen();
    onReshape(PAGE_WIDTH, PAGE_HEIGHT);
    showFrame();
}

void finishWithPage() {
    resetDisplayForTests();
    resetTextScreenForTests();
}

ScreenPage& shownPage() { return *textScreen.screenPage; }

// Printable bytes cycling through the letters, so every glyph has set pixels.
std::string letters(size_t count) {
    std::string text(count, ' ');
    for (size_t i = 0; i < count; ++i) text[i] = char('A' + i % 26);
    return text;
}

// The floor's glyph: the whole 8 x 16 cell written from the font table with
// the foreground or the background, as any glyph blit must.
inline void blitGlyph(uint8_t* pixels, int column, int row, int code) {
    const uint8_t* glyph = FONT_8X16 + code * GLYPH_WIDTH * GLYPH_HEIGHT;
    uint8_t* cell = pixels + size_t(row) * TEXT_ROW_BYTES + size_t(column) * GLYPH_WIDTH;
    for (int r = 0; r < GLYPH_HEIGHT; ++r) {
        for (int k = 0; k < GLYPH_WIDTH; ++k) {
            cell[size_t(r) * PAGE_WIDTH + k] = glyph[r * GLYPH_WIDTH + k] ? 15 : 0;
        }
    }
}

// --- printText with scrolling -------------------------------------------

// Full 80-character lines printed with a line end at the bottom of the scroll
// region: every line is 80 glyphs and one scroll of rows 1 to 29.
void casePrintTextScrolling(benchmark::State& state) {
    startOnFreshPage();
    const std::string line = letters(COLUMNS);
    for (int row = 0; row < SCROLL_REGION_ROWS; ++row) printText(line, LINE_END);
    for (auto _ : state) {
        printText(line, LINE_END);
        benchmark::ClobberMemory();
    }
    if (shownPage().printRow != SCROLL_REGION_ROWS)
        state.SkipWithError("the region did not scroll");
    state.SetItemsProcessed(int64_t(state.iterations()) * COLUMNS);
    finishWithPage();
}

void floorPrintTextScrolling(benchmark::State& state) {
    std::vector<uint8_t> pixels(PAGE_PIXELS, 0);
    const int bottomRow = SCROLL_REGION_ROWS - 1;  // 0-based
    for (auto _ : state) {
        for (int column = 0; column < COLUMNS; ++column) {
            blitGlyph(pixels.data(), column, bottomRow, 'A' + column % 26);
        }
        std::memmove(pixels.data(), pixels.data() + TEXT_ROW_BYTES, bottomRow * TEXT_ROW_BYTES);
        std::memset(pixels.data() + bottomRow * TEXT_ROW_BYTES, 0, TEXT_ROW_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COLUMNS);
    state.SetLabel("80 glyph blits + one memmove of rows 2-29 + one row fill");
}

// --- showFrame: the page's changes into the window's picture -------------

// A typed key: one glyph printed, then the display's look, which takes the
// record of changes under the page's lock and converts that one cell.
void caseShowFrameTypedKey(benchmark::State& state) {
    startOnFreshPage();
    for (int row = 0; row < SCROLL_REGION_ROWS; ++row) printText(letters(COLUMNS), LINE_END);
    showFrame();
    const long before = fakePlatform.pixelsDrawn;
    for (auto _ : state) {
        shownPage().printColumn = 40;
        shownPage().printRow = 12;
        printText("K", LINE_OPEN);
        showFrame();
    }
    if (fakePlatform.pixelsDrawn - before != int64_t(state.iterations()) * 8 * 16)
        state.SkipWithError("a look converted more or less than the typed cell");
    finishWithPage();
}

void floorShowFrameTypedKey(benchmark::State& state) {
    std::vector<uint8_t> pixels(PAGE_PIXELS);
    std::vector<uint32_t> picture(PAGE_PIXELS);
    uint32_t palette[PALETTE_ENTRIES] = {};
    std::memcpy(palette, DEFAULT_PALETTE.data(), sizeof(uint32_t) * DEFAULT_PALETTE.size());
    const uint8_t* glyph = FONT_8X16 + 'K' * GLYPH_WIDTH * GLYPH_HEIGHT;
    const size_t cell = size_t(11) * TEXT_ROW_BYTES + 39 * GLYPH_WIDTH;
    for (auto _ : state) {
        for (int r = 0; r < GLYPH_HEIGHT; ++r)
            for (int k = 0; k < GLYPH_WIDTH; ++k) {
                const size_t at = cell + size_t(r) * PAGE_WIDTH + size_t(k);
                pixels[at] = glyph[r * GLYPH_WIDTH + k] ? 15 : 0;
                picture[at] = palette[pixels[at]];
            }
        benchmark::ClobberMemory();
    }
    state.SetLabel("one glyph blit and its 128 pixels through the palette");
}

// A new page (a clear): the whole page through the palette.
void caseShowFrameWholePage(benchmark::State& state) {
    startOnFreshPage();
    for (auto _ : state) {
        clearScreen();
        showFrame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAGE_PIXELS));
    finishWithPage();
}

void floorShowFrameWholePage(benchmark::State& state) {
    std::vector<uint8_t> indices(PAGE_PIXELS);
    std::vector<uint32_t> picture(PAGE_PIXELS);
    uint32_t palette[PALETTE_ENTRIES] = {};
    std::memcpy(palette, DEFAULT_PALETTE.data(), sizeof(uint32_t) * DEFAULT_PALETTE.size());
    for (auto _ : state) {
        std::memset(indices.data(), 0, PAGE_PIXELS);
        benchmark::DoNotOptimize(indices.data());
        for (size_t i = 0; i < PAGE_PIXELS; ++i) picture[i] = palette[indices[i]];
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAGE_PIXELS));
    state.SetLabel("a page fill and palette[idx] for each of its 307,200 bytes");
}

// --- the Backspace reprint of a 255-byte line ----------------------------

// The prompt sits on row 10, so the 255 bytes wrap over four rows without
// scrolling: the work is the two page copies and the glyphs.
void caseBackspaceReprint(benchmark::State& state) {
    startOnFreshPage();
    for (int row = 0; row < 9; ++row) printText(letters(40), LINE_END);
    printText("Line 1? ", LINE_OPEN);
    LineReprint setup;
    if (!copyPage(setup.inputSnapshot, shownPage()) || !copyPage(setup.scratchPage, shownPage())) {
        state.SkipWithError("no memory for the page copies");
        return;
    }
    setup.savedPrintColumn = shownPage().printColumn;
    setup.savedPrintRow = shownPage().printRow;
    setup.savedPendingNewLine = shownPage().pendingNewLine;
    const std::string line = letters(LONGEST_LINE);
    for (auto _ : state) {
        reprintLine(setup, line);
        benchmark::ClobberMemory();
    }
    if (shownPage().printRow != 13) state.SkipWithError("the line did not end on row 13");
    releasePage(setup.inputSnapshot);
    releasePage(setup.scratchPage);
    finishWithPage();
}

void floorBackspaceReprint(benchmark::State& state) {
    std::vector<uint8_t> snapshot(PAGE_PIXELS, 0);
    std::vector<uint8_t> scratch(PAGE_PIXELS, 0);
    std::vector<uint8_t> current(PAGE_PIXELS, 0);
    const int promptColumn = 8;  // 0-based column after "Line 1? "
    const int promptRow = 9;
    for (auto _ : state) {
        std::memcpy(scratch.data(), snapshot.data(), PAGE_PIXELS);
        for (size_t i = 0; i < LONGEST_LINE; ++i) {
            size_t cell = promptColumn + i;
            blitGlyph(scratch.data(), int(cell % COLUMNS), promptRow + int(cell / COLUMNS),
                      'A' + int(i % 26));
        }
        std::memcpy(current.data(), scratch.data(), PAGE_PIXELS);
        benchmark::ClobberMemory();
    }
    state.SetLabel("two memcpy of 307,200 bytes + 255 glyph blits");
}

// --- the key queue -------------------------------------------------------

void casePutTakeKey(benchmark::State& state) {
    resetKeyboardForTests();
    emptyKeyQueue();
    for (auto _ : state) {
        putKey('a', 30);
        std::string key = takeKey();
        benchmark::DoNotOptimize(key);
    }
}

// A 16-slot ring of byte pairs with one writer index and one reader index,
// published with release and read with acquire, as any single-producer
// single-consumer queue needs; the key comes out as a text, as takeKey
// returns it. Its reader blocks while the ring is empty (nothing polls), so
// every push also wakes it: one atomic add on a wake word and a notify, the
// least a blocking reader can be woken with.
struct PlainKeyRing {
    std::atomic<uint16_t> head{0};
    std::atomic<uint16_t> tail{0};
    std::atomic<uint32_t> wake{0};
    uint8_t slots[16][2] = {};
};

void floorPutTakeKey(benchmark::State& state) {
    PlainKeyRing ring;
    for (auto _ : state) {
        uint16_t tail = ring.tail.load(std::memory_order_relaxed);
        uint16_t next = uint16_t((tail + 1) & 15);
        if (next != ring.head.load(std::memory_order_acquire)) {
            ring.slots[tail][0] = 'a';
            ring.slots[tail][1] = 30;
            ring.tail.store(next, std::memory_order_release);
            ring.wake.fetch_add(1, std::memory_order_release);
            ring.wake.notify_all();
        }
        std::string key;
        uint16_t head = ring.head.load(std::memory_order_relaxed);
        if (head != ring.tail.load(std::memory_order_acquire)) {
            uint8_t character = ring.slots[head][0];
            uint8_t scan = ring.slots[head][1];
            if (character != 0) {
                key.assign(1, char(character));
            } else {
                key.assign(1, '\0');
                if (scan != 0) key.push_back(char(scan));
            }
            ring.head.store(uint16_t((head + 1) & 15), std::memory_order_release);
        }
        benchmark::DoNotOptimize(key);
    }
    state.SetLabel("16-slot ring push + wake + pop with release/acquire, key as a text");
}

}  // namespace

BENCHMARK_MAIN();

// Registered by name so that a case and its floor pair up in the report.
namespace {
[[maybe_unused]] const bool registered = [] {
    struct Entry {
        const char* name;
        void (*function)(benchmark::State&);
        benchmark::TimeUnit unit;
    };
    const Entry entries[] = {
        {"case:printText scrolling (per 80-char line)", casePrintTextScrolling,
         benchmark::kMicrosecond},
        {"floor:printText scrolling (per 80-char line)", floorPrintTextScrolling,
         benchmark::kMicrosecond},
        {"case:showFrame after a typed key", caseShowFrameTypedKey, benchmark::kMicrosecond},
        {"floor:showFrame after a typed key", floorShowFrameTypedKey, benchmark::kMicrosecond},
        {"case:showFrame of a whole page", caseShowFrameWholePage, benchmark::kMicrosecond},
        {"floor:showFrame of a whole page", floorShowFrameWholePage, benchmark::kMicrosecond},
        {"case:Backspace reprint of 255 bytes", caseBackspaceReprint, benchmark::kMicrosecond},
        {"floor:Backspace reprint of 255 bytes", floorBackspaceReprint, benchmark::kMicrosecond},
        {"case:putKey + takeKey pair", casePutTakeKey, benchmark::kNanosecond},
        {"floor:putKey + takeKey pair", floorPutTakeKey, benchmark::kNanosecond},
    };
    for (const Entry& entry : entries) {
        benchmark::RegisterBenchmark(entry.name, entry.function)
            ->MeasureProcessCPUTime()
            ->Unit(entry.unit);
    }
    return true;
}();
}  // namespace
