// The display side of the frame ring: on every redraw request draws the
// newest frame once, 1:1 at the top left of the window, keeps the window's
// client area at the frame's size, and releases the frames it has overtaken.
// Main thread only; the drawing itself goes through the platform layer.
#include <cstdint>

#include "console/display/frame_ring.h"
#include "console/runcontrol/run_control.h"
#include "platform/platform.h"

// Client size last reported by the window and whether a reshape or an expose
// came since the last draw. Main thread only.
int32_t windowWidth = 640;
int32_t windowHeight = 400;
bool reshapeSeen = false;

namespace {

// The GL driver may still hold the drawable's old size for the first draw
// after the window changed (Mesa shows it shifted by the size difference), so
// the newest frame is drawn again on a few redraws after a reshape or an
// expose. Main thread only.
constexpr int REDRAWS_AFTER_RESHAPE = 3;
int redrawsPending = 0;

// Marks every frame older than the newest as no longer needed.
void releaseOvertakenFrames() {
    const int32_t newest = frameRing.newestFrame.load(std::memory_order_acquire);
    int32_t slot = frameRing.oldestFrame.load(std::memory_order_acquire);
    while (slot != newest && slot != 0) {
        frameRing.slots[slot].released.store(1, std::memory_order_release);
        slot = successorSlot(slot);
    }
}

// A redraw owed after a reshape counts only once it reaches the screen, so
// it waits while the picture is frozen by a pause.
bool redrawOwed() { return redrawsPending > 0 && suspended.load(std::memory_order_acquire) == 0; }

// Whether the frame is to be drawn: it is new, or a redraw is owed to the
// window after a reshape or an expose.
bool needsDrawing(const Frame& frame) {
    return !frame.drawn.load(std::memory_order_relaxed) || reshapeSeen || redrawOwed();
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
    // No redraw is posted here: the event loop would run the display again
    // at once and spin until the window manager answers; the reshape itself
    // and the redraw timer bring the next look.
    if (frame.width != windowWidth || frame.height != windowHeight) {
        platformReshapeWindow(frame.width, frame.height);
        return;
    }

    frame.drawn.store(1, std::memory_order_relaxed);
    platformDrawFrame(frame.pixels, frame.width, frame.height, windowWidth, windowHeight);
    releaseOvertakenFrames();
    // While paused the frame goes to the back buffer only: the picture freezes.
    if (suspended.load(std::memory_order_acquire) == 0) {
        platformSwapBuffers();
        // The owed redraws follow at once rather than a redraw period later:
        // the picture is right as soon as the driver has taken the new size.
        if (redrawsPending > 0 && --redrawsPending > 0) platformPostRedisplay();
    }
}

bool displayHasWork() {
    if (frameRing.oldestFrame.load(std::memory_order_acquire) == 0) return false;
    return needsDrawing(frameRing.slots[frameRing.newestFrame.load(std::memory_order_acquire)]);
}

void onReshape(int width, int height) {
    windowWidth = width;
    windowHeight = height;
    reshapeSeen = true;
    redrawsPending = REDRAWS_AFTER_RESHAPE;
}

void onWindowExposed() {
    reshapeSeen = true;
    redrawsPending = REDRAWS_AFTER_RESHAPE;
}
