// Everything the window layer may call in the console, and nothing else: the
// window reports its keys, its size, an uncovering, a close request, its own
// failure and the lock-key states here, and asks here to draw what changed.
// All of these run on the main thread, inside the window's event loop (a
// failure also while the window is made). The other
// direction, what the console asks of the window and the OS, is
// platform/platform.h.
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
// The lock keys are not reported as keys: their states go through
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
// The keyboard's lock states as the window last saw them; KeysDown follows.
void onLockStates(bool scrollLock, bool capsLock, bool numLock);

// The window's client area has the given size (in page pixels); the next
// showFrame draws the whole page.
void onReshape(int width, int height);
// The window was uncovered and cannot repair its picture itself: the next
// showFrame draws the whole page.
void onWindowExposed();
// The window's close button: the run ends.
void onWindowCloseRequested();
// The window could not be made, or cannot draw (its surface could not be
// had): reports a critical error naming the cause (the failing step and its
// reason) and ends the process. Allocates nothing.
[[noreturn]] void onWindowFailed(const char* cause);

// Draws what changed of the shown page since the last call (the whole page
// after a reshape or an uncovering), keeping the window at the page's size;
// while the console is paused, only a window without a picture is drawn.
// Cheap when nothing changed.
void showFrame();
// The size in pixels of the shown page; false while there is none.
bool shownPageSize(int& width, int& height);
