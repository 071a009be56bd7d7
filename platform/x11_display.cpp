// Storage of the chosen display name. Written once by the entry on the main
// thread before any other thread exists; only read afterwards, so it needs
// no lock.
#include "platform/x11_display.h"

#include <cstdlib>

namespace {
std::string chosenDisplayName;
int chosenScale = 0;
}

void setX11DisplayName(const std::string& name) { chosenDisplayName = name; }

std::string x11DisplayName() {
    if (!chosenDisplayName.empty()) return chosenDisplayName;
    const char* fromEnvironment = std::getenv("DISPLAY");
    return fromEnvironment != nullptr ? fromEnvironment : "";
}

void setRequestedWindowScale(int scale) { chosenScale = scale; }
int requestedWindowScale() { return chosenScale; }
