// The frame builder: turns the shown page (palette indices plus a palette)
// into a finished 32-bit image whenever the page has changed, and hands it to
// the display through the ring of frame slots. Runs on the timing thread each
// time the page changes; a burst of changes that comes while it builds is
// taken into the next frame, so the newest page always reaches the window.
#include "console/display/frame_ring.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "console/critical/critical_error.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "platform/platform.h"

FrameRing frameRing;
std::atomic<uint8_t> frameBuildDeferred{0};

namespace {

// The page pixels and palette last turned into a frame. Builder only.
uint8_t* pixelSnapshot = nullptr;
size_t pixelSnapshotBytes = 0;
uint32_t paletteSnapshot[PALETTE_ENTRIES];

bool isKeptSlot(int32_t slot, int32_t newest) {
    int32_t kept = newest;
    for (int i = 0; i < KEPT_FRAMES; ++i) {
        if (slot == kept) return true;
        kept = predecessorSlot(kept);
    }
    return false;
}

void freeSlotBuffer(Frame& frame) {
    std::free(frame.pixels);
    frame.pixels = nullptr;
}

// Grants a pending pause request of setScreenMode, which waits on the word.
void grantPauseRequest() {
    uint32_t requested = 1;
    if (textScreen.displayPause.compare_exchange_strong(requested, 2, std::memory_order_acq_rel))
        textScreen.displayPause.notify_all();
}

// Frees the buffers of frames the display has released, oldest first, but
// never those of the newest KEPT_FRAMES slots.
void freeReleasedFrames() {
    int32_t oldest = frameRing.oldestFrame.load(std::memory_order_relaxed);
    if (oldest == 0) return;
    const int32_t newest = frameRing.newestFrame.load(std::memory_order_relaxed);
    while (!isKeptSlot(oldest, newest) &&
           frameRing.slots[oldest].released.load(std::memory_order_acquire)) {
        freeSlotBuffer(frameRing.slots[oldest]);
        oldest = successorSlot(oldest);
    }
    frameRing.oldestFrame.store(oldest, std::memory_order_release);
}

// Gives the pixel snapshot the page's byte count. Returns whether it had to
// be replaced: a snapshot of another size says nothing about the page.
bool resizePixelSnapshot(size_t bytes) {
    if (bytes == pixelSnapshotBytes) return false;
    std::free(pixelSnapshot);
    pixelSnapshot = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!pixelSnapshot) fatalOutOfMemory(ALLOCATION_FRAME);
    pixelSnapshotBytes = bytes;
    return true;
}

// Compares the shown page with the snapshots and, when they differ, takes
// the page into the snapshots. Returns whether a frame is to be built, and
// the frame's size. Holds pageLock for one compare and one copy, so the
// program thread never waits longer than that.
bool takeChangedPage(int32_t& width, int32_t& height) {
    std::lock_guard<std::mutex> lock(textScreen.pageLock);
    if (textScreen.screenPage == nullptr) return false;
    const PageView view = viewOfPage(*textScreen.screenPage);
    const PageView* page = &view;

    // The start-up text page is always blank: its frame is palette entry 0.
    const bool textPage = page->isText != 0;
    width = textPage ? page->width * GLYPH_WIDTH : page->width;
    height = textPage ? page->height * GLYPH_HEIGHT : page->height;
    const size_t pixelCount = size_t(width) * size_t(height);
    const int paletteEntries = page->bitsPerPixel >= 8 ? PALETTE_ENTRIES : 1 << page->bitsPerPixel;

    bool changed = resizePixelSnapshot(pixelCount);
    if (!textPage && !changed) changed = std::memcmp(page->pixels, pixelSnapshot, pixelCount) != 0;
    if (!changed && page->palette)
        changed =
            std::memcmp(page->palette, paletteSnapshot, sizeof(uint32_t) * paletteEntries) != 0;
    if (!changed) changed = snapshotValid.load(std::memory_order_acquire) == 0;
    if (!changed) return false;

    if (textPage)
        std::memset(pixelSnapshot, 0, pixelCount);
    else
        std::memcpy(pixelSnapshot, page->pixels, pixelCount);
    if (page->palette)
        std::memcpy(paletteSnapshot, page->palette, sizeof(uint32_t) * paletteEntries);
    return true;
}

// Finds a buffer for slot s: the oldest frame's, when the display released it
// and it has the same size, otherwise a new one.
void takeBufferForSlot(Frame& slot) {
    const int32_t oldest = frameRing.oldestFrame.load(std::memory_order_relaxed);
    const int32_t newest = frameRing.newestFrame.load(std::memory_order_relaxed);
    if (oldest != 0 && oldest != newest) {
        Frame& previous = frameRing.slots[oldest];
        if (previous.released.load(std::memory_order_acquire) &&
            previous.byteSize == slot.byteSize) {
            slot.pixels = previous.pixels;
            previous.pixels = nullptr;
            frameRing.oldestFrame.store(successorSlot(oldest), std::memory_order_release);
            return;
        }
    }
    slot.pixels = static_cast<uint32_t*>(std::malloc(size_t(slot.byteSize)));
    if (!slot.pixels) fatalOutOfMemory(ALLOCATION_FRAME);
}

// Gives slot its size, a buffer and the snapshot's pixels through the
// snapshot's palette. The conversion uses the snapshots, never the live page,
// so one frame is one consistent picture.
void fillSlot(Frame& slot, int32_t width, int32_t height) {
    if (slot.pixels) endProcess(FRAME_SLOT_BUSY_EXIT);
    slot.width = width;
    slot.height = height;
    slot.byteSize = width * height * 4;
    slot.released.store(0, std::memory_order_relaxed);
    slot.drawn.store(0, std::memory_order_relaxed);
    takeBufferForSlot(slot);
    const size_t pixelCount = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixelCount; ++i) slot.pixels[i] = paletteSnapshot[pixelSnapshot[i]];
}

}  // namespace

int32_t successorSlot(int32_t slot) { return slot >= FRAME_SLOTS ? 1 : slot + 1; }
int32_t predecessorSlot(int32_t slot) { return slot <= 1 ? FRAME_SLOTS : slot - 1; }

void emptyFrameRing() {
    for (Frame& frame : frameRing.slots) {
        freeSlotBuffer(frame);
        frame.width = frame.height = frame.byteSize = 0;
        frame.released.store(0, std::memory_order_relaxed);
        frame.drawn.store(0, std::memory_order_relaxed);
    }
    frameRing.newestFrame.store(0, std::memory_order_release);
    frameRing.oldestFrame.store(0, std::memory_order_release);
}

void buildFrame() {
    grantPauseRequest();
    if (textScreen.displayPause.load(std::memory_order_acquire) == 0) {
        freeReleasedFrames();
        const int32_t newest = frameRing.newestFrame.load(std::memory_order_relaxed);
        const int32_t slotIndex = successorSlot(newest);
        int32_t width = 0;
        int32_t height = 0;
        if (slotIndex == frameRing.oldestFrame.load(std::memory_order_relaxed)) {
            // Ring full: the display wakes this thread again once it has
            // released frames, and the page change is picked up then.
            frameBuildDeferred.store(1, std::memory_order_release);
        } else if (takeChangedPage(width, height)) {
            fillSlot(frameRing.slots[slotIndex], width, height);
            snapshotValid.store(1, std::memory_order_release);
            frameRing.newestFrame.store(slotIndex, std::memory_order_release);
            if (frameRing.oldestFrame.load(std::memory_order_relaxed) == 0)
                frameRing.oldestFrame.store(slotIndex, std::memory_order_release);
            platformFrameReady();
        }
    }
    grantPauseRequest();
}

void resetFrameBuilderForTests() {
    emptyFrameRing();
    std::free(pixelSnapshot);
    pixelSnapshot = static_cast<uint8_t*>(std::calloc(1, 1));
    pixelSnapshotBytes = 1;
    std::memset(paletteSnapshot, 0, sizeof paletteSnapshot);
    snapshotValid.store(0);
    frameBuildDeferred.store(0);
}
