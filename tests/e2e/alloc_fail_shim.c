/* Makes one chosen allocation of the program fail, for the end-to-end tests of
 * the out-of-memory report. Loaded with LD_PRELOAD; it replaces malloc and
 * counts the calls that ask for exactly ALLOC_FAIL_SIZE bytes (default
 * 307200, one byte per pixel of a 640 x 480 page: the size of a page copy).
 * The ALLOC_FAIL_AT-th such call returns NULL with errno ENOMEM; every other
 * call goes to glibc's own malloc. With ALLOC_FAIL_LOG set, each counted call
 * writes "alloc-fail-shim: call N of SIZE bytes" to standard error, which is
 * how the right number is found. Without ALLOC_FAIL_AT nothing fails.
 *
 * Only malloc is replaced: glibc's calloc and realloc do not go through it,
 * so pages made with calloc are not counted. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);

/* Read once by the constructor before any thread exists; read-only after. */
static size_t watched_size = 307200;
static long fail_at = 0;
static int log_calls = 0;

/* Counted calls so far; any thread may allocate, so each call takes its own
 * number with one atomic increment (relaxed: the number is all that is
 * shared). */
static atomic_long counted_calls;

static long parse_number(const char* text) {
    long value = 0;
    if (text == NULL) return 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return value;
}

__attribute__((constructor)) static void read_settings(void) {
    const char* size = getenv("ALLOC_FAIL_SIZE");
    if (size != NULL && parse_number(size) > 0) watched_size = (size_t)parse_number(size);
    fail_at = parse_number(getenv("ALLOC_FAIL_AT"));
    log_calls = getenv("ALLOC_FAIL_LOG") != NULL;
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
    if (size == watched_size) {
        long number = atomic_fetch_add_explicit(&counted_calls, 1, memory_order_relaxed) + 1;
        int failing = number == fail_at;
        if (log_calls) log_call(number, failing);
        if (failing) {
            errno = ENOMEM;
            return NULL;
        }
    }
    return __libc_malloc(size);
}
