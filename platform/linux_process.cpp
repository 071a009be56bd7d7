// Process services on Linux: the executable's path, the working directory,
// the critical message, and finding and starting tarnvox-x11-helper, the
// small Xlib program that serves the clipboard and shows the message window.
// The helper is started with posix_spawn, never with fork alone, because the
// console runs several threads by the time it is needed.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

static_assert(sizeof(pid_t) == sizeof(int), "process ids travel as int");

namespace {

constexpr const char* HELPER_NAME = "tarnvox-x11-helper";

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

void writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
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

bool platformChangeDirectory(const std::string& directory) {
    return chdir(directory.c_str()) == 0;
}

std::string platformHelperPath() {
    std::string executable = platformExecutablePath();
    size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return {};
    std::string folder = executable.substr(0, slash + 1);
    for (const std::string& candidate :
         {folder + HELPER_NAME, folder + "../libexec/tarnvox/" + HELPER_NAME}) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

int platformStartHelper(const char* const arguments[], int inputFd, int outputFd, int errorFd) {
    std::string path = platformHelperPath();
    if (path.empty()) return -1;

    std::vector<char*> argv;
    argv.push_back(path.data());
    for (const char* const* argument = arguments; *argument != nullptr; ++argument)
        argv.push_back(const_cast<char*>(*argument));
    argv.push_back(nullptr);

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
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

void platformShowCriticalMessage(const std::string& text, const std::string& caption) {
    writeAll(STDERR_FILENO, caption + ": " + text + "\n");
    const char* const arguments[] = {"message", text.c_str(), caption.c_str(), nullptr};
    int pid = platformStartHelper(arguments, -1, -1, STDERR_FILENO);
    if (pid < 0) return;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
