// The key queue between the main thread, which puts translated keys, and the
// program thread, which takes them. It keeps the layout of the PC BIOS
// keyboard buffer inside a block standing for a PC's low memory, so the head
// and tail are 16-bit offsets from 0x400 and a key is a (character, scan)
// byte pair. One producer, one consumer, no lock: each side writes only its
// own pointer and publishes it after it is done with the slot.
#include <atomic>
#include <cstddef>
#include <string>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"

namespace {

constexpr int LOW_MEMORY_SIZE = 0x500;
constexpr int BIOS_DATA_AREA = 0x400;
constexpr int KEY_QUEUE_SLOT_BYTES = 2;

// A byte or word of the block as an atomic object for one access, as
// std::atomic_ref gives it; not every standard library has that yet (libc++
// 14 has not), and the compiler's __atomic built-ins, which GCC and Clang
// share, do the same on plain memory.
template <class T>
struct AtomicView {
    T* object;
    T load(std::memory_order order) const { return __atomic_load_n(object, builtinOrder(order)); }
    void store(T value, std::memory_order order) const {
        __atomic_store_n(object, value, builtinOrder(order));
    }
    static int builtinOrder(std::memory_order order) {
        switch (order) {
            case std::memory_order_relaxed: return __ATOMIC_RELAXED;
            case std::memory_order_acquire: return __ATOMIC_ACQUIRE;
            case std::memory_order_release: return __ATOMIC_RELEASE;
            default: return __ATOMIC_SEQ_CST;
        }
    }
};

// The block of low memory. Every byte that two threads touch is reached
// through an AtomicView:
// - head (0x41A): written by the program thread (takeKey) with release after
//   it has read the slot; read by the main thread (putKey) with acquire, so
//   the slot is free before it is overwritten.
// - tail (0x41C): written by the main thread (putKey) with release after it
//   has written the slot; read by the program thread (takeKey) with acquire,
//   so the slot's bytes are visible before they are read.
// - slot bytes (0x41E..0x43D): relaxed; ordered by the head and tail above.
// emptyKeyQueue writes both pointers before any other thread exists.
alignas(16) unsigned char lowMemory[LOW_MEMORY_SIZE];

static_assert(__atomic_always_lock_free(sizeof(uint16_t), nullptr));
static_assert(__atomic_always_lock_free(sizeof(uint8_t), nullptr));
static_assert(KEY_QUEUE_HEAD % 2 == 0 && KEY_QUEUE_TAIL % 2 == 0);
static_assert(BIOS_DATA_AREA + KEY_QUEUE_LAST_SLOT + KEY_QUEUE_SLOT_BYTES <= LOW_MEMORY_SIZE);

AtomicView<uint16_t> lowMemoryWord(int offset) {
    return {reinterpret_cast<uint16_t*>(&lowMemory[offset])};
}

AtomicView<uint8_t> lowMemoryByte(int offset) { return {&lowMemory[offset]}; }

// See setKeyTaker.
std::atomic<KeyTaker> keyTaker{nullptr};

// See setKeysFollow. Main thread only, like putKey: whether keys follow in
// the batch, and whether a key was queued without waking the program thread.
bool keysFollow = false;
bool wakeHeld = false;

uint16_t nextSlot(uint16_t slot) {
    uint16_t next = uint16_t(slot + KEY_QUEUE_SLOT_BYTES);
    return next > KEY_QUEUE_LAST_SLOT ? uint16_t(KEY_QUEUE_FIRST_SLOT) : next;
}

}  // namespace

void emptyKeyQueue() {
    lowMemoryWord(KEY_QUEUE_HEAD).store(KEY_QUEUE_FIRST_SLOT, std::memory_order_release);
    lowMemoryWord(KEY_QUEUE_TAIL).store(KEY_QUEUE_FIRST_SLOT, std::memory_order_release);
}

void putKey(uint8_t character, uint8_t scan) {
    uint16_t tail = lowMemoryWord(KEY_QUEUE_TAIL).load(std::memory_order_relaxed);
    uint16_t next = nextSlot(tail);
    const uint16_t head = lowMemoryWord(KEY_QUEUE_HEAD).load(std::memory_order_acquire);
    if (head == tail) {
        const KeyTaker taker = keyTaker.load(std::memory_order_acquire);
        if (taker != nullptr && taker(character, scan)) return;
    }
    if (next == head) return;
    lowMemoryByte(BIOS_DATA_AREA + tail).store(character, std::memory_order_relaxed);
    lowMemoryByte(BIOS_DATA_AREA + tail + 1).store(scan, std::memory_order_relaxed);
    lowMemoryWord(KEY_QUEUE_TAIL).store(next, std::memory_order_release);
    if (keysFollow) {
        wakeHeld = true;
        return;
    }
    wakeHeld = false;
    signalWake(programWake);
}

std::string takeKey() {
    uint16_t head = lowMemoryWord(KEY_QUEUE_HEAD).load(std::memory_order_relaxed);
    if (head == lowMemoryWord(KEY_QUEUE_TAIL).load(std::memory_order_acquire)) return {};
    char character = char(lowMemoryByte(BIOS_DATA_AREA + head).load(std::memory_order_relaxed));
    char scan = char(lowMemoryByte(BIOS_DATA_AREA + head + 1).load(std::memory_order_relaxed));
    lowMemoryWord(KEY_QUEUE_HEAD).store(nextSlot(head), std::memory_order_release);
    if (character != 0 || scan == 0) return std::string(1, character);
    return std::string{'\0', scan};
}

void setKeyTaker(KeyTaker taker) { keyTaker.store(taker, std::memory_order_release); }

void setKeysFollow(bool follow) { keysFollow = follow; }

void endKeyBatch() {
    keysFollow = false;
    if (!wakeHeld) return;
    wakeHeld = false;
    signalWake(programWake);
}

uint16_t lowMemoryWordForTests(int offset) {
    return lowMemoryWord(offset).load(std::memory_order_acquire);
}
