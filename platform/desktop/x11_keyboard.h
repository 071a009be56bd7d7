// The keyboard as the X server showed it at start (x11_keyboard.cpp), kept
// for the window, which opens later: the held keys it must not report again,
// and where the server keeps the lock states, which the window then follows
// through XKB's indicator notifications. Written once on the main thread by
// platformKeyboardState before the window exists; read-only afterwards.
#pragma once

#include "platform/platform.h"

// The keyboard as platformKeyboardState read it at start (all off before).
const KeyboardState& keyboardAtStart();

// Where the X server keeps the lock states: the indicator bits of Caps, Num
// and Scroll Lock, and the modifier bit of Num Lock (0 when none). The bits
// here are the core keyboard's usual ones, which stand where the keymap
// names no such indicator (or the server has no XKB).
struct LockBits {
    unsigned int caps = 0x1;
    unsigned int num = 0x2;
    unsigned int scroll = 0x4;
    unsigned int numLockModifier = 0;
};
const LockBits& lockBitsAtStart();
