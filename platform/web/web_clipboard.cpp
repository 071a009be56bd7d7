// The clipboard in a browser. The Clipboard API answers with a promise, and
// some engines (WebKit) accept a write only inside the user's own event
// handler. The program's coroutine runs inside the key's handler
// (web_coroutines.cpp), so the write starts right there, synchronously;
// the coroutine then waits on a word that the page's script sets once the
// promise has settled, or after 2 s when it never does, and after that it
// sends the pass's bytes to the chosen MIDI output.
#include <atomic>
#include <string>

#include "platform/platform.h"
#include "platform/web/web_bridge.h"

namespace {

constexpr uint32_t OUTCOME_WAITING = 0;
constexpr uint32_t OUTCOME_COPIED = 1;
constexpr uint32_t OUTCOME_INTERRUPTED = 3;

// The outcome of the copy under way. Writers: platformSetClipboardText
// (program coroutine) stores OUTCOME_WAITING before it hands the text over;
// the page's script moves it from OUTCOME_WAITING to 1 (copied) or 2 (not
// copied, or no answer within 2 s) and then wakes it (webWakeWord);
// platformInterruptWaits moves it from OUTCOME_WAITING to
// OUTCOME_INTERRUPTED and wakes it. Reader: the program coroutine, which
// waits while it reads OUTCOME_WAITING. The page has one thread: the order
// is the order of the calls.
std::atomic<uint32_t> outcome{OUTCOME_WAITING};

// Set once by platformInterruptWaits (the timing coroutine), never cleared;
// read by platformSetClipboardText before it starts a copy.
std::atomic<bool> interrupted{false};

}  // namespace

bool platformSetClipboardText(const std::string& text) {
    if (interrupted.load()) return false;
    outcome.store(OUTCOME_WAITING);
    tarnvox_copy_text(text.data(), int(text.size()), reinterpret_cast<uint32_t*>(&outcome));
    while (outcome.load() == OUTCOME_WAITING) platformWait(outcome, OUTCOME_WAITING);
    return outcome.load() == OUTCOME_COPIED;
}

void platformInterruptWaits() {
    interrupted.store(true);
    uint32_t waiting = OUTCOME_WAITING;
    outcome.compare_exchange_strong(waiting, OUTCOME_INTERRUPTED);
    platformWake(outcome);
}
