// The command line, the choice of the window scale and the window's place:
// which options are read, which are refused with what message, which scale
// wins and fits, and where -geometry puts the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/command_line.h"

namespace {

// Drives the start-up choices as pure functions, with no display needed: parseCommandLine turns
// arguments into a CommandLine, parseGeometry and placeWindow turn a geometry text into a
// position, and chooseWindowScale picks a scale and the notes to print. The parsing tests go
// through one helper that builds an argv as a real program start does, with the program name first
// and a null pointer last that the count leaves out. Its strings end with the call, so the
// returned CommandLine must own its text. Screen sizes, GDK_SCALE and the dpi are passed in as
// plain values, so the results do not depend on the machine.
CommandLine parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tarnvox-naming");
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, so that vector must not grow or change from
    // here on; the insertion of the program name has to come first.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

// An empty displayName and a scale of 0 mean that the option was not given. Since 0 is refused as
// a typed value, it cannot be confused with a real choice.
struct LineCase {
    std::vector<std::string> arguments;
    const char* displayName;
    int scale;
    bool help;
    bool version;
};

// One or two dashes are accepted, and a value may follow as the next argument or after '='. A
// repeated option overwrites the earlier value, and --version does not stop the reading: the
// --scale 2 after it still counts.
TEST(CommandLine, OptionsThatAreRead) {
    const LineCase cases[] = {
        {{}, "", 0, false, false},
        {{"-display", ":3"}, ":3", 0, false, false},
        {{"--display", "host:1.0"}, "host:1.0", 0, false, false},
        {{"--display=:7"}, ":7", 0, false, false},
        {{"-display", ":1", "-display", ":2"}, ":2", 0, false, false},
        {{"--scale", "2"}, "", 2, false, false},
        {{"-scale", "8"}, "", 8, false, false},
        {{"--scale=3"}, "", 3, false, false},
        {{"--scale", "01"}, "", 1, false, false},
        {{"--help"}, "", 0, true, false},
        {{"-h"}, "", 0, true, false},
        {{"-help"}, "", 0, true, false},
        {{"--version"}, "", 0, false, true},
        {{"-version", "--scale", "2"}, "", 2, false, true},
        // The old window library's options: -geometry's value is not an argument, and
        // those that did nothing still do nothing.
        {{"-geometry", "800x600+10+10", "-iconic", "-direct", "-indirect", "-gldebug", "-sync",
          "-display", ":4"},
         ":4",
         0,
         false,
         false},
    };
    for (const LineCase& c : cases) {
        const CommandLine line = parse(c.arguments);
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        // An empty error is how parseCommandLine reports success. The check does not stop the
        // case, so a wrong field is reported along with an unexpected message.
        EXPECT_EQ(line.error, "") << shown;
        EXPECT_EQ(line.displayName, c.displayName) << shown;
        EXPECT_EQ(line.scale, c.scale) << shown;
        EXPECT_EQ(line.showHelp, c.help) << shown;
        EXPECT_EQ(line.showVersion, c.version) << shown;
    }
}

// Shared by all geometry cases, as the message names the option with one dash even when it was
// typed as --geometry=100x. The --display message, in contrast, repeats the spelling that was
// typed.
const char* const GEOMETRY_ERROR =
    "-geometry needs a position such as +100+50 or -0-0 (a size part is ignored)";

// An option's value is taken as it comes, so the -1 after --scale is a bad number and not an
// unknown option. An empty value is refused like a missing one, twenty digits must not overflow
// into the range, and --help does not excuse a bad option after it.
TEST(CommandLine, LinesThatAreRefused) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--help", "-x"}, "unknown option -x"},
        {{"file.txt"}, "unexpected argument file.txt"},
        {{"-display"}, "-display needs a display name, such as :0"},
        {{"--display", ""}, "--display needs a display name, such as :0"},
        {{"--display="}, "--display needs a display name, such as :0"},
        {{"--scale"}, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "0"}, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "9"}, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "99999999999999999999"}, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "-1"}, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "1.5"}, "--scale needs a whole number from 1 to 8"},
        {{"--scale", ""}, "--scale needs a whole number from 1 to 8"},
        {{"--scale="}, "--scale needs a whole number from 1 to 8"},
        {{"--scale=x2"}, "--scale needs a whole number from 1 to 8"},
        {{"-geometry"}, GEOMETRY_ERROR},
        {{"-geometry", "+10+10junk"}, GEOMETRY_ERROR},
        {{"--geometry=100x"}, GEOMETRY_ERROR},
        {{"-geometry", "+99999+0"}, GEOMETRY_ERROR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.arguments).error, c.error) << c.arguments.front();
    }
}

TEST(CommandLine, UsageNamesEveryOptionAndKey) {
    const std::string usage = usageText("tarnvox-naming");
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // usage text begins with the line.
    EXPECT_EQ(
        usage.rfind(
            "Usage: tarnvox-naming [-display NAME] [--scale N] [-geometry +X+Y] [-iconic]\n", 0),
        0u);
    // Each entry is looked up as a plain substring anywhere in the text. The leading dash matters:
    // "-direct" does not match inside "-indirect", so both options have to be named.
    for (const char* word : {"-display NAME",
                             "--scale N",
                             "work area",
                             "--help",
                             "--version",
                             "-geometry +X+Y",
                             "-iconic",
                             "minimised",
                             "-direct",
                             "-indirect",
                             "-gldebug",
                             "-sync",
                             "Enter",
                             "Y/N",
                             "Backspace",
                             "Tab",
                             "Pause",
                             "Ctrl+Break",
                             "closing the window",
                             "CLIPBOARD",
                             "PRIMARY"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(usage.back(), '\n');
}

// WindowPlacement is listed as hasX, hasY, fromRight, fromBottom, offsetX, offsetY. The edge is
// kept apart from the number: "x600-10" has one offset, so only X is set, 10 pixels from the right
// edge and not -10. The last -geometry replaces the whole placement, so a later size alone also
// clears an earlier position.
TEST(CommandLine, GeometryAndIconic) {
    const struct {
        std::vector<std::string> arguments;
        WindowPlacement placement;
        bool iconic;
    } cases[] = {
        {{}, {}, false},
        {{"-iconic"}, {}, true},
        {{"--iconic", "--geometry=+5+6"}, {true, true, false, false, 5, 6}, true},
        // Size parts are read and ignored; a size alone places nothing.
        {{"-geometry", "800x600"}, {}, false},
        {{"-geometry", "=800x600+10+20"}, {true, true, false, false, 10, 20}, false},
        {{"-geometry", "x600-10"}, {true, false, true, false, 10, 0}, false},
        // As XParseGeometry: the first sign names the edge, a second one signs the number.
        {{"-geometry", "-0-0"}, {true, true, true, true, 0, 0}, false},
        {{"-geometry", "+0-25"}, {true, true, false, true, 0, 25}, false},
        {{"-geometry", "+-40+-30"}, {true, true, false, false, -40, -30}, false},
        {{"-geometry", "-32767+32767"}, {true, true, true, false, 32767, 32767}, false},
        // The last -geometry wins.
        {{"-geometry", "+1+1", "-geometry", "640x480"}, {}, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.arguments);
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        EXPECT_EQ(line.error, "") << shown;
        const WindowPlacement& p = line.placement;
        const WindowPlacement& e = c.placement;
        // The vectors compare all six fields at once and print them as numbers on failure. The
        // outer parentheses are needed because the macro would otherwise split its arguments at
        // the commas inside the braces.
        EXPECT_EQ(
            (std::vector<int>{p.hasX, p.hasY, p.fromRight, p.fromBottom, p.offsetX, p.offsetY}),
            (std::vector<int>{e.hasX, e.hasY, e.fromRight, e.fromBottom, e.offsetX, e.offsetY}))
            << shown;
        EXPECT_EQ(line.iconic, c.iconic) << shown;
    }
    // Refused texts, tried on the parser directly. Offsets end at 32767 in size, so 32768 and
    // 32769 fail on either axis. A size part must be well formed although its value is ignored:
    // "10x" lacks a height and 99999 is too large. Blanks and a third offset are refused too.
    WindowPlacement placement;
    for (const char* bad : {"", "=", "+", "+10+", "10x", "x", "+10+10+10", "10y10", " +1+1",
                            "+1 +1", "+32768+0", "-0-32769", "99999x1"})
        EXPECT_FALSE(parseGeometry(bad, placement)) << '"' << bad << '"';
}

// An offset from the right or bottom is taken from the free space, here 1920 - 1280 = 640 across
// and 1200 - 960 = 240 down. So "-10" gives x = 630, and "--30" gives y = 240 + 30 = 270, partly
// below the screen. The corner follows the edges named, with left and top for an axis without an
// offset.
TEST(WindowPlace, CornersAsXWMGeometryPutsThem) {
    const struct {
        const char* geometry;
        WindowPosition position;
    } cases[] = {
        {"640x480", {false, false, 0, 0, WindowCorner::TopLeft}},
        {"+100+50", {true, true, 100, 50, WindowCorner::TopLeft}},
        {"+100", {true, false, 100, 0, WindowCorner::TopLeft}},
        // 1920 x 1200 screen, 1280 x 960 window: right and bottom edges at the offsets.
        {"-0-0", {true, true, 640, 240, WindowCorner::BottomRight}},
        {"-10+20", {true, true, 630, 20, WindowCorner::TopRight}},
        {"+10-20", {true, true, 10, 220, WindowCorner::BottomLeft}},
        {"+-40--30", {true, true, -40, 270, WindowCorner::BottomLeft}},
    };
    for (const auto& c : cases) {
        WindowPlacement placement;
        // A fatal check, since placing a window from a failed parse would test nothing. It ends
        // the whole test, so later rows are not tried.
        ASSERT_TRUE(parseGeometry(c.geometry, placement)) << c.geometry;
        const WindowPosition p = placeWindow(placement, 1920, 1200, 1280, 960);
        const WindowPosition& e = c.position;
        EXPECT_EQ(p.hasX, e.hasX) << c.geometry;
        EXPECT_EQ(p.hasY, e.hasY) << c.geometry;
        // Without an offset the coordinate carries no meaning, so only the flag is compared;
        // "+100" leaves y open.
        if (e.hasX) {
            EXPECT_EQ(p.x, e.x) << c.geometry;
        }
        if (e.hasY) {
            EXPECT_EQ(p.y, e.y) << c.geometry;
        }
        EXPECT_EQ(p.corner, e.corner) << c.geometry;
    }
}

// A variable or resource that does not exist, as opposed to one set to an empty text. Both count
// as nothing known and give no note.
constexpr const char* UNSET = nullptr;

// The wish comes from --scale, else GDK_SCALE, else the dpi divided by 96 and held between 1 and
// 8: 191.9 gives 1, 288 gives 3, and 960 gives 8 rather than 10. It is then lowered until 640 x
// 480 times the scale, plus 48 rows, fits. At scale 4 that is 2560 x 1968, so a work height of
// 1967 leaves 3. Scale 1 is the floor even where it does not fit, as with 640 x 400.
TEST(WindowScale, AskedThenFittedToTheWorkArea) {
    const struct {
        // 0 stands for no --scale option, the same value that parseCommandLine leaves.
        int commandLine;
        const char* gdkScale;
        const char* dpi;
        // 0 by 0 means an unknown work area, and then no fitting takes place.
        int workWidth, workHeight;
        int scale;
        // In the order in which the sources are looked at, GDK_SCALE before the dpi. A lowered
        // scale gets a note when it was asked for with --scale; one from GDK_SCALE or the dpi is
        // lowered silently. A quoted value is cut after 40 characters, so the 41-digit dpi loses
        // its last digit to the dots.
        std::vector<std::string> notes;
    } cases[] = {
        // Nothing known: today's picture.
        {0, UNSET, UNSET, 0, 0, 1, {}},
        {0, "", "", 0, 0, 1, {}},
        // The screen's dpi, rounded down, and 1 up to just below 192.
        {0, UNSET, "96", 0, 0, 1, {}},
        {0, UNSET, "72", 0, 0, 1, {}},
        {0, UNSET, "191.9", 0, 0, 1, {}},
        {0, UNSET, "192", 0, 0, 2, {}},
        {0, UNSET, " 192.0 ", 0, 0, 2, {}},
        {0, UNSET, "287", 0, 0, 2, {}},
        {0, UNSET, "288", 0, 0, 3, {}},
        {0, UNSET, "960", 0, 0, 8, {}},
        // A dpi that is no sane number is ignored, with a note.
        {0,
         UNSET,
         "99999999999",
         0,
         0,
         1,
         {"the X resource Xft.dpi \"99999999999\" is not a number above 0 and at most 960: "
          "ignored"}},
        {0,
         UNSET,
         "961",
         0,
         0,
         1,
         {"the X resource Xft.dpi \"961\" is not a number above 0 and at most 960: ignored"}},
        {0,
         UNSET,
         "-192",
         0,
         0,
         1,
         {"the X resource Xft.dpi \"-192\" is not a number above 0 and at most 960: ignored"}},
        {0,
         UNSET,
         "0",
         0,
         0,
         1,
         {"the X resource Xft.dpi \"0\" is not a number above 0 and at most 960: ignored"}},
        {0,
         UNSET,
         "192dpi",
         0,
         0,
         1,
         {"the X resource Xft.dpi \"192dpi\" is not a number above 0 and at most 960: "
          "ignored"}},
        // GDK_SCALE beats the dpi when it is a whole number from 1 to 8; else it is
        // ignored with a note and the dpi counts.
        {0, "2", "96", 0, 0, 2, {}},
        {0, "1", "384", 0, 0, 1, {}},
        {0, "08", UNSET, 0, 0, 8, {}},
        {0,
         "99999999999",
         "288",
         0,
         0,
         3,
         {"GDK_SCALE=\"99999999999\" is not a whole number from 1 to 8: ignored"}},
        {0, "9", UNSET, 0, 0, 1, {"GDK_SCALE=\"9\" is not a whole number from 1 to 8: ignored"}},
        // A note stays one line: control characters shown as '?', long values cut.
        {0,
         "2\n3",
         UNSET,
         0,
         0,
         1,
         {"GDK_SCALE=\"2?3\" is not a whole number from 1 to 8: ignored"}},
        {0,
         UNSET,
         "12345678901234567890123456789012345678901",
         0,
         0,
         1,
         {"the X resource Xft.dpi \"1234567890123456789012345678901234567890...\" is not a "
          "number above 0 and at most 960: ignored"}},
        {0, "0", "288", 0, 0, 3, {"GDK_SCALE=\"0\" is not a whole number from 1 to 8: ignored"}},
        {0,
         "1.5",
         UNSET,
         0,
         0,
         1,
         {"GDK_SCALE=\"1.5\" is not a whole number from 1 to 8: ignored"}},
        {0,
         "-2",
         "junk",
         0,
         0,
         1,
         {"GDK_SCALE=\"-2\" is not a whole number from 1 to 8: ignored",
          "the X resource Xft.dpi \"junk\" is not a number above 0 and at most 960: ignored"}},
        // --scale beats both, which are then not looked at.
        {1, "3", "384", 0, 0, 1, {}},
        {4, UNSET, UNSET, 0, 0, 4, {}},
        {8, "junk", "junk", 0, 0, 8, {}},
        // The largest scale at most the one asked for that fits the work area,
        // 48 pixels of title bar included.
        {0, "8", UNSET, 1920, 1200, 2, {}},
        {0, "8", UNSET, 1280, 1024, 2, {}},
        {0, "2", UNSET, 1280, 1007, 1, {}},
        {0, "2", UNSET, 1280, 1008, 2, {}},
        {0, "2", UNSET, 1279, 2000, 1, {}},
        {0, UNSET, "192", 800, 600, 1, {}},
        {0, UNSET, "384", 3840, 2160, 4, {}},
        {0, UNSET, "384", 3840, 1967, 3, {}},
        {0, UNSET, "384", 3840, 1968, 4, {}},
        {0, "3", UNSET, 640, 400, 1, {}},
        {2,
         UNSET,
         UNSET,
         800,
         600,
         1,
         {"--scale 2 (a window of 1280 x 960) does not fit the screen's work area of 800 x 600 "
          "with a title bar: using scale 1"}},
        {3,
         UNSET,
         UNSET,
         3840,
         1400,
         2,
         {"--scale 3 (a window of 1920 x 1440) does not fit the screen's work area of 3840 x "
          "1400 with a title bar: using scale 2"}},
        {2, UNSET, UNSET, 1280, 1024, 2, {}},
    };
    for (const auto& c : cases) {
        const ScaleChoice choice =
            chooseWindowScale(c.commandLine, c.gdkScale, c.dpi, c.workWidth, c.workHeight);
        // The null checks are required: appending a null character pointer to a std::string is
        // undefined behaviour, and UNSET is null.
        const std::string shown = "--scale " + std::to_string(c.commandLine) + ", GDK_SCALE " +
                                  (c.gdkScale ? c.gdkScale : "unset") + ", Xft.dpi " +
                                  (c.dpi ? c.dpi : "unset") + ", work area " +
                                  std::to_string(c.workWidth) + "x" + std::to_string(c.workHeight);
        EXPECT_EQ(choice.scale, c.scale) << shown;
        // Compares the whole list, so an extra note fails as surely as a missing one; this is what
        // shows that junk in GDK_SCALE and the dpi goes unread when --scale is given.
        EXPECT_EQ(choice.notes, c.notes) << shown;
    }
}

}  // namespace
