// The frame builder and the display against a real page: when frames are
// built, how the ring fills and drains, and what the display draws.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "console/display/frame_ring.h"
#include "console/window_events.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "tests/support/fake_platform.h"

namespace {

class FrameRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetFakePlatform();
        resetRunControlForTests();
        resetTextScreenForTests();
        resetFrameBuilderForTests();
        windowWidth = 640;
        windowHeight = 400;
        reshapeSeen = false;
        setScreenMode(12);
    }
    void TearDown() override {
        resetFrameBuilderForTests();
        resetTextScreenForTests();
        resetRunControlForTests();
    }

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
        printText("The quick brown fox jumps over the lazy dog. ", i % 3 == 0);
    done.store(true);
    builder.join();
    display.join();
    EXPECT_GE(newest(), 5);
}

}  // namespace
