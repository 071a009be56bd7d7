// The console window on SDL2 with a software window surface: no GL. The main
// thread sleeps in one poll() on the X connection and on an eventfd that the
// page's writers signal, and wakes only for an X event or a change of the
// page. It then handles SDL's events and has the console draw what changed:
// the changed cells go through the palette straight into the window surface
// and only their rectangles are sent to the X server. The surface itself
// keeps the last picture, so an uncovering is repaired without the page.
// Where SDL does not reach, plain Xlib on SDL's own connection does: the
// AltGr test of the layout, what a key types under Ctrl and Alt, the key
// releases SDL takes for auto-repeats, and the handler that ends the
// process at once when the X server goes away.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/critical/critical_error.h"
#include "console/display/window_events.h"
#include "console/keyboard/key_events.h"
#include "platform/desktop/command_line.h"
#include "platform/desktop/page_wake.h"
#include "platform/desktop/sdl_keys.h"
#include "platform/desktop/window_icon.h"
#include "platform/desktop/window_start.h"
#include "platform/desktop/x11_display.h"
#include "platform/desktop/x11_events.h"
#include "platform/desktop/x11_key_levels.h"
#include "platform/desktop/x11_keyboard.h"
#include "platform/platform.h"

namespace {

constexpr const char* WINDOW_CLASS = "tarnvox-naming";
// How long the window waits for the first page before it opens anyway.
constexpr int FIRST_PAGE_WAIT_MS = 1000;

// What the window knows of the server's key releases: whether each one is
// real (detectable auto-repeat), the SDL scancode each X keycode was last
// reported with, the keycode of the KeyPress whose key-down comes next, and
// the keys whose release SDL dropped, so that their next key-down is a new
// press.
struct KeyReleases {
    bool allReal = false;
    SDL_Scancode scancodeOf[256] = {};
    unsigned int pressedKeycode = 0;
    bool pressedAnew[SDL_NUM_SCANCODES] = {};
};

// Everything of the window. Main thread only.
struct WindowState {
    SDL_Window* sdl = nullptr;
    Display* display = nullptr;
    ::Window xWindow = 0;
    int scale = 1;
    // Whether the window was asked to be mapped (at its first picture); SDL
    // counts it shown only from its MapNotify on. Whether a window manager
    // took the window into its frame before that first map.
    bool shown = false;
    bool mappedOnce = false;
    bool reparented = false;
    KeyRouting keys;
    // Whether the surface holds the whole page as last drawn, so that an
    // uncovering is repaired by sending the surface again. False until the
    // first whole picture, and again when a size change replaces the
    // surface.
    bool pictureValid = false;
    // Rectangles drawn into the surface and not yet sent, in window pixels.
    std::vector<SDL_Rect> pending;

    // The X server's own keyboard state, read from the X events that SDL
    // hands on: the first event number of XKB (-1 without it), and the
    // state that came with the last KeyPress, for the key-down SDL makes of
    // it next. Where the server keeps the lock states is lockBitsAtStart();
    // the console keeps the states themselves.
    int xkbEventBase = -1;
    bool keyStatePending = false;
    ServerKeyState keyState;
    // The modifier bits of Alt in the current keymap; the key releases.
    unsigned int altMask = Mod1Mask;
    KeyReleases releases;
};

WindowState window;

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

// SDL could not reach the display: one line, as for no display at all.
[[noreturn]] void failToOpen(const char* what) {
    std::fprintf(stderr, "tarnvox-naming: cannot open the window (%s): %s\n", what, SDL_GetError());
    std::fflush(stderr);
    _exit(1);
}

// Any other failure of the window, at its set-up or when its surface cannot
// be had: the display answers, so the console's critical error reports it in
// a message window, where the user sees it. Most often memory ran out; a
// window that could not show its page would leave an invisible process.
[[noreturn]] void failWindow(const char* what) {
    char cause[160];
    const char* reason = SDL_GetError();
    if (reason == nullptr || *reason == '\0')
        std::snprintf(cause, sizeof cause, "%s failed", what);
    else
        std::snprintf(cause, sizeof cause, "%s: %s", what, reason);
    onWindowFailed(cause);
}

// The window's X display and window; false when SDL does not say.
bool x11WindowOf(SDL_Window* window, Display*& display, ::Window& xWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return display != nullptr;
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

// Asks for the X events that carry the keyboard's true state: every X event
// as SDL reads it (for the modifier state of each KeyPress) and XKB's
// indicator changes (for the lock states, also those toggled while another
// window has the focus).
void watchServerKeyboard() {
    Display* display = window.display;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        window.xkbEventBase = event;
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbIndicatorStateNotify, XkbAllIndicatorsMask,
                              XkbAllIndicatorsMask);
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Waits, a second at most, for the first page the program announces (its
// banner and first prompt), so that the window is made at that page's size
// and shown with it; without one by then the window opens at the size of
// the page there is.
void waitForFirstPage(int& width, int& height) {
    pollfd wake{pageWakeDescriptor(), POLLIN, 0};
    const Uint64 deadline = SDL_GetTicks64() + FIRST_PAGE_WAIT_MS;
    for (;;) {
        const Uint64 now = SDL_GetTicks64();
        if (now >= deadline || poll(&wake, 1, int(deadline - now)) > 0) break;
    }
    if (!shownPageSize(width, height)) {
        width = FIRST_PAGE_WIDTH;
        height = FIRST_PAGE_HEIGHT;
    }
}

void openWindow() {
    if (pageWakeDescriptor() < 0) failWindow("eventfd");
    // The window is made at the first page's size, so that it never needs
    // a change of size (and the window manager's round trip) before the
    // first picture; it stays hidden until that picture is drawn.
    int width = 0;
    int height = 0;
    waitForFirstPage(width, height);
    const int scale = windowScaleAtStart();
    window.scale = scale;
    const WindowStart start = windowStart(width * scale, height * scale);
    window.sdl = SDL_CreateWindow("Untitled", start.x, start.y, width * scale, height * scale,
                                  SDL_WINDOW_HIDDEN);
    if (window.sdl == nullptr) failWindow("SDL_CreateWindow");
    applyWindowStart(window.sdl, start);
    if (!x11WindowOf(window.sdl, window.display, window.xWindow)) failWindow("SDL_GetWindowWMInfo");
    setWindowIcon(window.sdl);
    window.keys.altGrLayout = layoutHasAltGr(window.display);
    markHeldAtStart(window.keys, keyboardAtStart().held);
    watchServerKeyboard();
    window.altMask = altModifierBits(window.display);
    window.releases.allReal = askForRealReleasesOnly(window.display);
    SDL_StartTextInput();
    onReshape(width, height);
}

// --- Drawing -------------------------------------------------------------

// The first picture shows the window, and its uncovering then sends the whole
// surface. The window is mapped here and the loop goes on: SDL_ShowWindow
// would block until the window manager has mapped it, and with the window
// manager stopped or gone a close request or Break would go unheard. SDL
// takes the window for shown when its MapNotify comes through the loop, as
// for a window mapped again after being minimised.
void showWindow() {
    window.shown = true;
    XMapRaised(window.display, window.xWindow);
}

bool surfaceIsXrgb(const SDL_Surface* surface) {
    const SDL_PixelFormat* format = surface->format;
    return format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 &&
           format->Bmask == 0xFF;
}

// The colour of page pixel (x, y).
uint32_t colourAt(const PageImage& page, int x, int y) {
    if (page.blank) return page.palette[0];
    return page.palette[page.pixels[size_t(y) * size_t(page.width) + size_t(x)]];
}

// Converts one rectangle of the page into a surface of the X server's usual
// 32-bit format: each page pixel a square of scale x scale, the first window
// row of each page row written pixel by pixel, its scale - 1 copies by
// memcpy. What the loops read is copied into locals first: the pixels
// written are 32-bit words, which may alias the page's and the rectangle's
// fields, so the compiler would read those again for every pixel.
void convertRectangle(SDL_Surface* surface, const PageImage& page, const PageRect& r) {
    const int scale = window.scale;
    const int left = r.x;
    const int width = r.width;
    const int bottom = r.y + r.height;
    const size_t pageWidth = size_t(page.width);
    const uint32_t* const palette = page.palette;
    const uint8_t* const pixels = page.blank ? nullptr : page.pixels;
    const size_t pitch = size_t(surface->pitch);
    auto* const base = static_cast<uint8_t*>(surface->pixels);
    const size_t rowBytes = size_t(width) * scale * 4;
    for (int y = r.y; y < bottom; ++y) {
        uint8_t* first = base + size_t(y) * scale * pitch + size_t(left) * scale * 4;
        auto* out = reinterpret_cast<uint32_t*>(first);
        if (pixels == nullptr) {
            std::fill(out, out + size_t(width) * scale, palette[0]);
        } else {
            const uint8_t* in = pixels + size_t(y) * pageWidth + size_t(left);
            if (scale == 1) {
                for (int x = 0; x < width; ++x) out[x] = palette[in[x]];
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint32_t colour = palette[in[x]];
                    for (int k = 0; k < scale; ++k) *out++ = colour;
                }
            }
        }
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(first + size_t(copy) * pitch, first, rowBytes);
    }
}

// The same for a surface of any other pixel format: every pixel mapped.
void convertRectangleMapped(SDL_Surface* surface, const PageImage& page, const PageRect& r) {
    const int scale = window.scale;
    const int bytes = surface->format->BytesPerPixel;
    for (int y = r.y * scale; y < (r.y + r.height) * scale; ++y) {
        auto* row = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
        for (int x = r.x * scale; x < (r.x + r.width) * scale; ++x) {
            const uint32_t pixel = colourAt(page, x / scale, y / scale);
            const uint32_t value = SDL_MapRGB(surface->format, uint8_t(pixel >> 16),
                                              uint8_t(pixel >> 8), uint8_t(pixel));
            std::memcpy(row + size_t(x) * bytes, &value, size_t(bytes));
        }
    }
}

// --- Events -------------------------------------------------------------

// The text SDL delivered for the key-down just taken, if it is next.
bool takeFollowingText(SDL_Event& text) {
    if (SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
    if (text.type != SDL_TEXTINPUT) return false;
    return SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1;
}

// Whether another key press waits in SDL's queue (which holds all that the
// last look at the connection read).
bool moreKeysWaiting() {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0 ||
           SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) > 0;
}

void handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE: onWindowCloseRequested(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // SDL makes a new surface at the next use: the picture is gone.
            window.pictureValid = false;
            const int scale = window.scale;
            // A size that is no whole multiple of the scale is no page size:
            // the size lock asks for the right one.
            const bool whole = event.data1 % scale == 0 && event.data2 % scale == 0;
            onReshape(whole ? event.data1 / scale : -1, whole ? event.data2 / scale : -1);
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            // The surface holds the picture (also the one a pause froze):
            // sending it again repairs the window without the page.
            if (window.pictureValid)
                SDL_UpdateWindowSurface(window.sdl);
            else
                onWindowExposed();
            break;
        default: break;
    }
}

// The window's first map. A window manager frames a window before it maps
// it; a window mapped unframed has none, and so no one gives it the focus
// either: it takes the focus itself, as SDL_ShowWindow does then.
void noteMapping(const XEvent& event) {
    if (event.type == ReparentNotify && event.xreparent.window == window.xWindow)
        window.reparented = true;
    if (event.type != MapNotify || event.xmap.window != window.xWindow || window.mappedOnce) return;
    window.mappedOnce = true;
    if (!window.reparented)
        XSetInputFocus(window.display, window.xWindow, RevertToNone, CurrentTime);
}

// Every release is real once the server sends none for a held key, but SDL
// still drops one when a press of the same key follows within 2 ms anywhere
// in what it has read, taking the two for an auto-repeat: the console would
// then hold Ctrl or Alt through the keys typed in between (typing tools
// send such bursts). Such a release is routed here, in its place among the
// other keys, and SDL's key-down for the press then counts as a new press.
void routeReleaseSdlDropped(const XKeyEvent& release) {
    KeyReleases& releases = window.releases;
    if (!releases.allReal || release.keycode >= 256) return;
    SDL_Scancode& scancode = releases.scancodeOf[release.keycode];
    // SDL puts the key-up it makes of a release right behind the release.
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        next.type == SDL_KEYUP) {
        scancode = next.key.keysym.scancode;
        return;
    }
    if (scancode == SDL_SCANCODE_UNKNOWN) return;
    SDL_Keysym key{};
    key.scancode = scancode;
    routeKeyUp(window.keys, key);
    releases.pressedAnew[scancode] = true;
}

// An X event as SDL read it, just before SDL's own events made of it.
void handleXEvent(const XEvent& event) {
    noteMapping(event);
    if (event.type == KeyPress) {
        // The state that came with this very key: what was down and locked
        // when the server took it, whatever happened after.
        const unsigned int state = event.xkey.state;
        const unsigned int numLockMask = lockBitsAtStart().numLockModifier;
        window.keyState = {(state & ControlMask) != 0, (state & window.altMask) != 0,
                           numLockMask != 0 && (state & numLockMask) != 0, (state & LockMask) != 0,
                           characterWithoutCtrlAlt(window.display, event, window.altMask)};
        window.keyStatePending = true;
        window.releases.pressedKeycode = event.xkey.keycode;
        return;
    }
    // A KeyPress that made no key-down leaves no state for a later one.
    window.keyStatePending = false;
    if (event.type == KeyRelease) {
        routeReleaseSdlDropped(event.xkey);
        return;
    }
    if (window.xkbEventBase < 0 || event.type != window.xkbEventBase) return;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    if (xkb.any.xkb_type != XkbIndicatorStateNotify) return;
    // The indicators as the server shows them now (read on the start-up
    // connection: the same server and keymap). The console takes only the
    // locks whose state changed since the last report, so an indicator that
    // never lights (Xvfb's Scroll Lock) leaves the state to its key presses.
    const LockBits& bits = lockBitsAtStart();
    const unsigned int on = xkb.indicators.state;
    routeLockStates({(on & bits.scroll) != 0, (on & bits.caps) != 0, (on & bits.num) != 0});
}

void handleKeyDown(const SDL_KeyboardEvent& event) {
    const SDL_Keysym& key = event.keysym;
    const ServerKeyState* server = window.keyStatePending ? &window.keyState : nullptr;
    if (server != nullptr && window.releases.pressedKeycode < 256)
        window.releases.scancodeOf[window.releases.pressedKeycode] = key.scancode;
    window.keyStatePending = false;
    bool& pressedAnew = window.releases.pressedAnew[key.scancode];
    const bool repeat = event.repeat != 0 && !pressedAnew;
    pressedAnew = false;
    SDL_Event text;
    const bool hasText = takeFollowingText(text);
    onMoreKeysWaiting(moreKeysWaiting());
    routeKeyDown(window.keys, key, repeat, hasText ? text.text.text : nullptr, server);
}

void handleEvent(SDL_Event& event) {
    switch (event.type) {
        case SDL_SYSWMEVENT:
            if (event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11)
                handleXEvent(event.syswm.msg->msg.x11.event);
            break;
        case SDL_KEYDOWN: handleKeyDown(event.key); break;
        case SDL_KEYUP: routeKeyUp(window.keys, event.key.keysym); break;
        case SDL_TEXTINPUT:
            onMoreKeysWaiting(moreKeysWaiting());
            routeText(event.text.text);
            break;
        case SDL_KEYMAPCHANGED:
            window.keys.altGrLayout = layoutHasAltGr(window.display);
            window.altMask = altModifierBits(window.display);
            break;
        case SDL_WINDOWEVENT: handleWindowEvent(event.window); break;
        default: break;
    }
}

// Whether anything is waiting that poll() would not see: events that SDL,
// Xlib or XCB already took off the connection (the drawing's XSync reads the
// events that came right behind its reply, such as the next key).
bool eventsWaiting() {
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || x11EventsWaiting(window.display);
}

// Blocks until the X server sends something or the page changes.
void waitForWork() {
    XFlush(window.display);
    if (eventsWaiting()) return;
    pollfd descriptors[2] = {{ConnectionNumber(window.display), POLLIN, 0},
                             {pageWakeDescriptor(), POLLIN, 0}};
    while (poll(descriptors, 2, -1) < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "tarnvox-naming: the window's event loop failed: %s\n",
                     std::strerror(errno));
        std::fflush(nullptr);
        _exit(1);
    }
}

}  // namespace

void openConsoleWindow(int, char**) {
    openWindow();
    for (;;) {
        // Wakes taken first: a change recorded from here on signals again.
        takePageWakes();
        SDL_Event event;
        setPageLookFollows(true);
        while (SDL_PollEvent(&event) != 0) handleEvent(event);
        onKeyBatchDone();
        setPageLookFollows(false);
        showFrame();
        waitForWork();
    }
}

void platformPrepareWindow() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM keep their usual meaning instead of becoming events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", WINDOW_CLASS);
    SDL_SetHint(SDL_HINT_APP_NAME, WINDOW_CLASS);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) failToOpen("SDL_Init");
    prepareLostDisplayLine();
    XSetIOErrorHandler(onDisplayLost);
}

void platformReshapeWindow(int width, int height) {
    if (window.sdl == nullptr) return;
    SDL_SetWindowSize(window.sdl, width * window.scale, height * window.scale);
    // A hidden window reports no size change, and the window manager may
    // apply the new size only when it maps the window: until it is shown the
    // window counts as having the size asked for. Its size hints go with the
    // request, so the window manager maps it at that size; a size it chose
    // otherwise comes back as a size change and the lock asks again.
    if (!window.shown) onReshape(width, height);
}

void platformDrawPage(const PageImage& page, const PageRect* rectangles, int count) {
    if (window.sdl == nullptr) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdl);
    if (surface == nullptr) failWindow("SDL_GetWindowSurface");
    const int scale = window.scale;
    // A surface smaller than the page waits for the size the lock asked for.
    if (surface->w < page.width * scale || surface->h < page.height * scale) return;
    const bool xrgb = surfaceIsXrgb(surface);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (int i = 0; i < count; ++i) {
        const PageRect& r = rectangles[i];
        if (xrgb)
            convertRectangle(surface, page, r);
        else
            convertRectangleMapped(surface, page, r);
        window.pending.push_back({r.x * scale, r.y * scale, r.width * scale, r.height * scale});
        if (r.x == 0 && r.y == 0 && r.width == page.width && r.height == page.height)
            window.pictureValid = true;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!window.shown) showWindow();
}

void platformShowDrawn() {
    if (window.sdl == nullptr || window.pending.empty()) return;
    SDL_UpdateWindowSurfaceRects(window.sdl, window.pending.data(), int(window.pending.size()));
    window.pending.clear();
}

void platformPageChanged() { announcePageWake(); }
