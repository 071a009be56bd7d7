// Storage of the run-control words and the small waiting helpers shared by
// every thread of the console.
#include "console/runcontrol/run_control.h"

#include <chrono>
#include <thread>

std::atomic<uint32_t> closeRequests{0};
std::atomic<uint32_t> programClaimsClose{0};
std::atomic<uint8_t> exitRequested{0};
std::atomic<uint8_t> stopFlag{0};
std::atomic<uint32_t> statementEvent{0};
std::atomic<uint32_t> threadsDone{0};
std::atomic<uint8_t> suspended{0};
std::atomic<uint8_t> threadsStarted{0};

void yieldProcessor() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void sleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void parkProgramThread() {
    threadsDone.fetch_or(1, std::memory_order_acq_rel);
    while (stopFlag.load(std::memory_order_acquire) == 0) sleepMilliseconds(16);
    for (;;) sleepMilliseconds(16);
}

void resetRunControlForTests() {
    closeRequests.store(0);
    programClaimsClose.store(0);
    exitRequested.store(0);
    stopFlag.store(0);
    statementEvent.store(0);
    threadsDone.store(0);
    suspended.store(0);
    threadsStarted.store(0);
}
