// The fake platform layer's storage and its implementations of the platform
// prototypes.
#include "tests/support/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

FakePlatform fakePlatform;
std::atomic<int> fakePageAnnouncements{0};

void resetFakePlatform() {
    fakePlatform = FakePlatform{};
    fakePageAnnouncements.store(0);
}

void platformPrepareWindow() {}
void openConsoleWindow(int, char**) { std::abort(); }
void platformReshapeWindow(int width, int height) {
    fakePlatform.reshapeRequests.emplace_back(width, height);
}
void platformDrawPage(const PageImage& page, const PageRect* rectangles, int count) {
    FakePlatform& fake = fakePlatform;
    if (fake.pictureWidth != page.width || fake.pictureHeight != page.height) {
        fake.pictureWidth = page.width;
        fake.pictureHeight = page.height;
        fake.picture.assign(size_t(page.width) * size_t(page.height), 0);
    }
    ++fake.draws;
    fake.lastRectangles.assign(rectangles, rectangles + count);
    // Row by row as the window converts, so that a benchmark through the
    // fake measures the console's share and a plain palette lookup.
    // Locals, as in the window: the 32-bit stores may alias the fields.
    const uint32_t* const palette = page.palette;
    const size_t pageWidth = size_t(page.width);
    for (int i = 0; i < count; ++i) {
        const PageRect r = rectangles[i];
        for (int y = r.y; y < r.y + r.height; ++y) {
            const size_t start = size_t(y) * pageWidth + size_t(r.x);
            uint32_t* out = fake.picture.data() + start;
            if (page.blank) {
                std::fill(out, out + r.width, palette[0]);
                continue;
            }
            const uint8_t* in = page.pixels + start;
            for (int x = 0; x < r.width; ++x) out[x] = palette[in[x]];
        }
        fake.pixelsDrawn += long(r.width) * r.height;
    }
}
void platformShowDrawn() { ++fakePlatform.shows; }
KeyboardState platformKeyboardState() {
    return {fakePlatform.lockStates, fakePlatform.heldModifiers};
}
void platformPageChanged() { fakePageAnnouncements.fetch_add(1); }
bool platformSetClipboardText(const std::string& text) {
    ++fakePlatform.clipboardCalls;
    if (!fakePlatform.clipboardWorks) return false;
    fakePlatform.clipboardText = text;
    return true;
}
// The fake clipboard never waits, so there is nothing to cut short.
void platformInterruptWaits() {}
std::string platformExecutablePath() { return fakePlatform.executablePath; }
bool platformChangeDirectory(const std::string& directory) {
    fakePlatform.changedDirectory = directory;
    return true;
}
void platformPrepareCriticalMessage() {}
void platformShowCriticalMessage(const char* text, const char* caption) {
    fakePlatform.lastMessageText = text;
    fakePlatform.lastMessageCaption = caption;
}
bool platformStartThread(void (*body)()) {
    std::thread(body).detach();
    return true;
}
