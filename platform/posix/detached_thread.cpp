// See detached_thread.h.
#include "platform/posix/detached_thread.h"

#include <pthread.h>

namespace {

// The function pointer itself travels as the thread's void* argument and is cast back here, so
// nothing is allocated that must outlive the caller.
void* runThreadBody(void* body) {
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}

}  // namespace

bool startDetachedThread(void (*body)(), size_t stackSize) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // A size the system refuses, such as one below PTHREAD_STACK_MIN, leaves the default in place.
    pthread_attr_setstacksize(&attributes, stackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started =
        pthread_create(&thread, &attributes, runThreadBody, reinterpret_cast<void*>(body)) == 0;
    // Reached on failure too; a started thread no longer needs the attributes.
    pthread_attr_destroy(&attributes);
    return started;
}
