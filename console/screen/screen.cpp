// The screen page and the print rules. A page is a plain record with its own
// pixel store and palette; printing draws 8 x 16 glyphs into the store,
// advances the print position, holds a line end at column 80 and scrolls the
// region between topRow and bottomRow. The display on the main thread
// converts what changed of the shown page into the window's picture, so every
// write to those pixels happens under textScreen.pageLock, one glyph, one
// scroll or one fill at a time, and records the cells it changed there.
#include "console/screen/screen.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "console/critical/critical_error.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/font_8x16.h"
#include "platform/platform.h"

TextScreen textScreen;

const std::array<uint32_t, 16> DEFAULT_PALETTE{
    0xFF000000u, 0xFF0000AAu, 0xFF00AA00u, 0xFF00AAAAu, 0xFFAA0000u, 0xFFAA00AAu,
    0xFFAA5500u, 0xFFAAAAAAu, 0xFF555555u, 0xFF5555FFu, 0xFF55FF55u, 0xFF55FFFFu,
    0xFFFF5555u, 0xFFFF55FFu, 0xFFFFFF55u, 0xFFFFFFFFu,
};

namespace {

constexpr int TEXT_MODE = 0;
constexpr int VGA_MODE = 12;
constexpr int VGA_WIDTH = 640;
constexpr int VGA_HEIGHT = 480;
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr uint8_t BLANK = 32;
constexpr uint8_t TEXT_ATTRIBUTE = 7;  // light grey on black
constexpr int TAB_STOP = 8;
constexpr int BELL_MILLISECONDS = 250;

int columnsOf(const ScreenPage& page) {
    return page.isText ? page.width : page.width / GLYPH_WIDTH;
}
int rowsOf(const ScreenPage& page) {
    return page.isText ? page.height : page.height / GLYPH_HEIGHT;
}
// Bytes of storage of one text row: one row of cells on a text page, 16
// pixel rows on a pixel page.
size_t textRowBytes(const ScreenPage& page) {
    size_t lineBytes = size_t(page.width) * page.bytesPerPixel;
    return page.isText ? lineBytes : lineBytes * GLYPH_HEIGHT;
}
uint8_t cellAttribute(const ScreenPage& page) {
    return uint8_t(((page.background << 4) | page.foreground) & 0xFF);
}

// Sets count bytes of storage from start to the blank state: the background
// colour on a pixel page, blank cells on a text page. Caller holds pageLock.
void blankStorage(ScreenPage& page, size_t start, size_t count) {
    if (!page.isText) {
        std::memset(page.pixels + start, int(page.background & page.colourMask), count);
        return;
    }
    uint8_t attribute = cellAttribute(page);
    for (size_t i = start; i + 1 < start + count; i += 2) {
        page.pixels[i] = BLANK;
        page.pixels[i + 1] = attribute;
    }
}

bool regionIsValid(const ScreenPage& page) {
    return page.topRow >= 1 && page.topRow <= page.bottomRow && page.bottomRow <= rowsOf(page);
}

bool printPositionOnPage(const ScreenPage& page) {
    return page.printColumn >= 1 && page.printColumn <= columnsOf(page) && page.printRow >= 1 &&
           page.printRow <= rowsOf(page);
}

// Inverts the pixels of the cell at the print position with the foreground
// colour. A pixel page only: nothing is printed on the start-up text page.
// Caller holds pageLock.
void invertCell(ScreenPage& page) {
    uint8_t* cell = page.pixels + size_t(page.printRow - 1) * GLYPH_HEIGHT * page.width +
                    size_t(page.printColumn - 1) * GLYPH_WIDTH;
    for (int r = 0; r < GLYPH_HEIGHT; r++) {
        uint8_t* line = cell + size_t(r) * page.width;
        for (int k = 0; k < GLYPH_WIDTH; k++) {
            line[k] = uint8_t((line[k] ^ page.foreground) & page.colourMask);
        }
    }
}

// The changes record of the page when it is the shown one, else nothing:
// the line input's copies concern the display not.
PageChanges* changesOf(const ScreenPage& page) {
    return &page == textScreen.screenPage ? &textScreen.changes : nullptr;
}

// Widens the record of band by the pixel columns [left, right). Caller holds
// pageLock.
void noteBand(PageChanges& changes, int band, int left, int right) {
    if (band < 0 || band >= MAX_PAGE_BANDS || left >= right) return;
    int16_t& first = changes.left[band];
    int16_t& last = changes.right[band];
    if (first >= last) {
        first = int16_t(left);
        last = int16_t(right);
    } else {
        if (left < first) first = int16_t(left);
        if (right > last) last = int16_t(right);
    }
    if (band < changes.firstBand) changes.firstBand = int16_t(band);
    if (band > changes.lastBand) changes.lastBand = int16_t(band);
    changes.any = true;
}

// The cell at the print position changed. Caller holds pageLock.
void noteCell(const ScreenPage& page) {
    PageChanges* changes = changesOf(page);
    if (changes == nullptr) return;
    const int left = (page.printColumn - 1) * GLYPH_WIDTH;
    noteBand(*changes, page.printRow - 1, left, left + GLYPH_WIDTH);
}

// Text rows [first, last] changed across the page. Caller holds pageLock.
void noteRows(const ScreenPage& page, int first, int last) {
    PageChanges* changes = changesOf(page);
    if (changes == nullptr) return;
    for (int band = first; band <= last; ++band)
        noteBand(*changes, band - 1, 0, columnsOf(page) * GLYPH_WIDTH);
}

void noteWholePage(const ScreenPage& page) {
    PageChanges* changes = changesOf(page);
    if (changes == nullptr) return;
    changes->whole = true;
    changes->any = true;
}

// Copies one band of storage from source onto the shown page when it
// differs, and records the pixel columns that differed. Returns whether it
// differed. Caller holds pageLock.
bool copyBand(ScreenPage& target, const ScreenPage& source, int band, size_t start, size_t count) {
    uint8_t* to = target.pixels + start;
    const uint8_t* from = source.pixels + start;
    if (std::memcmp(to, from, count) == 0) return false;
    if (target.isText) {
        noteRows(target, band + 1, band + 1);
    } else {
        // The band's pixel rows, each width bytes: the columns that differ.
        const size_t width = target.width;
        int left = int(width);
        int right = 0;
        for (size_t row = 0; row * width < count; ++row) {
            const uint8_t* a = to + row * width;
            const uint8_t* b = from + row * width;
            const size_t rowBytes = count - row * width < width ? count - row * width : width;
            int l = 0;
            while (size_t(l) < rowBytes && a[l] == b[l]) ++l;
            if (size_t(l) == rowBytes) continue;
            int r = int(rowBytes);
            while (a[r - 1] == b[r - 1]) --r;
            if (l < left) left = l;
            if (r > right) right = r;
        }
        noteBand(textScreen.changes, band, left, right);
    }
    std::memcpy(to, from, count);
    return true;
}

// Whether changes of the shown page are being held back, and whether one
// came meanwhile. Written and read by the program thread, and by the main
// thread in its place while it takes a key for the waiting line input; the
// line input's hand-over lock orders the two (the program thread releases
// its hold before it hands the line over, and takes the line back under the
// same lock), so plain words suffice.
bool pageChangesHeld = false;
bool pageChangedWhileHeld = false;

void announcePageChange() {
    pageChangedWhileHeld = false;
    platformPageChanged();
}

// The display sleeps until the shown page changes; a write to any other page
// (the line input's copies) concerns it not.
void shownPageChanged(const ScreenPage& page) {
    if (&page != textScreen.screenPage) return;
    if (pageChangesHeld)
        pageChangedWhileHeld = true;
    else
        announcePageChange();
}

// Draws code at the print position and advances like any printed character,
// wrapping after the last column. Returns whether it ended the line (the
// wrap mark).
bool printCharacter(ScreenPage& page, int code, bool lastOfText, LineEnd lineEnd) {
    drawGlyph(code);
    page.printColumn++;
    if (page.printColumn <= columnsOf(page)) return false;
    if (lineEnd == LINE_END || !lastOfText) {
        newLine();
        return true;
    }
    page.printColumn = int16_t(columnsOf(page));
    page.pendingNewLine = 1;
    return false;
}

void moveRight(ScreenPage& page) {
    int columns = columnsOf(page);
    if (page.printRow >= page.bottomRow && page.printColumn >= columns) return;
    page.printColumn++;
    if (page.printColumn > columns) {
        page.printColumn = 1;
        page.printRow++;
    }
}

void moveLeft(ScreenPage& page) {
    if (page.printColumn > 1) {
        page.printColumn--;
        return;
    }
    // Above topRow counts as the region's top too: the previous row of row 1
    // would lie outside the page.
    if (page.printRow <= page.topRow || page.printRow > page.bottomRow) return;
    page.printColumn = int16_t(columnsOf(page));
    page.printRow--;
}

}  // namespace

bool createPage(ScreenPage& page, int mode) {
    ScreenPage made;
    if (mode == VGA_MODE) {
        made.width = VGA_WIDTH;
        made.height = VGA_HEIGHT;
        made.bytesPerPixel = 1;
        made.foreground = 15;
        made.background = 0;
    } else if (mode == TEXT_MODE) {
        made.isText = 1;
        made.width = TEXT_COLUMNS;
        made.height = TEXT_ROWS;
        made.bytesPerPixel = 2;
        made.foreground = TEXT_ATTRIBUTE;
        made.background = 0;
    } else {
        return false;
    }
    made.mode = uint16_t(mode);
    made.bitsPerPixel = 4;
    made.colourMask = (1u << made.bitsPerPixel) - 1;
    made.font = GLYPH_HEIGHT;
    made.topRow = 1;
    made.bottomRow = int16_t(rowsOf(made) - 1 < 1 ? 1 : rowsOf(made) - 1);
    made.printColumn = 1;
    made.printRow = 1;
    made.pendingNewLine = 0;
    made.pixelBytes = size_t(made.width) * made.height * made.bytesPerPixel;
    made.pixels = static_cast<uint8_t*>(std::calloc(made.pixelBytes, 1));
    made.palette = static_cast<uint32_t*>(std::calloc(PALETTE_ENTRIES, sizeof(uint32_t)));
    if (made.pixels == nullptr || made.palette == nullptr) {
        releasePage(made);
        return false;
    }
    if (made.isText) blankStorage(made, 0, made.pixelBytes);
    std::memcpy(made.palette, DEFAULT_PALETTE.data(), sizeof(uint32_t) * DEFAULT_PALETTE.size());
    page = std::move(made);
    return true;
}

// The copy's previous storage, if any, is not freed here: the caller owns it
// and releases it first.
bool copyPage(ScreenPage& copy, const ScreenPage& source) {
    ScreenPage made = source.withoutStorage();
    made.pixelBytes = source.pixelBytes;
    made.pixels = static_cast<uint8_t*>(std::malloc(source.pixelBytes ? source.pixelBytes : 1));
    made.palette = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * PALETTE_ENTRIES));
    if (made.pixels == nullptr || made.palette == nullptr) {
        releasePage(made);
        return false;
    }
    if (source.pixels != nullptr) std::memcpy(made.pixels, source.pixels, source.pixelBytes);
    if (source.palette != nullptr) {
        std::memcpy(made.palette, source.palette, sizeof(uint32_t) * PALETTE_ENTRIES);
    } else {
        std::memset(made.palette, 0, sizeof(uint32_t) * PALETTE_ENTRIES);
    }
    copy = std::move(made);
    return true;
}

void releasePage(ScreenPage& page) {
    std::free(page.pixels);
    std::free(page.palette);
    page.pixels = nullptr;
    page.palette = nullptr;
    page.pixelBytes = 0;
}

void setScreenMode(int32_t mode) {
    if (mode != TEXT_MODE && mode != VGA_MODE) return;
    ScreenPage* current = textScreen.screenPage;
    if (current != nullptr && current->mode == mode) return;

    // The new page is made before the old one goes, so that a failure leaves
    // the shown page intact while the out-of-memory report is on screen.
    ScreenPage* page = new (std::nothrow) ScreenPage;
    if (page == nullptr || !createPage(*page, mode)) {
        delete page;
        fatalOutOfMemory(ALLOCATION_SCREEN_PAGE);
    }
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        textScreen.screenPage = page;
        textScreen.changes = PageChanges{};
        noteWholePage(*page);
    }
    textScreen.targetPage = page;
    textScreen.sourcePage = page;
    if (current != nullptr) {
        releasePage(*current);
        delete current;
    }
    // The start-up text page, which nothing is printed on and nobody waits
    // for, is not announced: the window is made at the size of the first
    // page announced.
    if (mode != TEXT_MODE) shownPageChanged(*page);
}

void clearScreen() {
    ScreenPage* page = textScreen.targetPage;
    if (page == nullptr) return;
    page->printRow = page->topRow;
    page->printColumn = 1;
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        blankStorage(*page, 0, page->pixelBytes);
        noteWholePage(*page);
        ++page->rowMoves;
    }
    shownPageChanged(*page);
}

void fitPrintItem(const std::string& text) {
    ScreenPage* page = textScreen.targetPage;
    if (page == nullptr || page->pendingNewLine || page->printColumn == 1) return;
    if ((page->printColumn - 1) * GLYPH_WIDTH + textPixelWidth(text) >
        columnsOf(*page) * GLYPH_WIDTH) {
        newLine();
    }
}

void printText(const std::string& text, LineEnd lineEnd) {
    ScreenPage* page = textScreen.targetPage;
    if (page == nullptr) return;
    if (page->pendingNewLine) {
        if (!text.empty()) {
            page->pendingNewLine = 0;
            newLine();
        } else if (lineEnd == LINE_END) {
            page->pendingNewLine = 0;
        }
    }

    bool wrapped = false;
    for (size_t i = 0; i < text.size(); i++) {
        int code = static_cast<unsigned char>(text[i]);
        bool last = i + 1 == text.size();
        wrapped = false;
        switch (code) {
            case CONTROL_BELL:
                // What is on the page shows before the pause, held or not.
                if (pageChangedWhileHeld) announcePageChange();
                pauseUnlessStopped(BELL_MILLISECONDS);
                break;
            case CONTROL_TAB: {
                bool onTabStop;
                do {
                    onTabStop = page->printColumn % TAB_STOP == 0;
                    wrapped = printCharacter(*page, BLANK, last, lineEnd);
                } while (!onTabStop);
                break;
            }
            case CONTROL_LINE_FEED:
            case CONTROL_RETURN: newLine(); break;
            case CONTROL_HOME:
                page->printColumn = 1;
                page->printRow = page->topRow;
                break;
            case CONTROL_CLEAR: clearScreen(); break;
            case CONTROL_RIGHT: moveRight(*page); break;
            case CONTROL_LEFT: moveLeft(*page); break;
            case CONTROL_UP:
                if (page->topRow < page->printRow && page->printRow <= page->bottomRow)
                    page->printRow--;
                break;
            case CONTROL_DOWN:
                if (page->topRow <= page->printRow && page->printRow < page->bottomRow)
                    page->printRow++;
                break;
            default: wrapped = printCharacter(*page, code, last, lineEnd); break;
        }
    }
    if (lineEnd == LINE_END && !wrapped) newLine();
}

void newLine() {
    ScreenPage* page = textScreen.targetPage;
    if (page == nullptr) return;
    page->printRow++;
    page->printColumn = 1;
    if (page->printRow <= page->bottomRow) return;
    page->printRow = page->bottomRow;
    if (!regionIsValid(*page)) return;

    size_t rowBytes = textRowBytes(*page);
    size_t top = size_t(page->topRow - 1) * rowBytes;
    size_t bottom = size_t(page->bottomRow - 1) * rowBytes;
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        std::memmove(page->pixels + top, page->pixels + top + rowBytes, bottom - top);
        blankStorage(*page, bottom, rowBytes);
        noteRows(*page, page->topRow, page->bottomRow);
        ++page->rowMoves;
    }
    shownPageChanged(*page);
}

void drawGlyph(int code) {
    ScreenPage* page = textScreen.targetPage;
    // The start-up text page stays blank: the dialogue's first statement
    // replaces it before anything is printed, so a text page draws no glyph.
    if (page == nullptr || page->isText || !printPositionOnPage(*page)) return;
    code &= 0xFF;
    uint8_t setPixel = uint8_t(page->foreground & page->colourMask);
    uint8_t clearPixel = uint8_t(page->background & page->colourMask);
    const uint8_t* glyph = FONT_8X16 + code * GLYPH_WIDTH * GLYPH_HEIGHT;
    uint8_t* cell = page->pixels + size_t(page->printRow - 1) * GLYPH_HEIGHT * page->width +
                    size_t(page->printColumn - 1) * GLYPH_WIDTH;
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        for (int r = 0; r < GLYPH_HEIGHT; r++) {
            uint8_t* line = cell + size_t(r) * page->width;
            for (int k = 0; k < GLYPH_WIDTH; k++)
                line[k] = glyph[r * GLYPH_WIDTH + k] ? setPixel : clearPixel;
        }
        noteCell(*page);
    }
    shownPageChanged(*page);
}

PageView viewOfPage(const ScreenPage& page) {
    PageView view;
    view.pixels = page.pixels;
    view.pixelBytes = page.pixelBytes;
    view.palette = page.palette;
    view.width = page.width;
    view.height = page.height;
    view.isText = page.isText;
    view.bitsPerPixel = page.bitsPerPixel;
    view.colourMask = page.colourMask;
    view.foreground = page.foreground;
    view.background = page.background;
    return view;
}

void holdPageChanges() { pageChangesHeld = true; }

void releasePageChanges() {
    pageChangesHeld = false;
    if (pageChangedWhileHeld) announcePageChange();
}

PageChanges takePageChanges() {
    PageChanges taken = textScreen.changes;
    textScreen.changes = PageChanges{};
    return taken;
}

int32_t textPixelWidth(const std::string& text) { return int32_t(text.size()) * GLYPH_WIDTH; }

void copyPagePixels(ScreenPage& target, const ScreenPage& source) {
    copyPageRows(target, source, 1, rowsOf(target));
}

void copyPageRows(ScreenPage& target, const ScreenPage& source, int first, int last) {
    if (target.pixels == nullptr || source.pixels == nullptr) return;
    const size_t count =
        target.pixelBytes < source.pixelBytes ? target.pixelBytes : source.pixelBytes;
    const size_t bandBytes = textRowBytes(target);
    if (first < 1) first = 1;
    const size_t start = size_t(first - 1) * bandBytes;
    const size_t end = size_t(last) * bandBytes < count ? size_t(last) * bandBytes : count;
    if (start >= end) return;
    if (&target != textScreen.screenPage) {
        std::memcpy(target.pixels + start, source.pixels + start, end - start);
        return;
    }
    // The shown page takes only the bands that differ, so that the display
    // converts what a reprint changed and not the whole page.
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        int band = first - 1;
        for (size_t at = start; at < end; at += bandBytes, ++band)
            changed |=
                copyBand(target, source, band, at, end - at < bandBytes ? end - at : bandBytes);
    }
    if (changed) shownPageChanged(target);
}

void invertCellAtPrintPosition() {
    ScreenPage* page = textScreen.targetPage;
    if (page == nullptr || page->isText || !printPositionOnPage(*page)) return;
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        invertCell(*page);
        noteCell(*page);
    }
    shownPageChanged(*page);
}

void resetTextScreenForTests() {
    ScreenPage* page = textScreen.screenPage;
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        textScreen.screenPage = nullptr;
    }
    if (page != nullptr) {
        releasePage(*page);
        delete page;
    }
    textScreen.targetPage = nullptr;
    textScreen.sourcePage = nullptr;
    textScreen.changes = PageChanges{};
    textScreen.autoDisplay.store(1);
    pageChangesHeld = false;
    pageChangedWhileHeld = false;
}
