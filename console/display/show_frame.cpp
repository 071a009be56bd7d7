// The display side of the frame ring: when the window asks, draws the newest
// frame once at the top left of the window, keeps the window's client area at
// the frame's size, and releases the frames it has overtaken. Main thread
// only; the drawing itself goes through the platform layer.
#include <cstdint>

#include "console/display/frame_ring.h"
#include "console/runcontrol/run_control.h"
#include "console/window_events.h"
#include "platform/platform.h"

// Client size last reported by the window and whether a reshape or an expose
// came since the last draw. Main thread only.
int32_t windowWidth = 640;
int32_t windowHeight = 400;
bool reshapeSeen = false;

namespace {

// Marks every frame older than the newest as no longer needed.
void releaseOvertakenFrames() {
    const int32_t newest = frameRing.newestFrame.load(std::memory_order_acquire);
    int32_t slot = frameRing.oldestFrame.load(std::memory_order_acquire);
    while (slot != newest && slot != 0) {
        frameRing.slots[slot].released.store(1, std::memory_order_release);
        slot = successorSlot(slot);
    }
    // A page change waited for room in the ring or for this frame to be
    // drawn: it can be built now.
    if (frameBuildDeferred.exchange(0, std::memory_order_seq_cst) != 0) signalWake(timingWake);
}

// Whether the frame is to be drawn: it is new, or the window asked for a
// redraw after a reshape or an expose.
bool needsDrawing(const Frame& frame) {
    return !frame.drawn.load(std::memory_order_relaxed) || reshapeSeen;
}

}  // namespace

void showFrame() {
    if (frameRing.oldestFrame.load(std::memory_order_acquire) == 0) return;
    releaseOvertakenFrames();

    const int32_t newest = frameRing.newestFrame.load(std::memory_order_acquire);
    Frame& frame = frameRing.slots[newest];
    if (!needsDrawing(frame)) return;
    reshapeSeen = false;

    // The window is not yet the frame's size: ask for it and draw nothing.
    // The window reports the new size as a reshape, which brings the next
    // look.
    if (frame.width != windowWidth || frame.height != windowHeight) {
        platformReshapeWindow(frame.width, frame.height);
        return;
    }

    frame.drawn.store(1, std::memory_order_seq_cst);
    platformDrawFrame(frame.pixels, frame.width, frame.height, windowWidth, windowHeight);
    releaseOvertakenFrames();
    // While paused the frame is drawn but not shown: the picture freezes.
    if (suspended.load(std::memory_order_acquire) == 0) platformSwapBuffers();
}

bool displayHasWork() {
    if (frameRing.oldestFrame.load(std::memory_order_acquire) == 0) return false;
    return needsDrawing(frameRing.slots[frameRing.newestFrame.load(std::memory_order_acquire)]);
}

bool newestFrameSize(int& width, int& height) {
    const int32_t newest = frameRing.newestFrame.load(std::memory_order_acquire);
    if (newest == 0) return false;
    width = frameRing.slots[newest].width;
    height = frameRing.slots[newest].height;
    return true;
}

void onReshape(int width, int height) {
    windowWidth = width;
    windowHeight = height;
    reshapeSeen = true;
}

void onWindowExposed() { reshapeSeen = true; }

void onWindowCloseRequested() { requestWindowClose(); }
