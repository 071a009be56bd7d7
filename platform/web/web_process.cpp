// Process services in a browser: the entry, the console's threads as
// pthreads (each a Web Worker on the shared memory; platform/web/web_threads.h
// tells when each starts), the critical message
// shown on the page, and what a browser does not have (a working folder, a
// keyboard to read before the first key event). The end of the process is
// the page's: library.js takes the C library's exit and shows the end of
// the run instead of ending the runtime.
#include <emscripten/emscripten.h>

#include <string>

#include "console/critical/critical_error.h"
#include "console/process/process.h"
#include "dialogue/naming_dialogue.h"
#include "platform/platform.h"
#include "platform/posix/detached_thread.h"
#include "platform/web/web_bridge.h"
#include "platform/web/web_threads.h"

namespace {

// The console's threads need a few kilobytes; the deepest path is a
// critical error's report.
constexpr size_t THREAD_STACK_SIZE = 128 * 1024;

// The threads started after the first, until the first picture is shown.
// The console starts three; the first (the program thread) runs at once.
// Main thread only: the console starts its threads from main, and the task
// after the first animation frame starts the held ones there too.
struct HeldThreads {
    void (*bodies[4])() = {};
    int count = 0;
    bool firstStarted = false;
    bool released = false;
};

HeldThreads held;

bool startThreadNow(void (*body)()) { return startDetachedThread(body, THREAD_STACK_SIZE); }

}  // namespace

int main(int argc, char** argv) { return consoleMain(argc, argv, runNamingDialogue); }

bool platformStartThread(void (*body)()) {
    if (held.released || !held.firstStarted) {
        held.firstStarted = true;
        return startThreadNow(body);
    }
    // None of the later threads acts before the run ends, and each finds
    // what it waits for in its word whenever it starts.
    if (held.count == int(sizeof held.bodies / sizeof held.bodies[0])) return startThreadNow(body);
    held.bodies[held.count++] = body;
    return true;
}

EMSCRIPTEN_KEEPALIVE void webStartHeldThreads() {
    if (held.released) return;
    held.released = true;
    for (int i = 0; i < held.count; ++i)
        if (!startThreadNow(held.bodies[i]))
            fatalCriticalError("Cannot start a thread", "Critical Error");
    held.count = 0;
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
