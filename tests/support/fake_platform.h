// A platform layer for in-process tests: records what the console asks of the
// OS and lets a test decide what the OS reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct FakePlatform {
    LockStates lockStates{false, false, false};
    HeldModifiers heldModifiers{};
    bool clipboardWorks = true;
    std::string clipboardText;
    int clipboardCalls = 0;
    std::vector<std::pair<int, int>> reshapeRequests;
    // The window's picture as platformDrawPage left it, and what it drew.
    std::vector<uint32_t> picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
    int draws = 0;
    long pixelsDrawn = 0;
    std::vector<PageRect> lastRectangles;
    int shows = 0;
    std::string lastMessageText;
    std::string lastMessageCaption;
    std::string executablePath = "/opt/tarnvox/bin/tarnvox-naming";
    std::string changedDirectory;
};

extern FakePlatform fakePlatform;
// platformPageChanged calls: the page's writers may run on another thread
// than the test's.
extern std::atomic<int> fakePageAnnouncements;

// Puts the fake back to its defaults.
void resetFakePlatform();
