// Process services in a browser: the entry, the critical message shown on
// the page, and what a browser does not have (a working folder, a keyboard
// to read before the first key event). The console's threads are
// coroutines on the page's thread (web_coroutines.cpp). The end of the
// process is the page's: library.js takes the C library's exit and shows
// the end of the run instead of ending the runtime (which a return from main
// leaves running).
#include <string>

#include "console/critical/critical_error.h"
#include "console/process/process.h"
#include "dialogue/naming_dialogue.h"
#include "platform/platform.h"
#include "platform/web/web_bridge.h"

namespace {

// The entry's arguments, for the coroutine that runs the console. Written by
// main before it starts the coroutine, which only passes them on.
int entryArgc = 0;
char** entryArgv = nullptr;

void runConsole() { consoleMain(entryArgc, entryArgv, runNamingDialogue); }

}  // namespace

// The console runs in a coroutine of its own (web_coroutines.cpp) that the
// page starts right after main, in the same task: its start ends in the
// window's event loop, which on a page is the page's event handlers, so that
// coroutine then waits for good, and main returns to the page at once.
int main(int argc, char** argv) {
    entryArgc = argc;
    entryArgv = argv;
    if (!platformStartThread(runConsole))
        fatalCriticalError("Cannot start a thread", "Critical Error");
    return 0;
}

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
