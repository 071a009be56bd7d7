// Storage of the run-control words, the wake words, and the small operations
// that every thread uses to wait, to ask for the end of the run and to end
// the process.
#include "console/runcontrol/run_control.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <unistd.h>

std::atomic<uint32_t> closeRequests{0};
std::atomic<uint32_t> programClaimsClose{0};
std::atomic<uint8_t> exitRequested{0};
std::atomic<uint8_t> stopFlag{0};
std::atomic<uint32_t> statementEvent{0};
std::atomic<uint32_t> threadsDone{0};
std::atomic<uint8_t> suspended{0};

WakeWord programWake;
WakeWord timingWake;

namespace {

// The bell's pause waits on these for the stop: raiseStop (timing thread)
// takes the lock after setting stopFlag and then notifies, so a pause that
// found the flag clear is already waiting when the notification comes.
std::mutex stopLock;
std::condition_variable stopRaised;

}  // namespace

uint32_t wakeSnapshot(const WakeWord& word) { return word.count.load(std::memory_order_acquire); }

void waitForWake(WakeWord& word, uint32_t snapshot) {
    // std::atomic::wait blocks in the kernel (a futex) and returns only once
    // the value differs; a spurious return simply shows the value unchanged.
    while (word.count.load(std::memory_order_acquire) == snapshot)
        word.count.wait(snapshot, std::memory_order_acquire);
}

void signalWake(WakeWord& word) {
    word.count.fetch_add(1, std::memory_order_release);
    word.count.notify_all();
}

void pauseUnlessStopped(int milliseconds) {
    std::unique_lock<std::mutex> lock(stopLock);
    stopRaised.wait_for(lock, std::chrono::milliseconds(milliseconds),
                        [] { return stopFlag.load(std::memory_order_acquire) != 0; });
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
    stopFlag.notify_all();
    { std::lock_guard<std::mutex> guard(stopLock); }
    stopRaised.notify_all();
    statementEvent.store(1, std::memory_order_release);
    signalWake(programWake);
}

void parkProgramThread() {
    threadsDone.fetch_or(1, std::memory_order_acq_rel);
    threadsDone.notify_all();
    while (stopFlag.load(std::memory_order_acquire) == 0)
        stopFlag.wait(0, std::memory_order_acquire);
    // Nothing ever changes this word: the thread blocks until the process ends.
    static std::atomic<uint32_t> never{0};
    for (;;) never.wait(0);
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
