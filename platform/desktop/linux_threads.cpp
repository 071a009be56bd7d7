// Threads of the console on Linux: detached POSIX threads with a small stack.
// Each default stack (8 MB, from the stack limit) is address space that a
// process under an address-space limit (ulimit -v) would miss; the console's
// threads keep their data on the heap and need a few kilobytes of stack,
// the deepest path being Xlib and the C library inside the clipboard's
// hand-over and a critical error's report.
#include "platform/platform.h"
#include "platform/posix/detached_thread.h"

namespace {

// Ample for the paths above, also in a sanitizer build, whose frames are
// several times larger.
constexpr size_t THREAD_STACK_SIZE = 512 * 1024;

}  // namespace

bool platformStartThread(void (*body)()) { return startDetachedThread(body, THREAD_STACK_SIZE); }
