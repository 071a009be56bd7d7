// The one X display that the window, the clipboard helper and every other
// connection of the program use: the name given with -display, else $DISPLAY;
// and the window scale asked for on the command line. Both are set once by
// the entry before any thread starts; read-only afterwards.
#pragma once

#include <string>

void setX11DisplayName(const std::string& name);
// The name set above, or $DISPLAY when none was set ("" when neither).
std::string x11DisplayName();

// The --scale given on the command line (1..8), or 0 when none was; the
// window layer passes it to chooseWindowScale with GDK_SCALE and Xft.dpi.
void setRequestedWindowScale(int scale);
int requestedWindowScale();
