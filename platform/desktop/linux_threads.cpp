// Threads of the console on Linux: detached POSIX threads with a small stack.
// Each default stack (8 MB, from the stack limit) is address space that a
// process under an address-space limit (ulimit -v) would miss; the console's
// threads keep their data on the heap and need a few kilobytes of stack,
// the deepest path being Xlib and the C library inside the clipboard's
// hand-over and a critical error's report.
#include <pthread.h>

#include "platform/platform.h"

namespace {

void* runThreadBody(void* body) {
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}

// Ample for the paths above, also in a sanitizer build, whose frames are
// several times larger.
constexpr size_t THREAD_STACK_SIZE = 512 * 1024;

}  // namespace

bool platformStartThread(void (*body)()) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started =
        pthread_create(&thread, &attributes, runThreadBody, reinterpret_cast<void*>(body)) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
