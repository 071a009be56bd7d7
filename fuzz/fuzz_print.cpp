// Fuzz target: printing onto a fresh mode-12 page. The input is read as a
// list of operations: texts with control codes printed with or without a fit
// check and a line end, bare line ends, the block cursor drawn and erased,
// and scroll-region changes within the page (topRow <= bottomRow within
// 1..30, optionally moving the print position to column 1 of the new top row
// as the end of run does). After every operation:
// - the print position is on the page (columns 1..80, rows 1..30);
// - once it lies inside the scroll region it stays there until the region
//   changes;
// - drawing and erasing the cursor leaves the cell as it was;
// and while the region is the page's own (rows 1..29), row 30 stays blank.
// AddressSanitizer watches every pixel write.
//
// Byte 7 (the bell: a 250 ms sleep) is printed as byte 8 instead, so that the
// fuzzer does not spend its time asleep. No threads are started and no
// display runs: the page changes are only recorded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/screen/screen.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 30;
constexpr int PAGE_WIDTH = 640;
constexpr uint8_t BELL = 7;
constexpr uint8_t BELL_STAND_IN = 8;

struct InputReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    bool empty() const { return position >= size; }
    uint8_t byte() { return empty() ? 0 : data[position++]; }
    std::string text(size_t length) {
        std::string taken;
        while (taken.size() < length && !empty()) {
            uint8_t code = byte();
            taken.push_back(char(code == BELL ? BELL_STAND_IN : code));
        }
        return taken;
    }
};

[[noreturn]] void fail(const char* what, const ScreenPage& page) {
    std::fprintf(stderr, "%s: print position column %d row %d, scroll region %d..%d\n", what,
                 page.printColumn, page.printRow, page.topRow, page.bottomRow);
    std::abort();
}

bool insideRegion(const ScreenPage& page) {
    return page.topRow <= page.printRow && page.printRow <= page.bottomRow;
}

void drawAndEraseCursor(const ScreenPage& page) {
    uint8_t cellBefore[GLYPH_HEIGHT][GLYPH_WIDTH];
    const uint8_t* cell = page.pixels + size_t(page.printRow - 1) * GLYPH_HEIGHT * PAGE_WIDTH +
                          size_t(page.printColumn - 1) * GLYPH_WIDTH;
    for (int r = 0; r < GLYPH_HEIGHT; ++r)
        std::memcpy(cellBefore[r], cell + r * PAGE_WIDTH, GLYPH_WIDTH);
    invertCellAtPrintPosition();
    invertCellAtPrintPosition();
    for (int r = 0; r < GLYPH_HEIGHT; ++r) {
        if (std::memcmp(cellBefore[r], cell + r * PAGE_WIDTH, GLYPH_WIDTH) != 0) {
            fail("the cursor did not restore its cell", page);
        }
    }
}

void runOperation(InputReader& input, ScreenPage& page, bool& regionChanged) {
    const uint8_t operation = input.byte();
    switch (operation % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // One print item: bit 3 asks for the fit check first, bit 4 for a
            // line end.
            std::string text = input.text(input.byte() % 96);
            if (operation & 0x08) fitPrintItem(text);
            printText(text, (operation & 0x10) ? LINE_END : LINE_OPEN);
            break;
        }
        case 4: printText("", LINE_END); break;
        case 5: newLine(); break;
        case 6: {
            int16_t top = int16_t(1 + input.byte() % ROWS);
            int16_t bottom = int16_t(top + input.byte() % (ROWS - top + 1));
            page.topRow = top;
            page.bottomRow = bottom;
            if (operation & 0x08) {
                page.printRow = top;
                page.printColumn = 1;
                page.pendingNewLine = 0;
            }
            regionChanged = true;
            break;
        }
        case 7:
            if (operation & 0x08) {
                drawAndEraseCursor(page);
            } else {
                // A long text without a fit check: lines that wrap and scroll.
                printText(input.text(size_t(input.byte()) * 2),
                          (operation & 0x10) ? LINE_END : LINE_OPEN);
            }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetTextScreenForTests();
    setScreenMode(12);
    clearScreen();
    ScreenPage& page = *textScreen.screenPage;

    InputReader input{data, size};
    bool regionChanged = false;
    bool placedInRegion = insideRegion(page);
    while (!input.empty()) {
        const int16_t topBefore = page.topRow;
        const int16_t bottomBefore = page.bottomRow;
        runOperation(input, page, regionChanged);
        if (page.printColumn < 1 || page.printColumn > COLUMNS || page.printRow < 1 ||
            page.printRow > ROWS) {
            fail("the print position left the page", page);
        }
        if (page.topRow != topBefore || page.bottomRow != bottomBefore) {
            placedInRegion = insideRegion(page);
        } else if (placedInRegion && !insideRegion(page)) {
            fail("the print position left the scroll region", page);
        }
        placedInRegion = placedInRegion || insideRegion(page);
    }

    if (!regionChanged) {
        const size_t lastRow = size_t(ROWS - 1) * GLYPH_HEIGHT * PAGE_WIDTH;
        for (size_t i = lastRow; i < page.pixelBytes; ++i) {
            if (page.pixels[i] != 0)
                fail("printing reached row 30 outside the scroll region", page);
        }
    }
    resetTextScreenForTests();
    return 0;
}
