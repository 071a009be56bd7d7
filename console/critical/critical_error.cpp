// Reporting a critical error and ending the process. Only the first report
// is shown: a second failure while it is under way (the report itself may
// need memory) ends the process at once.
#include "console/critical/critical_error.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "console/runcontrol/run_control.h"
#include "platform/platform.h"

namespace {

// Tested from a signal handler as well, so it must be lock-free.
std::atomic<bool> reporting{false};
static_assert(std::atomic<bool>::is_always_lock_free);

[[noreturn]] void endWithCriticalError(const char* text, const char* caption) {
    if (reporting.exchange(true)) _exit(CRITICAL_ERROR_EXIT);
    // The window keeps showing the page while the message is up: whatever
    // was printed and not yet announced to the display is, now.
    platformPageChanged();
    platformShowCriticalMessage(text, caption);
    endProcess(CRITICAL_ERROR_EXIT);
}

// A signal handler: it may have interrupted the allocator or a lock holder,
// so it only shows the message prepared beforehand and leaves with _exit.
void onArithmeticFault(int) {
    if (!reporting.exchange(true)) platformShowPreparedCriticalMessage();
    _exit(CRITICAL_ERROR_EXIT);
}

}  // namespace

void fatalOutOfMemory(int allocationNumber) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "Critical Error #%d", allocationNumber);
    endWithCriticalError("Out of memory", caption);
}

void installArithmeticFaultHandler() {
    platformPrepareCriticalMessage("Division by zero", "Critical Error");
    std::signal(SIGFPE, onArithmeticFault);
}
