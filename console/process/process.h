// The skeleton of the running process: the entry, the three background
// threads, the timing loop and the shutdown.
#pragma once

#include <string>

// What the program thread runs: the program itself, on the console below
// it. It never returns; the run ends through the console's end of run or
// its shutdown.
using ProgramBody = void (*)();

// The console's entry, called by a front end's own entry on the main thread
// once the front end is ready: prepares the console, starts its threads
// (the program thread running program) and opens the window
// (openConsoleWindow), in which the main thread then stays: it does not
// return.
int consoleMain(int argc, char** argv, ProgramBody program);
// The timing thread. It keeps the console's name for it but times nothing
// here: it blocks on timingWake until a close, Break or the end of the run
// asks for the end (runIsEnding), then carries out the shutdown.
void runTimingLoop();
// The timed-event thread. Its table of timed events is always empty here: it
// only blocks until the stop and acknowledges it.
void runTimedEvents();
// Raises the stop, ends the front end's waits, waits until the program and
// timed-event threads have acknowledged it, and ends the process (exit 0).
[[noreturn]] void shutDownConsole();

// Takes the keyboard's lock states and held keys into KeysDown at start-up.
void seedKeyState();
// Whether the run is to end now: the end of the run or Break asked for it,
// or the window was closed while the program does not claim the close.
bool runIsEnding();

// The folder part of an executable's full path: cut at the last slash.
std::string executableFolder(const std::string& executablePath);
