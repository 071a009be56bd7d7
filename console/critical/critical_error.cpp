// Reporting a critical error and ending the process. Only the first report
// is shown. When memory runs out, other threads fail soon after the first:
// such a second failure waits for the first report, which ends the process
// once its message is dismissed; ending at once would take the process away
// from under the message it shows. The report itself allocates nothing (the
// platform prepared it at start); a failure inside it ends the process.
#include "console/critical/critical_error.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "console/runcontrol/run_control.h"
#include "platform/platform.h"

namespace {

// Whether a report is under way. Set by the first thread (or signal handler)
// to report, with a seq_cst exchange that every reporter makes; never
// cleared. Tested from a signal handler as well, so it must be lock-free.
std::atomic<bool> reporting{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Whether this thread has begun a report (its own or a wait for another's).
// Its own thread only.
thread_local bool reportBegunHere = false;

// Lets only the first report go on: a failure inside this thread's own report
// ends the process at once; a failure of another thread waits, without end,
// for the first report to end the process. Async-signal-safe.
void takeTurnToReport() {
    if (reportBegunHere) _exit(CRITICAL_ERROR_EXIT);
    reportBegunHere = true;
    if (!reporting.exchange(true)) return;
    for (;;) pause();
}

[[noreturn]] void endWithCriticalError(const char* text, const char* caption) {
    takeTurnToReport();
    // The window keeps showing the page while the message is up: whatever
    // was printed and not yet announced to the display is, now.
    platformPageChanged();
    platformShowCriticalMessage(text, caption);
    endProcess(CRITICAL_ERROR_EXIT);
}

// A signal handler: it may have interrupted the allocator or a lock holder,
// so it only shows the message (which allocates nothing and takes no lock)
// and leaves with _exit.
void onArithmeticFault(int) {
    takeTurnToReport();
    platformShowCriticalMessage("Division by zero", "Critical Error");
    _exit(CRITICAL_ERROR_EXIT);
}

}  // namespace

void prepareCriticalErrors() { platformPrepareCriticalMessage(); }

void fatalOutOfMemory(int allocationNumber) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "Critical Error #%d", allocationNumber);
    endWithCriticalError("Out of memory", caption);
}

void fatalCriticalError(const char* text, const char* caption) {
    endWithCriticalError(text, caption);
}

void installArithmeticFaultHandler() { std::signal(SIGFPE, onArithmeticFault); }

void onWindowFailed(const char* cause) {
    // The window cannot show the page, so the run cannot go on.
    static char text[200];
    std::snprintf(text, sizeof text, "Cannot show the window (%s)", cause);
    endWithCriticalError(text, "Critical Error");
}
