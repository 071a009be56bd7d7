// The process entry: tunes the C library's allocator for this program's
// large blocks, then hands the process's arguments to the console.
#include <malloc.h>

#include <csignal>

#include "console/process/process.h"

int main(int argc, char** argv) {
    // Frame buffers (1.2 MB) and page copies (300 KB) come and go with every
    // keystroke. A fixed threshold keeps them in their own mappings, returned
    // to the system when freed; glibc's sliding threshold would move them
    // into the heap after the first free, where the freed space stays.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // A write to a standard error or a helper's pipe whose reader has gone
    // must fail with EPIPE, not end the program (a critical error would die
    // before its message window shows). Helpers start with the default back.
    std::signal(SIGPIPE, SIG_IGN);
    return consoleMain(argc, argv);
}
