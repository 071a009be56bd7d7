// The clipboard on X11. A selection lives only while a client serves it, and
// the text must stay on the clipboard after the console has ended, so the
// text is handed to tarnvox-x11-helper, which detaches, takes the CLIPBOARD
// selection and serves it until another client takes it over. The helper's
// first process exits at once; its detached copy reports on a status pipe
// whether it owns the selection, then lets go of the pipe.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The helper answers within milliseconds; this only bounds a broken one.
constexpr int HELPER_ANSWER_TIMEOUT_MS = 2000;

struct Deadline {
    timespec end{};
};

Deadline deadlineIn(int milliseconds) {
    Deadline deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline.end);
    deadline.end.tv_sec += milliseconds / 1000;
    deadline.end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.end.tv_nsec >= 1000000000L) {
        deadline.end.tv_sec += 1;
        deadline.end.tv_nsec -= 1000000000L;
    }
    return deadline;
}

int millisecondsLeft(const Deadline& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (static_cast<long long>(deadline.end.tv_sec) - now.tv_sec) * 1000 +
                     (deadline.end.tv_nsec - now.tv_nsec) / 1000000;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the descriptor to be ready; false when the deadline passed.
bool waitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        int left = millisecondsLeft(deadline);
        if (left == 0) return false;
        pollfd entry{fd, events, 0};
        int ready = poll(&entry, 1, left);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Writes the text into the helper's standard input. A helper that died early
// closes the pipe; SIGPIPE is held back on this thread meanwhile so that this
// ends in EPIPE instead of ending the console.
void writeText(int fd, const std::string& text, const Deadline& deadline) {
    sigset_t pipeSignal;
    sigset_t previousMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);

    bool brokenPipe = false;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitReady(fd, POLLOUT, deadline)) break;
        } else {
            brokenPipe = n < 0 && errno == EPIPE;
            break;
        }
    }

    if (brokenPipe && !sigismember(&pendingBefore, SIGPIPE)) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

// Reads the helper's report until it closes the pipe or the deadline passes.
// Returns whether the pipe was closed (the report is complete).
bool readReport(int fd, std::string& report, const Deadline& deadline) {
    char buffer[64];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (report.size() < 16) report.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        if (!waitReady(fd, POLLIN, deadline)) return false;
    }
}

void closeBoth(int fds[2]) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    fds[0] = fds[1] = -1;
}

}  // namespace

bool platformSetClipboardText(const std::string& text) {
    int textPipe[2] = {-1, -1};
    int reportPipe[2] = {-1, -1};
    if (pipe2(textPipe, O_CLOEXEC) != 0) return false;
    if (pipe2(reportPipe, O_CLOEXEC) != 0) {
        closeBoth(textPipe);
        return false;
    }

    const char* const arguments[] = {"clipboard", nullptr};
    int pid = platformStartHelper(arguments, textPipe[0], reportPipe[1], -1);
    close(textPipe[0]);
    close(reportPipe[1]);
    textPipe[0] = reportPipe[1] = -1;
    if (pid < 0) {
        closeBoth(textPipe);
        closeBoth(reportPipe);
        return false;
    }

    // Our ends only: the helper's ends are its own copies.
    fcntl(textPipe[1], F_SETFL, fcntl(textPipe[1], F_GETFL) | O_NONBLOCK);
    fcntl(reportPipe[0], F_SETFL, fcntl(reportPipe[0], F_GETFL) | O_NONBLOCK);

    Deadline deadline = deadlineIn(HELPER_ANSWER_TIMEOUT_MS);
    writeText(textPipe[1], text, deadline);
    closeBoth(textPipe);

    std::string report;
    bool complete = readReport(reportPipe[0], report, deadline);
    closeBoth(reportPipe);

    // The pipe closes only once the first process has exited (and its
    // detached copy has let go), so waiting for it cannot block then; a
    // helper that missed the deadline is ended instead of waited for.
    if (!complete) kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return complete && report == "1\n";
}
