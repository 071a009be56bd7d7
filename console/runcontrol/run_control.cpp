// Storage of the run-control words, the wake words, and the small operations
// that every thread uses to wait, to ask for the end of the run and to end
// the process.
#include "console/runcontrol/run_control.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "platform/platform.h"

std::atomic<uint32_t> closeRequests{0};
std::atomic<uint32_t> programClaimsClose{0};
std::atomic<uint8_t> exitRequested{0};
std::atomic<uint32_t> stopFlag{0};
std::atomic<uint32_t> statementEvent{0};
std::atomic<uint32_t> threadsDone{0};
std::atomic<uint8_t> suspended{0};

WakeWord programWake;
WakeWord timingWake;

uint32_t wakeSnapshot(const WakeWord& word) { return word.count.load(std::memory_order_acquire); }

void waitWhile(const std::atomic<uint32_t>& word, uint32_t value) {
    // The front end's wait blocks only while the word still holds value, so
    // a change between the look and the block is never lost; an early
    // return simply shows the value unchanged.
    while (word.load(std::memory_order_acquire) == value) platformWait(word, value);
}

void waitForWake(WakeWord& word, uint32_t snapshot) { waitWhile(word.count, snapshot); }

void signalWake(WakeWord& word) {
    word.count.fetch_add(1, std::memory_order_release);
    platformWake(word.count);
}

void pauseUnlessStopped(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (stopFlag.load(std::memory_order_acquire) == 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return;
        platformWaitFor(stopFlag, 0, int(left));
    }
}

void requestWindowClose() {
    closeRequests.fetch_or(1, std::memory_order_release);
    signalWake(timingWake);
}

void requestExit() {
    exitRequested.store(1, std::memory_order_release);
    signalWake(timingWake);
}

void raiseStop() {
    stopFlag.store(1, std::memory_order_release);
    platformWake(stopFlag);
    statementEvent.store(1, std::memory_order_release);
    signalWake(programWake);
}

void parkProgramThread() {
    threadsDone.fetch_or(1, std::memory_order_acq_rel);
    platformWake(threadsDone);
    waitWhile(stopFlag, 0);
    // Nothing ever changes this word: the thread blocks until the process ends.
    static std::atomic<uint32_t> never{0};
    for (;;) waitWhile(never, 0);
}

void endProcess(int exitCode) {
    std::fflush(nullptr);
    _exit(exitCode);
}

void resetRunControlForTests() {
    closeRequests.store(0);
    programClaimsClose.store(0);
    exitRequested.store(0);
    stopFlag.store(0);
    statementEvent.store(0);
    threadsDone.store(0);
    suspended.store(0);
}
