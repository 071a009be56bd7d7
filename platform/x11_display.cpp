// Storage of the chosen display name and the requested scale. Written once by
// the entry on the main thread before any other thread exists; only read
// afterwards, so they need no lock.
#include "platform/x11_display.h"

#include <cstdlib>

namespace {
std::string chosenDisplayName;
int chosenWindowScale = 0;
}  // namespace

void setX11DisplayName(const std::string& name) { chosenDisplayName = name; }

std::string x11DisplayName() {
    if (!chosenDisplayName.empty()) return chosenDisplayName;
    const char* fromEnvironment = std::getenv("DISPLAY");
    return fromEnvironment != nullptr ? fromEnvironment : "";
}

void setRequestedWindowScale(int scale) { chosenWindowScale = scale; }

int requestedWindowScale() { return chosenWindowScale; }
