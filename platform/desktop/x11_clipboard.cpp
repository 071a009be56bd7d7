// The clipboard on X11. A selection lives only while a client serves it, and
// the text must stay on the clipboard after the console has ended, so the
// text is handed to tarnvox-x11-helper, which detaches and serves the
// CLIPBOARD and PRIMARY selections until other clients take them over.
//
// What the screen says and what the clipboard holds must agree however slow
// the helper is, so the hand-over has two steps (clipboard_frame.h): the
// helper gets the framed text, connects and says "ready"; only if that comes
// within the wait does the program say "go", and only then does the helper
// take the selections and answer. A helper told nothing, or whose text was
// cut off, leaves the clipboard alone.
//
// The dialogue waits for the hand-over, so no step of it may hold the run:
// each has a deadline, and the end of the run (platformInterruptWaits) cuts
// any of them short. A helper that has not answered by then is killed and
// reaped. That settles it, because the process started here is the one that
// takes the selections, and it lets its detached server go on serving only
// once the program has read the answer and closed the helper's input.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/desktop/clipboard_frame.h"
#include "platform/desktop/helper_program.h"

namespace {

// The system call itself, not glibc's wrapper: the <sys/pidfd.h> of Debian
// 12's first point releases declares pidfd_open without C linkage, so a C++
// unit that calls it fails to link there.
int openProcessDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The helper answers within milliseconds; this only bounds a broken one, or
// a server that another client holds grabbed. Each of the two steps has it.
constexpr int HELPER_ANSWER_TIMEOUT_MS = 2000;
// Answer lines are short; a longer one is garbage.
constexpr size_t LONGEST_ANSWER = 256;

// The descriptor beside the helper's in every wait of the hand-over: an
// eventfd shared by two threads. Writer: platformInterruptWaits (the
// shutdown, timing thread) adds 1, which makes it readable for good, since
// nothing ever reads it back; so the end of the run ends the wait under way
// at once, and every later one too. Readers: the hand-over's polls (program
// thread). The kernel orders the write before every poll that sees it, so
// no memory order of ours is involved. Made on first use by either thread (a
// function-local static: initialised once, thread-safe, never changed
// after); -1 when it could not be made, and then no hand-over starts.
int interruptFd() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

bool waitsInterrupted() {
    pollfd entry{interruptFd(), POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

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

// Milliseconds left for poll, rounded up so that a wait never ends early;
// 0 once the deadline has passed.
int millisecondsLeft(const Deadline& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (static_cast<long long>(deadline.end.tv_sec) - now.tv_sec) * 1000000000LL +
                     (deadline.end.tv_nsec - now.tv_nsec);
    return left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;
}

enum class Outcome { Done, TimedOut, Broken, Interrupted };

// Blocks until the descriptor is ready for `events` (Done; also when it is
// in error, which the read or write that follows finds out), the deadline
// passes or the run ends. Readiness wins over the end of the run, so that an
// answer already there is read.
Outcome waitFor(int fd, short events, const Deadline& deadline) {
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return Outcome::TimedOut;
        pollfd entries[2] = {{fd, events, 0}, {interruptFd(), POLLIN, 0}};
        const int ready = poll(entries, 2, left);
        if (ready < 0 && errno != EINTR) return Outcome::Broken;
        if (entries[0].revents != 0) return Outcome::Done;
        if (entries[1].revents != 0) return Outcome::Interrupted;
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

Outcome writeBytes(int fd, const std::string& bytes, const Deadline& deadline) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            const Outcome waited = waitFor(fd, POLLOUT, deadline);
            if (waited != Outcome::Done) return waited;
        } else {
            return Outcome::Broken;
        }
    }
    return Outcome::Done;
}

// Reads one answer line of the helper (with its line end) into `line`.
// Broken: the helper closed its end first, or the line is garbage.
Outcome readAnswerLine(int fd, std::string& line, const Deadline& deadline) {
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
        const Outcome waited = waitFor(fd, POLLIN, deadline);
        if (waited != Outcome::Done) return waited;
    }
}

struct HandOver {
    int pid = -1;
    int textFd = -1;    // the helper's standard input, our end
    int answerFd = -1;  // the helper's standard output, our end
    int exitFd = -1;    // readable once the helper has exited (a pidfd)
    std::string cause;  // why the text was not placed
};

bool failWith(HandOver& handOver, Outcome outcome, const char* whenBroken) {
    switch (outcome) {
        case Outcome::TimedOut:
            handOver.cause = "the helper did not answer within 2 s (is the X server busy?)";
            break;
        case Outcome::Interrupted:
            handOver.cause = "the run ended before the helper answered";
            break;
        default: handOver.cause = whenBroken;
    }
    return false;
}

// Reads an answer and sorts it; a Failed answer leaves its cause.
bool readAnswer(HandOver& handOver, HelperAnswer expected, const Deadline& deadline) {
    std::string line;
    Outcome outcome = readAnswerLine(handOver.answerFd, line, deadline);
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
    const Deadline untilReady = deadlineIn(HELPER_ANSWER_TIMEOUT_MS);
    Outcome sent = writeBytes(handOver.textFd, frameClipboardText(text), untilReady);
    if (sent != Outcome::Done) return failWith(handOver, sent, "the helper did not take the text");
    if (!readAnswer(handOver, HelperAnswer::Ready, untilReady)) return false;

    // From "go" on the helper takes the selections, and the previous owner
    // loses them. Only a server that stops answering (another client's grab,
    // say) holds it here; the dialogue must not wait for that. A helper that
    // misses this deadline too is killed before it has let its server go,
    // so the screen's "not set" stays true.
    const Deadline untilOwned = deadlineIn(HELPER_ANSWER_TIMEOUT_MS);
    sent = writeBytes(handOver.textFd, CLIPBOARD_GO, untilOwned);
    if (sent != Outcome::Done)
        return failWith(handOver, sent, "the helper ended before it took the text");
    return readAnswer(handOver, HelperAnswer::Owned, untilOwned);
}

void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A killed helper is gone at once (it blocks in nothing that SIGKILL waits
// for), so the reaping wait is short.
void killAndReap(int pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

// After its answer the helper lets its detached server go on once its input
// ends, and exits; it is reaped here. A helper still there past the deadline
// is broken: false, and the caller ends it, and with it the server it held
// back, so the copy failed after all. At the end of the run it is left to
// finish on its own instead, since the text it serves must outlive the
// program.
bool releaseHelper(HandOver& handOver) {
    closeIfOpen(handOver.textFd);
    const Outcome exited = waitFor(handOver.exitFd, POLLIN, deadlineIn(HELPER_ANSWER_TIMEOUT_MS));
    if (exited == Outcome::Interrupted) return true;
    if (exited != Outcome::Done) {
        handOver.cause = "the helper did not let its server go";
        return false;
    }
    while (waitpid(handOver.pid, nullptr, 0) < 0 && errno == EINTR) {}
    return true;
}

bool setClipboard(const std::string& text, std::string& cause) {
    if (helperProgramPath().empty()) {
        cause = "its helper tarnvox-x11-helper was not found";
        return false;
    }
    if (waitsInterrupted()) {
        cause = "the run ended before the helper was started";
        return false;
    }
    int textPipe[2] = {-1, -1};
    int answerPipe[2] = {-1, -1};
    if (interruptFd() < 0 || pipe2(textPipe, O_CLOEXEC) != 0 || pipe2(answerPipe, O_CLOEXEC) != 0) {
        closeIfOpen(textPipe[0]);
        closeIfOpen(textPipe[1]);
        cause = "no pipe to the helper could be made";
        return false;
    }
    const char* const arguments[] = {"clipboard", nullptr};
    HandOver handOver;
    handOver.pid = startHelperProgram(arguments, textPipe[0], answerPipe[1], -1);
    closeIfOpen(textPipe[0]);
    closeIfOpen(answerPipe[1]);
    handOver.textFd = textPipe[1];
    handOver.answerFd = answerPipe[0];
    bool placed = false;
    if (handOver.pid < 0) {
        handOver.cause = "its helper tarnvox-x11-helper could not be started";
    } else {
        // Our child, not yet reaped: its id cannot name another process.
        handOver.exitFd = openProcessDescriptor(handOver.pid);
        // Our ends only: the helper's ends are its own copies.
        fcntl(handOver.textFd, F_SETFL, fcntl(handOver.textFd, F_GETFL) | O_NONBLOCK);
        fcntl(handOver.answerFd, F_SETFL, fcntl(handOver.answerFd, F_GETFL) | O_NONBLOCK);
        if (handOver.exitFd < 0)
            handOver.cause = "the helper could not be watched";
        else
            placed = handOverText(handOver, text) && releaseHelper(handOver);
        // Killed before its input ends, the helper has let no server go on:
        // nothing it took stays taken, and nothing is taken later.
        if (!placed) killAndReap(handOver.pid);
    }
    closeIfOpen(handOver.textFd);
    closeIfOpen(handOver.answerFd);
    closeIfOpen(handOver.exitFd);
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

void platformInterruptWaits() {
    const int fd = interruptFd();
    if (fd < 0) return;
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {}
}
