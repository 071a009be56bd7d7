// The keyboard's lock states and held modifier keys as the X server knows
// them before the window exists, and what the window's scale depends on (the
// screen, its work area, Xft.dpi), read once at start-up over a connection
// that is closed again at once: from then on the window follows the lock
// states through XKB's indicator notifications on its own connection.
#include "platform/platform.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/sdl_keys.h"
#include "platform/desktop/x11_display.h"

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

// Xft.dpi from the resource database as written, "" when it is not set:
// what desktops set for a screen with many dots per inch, read here with the
// rest so the window can be made at its scale. chooseWindowScale judges it.
std::string resourceDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return "";
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return "";
    char* type = nullptr;
    XrmValue value{};
    std::string dpi;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
        dpi.assign(value.addr, value.size > 0 && value.addr[value.size - 1] == '\0' ? value.size - 1
                                                                                    : value.size);
    XrmDestroyDatabase(database);
    return dpi;
}

// One CARDINAL property of the root window as longs, empty when absent.
std::vector<long> rootCardinals(Display* display, const char* name) {
    std::vector<long> values;
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1024, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && data != nullptr) {
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

// The screen and the part of it that the panels leave free: the window
// manager's _NET_WORKAREA for the current desktop (x, y, width, height per
// desktop), cut to the screen; the whole screen where there is none.
ScreenAtStart screenOf(Display* display) {
    ScreenAtStart screen;
    screen.width = DisplayWidth(display, DefaultScreen(display));
    screen.height = DisplayHeight(display, DefaultScreen(display));
    screen.workWidth = screen.width;
    screen.workHeight = screen.height;
    const std::vector<long> area = rootCardinals(display, "_NET_WORKAREA");
    const std::vector<long> desktop = rootCardinals(display, "_NET_CURRENT_DESKTOP");
    const size_t desktops = area.size() / 4;
    const size_t current =
        !desktop.empty() && desktop[0] >= 0 && size_t(desktop[0]) < desktops ? desktop[0] : 0;
    const size_t first = current * 4;
    if (desktops > 0 && area[first + 2] > 0 && area[first + 3] > 0) {
        if (area[first + 2] < screen.workWidth) screen.workWidth = int(area[first + 2]);
        if (area[first + 3] < screen.workHeight) screen.workHeight = int(area[first + 3]);
    }
    screen.xftDpi = resourceDpi(display);
    return screen;
}

// What the keyboard was at start, for the window, which opens later. Written
// once by the main thread before the window exists.
KeyboardState stateAtStart{};
LockBits lockBits{};

// The indicator bit of a named lock ("Caps Lock", ...), or the fallback when
// the keymap names none.
unsigned int indicatorBit(Display* display, const char* name, unsigned int fallback) {
    int index = -1;
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None || !XkbGetNamedIndicator(display, atom, &index, nullptr, nullptr, nullptr) ||
        index < 0 || index >= 32)
        return fallback;
    return 1u << index;
}

}  // namespace

const KeyboardState& keyboardAtStart() { return stateAtStart; }

const LockBits& lockBitsAtStart() { return lockBits; }

KeyboardState platformKeyboardState() {
    KeyboardState& state = stateAtStart;
    state = {};
    Display* display = takeStartConnection();
    if (display == nullptr) {
        const std::string name = x11DisplayName();
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    }
    if (display == nullptr) return state;

    unsigned int indicators = 0;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators);
        lockBits.caps = indicatorBit(display, "Caps Lock", CAPS_LOCK_INDICATOR);
        lockBits.num = indicatorBit(display, "Num Lock", NUM_LOCK_INDICATOR);
        lockBits.scroll = indicatorBit(display, "Scroll Lock", SCROLL_LOCK_INDICATOR);
        lockBits.numLockModifier = XkbKeysymToModifiers(display, XK_Num_Lock);
    }
    state.locks.capsLock = (indicators & lockBits.caps) != 0;
    state.locks.numLock = (indicators & lockBits.num) != 0;
    state.locks.scrollLock = (indicators & lockBits.scroll) != 0;

    char keys[32] = {};
    XQueryKeymap(display, keys);
    state.held.scrollLock = isHeld(display, keys, XK_Scroll_Lock);
    state.held.leftShift = isHeld(display, keys, XK_Shift_L);
    state.held.rightShift = isHeld(display, keys, XK_Shift_R);
    state.held.leftCtrl = isHeld(display, keys, XK_Control_L);
    state.held.rightCtrl = isHeld(display, keys, XK_Control_R);
    state.held.leftAlt = isHeld(display, keys, XK_Alt_L);
    state.held.rightAlt = isHeld(display, keys, XK_Alt_R);
    const ScreenAtStart screen = screenOf(display);
    setScreenAtStart(screen);
    XCloseDisplay(display);
    return state;
}
