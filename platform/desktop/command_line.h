// The program's command line: the options it honours (-display, --scale,
// -geometry, -iconic, --help, --version) and the old window layer's options
// that it accepts and ignores so that existing launchers keep working; the
// choice of the window's integer scale; and where -geometry puts the window.
// Pure: no I/O, testable.
#pragma once

#include <string>
#include <vector>

// The largest integer scale: 640 x 480 drawn 8 times is 5120 x 3840, more
// than any screen in use.
constexpr int LARGEST_WINDOW_SCALE = 8;
// The page the window shows, in page pixels.
constexpr int PAGE_WIDTH = 640;
constexpr int PAGE_HEIGHT = 480;
// Room kept above the picture for the window manager's title bar and frame,
// which are not known before the window is shown: a scale fits only when the
// picture's height and this much more fit the work area.
constexpr int TITLE_BAR_ALLOWANCE = 48;

// The position parts of -geometry, read as X's XParseGeometry reads them:
// "+X" puts the window's left edge X pixels from the screen's left edge,
// "-X" its right edge X pixels from the screen's right edge; the same for Y
// from the top or the bottom. The size parts are read and ignored.
struct WindowPlacement {
    bool hasX = false;
    bool hasY = false;
    bool fromRight = false;   // "-X": offsetX counts from the right edge
    bool fromBottom = false;  // "-Y": offsetY counts from the bottom edge
    int offsetX = 0;          // as written after its sign: "+10" and "-10" are both 10
    int offsetY = 0;
};

struct CommandLine {
    std::string displayName;  // -display NAME / --display NAME; "" = $DISPLAY
    int scale = 0;            // --scale N (1..8); 0 = not given
    WindowPlacement placement;
    bool iconic = false;  // -iconic: start minimised
    bool showHelp = false;
    bool showVersion = false;
    std::string error;  // set when the line cannot be used; the rest is then unspecified
};

CommandLine parseCommandLine(int argc, char** argv);

// Reads a -geometry value, [=][W{xX}H][{+-}X[{+-}Y]]; false when it is not
// one (or an offset lies outside -32768..32767, X's coordinate range).
bool parseGeometry(const char* text, WindowPlacement& placement);

// The text printed by --help (ends with a newline).
std::string usageText(const std::string& programName);

// The scale chosen and the lines for standard error that explain it (each
// without the program's name and line end): a setting that is no sane number
// and so was ignored, or a --scale that had to be lowered to fit.
struct ScaleChoice {
    int scale = 1;
    std::vector<std::string> notes;
};

// The whole number of device pixels per page pixel. The scale asked for is
// the --scale given (commandLineScale > 0); else GDK_SCALE when it is a whole
// number from 1 to LARGEST_WINDOW_SCALE (gdkScaleEnvironment may be null; an
// empty one counts as unset); else the X resource Xft.dpi (xftDpi as written,
// may be null or empty) when it is a number above 0 and at most 960, divided
// by 96 and rounded down; else 1. The scale chosen is the largest at most
// the one asked for at which the page, with TITLE_BAR_ALLOWANCE above it,
// fits a work area of workWidth x workHeight; 1 when even that does not fit;
// the work area counts as unlimited when either side is 0 (not known).
ScaleChoice chooseWindowScale(int commandLineScale, const char* gdkScaleEnvironment,
                              const char* xftDpi, int workWidth, int workHeight);

// Which corner of the window -geometry's position refers to; the window
// manager keeps that corner of the frame at the place (X's win_gravity).
enum class WindowCorner { TopLeft, TopRight, BottomLeft, BottomRight };

// Where the window's top-left corner goes, in screen pixels, for a window of
// windowWidth x windowHeight on a screen of screenWidth x screenHeight, as
// X's XWMGeometry computes it (border width 0). An axis with no offset has
// no position (hasX/hasY false): the window manager or the window library
// places the window along it.
struct WindowPosition {
    bool hasX = false;
    bool hasY = false;
    int x = 0;
    int y = 0;
    WindowCorner corner = WindowCorner::TopLeft;
};

WindowPosition placeWindow(const WindowPlacement& placement, int screenWidth, int screenHeight,
                           int windowWidth, int windowHeight);
