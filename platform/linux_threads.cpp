// Threads of the console on Linux: detached POSIX threads with the default
// stack size.
#include <pthread.h>

#include "platform/platform.h"

namespace {

void* runThreadBody(void* body) {
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}

}  // namespace

bool platformStartThread(void (*body)()) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, runThreadBody, reinterpret_cast<void*>(body)) != 0)
        return false;
    pthread_detach(thread);
    return true;
}
