// Applies -geometry and -iconic to the window, and makes its scale fit.
//
// -iconic goes through SDL, so that SDL's idea of the window stays the
// window's own: SDL drops SDL_WINDOW_MINIMIZED from a window created hidden,
// as ours is until its first picture, so the window is shown as usual and
// minimised right after, from the moment SDL reports it shown (its first
// MapNotify).
#include "platform/desktop/window_start.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

#include "platform/desktop/x11_display.h"

namespace {

// The window to minimise once it is shown; 0 when none (any more). Touched
// only on the main thread: SDL reports a window shown there, and the watch
// reads it only for window events, which other threads never push.
Uint32 windowToIconify = 0;

int iconifyWhenShown(void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_SHOWN ||
        event->window.windowID != windowToIconify)
        return 0;
    windowToIconify = 0;
    SDL_Window* window = SDL_GetWindowFromID(event->window.windowID);
    if (window != nullptr) SDL_MinimizeWindow(window);
    SDL_DelEventWatch(iconifyWhenShown, nullptr);
    return 0;
}

int gravityOf(WindowCorner corner) {
    switch (corner) {
        case WindowCorner::TopRight: return NorthEastGravity;
        case WindowCorner::BottomLeft: return SouthWestGravity;
        case WindowCorner::BottomRight: return SouthEastGravity;
        case WindowCorner::TopLeft: break;
    }
    return NorthWestGravity;
}

// The corner goes into WM_NORMAL_HINTS beside the size and position SDL
// put there, before the window is mapped, as X's own -geometry handling does.
void setGravity(SDL_Window* window, WindowCorner corner) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    long supplied = 0;
    XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied);
    hints->flags |= PWinGravity;
    hints->win_gravity = gravityOf(corner);
    XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
    XFree(hints);
}

}  // namespace

int windowScaleAtStart() {
    const ScreenAtStart& screen = screenAtStart();
    const ScaleChoice choice =
        chooseWindowScale(requestedWindowScale(), std::getenv("GDK_SCALE"), screen.xftDpi.c_str(),
                          screen.workWidth, screen.workHeight);
    for (const std::string& note : choice.notes)
        std::fprintf(stderr, "tarnvox-naming: %s\n", note.c_str());
    return choice.scale;
}

WindowStart windowStart(int width, int height) {
    const ScreenAtStart& screen = screenAtStart();
    const WindowPosition position =
        placeWindow(requestedWindowPlacement(), screen.width, screen.height, width, height);
    WindowStart start;
    if (position.hasX) start.x = position.x;
    if (position.hasY) start.y = position.y;
    start.corner = position.corner;
    return start;
}

void applyWindowStart(SDL_Window* window, const WindowStart& start) {
    if (start.corner != WindowCorner::TopLeft) setGravity(window, start.corner);
    if (requestedIconic()) {
        windowToIconify = SDL_GetWindowID(window);
        SDL_AddEventWatch(iconifyWhenShown, nullptr);
    }
}
