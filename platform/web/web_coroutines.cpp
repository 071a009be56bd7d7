// The console's threads in a browser: coroutines on the page's one thread,
// so that the page needs no shared memory and no Web Worker. Each thread the
// console starts is an Emscripten fiber (ASYNCIFY) with a stack of its own;
// the console's one wait (platformWait) switches from it back to the
// scheduler, and platformWake marks the coroutines waiting on a word ready.
// The scheduler (webRunReady) runs every ready coroutine until it waits
// again. The page's script calls it from the event handler that delivered
// the event, once that call into the program has returned (no wasm frame
// below it, as a fiber switch needs), so that a key's handler runs the
// dialogue up to its next wait: its echo, its next prompt, and the clipboard
// write inside the key's own activation. Nothing runs between events.
#include <emscripten/emscripten.h>
#include <emscripten/fiber.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "console/critical/critical_error.h"
#include "platform/platform.h"
#include "platform/web/web_bridge.h"

namespace {

// The deepest path of a console thread is a critical error's report; the
// program's printing and line input need a few kilobytes.
constexpr size_t C_STACK_SIZE = 128 * 1024;
// What a switch saves: the wasm locals of every frame from the coroutine's
// start to its wait, a few hundred bytes on the console's paths.
constexpr size_t SWITCH_STACK_SIZE = 16 * 1024;
// The console's start (web_process.cpp) and the three threads it starts.
constexpr int MOST_COROUTINES = 4;

// Every field below is the page's one thread's: coroutines and the
// scheduler take turns on it, and only at a switch.
struct Coroutine {
    emscripten_fiber_t fiber;
    void (*body)();
    // The word a waiting coroutine waits on, and the value it waits out;
    // nullptr while it runs.
    const std::atomic<uint32_t>* word = nullptr;
    uint32_t value = 0;
    // Whether the scheduler is to run it at its next turn.
    bool ready = false;
    // The page's timer that ends a platformWaitFor (0: none).
    int timer = 0;
};

Coroutine coroutines[MOST_COROUTINES];
int coroutineCount = 0;
// The coroutine that runs now; nullptr while the scheduler or an event
// handler has the thread.
Coroutine* running = nullptr;
// The scheduler's own context, saved at each switch into a coroutine.
emscripten_fiber_t scheduler;
alignas(16) unsigned char schedulerSwitchStack[4096];
bool schedulerReady = false;

// A coroutine's start. A body that ends (the timed-event thread's) hands
// the thread back for good: a fiber must never return.
void startCoroutine(void* self) {
    Coroutine& coroutine = *static_cast<Coroutine*>(self);
    coroutine.body();
    for (;;) emscripten_fiber_swap(&coroutine.fiber, &scheduler);
}

void switchToScheduler(Coroutine& coroutine) {
    emscripten_fiber_swap(&coroutine.fiber, &scheduler);
    coroutine.word = nullptr;
}

// The coroutine that may wait: only the console's threads wait, never an
// event handler of the page, which would have nothing to switch to.
Coroutine& waitingCoroutine() {
    if (running == nullptr)
        fatalCriticalError("A wait outside the console's threads", "Critical Error");
    return *running;
}

}  // namespace

bool platformStartThread(void (*body)()) {
    if (coroutineCount == MOST_COROUTINES) return false;
    void* cStack = std::malloc(C_STACK_SIZE);
    void* switchStack = std::malloc(SWITCH_STACK_SIZE);
    if (cStack == nullptr || switchStack == nullptr) {
        std::free(cStack);
        std::free(switchStack);
        return false;
    }
    Coroutine& coroutine = coroutines[coroutineCount++];
    coroutine.body = body;
    coroutine.ready = true;
    emscripten_fiber_init(&coroutine.fiber, startCoroutine, &coroutine, cStack, C_STACK_SIZE,
                          switchStack, SWITCH_STACK_SIZE);
    return true;
}

void platformWait(const std::atomic<uint32_t>& word, uint32_t value) {
    Coroutine& coroutine = waitingCoroutine();
    if (word.load(std::memory_order_acquire) != value) return;
    coroutine.word = &word;
    coroutine.value = value;
    switchToScheduler(coroutine);
}

void platformWaitFor(const std::atomic<uint32_t>& word, uint32_t value, int milliseconds) {
    Coroutine& coroutine = waitingCoroutine();
    if (word.load(std::memory_order_acquire) != value) return;
    coroutine.word = &word;
    coroutine.value = value;
    coroutine.timer = tarnvox_wake_after(milliseconds, int(&coroutine - coroutines));
    switchToScheduler(coroutine);
    // Woken by the word before the time was up: the timer goes, so that
    // nothing of the page's runs while it idles.
    if (coroutine.timer != 0) tarnvox_cancel_wake(coroutine.timer);
    coroutine.timer = 0;
}

void platformWake(std::atomic<uint32_t>& word) {
    for (int i = 0; i < coroutineCount; ++i) {
        Coroutine& coroutine = coroutines[i];
        if (coroutine.word == &word && word.load(std::memory_order_acquire) != coroutine.value)
            coroutine.ready = true;
    }
}

// --- Called by the page's script (library.js, page.js) ----------------------

extern "C" {

// Runs every ready coroutine, in the order the console started them, until
// each waits again. From the page's script only, at the top of an event's
// handler after the event's own call has returned.
EMSCRIPTEN_KEEPALIVE void webRunReady() {
    if (running != nullptr) return;
    if (!schedulerReady) {
        emscripten_fiber_init_from_current_context(&scheduler, schedulerSwitchStack,
                                                   sizeof schedulerSwitchStack);
        schedulerReady = true;
    }
    for (;;) {
        Coroutine* next = nullptr;
        for (int i = 0; i < coroutineCount && next == nullptr; ++i)
            if (coroutines[i].ready) next = &coroutines[i];
        if (next == nullptr) return;
        next->ready = false;
        running = next;
        emscripten_fiber_swap(&scheduler, &next->fiber);
        running = nullptr;
    }
}

// A platformWaitFor's time is up (the page's timer, which then runs the
// ready coroutines).
EMSCRIPTEN_KEEPALIVE void webWaitTimedOut(int index) {
    if (index < 0 || index >= coroutineCount) return;
    Coroutine& coroutine = coroutines[index];
    coroutine.timer = 0;
    if (coroutine.word != nullptr) coroutine.ready = true;
}

// A word that the page's script changed (a copy's outcome).
EMSCRIPTEN_KEEPALIVE void webWakeWord(uint32_t* word) {
    platformWake(*reinterpret_cast<std::atomic<uint32_t>*>(word));
}

}  // extern "C"
