// The skeleton of the running process. consoleMain prepares the console and
// starts three threads before it opens the window: the program thread runs
// the naming dialogue, the timed-event thread only acknowledges the stop, and
// the timing thread paces frame building, keeps the lock keys in step and
// carries out the shutdown. The main thread then lives in the window's event
// loop for good.
#include "console/process/process.h"

#include <cstdio>
#include <new>
#include <unistd.h>

#include "console/critical/critical_error.h"
#include "console/display/frame_ring.h"
#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "dialogue/naming_dialogue.h"
#include "platform/platform.h"

namespace {

constexpr int TIMED_EVENT_POLL_MILLISECONDS = 16;
constexpr int TIMING_PASS_MILLISECONDS = 16;

void reportOutOfMemory() { fatalOutOfMemory(ALLOCATION_TEXT); }

// Brings a lock state held in KeysDown into step with the keyboard's.
void followLockState(bool on, int32_t code) {
    if (on == isKeyDown(code)) return;
    if (on)
        onKeyDown(code);
    else
        onKeyUp(code);
}

void runProgramThread() {
    installArithmeticFaultHandler();
    runNamingDialogue();
}

void startThread(void (*body)()) {
    if (platformStartThread(body)) return;
    platformShowCriticalMessage("Cannot start a thread", "Critical Error");
    _exit(CRITICAL_ERROR_EXIT);
}

}  // namespace

void seedKeyState() {
    const LockStates locks = platformLockStates();
    const HeldModifiers held = platformHeldModifiers();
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
}

void keepLockStatesInStep() {
    const LockStates locks = platformLockStates();
    if (locks.scrollLock != isKeyDown(KEY_SCROLL_STATE)) {
        if (locks.scrollLock)
            addToKeysDown(KEY_SCROLL_STATE);
        else
            removeFromKeysDown(KEY_SCROLL_STATE);
    }
    followLockState(locks.capsLock, KEY_CAPS_LOCK);
    followLockState(locks.numLock, KEY_NUM_LOCK);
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

int consoleMain(int argc, char** argv) {
    std::set_new_handler(reportOutOfMemory);
    emptyFrameRing();

    const std::string executablePath = platformExecutablePath();
    if (!executablePath.empty()) platformChangeDirectory(executableFolder(executablePath));

    seedKeyState();
    emptyKeyQueue();
    setScreenMode(0);

    startThread(runProgramThread);
    startThread(runTimedEvents);
    threadsStarted.store(1, std::memory_order_release);
    startThread(runTimingLoop);

    openConsoleWindow(argc, argv);
}

void runTimingLoop() {
    bool buildPass = false;
    for (;;) {
        if (closeRequests.load(std::memory_order_acquire) != 0 &&
            programClaimsClose.load(std::memory_order_acquire) == 0)
            shutDownConsole();
        // One 16 ms sleep: the same pass as fifteen and then one more
        // millisecond, with one wake-up instead of two.
        sleepMilliseconds(TIMING_PASS_MILLISECONDS);
        if (exitRequested.load(std::memory_order_acquire)) shutDownConsole();
        buildPass = !buildPass;
        if (buildPass) {
            if (textScreen.autoDisplay.load(std::memory_order_acquire)) buildFrame();
        } else {
            keepLockStatesInStep();
        }
    }
}

void runTimedEvents() {
    // The table of timed events is always empty here: this thread only
    // acknowledges the stop, which the shutdown awaits in 16 ms steps anyway.
    // A 16 ms pass keeps it from waking the process a thousand times a second.
    while (stopFlag.load(std::memory_order_acquire) == 0) sleepMilliseconds(TIMED_EVENT_POLL_MILLISECONDS);
    threadsDone.fetch_or(2, std::memory_order_acq_rel);
}

void shutDownConsole() {
    stopFlag.store(1, std::memory_order_release);
    statementEvent.store(1, std::memory_order_release);
    while (threadsDone.load(std::memory_order_acquire) != 3) sleepMilliseconds(16);
    // _exit rather than exit: the main thread is still inside the window's
    // event loop, and running static destructors and freeglut's exit handler
    // under it could crash the ending process.
    std::fflush(nullptr);
    _exit(0);
}
