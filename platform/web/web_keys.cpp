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
#include "console/screen/screen_characters.h"

namespace {

struct NamedKey {
    const char* name;
    int32_t code;
};

// Keys by KeyboardEvent.key.
constexpr NamedKey NAMED_KEYS[] = {
    {"Backspace", KEY_BACKSPACE},
    {"Tab", KEY_TAB},
    {"Enter", KEY_ENTER},
    {"Escape", KEY_ESCAPE},
    {"Delete", KEY_DELETE},
    {"Insert", KEY_INSERT},
    {"Home", KEY_HOME},
    {"End", KEY_END},
    {"PageUp", KEY_PAGE_UP},
    {"PageDown", KEY_PAGE_DOWN},
    {"ArrowUp", KEY_UP},
    {"ArrowDown", KEY_DOWN},
    {"ArrowLeft", KEY_LEFT},
    {"ArrowRight", KEY_RIGHT},
    {"F1", KEY_F1},
    {"F2", KEY_F2},
    {"F3", KEY_F3},
    {"F4", KEY_F4},
    {"F5", KEY_F5},
    {"F6", KEY_F6},
    {"F7", KEY_F7},
    {"F8", KEY_F8},
    {"F9", KEY_F9},
    {"F10", KEY_F10},
    {"F11", KEY_F11},
    {"F12", KEY_F12},
};

// Modifier keys by KeyboardEvent.code. The right Alt key is Alt only where
// its key value says so: on a layout with AltGr it is "AltGraph", a shift
// key of the layout whose characters come as text keys.
constexpr NamedKey MODIFIER_KEYS[] = {
    {"ShiftLeft", KEY_LSHIFT},   {"ShiftRight", KEY_RSHIFT}, {"ControlLeft", KEY_LCTRL},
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
    const uint32_t character = nextUtf8Character(text);
    return *text == 0 ? character : 0;
}

}  // namespace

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
