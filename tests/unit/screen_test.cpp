// The screen page and its print rules, checked the way a user reads the
// screen: rows of text decoded from the pixels, the print position and the
// held line end. Also the mode change, the record of what changed that the
// display takes under the page's lock, and a key's text as screen bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "console/runcontrol/run_control.h"
#include "console/screen/font_8x16.h"
#include "console/screen/screen.h"
#include "console/screen/screen_characters.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"
#include "tests/support/page_text.h"

namespace {

// Drives the text screen through printText, fitPrintItem, newLine and the mode calls, then reads
// the result back from the pixels, the print position and pendingNewLine. The fixture starts a
// case on a cleared mode 12 page of 30 rows by 80 columns, and its helpers look up
// textScreen.screenPage on each call, because a mode change can replace that page. Loops over case
// tables call SetUp again where pixels or a hold must not carry over. The last test needs no page:
// it decodes UTF-8 text into screen bytes.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetConsoleForTests();
        setScreenMode(12);
        clearScreen();
    }
    void TearDown() override { resetConsoleForTests(); }

    // This is the shown page, not textScreen.targetPage, which is where printText draws. The two
    // differ while a test redirects printing.
    ScreenPage& page() { return *textScreen.screenPage; }
    std::string row(int r) { return pageRowText(page(), r); }
    // Rows and columns count from 1. Only the position changes: pendingNewLine keeps its value, so
    // a hold left by an earlier print is still in force afterwards.
    void placeAt(int r, int column) {
        page().printRow = int16_t(r);
        page().printColumn = int16_t(column);
    }
    void expectPosition(int r, int column) {
        EXPECT_EQ(page().printRow, r);
        EXPECT_EQ(page().printColumn, column);
    }
    // The pixel bytes of text row r.
    std::vector<uint8_t> rowPixels(int r) {
        // Row 30 starts at 29 * 16 * 640 = 296960, and its 10240 bytes end exactly at the page's
        // 307200. The sum is in bytes because mode 12 has one byte per pixel.
        const uint8_t* start = page().pixels + size_t(r - 1) * GLYPH_HEIGHT * page().width;
        return std::vector<uint8_t>(start, start + GLYPH_HEIGHT * page().width);
    }
    bool everyPixelIs(uint8_t value) {
        for (size_t i = 0; i < page().pixelBytes; i++) {
            if (page().pixels[i] != value) return false;
        }
        return true;
    }
};

// A print statement step: fitPrintItem then printText with endLine 0 for an
// item, or printText alone.
struct PrintStep {
    enum Kind { ITEM, TEXT } kind;
    std::string text;
    int endLine;
};
PrintStep item(const std::string& text) { return {PrintStep::ITEM, text, 0}; }
PrintStep text(const std::string& text, int endLine) { return {PrintStep::TEXT, text, endLine}; }

struct PrintCase {
    const char* name;
    std::vector<PrintStep> steps;
    std::vector<std::string> expectedRows;  // rows 1, 2, 3, ...
    int row;
    int column;
    int pending;
};

// A row filled without a line end is held: the position stays in column 80 and pendingNewLine is
// 1. The next line end or non-empty text uses up the hold, so the row advances once and not twice.
// An item too long for the rest of its row moves down first: from column 5, 77 characters would
// end in column 81 and move, while 76 end in column 80 and stay.
TEST_F(ScreenTest, PrintRulesWrapHoldAndFit) {
    const std::string eighty(80, 'x');
    const std::string seventySeven(77, 'y');
    const std::string seventySix(76, 'y');
    const std::string hundred = std::string(80, 'a') + std::string(20, 'b');
    const std::vector<PrintCase> cases = {
        {"80 chars without line end hold column 80", {text(eighty, 0)}, {eighty, ""}, 1, 80, 1},
        {"held line end then line end: one new line",
         {text(eighty, 0), text("", 1)},
         {eighty, "", ""},
         2,
         1,
         0},
        {"80 chars with line end: the wrap is the line end",
         {text(eighty, 1)},
         {eighty, ""},
         2,
         1,
         0},
        {"81 chars wrap after column 80", {text(eighty + "z", 0)}, {eighty, "z"}, 2, 2, 0},
        {"empty text without line end keeps the hold",
         {text(eighty, 0), text("", 0)},
         {eighty, ""},
         1,
         80,
         1},
        {"non-empty text while held starts the next row",
         {text(eighty, 0), text("B", 0)},
         {eighty, "B"},
         2,
         2,
         0},
        {"held item then item: no fit move on top of the new line",
         {item(eighty), item("CD")},
         {eighty, "CD", ""},
         2,
         3,
         0},
        {"item past column 80 moves",
         {text("abcd", 0), item(seventySeven)},
         {"abcd", seventySeven},
         2,
         78,
         0},
        {"item ending in column 80 stays",
         {text("abcd", 0), item(seventySix)},
         {"abcd" + seventySix, ""},
         1,
         80,
         1},
        {"empty item never moves",
         {text(std::string(79, 'q'), 0), item("")},
         {std::string(79, 'q'), ""},
         1,
         80,
         0},
        {"long item at column 1 starts there and wraps",
         {item(hundred)},
         {std::string(80, 'a'), std::string(20, 'b')},
         2,
         21,
         0},
        {"print statement of two items",
         {item("Slot"), item("12"), text("", 1)},
         {"Slot12", ""},
         2,
         1,
         0},
        {"empty print statement", {text("", 1), text("", 1)}, {"", "", ""}, 3, 1, 0},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest calls SetUp once per test, so it is called by hand here. Without it the text,
        // position and hold of one entry would carry into the next.
        SetUp();
        for (const PrintStep& step : c.steps) {
            // The fit comes before the print because it must judge the whole item's length and
            // move the position before the first character is drawn.
            if (step.kind == PrintStep::ITEM) fitPrintItem(step.text);
            printText(step.text, LineEnd(step.endLine));
        }
        for (size_t r = 0; r < c.expectedRows.size(); r++)
            EXPECT_EQ(row(int(r) + 1), c.expectedRows[r]) << "row " << r + 1;
        expectPosition(c.row, c.column);
        EXPECT_EQ(page().pendingNewLine, c.pending);
    }
}

TEST_F(ScreenTest, NewPageOfMode12HasTheDocumentedValues) {
    ScreenPage& p = page();
    EXPECT_EQ(p.isText, 0);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.bytesPerPixel, 1);
    EXPECT_EQ(p.bitsPerPixel, 4);
    EXPECT_EQ(p.colourMask, 15u);
    EXPECT_EQ(p.mode, 12);
    EXPECT_EQ(p.foreground, 15u);
    EXPECT_EQ(p.background, 0u);
    EXPECT_EQ(p.font, 16);
    EXPECT_EQ(p.topRow, 1);
    // The page has 480 / 16 = 30 rows, but the scrolling region ends at 29, so row 30 is left out
    // of it.
    EXPECT_EQ(p.bottomRow, 29);
    expectPosition(1, 1);
    EXPECT_EQ(p.pendingNewLine, 0);
    EXPECT_EQ(p.pixelBytes, 640u * 480u);
    EXPECT_TRUE(everyPixelIs(0));
    // Four bits per pixel reach 16 colours, so entries 0 to 15 come from DEFAULT_PALETTE and the
    // others must be 0.
    for (int i = 0; i < PALETTE_ENTRIES; i++)
        EXPECT_EQ(p.palette[i], i < 16 ? DEFAULT_PALETTE[i] : 0u) << i;
    // Entries read as 0xFFRRGGBB: colour 6 has red AA, green 55 and blue 00.
    EXPECT_EQ(DEFAULT_PALETTE[0], 0xFF000000u);
    EXPECT_EQ(DEFAULT_PALETTE[6], 0xFFAA5500u);
    EXPECT_EQ(DEFAULT_PALETTE[9], 0xFF5555FFu);
    EXPECT_EQ(DEFAULT_PALETTE[15], 0xFFFFFFFFu);
    EXPECT_EQ(textScreen.targetPage, &p);
    EXPECT_EQ(textScreen.sourcePage, &p);
}

TEST_F(ScreenTest, StartUpTextPageIsBlankCellsWithAttribute7) {
    resetTextScreenForTests();
    setScreenMode(0);
    ScreenPage& p = page();
    EXPECT_EQ(p.isText, 1);
    EXPECT_EQ(p.mode, 0);
    EXPECT_EQ(p.width, 80);
    EXPECT_EQ(p.height, 25);
    EXPECT_EQ(p.topRow, 1);
    EXPECT_EQ(p.bottomRow, 24);
    expectPosition(1, 1);
    // A text page keeps two bytes per cell, the character code and then its attribute. Width and
    // height count cells here, not pixels, which gives 4000 bytes.
    ASSERT_EQ(p.pixelBytes, 80u * 25u * 2u);
    for (size_t i = 0; i < p.pixelBytes; i += 2) {
        ASSERT_EQ(p.pixels[i], 32) << i;
        ASSERT_EQ(p.pixels[i + 1], 7) << i;
    }
    // The dialogue's first statement replaces it by the graphics page.
    setScreenMode(12);
    EXPECT_EQ(page().mode, 12);
    EXPECT_EQ(page().width, 640);
    // targetPage has to follow screenPage in a mode change, or later prints would go to the page
    // that was replaced.
    EXPECT_EQ(textScreen.targetPage, textScreen.screenPage);
}

TEST_F(ScreenTest, FontIsCodePage437WithEmptyBlanks) {
    // A glyph takes 128 bytes, one for each of its 8 * 16 pixels, so a glyph starts at its code
    // times 128: the full block 219 begins at 28032.
    for (int code : {0, 32, 255}) {
        for (int i = 0; i < 128; i++) ASSERT_EQ(FONT_8X16[code * 128 + i], 0) << "glyph " << code;
    }
    for (int i = 0; i < 256 * 128; i++) ASSERT_TRUE(FONT_8X16[i] == 0 || FONT_8X16[i] == 255) << i;
    // 219 is the full block: every pixel set.
    for (int i = 0; i < 128; i++) ASSERT_EQ(FONT_8X16[219 * 128 + i], 255) << i;
    // Every printed character reads back as itself.
    printText("Tarnvox naming 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", LINE_OPEN);
    EXPECT_EQ(row(1), "Tarnvox naming 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

TEST_F(ScreenTest, LineEndOnRow29ScrollsRows1To29AndLeavesRow30) {
    for (int r = 1; r <= 29; r++) {
        placeAt(r, 1);
        printText("row " + std::to_string(r), LINE_OPEN);
    }
    placeAt(30, 1);
    printText("bottom", LINE_OPEN);
    const std::vector<uint8_t> row30Before = rowPixels(30);

    // Row 29 is the region's last row, so the new line has to scroll: rows 2 to 29 move up by one,
    // row 29 is refilled with the background, and the position returns to column 1 without leaving
    // the row.
    placeAt(29, 7);
    newLine();

    for (int r = 1; r <= 28; r++) EXPECT_EQ(row(r), "row " + std::to_string(r + 1));
    EXPECT_EQ(rowPixels(29), std::vector<uint8_t>(GLYPH_HEIGHT * 640, 0));
    EXPECT_EQ(rowPixels(30), row30Before);
    expectPosition(29, 1);

    // Printing through the bottom keeps scrolling one row per line end.
    printText("next", LINE_END);
    // The text is drawn on row 29 and its own line end scrolls it to row 28. That is the second
    // scroll, so row 1 now shows what began as row 3.
    EXPECT_EQ(row(28), "next");
    EXPECT_EQ(row(29), "");
    EXPECT_EQ(row(1), "row 3");
    EXPECT_EQ(row(30), "bottom");
}

TEST_F(ScreenTest, OneRowRegionOnRow30OnlyRefillsRow30) {
    printText("above", LINE_OPEN);
    // With top and bottom equal, a scroll has no row to move up. The line end only refills row 30
    // with the background, here 4, and so wipes the text just printed, while the position stays on
    // the row.
    page().topRow = 30;
    page().bottomRow = 30;
    placeAt(30, 1);
    page().background = 4;
    const std::vector<uint8_t> row29Before = rowPixels(29);
    printText("Press any key to continue", LINE_END);
    EXPECT_EQ(rowPixels(30), std::vector<uint8_t>(GLYPH_HEIGHT * 640, 4));
    expectPosition(30, 1);
    EXPECT_EQ(row(1), "above");
    EXPECT_EQ(rowPixels(29), row29Before);
}

TEST_F(ScreenTest, BellPausesAndDrawsNothing) {
    placeAt(3, 5);
    auto start = std::chrono::steady_clock::now();
    printText("\a\a", LINE_OPEN);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The bells in one text pause one after the other, so two of them take at least 2 * 250 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(500));
    expectPosition(3, 5);
    EXPECT_TRUE(everyPixelIs(0));
}

TEST_F(ScreenTest, TheStopEndsTheBellsPause) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    placeAt(3, 5);
    // Raised while the bell pauses: the pause ends before its 250 ms.
    const auto start = steady_clock::now();
    // The 20 ms give printText time to enter its pause. Should the stop come first after all, the
    // check still holds, because a stop already raised skips the pause.
    std::thread stopper([] {
        std::this_thread::sleep_for(milliseconds(20));
        raiseStop();
    });
    printText("\a", LINE_OPEN);
    const auto raisedDuring = steady_clock::now() - start;
    // A std::thread that is still joinable when destroyed ends the program. The join also makes
    // certain that the stop is raised before the second half begins.
    stopper.join();
    EXPECT_LT(raisedDuring, milliseconds(250));
    // Raised before: a bell then does not pause at all.
    const auto again = steady_clock::now();
    // Four full pauses would take 1000 ms, so staying under 250 ms shows that not even one of them
    // ran its length.
    printText("\a\a\a\a", LINE_OPEN);
    EXPECT_LT(steady_clock::now() - again, milliseconds(250));
    expectPosition(3, 5);
    EXPECT_TRUE(everyPixelIs(0));
}

TEST_F(ScreenTest, TabFillsThroughTheNextMultipleOf8) {
    struct TabCase {
        int startColumn;
        const char* text;
        int endLine;
        int row;
        int column;
        int pending;
    };
    // The blanks of a tab count as printed characters, so filling column 80 holds or wraps the row
    // just as text does. Two tabs from column 3 fill 3 to 8 and then 9 to 16, which leaves column
    // 17.
    const std::vector<TabCase> cases = {
        {1, "\tx", 0, 1, 10, 0},   // blanks 1..8, x in 9
        {8, "\tx", 0, 1, 10, 0},   // a single blank on column 8
        {9, "\tx", 0, 1, 18, 0},   // x in 17
        {70, "\tx", 0, 1, 74, 0},  // x in 73
        {73, "\tx", 0, 2, 2, 0},   // blanks 73..80, the row ends, x on the next row
        {80, "\tx", 0, 2, 2, 0},  {80, "\t", 0, 1, 80, 1},  // last byte without line end: the hold
        {73, "\t", 1, 2, 1, 0},  // the wrap is the line end: one new line only
        {3, "\t\t", 0, 1, 17, 0},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.startColumn) + " " + std::to_string(std::strlen(c.text)));
        SetUp();
        placeAt(1, c.startColumn);
        printText(c.text, LineEnd(c.endLine));
        expectPosition(c.row, c.column);
        EXPECT_EQ(page().pendingNewLine, c.pending);
        // Both rows are read because some entries wrap. Only blanks and x may appear, so a tab
        // that drew its own glyph would show here.
        std::string all = row(1) + row(2);
        EXPECT_EQ(all.find_first_not_of(" x"), std::string::npos) << all;
    }
}

TEST_F(ScreenTest, LineBreakCodes) {
    // Codes 13 and 10 each end a line by themselves. The pair is not joined into one break, which
    // is why row 4 stays empty between C and D.
    printText("A\rB\nC\r\nD", LINE_OPEN);
    EXPECT_EQ(row(1), "A");
    EXPECT_EQ(row(2), "B");
    EXPECT_EQ(row(3), "C");
    EXPECT_EQ(row(4), "");
    EXPECT_EQ(row(5), "D");
    expectPosition(5, 2);

    // A code 13 at the end of a line-ended text is a line break of its own.
    printText("E\r", LINE_END);
    // E follows D on row 5, the code 13 moves to row 6 and the line end to row 7. The two do not
    // merge as a full row's wrap and its line end do.
    expectPosition(7, 1);

    placeAt(9, 30);
    printText("\v", LINE_OPEN);
    expectPosition(1, 1);
    // Code 11 goes to column 1 of topRow, not of the page, so with topRow 4 the F lands on row 4.
    page().topRow = 4;
    placeAt(9, 30);
    printText("\vF", LINE_OPEN);
    expectPosition(4, 2);
    EXPECT_EQ(row(4), "F");

    page().topRow = 1;
    placeAt(12, 40);
    // Code 12 clears the whole page, row 30 included although it lies outside the region, and
    // homes the position. G is wiped and H starts row 1.
    printText("G\fH", LINE_OPEN);
    EXPECT_EQ(row(1), "H");
    for (int r = 2; r <= 30; r++) EXPECT_EQ(row(r), "") << r;
    expectPosition(1, 2);
}

TEST_F(ScreenTest, CursorMovementCodes) {
    struct MoveCase {
        char code;
        int row, column;
        int expectedRow, expectedColumn;
    };
    // Codes 28 to 31 move right, left, up and down. Inside rows 1 to 29, right and left run on
    // over the row ends: right from 1,80 gives 2,1 and left from 2,1 gives 1,80. The corners 1,1
    // and 29,80 stop them. Row 30 is outside the region, so a move that starts there stays there,
    // and up and down have no effect.
    const std::vector<MoveCase> cases = {
        {28, 1, 5, 1, 6},   {28, 1, 80, 2, 1},    {28, 29, 79, 29, 80}, {28, 29, 80, 29, 80},
        {28, 30, 5, 30, 6}, {28, 30, 80, 30, 80}, {29, 1, 5, 1, 4},     {29, 2, 1, 1, 80},
        {29, 1, 1, 1, 1},   {29, 29, 1, 28, 80},  {29, 30, 1, 30, 1},   {29, 30, 9, 30, 8},
        {30, 5, 3, 4, 3},   {30, 1, 3, 1, 3},     {30, 29, 3, 28, 3},   {30, 30, 3, 30, 3},
        {31, 5, 3, 6, 3},   {31, 28, 3, 29, 3},   {31, 29, 3, 29, 3},   {31, 30, 3, 30, 3},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " at " + std::to_string(c.row) + "," +
                     std::to_string(c.column));
        // No SetUp is needed between these entries: the moves draw nothing and leave no hold, so
        // setting the position is enough.
        placeAt(c.row, c.column);
        printText(std::string(1, c.code), LINE_OPEN);
        expectPosition(c.expectedRow, c.expectedColumn);
        EXPECT_EQ(page().pendingNewLine, 0);
    }
    EXPECT_TRUE(everyPixelIs(0));

    // A region that starts below the print position: left from column 1 of
    // row 1 must stay on the page.
    page().topRow = 30;
    page().bottomRow = 30;
    placeAt(1, 1);
    // A step to row 0 would put the Z at (0 - 1) * 16 * 640 bytes, ahead of the start of the
    // pixels.
    printText(std::string(1, char(29)) + "Z", LINE_OPEN);
    expectPosition(1, 2);
    EXPECT_EQ(row(1), "Z");
}

TEST_F(ScreenTest, OtherControlCodesAreDrawnAsGlyphs) {
    // The length is given because the string would otherwise end at the zero byte. Code 0 has an
    // empty glyph but still takes a cell, so it reads back as a blank and B stands in column 3.
    printText(std::string("A\0B", 3), LINE_OPEN);
    EXPECT_EQ(row(1), "A B");
    expectPosition(1, 4);

    // Codes 8 and 14 lie on either side of 9 to 13, which act on the position or the page, and 27
    // lies just below the cursor codes 28 to 31. The edges of both ranges are covered that way.
    const std::string glyphs = "\x01\x08\x0e\x1b\x7f\xb0\xe1";
    placeAt(2, 1);
    printText(glyphs, LINE_OPEN);
    EXPECT_EQ(row(2), glyphs);

    // Code 0 overwrites what was in its cell with the background.
    placeAt(2, 1);
    printText(std::string(1, '\0'), LINE_OPEN);
    EXPECT_EQ(row(2), " " + glyphs.substr(1));
}

TEST_F(ScreenTest, ClearScreenFillsEveryPixelAndHomesThePosition) {
    std::memset(page().pixels, 9, page().pixelBytes);
    page().background = 2;
    page().pendingNewLine = 1;
    placeAt(30, 80);
    clearScreen();
    EXPECT_TRUE(everyPixelIs(2));
    expectPosition(1, 1);
    // clearScreen changes the pixels and the position but leaves pendingNewLine alone, so a hold
    // from before the clear is still set.
    EXPECT_EQ(page().pendingNewLine, 1);

    page().topRow = 30;
    placeAt(5, 5);
    clearScreen();
    expectPosition(30, 1);
}

TEST_F(ScreenTest, Mode12OnAMode12PageKeepsItAll) {
    printText("keep me", LINE_OPEN);
    ScreenPage* before = textScreen.screenPage;
    placeAt(7, 9);
    // setScreenMode runs below with this lock held. A std::mutex cannot be locked twice by one
    // thread, so asking for the mode already shown must not take pageLock.
    std::lock_guard<std::mutex> lock(textScreen.pageLock);
    // This first take discards the changes marked by the fixture and the print, so the take after
    // setScreenMode reports on that call alone.
    takePageChanges();
    setScreenMode(12);
    EXPECT_EQ(textScreen.screenPage, before);
    EXPECT_EQ(row(1), "keep me");
    expectPosition(7, 9);
    EXPECT_FALSE(takePageChanges().any);
}

TEST_F(ScreenTest, ModeChangeMarksTheWholeNewPageChanged) {
    resetTextScreenForTests();
    setScreenMode(0);
    ScreenPage* textPage = textScreen.screenPage;
    setScreenMode(12);
    EXPECT_NE(textScreen.screenPage, textPage);
    EXPECT_EQ(textScreen.targetPage, textScreen.screenPage);
    std::lock_guard<std::mutex> lock(textScreen.pageLock);
    // Taking the changes also clears them, so the second call finds none.
    const PageChanges changes = takePageChanges();
    EXPECT_TRUE(changes.whole);
    EXPECT_FALSE(takePageChanges().any);
}

TEST_F(ScreenTest, BlockCursorInvertsAndRestoresTheCell) {
    printText("AB", LINE_OPEN);
    const std::vector<uint8_t> before(page().pixels, page().pixels + page().pixelBytes);
    placeAt(1, 2);
    // Inverting a cell twice gives back its pixels, so no saved copy of the cell is needed. The
    // call works on the print position, which must therefore be back on the same cell for the
    // second call.
    invertCellAtPrintPosition();
    EXPECT_FALSE(cellInverted(page(), 1, 1));
    EXPECT_TRUE(cellInverted(page(), 1, 2));
    EXPECT_EQ(row(1), "AB");
    placeAt(1, 3);
    invertCellAtPrintPosition();
    EXPECT_TRUE(cellInverted(page(), 1, 3));
    EXPECT_EQ(row(1), "AB");  // an inverted blank still reads as a blank
    invertCellAtPrintPosition();
    placeAt(1, 2);
    invertCellAtPrintPosition();
    // The whole page is compared, so a pixel changed in a neighbouring cell would show as well.
    EXPECT_EQ(std::vector<uint8_t>(page().pixels, page().pixels + page().pixelBytes), before);
    EXPECT_FALSE(cellInverted(page(), 1, 2));
}

TEST_F(ScreenTest, PageCopiesAreIndependent) {
    printText("original", LINE_OPEN);
    placeAt(4, 6);
    ScreenPage copy;
    ASSERT_TRUE(copyPage(copy, page()));
    EXPECT_NE(copy.pixels, page().pixels);
    EXPECT_NE(copy.palette, page().palette);
    EXPECT_EQ(copy.printRow, 4);
    EXPECT_EQ(copy.printColumn, 6);
    EXPECT_EQ(pageRowText(copy, 1), "original");
    EXPECT_EQ(std::memcmp(copy.palette, page().palette, PALETTE_ENTRIES * sizeof(uint32_t)), 0);

    // Printing into the copy leaves the shown page alone until it is copied back.
    textScreen.targetPage = &copy;
    placeAt(1, 1);
    // placeAt sets the shown page's position only. The copy has a print position of its own, taken
    // over as 4,6, and must be homed by its fields.
    copy.printRow = 1;
    copy.printColumn = 1;
    printText("scratch!", LINE_OPEN);
    textScreen.targetPage = textScreen.screenPage;
    EXPECT_EQ(row(1), "original");
    copyPagePixels(page(), copy);
    EXPECT_EQ(row(1), "scratch!");

    releasePage(copy);
    EXPECT_EQ(copy.pixels, nullptr);
    EXPECT_EQ(copy.palette, nullptr);

    ScreenPage unknown;
    // createPage does not know mode 13. It reports that by false and leaves both pointers null, so
    // there is nothing for the caller to release.
    EXPECT_FALSE(createPage(unknown, 13));
    EXPECT_EQ(unknown.pixels, nullptr);
    EXPECT_EQ(unknown.palette, nullptr);
}

}  // namespace

// A page that owns its storage is handed over, never duplicated: after a
// move the source holds nothing that a release could free a second time.
TEST_F(ScreenTest, APageIsMovedNotCopied) {
    // The build stops here if ScreenPage ever becomes copyable, since a plain copy of its pointers
    // would leave two pages owning the same storage.
    static_assert(!std::is_copy_constructible_v<ScreenPage>);
    static_assert(!std::is_copy_assignable_v<ScreenPage>);
    ScreenPage copy;
    ASSERT_TRUE(copyPage(copy, page()));
    // The addresses are noted before the move, as the source's pointers are null afterwards.
    // Finding the same addresses in the target shows that the storage was handed over and not
    // allocated anew.
    uint8_t* const pixels = copy.pixels;
    uint32_t* const palette = copy.palette;
    ScreenPage moved(std::move(copy));
    EXPECT_EQ(moved.pixels, pixels);
    EXPECT_EQ(moved.palette, palette);
    EXPECT_EQ(moved.pixelBytes, 640u * 480u);
    EXPECT_EQ(moved.width, 640);
    EXPECT_EQ(copy.pixels, nullptr);
    EXPECT_EQ(copy.palette, nullptr);
    EXPECT_EQ(copy.pixelBytes, 0u);
    ScreenPage assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.pixels, pixels);
    EXPECT_EQ(moved.pixels, nullptr);
    // After both moves this page is the one owner left, so one release covers all three.
    releasePage(assigned);
}

// A key's text as the front ends get it, to the bytes the page shows. Each
// row: the text, then the screen byte of each character decoded in turn.
TEST(ScreenCharactersTest, KeyTextsDecodeToTheirScreenBytes) {
    const struct {
        const char* text;
        std::vector<int> bytes;
    } cases[] = {
        {"a", {'a'}},
        {"\xC3\xA9", {0x82}},               // é, a glyph of the upper half
        {"\xE2\x96\x91", {0xB0}},           // light shade, three bytes
        {"\xC2\xA0", {0xFF}},               // no-break space, the last glyph
        {"\xC3\x80", {0xC0}},               // À: no glyph, its Latin-1 byte
        {"\xE4\xB8\x80", {-1}},             // no glyph, above Latin-1
        {"\xF0\x9F\x8E\xB9", {-1}},         // four bytes, above the BMP
        {"\xC3", {0xC3}},                   // cut short at the end
        {"\xC3\x41", {0xC3, 'A'}},          // not followed by a continuation
        {"\xF8\x80", {0xF8, 0x80}},         // no lead byte at all
        {"\xC0\xAF", {0xC0, 0xAF}},         // an overlong "/": two bytes
        {"\xE2\x82\xA7\x62", {0x9E, 'b'}},  // peseta sign, then more
    };
    for (const auto& c : cases) {
        std::vector<int> bytes;
        const char* text = c.text;
        for (uint32_t character = nextUtf8Character(text); character != 0;
             character = nextUtf8Character(text))
            bytes.push_back(screenByteOfCharacter(character));
        EXPECT_EQ(bytes, c.bytes) << "text " << ::testing::PrintToString(std::string(c.text));
    }
}
