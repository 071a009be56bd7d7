// Key codes as the keyboard path names keys, and the modifier bits with
// which the window reports a key event. Constants only, shared by the
// keyboard path and the window layer.
#pragma once

#include <cstdint>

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
