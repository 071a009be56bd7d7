// The display side of the shown page. Writers record under the page's lock
// which cells of the shown page they changed; when the window's event loop
// wakes, showFrame takes that record under the same lock and has the window
// convert just those cells through the palette into its picture, so a typed
// key costs one cell, not a page. It also keeps the window's client area at
// the page's size (the size lock) and leaves the picture as it is while the
// console is paused. Main thread only; the drawing goes through the platform.
#include <cstdint>
#include <mutex>
#include <vector>

#include "console/display/display.h"
#include "console/display/window_events.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "platform/platform.h"

int32_t windowWidth = 640;
int32_t windowHeight = 400;
bool reshapeSeen = false;

namespace {

// The page's size in pixels: a text page counts its cells as 8 x 16 pixels.
void pixelSizeOf(const ScreenPage& page, int& width, int& height) {
    width = page.isText ? page.width * GLYPH_WIDTH : page.width;
    height = page.isText ? page.height * GLYPH_HEIGHT : page.height;
}

// The rectangles of the record, one per changed band; the whole page when
// the record or the window asks for it.
int rectanglesOf(const PageChanges& changes, bool whole, int width, int height,
                 PageRect* rectangles) {
    if (whole || changes.whole) {
        rectangles[0] = {0, 0, width, height};
        return 1;
    }
    int count = 0;
    const int bands = (height + GLYPH_HEIGHT - 1) / GLYPH_HEIGHT;
    const int last = changes.lastBand < bands ? changes.lastBand : bands - 1;
    for (int band = changes.firstBand; band <= last; ++band) {
        const int left = changes.left[band];
        const int right = changes.right[band] < width ? changes.right[band] : width;
        if (left >= right) continue;
        rectangles[count++] = {left, band * GLYPH_HEIGHT, right - left, GLYPH_HEIGHT};
    }
    return count;
}

// One look at the page: draws what changed when the window has the page's
// size and returns true; otherwise asks the window for the page's size, draws
// nothing and returns false. The record of changes stays until it is drawn.
bool drawChanges() {
    int width = 0;
    int height = 0;
    bool drawn = false;
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        const ScreenPage* page = textScreen.screenPage;
        if (page == nullptr) return true;
        pixelSizeOf(*page, width, height);
        if (width == windowWidth && height == windowHeight) {
            PageRect rectangles[MAX_PAGE_BANDS];
            const int count =
                rectanglesOf(takePageChanges(), reshapeSeen, width, height, rectangles);
            reshapeSeen = false;
            if (count > 0) {
                const PageImage image{page->pixels, page->palette, width, height,
                                      page->isText != 0};
                platformDrawPage(image, rectangles, count);
                drawn = true;
            }
        }
    }
    if (width != windowWidth || height != windowHeight) {
        platformReshapeWindow(width, height);
        return false;
    }
    if (drawn) platformShowDrawn();
    return true;
}

}  // namespace

void showFrame() {
    // While paused the picture stays as it was: the changes wait in the
    // record and are drawn with the first look after the pause. Only a
    // window without a picture (the first one, or one a size change took)
    // is given the page meanwhile.
    if (suspended.load(std::memory_order_acquire) != 0 && !reshapeSeen) return;
    if (textScreen.autoDisplay.load(std::memory_order_acquire) == 0) return;
    // The size lock: a window of another size is asked for the page's size.
    // A window not yet shown takes it at once and is drawn in the second
    // look; a shown one reports its new size, which brings the next call.
    if (!drawChanges()) drawChanges();
}

bool shownPageSize(int& width, int& height) {
    std::lock_guard<std::mutex> lock(textScreen.pageLock);
    const ScreenPage* page = textScreen.screenPage;
    if (page == nullptr) return false;
    pixelSizeOf(*page, width, height);
    return true;
}

void onReshape(int width, int height) {
    windowWidth = width;
    windowHeight = height;
    reshapeSeen = true;
}

void onWindowExposed() { reshapeSeen = true; }

void onWindowCloseRequested() { requestWindowClose(); }

void resetDisplayForTests() {
    windowWidth = 640;
    windowHeight = 400;
    reshapeSeen = false;
}
