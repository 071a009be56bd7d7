#include "console/process/process.h"
#include <cstdlib>
int consoleMain(int, char**) { return 0; }
void runTimingLoop() {}
void runTimedEvents() {}
void shutDownConsole() { std::exit(0); }
std::string executableFolder(const std::string& p) { return p; }
