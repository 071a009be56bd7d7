// Frames and the ring between the frame builder (timing thread) and the
// display callback (main thread). The builder alone allocates, fills, moves
// and frees frame buffers and advances newestFrame and oldestFrame; the
// display alone sets the released and drawn flags.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int FRAME_SLOTS = 64;
constexpr int KEPT_FRAMES = 4;
constexpr int FRAME_SLOT_BUSY_EXIT = 9090;

struct Frame {
    // Written by the builder before it publishes the slot through newestFrame
    // (release); read by the display after loading newestFrame (acquire).
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t byteSize = 0;
    // Set by the display (release) once it no longer needs the frame; read by
    // the builder (acquire) before it frees or reuses the buffer; cleared by
    // the builder before the slot is published again.
    std::atomic<uint8_t> released{0};
    // Set by the display when it has drawn the frame (seq_cst); read by the
    // display and by the timing thread, which builds no new frame while the
    // newest is not drawn (seq_cst, see frameBuildDeferred). Cleared by the
    // builder before the slot is published again.
    std::atomic<uint8_t> drawn{0};
};

struct FrameRing {
    Frame slots[FRAME_SLOTS + 1];  // slot 0 is never used
    // Written by the builder (release), read by the display (acquire).
    std::atomic<int32_t> newestFrame{0};
    std::atomic<int32_t> oldestFrame{0};
};

extern FrameRing frameRing;

// Set by the timing thread when a changed page has to wait: the ring was full
// (buildFrame) or the newest frame is not drawn yet (buildWhenShown); taken
// by showFrame (main thread), which then wakes the timing thread once it has
// released or drawn frames. seq_cst store and exchange.
extern std::atomic<uint8_t> frameBuildDeferred;

int32_t successorSlot(int32_t slot);
int32_t predecessorSlot(int32_t slot);

// Frees every buffer and zeroes every slot and both ends of the ring.
void emptyFrameRing();
// Builds a frame from screenPage when it changed since the last frame and
// tells the window that a frame is ready. Timing thread only.
void buildFrame();

// Display side (main thread): showFrame and the window's reports are
// declared in console/window_events.h.
extern int32_t windowWidth;
extern int32_t windowHeight;
extern bool reshapeSeen;

// Frees the builder's snapshots as well as the ring. For tests.
void resetFrameBuilderForTests();
