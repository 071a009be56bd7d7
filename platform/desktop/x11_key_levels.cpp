// The keymap's view of a key press, read with XKB from the event itself, so
// that what a key types under Ctrl or Alt follows the same layout, Shift
// level, Caps Lock and group as the text SDL composes without them.
#include "platform/desktop/x11_key_levels.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <initializer_list>

unsigned int altModifierBits(Display* display) {
    unsigned int bits = 0;
    for (const KeySym keysym : {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R})
        bits |= XkbKeysymToModifiers(display, keysym);
    // A layout's third-level shift can sit on the right Alt key's modifier
    // too; it stays a shift of the layout.
    bits &= ~XkbKeysymToModifiers(display, XK_ISO_Level3_Shift);
    return bits != 0 ? bits : Mod1Mask;
}

uint32_t characterWithoutCtrlAlt(Display* display, const XEvent& event, unsigned int altBits) {
    const unsigned int state = event.xkey.state & ~(ControlMask | altBits);
    unsigned int consumed = 0;
    KeySym keysym = NoSymbol;
    if (!XkbLookupKeySym(display, KeyCode(event.xkey.keycode), state, &consumed, &keysym) ||
        keysym == NoSymbol)
        return 0;
    if ((state & LockMask) != 0 && (consumed & LockMask) == 0) {
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(keysym, &lower, &upper);
        keysym = upper;
    }
    return xkb_keysym_to_utf32(xkb_keysym_t(keysym));
}

bool askForRealReleasesOnly(Display* display) {
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
}
