// The critical errors that end the process: exhausted memory anywhere in the
// console, and an arithmetic fault. Each is reported where a desktop user
// sees it (a message window over the console's own, and one line on standard
// error) and ends the process with CRITICAL_ERROR_EXIT once the message is
// dismissed.
#pragma once

// Prepares the report, so that it can be shown when memory is exhausted or
// from a signal handler. Called once at start, on the main thread before any
// other thread and before the window.
void prepareCriticalErrors();

[[noreturn]] void fatalOutOfMemory(int allocationNumber);
// Any other critical error: reports the text under the caption and ends the
// process as fatalOutOfMemory does.
[[noreturn]] void fatalCriticalError(const char* text, const char* caption);
// Installs the handler that reports an arithmetic fault and ends the process.
void installArithmeticFaultHandler();
// The window could not be made, or cannot draw (its surface could not be
// had): reports "Cannot show the window (CAUSE)", the cause naming the
// failing step and its reason, and ends the process. Called by the front
// end on the main thread, also while the window is being made. Allocates
// nothing.
[[noreturn]] void onWindowFailed(const char* cause);

// Numbers of the failing allocations reported by fatalOutOfMemory.
constexpr int ALLOCATION_TEXT = 7;
constexpr int ALLOCATION_SCREEN_PAGE = 12;
constexpr int ALLOCATION_INPUT_SNAPSHOT = 16;
constexpr int ALLOCATION_SCRATCH_PAGE = 17;
// Exit code of a critical error.
constexpr int CRITICAL_ERROR_EXIT = 70;
