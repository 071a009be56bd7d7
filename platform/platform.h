// The boundary between the console and the operating system: nothing but
// prototypes. The console and the dialogue reach the window, the browser
// and the OS only through these free functions, which every front end
// (platform/desktop/, platform/web/) implements. The other direction, what
// a front end calls in the console, is console/keyboard/key_events.h and
// console/display/window_events.h; tools/check_layers.py names every core
// header a front end may include.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// --- Window (main thread only, except platformPageChanged) ----------------

// The window library's own set-up (SDL's video subsystem, the X input
// method and its compose table), done on the main thread before any other
// thread starts: the C library's streams then take no lock per byte, and the
// compose table is read a byte at a time. Ends the process with one line on
// standard error when the display cannot be used.
void platformPrepareWindow();
// Opens the console window ("Untitled", no sizing border, at the size of the
// first page announced), routes its events to the console (key_events.h, window_events.h), and
// runs the window's event loop, which blocks until an event comes or the page
// changes. Does not return: the run ends through the console's shutdown.
[[noreturn]] void openConsoleWindow(int argc, char** argv);

// Asks for a new client size (in page pixels); the window reports the size
// it gets through onReshape.
void platformReshapeWindow(int width, int height);

// A rectangle of the page, in page pixels.
struct PageRect {
    int x, y, width, height;
};
// The page as the window draws it: one palette index a pixel, rows without
// gaps, and 0xAARRGGBB palette entries. A blank page (the start-up text
// page, on which nothing is printed) is drawn in palette entry 0.
struct PageImage {
    const uint8_t* pixels;
    const uint32_t* palette;
    int width, height;
    bool blank;
};
// Converts the rectangles of the page through its palette into the window's
// picture, each page pixel a square of the window's scale; nothing reaches
// the screen until platformShowDrawn. The first picture shows the window.
// The caller holds the page's lock, so the pixels stay as they are.
void platformDrawPage(const PageImage& page, const PageRect* rectangles, int count);
// Sends what was drawn since the last call to the screen.
void platformShowDrawn();
// The shown page changed: wakes the window's event loop, which then calls
// showFrame. Any thread; several calls before the loop wakes count as one.
void platformPageChanged();

// --- Keyboard state at start (main thread, before any other thread) --------

struct LockStates {
    bool scrollLock;
    bool capsLock;
    bool numLock;
};
struct HeldModifiers {
    bool scrollLock, leftShift, rightShift, leftCtrl, rightCtrl, leftAlt, rightAlt;
};
struct KeyboardState {
    LockStates locks;
    HeldModifiers held;
};
// The lock states and held keys of the keyboard before the window exists.
// Without a display every state reads as off. From then on the window
// reports the lock states itself.
KeyboardState platformKeyboardState();

// --- Clipboard (program thread) -------------------------------------------

// Places the text's bytes on the system's clipboard, where the user pastes
// them into another program, and leaves them there after this run has ended
// (until another program places its own). Returns once the clipboard has
// taken or refused the text: true when it was placed; when it was not, the
// clipboard keeps what it had and one line on standard error says why. Once
// the run is ending (platformInterruptWaits) it returns false at once. The
// desktop hands the text to a detached helper that serves CLIPBOARD and
// PRIMARY; a page writes it through the browser's Clipboard API.
bool platformSetClipboardText(const std::string& text);

// Ends at once every wait of platform/ that the program thread may be in (the
// clipboard's, which then returns false) and makes every later one end at
// once too: the run is ending. The shutdown calls it after it has raised the
// stop. Any thread.
void platformInterruptWaits();

// --- Waits (the console's threads) ------------------------------------------

// The console's one way to block (run_control.h builds its waits on it).
// Returns once word no longer holds value, and at once when it does not hold
// it at the call; it may also return early, so the caller looks again. A
// change of the word made before it is woken is never missed. The desktop
// blocks the thread in a futex; a browser, where the console's threads are
// coroutines on the page's one thread, switches to another.
void platformWait(const std::atomic<uint32_t>& word, uint32_t value);
// As platformWait, and returns after at most the given milliseconds.
void platformWaitFor(const std::atomic<uint32_t>& word, uint32_t value, int milliseconds);
// Ends every wait on word. The caller has changed the word first (release).
// Any thread; on a word nobody waits on it costs a system call at most.
void platformWake(std::atomic<uint32_t>& word);

// --- Process --------------------------------------------------------------

// Starts a detached thread running body with a small stack (the console's
// threads need little); in a browser, a coroutine that first runs when the
// page's event that follows lets it. Returns false when it cannot be created.
bool platformStartThread(void (*body)());

// Full path of the running executable, or "" when it cannot be read.
std::string platformExecutablePath();
// Changes the working directory; returns false on failure.
bool platformChangeDirectory(const std::string& directory);
// Prepares everything that platformShowCriticalMessage needs (on the
// desktop the helper's path and command, its environment, and room for the
// text and the caption). Called once at start, on the main thread before any
// other thread and before the window, while memory is still to be had.
void platformPrepareCriticalMessage();
// Shows "CAPTION: TEXT" where the user sees it (the desktop: a small window
// with an OK button, and one line on standard error; a page: over the
// canvas) and returns when it is dismissed or cannot be shown. Allocates
// nothing and makes only async-signal-safe calls, so that it works when
// memory is exhausted and from a signal handler; what cannot be prepared is
// left out (the desktop then writes only the line). Called at most once.
void platformShowCriticalMessage(const char* text, const char* caption);
