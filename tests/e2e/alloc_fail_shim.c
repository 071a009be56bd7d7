/* Makes one chosen allocation of the program fail, for the end-to-end tests of
 * the out-of-memory report. Loaded with LD_PRELOAD; it replaces malloc and
 * counts the calls made from the program's own code (not from a library:
 * the GL driver and Xlib allocate from other threads at times of their own)
 * that ask for exactly ALLOC_FAIL_SIZE bytes (default 307200, one byte per
 * pixel of a 640 x 480 page: the size of a page copy). The ALLOC_FAIL_AT-th
 * such call returns NULL with errno ENOMEM; every other call goes to glibc's
 * own malloc. With ALLOC_FAIL_LOG set, each counted call writes
 * "alloc-fail-shim: call N of watched size" to standard error, which is how
 * the right number is found. Without ALLOC_FAIL_AT nothing fails. With
 * ALLOC_FAIL_REST set, every later malloc of the thread that saw the failing
 * call fails as well, from any caller: that thread finds memory exhausted for
 * good, as the report of the failure must (other threads go on, so that the
 * window's own connection does not take the process down first).
 *
 * Only malloc is replaced: glibc's calloc and realloc do not go through it,
 * so pages made with calloc are not counted. */
#define _GNU_SOURCE
#include <errno.h>
#include <link.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);

/* Read once by the constructor before any thread exists; read-only after. */
static size_t watched_size = 307200;
static long fail_at = 0;
static int log_calls = 0;
static int fail_rest = 0;
/* Addresses of the program's own executable code. */
static uintptr_t program_code_start = 0;
static uintptr_t program_code_end = 0;

/* Counted calls so far; any thread may allocate, so each call takes its own
 * number with one atomic increment (relaxed: the number is all that is
 * shared). */
static atomic_long counted_calls;
/* Set by the failing call, when ALLOC_FAIL_REST is set, for its own thread. */
static _Thread_local int exhausted;

static long parse_number(const char* text) {
    long value = 0;
    if (text == NULL) return 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return value;
}

/* The first object that dl_iterate_phdr reports is the program itself. */
static int find_program_code(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        if (segment->p_type != PT_LOAD || !(segment->p_flags & PF_X)) continue;
        uintptr_t start = info->dlpi_addr + segment->p_vaddr;
        uintptr_t end = start + segment->p_memsz;
        if (program_code_start == 0 || start < program_code_start) program_code_start = start;
        if (end > program_code_end) program_code_end = end;
    }
    return 1;
}

__attribute__((constructor)) static void read_settings(void) {
    dl_iterate_phdr(find_program_code, NULL);
    const char* size = getenv("ALLOC_FAIL_SIZE");
    if (size != NULL && parse_number(size) > 0) watched_size = (size_t)parse_number(size);
    fail_at = parse_number(getenv("ALLOC_FAIL_AT"));
    log_calls = getenv("ALLOC_FAIL_LOG") != NULL;
    fail_rest = getenv("ALLOC_FAIL_REST") != NULL;
}

/* No stdio here: it may allocate, and this runs inside malloc. */
static void log_call(long number, int failing) {
    char line[96];
    size_t length = 0;
    const char* parts[] = {"alloc-fail-shim: call ", NULL, " of watched size", NULL};
    char digits[24];
    size_t digit_count = 0;
    do {
        digits[digit_count++] = (char)('0' + number % 10);
        number /= 10;
    } while (number > 0 && digit_count < sizeof digits);
    for (const char* p = parts[0]; *p; ++p) line[length++] = *p;
    while (digit_count > 0) line[length++] = digits[--digit_count];
    for (const char* p = parts[2]; *p; ++p) line[length++] = *p;
    if (failing) {
        for (const char* p = ": failed"; *p; ++p) line[length++] = *p;
    }
    line[length++] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;
}

void* malloc(size_t size) {
    if (exhausted) {
        errno = ENOMEM;
        return NULL;
    }
    uintptr_t caller = (uintptr_t)__builtin_return_address(0);
    if (size == watched_size && caller >= program_code_start && caller < program_code_end) {
        long number = atomic_fetch_add_explicit(&counted_calls, 1, memory_order_relaxed) + 1;
        int failing = number == fail_at;
        if (log_calls) log_call(number, failing);
        if (failing) {
            if (fail_rest) exhausted = 1;
            errno = ENOMEM;
            return NULL;
        }
    }
    return __libc_malloc(size);
}
