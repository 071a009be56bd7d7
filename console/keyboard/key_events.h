// The keyboard's half of the window's way up: the window reports each key
// press and release, the end of each batch of events and the lock states
// here, in the key language of console/keyboard/key_codes.h. The keyboard
// area implements all of it; every call runs on the main thread, inside the
// window's event loop. The display's half is console/display/window_events.h;
// the way down is platform/platform.h.
#pragma once

#include <cstdint>

#include "console/keyboard/key_codes.h"

// Keys. The window reports every press and release of a key as one key
// code (console/keyboard/key_codes.h); the console alone applies Ctrl, Alt
// and Shift through its translation table, so the window never folds a
// modifier into a code:
// - 1..255, a text key: the byte of the character the key types with the
//   layout, Shift, Caps Lock and dead keys applied but without Ctrl and Alt
//   (Ctrl+A is 'a', or 'A' with Shift; Ctrl+2 is '2'), a character above
//   127 as its code page 437 byte (its Latin-1 byte when the font has no
//   glyph; a character with neither is not reported). Backspace 8, Tab 9
//   (also with Shift), Enter and keypad Enter 13, Esc 27. The byte 0 is
//   never reported, and neither is 127: the Delete key is KEY_DELETE, whose
//   row gives the extended key, where the byte 127 would go through as it is.
// - a named key: KEY_F1..KEY_F12, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
//   KEY_HOME, KEY_END, KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_INSERT, KEY_DELETE.
//   The keypad's keys are named keys (7 Home, 8 Up, 9 Page Up, 4 Left, 6
//   Right, 1 End, 2 Down, 3 Page Down, 0 Insert, "." Delete; 5 is nothing)
//   while Num Lock is off, and with Shift held while it is on, as on a PC;
//   otherwise they are the text keys of their characters.
// - a modifier: KEY_LSHIFT, KEY_RSHIFT, KEY_LCTRL, KEY_RCTRL, KEY_LALT,
//   KEY_RALT (the right Alt key only where the layout does not make it
//   AltGr, a shift key of the layout that reaches the console through the
//   characters it types).
// - KEY_PAUSE for Pause, KEY_BREAK for Pause with Ctrl held (Break).
// - KEY_SCROLL_LOCK for the Scroll Lock key, where the window sees it: a
//   fresh press without Ctrl flips the console's Scroll Lock state, as the
//   keyboard's own does.
// Caps Lock and Num Lock are not reported as keys: their states go through
// onLockStates, which the console turns into KEY_CAPS_LOCK and KEY_NUM_LOCK
// key events itself (Ctrl+Num Lock pauses as Pause does). Any other key is
// not reported. A key-up reports the code its key-down reported, also when
// the modifiers changed in between, so that nothing stays held. A key held
// down repeats as further key-downs. A key whose text is several characters,
// and the text of an input method, are reported as a key-down and a key-up
// of each character's byte in turn. Modifier keys already held when the
// window opens were counted at start (platformKeyboardState): the window
// does not report them again until they are released.
void onKeyDown(int32_t code);
void onKeyUp(int32_t code);
// Whether further key presses wait, in the batch of events the window is
// going through, behind the key it reports next. Keys queued while more
// follow wake the program thread only once the last of them is in, so that
// a burst reaches the queue whole.
void onMoreKeysWaiting(bool waiting);
// The batch of events is through (after the last of it, every time).
void onKeyBatchDone();
// The keyboard's lock states as the window sees them now, whenever one may
// have changed. The console keeps the states: it takes a lock's state only
// when it differs from the window's last report (the state at start before
// the first), so a lock the window cannot see, reported as off every time
// (a keymap whose Scroll Lock indicator never lights), keeps what its key
// presses made of it.
void onLockStates(bool scrollLock, bool capsLock, bool numLock);
