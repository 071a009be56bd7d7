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

// Keyboard callbacks, with the values of the old freeglut window layer: a
// character byte (Delete as 127), or a special value (F1..F12 = 1..12, Left
// 100, Up 101, Right 102, Down 103, Page Up 104, Page Down 105, Home 106,
// End 107, Insert 108, left/right Shift 112/113, left/right Ctrl 114/115,
// left/right Alt 116/117). x and y are ignored.
void onGlutKeyboard(unsigned char key, int x, int y);
void onGlutKeyboardUp(unsigned char key, int x, int y);
void onGlutSpecial(int key, int x, int y);
void onGlutSpecialUp(int key, int x, int y);
// Pause (KEY_PAUSE) and Ctrl+Pause (KEY_BREAK) go straight to these.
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
