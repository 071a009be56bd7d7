// The keys the console holds down (KeysDown), for the tests of a key
// mapping: after a key-up, or a whole run of keys, nothing may stay held.
#pragma once

#include <cstdint>
#include <vector>

#include "console/keyboard/key_codes.h"
#include "console/keyboard/keyboard.h"

// Every key code a key event can leave in KeysDown that is held now (the
// lock states, which follow the window's modifier state, left out).
inline std::vector<int32_t> heldKeyCodes() {
    std::vector<int32_t> codes;
    for (int32_t code = 1; code <= 255; ++code) codes.push_back(code);
    for (int32_t code = 0x3B00; code <= 0xA300; code += 0x100) codes.push_back(code);
    for (int32_t code : {KEY_NUL, KEY_PAUSE, KEY_BREAK, KEY_SCROLL_LOCK, KEY_LSHIFT, KEY_RSHIFT,
                         KEY_LCTRL, KEY_RCTRL, KEY_LALT, KEY_RALT})
        codes.push_back(code);
    std::vector<int32_t> held;
    for (int32_t code : codes)
        if (isKeyDown(code)) held.push_back(code);
    return held;
}
