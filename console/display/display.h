// The display: the main thread's side of the shown page. When the window's
// event loop wakes (the page changed, the window was uncovered or resized),
// showFrame converts what changed of the page into the window's picture and
// keeps the window's client area at the page's size. Main thread only.
#pragma once

#include <cstdint>

// The client size last reported by the window (in page pixels), and whether
// the whole page is owed to the window: after a reshape, an uncovering that
// the window could not repair from its own picture, or the first picture.
// Main thread only.
extern int32_t windowWidth;
extern int32_t windowHeight;
extern bool reshapeSeen;

// Puts the display's state back to its start. For tests.
void resetDisplayForTests();
