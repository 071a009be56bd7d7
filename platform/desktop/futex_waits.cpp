// The console's waits on Linux: each is the kernel's futex on the word
// itself, private to the process, so a waiting thread takes no processor
// and no wake-up until the word's writer wakes it.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>

#include "platform/platform.h"

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// The kernel compares the word with value under its own lock before it
// sleeps, which is what keeps a wake between the caller's look and the
// sleep from being lost. An interruption or a value already changed ends
// the call early; the caller looks again.
void futexWait(const std::atomic<uint32_t>& word, uint32_t value, const timespec* timeout) {
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, timeout,
            nullptr, 0);
}

}  // namespace

void platformWait(const std::atomic<uint32_t>& word, uint32_t value) {
    futexWait(word, value, nullptr);
}

void platformWaitFor(const std::atomic<uint32_t>& word, uint32_t value, int milliseconds) {
    const timespec timeout{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    futexWait(word, value, &timeout);
}

void platformWake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}
