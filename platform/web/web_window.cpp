// The console window in a browser: a <canvas> at the page's size that the
// page's script scales by whole device pixels. The browser's main thread is
// the console's main thread, and it is event-driven: a key event calls in
// here at once (so the line input's key taker draws its echo right there),
// and a change of the page asks for one animation frame, in which showFrame
// converts the changed cells through the palette and puts just those on the
// canvas. Nothing runs while nothing changes: no loop, no timer.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/window_events.h"
#include "platform/platform.h"
#include "platform/web/web_bridge.h"
#include "platform/web/web_keys.h"

namespace {

// The canvas's picture in RGBA bytes, as ImageData takes it, at the page's
// size; the rectangles drawn into it and not yet put on the canvas. The
// memory of a threaded build is shared, which ImageData cannot view, so the
// script copies each rectangle out. Main thread only.
struct CanvasPicture {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    std::vector<PageRect> pending;
};

CanvasPicture picture;

// Whether an animation frame has been asked for and has not yet begun.
// Writers: platformPageChanged on any thread (exchange to true, acq_rel: the
// one that finds it false asks for the frame), webAnimationFrame on the main
// thread (store false, release, before it looks at the page, so a change
// made after the look asks again). Reader: the same exchange.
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

void convertRectangle(const PageImage& page, const PageRect& r, const uint32_t* colours) {
    auto* const out = reinterpret_cast<uint32_t*>(picture.rgba.data());
    const size_t stride = size_t(picture.width);
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint32_t* row = out + size_t(y) * stride + size_t(r.x);
        if (page.blank) {
            for (int x = 0; x < r.width; ++x) row[x] = colours[0];
            continue;
        }
        const uint8_t* in = page.pixels + size_t(y) * size_t(page.width) + size_t(r.x);
        for (int x = 0; x < r.width; ++x) row[x] = colours[in[x]];
    }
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
    // The canvas is there before the program starts; the first page the
    // program announces sets its size.
    onReshape(640, 480);
    tarnvox_set_canvas_size(640, 480);
    picture.width = 640;
    picture.height = 480;
    picture.rgba.assign(size_t(640) * 480 * 4, 0);
    // Back to the browser's event loop, for good; the runtime stays.
    emscripten_exit_with_live_runtime();
}

void platformReshapeWindow(int width, int height) {
    if (width <= 0 || height <= 0) return;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    picture.pending.clear();
    tarnvox_set_canvas_size(width, height);
    // A canvas takes its new size at once.
    onReshape(width, height);
}

void platformDrawPage(const PageImage& page, const PageRect* rectangles, int count) {
    if (page.width != picture.width || page.height != picture.height) return;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = rgbaOf(page.palette[i]) | 0xFF000000u;
    for (int i = 0; i < count; ++i) {
        convertRectangle(page, rectangles[i], colours);
        picture.pending.push_back(rectangles[i]);
    }
}

void platformShowDrawn() {
    for (const PageRect& r : picture.pending)
        tarnvox_put_rect(picture.rgba.data(), picture.width, r.x, r.y, r.width, r.height);
    picture.pending.clear();
}

void platformPageChanged() {
    if (frameAsked.exchange(true, std::memory_order_acq_rel)) return;
    tarnvox_request_frame();
}
