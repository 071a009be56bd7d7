// The clipboard in a browser. The Clipboard API exists on the page's main
// thread only and answers with a promise, while the dialogue calls from its
// own thread and waits for the answer: the text goes to the main thread,
// which writes it, sends the pass's bytes to the chosen MIDI output, and
// then stores the outcome in a word that the program thread blocks on.
#include <emscripten/threading.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/web/web_bridge.h"

namespace {

constexpr uint32_t OUTCOME_WAITING = 0;
constexpr uint32_t OUTCOME_COPIED = 1;
constexpr uint32_t OUTCOME_INTERRUPTED = 3;

// The outcome of the copy under way. Writers: platformSetClipboardText
// (program thread) stores OUTCOME_WAITING before it hands the text over; the
// main thread's script moves it from OUTCOME_WAITING to 1 or 2 once the
// promise has settled (Atomics.compareExchange, then a futex wake);
// platformInterruptWaits moves it from OUTCOME_WAITING to
// OUTCOME_INTERRUPTED (compare_exchange, then a futex wake). Reader: the
// program thread, which blocks in the futex while it reads OUTCOME_WAITING.
// All sequentially consistent.
alignas(4) std::atomic<uint32_t> outcome{OUTCOME_WAITING};

// Set once by platformInterruptWaits (any thread), never cleared; read by
// platformSetClipboardText before it starts a copy. seq_cst.
std::atomic<bool> interrupted{false};

}  // namespace

bool platformSetClipboardText(const std::string& text) {
    if (interrupted.load()) return false;
    // The main thread frees the copy when it has read it, however the wait
    // here ends.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text.data(), text.size());
    outcome.store(OUTCOME_WAITING);
    // An interruption between the look above and the store would be lost.
    if (interrupted.load()) outcome.store(OUTCOME_INTERRUPTED);
    tarnvox_copy_text(copy, int(text.size()), reinterpret_cast<uint32_t*>(&outcome));
    while (outcome.load() == OUTCOME_WAITING)
        emscripten_futex_wait(&outcome, OUTCOME_WAITING, INFINITY);
    return outcome.load() == OUTCOME_COPIED;
}

void platformInterruptWaits() {
    interrupted.store(true);
    uint32_t waiting = OUTCOME_WAITING;
    outcome.compare_exchange_strong(waiting, OUTCOME_INTERRUPTED);
    emscripten_futex_wake(&outcome, INT_MAX);
}
