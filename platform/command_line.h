// The program's command line: the options it honours (-display, --scale,
// --help, --version) and freeglut's old options, which it accepts and
// ignores so that existing launchers keep working; and the choice of the
// window's integer scale. Pure: no I/O, testable.
#pragma once

#include <string>

// The largest integer scale: 640 x 480 drawn 8 times is 5120 x 3840, more
// than any screen in use.
constexpr int LARGEST_WINDOW_SCALE = 8;

struct CommandLine {
    std::string displayName;  // -display NAME / --display NAME; "" = $DISPLAY
    int scale = 0;            // --scale N (1..8); 0 = not given
    bool showHelp = false;
    bool showVersion = false;
    std::string error;  // set when the line cannot be used; the rest is then unspecified
};

CommandLine parseCommandLine(int argc, char** argv);

// The text printed by --help (ends with a newline).
std::string usageText(const std::string& programName);

// The whole number of device pixels per page pixel: the --scale given
// (commandLineScale > 0) wins; else GDK_SCALE when it is a whole number of at
// least 1 (gdkScaleEnvironment may be null); else the X resource Xft.dpi
// divided by 96 and rounded down, 1 below 192 dpi and when the dpi is unknown
// (0). Never more than LARGEST_WINDOW_SCALE.
int chooseWindowScale(int commandLineScale, const char* gdkScaleEnvironment, int xftDpi);
