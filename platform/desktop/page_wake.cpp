// The page-change wake of the window's event loop. The main thread takes the
// wakes, then looks at the page's record of changes; a writer records its
// change, then announces it. A change recorded after the main thread's look
// must leave the eventfd readable, or the loop would sleep on it.
#include "platform/desktop/page_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// Whether a signal is on its way: set by announcePageWake (any thread) when it
// signals the eventfd, cleared by takePageWakes (main thread) after it drained
// the eventfd and before the page is looked at. Every change recorded after
// the clear finds the word clear and signals again. seq_cst exchange / store.
std::atomic<bool> wakeOnItsWay{false};

// True on the main thread while it goes through a batch of events, after
// which it looks at the page in any case (see setPageLookFollows). Each
// thread reads only its own.
thread_local bool pageLookFollows = false;

// See setPageWakeHookForTests. Written by a test while no other thread uses
// the wake (release), read at each point (acquire); null in the program.
std::atomic<void (*)(PageWakePoint)> pointHook{nullptr};

void reachPoint(PageWakePoint point) {
    void (*hook)(PageWakePoint) = pointHook.load(std::memory_order_acquire);
    if (hook != nullptr) hook(point);
}

}  // namespace

int pageWakeDescriptor() {
    // Made after the entry has put the standard descriptors in place; the
    // function-local static makes that safe from any thread.
    static const int descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return descriptor;
}

void announcePageWake() {
    if (pageLookFollows) return;
    if (wakeOnItsWay.exchange(true, std::memory_order_seq_cst)) return;
    reachPoint(PageWakePoint::Claimed);
    const uint64_t one = 1;
    // A missing descriptor leaves nothing to wake: the window never opened.
    const ssize_t ignored = write(pageWakeDescriptor(), &one, sizeof one);
    (void)ignored;
}

void takePageWakes() {
    // Drained before the word is cleared: a signal sent after the clear stays
    // in the counter for the next poll(). Cleared first, a signal landing
    // between the clear and the drain would be drained with the word left
    // set, and every later change would go unannounced.
    uint64_t count = 0;
    while (read(pageWakeDescriptor(), &count, sizeof count) > 0) {}
    reachPoint(PageWakePoint::Drained);
    wakeOnItsWay.store(false, std::memory_order_seq_cst);
}

void setPageLookFollows(bool follows) { pageLookFollows = follows; }

void setPageWakeHookForTests(void (*hook)(PageWakePoint point)) {
    pointHook.store(hook, std::memory_order_release);
}
