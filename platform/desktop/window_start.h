// The window's start on the screen: its scale, the place -geometry asks for
// and -iconic's first state, from the command line and from what the display
// said at start (platform/desktop/x11_display.h). The window layer creates its window
// hidden at windowStart's position, then calls applyWindowStart before the
// window is first shown. Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include "platform/desktop/command_line.h"

// The scale for the window (chooseWindowScale with --scale, GDK_SCALE, Xft.dpi
// and the screen's work area); writes each of its notes as one line on
// standard error.
int windowScaleAtStart();

// Where SDL_CreateWindow puts a window of width x height (SDL's
// SDL_WINDOWPOS_UNDEFINED along an axis that -geometry does not name), and
// the corner of the frame that the window manager keeps at that place.
struct WindowStart {
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    WindowCorner corner = WindowCorner::TopLeft;
};
WindowStart windowStart(int width, int height);

// For the created, still hidden window: tells the window manager which
// corner the position refers to, and with -iconic minimises the window as
// soon as it is first shown.
void applyWindowStart(SDL_Window* window, const WindowStart& start);
