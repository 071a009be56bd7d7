// The process entry: opens any closed standard descriptor on /dev/null, reads
// the command line, answers --help and --version, refuses an X authority file
// that would stall the connection, makes sure the X display can be reached
// before anything else starts, tunes the C library's allocator for this
// program's large blocks, then hands over to the console.
#include <X11/Xlib.h>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/process/process.h"
#include "dialogue/naming_dialogue.h"
#include "platform/desktop/command_line.h"
#include "platform/desktop/start_checks.h"
#include "platform/desktop/x11_display.h"

#ifndef TARNVOX_VERSION
#define TARNVOX_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_USAGE = 2;

std::string programName(const char* argument0) {
    if (argument0 == nullptr || *argument0 == '\0') return "tarnvox-naming";
    const char* slash = std::strrchr(argument0, '/');
    return slash != nullptr ? slash + 1 : argument0;
}

// Opens the display once, so that a session without X ends with
// one plain line instead of a window library's message after the console
// and its threads have started. True when the display answered.
bool displayAnswers(const std::string& requestedName, const std::string& program) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    const std::string name = !requestedName.empty()       ? requestedName
                             : fromEnvironment != nullptr ? fromEnvironment
                                                          : "";
    // The first Xlib call of the process: the window's connection, opened
    // later, is used from more than one thread.
    XInitThreads();
    Display* display = name.empty() ? nullptr : XOpenDisplay(name.c_str());
    if (display != nullptr) {
        setScreenAtStart(readScreenAtStart(display));
        keepStartConnection(display);
        return true;
    }
    if (name.empty())
        std::fprintf(stderr,
                     "%s: needs an X display and DISPLAY is not set: start it in an X11 or "
                     "XWayland session, or name one with DISPLAY=:0 or -display :0\n",
                     program.c_str());
    else
        std::fprintf(stderr,
                     "%s: cannot open the X display \"%s\": check DISPLAY or -display NAME, "
                     "and that this user may use that display\n",
                     program.c_str(), name.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: the X connection must never become standard error.
    openClosedStandardDescriptors();
    const std::string program = programName(argc > 0 ? argv[0] : nullptr);
    const CommandLine line = parseCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", program.c_str(),
                     line.error.c_str(), program.c_str());
        return EXIT_USAGE;
    }
    if (line.showHelp) {
        std::fputs(usageText(program).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (line.showVersion) {
        std::printf("%s %s\n", program.c_str(), TARNVOX_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    const std::string authorityProblem = xauthorityProblem(std::getenv("XAUTHORITY"));
    if (!authorityProblem.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), authorityProblem.c_str());
        return 1;
    }
    if (!displayAnswers(line.displayName, program)) return 1;
    setX11DisplayName(line.displayName);
    // SDL opens the display named by $DISPLAY; so does anything else that is
    // not given the name (the helper is given it, and DISPLAY too).
    if (!line.displayName.empty()) setenv("DISPLAY", line.displayName.c_str(), 1);
    setRequestedWindowScale(line.scale);
    setRequestedWindowStart(line.placement, line.iconic);

    // Page copies (300 KB) come and go with every line. A fixed threshold
    // keeps them in their own mappings, returned to the system when freed;
    // glibc's sliding threshold would move them into the heap after the
    // first free, where the freed space stays.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // A write to a standard error or a helper's pipe whose reader has gone
    // must fail with EPIPE, not end the program (a critical error would die
    // before its message window shows). Helpers start with the default back.
    std::signal(SIGPIPE, SIG_IGN);
    // Every option has been read here; the window layer gets the program name
    // alone, so the old window library's options that do nothing stay so.
    return consoleMain(argc > 0 ? 1 : 0, argv, runNamingDialogue);
}
