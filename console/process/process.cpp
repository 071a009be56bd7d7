// The skeleton of the running process. consoleMain prepares the console and
// starts three threads before it opens the window: the program thread runs
// the program that the front end's entry hands over (the naming dialogue),
// the timed-event thread only acknowledges the stop, and the timing thread
// carries out the shutdown. The main thread then lives in the window's event
// loop for good, where it also draws the page's changes. Every thread blocks
// until what it waits for happens; none wakes on a clock.
#include "console/process/process.h"

#include <new>
#include <unistd.h>

#include "console/critical/critical_error.h"
#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "platform/platform.h"

namespace {

// The program the program thread runs. Written by consoleMain before it
// starts the thread, read only by that thread: the thread's start orders it.
ProgramBody programBody = nullptr;

void reportOutOfMemory() { fatalOutOfMemory(ALLOCATION_TEXT); }

void runProgramThread() {
    installArithmeticFaultHandler();
    // The banner and the first prompt reach the window as one first picture:
    // the first wait for a key (or a pause) announces them to the display.
    holdPageChanges();
    programBody();
}

void startThread(void (*body)()) {
    if (platformStartThread(body)) return;
    fatalCriticalError("Cannot start a thread", "Critical Error");
}

}  // namespace

void seedKeyState() {
    const KeyboardState keyboard = platformKeyboardState();
    const LockStates& locks = keyboard.locks;
    const HeldModifiers& held = keyboard.held;
    if (locks.scrollLock) addToKeysDown(KEY_SCROLL_STATE);
    const struct {
        bool down;
        int32_t code;
    } heldKeys[] = {
        {held.scrollLock, KEY_SCROLL_LOCK}, {held.leftShift, KEY_LSHIFT},
        {held.rightShift, KEY_RSHIFT},      {held.leftCtrl, KEY_LCTRL},
        {held.rightCtrl, KEY_RCTRL},        {held.leftAlt, KEY_LALT},
        {held.rightAlt, KEY_RALT},
    };
    for (const auto& key : heldKeys)
        if (key.down) onKeyDown(key.code);
    if (locks.capsLock) onKeyDown(KEY_CAPS_LOCK);
    if (locks.numLock) onKeyDown(KEY_NUM_LOCK);
    noteLockStatesAtStart(locks.scrollLock, locks.capsLock, locks.numLock);
}

// Only the slash separates folders here: a colon or a backslash is an
// ordinary character of a Linux file name (/opt/tools/namer:2), so cutting
// at either, as for drive letters elsewhere, would name a folder that does
// not exist.
std::string executableFolder(const std::string& executablePath) {
    const size_t cut = executablePath.rfind('/');
    if (cut == std::string::npos) return executablePath;
    // An executable in the root folder keeps the root.
    if (cut == 0) return executablePath.substr(0, 1);
    return executablePath.substr(0, cut);
}

int consoleMain(int argc, char** argv, ProgramBody program) {
    programBody = program;
    std::set_new_handler(reportOutOfMemory);
    // First, while memory is to be had: the report of every later failure,
    // the window's included, needs nothing more.
    prepareCriticalErrors();

    const std::string executablePath = platformExecutablePath();
    if (!executablePath.empty()) platformChangeDirectory(executableFolder(executablePath));

    seedKeyState();
    emptyKeyQueue();
    setScreenMode(0);

    platformPrepareWindow();

    startThread(runProgramThread);
    startThread(runTimedEvents);
    startThread(runTimingLoop);

    openConsoleWindow(argc, argv);
}

bool runIsEnding() {
    if (exitRequested.load(std::memory_order_acquire) != 0) return true;
    return closeRequests.load(std::memory_order_acquire) != 0 &&
           programClaimsClose.load(std::memory_order_acquire) == 0;
}

void runTimingLoop() {
    uint32_t seen = 0;
    for (;;) {
        waitForWake(timingWake, seen);
        // The snapshot comes before the look: whatever changes after it
        // wakes the next wait at once.
        seen = wakeSnapshot(timingWake);
        if (runIsEnding()) shutDownConsole();
    }
}

void runTimedEvents() {
    // The table of timed events is always empty here: this thread only
    // acknowledges the stop.
    waitWhile(stopFlag, 0);
    threadsDone.fetch_or(2, std::memory_order_acq_rel);
    platformWake(threadsDone);
}

void shutDownConsole() {
    raiseStop();
    // A program thread inside the clipboard hand-over waits on the helper's
    // pipes, not on the stop: it returns at once, ends the helper, and then
    // finds the stop and parks like any other.
    platformInterruptWaits();
    uint32_t done = threadsDone.load(std::memory_order_acquire);
    while (done != 3) {
        waitWhile(threadsDone, done);
        done = threadsDone.load(std::memory_order_acquire);
    }
    endProcess(0);
}
