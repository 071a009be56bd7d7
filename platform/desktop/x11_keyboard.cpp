// The keyboard's lock states and held modifier keys as the X server knows
// them before the window exists, read once at start-up over the start's
// connection, which is closed then: from then on the window follows the lock
// states through XKB's indicator notifications on its own connection.
#include "platform/platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "platform/desktop/x11_display.h"
#include "platform/desktop/x11_keyboard.h"

namespace {

bool isHeld(Display* display, const char keys[32], KeySym keysym) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0) return false;
    return (static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1;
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
        const LockBits usual;
        lockBits.caps = indicatorBit(display, "Caps Lock", usual.caps);
        lockBits.num = indicatorBit(display, "Num Lock", usual.num);
        lockBits.scroll = indicatorBit(display, "Scroll Lock", usual.scroll);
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
    XCloseDisplay(display);
    return state;
}
