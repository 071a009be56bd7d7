// The skeleton of the running process: the entry, the three background
// threads, the timing loop and the shutdown.
#pragma once

#include <string>

int consoleMain(int argc, char** argv);
void runTimingLoop();
void runTimedEvents();
[[noreturn]] void shutDownConsole();

// Takes the keyboard's lock states and held keys into KeysDown at start-up.
void seedKeyState();
// Whether the run is to end now: the end of the run or Break asked for it,
// or the window was closed while the program does not claim the close.
bool runIsEnding();

// The folder part of an executable's full path: cut at the last slash.
std::string executableFolder(const std::string& executablePath);
