// The critical errors that end the process: exhausted memory anywhere in the
// console, and an arithmetic fault. Each is reported where a desktop user
// sees it (a message window over the console's own, and one line on standard
// error) and ends the process with CRITICAL_ERROR_EXIT once the message is
// dismissed.
#pragma once

[[noreturn]] void fatalOutOfMemory(int allocationNumber);
// Installs the handler that reports an arithmetic fault and ends the process.
// Everything the report needs is prepared here, so that the handler itself
// stays async-signal-safe.
void installArithmeticFaultHandler();

// Numbers of the failing allocations reported by fatalOutOfMemory.
constexpr int ALLOCATION_TEXT = 7;
constexpr int ALLOCATION_SCREEN_PAGE = 12;
constexpr int ALLOCATION_INPUT_SNAPSHOT = 16;
constexpr int ALLOCATION_SCRATCH_PAGE = 17;
constexpr int ALLOCATION_FRAME = 20;
// Exit code of a critical error.
constexpr int CRITICAL_ERROR_EXIT = 70;
