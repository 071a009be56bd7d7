// The console window on X11 through freeglut: opens it, keeps its size fixed
// for the window manager, registers the console's callbacks and draws frames
// with OpenGL. Three events need more than freeglut offers, and are caught
// where Xlib turns wire data into events, so that no event can slip past:
// the window manager's close message (freeglut would destroy the window),
// Pause and Ctrl+Break (freeglut reports neither), and Expose (so the newest
// frame is drawn again after the window was uncovered).
#include "platform/platform.h"

#include "console/display/frame_ring.h"
#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace {

constexpr int INITIAL_WINDOW_WIDTH = 1024;
constexpr int INITIAL_WINDOW_HEIGHT = 552;
constexpr int REDRAW_PERIOD_MS = 8;
// Once the screen has stood still for a quarter of a second the redraw timer
// looks less often: each wake-up of the event loop costs far more than the
// look itself, and a standing screen needs none. The first new frame brings
// the 8 ms period back.
constexpr int IDLE_REDRAW_PERIOD_MS = 32;
constexpr int QUIET_TICKS_BEFORE_IDLE = 250 / REDRAW_PERIOD_MS;

// All of the following are set once by openConsoleWindow on the main thread
// before the hooks are installed, and read only on the main thread (the
// hooks run inside freeglut's Display, which only the main thread uses).
Display* consoleDisplay = nullptr;
Window consoleWindow = 0;
Atom wmProtocolsAtom = None;
Atom wmDeleteWindowAtom = None;
KeyCode pauseKeycode = 0;
KeyCode breakKeycode = 0;

using WireToEventHook = Bool (*)(Display*, XEvent*, xEvent*);
WireToEventHook previousClientMessageHook = nullptr;
WireToEventHook previousKeyPressHook = nullptr;
WireToEventHook previousKeyReleaseHook = nullptr;
WireToEventHook previousExposeHook = nullptr;

// Whether the Pause key now held went down as Break (Ctrl+Pause). Main
// thread only. Its release may come without Ctrl, and then reads as Pause.
bool pauseKeyWentDownAsBreak = false;

bool isPauseOrBreakKeycode(unsigned int keycode) {
    return keycode != 0 && (keycode == pauseKeycode || keycode == breakKeycode);
}

// Break has a key of its own on some keymaps; on common ones it is the Pause
// key's level chosen by Ctrl.
bool pressIsBreak(const XKeyEvent& key) {
    if (breakKeycode != 0 && breakKeycode != pauseKeycode) return key.keycode == breakKeycode;
    return (key.state & ControlMask) != 0;
}

// The hooks below run with the display locked: they make no Xlib call.

Bool hookClientMessage(Display* display, XEvent* event, xEvent* wire) {
    Bool keep = previousClientMessageHook(display, event, wire);
    const XClientMessageEvent& message = event->xclient;
    if (keep && message.window == consoleWindow && message.message_type == wmProtocolsAtom &&
        message.format == 32 && static_cast<Atom>(message.data.l[0]) == wmDeleteWindowAtom) {
        closeRequests.fetch_or(1, std::memory_order_release);
        return False;
    }
    return keep;
}

Bool hookKeyPress(Display* display, XEvent* event, xEvent* wire) {
    Bool keep = previousKeyPressHook(display, event, wire);
    if (keep && isPauseOrBreakKeycode(event->xkey.keycode)) {
        pauseKeyWentDownAsBreak = pressIsBreak(event->xkey);
        onKeyDown(pauseKeyWentDownAsBreak ? KEY_BREAK : KEY_PAUSE);
    }
    return keep;
}

Bool hookKeyRelease(Display* display, XEvent* event, xEvent* wire) {
    Bool keep = previousKeyReleaseHook(display, event, wire);
    if (keep && isPauseOrBreakKeycode(event->xkey.keycode)) {
        onKeyUp(pauseKeyWentDownAsBreak ? KEY_BREAK : KEY_PAUSE);
        pauseKeyWentDownAsBreak = false;
    }
    return keep;
}

Bool hookExpose(Display* display, XEvent* event, xEvent* wire) {
    Bool keep = previousExposeHook(display, event, wire);
    if (keep && event->xexpose.window == consoleWindow) onWindowExposed();
    return keep;
}

// Min = max = the given size: the window manager then offers no sizing
// border and no maximise that would change it. Written again on every request,
// even when unchanged: a window manager that lost or dropped them gets them
// back, and that is what undoes its maximise.
void fixWindowSize(int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(consoleDisplay, consoleWindow, hints);
    XFree(hints);
    XFlush(consoleDisplay);
}

void installEventHooks() {
    wmProtocolsAtom = XInternAtom(consoleDisplay, "WM_PROTOCOLS", False);
    wmDeleteWindowAtom = XInternAtom(consoleDisplay, "WM_DELETE_WINDOW", False);
    pauseKeycode = XKeysymToKeycode(consoleDisplay, XK_Pause);
    breakKeycode = XKeysymToKeycode(consoleDisplay, XK_Break);

    // XESetWireToEvent takes the display lock itself; the previous converter
    // is stored before the first event can reach the new one, since events
    // are read only on this thread.
    previousClientMessageHook = XESetWireToEvent(consoleDisplay, ClientMessage, hookClientMessage);
    previousKeyPressHook = XESetWireToEvent(consoleDisplay, KeyPress, hookKeyPress);
    previousKeyReleaseHook = XESetWireToEvent(consoleDisplay, KeyRelease, hookKeyRelease);
    previousExposeHook = XESetWireToEvent(consoleDisplay, Expose, hookExpose);
}

// Redraw ticks in a row that found nothing to draw. Main thread only.
int quietTicks = 0;

void onRedrawTimer(int) {
    // Asking for a redraw that would draw nothing still costs the display
    // callback and a context switch in the GL driver.
    if (displayHasWork()) {
        glutPostRedisplay();
        quietTicks = 0;
    } else if (quietTicks < QUIET_TICKS_BEFORE_IDLE) {
        ++quietTicks;
    }
    glutTimerFunc(quietTicks < QUIET_TICKS_BEFORE_IDLE ? REDRAW_PERIOD_MS : IDLE_REDRAW_PERIOD_MS,
                  onRedrawTimer, 0);
}

// Mouse input plays no part in the console.
void onMouseButton(int, int, int, int) {}
void onMouseMotion(int, int) {}
void onMouseWheel(int, int, int, int) {}
// freeglut calls this at process exit too; the close button never reaches it.
void onWindowClosed() {}

}  // namespace

void openConsoleWindow(int argc, char** argv) {
    // Before any other Xlib call: the timing thread polls the keyboard over a
    // connection of its own, and the clipboard helper is started from the
    // program thread.
    XInitThreads();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(INITIAL_WINDOW_WIDTH, INITIAL_WINDOW_HEIGHT);
    glutCreateWindow("Untitled");

    // freeglut makes its window the current GLX drawable of its context.
    consoleDisplay = glXGetCurrentDisplay();
    consoleWindow = glXGetCurrentDrawable();
    if (consoleDisplay != nullptr && consoleWindow != 0) {
        fixWindowSize(INITIAL_WINDOW_WIDTH, INITIAL_WINDOW_HEIGHT);
        installEventHooks();
    }

    glutDisplayFunc(showFrame);
    glutTimerFunc(REDRAW_PERIOD_MS, onRedrawTimer, 0);
    glutKeyboardFunc(onGlutKeyboard);
    glutKeyboardUpFunc(onGlutKeyboardUp);
    glutSpecialFunc(onGlutSpecial);
    glutSpecialUpFunc(onGlutSpecialUp);
    glutMouseFunc(onMouseButton);
    glutMotionFunc(onMouseMotion);
    glutPassiveMotionFunc(onMouseMotion);
    glutReshapeFunc(onReshape);
    glutMouseWheelFunc(onMouseWheel);
    glutCloseFunc(onWindowClosed);

    glutMainLoop();
    // Only reached if the window went away some other way: still an ordinary end.
    std::exit(0);
}

int platformKeyModifiers() {
    int active = glutGetModifiers();
    int modifiers = 0;
    if (active & GLUT_ACTIVE_SHIFT) modifiers |= GLUT_MODIFIER_SHIFT;
    if (active & GLUT_ACTIVE_CTRL) modifiers |= GLUT_MODIFIER_CTRL;
    if (active & GLUT_ACTIVE_ALT) modifiers |= GLUT_MODIFIER_ALT;
    return modifiers;
}

void platformReshapeWindow(int width, int height) {
    // A window manager clamps a resize to the size hints, so they move first.
    if (consoleDisplay != nullptr && consoleWindow != 0) fixWindowSize(width, height);
    glutReshapeWindow(width, height);
}

void platformPostRedisplay() { glutPostRedisplay(); }

void platformDrawFrame(const uint32_t* pixels, int width, int height, int windowWidth,
                       int windowHeight) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, windowWidth, windowHeight);
    glOrtho(0, windowWidth, windowHeight, 0, -1, 1);
    glRasterPos2f(0, 0);
    glPixelZoom(1, -1);
    glDrawPixels(width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

void platformSwapBuffers() { glutSwapBuffers(); }
