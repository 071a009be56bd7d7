// The fake platform layer's storage and its implementations of the platform
// prototypes.
#include "tests/support/fake_platform.h"

#include <cstdlib>
#include <thread>

FakePlatform fakePlatform;

void resetFakePlatform() { fakePlatform = FakePlatform{}; }

void openConsoleWindow(int, char**) { std::abort(); }
int platformKeyModifiers() {
    const int* source = fakePlatform.keyModifiersSource;
    return source != nullptr ? *source : fakePlatform.keyModifiers;
}
void platformReshapeWindow(int width, int height) {
    fakePlatform.reshapeRequests.emplace_back(width, height);
}
void platformDrawFrame(const uint32_t* pixels, int width, int height, int, int) {
    ++fakePlatform.framesDrawn;
    fakePlatform.lastDrawnPixels.assign(pixels, pixels + size_t(width) * size_t(height));
    fakePlatform.lastDrawnWidth = width;
    fakePlatform.lastDrawnHeight = height;
}
void platformSwapBuffers() { ++fakePlatform.swaps; }
KeyboardState platformKeyboardState() {
    return {fakePlatform.lockStates, fakePlatform.heldModifiers, 0};
}
void platformFrameReady() { ++fakePlatform.framesAnnounced; }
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
void platformShowCriticalMessage(const std::string& text, const std::string& caption) {
    fakePlatform.lastMessageText = text;
    fakePlatform.lastMessageCaption = caption;
}
void platformPrepareCriticalMessage(const std::string& text, const std::string& caption) {
    fakePlatform.preparedMessageText = text;
    fakePlatform.preparedMessageCaption = caption;
}
void platformShowPreparedCriticalMessage() {
    fakePlatform.lastMessageText = fakePlatform.preparedMessageText;
    fakePlatform.lastMessageCaption = fakePlatform.preparedMessageCaption;
}
bool platformStartThread(void (*body)()) {
    std::thread(body).detach();
    return true;
}
