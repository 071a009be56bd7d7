// A platform layer for in-process tests: records what the console asks of the
// OS and lets a test decide what the OS reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct FakePlatform {
    int keyModifiers = 0;
    // When set, the modifiers are read from here instead: a window layer's
    // own record of the key event it is routing.
    const int* keyModifiersSource = nullptr;
    LockStates lockStates{false, false, false};
    HeldModifiers heldModifiers{};
    bool clipboardWorks = true;
    std::string clipboardText;
    int clipboardCalls = 0;
    std::vector<std::pair<int, int>> reshapeRequests;
    int framesAnnounced = 0;
    int framesDrawn = 0;
    int swaps = 0;
    std::vector<uint32_t> lastDrawnPixels;
    int lastDrawnWidth = 0;
    int lastDrawnHeight = 0;
    std::string lastMessageText;
    std::string lastMessageCaption;
    std::string preparedMessageText;
    std::string preparedMessageCaption;
    std::string executablePath = "/opt/tarnvox/bin/tarnvox-naming";
    std::string changedDirectory;
};

extern FakePlatform fakePlatform;

// Puts the fake back to its defaults.
void resetFakePlatform();
