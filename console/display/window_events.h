// The display's half of the window's way up: the window reports its size,
// an uncovering and its close button here, and asks here to draw what
// changed of the page. The display area implements all of it; every call
// runs on the main thread, inside the window's event loop. The keys go
// through console/keyboard/key_events.h, a window that cannot be made or
// drawn through onWindowFailed (console/critical/critical_error.h); the way
// down is platform/platform.h.
#pragma once

// The window's client area has the given size (in page pixels); the next
// showFrame draws the whole page.
void onReshape(int width, int height);
// The window was uncovered and cannot repair its picture itself: the next
// showFrame draws the whole page.
void onWindowExposed();
// The window's close button: the run ends.
void onWindowCloseRequested();

// Draws what changed of the shown page since the last call (the whole page
// after a reshape or an uncovering), keeping the window at the page's size;
// while the console is paused, only a window without a picture is drawn.
// Cheap when nothing changed.
void showFrame();
// The size in pixels of the shown page; false while there is none.
bool shownPageSize(int& width, int& height);
// The size of the page the program shows first (its 640 x 480 graphics
// page), for a window or canvas made before shownPageSize has a page.
constexpr int FIRST_PAGE_WIDTH = 640;
constexpr int FIRST_PAGE_HEIGHT = 480;
