// Reads the command line. -geometry and -iconic, options of the window
// library the program once used, keep their meaning; the other options of
// that library are accepted as they stand and do nothing, so a desktop entry
// or script written for an older build still works. Also the scale and the
// place of the window, worked out from what the display said at start.
#include "platform/desktop/command_line.h"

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
const char* const GEOMETRY_ERROR =
    "-geometry needs a position such as +100+50 or -0-0 (a size part is ignored)";

// X's coordinates are 16-bit: an offset beyond them is no place on any screen.
constexpr int LARGEST_OFFSET = 32767;

// Digits, optionally signed, as XParseGeometry reads a number; advances
// `text` past them. False when there is no digit or the value is out of range.
bool readSignedNumber(const char*& text, int& value) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    long magnitude = 0;
    while (*text >= '0' && *text <= '9') {
        if (magnitude <= LARGEST_OFFSET + 1) magnitude = magnitude * 10 + (*text - '0');
        ++text;
    }
    if (magnitude > LARGEST_OFFSET + (negative ? 1 : 0)) return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// One offset: its sign character (which says the edge it counts from), then
// the number. Advances `text`; false when malformed.
bool readOffset(const char*& text, bool& fromFarEdge, int& offset) {
    fromFarEdge = *text++ == '-';
    return readSignedNumber(text, offset);
}

// A decimal number with an optional fraction, as an X resource may hold a
// dpi ("96", "144.5"), blanks around it allowed; -1 when it is anything else.
// Long digit strings saturate instead of overflowing.
double parseDecimal(const char* text) {
    if (text == nullptr) return -1;
    while (*text == ' ' || *text == '\t') ++text;
    double value = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text, digits = true)
        if (value < 1e9) value = value * 10 + (*text - '0');
    if (*text == '.') {
        double unit = 0.1;
        for (++text; *text >= '0' && *text <= '9'; ++text, digits = true, unit /= 10)
            value += (*text - '0') * unit;
    }
    while (*text == ' ' || *text == '\t') ++text;
    return digits && *text == '\0' ? value : -1;
}

// A setting as quoted in a note: control characters (an X resource may hold
// a line end) shown as '?' and a long value cut, so the note stays one line.
std::string quoted(const char* text) {
    constexpr size_t LONGEST_SHOWN = 40;
    std::string shown;
    for (const char* p = text; *p != '\0' && shown.size() < LONGEST_SHOWN; ++p)
        shown.push_back(static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F ? '?' : *p);
    return "\"" + shown + (std::strlen(text) > LONGEST_SHOWN ? "...\"" : "\"");
}

// The largest dpi taken as meant: ten times the base, well past any screen.
constexpr double LARGEST_SANE_DPI = 10.0 * BASE_DPI;

bool fits(int scale, int workWidth, int workHeight) {
    if (workWidth <= 0 || workHeight <= 0) return true;
    return PAGE_WIDTH * scale <= workWidth &&
           PAGE_HEIGHT * scale + TITLE_BAR_ALLOWANCE <= workHeight;
}

}  // namespace

bool parseGeometry(const char* text, WindowPlacement& placement) {
    placement = {};
    if (text == nullptr) return false;
    const char* p = text;
    if (*p == '=') ++p;
    bool any = false;
    // The size, ignored: the window's size follows its picture.
    int ignored = 0;
    if (*p != '+' && *p != '-' && *p != 'x' && *p != 'X' && *p != '\0') {
        if (!readSignedNumber(p, ignored)) return false;
        any = true;
    }
    if (*p == 'x' || *p == 'X') {
        ++p;
        if (!readSignedNumber(p, ignored)) return false;
        any = true;
    }
    if (*p == '+' || *p == '-') {
        if (!readOffset(p, placement.fromRight, placement.offsetX)) return false;
        placement.hasX = true;
        if (*p == '+' || *p == '-') {
            if (!readOffset(p, placement.fromBottom, placement.offsetY)) return false;
            placement.hasY = true;
        }
        any = true;
    }
    if (*p != '\0' || !any) {
        placement = {};
        return false;
    }
    return true;
}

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
        } else if (isOneOf(argument, {"-geometry", "--geometry"})) {
            if (!hasValue || !parseGeometry(argv[i + 1], line.placement)) {
                line.error = GEOMETRY_ERROR;
                return line;
            }
            ++i;
        } else if (std::strncmp(argument, "--geometry=", 11) == 0) {
            if (!parseGeometry(argument + 11, line.placement)) {
                line.error = GEOMETRY_ERROR;
                return line;
            }
        } else if (isOneOf(argument, {"-iconic", "--iconic"})) {
            line.iconic = true;
        } else if (isOneOf(argument, {"-direct", "-indirect", "-gldebug", "-sync"})) {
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
           " [-display NAME] [--scale N] [-geometry +X+Y] [-iconic]\n"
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
           "                  1 below 192 dpi); lowered to the largest scale at which\n"
           "                  the window fits the screen's work area\n"
           "  -geometry +X+Y, --geometry +X+Y\n"
           "                  put the window's left edge X pixels from the screen's left\n"
           "                  edge and its top Y pixels from the top; -X and -Y count\n"
           "                  from the right and bottom edges (-0-0: bottom right).\n"
           "                  A size, as in WxH+X+Y, is ignored: the size is fixed\n"
           "  -iconic, --iconic\n"
           "                  start with the window minimised\n"
           "  -h, --help      print this help and exit\n"
           "  --version       print the version and exit\n"
           "  -direct, -indirect, -gldebug, -sync\n"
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

ScaleChoice chooseWindowScale(int commandLineScale, const char* gdkScaleEnvironment,
                              const char* xftDpi, int workWidth, int workHeight) {
    ScaleChoice choice;
    int asked = 1;
    if (commandLineScale >= 1) {
        asked = commandLineScale > LARGEST_WINDOW_SCALE ? LARGEST_WINDOW_SCALE : commandLineScale;
    } else {
        bool fromGdk = false;
        if (gdkScaleEnvironment != nullptr && *gdkScaleEnvironment != '\0') {
            const int gdkScale = parseScale(gdkScaleEnvironment);
            if (gdkScale >= 1) {
                asked = gdkScale;
                fromGdk = true;
            } else {
                choice.notes.push_back("GDK_SCALE=" + quoted(gdkScaleEnvironment) +
                                       " is not a whole number from 1 to 8: ignored");
            }
        }
        if (!fromGdk && xftDpi != nullptr && *xftDpi != '\0') {
            const double dpi = parseDecimal(xftDpi);
            if (dpi > 0 && dpi <= LARGEST_SANE_DPI) {
                const int dpiScale = static_cast<int>(dpi / BASE_DPI);
                asked = dpiScale < 1                      ? 1
                        : dpiScale > LARGEST_WINDOW_SCALE ? LARGEST_WINDOW_SCALE
                                                          : dpiScale;
            } else {
                choice.notes.push_back("the X resource Xft.dpi " + quoted(xftDpi) +
                                       " is not a number above 0 and at most 960: ignored");
            }
        }
    }
    int scale = asked;
    while (scale > 1 && !fits(scale, workWidth, workHeight)) --scale;
    if (commandLineScale >= 1 && scale < asked)
        choice.notes.push_back(
            "--scale " + std::to_string(asked) + " (a window of " +
            std::to_string(PAGE_WIDTH * asked) + " x " + std::to_string(PAGE_HEIGHT * asked) +
            ") does not fit the screen's work area of " + std::to_string(workWidth) + " x " +
            std::to_string(workHeight) + " with a title bar: using scale " + std::to_string(scale));
    choice.scale = scale;
    return choice;
}

WindowPosition placeWindow(const WindowPlacement& placement, int screenWidth, int screenHeight,
                           int windowWidth, int windowHeight) {
    WindowPosition position;
    position.hasX = placement.hasX;
    position.hasY = placement.hasY;
    if (placement.hasX)
        position.x =
            placement.fromRight ? screenWidth - windowWidth - placement.offsetX : placement.offsetX;
    if (placement.hasY)
        position.y = placement.fromBottom ? screenHeight - windowHeight - placement.offsetY
                                          : placement.offsetY;
    const bool right = placement.hasX && placement.fromRight;
    const bool bottom = placement.hasY && placement.fromBottom;
    position.corner = right && bottom ? WindowCorner::BottomRight
                      : right         ? WindowCorner::TopRight
                      : bottom        ? WindowCorner::BottomLeft
                                      : WindowCorner::TopLeft;
    return position;
}
