// What reaches the program thread between statements: the pause and the stop;
// the end of the run with its key wait; the clipboard. The critical errors
// live in console/critical, included here for the dialogue's sake.
#pragma once

#include <string>

#include "console/critical/critical_error.h"

void statementCheck();
// The dialogue calls it after every statement: the statement boundary at
// which a statement's intermediate texts are released. Every text here is
// a std::string that frees itself, so it releases nothing; it stays so that
// the dialogue keeps the console's statement boundary.
void releaseTemporaries();
[[noreturn]] void endRun();
// Returns whether the text was placed on the clipboard.
bool setClipboardText(const std::string& text);
