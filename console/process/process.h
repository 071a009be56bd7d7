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
// Brings Scroll, Caps and Num Lock in KeysDown into step with the keyboard.
void keepLockStatesInStep();

// The folder part of an executable's full path: cut at the last slash.
std::string executableFolder(const std::string& executablePath);
