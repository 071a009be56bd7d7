// The keyboard's lock states and held modifier keys, read from the X server
// over a display connection of this file's own. The lock states are asked for
// once and then followed through the server's indicator notifications, so a
// poll costs one look at the connection instead of a round trip. The main thread asks once
// before the other threads start; from then on only the timing thread asks,
// so the connection is never used by two threads at once and freeglut's
// connection is never touched from the timing thread.
#include "platform/platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Indicator bits of the core keyboard as XkbGetIndicatorState reports them.
constexpr unsigned int CAPS_LOCK_INDICATOR = 0x1;
constexpr unsigned int NUM_LOCK_INDICATOR = 0x2;
constexpr unsigned int SCROLL_LOCK_INDICATOR = 0x4;

struct KeyboardConnection {
    bool tried = false;
    Display* display = nullptr;
    int xkbEventType = -1;
    unsigned int indicators = 0;
    KeyCode scrollLock = 0, leftShift = 0, rightShift = 0, leftCtrl = 0, rightCtrl = 0,
            leftAlt = 0, rightAlt = 0;
};

// Used by one thread at a time (see above); no lock needed.
KeyboardConnection keyboard;

// Opens the connection on first use. Without a display, or when it cannot be
// reached, it is not tried again and every state reads as off.
Display* keyboardDisplay() {
    if (keyboard.tried) return keyboard.display;
    keyboard.tried = true;
    // This may be the process's first Xlib call, made before the window
    // opens and before freeglut's own connection exists.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    keyboard.display = display;
    keyboard.scrollLock = XKeysymToKeycode(display, XK_Scroll_Lock);
    keyboard.leftShift = XKeysymToKeycode(display, XK_Shift_L);
    keyboard.rightShift = XKeysymToKeycode(display, XK_Shift_R);
    keyboard.leftCtrl = XKeysymToKeycode(display, XK_Control_L);
    keyboard.rightCtrl = XKeysymToKeycode(display, XK_Control_R);
    keyboard.leftAlt = XKeysymToKeycode(display, XK_Alt_L);
    keyboard.rightAlt = XKeysymToKeycode(display, XK_Alt_R);

    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &keyboard.xkbEventType, &errorBase, &major, &minor))
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbIndicatorStateNotify,
                              XkbAllIndicatorsMask, XkbAllIndicatorsMask);
    else
        keyboard.xkbEventType = -1;
    XkbGetIndicatorState(display, XkbUseCoreKbd, &keyboard.indicators);
    return display;
}

bool isHeld(const char keys[32], KeyCode keycode) {
    if (keycode == 0) return false;
    return (static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1;
}

}  // namespace

LockStates platformLockStates() {
    LockStates states{};
    Display* display = keyboardDisplay();
    if (display == nullptr) return states;
    if (keyboard.xkbEventType < 0) {
        XkbGetIndicatorState(display, XkbUseCoreKbd, &keyboard.indicators);
    } else {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != keyboard.xkbEventType) continue;
            const auto& notify = reinterpret_cast<const XkbIndicatorNotifyEvent&>(event);
            if (notify.xkb_type == XkbIndicatorStateNotify) keyboard.indicators = notify.state;
        }
    }
    states.capsLock = (keyboard.indicators & CAPS_LOCK_INDICATOR) != 0;
    states.numLock = (keyboard.indicators & NUM_LOCK_INDICATOR) != 0;
    states.scrollLock = (keyboard.indicators & SCROLL_LOCK_INDICATOR) != 0;
    return states;
}

HeldModifiers platformHeldModifiers() {
    HeldModifiers held{};
    Display* display = keyboardDisplay();
    if (display == nullptr) return held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    held.scrollLock = isHeld(keys, keyboard.scrollLock);
    held.leftShift = isHeld(keys, keyboard.leftShift);
    held.rightShift = isHeld(keys, keyboard.rightShift);
    held.leftCtrl = isHeld(keys, keyboard.leftCtrl);
    held.rightCtrl = isHeld(keys, keyboard.rightCtrl);
    held.leftAlt = isHeld(keys, keyboard.leftAlt);
    held.rightAlt = isHeld(keys, keyboard.rightAlt);
    return held;
}
