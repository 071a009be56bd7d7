// Starting one of the console's threads as a detached POSIX thread, for the
// front ends whose C library has pthreads (the desktop's glibc, the web's
// Emscripten, where each is a Web Worker). Each front end picks the stack:
// the console's threads keep their data on the heap and need a few
// kilobytes, far below the default.
#pragma once

#include <cstddef>

// Starts body on a new detached thread with the given stack size; false
// when the thread could not be made.
bool startDetachedThread(void (*body)(), size_t stackSize);
