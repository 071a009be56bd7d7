#include "console/statement/statement.h"
#include <cstdlib>
void statementCheck() {}
void releaseTemporaries() {}
void endRun() { for (;;) {} }
bool setClipboardText(const std::string&) { return false; }
void fatalOutOfMemory(int) { std::exit(CRITICAL_ERROR_EXIT); }
void installArithmeticFaultHandler() {}
