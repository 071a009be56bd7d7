// Reads the command line. The options of the old freeglut window layer that
// take a value (-geometry) skip it; those that take none are accepted as they
// stand, so a desktop entry or script written for an older build still works.
#include "platform/command_line.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr int LARGEST_SCALE = 8;

bool isOneOf(const char* argument, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::strcmp(argument, name) == 0) return true;
    return false;
}

// The scale as a whole number 1..LARGEST_SCALE, or 0 when it is not one.
int parseScale(const char* text) {
    int value = 0;
    if (*text == '\0') return 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
        if (value > LARGEST_SCALE) return 0;
    }
    return value;
}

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
            if (!hasValue) {
                line.error = std::string(argument) + " needs a display name, such as :0";
                return line;
            }
            line.displayName = argv[++i];
        } else if (std::strncmp(argument, "--display=", 10) == 0) {
            line.displayName = argument + 10;
        } else if (isOneOf(argument, {"--scale", "-scale"})) {
            if (!hasValue || parseScale(argv[i + 1]) == 0) {
                line.error = "--scale needs a whole number from 1 to 8";
                return line;
            }
            line.scale = parseScale(argv[++i]);
        } else if (std::strncmp(argument, "--scale=", 8) == 0) {
            line.scale = parseScale(argument + 8);
            if (line.scale == 0) {
                line.error = "--scale needs a whole number from 1 to 8";
                return line;
            }
        } else if (isOneOf(argument, {"-geometry"})) {
            if (hasValue) ++i;
        } else if (isOneOf(argument, {"-iconic", "-direct", "-indirect", "-gldebug", "-sync"})) {
            // Options of the old window layer: accepted, no effect.
        } else {
            line.error = std::string("unknown option ") + argument;
            return line;
        }
    }
    return line;
}

std::string usageText(const std::string& programName) {
    return "Usage: " + programName + " [-display NAME] [--scale N]\n"
           "       " + programName + " --help | --version\n";
}
