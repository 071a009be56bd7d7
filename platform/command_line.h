// The program's command line: the options it honours (-display, --scale,
// --help, --version) and freeglut's old options, which it accepts and
// ignores so that existing launchers keep working. Pure: no I/O, testable.
#pragma once

#include <string>

struct CommandLine {
    std::string displayName;  // -display NAME / --display NAME; "" = $DISPLAY
    int scale = 0;            // --scale N (1..8); 0 = not given
    bool showHelp = false;
    bool showVersion = false;
    std::string error;        // set when the line cannot be used; the rest is then unspecified
};

CommandLine parseCommandLine(int argc, char** argv);

// The text printed by --help (ends with a newline).
std::string usageText(const std::string& programName);
