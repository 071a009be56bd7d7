// The frame builder and the display against a real page: when frames are
// built, how the ring fills and drains, and what the display draws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "console/display/frame_ring.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "console/window_events.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"

namespace {

class FrameRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetConsoleForTests();
        windowWidth = 640;
        windowHeight = 400;
        reshapeSeen = false;
        setScreenMode(12);
    }
    void TearDown() override { resetConsoleForTests(); }

    static int32_t newest() { return frameRing.newestFrame.load(); }
    static ScreenPage& page() { return *textScreen.screenPage; }
    // Draws a frame the way the window does: reshape first, then draw.
    static void showAtFrameSize() {
        showFrame();
        if (!fakePlatform.reshapeRequests.empty()) {
            auto [width, height] = fakePlatform.reshapeRequests.back();
            onReshape(width, height);
        }
        showFrame();
    }
};

TEST_F(FrameRingTest, AnUnchangedPageBuildsExactlyOneFrame) {
    buildFrame();
    EXPECT_EQ(newest(), 1);
    EXPECT_EQ(frameRing.oldestFrame.load(), 1);
    buildFrame();
    buildFrame();
    EXPECT_EQ(newest(), 1);
}

TEST_F(FrameRingTest, PixelsAndTheFirstSixteenPaletteEntriesBuildNewFrames) {
    buildFrame();
    page().pixels[640 * 479 + 639] = 15;
    buildFrame();
    EXPECT_EQ(newest(), 2);
    EXPECT_EQ(frameRing.slots[2].pixels[640 * 479 + 639], 0xFFFFFFFFu);
    EXPECT_EQ(frameRing.slots[2].pixels[0], 0xFF000000u);

    page().palette[3] = 0xFF123456u;
    buildFrame();
    EXPECT_EQ(newest(), 3);

    page().palette[16] = 0xFF654321u;
    page().palette[255] = 0xFF654321u;
    buildFrame();
    EXPECT_EQ(newest(), 3);
}

TEST_F(FrameRingTest, ANewPageAlwaysBuildsAFrameEvenWhenItEqualsTheLastOne) {
    buildFrame();
    resetTextScreenForTests();
    setScreenMode(12);  // the same blank page again
    buildFrame();
    EXPECT_EQ(newest(), 2);
}

TEST_F(FrameRingTest, TheStartUpTextPageGivesABlackFrameOf640By400) {
    resetTextScreenForTests();
    setScreenMode(0);
    buildFrame();
    const Frame& frame = frameRing.slots[newest()];
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 400);
    EXPECT_EQ(frame.pixels[640 * 400 - 1], 0xFF000000u);
    setScreenMode(12);
    buildFrame();
    EXPECT_EQ(frameRing.slots[newest()].height, 480);
}

TEST_F(FrameRingTest, AFullRingStopsBuildingUntilTheDisplayReleasesFrames) {
    for (int i = 0; i < FRAME_SLOTS + 6; ++i) {
        page().pixels[i] = uint8_t(1 + i % 14);
        buildFrame();
    }
    EXPECT_EQ(newest(), FRAME_SLOTS);
    EXPECT_EQ(frameRing.oldestFrame.load(), 1);

    showAtFrameSize();  // releases every frame but the newest
    page().pixels[1000] = 7;
    buildFrame();
    EXPECT_EQ(newest(), 1);
    // Only the newest KEPT_FRAMES slots (and the new one) still hold buffers.
    int held = 0;
    for (int slot = 1; slot <= FRAME_SLOTS; ++slot) held += frameRing.slots[slot].pixels != nullptr;
    EXPECT_EQ(held, KEPT_FRAMES);
}

TEST_F(FrameRingTest, ReleasedBuffersOfTheSameSizeAreReused) {
    buildFrame();
    showAtFrameSize();
    page().pixels[5] = 2;
    buildFrame();
    uint32_t* second = frameRing.slots[2].pixels;
    showFrame();  // releases frame 1
    page().pixels[6] = 2;
    buildFrame();
    // Frame 1's buffer moved to slot 3; no new allocation for a steady size.
    EXPECT_EQ(frameRing.slots[1].pixels, nullptr);
    EXPECT_NE(frameRing.slots[3].pixels, nullptr);
    EXPECT_NE(frameRing.slots[3].pixels, second);
}

TEST_F(FrameRingTest, TheDisplayLocksTheWindowToTheFrameAndDrawsEachFrameOnce) {
    showFrame();  // no frame yet
    EXPECT_EQ(fakePlatform.framesDrawn, 0);

    buildFrame();
    showFrame();
    ASSERT_EQ(fakePlatform.reshapeRequests.size(), 1u);
    EXPECT_EQ(fakePlatform.reshapeRequests[0], std::make_pair(640, 480));
    EXPECT_EQ(fakePlatform.framesDrawn, 0);

    // Once the window has the frame's size the frame is drawn once.
    onReshape(640, 480);
    for (int i = 0; i < 10; ++i) showFrame();
    const int drawsAfterReshape = fakePlatform.framesDrawn;
    EXPECT_EQ(drawsAfterReshape, 1);
    EXPECT_EQ(fakePlatform.swaps, 1);
    EXPECT_EQ(fakePlatform.lastDrawnWidth, 640);
    EXPECT_EQ(fakePlatform.lastDrawnHeight, 480);

    // A new frame is drawn exactly once.
    page().pixels[0] = 4;
    buildFrame();
    for (int i = 0; i < 10; ++i) showFrame();
    EXPECT_EQ(fakePlatform.framesDrawn, drawsAfterReshape + 1);

    // A maximised window is set back at the next redraw, without drawing.
    onReshape(1280, 1000);
    showFrame();
    EXPECT_EQ(fakePlatform.reshapeRequests.back(), std::make_pair(640, 480));
    EXPECT_EQ(fakePlatform.framesDrawn, drawsAfterReshape + 1);

    // An uncovered window gets the newest frame again.
    onReshape(640, 480);
    for (int i = 0; i < 10; ++i) showFrame();
    const int drawsBeforeExpose = fakePlatform.framesDrawn;
    onWindowExposed();
    showFrame();
    EXPECT_EQ(fakePlatform.framesDrawn, drawsBeforeExpose + 1);
}

TEST_F(FrameRingTest, TheDisplayHasWorkExactlyWhenShowFrameWouldDraw) {
    EXPECT_FALSE(displayHasWork());
    buildFrame();
    EXPECT_TRUE(displayHasWork());
    showAtFrameSize();
    while (displayHasWork()) showFrame();
    const int draws = fakePlatform.framesDrawn;
    showFrame();
    EXPECT_EQ(fakePlatform.framesDrawn, draws);

    page().pixels[0] = 3;
    buildFrame();
    EXPECT_TRUE(displayHasWork());
    showFrame();
    EXPECT_FALSE(displayHasWork());
    onWindowExposed();
    EXPECT_TRUE(displayHasWork());
}

TEST_F(FrameRingTest, WhileSuspendedFramesAreDrawnButNotShown) {
    buildFrame();
    showAtFrameSize();
    for (int i = 0; i < 10; ++i) showFrame();
    const int draws = fakePlatform.framesDrawn;
    const int swaps = fakePlatform.swaps;
    suspended.store(1);
    page().pixels[0] = 9;
    buildFrame();
    showFrame();
    EXPECT_EQ(fakePlatform.framesDrawn, draws + 1);
    EXPECT_EQ(fakePlatform.swaps, swaps);
    suspended.store(0);
    page().pixels[0] = 10;
    buildFrame();
    showFrame();
    EXPECT_EQ(fakePlatform.swaps, swaps + 1);
}

// Builder, display and printing on three threads, as in the running program.
// Its worth is in the ThreadSanitizer build: no report may come from it.
TEST_F(FrameRingTest, BuilderDisplayAndPrintingRunTogether) {
    onReshape(640, 480);
    threadsStarted.store(1);
    std::atomic<bool> done{false};
    std::thread builder([&] {
        while (!done.load()) buildFrame();
    });
    std::thread display([&] {
        while (!done.load()) showFrame();
    });
    // Print until the builder has caught the page changing a few times.
    for (int i = 0; newest() < 5 && i < 200000; ++i)
        printText("The quick brown fox jumps over the lazy dog. ",
                  i % 3 == 0 ? LINE_END : LINE_OPEN);
    done.store(true);
    builder.join();
    display.join();
    EXPECT_GE(newest(), 5);
}

// Whether the newest frame shows the page as it is now, pixel for pixel.
bool newestFrameShowsThePage() {
    std::lock_guard<std::mutex> lock(textScreen.pageLock);
    const ScreenPage& page = *textScreen.screenPage;
    const int32_t newest = frameRing.newestFrame.load(std::memory_order_acquire);
    if (newest == 0) return false;
    const Frame& frame = frameRing.slots[newest];
    if (frame.width != page.width || frame.height != page.height) return false;
    for (size_t i = 0; i < size_t(page.width) * size_t(page.height); ++i)
        if (frame.pixels[i] != page.palette[page.pixels[i]]) return false;
    return true;
}

bool newestFrameShowsThePageWithinFiveSeconds() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!newestFrameShowsThePage()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The builder loop of the timing thread, blocking on its wake word between
// builds, with a display that draws whatever it is given unless it is held
// (a window that is not redrawn). Single prints, each of which must wake the
// builder; bursts; and a burst that fills the ring while the display is
// held: the newest frame must always end up showing the last page.
TEST_F(FrameRingTest, TheBlockedBuilderWakesOnAPrintAndShowsTheLastPageOfABurst) {
    onReshape(640, 480);
    threadsStarted.store(1);
    std::atomic<bool> done{false};
    std::atomic<bool> displayHeld{false};
    std::thread builder([&] {
        for (;;) {
            const uint32_t seen = wakeSnapshot(timingWake);
            if (done.load()) return;
            if (textScreen.autoDisplay.load(std::memory_order_acquire)) buildFrame();
            waitForWake(timingWake, seen);
        }
    });
    std::thread display([&] {
        while (!done.load()) {
            if (!displayHeld.load() && displayHasWork())
                showFrame();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int printed = 0;
    auto printGlyph = [&printed] {
        printText(std::string(1, char('!' + printed * 7 % 90)),
                  printed % 97 == 96 ? LINE_END : LINE_OPEN);
        ++printed;
    };

    // The threads are joined at the end whatever happens: a failure ends
    // the checks, not the test.
    [&] {
        for (int glyph = 0; glyph < 20; ++glyph) {
            printGlyph();
            ASSERT_TRUE(newestFrameShowsThePageWithinFiveSeconds()) << "after glyph " << glyph;
        }
        for (int burst = 0; burst < 3; ++burst) {
            for (int glyph = 0; glyph < 1000; ++glyph) printGlyph();
            ASSERT_TRUE(newestFrameShowsThePageWithinFiveSeconds()) << "after burst " << burst;
        }

        displayHeld.store(true);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frameBuildDeferred.load() == 0 && std::chrono::steady_clock::now() < giveUp)
            printGlyph();
        ASSERT_NE(frameBuildDeferred.load(), 0) << "the ring never filled";
        for (int glyph = 0; glyph < 10; ++glyph) printGlyph();
        EXPECT_FALSE(newestFrameShowsThePage()) << "a full ring took a frame";
        displayHeld.store(false);
        EXPECT_TRUE(newestFrameShowsThePageWithinFiveSeconds()) << "after the ring drained";
    }();

    done.store(true);
    signalWake(timingWake);
    builder.join();
    display.join();
}

}  // namespace
