// The one X display that the window, the clipboard helper and every other
// connection of the program use: the name given with -display, else $DISPLAY.
// Set once by the entry before any thread starts; read-only afterwards.
#pragma once

#include <string>

void setX11DisplayName(const std::string& name);
// The name set above, or $DISPLAY when none was set ("" when neither).
std::string x11DisplayName();

// The window scale asked for on the command line (--scale N), 0 when none.
void setRequestedWindowScale(int scale);
int requestedWindowScale();
