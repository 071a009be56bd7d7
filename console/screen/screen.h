// The screen page and the print rules: the one page that the dialogue, the
// line input and the end of run write to, its 16-colour palette, the VGA
// 8 x 16 font, the print position with its held line end, and the scroll
// region. All operations run on the program thread (or on the main thread
// while it takes a key for the waiting line input, see line_input.h); the
// display on the main thread reads screenPage and its changes under pageLock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "console/screen/control_codes.h"

// One page. A mode-12 page is 640 x 480 pixels, one byte (a palette index)
// per pixel. The start-up text page of mode 0 is 80 x 25 cells, two bytes per
// cell (character, attribute), all blank: nothing is printed on it.
//
// A page that owns its pixels and palette (from createPage or copyPage, freed
// by releasePage) is move-only, so that no second page can come to hold the
// same storage by a copy: moving hands the storage over and leaves the source
// empty. The storage stays malloc'd, so that a test can make its allocation
// fail. Readers take a page by reference; a test that shows borrowed memory
// as a page fills in the fields of a default page and never releases it.
struct ScreenPage {
    ScreenPage() = default;
    ScreenPage(ScreenPage&& other) noexcept : ScreenPage(static_cast<const ScreenPage&>(other)) {
        other.forgetStorage();
    }
    // The storage this page held before, if any, is the caller's to release
    // first, as with every owner of a page.
    ScreenPage& operator=(ScreenPage&& other) noexcept {
        if (this != &other) {
            *this = static_cast<const ScreenPage&>(other);
            other.forgetStorage();
        }
        return *this;
    }
    // Every field but the storage: the start of a full copy, which then gets
    // pixels and a palette of its own.
    ScreenPage withoutStorage() const {
        ScreenPage fields(*this);
        fields.forgetStorage();
        return fields;
    }

    uint8_t isText = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bytesPerPixel = 1;
    uint8_t bitsPerPixel = 4;
    uint32_t colourMask = 15;
    uint16_t mode = 0;
    uint32_t foreground = 15;
    uint32_t background = 0;
    // The number of the page's built-in font, a field of the page record
    // kept for its layout: there is one font, the 8 x 16 one (16), and no
    // code reads it.
    int32_t font = 16;
    int16_t topRow = 1;
    int16_t bottomRow = 1;
    int16_t printColumn = 1;
    int16_t printRow = 1;
    uint8_t* pixels = nullptr;  // owned, width * height * bytesPerPixel bytes
    size_t pixelBytes = 0;
    uint32_t* palette = nullptr;  // owned, PALETTE_ENTRIES colours 0xAARRGGBB
    uint8_t pendingNewLine = 0;
    // How often the page's rows moved or were all cleared (a scroll, a
    // clear): while it stays, a print changed no row above the print
    // position it started from.
    uint32_t rowMoves = 0;

private:
    ScreenPage(const ScreenPage&) = default;
    ScreenPage& operator=(const ScreenPage&) = default;
    void forgetStorage() {
        pixels = nullptr;
        pixelBytes = 0;
        palette = nullptr;
    }
};

constexpr int PALETTE_ENTRIES = 256;

// Whether a print ends its line: printText's and readLine's last argument.
enum LineEnd { LINE_OPEN = 0, LINE_END = 1 };
constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;

// The 16-colour VGA default palette, 0xAARRGGBB with alpha 0xFF.
extern const std::array<uint32_t, 16> DEFAULT_PALETTE;

// What of the shown page changed since the display last took it: per text
// row (a band of 16 pixel rows on a pixel page, one row of cells on a text
// page) the span of pixel columns [left, right), empty when left >= right;
// whole marks the entire page (a new page, a clear). Kept under pageLock.
constexpr int MAX_PAGE_BANDS = 32;
struct PageChanges {
    bool whole = false;
    bool any = false;
    // The bands [firstBand, lastBand] hold every span; empty while !any.
    int16_t firstBand = MAX_PAGE_BANDS;
    int16_t lastBand = -1;
    int16_t left[MAX_PAGE_BANDS] = {};
    int16_t right[MAX_PAGE_BANDS] = {};
};

struct TextScreen {
    // The shown page. Replaced only by setScreenMode (program thread), under
    // pageLock; read by the display (main thread) under pageLock.
    ScreenPage* screenPage = nullptr;
    // The page that printing acts on, and the page that single-pixel reads
    // use. Program thread only (and the main thread while it takes a key
    // for the waiting line input, under the line input's hand-over lock).
    ScreenPage* targetPage = nullptr;
    // The page single-pixel reads would use; always the shown page. Part of
    // the screen's record, kept for it: nothing here reads single pixels (the
    // line input's cursor inverts a whole cell).
    ScreenPage* sourcePage = nullptr;

    // Non-zero while the display follows the page by itself. Written by the
    // program thread (line input, end of run), read by the display on the
    // main thread. release / acquire. It is 1 from the start and stays 1 in
    // this program: the line input and the end of run set it again as the
    // display's contract asks, and nothing clears it.
    std::atomic<uint32_t> autoDisplay{1};

    // Guards the pixels of screenPage and `changes` between the writers and
    // the display, which converts what changed into the window's picture.
    // A writer holds it for one glyph, one scroll, one clear or one page
    // copy at a time, never while it sleeps; the display for the conversion
    // of what changed (one cell per typed key, the whole page at most).
    std::mutex pageLock;
    PageChanges changes;
};

// What a reader of a page needs, borrowed from the page that owns it: the
// pixels, the palette and the colours to tell glyphs from background, no print
// position and no ownership. Valid while the page is neither released nor
// replaced (the display takes one under pageLock).
struct PageView {
    const uint8_t* pixels = nullptr;
    size_t pixelBytes = 0;
    const uint32_t* palette = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t isText = 0;
    uint8_t bitsPerPixel = 4;
    uint32_t colourMask = 15;
    uint32_t foreground = 15;
    uint32_t background = 0;
};

PageView viewOfPage(const ScreenPage& page);

extern TextScreen textScreen;

// Creates the page of a mode (0 or 12) with its own pixel store and palette.
// Returns false, with nothing allocated, when the memory cannot be had.
bool createPage(ScreenPage& page, int mode);
// Makes copy a full copy of source (own pixels and palette, every other field
// equal). Returns false, with nothing of the copy left allocated, when the
// memory cannot be had.
bool copyPage(ScreenPage& copy, const ScreenPage& source);
// Frees the page's pixel store and palette.
void releasePage(ScreenPage& page);

// Makes a new page of mode (0, the start-up text page, or 12) the shown,
// target and source page; any other mode, or the mode already in force,
// changes nothing. The new page replaces the old one under pageLock, so the
// display never reads freed pixels, and counts as changed as a whole.
// Missing memory is a critical error, reported while the old page is still
// shown.
void setScreenMode(int32_t mode);
// Fills the whole page, rows outside the scroll region included, with the
// background, and puts the print position on the region's top row, column 1.
// A held line end stays held.
void clearScreen();
// Before each item of a print statement: starts a new line when the item
// would not fit on the rest of the row. An item ending exactly in the last
// column stays, and nothing moves at column 1 or under a held line end.
void fitPrintItem(const std::string& text);
// Prints text at the print position, byte by byte, acting on the control
// codes (control_codes.h) and drawing every other byte as its glyph. A last
// byte landing in the last column without LINE_END holds the line end for
// the next print; with LINE_END the line ends once, however it wrapped.
void printText(const std::string& text, LineEnd lineEnd);
// Column 1 of the next row; past the bottom of the scroll region the region
// scrolls up one text row and its last row is cleared. Rows outside the
// region never move.
void newLine();
// Draws the whole 8 x 16 cell of code at the print position in foreground on
// background; the print position does not move. Nothing on a text page.
void drawGlyph(int code);
// The width of text in pixels: 8 for each byte, 0 for the empty text.
int32_t textPixelWidth(const std::string& text);

// Copies every pixel byte of source onto target (pages of equal size) under
// pageLock when target is the shown page.
void copyPagePixels(ScreenPage& target, const ScreenPage& source);
// The same for the text rows first..last (1-based) only.
void copyPageRows(ScreenPage& target, const ScreenPage& source, int first, int last);
// Inverts the character cell at the print position of targetPage with its
// foreground colour: the line input's block cursor. Doing it twice restores
// the cell. Nothing on a text page.
void invertCellAtPrintPosition();

// A compound change of the shown page (the line input's cursor, echo and
// reprint for one key) is announced to the display as one: while held,
// changes are only recorded; releasing announces them, if any, at once.
// Program thread (or the main thread in its place, see targetPage).
void holdPageChanges();
void releasePageChanges();

// Takes the record of what changed (and clears it). Caller holds pageLock.
PageChanges takePageChanges();

// Frees every page and puts textScreen back to its state at process start.
// For tests; the running program never calls it.
void resetTextScreenForTests();
