// The browser's key events in the console's key language. A text key is
// reported by the character it types (KeyboardEvent.key: the layout, Shift,
// Caps Lock and dead keys applied; Ctrl and Alt never change it in the
// browsers, so Ctrl+A is 'a', as the console wants it); the named keys by
// their key value, so that the keypad's keys are named keys exactly when
// the browser says they are (Num Lock off, or Shift held); the modifiers by
// their place (KeyboardEvent.code), which tells left from right.
#include "platform/web/web_keys.h"

#include <cstring>
#include <iterator>

#include "console/keyboard/key_codes.h"

namespace {

// Unicode of the code page 437 bytes 128..255.
constexpr uint16_t CP437_UPPER_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct NamedKey {
    const char* name;
    int32_t code;
};

// Keys by KeyboardEvent.key.
constexpr NamedKey NAMED_KEYS[] = {
    {"Backspace", 8},        {"Tab", 9},
    {"Enter", 13},           {"Escape", 27},
    {"Delete", KEY_DELETE},  {"Insert", KEY_INSERT},
    {"Home", KEY_HOME},      {"End", KEY_END},
    {"PageUp", KEY_PAGE_UP}, {"PageDown", KEY_PAGE_DOWN},
    {"ArrowUp", KEY_UP},     {"ArrowDown", KEY_DOWN},
    {"ArrowLeft", KEY_LEFT}, {"ArrowRight", KEY_RIGHT},
    {"F1", KEY_F1},          {"F2", KEY_F2},
    {"F3", KEY_F3},          {"F4", KEY_F4},
    {"F5", KEY_F5},          {"F6", KEY_F6},
    {"F7", KEY_F7},          {"F8", KEY_F8},
    {"F9", KEY_F9},          {"F10", KEY_F10},
    {"F11", KEY_F11},        {"F12", KEY_F12},
};

// Modifier keys by KeyboardEvent.code. The right Alt key is Alt only where
// its key value says so: on a layout with AltGr it is "AltGraph", a shift
// key of the layout whose characters come as text keys.
constexpr NamedKey MODIFIER_KEYS[] = {
    {"ShiftLeft", KEY_LSHIFT},  {"ShiftRight", KEY_RSHIFT}, {"ControlLeft", KEY_LCTRL},
    {"ControlRight", KEY_RCTRL}, {"AltLeft", KEY_LALT},
};

int32_t lookUp(const NamedKey* table, size_t size, const char* name) {
    for (size_t i = 0; i < size; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i].code;
    return 0;
}

// The one character of a UTF-8 text, or 0 when it is empty or holds more
// than one.
uint32_t onlyCharacter(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (bytes[0] == 0) return 0;
    int length = 1;
    uint32_t character = bytes[0];
    if (bytes[0] >= 0xF0) {
        length = 4;
        character = bytes[0] & 0x07;
    } else if (bytes[0] >= 0xE0) {
        length = 3;
        character = bytes[0] & 0x0F;
    } else if (bytes[0] >= 0xC0) {
        length = 2;
        character = bytes[0] & 0x1F;
    }
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        character = (character << 6) | (bytes[i] & 0x3F);
    }
    return bytes[length] == 0 ? character : 0;
}

}  // namespace

int screenByteOfCharacter(uint32_t codePoint) {
    if (codePoint < 128) return int(codePoint);
    for (int i = 0; i < 128; ++i)
        if (CP437_UPPER_HALF[i] == codePoint) return 128 + i;
    return codePoint <= 0xFF ? int(codePoint) : -1;
}

int32_t consoleCodeOfKey(const char* key, const char* code, bool ctrl) {
    // Ctrl+Pause is Break; browsers name it Pause or Cancel.
    if (std::strcmp(code, "Pause") == 0 || std::strcmp(key, "Pause") == 0)
        return ctrl ? KEY_BREAK : KEY_PAUSE;
    if (std::strcmp(key, "Cancel") == 0) return KEY_BREAK;
    if (const int32_t modifier = lookUp(MODIFIER_KEYS, std::size(MODIFIER_KEYS), code))
        return modifier;
    if (std::strcmp(code, "AltRight") == 0) return std::strcmp(key, "Alt") == 0 ? KEY_RALT : 0;
    if (const int32_t named = lookUp(NAMED_KEYS, std::size(NAMED_KEYS), key)) return named;
    const uint32_t character = onlyCharacter(key);
    // Control characters and Delete come only as named keys.
    if (character < 32 || character == 127) return 0;
    const int byte = screenByteOfCharacter(character);
    return byte > 0 ? byte : 0;
}
