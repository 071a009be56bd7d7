// The clipboard on X11. A selection lives only while a client serves it, and
// the text must stay on the clipboard after the console has ended, so the
// text is handed to tarnvox-x11-helper, which detaches and serves the
// CLIPBOARD and PRIMARY selections until other clients take them over.
//
// What the screen says and what the clipboard holds must agree however slow
// the helper is, so the hand-over has two steps (clipboard_frame.h): the
// helper gets the framed text, connects and says "ready"; only if that comes
// within the wait does the program say "go", and only then does the helper
// take the selections. A helper told nothing, or whose text was cut off,
// leaves the clipboard alone.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clipboard_frame.h"

namespace {

// The helper is ready within milliseconds; this only bounds a broken one, or
// a server that another client holds grabbed.
constexpr int HELPER_ANSWER_TIMEOUT_MS = 2000;
// Answer lines are short; a longer one is garbage.
constexpr size_t LONGEST_ANSWER = 256;

struct Deadline {
    timespec end{};
    bool never = false;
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

// Milliseconds left for poll: -1 for no deadline, 0 once it has passed.
int millisecondsLeft(const Deadline& deadline) {
    if (deadline.never) return -1;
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

// SIGPIPE held back on this thread for the whole hand-over, so that a helper
// that died early ends a write in EPIPE instead of ending the console, even
// where the process does not ignore the signal.
struct PipeSignalHold {
    sigset_t pipeSignal;
    sigset_t previousMask;
    bool pendingBefore;
};

PipeSignalHold holdPipeSignal() {
    PipeSignalHold hold{};
    sigemptyset(&hold.pipeSignal);
    sigaddset(&hold.pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &hold.pipeSignal, &hold.previousMask);
    sigset_t pending;
    sigpending(&pending);
    hold.pendingBefore = sigismember(&pending, SIGPIPE) != 0;
    return hold;
}

// Takes back a SIGPIPE that our own writes raised, then restores the mask.
void releasePipeSignal(const PipeSignalHold& hold) {
    sigset_t pending;
    sigpending(&pending);
    if (!hold.pendingBefore && sigismember(&pending, SIGPIPE)) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&hold.pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &hold.previousMask, nullptr);
}

enum class Outcome { Done, TimedOut, Broken };

Outcome writeBytes(int fd, const std::string& bytes, const Deadline& deadline) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitReady(fd, POLLOUT, deadline)) return Outcome::TimedOut;
        } else {
            return Outcome::Broken;
        }
    }
    return Outcome::Done;
}

// Reads one answer line of the helper (with its line end) into `line`.
// Broken: the helper closed its end first, or the line is garbage.
Outcome readLine(int fd, std::string& line, const Deadline& deadline) {
    line.clear();
    char byte = 0;
    for (;;) {
        ssize_t n = read(fd, &byte, 1);
        if (n > 0) {
            line.push_back(byte);
            if (byte == '\n') return Outcome::Done;
            if (line.size() > LONGEST_ANSWER) return Outcome::Broken;
            continue;
        }
        if (n == 0) return Outcome::Broken;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Outcome::Broken;
        if (!waitReady(fd, POLLIN, deadline)) return Outcome::TimedOut;
    }
}

struct HandOver {
    int textFd = -1;    // the helper's standard input, our end
    int answerFd = -1;  // the helper's standard output, our end
    std::string cause;  // why the text was not placed
};

bool failWith(HandOver& handOver, Outcome outcome, const char* whenBroken) {
    handOver.cause = outcome == Outcome::TimedOut
                         ? "the helper did not answer within 2 s (is the X server busy?)"
                         : whenBroken;
    return false;
}

// Reads an answer and sorts it; a Failed answer leaves its cause.
bool readAnswer(HandOver& handOver, HelperAnswer expected, const Deadline& deadline) {
    std::string line;
    Outcome outcome = readLine(handOver.answerFd, line, deadline);
    if (outcome != Outcome::Done)
        return failWith(handOver, outcome, "the helper ended without an answer");
    std::string cause;
    HelperAnswer answer = readHelperAnswer(line, cause);
    if (answer == expected) return true;
    handOver.cause = answer == HelperAnswer::Failed ? cause : "the helper answered out of turn";
    return false;
}

// The two-step hand-over on the helper's pipes.
bool handOverText(HandOver& handOver, const std::string& text) {
    Deadline deadline = deadlineIn(HELPER_ANSWER_TIMEOUT_MS);
    Outcome sent = writeBytes(handOver.textFd, frameClipboardText(text), deadline);
    if (sent != Outcome::Done) return failWith(handOver, sent, "the helper did not take the text");
    if (!readAnswer(handOver, HelperAnswer::Ready, deadline)) return false;

    // From "go" on the helper takes the selections, and the previous owner
    // loses them, so the program must hear how that ended: it waits without
    // a deadline. Only a server that stops answering can hold the helper
    // here (another client's grab, say), and that holds the console's own
    // window as well; a helper that dies closes the pipe and ends the wait.
    // A deadline here would let the screen say "not set" while the helper
    // goes on to set it.
    Deadline never;
    never.never = true;
    if (writeBytes(handOver.textFd, CLIPBOARD_GO, never) != Outcome::Done) {
        handOver.cause = "the helper ended before it took the text";
        return false;
    }
    return readAnswer(handOver, HelperAnswer::Owned, never);
}

void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool setClipboard(const std::string& text, std::string& cause) {
    if (platformHelperPath().empty()) {
        cause = "its helper tarnvox-x11-helper was not found";
        return false;
    }
    int textPipe[2] = {-1, -1};
    int answerPipe[2] = {-1, -1};
    if (pipe2(textPipe, O_CLOEXEC) != 0 || pipe2(answerPipe, O_CLOEXEC) != 0) {
        closeIfOpen(textPipe[0]);
        closeIfOpen(textPipe[1]);
        cause = "no pipe to the helper could be made";
        return false;
    }
    const char* const arguments[] = {"clipboard", nullptr};
    int pid = platformStartHelper(arguments, textPipe[0], answerPipe[1], -1);
    closeIfOpen(textPipe[0]);
    closeIfOpen(answerPipe[1]);
    HandOver handOver;
    handOver.textFd = textPipe[1];
    handOver.answerFd = answerPipe[0];
    bool placed = false;
    if (pid < 0) {
        handOver.cause = "its helper tarnvox-x11-helper could not be started";
    } else {
        // Our ends only: the helper's ends are its own copies.
        fcntl(handOver.textFd, F_SETFL, fcntl(handOver.textFd, F_GETFL) | O_NONBLOCK);
        fcntl(handOver.answerFd, F_SETFL, fcntl(handOver.answerFd, F_GETFL) | O_NONBLOCK);
        placed = handOverText(handOver, text);
    }
    // Closing our ends is the helper's sign that nobody waits any more.
    closeIfOpen(handOver.textFd);
    closeIfOpen(handOver.answerFd);
    if (pid >= 0) {
        // The first process exits once it has the whole text; one still
        // there after a failure is stuck before that and is ended instead.
        if (!placed) kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    cause = handOver.cause;
    return placed;
}

void reportFailure(const std::string& cause) {
    const std::string line = "tarnvox-naming: the clipboard was not set: " + cause + "\n";
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
}

}  // namespace

bool platformSetClipboardText(const std::string& text) {
    const PipeSignalHold hold = holdPipeSignal();
    std::string cause;
    const bool placed = setClipboard(text, cause);
    if (!placed) reportFailure(cause);
    releasePipeSignal(hold);
    return placed;
}
