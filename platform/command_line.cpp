// Reads the command line. The options of the old freeglut window layer that
// take a value (-geometry) skip it; those that take none are accepted as they
// stand, so a desktop entry or script written for an older build still works.
#include "platform/command_line.h"

#include <cstring>
#include <initializer_list>

namespace {

// The dpi that X and the desktops take as scale 1.
constexpr int BASE_DPI = 96;

bool isOneOf(const char* argument, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::strcmp(argument, name) == 0) return true;
    return false;
}

// A whole number of decimal digits only, at most `largest`; -1 when the text
// is anything else (empty, signed, fractional, blanks) and largest + 1 when
// it is a whole number above `largest`, so long digit strings cannot overflow.
int parseWholeNumber(const char* text, int largest) {
    if (text == nullptr || *text == '\0') return -1;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        if (value <= largest) value = value * 10 + (*p - '0');
    }
    return value > largest ? largest + 1 : value;
}

// The scale as a whole number 1..LARGEST_WINDOW_SCALE, or 0 when it is not one.
int parseScale(const char* text) {
    const int value = parseWholeNumber(text, LARGEST_WINDOW_SCALE);
    return value >= 1 && value <= LARGEST_WINDOW_SCALE ? value : 0;
}

const char* const SCALE_ERROR = "--scale needs a whole number from 1 to 8";

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (isOneOf(argument, {"--help", "-h", "-help"})) {
            line.showHelp = true;
        } else if (isOneOf(argument, {"--version", "-version"})) {
            line.showVersion = true;
        } else if (isOneOf(argument, {"-display", "--display"})) {
            if (!hasValue || argv[i + 1][0] == '\0') {
                line.error = std::string(argument) + " needs a display name, such as :0";
                return line;
            }
            line.displayName = argv[++i];
        } else if (std::strncmp(argument, "--display=", 10) == 0) {
            line.displayName = argument + 10;
            if (line.displayName.empty()) {
                line.error = "--display needs a display name, such as :0";
                return line;
            }
        } else if (isOneOf(argument, {"--scale", "-scale"})) {
            if (!hasValue || parseScale(argv[i + 1]) == 0) {
                line.error = SCALE_ERROR;
                return line;
            }
            line.scale = parseScale(argv[++i]);
        } else if (std::strncmp(argument, "--scale=", 8) == 0) {
            line.scale = parseScale(argument + 8);
            if (line.scale == 0) {
                line.error = SCALE_ERROR;
                return line;
            }
        } else if (isOneOf(argument, {"-geometry"})) {
            if (hasValue) ++i;
        } else if (isOneOf(argument, {"-iconic", "-direct", "-indirect", "-gldebug", "-sync"})) {
            // Options of the old window layer: accepted, no effect.
        } else {
            line.error =
                std::string(argument[0] == '-' ? "unknown option " : "unexpected argument ") +
                argument;
            return line;
        }
    }
    return line;
}

std::string usageText(const std::string& programName) {
    return "Usage: " + programName +
           " [-display NAME] [--scale N]\n"
           "       " +
           programName +
           " --help | --version\n"
           "\n"
           "Names the stored programs of a Tarnvox MIDI device. In its 80 x 30 text\n"
           "window you type a program number (1 to 127) and two name lines of at most\n"
           "8 characters; it shows the text of the two MIDI System Exclusive messages\n"
           "that rename the program and puts it on the clipboard for a MIDI sender.\n"
           "It needs an X display: an X11 session or XWayland.\n"
           "\n"
           "Options:\n"
           "  -display NAME, --display NAME\n"
           "                  the X display to open (default: $DISPLAY)\n"
           "  --scale N       draw the 640 x 480 screen N times as large, N from 1 to 8\n"
           "                  (default: $GDK_SCALE, else the screen's Xft.dpi / 96,\n"
           "                  1 below 192 dpi)\n"
           "  -h, --help      print this help and exit\n"
           "  --version       print the version and exit\n"
           "  -geometry WxH+X+Y, -iconic, -direct, -indirect, -gldebug, -sync\n"
           "                  options of older versions: accepted and ignored\n"
           "\n"
           "Keys:\n"
           "  Enter           ends each answer, the Y/N question included\n"
           "  Backspace       erases the last character typed\n"
           "  Tab             adds blanks up to the next multiple of 8\n"
           "  Pause           freezes the window until the next key, which is dropped\n"
           "  Ctrl+Break      ends the run at once; so does closing the window\n"
           "\n"
           "The text goes to the CLIPBOARD and PRIMARY selections and stays there after\n"
           "the program has ended: paste it with Ctrl+V or the middle mouse button.\n";
}

int chooseWindowScale(int commandLineScale, const char* gdkScaleEnvironment, int xftDpi) {
    int scale = 1;
    const int gdkScale = parseWholeNumber(gdkScaleEnvironment, LARGEST_WINDOW_SCALE);
    if (commandLineScale >= 1) {
        scale = commandLineScale;
    } else if (gdkScale >= 1) {
        scale = gdkScale;
    } else if (xftDpi >= 2 * BASE_DPI) {
        scale = xftDpi / BASE_DPI;
    }
    return scale > LARGEST_WINDOW_SCALE ? LARGEST_WINDOW_SCALE : scale;
}
