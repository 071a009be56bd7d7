// The console window on SDL2 with a software window surface: no GL. The main
// thread lives in SDL_WaitEvent and wakes only for an event: a key, a change
// of the window, or a frame that the frame builder announced with a pushed
// event. Frames reach the screen as the rectangles that changed since the
// last picture, the whole surface after an uncovering or a size change.
// Where SDL does not reach, plain Xlib on SDL's own connection does: the
// AltGr test of the layout, the resource database's Xft.dpi, and the handler
// that ends the process at once when the X server goes away.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/window_events.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/sdl_keys.h"
#include "platform/window_icon.h"
#include "platform/window_start.h"
#include "platform/x11_display.h"

namespace {

constexpr int INITIAL_WINDOW_WIDTH = 1024;
constexpr int INITIAL_WINDOW_HEIGHT = 552;
constexpr int BAND_HEIGHT = 16;  // one text row: a typed key changes one band
constexpr const char* WINDOW_CLASS = "tarnvox-naming";

// A part of one band that changed: columns [left, right) in page pixels.
struct BandChange {
    int left = 0;
    int right = 0;
};

// Everything of the window. Main thread only, except frameReadyEvent and the
// two flags below it.
struct ConsoleWindow {
    SDL_Window* window = nullptr;
    Display* display = nullptr;
    int scale = 1;
    bool shown = false;
    KeyRouting keys;
    // The size of the picture in the surface, in page pixels, and whether
    // the surface holds the last frame drawn (so a new frame is compared
    // with it and only what changed is written and shown).
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool pictureValid = false;
    // Changes drawn into the surface but not yet shown, per band.
    std::vector<BandChange> pending;
};

ConsoleWindow console;

// The event type that announces a frame. Written once on the main thread
// before windowEventsReady is set (release); read by platformFrameReady
// after loading windowEventsReady (acquire).
Uint32 frameReadyEvent = 0;
std::atomic<bool> windowEventsReady{false};
// Whether an announcement is on its way: set by platformFrameReady (any
// thread) when it pushes one, cleared by the main thread when it takes it,
// so a burst of frames costs one wake-up. acq_rel exchange / release store.
std::atomic<bool> frameAnnounced{false};

// --- The X server going away ----------------------------------------------

// Xlib calls this on whichever thread finds the connection dead, and would
// call exit() after it: two threads could then run the exit handlers at
// once. The first thread here ends the process at once; the line is made
// before the handler can run, so nothing here allocates.
char lostDisplayLine[256] = "tarnvox-naming: lost the connection to the X display\n";

int onDisplayLost(Display*) {
    const ssize_t ignored = write(STDERR_FILENO, lostDisplayLine, std::strlen(lostDisplayLine));
    (void)ignored;
    _exit(1);
}

void prepareLostDisplayLine() {
    const std::string name = x11DisplayName();
    std::snprintf(lostDisplayLine, sizeof lostDisplayLine,
                  "tarnvox-naming: lost the connection to the X display %s\n", name.c_str());
}

// --- Set-up -------------------------------------------------------------

[[noreturn]] void failToOpen(const char* what) {
    std::fprintf(stderr, "tarnvox-naming: cannot open the window (%s): %s\n", what, SDL_GetError());
    std::fflush(stderr);
    _exit(1);
}

Display* x11DisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// Whether the key that gives Alt_R on a US layout is AltGr (a third-level
// shift) on the current layout, as on German and French keyboards.
bool layoutHasAltGr(Display* display) {
    if (display == nullptr) return false;
    const KeyCode rightAlt = XKeysymToKeycode(display, XK_Alt_R);
    const KeyCode levelThree = XKeysymToKeycode(display, XK_ISO_Level3_Shift);
    if (levelThree == 0) return false;
    if (rightAlt == 0) return true;
    // Both keysyms exist somewhere; what counts is the right Alt key's own
    // first level.
    return XkbKeycodeToKeysym(display, rightAlt, 0, 0) != XK_Alt_R;
}

// The program's own icon, for the window manager's _NET_WM_ICON.
void setWindowIcon(SDL_Window* window) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(WINDOW_ICON_PIXELS), WINDOW_ICON_SIZE, WINDOW_ICON_SIZE, 32,
        WINDOW_ICON_SIZE * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// Waits, a second at most, for the frame builder's first frame and takes its
// size. Without a frame by then the window opens at the initial size.
void waitForFirstFrame(int& width, int& height) {
    const Uint64 deadline = SDL_GetTicks64() + 1000;
    while (!newestFrameSize(width, height)) {
        const Uint64 now = SDL_GetTicks64();
        if (now >= deadline) return;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, int(deadline - now)) != 0 && event.type == frameReadyEvent)
            frameAnnounced.store(false, std::memory_order_release);
    }
}

void openWindow() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM keep their usual meaning instead of becoming events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", WINDOW_CLASS);
    SDL_SetHint(SDL_HINT_APP_NAME, WINDOW_CLASS);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) failToOpen("SDL_Init");
    prepareLostDisplayLine();
    XSetIOErrorHandler(onDisplayLost);
    frameReadyEvent = SDL_RegisterEvents(1);
    windowEventsReady.store(frameReadyEvent != Uint32(-1), std::memory_order_release);

    // The window is made at the first frame's size, so that it never needs
    // a change of size (and the window manager's round trip) before the
    // first picture; it stays hidden until that picture is drawn.
    int width = INITIAL_WINDOW_WIDTH;
    int height = INITIAL_WINDOW_HEIGHT;
    waitForFirstFrame(width, height);
    const int scale = windowScaleAtStart();
    console.scale = scale;
    const WindowStart start = windowStart(width * scale, height * scale);
    console.window = SDL_CreateWindow("Untitled", start.x, start.y, width * scale, height * scale,
                                      SDL_WINDOW_HIDDEN);
    if (console.window == nullptr) failToOpen("SDL_CreateWindow");
    applyWindowStart(console.window, start);
    console.display = x11DisplayOf(console.window);
    setWindowIcon(console.window);
    console.keys.altGrLayout = layoutHasAltGr(console.display);
    markHeldAtStart(console.keys, keyboardAtStart().held);
    SDL_StartTextInput();
    onReshape(width, height);
}

// --- Drawing -------------------------------------------------------------

bool surfaceIsXrgb(const SDL_Surface* surface) {
    const SDL_PixelFormat* format = surface->format;
    return format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 &&
           format->Bmask == 0xFF;
}

// Row y of the page as it lies in the surface: the first of its scale copies.
uint32_t* surfaceRow(SDL_Surface* surface, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(surface->pixels) +
                                       size_t(y) * console.scale * surface->pitch);
}

// The columns [left, right) of a page row that differ from what the surface
// holds: the surface itself is the record of the last picture, since frame
// pixels go into it unchanged. An empty range when nothing differs.
BandChange changedColumns(SDL_Surface* surface, const uint32_t* source, int y, int width) {
    if (!console.pictureValid) return {0, width};
    const uint32_t* shown = surfaceRow(surface, y);
    const int step = console.scale;
    int left = 0;
    while (left < width && source[left] == shown[left * step]) ++left;
    if (left == width) return {};
    int right = width;
    while (source[right - 1] == shown[(right - 1) * step]) --right;
    return {left, right};
}

// Writes columns [left, right) of a page row into the surface, each pixel as
// a square of scale x scale.
void writeRow(SDL_Surface* surface, const uint32_t* source, int y, int left, int right) {
    const int scale = console.scale;
    uint32_t* first = surfaceRow(surface, y);
    for (int x = left; x < right; ++x)
        for (int k = 0; k < scale; ++k) first[x * scale + k] = source[x];
    for (int copy = 1; copy < scale; ++copy) {
        auto* row = reinterpret_cast<uint8_t*>(first) + size_t(copy) * surface->pitch;
        std::memcpy(row + size_t(left) * scale * 4, first + left * scale,
                    size_t(right - left) * scale * 4);
    }
}

// The same for a surface of another pixel format: every pixel mapped.
void writeRowMapped(SDL_Surface* surface, const uint32_t* source, int y) {
    const int scale = console.scale;
    const int bytes = surface->format->BytesPerPixel;
    for (int copy = 0; copy < scale; ++copy) {
        auto* row =
            reinterpret_cast<uint8_t*>(surface->pixels) + size_t(y * scale + copy) * surface->pitch;
        for (int x = 0; x < console.pictureWidth * scale; ++x) {
            const uint32_t pixel = source[x / scale];
            const uint32_t value = SDL_MapRGB(surface->format, uint8_t(pixel >> 16),
                                              uint8_t(pixel >> 8), uint8_t(pixel));
            std::memcpy(row + size_t(x) * bytes, &value, size_t(bytes));
        }
    }
}

void widen(BandChange& change, const BandChange& more) {
    if (more.right <= more.left) return;
    if (change.right <= change.left) {
        change = more;
        return;
    }
    if (more.left < change.left) change.left = more.left;
    if (more.right > change.right) change.right = more.right;
}

// Takes a frame into the surface and notes, per band, what changed.
void drawIntoSurface(SDL_Surface* surface, const uint32_t* pixels, int width, int height) {
    const bool xrgb = surfaceIsXrgb(surface);
    if (!xrgb) console.pictureValid = false;
    for (int y = 0; y < height; ++y) {
        const uint32_t* source = pixels + size_t(y) * width;
        const BandChange changed =
            xrgb ? changedColumns(surface, source, y, width) : BandChange{0, width};
        if (changed.right <= changed.left) continue;
        if (xrgb)
            writeRow(surface, source, y, changed.left, changed.right);
        else
            writeRowMapped(surface, source, y);
        widen(console.pending[size_t(y / BAND_HEIGHT)], changed);
    }
    console.pictureValid = true;
}

// The picture is no longer on the screen (uncovered, resized, first shown).
void forgetPicture() { console.pictureValid = false; }

// --- Events -------------------------------------------------------------

// The text SDL delivered for the key-down just taken, if it is next.
bool takeFollowingText(SDL_Event& text) {
    if (SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
    if (text.type != SDL_TEXTINPUT) return false;
    return SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1;
}

void handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE: onWindowCloseRequested(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            forgetPicture();
            const int scale = console.scale;
            // A size that is no whole multiple of the scale is no page size:
            // the size lock asks for the right one.
            const bool whole = event.data1 % scale == 0 && event.data2 % scale == 0;
            onReshape(whole ? event.data1 / scale : -1, whole ? event.data2 / scale : -1);
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            forgetPicture();
            onWindowExposed();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // SDL brings its modifier state up to date when the focus comes
            // back; a lock key toggled elsewhere is seen here.
            routeLockStates(SDL_GetModState());
            break;
        default: break;
    }
}

void handleEvent(SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            SDL_Event text;
            const bool hasText = takeFollowingText(text);
            routeKeyDown(console.keys, event.key.keysym, event.key.repeat != 0,
                         hasText ? text.text.text : nullptr);
            routeLockStates(SDL_GetModState());
            break;
        }
        case SDL_KEYUP:
            routeKeyUp(console.keys, event.key.keysym);
            routeLockStates(SDL_GetModState());
            break;
        case SDL_TEXTINPUT: routeText(console.keys, event.text.text); break;
        case SDL_KEYMAPCHANGED: console.keys.altGrLayout = layoutHasAltGr(console.display); break;
        case SDL_WINDOWEVENT: handleWindowEvent(event.window); break;
        default:
            if (event.type == frameReadyEvent)
                frameAnnounced.store(false, std::memory_order_release);
            break;
    }
}

}  // namespace

void openConsoleWindow(int, char**) {
    openWindow();
    for (;;) {
        SDL_Event event;
        // Two looks at most: a frame that first had to size the window is
        // drawn on the second; a size the window manager refuses waits for
        // the window's next event instead of spinning.
        for (int look = 0; look < 2 && displayHasWork(); ++look) showFrame();
        if (SDL_WaitEvent(&event) == 0) {
            std::fprintf(stderr, "tarnvox-naming: the window's event loop failed: %s\n",
                         SDL_GetError());
            std::fflush(nullptr);
            _exit(1);
        }
        handleEvent(event);
        // Whatever else is waiting is handled before the next picture.
        while (SDL_PollEvent(&event) != 0) handleEvent(event);
    }
}

int platformKeyModifiers() { return console.keys.eventModifiers; }

void platformReshapeWindow(int width, int height) {
    if (console.window == nullptr) return;
    SDL_SetWindowSize(console.window, width * console.scale, height * console.scale);
    // A hidden window reports no size change, and the window manager may
    // apply the new size only when it maps the window: until it is shown the
    // window counts as having the size asked for. Its size hints go with the
    // request, so the window manager maps it at that size; a size it chose
    // otherwise comes back as a size change and the lock asks again.
    if (!console.shown) onReshape(width, height);
}

void platformDrawFrame(const uint32_t* pixels, int width, int height, int, int) {
    if (console.window == nullptr) return;
    SDL_Surface* surface = SDL_GetWindowSurface(console.window);
    if (surface == nullptr || surface->w < width * console.scale ||
        surface->h < height * console.scale)
        return;
    if (width != console.pictureWidth || height != console.pictureHeight) {
        console.pictureWidth = width;
        console.pictureHeight = height;
        console.pending.assign(size_t((height + BAND_HEIGHT - 1) / BAND_HEIGHT), BandChange{});
        console.pictureValid = false;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    drawIntoSurface(surface, pixels, width, height);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // The first frame at the window's size shows the window; its uncovering
    // then brings the whole picture.
    if (!console.shown) {
        console.shown = true;
        SDL_ShowWindow(console.window);
    }
}

void platformSwapBuffers() {
    if (console.window == nullptr) return;
    std::vector<SDL_Rect> rectangles;
    const int scale = console.scale;
    for (size_t band = 0; band < console.pending.size(); ++band) {
        BandChange& change = console.pending[band];
        if (change.right <= change.left) continue;
        rectangles.push_back({change.left * scale, int(band) * BAND_HEIGHT * scale,
                              (change.right - change.left) * scale, BAND_HEIGHT * scale});
        change = {};
    }
    if (!rectangles.empty())
        SDL_UpdateWindowSurfaceRects(console.window, rectangles.data(), int(rectangles.size()));
}

void platformFrameReady() {
    if (!windowEventsReady.load(std::memory_order_acquire)) return;
    if (frameAnnounced.exchange(true, std::memory_order_acq_rel)) return;
    SDL_Event event{};
    event.type = frameReadyEvent;
    if (SDL_PushEvent(&event) != 1) frameAnnounced.store(false, std::memory_order_release);
}
