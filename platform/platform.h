// The boundary between the console and the operating system: nothing but
// prototypes. The console and the dialogue reach X11, GL and freeglut only
// through these free functions; platform/ implements them.
#pragma once

#include <cstdint>
#include <string>

// --- Window (main thread only) ---------------------------------------------

// Opens the console window as the window layer must: glutInit with the
// process's arguments, double-buffered RGBA with depth, the initial client
// size, the title, no sizing border, the close button routed to bit 0 of
// closeRequests, Pause and Ctrl+Break routed to onKeyDown/onKeyUp, and the
// console's callbacks registered in order. Ends in the freeglut main loop and
// does not return.
[[noreturn]] void openConsoleWindow(int argc, char** argv);

// The modifier bits (GLUT_MODIFIER_*) of the key event being handled.
int platformKeyModifiers();
// Asks for a new client size; the window manager's size hints follow it.
void platformReshapeWindow(int width, int height);
// Asks for one more run of the display callback.
void platformPostRedisplay();
// Draws a frame of 32-bit 0xAARRGGBB pixels 1:1 from the top-left corner of
// a client area of the given size, into the back buffer.
void platformDrawFrame(const uint32_t* pixels, int width, int height, int windowWidth,
                       int windowHeight);
// Shows the back buffer.
void platformSwapBuffers();

// --- Keyboard state (any one thread at a time) -----------------------------

struct LockStates {
    bool scrollLock;
    bool capsLock;
    bool numLock;
};
struct HeldModifiers {
    bool scrollLock, leftShift, rightShift, leftCtrl, rightCtrl, leftAlt, rightAlt;
};
// The lock states and held keys of the keyboard. Both use a display connection
// of their own, opened on first use: the main thread seeds the key state
// before any other thread exists, and from then on only the timing thread
// polls. Without a display every state reads as off.
LockStates platformLockStates();
HeldModifiers platformHeldModifiers();

// --- Clipboard (program thread) -------------------------------------------

// Places the text's bytes on the CLIPBOARD and PRIMARY selections, served by
// a detached process that outlives this one until another client takes each
// selection. Returns whether the text was placed; when it was not, the
// selections keep what they had and one line on standard error says why.
bool platformSetClipboardText(const std::string& text);

// --- Process --------------------------------------------------------------

// Starts a detached thread running body with the default stack size.
// Returns false when the thread cannot be created.
bool platformStartThread(void (*body)());

// Full path of the running executable, or "" when it cannot be read.
std::string platformExecutablePath();
// Changes the working directory; returns false on failure.
bool platformChangeDirectory(const std::string& directory);
// Shows a message where a desktop user sees it (a small window with an OK
// button, and standard error) and returns when it is dismissed or cannot be
// shown.
void platformShowCriticalMessage(const std::string& text, const std::string& caption);
// Prepares a critical message for platformShowPreparedCriticalMessage, with
// everything that showing it needs (memory, the helper's path, the display).
void platformPrepareCriticalMessage(const std::string& text, const std::string& caption);
// Shows the prepared message as platformShowCriticalMessage does, with
// async-signal-safe calls only, so that a signal handler may call it; does
// nothing when none was prepared.
void platformShowPreparedCriticalMessage();

// --- Helper program (platform/ only; the console never calls these) ---------

// Full path of tarnvox-x11-helper: beside the executable, or in the installed
// helper folder (libexec/tarnvox/ as configured at build time) relative to its
// folder; "" when neither exists. Shared by the clipboard and the critical
// message.
std::string platformHelperPath();
// Starts the helper (never through a shell) with the given arguments after
// its name and "-display" with the program's display (a null-terminated
// array), its standard input, output and error on the given descriptors (-1:
// /dev/null), no other descriptor inherited, DISPLAY set to the same display
// and default signal handling. Returns the process id, or -1 when it could not
// be started; the caller waits for it.
int platformStartHelper(const char* const arguments[], int inputFd, int outputFd, int errorFd);
