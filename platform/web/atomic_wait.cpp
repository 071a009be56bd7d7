// std::atomic's wait and notify on the wasm futex. The C++ library of this
// toolchain (libc++ 14) has a blocking wait only on Linux and Apple systems;
// elsewhere it polls with sleeps of up to 8 ms, which would wake every
// waiting thread of the console about 125 times a second and delay every
// queued key. These definitions take the place of the library's own (the
// linker then leaves its version out): a waiter blocks in the futex of a
// 32-bit counter that every notify of the same address bumps.
#include <emscripten/threading.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Addresses share counters by their address; a shared counter only wakes a waiter
// that then finds its own word unchanged and waits again.
constexpr size_t COUNTER_COUNT = 256;

// One counter per slot. Writers: every notify (fetch_add, seq_cst, then a
// futex wake). Readers: a waiter's monitor (seq_cst load) before it looks at
// its word, and the futex, which blocks only while the counter still holds
// the monitor's value, so a notify between the look and the block is never
// lost.
struct alignas(64) WaitCounter {
    std::atomic<uint32_t> count{0};
};

WaitCounter counters[COUNTER_COUNT];

// The words waited on are mostly 4-byte aligned: the address's low bits
// would leave three slots of four unused.
std::atomic<uint32_t>& counterOf(const volatile void* address) {
    const size_t slot = (reinterpret_cast<uintptr_t>(address) >> 2) % COUNTER_COUNT;
    return counters[slot].count;
}

void notifyAddress(const volatile void* address) {
    std::atomic<uint32_t>& counter = counterOf(address);
    counter.fetch_add(1, std::memory_order_seq_cst);
    emscripten_futex_wake(&counter, INT_MAX);
}

std::__cxx_contention_t monitorAddress(const volatile void* address) {
    return counterOf(address).load(std::memory_order_seq_cst);
}

void waitAddress(const volatile void* address, std::__cxx_contention_t monitor) {
    std::atomic<uint32_t>& counter = counterOf(address);
    emscripten_futex_wait(&counter, uint32_t(monitor), INFINITY);
}

}  // namespace

// The library's own namespace, whatever its ABI version names it.
_LIBCPP_BEGIN_NAMESPACE_STD

void __cxx_atomic_notify_one(const volatile void* address) { notifyAddress(address); }
void __cxx_atomic_notify_all(const volatile void* address) { notifyAddress(address); }
__cxx_contention_t __libcpp_atomic_monitor(const volatile void* address) {
    return monitorAddress(address);
}
void __libcpp_atomic_wait(const volatile void* address, __cxx_contention_t monitor) {
    waitAddress(address, monitor);
}

void __cxx_atomic_notify_one(const volatile __cxx_atomic_contention_t* address) {
    notifyAddress(address);
}
void __cxx_atomic_notify_all(const volatile __cxx_atomic_contention_t* address) {
    notifyAddress(address);
}
__cxx_contention_t __libcpp_atomic_monitor(const volatile __cxx_atomic_contention_t* address) {
    return monitorAddress(address);
}
void __libcpp_atomic_wait(const volatile __cxx_atomic_contention_t* address,
                          __cxx_contention_t monitor) {
    waitAddress(address, monitor);
}

_LIBCPP_END_NAMESPACE_STD
