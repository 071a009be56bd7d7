// Run-control words: the single atomic flags through which the four threads
// (main, program, timed-event, timing) tell each other to pause, stop and end.
// Every word is zero at process start. Each declaration names its writers,
// its readers and the memory order used, so a reader never has to guess.
#pragma once

#include <atomic>
#include <cstdint>

// Bit 0: the window's close button (main thread, close hook).
// Bit 1: Break while programClaimsClose is set (main thread, key handling).
// Read by the timing thread at the start of each pass.
// Writers use fetch_or(release); the reader loads with acquire.
extern std::atomic<uint32_t> closeRequests;

// Never set in this program; endRun (program thread) clears it. Read by the
// timing thread and the key handling. release / acquire.
extern std::atomic<uint32_t> programClaimsClose;

// Set by endRun after its key (program thread) and by Break (main thread).
// Read by the timing thread after its sleeps. release / acquire.
extern std::atomic<uint8_t> exitRequested;

// Set only by shutDownConsole (timing thread), before statementEvent.
// Read by the program thread (statementCheck, readLine, endRun, the dialogue),
// the timed-event thread and parkProgramThread. release / acquire.
extern std::atomic<uint8_t> stopFlag;

// Set by shutDownConsole (timing thread) and by the Pause key (main thread);
// cleared by statementCheck (program thread), which the dialogue runs when it
// finds the word set after a statement. release / acquire.
extern std::atomic<uint32_t> statementEvent;

// Acknowledgements of the stop: bit value 1 from parkProgramThread (program
// thread), bit value 2 from runTimedEvents (timed-event thread), each with
// fetch_or(acq_rel) because both arrive at about the same moment. Read by
// shutDownConsole (timing thread) with acquire; the run may end at 3.
extern std::atomic<uint32_t> threadsDone;

// Pause state of the console. Set by a Pause key-down, cleared by the next
// key-down (both main thread, under the KeysDown lock). Read by
// statementCheck (program thread) and showFrame (main thread).
// release / acquire.
extern std::atomic<uint8_t> suspended;

// Set once by consoleMain (main thread) after the program and timed-event
// threads are started, before the timing thread starts. Read by
// setScreenMode (program thread). release / acquire.
extern std::atomic<uint8_t> threadsStarted;

// Gives up the processor for real. The polling loops ask for a zero-length
// sleep, but on Linux that returns at once when nothing else is runnable and
// turns a poll into a busy spin; the shortest real sleep keeps an idle wait
// far below 1% of a core.
void yieldProcessor();

// Sleeps the calling thread for the given number of milliseconds.
void sleepMilliseconds(int milliseconds);

// Parks the program thread for good: acknowledges the stop in threadsDone,
// waits for stopFlag, then sleeps forever. Program thread only.
[[noreturn]] void parkProgramThread();

// Puts every run-control word back to zero. For tests that exercise code
// which raises these words; the running program never calls it.
void resetRunControlForTests();
