// Storage of the chosen display name, the window's start options and the
// screen seen at start. Written on the main thread before any other thread
// exists; only read afterwards, so they need no lock.
#include "platform/desktop/x11_display.h"

#include <cstdlib>

namespace {
std::string chosenDisplayName;
int chosenWindowScale = 0;
WindowPlacement chosenPlacement;
bool chosenIconic = false;
ScreenAtStart screenSeen;
}  // namespace

void setX11DisplayName(const std::string& name) { chosenDisplayName = name; }

std::string x11DisplayName() {
    if (!chosenDisplayName.empty()) return chosenDisplayName;
    const char* fromEnvironment = std::getenv("DISPLAY");
    return fromEnvironment != nullptr ? fromEnvironment : "";
}

void setRequestedWindowScale(int scale) { chosenWindowScale = scale; }

int requestedWindowScale() { return chosenWindowScale; }

void setRequestedWindowStart(const WindowPlacement& placement, bool iconic) {
    chosenPlacement = placement;
    chosenIconic = iconic;
}

const WindowPlacement& requestedWindowPlacement() { return chosenPlacement; }

bool requestedIconic() { return chosenIconic; }

void setScreenAtStart(const ScreenAtStart& screen) { screenSeen = screen; }

const ScreenAtStart& screenAtStart() { return screenSeen; }

namespace {
// Written by the main thread in main, taken by the main thread in
// platformKeyboardState, before any other thread exists.
_XDisplay* startConnection = nullptr;
}  // namespace

void keepStartConnection(_XDisplay* display) { startConnection = display; }

_XDisplay* takeStartConnection() {
    _XDisplay* display = startConnection;
    startConnection = nullptr;
    return display;
}
