// The display against a real page and the fake window: what showFrame draws
// for each kind of change, the size lock, the pause, and the page read while
// another thread prints. The fake window keeps its picture, so every test can
// hold the picture against the page converted through its palette.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "console/display/display.h"
#include "console/display/window_events.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"

namespace {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetConsoleForTests();
        setScreenMode(12);
        // The window as openConsoleWindow leaves it: at the page's size.
        onReshape(640, 480);
        showFrame();
    }
    void TearDown() override { resetConsoleForTests(); }

    static ScreenPage& page() { return *textScreen.screenPage; }
    static void placeAt(int row, int column) {
        page().printRow = int16_t(row);
        page().printColumn = int16_t(column);
    }
    // Whether the window's picture is the page through its palette.
    static bool pictureIsThePage() {
        if (fakePlatform.pictureWidth != page().width) return false;
        for (size_t i = 0; i < page().pixelBytes; ++i)
            if (fakePlatform.picture[i] != page().palette[page().pixels[i]]) return false;
        return true;
    }
    static long drawnAfter(void (*change)()) {
        const long before = fakePlatform.pixelsDrawn;
        change();
        showFrame();
        return fakePlatform.pixelsDrawn - before;
    }
};

TEST_F(DisplayTest, TheFirstLookDrawsTheWholePageAndLaterLooksOnlyWhatChanged) {
    EXPECT_EQ(fakePlatform.pixelsDrawn, 640 * 480);
    EXPECT_EQ(fakePlatform.shows, 1);
    EXPECT_TRUE(pictureIsThePage());

    // Nothing changed: nothing is converted and nothing is sent.
    EXPECT_EQ(drawnAfter([] {}), 0);
    EXPECT_EQ(fakePlatform.shows, 1);

    // What each kind of write costs the display, in page pixels.
    const struct {
        const char* what;
        void (*change)();
        long pixels;
    } cases[] = {
        {"one glyph", [] { printText("A", LINE_OPEN); }, 8 * 16},
        {"the cursor", [] { invertCellAtPrintPosition(); }, 8 * 16},
        {"three glyphs on a row", [] { printText("BCD", LINE_OPEN); }, 3 * 8 * 16},
        {"glyphs on two rows",
         [] {
             placeAt(3, 10);
             printText("x", LINE_OPEN);
             placeAt(5, 70);
             printText("yz", LINE_OPEN);
         },
         8 * 16 + 2 * 8 * 16},
        {"a scroll of the region (rows 1-29)",
         [] {
             placeAt(29, 1);
             newLine();
         },
         29 * 640 * 16},
        {"a clear", [] { clearScreen(); }, 640 * 480},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drawnAfter(c.change), c.pixels) << c.what;
        EXPECT_TRUE(pictureIsThePage()) << c.what;
    }
}

TEST_F(DisplayTest, ACopyOntoTheShownPageCostsOnlyTheCellsThatDiffer) {
    printText("HELLO", LINE_OPEN);
    showFrame();
    ScreenPage copy;
    ASSERT_TRUE(copyPage(copy, page()));
    // Printing on the copy concerns the display not.
    textScreen.targetPage = &copy;
    copy.printColumn = 4;
    printText("P!", LINE_OPEN);
    textScreen.targetPage = textScreen.screenPage;
    EXPECT_EQ(drawnAfter([] {}), 0);

    static ScreenPage* source = nullptr;
    source = &copy;
    // "LL" became "P!": at most those two cells, never the page.
    const long drawn = drawnAfter([] { copyPagePixels(page(), *source); });
    EXPECT_GT(drawn, 0);
    EXPECT_LE(drawn, 2 * 8 * 16);
    EXPECT_TRUE(pictureIsThePage());
    // The same copy again changes nothing.
    EXPECT_EQ(drawnAfter([] { copyPagePixels(page(), *source); }), 0);
    releasePage(copy);
}

TEST_F(DisplayTest, TheWindowIsHeldToThePageSizeAndDrawnWholeOnceItHasIt) {
    // The window manager maximised the window: nothing is drawn, the page's
    // size is asked for, and the changes wait.
    onReshape(1024, 552);
    printText("A", LINE_OPEN);
    const long before = fakePlatform.pixelsDrawn;
    showFrame();
    showFrame();
    EXPECT_EQ(fakePlatform.pixelsDrawn, before);
    ASSERT_FALSE(fakePlatform.reshapeRequests.empty());
    EXPECT_EQ(fakePlatform.reshapeRequests.back(), std::make_pair(640, 480));

    onReshape(640, 480);
    EXPECT_EQ(drawnAfter([] {}), 640 * 480);
    EXPECT_TRUE(pictureIsThePage());

    // An uncovering the window cannot repair itself: the whole page again.
    EXPECT_EQ(drawnAfter([] { onWindowExposed(); }), 640 * 480);
}

TEST_F(DisplayTest, ANewPageIsDrawnWholeAndTheStartUpTextPageIsBlank) {
    resetConsoleForTests();
    setScreenMode(0);
    onReshape(640, 400);
    showFrame();
    EXPECT_EQ(fakePlatform.pictureHeight, 400);
    EXPECT_EQ(fakePlatform.pixelsDrawn, 640 * 400);
    for (uint32_t pixel : fakePlatform.picture) ASSERT_EQ(pixel, 0xFF000000u);
    // The start-up page is never announced: the window opens at the size of
    // the dialogue's first page.
    EXPECT_EQ(fakePageAnnouncements.load(), 0);

    setScreenMode(12);
    EXPECT_EQ(fakePageAnnouncements.load(), 1);
    showFrame();  // the size lock asks for 640 x 480
    onReshape(640, 480);
    showFrame();
    EXPECT_EQ(fakePlatform.pictureHeight, 480);
    EXPECT_TRUE(pictureIsThePage());
}

TEST_F(DisplayTest, APauseFreezesThePictureUntilItEndsUnlessTheWindowLostIt) {
    suspended.store(1);
    printText("typed while paused", LINE_OPEN);
    clearScreen();
    printText("after", LINE_OPEN);
    const long before = fakePlatform.pixelsDrawn;
    showFrame();
    showFrame();
    EXPECT_EQ(fakePlatform.pixelsDrawn, before);

    suspended.store(0);
    showFrame();
    EXPECT_TRUE(pictureIsThePage());

    // A window that lost its picture while paused (or never had one, as
    // when the run starts paused) gets the page all the same.
    suspended.store(1);
    EXPECT_EQ(drawnAfter([] { onReshape(640, 480); }), 640 * 480);
    EXPECT_EQ(drawnAfter([] { printText("x", LINE_OPEN); }), 0);
    suspended.store(0);
}

TEST_F(DisplayTest, HeldChangesAreAnnouncedOnceOnRelease) {
    const int before = fakePageAnnouncements.load();
    holdPageChanges();
    invertCellAtPrintPosition();
    printText("AB", LINE_OPEN);
    invertCellAtPrintPosition();
    EXPECT_EQ(fakePageAnnouncements.load(), before);
    releasePageChanges();
    EXPECT_EQ(fakePageAnnouncements.load(), before + 1);
    releasePageChanges();
    EXPECT_EQ(fakePageAnnouncements.load(), before + 1);
}

// The display takes the page's changes under pageLock while the program
// thread prints, scrolls, clears and changes the mode. Run under
// ThreadSanitizer this shows that every write of the shown page and of its
// record is guarded; at the end the picture is the last page. The printing
// thread waits after each line for a look that began after it, so the
// looks come between the prints whatever the scheduler does; the display
// keeps looking meanwhile, so looks also overlap prints.
TEST_F(DisplayTest, TheDisplayDrawsWhileTheProgramPrints) {
    constexpr int LINES = 300;
    // Written by the display's loop below (release), read and waited on by
    // the printing thread (acquire): the number of looks begun and ended.
    std::atomic<long> looksBegun{0};
    std::atomic<long> looksEnded{0};
    // Written by the printing thread when it has printed its last line,
    // read by the display's loop.
    std::atomic<bool> done{false};
    std::thread program([&] {
        for (int line = 0; line < LINES; line++) {
            fitPrintItem("line");
            printText(
                "line " + std::to_string(line) + "\t" + std::string(70, char('a' + line % 26)),
                LINE_OPEN);
            printText("", LINE_END);
            if (line % 40 == 0) printText("\f", LINE_OPEN);
            invertCellAtPrintPosition();
            invertCellAtPrintPosition();
            // A look that began after this line has ended.
            const long after = looksBegun.load(std::memory_order_acquire) + 1;
            for (long ended = looksEnded.load(std::memory_order_acquire); ended < after;
                 ended = looksEnded.load(std::memory_order_acquire))
                looksEnded.wait(ended, std::memory_order_acquire);
        }
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        looksBegun.fetch_add(1, std::memory_order_release);
        showFrame();
        looksEnded.fetch_add(1, std::memory_order_release);
        looksEnded.notify_one();
    }
    program.join();
    showFrame();
    EXPECT_GE(looksEnded.load(), LINES);
    EXPECT_TRUE(pictureIsThePage());
}

}  // namespace
