// The keyboard's lock states and held modifier keys as the X server knows
// them before the window exists, and the display's Xft.dpi, read once at
// start-up over a connection that is closed again at once: from then on the
// window reports the lock states with its key and focus events.
#include "platform/platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/keysym.h>

#include <cstdlib>

#include "platform/sdl_keys.h"
#include "platform/x11_display.h"

namespace {

// Indicator bits of the core keyboard as XkbGetIndicatorState reports them.
constexpr unsigned int CAPS_LOCK_INDICATOR = 0x1;
constexpr unsigned int NUM_LOCK_INDICATOR = 0x2;
constexpr unsigned int SCROLL_LOCK_INDICATOR = 0x4;

bool isHeld(Display* display, const char keys[32], KeySym keysym) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0) return false;
    return (static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1;
}

// Xft.dpi from the resource database, 0 when it is not set: what desktops
// set for a screen with many dots per inch, read here with the rest so the
// window can be made at its scale.
int resourceDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return 0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 0;
    char* type = nullptr;
    XrmValue value{};
    int dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
        dpi = std::atoi(value.addr);
    XrmDestroyDatabase(database);
    return dpi;
}

// What the keyboard was at start, for the window, which opens later. Written
// once by the main thread before the window exists.
KeyboardState stateAtStart{};

}  // namespace

const KeyboardState& keyboardAtStart() { return stateAtStart; }

KeyboardState platformKeyboardState() {
    KeyboardState& state = stateAtStart;
    state = {};
    // The first Xlib call of the process: the window's connection, opened
    // later, is used from more than one thread.
    XInitThreads();
    const std::string name = x11DisplayName();
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return state;

    unsigned int indicators = 0;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators);
    state.locks.capsLock = (indicators & CAPS_LOCK_INDICATOR) != 0;
    state.locks.numLock = (indicators & NUM_LOCK_INDICATOR) != 0;
    state.locks.scrollLock = (indicators & SCROLL_LOCK_INDICATOR) != 0;

    char keys[32] = {};
    XQueryKeymap(display, keys);
    state.held.scrollLock = isHeld(display, keys, XK_Scroll_Lock);
    state.held.leftShift = isHeld(display, keys, XK_Shift_L);
    state.held.rightShift = isHeld(display, keys, XK_Shift_R);
    state.held.leftCtrl = isHeld(display, keys, XK_Control_L);
    state.held.rightCtrl = isHeld(display, keys, XK_Control_R);
    state.held.leftAlt = isHeld(display, keys, XK_Alt_L);
    state.held.rightAlt = isHeld(display, keys, XK_Alt_R);
    state.resourceDpi = resourceDpi(display);
    XCloseDisplay(display);
    return state;
}
