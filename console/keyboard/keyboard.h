// The keyboard path: key codes, the set of held keys, the translation of a
// key-down into a (character, scan) pair, and the 15-key queue between the
// main thread (producer) and the program thread (consumer).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Key codes: 1..255 a character key by its byte; 0x3B00..0xA300 an extended
// key (256 x its PC BIOS extended code); the values below for the keys that
// give no character and for the lock states.
constexpr int32_t KEY_PAUSE = 100019;
constexpr int32_t KEY_NUM_LOCK = 100300;
constexpr int32_t KEY_CAPS_LOCK = 100301;
constexpr int32_t KEY_SCROLL_LOCK = 100302;
constexpr int32_t KEY_RSHIFT = 100303;
constexpr int32_t KEY_LSHIFT = 100304;
constexpr int32_t KEY_RCTRL = 100305;
constexpr int32_t KEY_LCTRL = 100306;
constexpr int32_t KEY_RALT = 100307;
constexpr int32_t KEY_LALT = 100308;
constexpr int32_t KEY_BREAK = 100318;
constexpr int32_t KEY_SCROLL_STATE = 200011;
constexpr int32_t KEY_NUL = 200013;

constexpr int32_t KEY_F1 = 0x3B00;
constexpr int32_t KEY_F10 = 0x4400;
constexpr int32_t KEY_F11 = 0x8500;
constexpr int32_t KEY_F12 = 0x8600;
constexpr int32_t KEY_HOME = 0x4700;
constexpr int32_t KEY_UP = 0x4800;
constexpr int32_t KEY_PAGE_UP = 0x4900;
constexpr int32_t KEY_LEFT = 0x4B00;
constexpr int32_t KEY_RIGHT = 0x4D00;
constexpr int32_t KEY_END = 0x4F00;
constexpr int32_t KEY_DOWN = 0x5000;
constexpr int32_t KEY_PAGE_DOWN = 0x5100;
constexpr int32_t KEY_INSERT = 0x5200;
constexpr int32_t KEY_DELETE = 0x5300;

// freeglut's modifier bits as the window layer reports them.
constexpr int GLUT_MODIFIER_SHIFT = 1;
constexpr int GLUT_MODIFIER_CTRL = 2;
constexpr int GLUT_MODIFIER_ALT = 4;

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

void onKeyDown(int32_t code);
void onKeyUp(int32_t code);

// freeglut's keyboard callbacks (main thread). x and y are ignored.
void onGlutKeyboard(unsigned char key, int x, int y);
void onGlutKeyboardUp(unsigned char key, int x, int y);
void onGlutSpecial(int key, int x, int y);
void onGlutSpecialUp(int key, int x, int y);

// The key queue, laid out as the PC BIOS keyboard buffer in a block that
// stands for low memory: head at 0x41A, tail at 0x41C (offsets from 0x400,
// 30..60, even), 16 two-byte slots from 0x41E.
constexpr int KEY_QUEUE_HEAD = 0x41A;
constexpr int KEY_QUEUE_TAIL = 0x41C;
constexpr int KEY_QUEUE_FIRST_SLOT = 30;
constexpr int KEY_QUEUE_LAST_SLOT = 60;

// Empties the queue (head = tail = 30). Called once at start-up, before any
// other thread runs.
void emptyKeyQueue();
// Producer side, main thread only: drops the key when 15 keys wait.
void putKey(uint8_t character, uint8_t scan);
// Consumer side, program thread only: "" when no key waits, one byte for a
// character key, the bytes 0 and scan for an extended key.
std::string takeKey();
// takeKey without its opening yield, for tests and benchmarks that drain the
// queue as fast as it fills.
std::string takeKeyWithoutYield();
// The 16-bit word at the given even offset of the low-memory block (the
// queue's head or tail), read as the consumer would. For tests.
uint16_t lowMemoryWordForTests(int offset);

// Empties KeysDown and the queue. For tests; the program never calls it.
void resetKeyboardForTests();
