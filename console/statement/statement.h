// What reaches the program thread between statements: the pause and the stop;
// the end of the run with its key wait; the clipboard; the critical errors.
#pragma once

#include <string>

void statementCheck();
void releaseTemporaries();
[[noreturn]] void endRun();
// Returns whether the text was placed on the clipboard.
bool setClipboardText(const std::string& text);
[[noreturn]] void fatalOutOfMemory(int allocationNumber);
// Installs the handler that reports an arithmetic fault and ends the process.
void installArithmeticFaultHandler();

// Numbers of the failing allocations reported by fatalOutOfMemory.
constexpr int ALLOCATION_TEXT = 7;
constexpr int ALLOCATION_SCREEN_PAGE = 12;
constexpr int ALLOCATION_INPUT_SNAPSHOT = 16;
constexpr int ALLOCATION_SCRATCH_PAGE = 17;
constexpr int ALLOCATION_FRAME = 20;
// Exit code of a critical error.
constexpr int CRITICAL_ERROR_EXIT = 70;
