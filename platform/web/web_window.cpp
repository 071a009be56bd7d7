// The console window in a browser: a <canvas> at the page's size that the
// page's script scales by whole device pixels. The browser's main thread is
// the console's main thread, and it is event-driven: a key event calls in
// here at once (so the line input's key taker draws its echo right there),
// and a change of the page asks for one animation frame, in which showFrame
// converts the changed cells through the palette and puts just those on the
// canvas, and of those only the pixels that differ from what it shows.
// Nothing runs while nothing changes: no loop, no timer.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "console/display/window_events.h"
#include "console/keyboard/key_events.h"
#include "platform/platform.h"
#include "platform/web/web_bridge.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_reader.h"

namespace {

// The canvas's picture in RGBA bytes, as ImageData takes it, at the page's
// size; the rectangles drawn into it and not yet put on the canvas, which
// the script puts from the picture in place. The page's one thread only.
struct CanvasPicture {
    // One RGBA pixel a word (little-endian: R in the lowest byte); words
    // is the room it has.
    std::unique_ptr<uint32_t[]> rgba;
    size_t words = 0;
    int width = 0;
    int height = 0;
    // Rows the picture holds nothing of yet: the canvas shows them black.
    // A row is filled the first time a change reaches it, so a page that is
    // mostly blank costs only its other rows.
    std::vector<bool> unfilled;
    std::vector<PageRect> pending;
};

constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;

CanvasPicture picture;

// Whether an animation frame has been asked for and has not yet begun.
// Writers: platformPageChanged in any coroutine or handler (exchange to
// true, acq_rel: the one that finds it false asks for the frame),
// webAnimationFrame (store false, release, before it looks at the page, so a
// change made after the look asks again). Reader: the same exchange.
std::atomic<bool> frameAsked{false};

// Flags of a key event, as the page's script passes them.
constexpr int KEY_FLAG_CTRL = 1;
constexpr int KEY_FLAG_CAPS_LOCK = 2;
constexpr int KEY_FLAG_NUM_LOCK = 4;
constexpr int KEY_FLAG_SCROLL_LOCK = 8;

void reportLockStates(int flags) {
    onLockStates((flags & KEY_FLAG_SCROLL_LOCK) != 0, (flags & KEY_FLAG_CAPS_LOCK) != 0,
                 (flags & KEY_FLAG_NUM_LOCK) != 0);
}

// The palette as RGBA bytes in one 32-bit word (little-endian), from its
// 0xAARRGGBB entries.
uint32_t rgbaOf(uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// Eight bytes a load: the first picture's rows are mostly blank, and it is
// drawn before the wasm is optimised.
bool allZero(const uint8_t* bytes, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word != 0) return false;
    }
    for (; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Converts the rectangle into the picture and returns the part of it whose
// pixels changed (width 0: none). Only that part goes to the canvas: the
// picture holds what the canvas shows, and putting pixels is the dear part
// of a frame (the first frame's page is mostly the blank the canvas starts
// with).
PageRect convertRectangle(const PageImage& page, const PageRect& r, const uint32_t* colours) {
    uint32_t* const out = picture.rgba.get();
    const size_t stride = size_t(picture.width);
    int left = r.x + r.width;
    int right = r.x;
    int top = r.y + r.height;
    int bottom = r.y;
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint32_t* row = out + size_t(y) * stride + size_t(r.x);
        const uint8_t* in =
            page.blank ? nullptr : page.pixels + size_t(y) * size_t(page.width) + size_t(r.x);
        if (picture.unfilled[size_t(y)]) {
            if (colours[0] == OPAQUE_BLACK && (in == nullptr || allZero(in, r.width))) continue;
            std::fill_n(out + size_t(y) * stride, stride, OPAQUE_BLACK);
            picture.unfilled[size_t(y)] = false;
        }
        int first = r.width;
        int last = -1;
        for (int x = 0; x < r.width; ++x) {
            const uint32_t value = in ? colours[in[x]] : colours[0];
            if (row[x] == value) continue;
            row[x] = value;
            if (first == r.width) first = x;
            last = x;
        }
        if (last < 0) continue;
        if (r.x + first < left) left = r.x + first;
        if (r.x + last + 1 > right) right = r.x + last + 1;
        if (y < top) top = y;
        bottom = y + 1;
    }
    if (right <= left) return {r.x, r.y, 0, 0};
    // The part put spans every row from top to bottom: a blank row between
    // two changed ones, skipped above, goes to the canvas too, so it must
    // hold black, not whatever the picture's memory held.
    for (int y = top; y < bottom; ++y) {
        if (!picture.unfilled[size_t(y)]) continue;
        std::fill_n(out + size_t(y) * stride, stride, OPAQUE_BLACK);
        picture.unfilled[size_t(y)] = false;
    }
    return {left, top, right - left, bottom - top};
}

// The picture at a new size, opaque black: what the page's script leaves on
// the canvas whenever it sets the size.
void clearPicture(int width, int height) {
    picture.width = width;
    picture.height = height;
    const size_t size = size_t(width) * size_t(height);
    if (picture.words < size) {
        // Filled row by row as changes reach them, so not zeroed here.
        picture.rgba.reset(new uint32_t[size]);
        picture.words = size;
    }
    picture.unfilled.assign(size_t(height), true);
    picture.pending.clear();
}

}  // namespace

// --- Called by the page's script (main thread) -----------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE void webAnimationFrame() {
    frameAsked.store(false, std::memory_order_release);
    showFrame();
}

// A key-down: returns the key code reported (0: none), which the script
// gives back with the key's key-up.
EMSCRIPTEN_KEEPALIVE int32_t webKeyDown(const char* key, const char* code, int flags) {
    reportLockStates(flags);
    const int32_t console = consoleCodeOfKey(key, code, (flags & KEY_FLAG_CTRL) != 0);
    if (console != 0) {
        // Each browser event is a batch of its own.
        onMoreKeysWaiting(false);
        onKeyDown(console);
        onKeyBatchDone();
    }
    return console;
}

EMSCRIPTEN_KEEPALIVE void webKeyUp(int32_t code, int flags) {
    reportLockStates(flags);
    if (code != 0) onKeyUp(code);
}

// The lock states alone, from a lock key's own event.
EMSCRIPTEN_KEEPALIVE void webLockStates(int flags) { reportLockStates(flags); }

}  // extern "C"

// --- The boundary -----------------------------------------------------------

void platformPrepareWindow() {}

void openConsoleWindow(int, char**) {
    // The page's canvas starts at the first page's size, opaque black
    // (index.html), as the picture does; the first page the program
    // announces sets its size.
    onReshape(FIRST_PAGE_WIDTH, FIRST_PAGE_HEIGHT);
    clearPicture(FIRST_PAGE_WIDTH, FIRST_PAGE_HEIGHT);
    // The page's event handlers are the window's event loop from here on;
    // the coroutine that opened it is done, for good.
    static const std::atomic<uint32_t> never{0};
    for (;;) platformWait(never, 0);
}

void platformReshapeWindow(int width, int height) {
    if (width <= 0 || height <= 0) return;
    tarnvox_set_canvas_size(width, height);
    clearPicture(width, height);
    // A canvas takes its new size at once.
    onReshape(width, height);
}

void platformDrawPage(const PageImage& page, const PageRect* rectangles, int count) {
    if (page.width != picture.width || page.height != picture.height) return;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = rgbaOf(page.palette[i]) | 0xFF000000u;
    for (int i = 0; i < count; ++i) {
        const PageRect changed = convertRectangle(page, rectangles[i], colours);
        if (changed.width > 0) picture.pending.push_back(changed);
        readerTakeRectangle(page, rectangles[i]);
    }
}

void platformShowDrawn() {
    for (const PageRect& r : picture.pending)
        tarnvox_put_rect(reinterpret_cast<const uint8_t*>(picture.rgba.get()), picture.width, r.x,
                         r.y, r.width, r.height);
    picture.pending.clear();
    readerShowChanges();
}

void platformPageChanged() {
    if (frameAsked.exchange(true, std::memory_order_acq_rel)) return;
    tarnvox_request_frame();
}
