// Key events: the set of held keys, the console-wide keys (Break, Pause,
// Alt+Enter), the translation of every other key-down into a (character,
// scan) pair for the key queue, and the window's other keyboard reports
// (lock states, key batches).
#include <algorithm>
#include <mutex>
#include <vector>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"

namespace {

// The held keys and lock states, in order of arrival, each at most once.
// Only the main thread reaches it here (key events, the window's lock
// states, the seeding at start), but every access holds keysDownLock, so
// that a call from any thread keeps the set whole, as the keyboard's calls
// promise. onKeyDown and onKeyUp hold it for their whole run so that a
// key-down sees one consistent set.
std::vector<int32_t> keysDown;
std::mutex keysDownLock;

// The lock states as the window reported them last; the start's before its
// first report. Main thread only.
struct LockReport {
    bool scrollLock = false;
    bool capsLock = false;
    bool numLock = false;
};
LockReport lastLockReport;

// The helpers below expect keysDownLock to be held by the caller.

bool isKeyDownLocked(int32_t code) {
    return std::find(keysDown.begin(), keysDown.end(), code) != keysDown.end();
}

void addToKeysDownLocked(int32_t code) {
    if (!isKeyDownLocked(code)) keysDown.push_back(code);
}

void removeFromKeysDownLocked(int32_t code) {
    auto found = std::find(keysDown.begin(), keysDown.end(), code);
    if (found != keysDown.end()) keysDown.erase(found);
}

bool shiftDownLocked() { return isKeyDownLocked(KEY_LSHIFT) || isKeyDownLocked(KEY_RSHIFT); }
bool ctrlDownLocked() { return isKeyDownLocked(KEY_LCTRL) || isKeyDownLocked(KEY_RCTRL); }
bool altDownLocked() { return isKeyDownLocked(KEY_LALT) || isKeyDownLocked(KEY_RALT); }

// The result of a translation row for the modifiers held now; Alt wins over
// Ctrl, and Ctrl over Shift.
int32_t resultForHeldModifiersLocked(const KeyTranslation& row) {
    if (altDownLocked()) return row.alt;
    if (ctrlDownLocked()) return row.ctrl;
    if (shiftDownLocked()) return row.shift;
    return row.none;
}

// Queues a result code: a character byte with the key's scan code, or an
// extended key as 0 and its scan byte. A result of 0 gives nothing.
void putResult(int32_t result, uint8_t scanCode) {
    if (result == 0) return;
    if (result >= 256) {
        putKey(0, uint8_t(result / 256));
    } else {
        putKey(uint8_t(result), scanCode);
    }
}

void requestBreak() {
    if (programClaimsClose.load(std::memory_order_acquire) != 0) {
        closeRequests.fetch_or(2, std::memory_order_release);
        signalWake(timingWake);
    } else {
        requestExit();
    }
}

// Brings a lock state held in KeysDown into step with the keyboard's.
void followLockState(bool on, int32_t code) {
    if (on == isKeyDown(code)) return;
    if (on)
        onKeyDown(code);
    else
        onKeyUp(code);
}

}  // namespace

bool isKeyDown(int32_t code) {
    std::lock_guard<std::mutex> guard(keysDownLock);
    return isKeyDownLocked(code);
}

void addToKeysDown(int32_t code) {
    std::lock_guard<std::mutex> guard(keysDownLock);
    addToKeysDownLocked(code);
}

void removeFromKeysDown(int32_t code) {
    std::lock_guard<std::mutex> guard(keysDownLock);
    removeFromKeysDownLocked(code);
}

void onKeyDown(int32_t code) {
    std::lock_guard<std::mutex> guard(keysDownLock);
    if (code == 0) code = KEY_NUL;
    bool repeat = isKeyDownLocked(code);
    addToKeysDownLocked(code);

    if (code == KEY_BREAK) {
        requestBreak();
        return;
    }
    if (code == KEY_PAUSE || (code == KEY_NUM_LOCK && ctrlDownLocked())) {
        suspended.store(1, std::memory_order_release);
        statementEvent.store(1, std::memory_order_release);
        return;
    }
    if (suspended.load(std::memory_order_acquire) != 0) {
        suspended.store(0, std::memory_order_release);
        signalWake(programWake);
        return;
    }
    if (code == KEY_ENTER && altDownLocked()) return;
    if (code > 0xFFFF && code != KEY_NUL) {
        if (code == KEY_SCROLL_LOCK && !repeat && !ctrlDownLocked()) {
            if (isKeyDownLocked(KEY_SCROLL_STATE)) {
                removeFromKeysDownLocked(KEY_SCROLL_STATE);
            } else {
                addToKeysDownLocked(KEY_SCROLL_STATE);
            }
        }
        return;
    }
    if ((code >= 1 && code <= 255) || code == KEY_NUL) {
        uint8_t character = code == KEY_NUL ? 0 : uint8_t(code);
        KeyTranslation row = keyTranslation(character);
        if (row.scanCode == 0) {
            putKey(character, 0);
            return;
        }
        putResult(resultForHeldModifiersLocked(row), row.scanCode);
        return;
    }
    // Extended keys; a code without a row gives a result of 0. Negative
    // codes name no key.
    if (code >= 256) putResult(resultForHeldModifiersLocked(keyTranslation(code)), 0);
}

void onKeyUp(int32_t code) {
    std::lock_guard<std::mutex> guard(keysDownLock);
    if (code == 0) code = KEY_NUL;
    removeFromKeysDownLocked(code);
}

void noteLockStatesAtStart(bool scrollLock, bool capsLock, bool numLock) {
    lastLockReport = {scrollLock, capsLock, numLock};
}

void onLockStates(bool scrollLock, bool capsLock, bool numLock) {
    const LockReport last = lastLockReport;
    lastLockReport = {scrollLock, capsLock, numLock};
    // Scroll Lock is a state only, never a key event.
    if (scrollLock != last.scrollLock && scrollLock != isKeyDown(KEY_SCROLL_STATE)) {
        if (scrollLock)
            addToKeysDown(KEY_SCROLL_STATE);
        else
            removeFromKeysDown(KEY_SCROLL_STATE);
    }
    if (capsLock != last.capsLock) followLockState(capsLock, KEY_CAPS_LOCK);
    if (numLock != last.numLock) followLockState(numLock, KEY_NUM_LOCK);
}

void onMoreKeysWaiting(bool waiting) { setKeysFollow(waiting); }

void onKeyBatchDone() { endKeyBatch(); }

void resetKeyboardForTests() {
    {
        std::lock_guard<std::mutex> guard(keysDownLock);
        keysDown.clear();
    }
    lastLockReport = {};
    emptyKeyQueue();
    setKeyTaker(nullptr);
    endKeyBatch();
}
