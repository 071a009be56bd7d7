// The keyboard path: key codes, the set of held keys, the translation of a
// key-down into a (character, scan) pair, and the 15-key queue between the
// main thread (producer) and the program thread (consumer).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "console/keyboard/key_codes.h"
#include "console/keyboard/key_events.h"

// One row of the translation table: the key's scan code (0: no translation)
// and its result without modifier, with Shift, with Ctrl and with Alt. A
// result is 0 (nothing), a character byte 1..255, or a multiple of 256 (an
// extended key: character 0, scan = result / 256).
struct KeyTranslation {
    uint8_t scanCode;
    int32_t none;
    int32_t shift;
    int32_t ctrl;
    int32_t alt;
};

// The row of a character byte (0..255) or of an extended key code
// (256..0xFFFF). Codes without a row give a row of zeros.
KeyTranslation keyTranslation(int32_t code);

// The set of held keys. Guarded by one lock that onKeyDown and onKeyUp hold
// for their whole run and the three calls below take themselves.
bool isKeyDown(int32_t code);
void addToKeysDown(int32_t code);
void removeFromKeysDown(int32_t code);
// The lock states that the start's seeding put into KeysDown, which
// onLockStates compares the window's first report with. Main thread, at
// start.
void noteLockStatesAtStart(bool scrollLock, bool capsLock, bool numLock);

// The key queue, laid out as the PC BIOS keyboard buffer in a block that
// stands for low memory: head at 0x41A, tail at 0x41C (offsets from 0x400,
// 30..60, even), 16 two-byte slots from 0x41E. Only the queue's own calls
// (and tests) read the block: the layout keeps the offsets and the "one
// slot stays free" rule of a PC's buffer, which the queue's limit of 15
// keys comes from.
constexpr int KEY_QUEUE_HEAD = 0x41A;
constexpr int KEY_QUEUE_TAIL = 0x41C;
constexpr int KEY_QUEUE_FIRST_SLOT = 30;
constexpr int KEY_QUEUE_LAST_SLOT = 60;

// Empties the queue (head = tail = 30). Called once at start-up, before any
// other thread runs.
void emptyKeyQueue();
// Producer side, main thread only: offers the key to the key taker first
// when the queue is empty; otherwise, or when the taker leaves it, queues it
// (dropping it when 15 keys wait) and wakes the program thread through
// programWake, at once or, while keys follow (setKeysFollow), once they
// have all been put.
void putKey(uint8_t character, uint8_t scan);
// A taker of keys on the main thread, offered each key that arrives while
// the queue is empty: returns true when it took the key itself. The line
// input sets it, so that a key it only echoes is drawn without waking the
// program thread; with an empty queue no earlier key can be overtaken.
using KeyTaker = bool (*)(uint8_t character, uint8_t scan);
// Written by the line input (program thread) and by tests, read by putKey
// (main thread). release / acquire.
void setKeyTaker(KeyTaker taker);
// Whether more keys wait behind the next one to be put, in the same batch of
// window events. While they do, a queued key does not wake the program
// thread; the next key put without keys behind it, or the end of the batch,
// wakes it for all of them. A burst of typed-ahead keys (n, Enter, a, b,
// typed while the program was held up) then reaches the queue whole before
// the program acts on any of it: woken at Enter, it would print its farewell
// and discard the queue before the letters were in. Main thread only.
void setKeysFollow(bool follow);
// The batch of window events is through: no key follows, and the program
// thread is woken for any key that was queued without waking it.
void endKeyBatch();
// Consumer side, program thread only: "" when no key waits, one byte for a
// character key, the bytes 0 and scan for an extended key. Never waits and
// never gives the processor away: a caller that waits for a key blocks on
// programWake, which putKey signals.
std::string takeKey();
// The 16-bit word at the given even offset of the low-memory block (the
// queue's head or tail), read as the consumer would. For tests.
uint16_t lowMemoryWordForTests(int offset);

// Empties KeysDown and the queue. For tests; the program never calls it.
void resetKeyboardForTests();
