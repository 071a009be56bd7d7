// The command line and the choice of the window scale: which options are
// read, which are refused with what message, and which scale wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

CommandLine parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tarnvox-naming");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

struct LineCase {
    std::vector<std::string> arguments;
    const char* displayName;
    int scale;
    bool help;
    bool version;
};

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
        // The old window options: accepted, and -geometry's value is not an argument.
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
        EXPECT_EQ(line.error, "") << shown;
        EXPECT_EQ(line.displayName, c.displayName) << shown;
        EXPECT_EQ(line.scale, c.scale) << shown;
        EXPECT_EQ(line.showHelp, c.help) << shown;
        EXPECT_EQ(line.showVersion, c.version) << shown;
    }
}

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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.arguments).error, c.error) << c.arguments.front();
    }
}

TEST(CommandLine, UsageNamesEveryOptionAndKey) {
    const std::string usage = usageText("tarnvox-naming");
    EXPECT_EQ(usage.rfind("Usage: tarnvox-naming [-display NAME] [--scale N]\n", 0), 0u);
    for (const char* word :
         {"-display NAME", "--scale N", "--help", "--version", "-geometry", "-iconic", "-direct",
          "-indirect", "-gldebug", "-sync", "Enter", "Y/N", "Backspace", "Tab", "Pause",
          "Ctrl+Break", "closing the window", "CLIPBOARD", "PRIMARY"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(usage.back(), '\n');
}

TEST(WindowScale, CommandLineThenGdkScaleThenDpi) {
    const struct {
        int commandLine;
        const char* gdkScale;
        int dpi;
        int scale;
    } cases[] = {
        // Nothing known: today's picture.
        {0, nullptr, 0, 1},
        {0, "", 0, 1},
        // The screen's dpi, rounded down, and 1 up to just below 192.
        {0, nullptr, 96, 1},
        {0, nullptr, 144, 1},
        {0, nullptr, 191, 1},
        {0, nullptr, 192, 2},
        {0, nullptr, 287, 2},
        {0, nullptr, 288, 3},
        {0, nullptr, 384, 4},
        {0, nullptr, 10000, 8},
        {0, nullptr, -96, 1},
        // GDK_SCALE beats the dpi when it is a whole number of at least 1.
        {0, "2", 96, 2},
        {0, "1", 384, 1},
        {0, "3", 0, 3},
        {0, "12", 0, 8},
        {0, "99999999999999999999", 0, 8},
        {0, "0", 288, 3},
        {0, "1.5", 288, 3},
        {0, "-2", 288, 3},
        {0, " 2", 0, 1},
        {0, "two", 192, 2},
        // --scale beats both.
        {1, "3", 384, 1},
        {4, nullptr, 0, 4},
        {8, "2", 96, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseWindowScale(c.commandLine, c.gdkScale, c.dpi), c.scale)
            << "--scale " << c.commandLine << ", GDK_SCALE " << (c.gdkScale ? c.gdkScale : "unset")
            << ", " << c.dpi << " dpi";
    }
}

}  // namespace
