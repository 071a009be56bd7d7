// Run-control words: the single atomic flags through which the four threads
// (main, program, timed-event, timing) tell each other to pause, stop and end,
// and the two wake words on which the program and timing threads block.
// Every word is zero at process start. Each declaration names its writers,
// its readers and the memory order used, so a reader never has to guess.
// Nothing here polls: a thread that waits blocks on a word through the front
// end's one wait (platformWait in platform/platform.h: a futex on the
// desktop, a coroutine switch in a browser), and whoever changes what it
// waits for wakes that word.
#pragma once

#include <atomic>
#include <cstdint>

// Bit 0: the window's close button (main thread, close hook).
// Bit 1: Break while programClaimsClose is set (main thread, key handling).
// Read by the timing thread at the start of each pass.
// Writers use fetch_or(release); the reader loads with acquire.
extern std::atomic<uint32_t> closeRequests;

// Never set in this program; endRun (program thread) clears it. Read by the
// timing thread and the key handling. release / acquire. It stays as the
// console's close contract: a program that handled its own close would set
// it, and a close or Break would then be left to it.
extern std::atomic<uint32_t> programClaimsClose;

// Set by endRun after its key (program thread) and by Break (main thread),
// both through requestExit. Read by the timing thread when it wakes.
// release / acquire.
extern std::atomic<uint8_t> exitRequested;

// Set only by shutDownConsole (timing thread), before statementEvent, and
// woken on the word itself (the timed-event thread, a parked program thread
// and the bell's pause wait on it) and through programWake. Read by the
// program thread (statementCheck, readLine, endRun, the dialogue, the bell),
// the timed-event thread and parkProgramThread. 32 bits, the size every
// front end's wait takes. release / acquire.
extern std::atomic<uint32_t> stopFlag;

// Set by shutDownConsole (timing thread) and by the Pause key (main thread);
// cleared by statementCheck (program thread), which the dialogue runs when it
// finds the word set after a statement. release / acquire.
extern std::atomic<uint32_t> statementEvent;

// Acknowledgements of the stop: bit value 1 from parkProgramThread (program
// thread), bit value 2 from runTimedEvents (timed-event thread), each with
// fetch_or(acq_rel) because both arrive at about the same moment, then a
// wake of the word. shutDownConsole (timing thread) waits on the word with
// acquire; the run may end at 3.
extern std::atomic<uint32_t> threadsDone;

// Pause state of the console. Set by a Pause key-down, cleared by the next
// key-down (both main thread, under the KeysDown lock); the clearing key-down
// signals programWake. Read by statementCheck (program thread) and showFrame
// (main thread). release / acquire.
extern std::atomic<uint8_t> suspended;

// A wake word counts the events its one waiting thread cares about. The
// waiter takes a snapshot, looks at what it waits for, and blocks only while
// the count still equals the snapshot, so an event between the look and the
// block is never lost. Signallers add one (release) and wake the waiter;
// the waiter reads with acquire.
struct WakeWord {
    std::atomic<uint32_t> count{0};
};

// The program thread's waits: a key put into the queue (main thread,
// putKey), the end of a pause (main thread, the key-down that clears
// suspended), the stop (timing thread, shutDownConsole).
extern WakeWord programWake;
// The timing thread's wait: a close request or Break (main thread), the end
// of the run (program thread, endRun), an acknowledgement of the stop
// (program and timed-event threads).
extern WakeWord timingWake;

uint32_t wakeSnapshot(const WakeWord& word);
// Blocks until the word's count differs from the snapshot.
void waitForWake(WakeWord& word, uint32_t snapshot);
void signalWake(WakeWord& word);

// Blocks until the word no longer holds value (acquire): the front end's
// wait, repeated over its early returns.
void waitWhile(const std::atomic<uint32_t>& word, uint32_t value);

// Blocks the calling thread for the given number of milliseconds, or until
// the stop is raised, whichever comes first. Only the printer's bell uses
// it: a pause of a set length that the user hears, which a close or Break
// ends at once.
void pauseUnlessStopped(int milliseconds);

// The window's close button (main thread): bit 0 of closeRequests, and the
// timing thread is woken to carry out the shutdown.
void requestWindowClose();
// The end of the run (endRun after its key, or Break): exitRequested, and the
// timing thread is woken.
void requestExit();

// The first step of the shutdown: stopFlag, then statementEvent, and every
// waiter woken so it sees the stop. Timing thread (and tests).
void raiseStop();

// Parks the program thread for good: acknowledges the stop in threadsDone,
// waits for stopFlag, then blocks forever. Program thread only.
[[noreturn]] void parkProgramThread();

// The one way the process ends: standard streams flushed, then _exit, so no
// static destructor or exit handler runs under the threads and the window
// that are still alive. Any thread.
[[noreturn]] void endProcess(int exitCode);

// Puts every run-control word back to zero. For tests that exercise code
// which raises these words; the running program never calls it.
void resetRunControlForTests();
