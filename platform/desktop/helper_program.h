// tarnvox-x11-helper, as the desktop front end finds and starts it: the
// small Xlib program that serves the clipboard after the program has ended
// and shows the critical-error window. The desktop's own: the console never
// calls these, and another front end has no such program.
#pragma once

#include <string>

// Full path of tarnvox-x11-helper: beside the executable, or in the installed
// helper folder (libexec/tarnvox/ as configured at build time) relative to its
// folder; "" when neither exists. Shared by the clipboard and the critical
// message.
std::string helperProgramPath();
// Starts the helper (never through a shell) with the given arguments after
// its name and "-display" with the program's display (a null-terminated
// array), its standard input, output and error on the given descriptors (-1:
// /dev/null), no other descriptor inherited, DISPLAY set to the same display
// and default signal handling. Returns the process id, or -1 when it could not
// be started; the caller waits for it.
int startHelperProgram(const char* const arguments[], int inputFd, int outputFd, int errorFd);
