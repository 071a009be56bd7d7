// Key codes as the keyboard path names keys: the one key language of the
// console and every front end (console/keyboard/key_events.h says which codes
// a window reports). Constants only.
#pragma once

#include <cstdint>

// Key codes: 1..255 a character key by its byte; 0x3B00..0xA300 an extended
// key (256 x its PC BIOS extended code); the values below for the keys that
// give no character and for the lock states.
// The text keys whose byte is a control character, as a window reports
// them.
constexpr int32_t KEY_BACKSPACE = 8;
constexpr int32_t KEY_TAB = 9;
constexpr int32_t KEY_ENTER = 13;
constexpr int32_t KEY_ESCAPE = 27;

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
// A character key whose byte is 0: onKeyDown and onKeyUp take the code 0 as
// it. No window reports 0 (key_events.h), so only a direct call reaches it;
// it stays as the keyboard's answer to a 0.
constexpr int32_t KEY_NUL = 200013;

constexpr int32_t KEY_F1 = 0x3B00;
constexpr int32_t KEY_F2 = 0x3C00;
constexpr int32_t KEY_F3 = 0x3D00;
constexpr int32_t KEY_F4 = 0x3E00;
constexpr int32_t KEY_F5 = 0x3F00;
constexpr int32_t KEY_F6 = 0x4000;
constexpr int32_t KEY_F7 = 0x4100;
constexpr int32_t KEY_F8 = 0x4200;
constexpr int32_t KEY_F9 = 0x4300;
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
