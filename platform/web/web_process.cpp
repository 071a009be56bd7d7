// Process services in a browser: the entry, the critical message shown on
// the page, and what a browser does not have (a working folder, a keyboard
// to read before the first key event). The console's threads are
// coroutines on the page's thread (web_coroutines.cpp). The end of the
// process is the page's: library.js takes the C library's exit and shows
// the end of the run instead of ending the runtime.
#include <string>

#include "console/process/process.h"
#include "dialogue/naming_dialogue.h"
#include "platform/platform.h"
#include "platform/web/web_bridge.h"

int main(int argc, char** argv) { return consoleMain(argc, argv, runNamingDialogue); }

// A page has no executable and no working folder of its own.
std::string platformExecutablePath() { return {}; }
bool platformChangeDirectory(const std::string&) { return false; }

// The browser tells the lock states and held keys only with key events:
// everything reads as off until the first one.
KeyboardState platformKeyboardState() { return {}; }

void platformPrepareCriticalMessage() {}

void platformShowCriticalMessage(const char* text, const char* caption) {
    tarnvox_show_critical(text, caption);
}
