// The one X display that the window, the clipboard helper and every other
// connection of the program use: the name given with -display, else $DISPLAY;
// the window's start as the command line asks for it (scale, place, first
// state); and the screen as the display described it at start. Each is set
// once on the main thread before any other thread or the window exists;
// read-only afterwards.
#pragma once

#include <string>

#include "platform/desktop/command_line.h"

void setX11DisplayName(const std::string& name);
// The name set above, or $DISPLAY when none was set ("" when neither).
std::string x11DisplayName();

// The --scale given on the command line (1..8), or 0 when none was; the
// window layer passes it to chooseWindowScale with GDK_SCALE and Xft.dpi.
void setRequestedWindowScale(int scale);
int requestedWindowScale();

// -geometry's position and -iconic.
void setRequestedWindowStart(const WindowPlacement& placement, bool iconic);
const WindowPlacement& requestedWindowPlacement();
bool requestedIconic();

// The default screen in pixels; its work area, the part that the window
// manager's panels leave free (_NET_WORKAREA of the current desktop, else the
// whole screen); and the X resource Xft.dpi as written ("" when unset). All
// sizes 0 when no display answered.
struct ScreenAtStart {
    int width = 0;
    int height = 0;
    int workWidth = 0;
    int workHeight = 0;
    std::string xftDpi;
};
void setScreenAtStart(const ScreenAtStart& screen);
const ScreenAtStart& screenAtStart();

// The connection that found the display answering at start, kept open for
// the reads of the screen (main) and of the keyboard that follow; the
// keyboard's read takes it and closes it: one connection set up at start
// instead of two.
struct _XDisplay;
// The screen as the display describes it now (x11_screen.cpp).
ScreenAtStart readScreenAtStart(_XDisplay* display);
void keepStartConnection(_XDisplay* display);
// The kept connection, handed over once; nullptr when none was kept.
_XDisplay* takeStartConnection();
