// Process services on Linux: the executable's path, the working directory,
// the critical message, and finding and starting tarnvox-x11-helper, the
// small Xlib program that serves the clipboard and shows the message window.
// The clipboard's helper is started with posix_spawn, never with fork alone,
// because the console runs several threads by the time it is needed; it is
// always told the one display the program uses. The critical message's
// command is prepared at start, so that showing it allocates nothing and
// takes only async-signal-safe calls: it must work when memory is exhausted,
// and from a signal handler.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/desktop/helper_program.h"
#include "platform/desktop/x11_display.h"

extern char** environ;

static_assert(sizeof(pid_t) == sizeof(int), "process ids travel as int");

#ifndef TARNVOX_HELPER_FOLDER_FROM_PROGRAM
#define TARNVOX_HELPER_FOLDER_FROM_PROGRAM "../libexec/tarnvox"
#endif

namespace {

constexpr const char* HELPER_NAME = "tarnvox-x11-helper";

bool isExecutableFile(const std::string& path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Async-signal-safe.
void writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

// A command line and environment for the helper, built while memory may be
// used; the pointer arrays point into the strings, so the record is filled
// in place and never moved.
struct HelperCommand {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// The helper's path, then -display with the program's display (where one is
// known) and the given arguments; the environment is the process's own with
// DISPLAY set to the same name, so that nothing in the helper can reach
// another display. False when the helper cannot be found.
bool buildHelperCommand(HelperCommand& command, const char* const arguments[]) {
    command.path = helperProgramPath();
    if (command.path.empty()) return false;
    const std::string display = x11DisplayName();
    command.arguments.push_back(command.path);
    if (!display.empty()) {
        command.arguments.push_back("-display");
        command.arguments.push_back(display);
    }
    for (const char* const* argument = arguments; *argument != nullptr; ++argument)
        command.arguments.push_back(*argument);
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (display.empty() || std::strncmp(*variable, "DISPLAY=", 8) != 0)
            command.environment.push_back(*variable);
    if (!display.empty()) command.environment.push_back("DISPLAY=" + display);
    for (std::string& argument : command.arguments) command.argv.push_back(argument.data());
    command.argv.push_back(nullptr);
    for (std::string& variable : command.environment) command.envp.push_back(variable.data());
    command.envp.push_back(nullptr);
    return true;
}

// Room for the message's text and caption, each with its terminating zero;
// longer ones are cut.
constexpr size_t MESSAGE_TEXT_ROOM = 256;
constexpr size_t MESSAGE_CAPTION_ROOM = 64;

// The helper's "message TEXT CAPTION" command with two slots that the one
// message shown is written into. Built once at start; never freed.
struct PreparedMessage {
    HelperCommand command;
    bool helperFound = false;
    char text[MESSAGE_TEXT_ROOM] = {};
    char caption[MESSAGE_CAPTION_ROOM] = {};
};

// Written once by platformPrepareCriticalMessage on the main thread before
// any other thread exists (release); read by platformShowCriticalMessage on
// any thread or in a signal handler (acquire). Null until then.
std::atomic<PreparedMessage*> preparedMessage{nullptr};
static_assert(std::atomic<PreparedMessage*>::is_always_lock_free);

// Copies at most room - 1 bytes of text and a zero; returns the length
// copied. Async-signal-safe.
size_t copyBounded(char* to, size_t room, const char* text) {
    size_t length = 0;
    while (text != nullptr && text[length] != '\0' && length + 1 < room) {
        to[length] = text[length];
        ++length;
    }
    to[length] = '\0';
    return length;
}

// In the child of _Fork, which may have been called by any thread or in a
// signal handler: async-signal-safe calls only. The helper starts as
// posix_spawn would start it: default signal handling, nothing blocked, its
// input and output on /dev/null, standard error shared, no other descriptor
// of ours.
[[noreturn]] void execPreparedHelper(const HelperCommand& command) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
    }
    close_range(3, ~0U, 0);
    execve(command.path.c_str(), command.argv.data(), command.envp.data());
    _exit(127);
}

void waitForChild(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

std::string platformExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        // The path may have been cut: try again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
}

bool platformChangeDirectory(const std::string& directory) { return chdir(directory.c_str()) == 0; }

// Beside the program in a build tree; installed, in the helper folder as
// configured at build time relative to the program's folder, so that any
// prefix and libexec folder work.
std::string helperProgramPath() {
    std::string executable = platformExecutablePath();
    size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return {};
    std::string folder = executable.substr(0, slash + 1);
    for (const std::string& candidate :
         {folder + HELPER_NAME, folder + TARNVOX_HELPER_FOLDER_FROM_PROGRAM + "/" + HELPER_NAME}) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

int startHelperProgram(const char* const arguments[], int inputFd, int outputFd, int errorFd) {
    HelperCommand command;
    if (!buildHelperCommand(command, arguments)) return -1;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    const int sources[3] = {inputFd, outputFd, errorFd};
    for (int target = 0; target < 3; ++target) {
        if (sources[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, sources[target], target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDWR, 0);
    }
    // Nothing of the console's (its display connections, other pipes) leaks
    // into the helper, which may outlive the console by hours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The program ignores SIGPIPE; the helper starts with every signal at
    // its default and decides for itself.
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int failed = posix_spawn(&pid, command.path.c_str(), &actions, &attributes, command.argv.data(),
                             command.envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

void platformPrepareCriticalMessage() {
    auto* message = new PreparedMessage;
    // Placeholders for the slots, replaced below by the slots themselves.
    const char* const arguments[] = {"message", "", "", nullptr};
    message->helperFound = buildHelperCommand(message->command, arguments);
    if (message->helperFound) {
        std::vector<char*>& argv = message->command.argv;
        // argv ends with the text, the caption and the terminating null.
        argv[argv.size() - 3] = message->text;
        argv[argv.size() - 2] = message->caption;
    }
    preparedMessage.store(message, std::memory_order_release);
}

void platformShowCriticalMessage(const char* text, const char* caption) {
    // The line in one write, so that it stays whole beside other output.
    char line[MESSAGE_CAPTION_ROOM + MESSAGE_TEXT_ROOM + 2];
    size_t length = copyBounded(line, MESSAGE_CAPTION_ROOM, caption);
    line[length++] = ':';
    line[length++] = ' ';
    length += copyBounded(line + length, MESSAGE_TEXT_ROOM, text);
    line[length++] = '\n';
    writeAll(STDERR_FILENO, line, length);

    PreparedMessage* message = preparedMessage.load(std::memory_order_acquire);
    if (message == nullptr || !message->helperFound) return;
    copyBounded(message->text, sizeof message->text, text);
    copyBounded(message->caption, sizeof message->caption, caption);
    pid_t pid = _Fork();
    if (pid == 0) execPreparedHelper(message->command);
    if (pid > 0) waitForChild(pid);
}
