// Key events as SDL 2.26 delivers them under X11 (scancode, layout keysym,
// modifier state, and the text that follows a key-down), routed into the
// real keyboard path of the console and read back from the key queue. The
// modifier keys are pressed and released as key events of their own, since
// the console counts Shift, Ctrl and Alt only through the keys it holds. The
// translation table is the oracle where a whole row or column is checked;
// the cases a user met on the old window layer are spelt out by hand.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <string>
#include <vector>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "platform/desktop/sdl_keys.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"
#include "tests/support/held_keys.h"

namespace {

using namespace std::string_literals;
using Keys = std::vector<std::string>;

struct Key {
    SDL_Scancode scancode;
    SDL_Keycode sym;
};

// A key whose keysym is the scancode's own (keys without a character).
Key scancodeKey(SDL_Scancode scancode) {
    return {scancode, SDL_Keycode(SDL_SCANCODE_TO_KEYCODE(scancode))};
}

const Key BACKSPACE{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE};
const Key TAB{SDL_SCANCODE_TAB, SDLK_TAB};
const Key ENTER{SDL_SCANCODE_RETURN, SDLK_RETURN};
const Key KEYPAD_ENTER = scancodeKey(SDL_SCANCODE_KP_ENTER);
const Key ESC{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE};
const Key DELETE{SDL_SCANCODE_DELETE, SDLK_DELETE};
const Key PAUSE = scancodeKey(SDL_SCANCODE_PAUSE);
const Key KEYPAD_PERIOD = scancodeKey(SDL_SCANCODE_KP_PERIOD);

struct Modifier {
    SDL_Scancode scancode;
    uint16_t bit;
};

const Modifier LSHIFT{SDL_SCANCODE_LSHIFT, KMOD_LSHIFT};
const Modifier RSHIFT{SDL_SCANCODE_RSHIFT, KMOD_RSHIFT};
const Modifier LCTRL{SDL_SCANCODE_LCTRL, KMOD_LCTRL};
const Modifier RCTRL{SDL_SCANCODE_RCTRL, KMOD_RCTRL};
const Modifier LALT{SDL_SCANCODE_LALT, KMOD_LALT};
const Modifier RALT{SDL_SCANCODE_RALT, KMOD_RALT};

// The printable keys of a US layout: keysym (the unshifted character) and
// the character with Shift.
struct UsKey {
    SDL_Scancode scancode;
    char unshifted;
    char shifted;
};

std::vector<UsKey> usKeys() {
    std::vector<UsKey> keys;
    for (int i = 0; i < 26; ++i)
        keys.push_back({SDL_Scancode(SDL_SCANCODE_A + i), char('a' + i), char('A' + i)});
    const char* digits = "1234567890";
    const char* shiftedDigits = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i)
        keys.push_back({SDL_Scancode(SDL_SCANCODE_1 + i), digits[i], shiftedDigits[i]});
    const UsKey punctuation[] = {
        {SDL_SCANCODE_MINUS, '-', '_'},       {SDL_SCANCODE_EQUALS, '=', '+'},
        {SDL_SCANCODE_LEFTBRACKET, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, ']', '}'},
        {SDL_SCANCODE_BACKSLASH, '\\', '|'},  {SDL_SCANCODE_SEMICOLON, ';', ':'},
        {SDL_SCANCODE_APOSTROPHE, '\'', '"'}, {SDL_SCANCODE_GRAVE, '`', '~'},
        {SDL_SCANCODE_COMMA, ',', '<'},       {SDL_SCANCODE_PERIOD, '.', '>'},
        {SDL_SCANCODE_SLASH, '/', '?'},       {SDL_SCANCODE_SPACE, ' ', ' '},
    };
    keys.insert(keys.end(), std::begin(punctuation), std::end(punctuation));
    return keys;
}

// The US key that types this character without Shift.
Key usKey(char unshifted) {
    for (const UsKey& key : usKeys())
        if (key.unshifted == unshifted) return {key.scancode, SDL_Keycode(key.unshifted)};
    ADD_FAILURE() << "no US key types " << unshifted;
    return {SDL_SCANCODE_UNKNOWN, 0};
}

const Keys NOTHING{};
Keys chars(const std::string& text) {
    Keys keys;
    for (char c : text) keys.push_back(std::string(1, c));
    return keys;
}
Keys extended(uint8_t scan) { return {"\0"s + char(scan)}; }
// What the queue holds for a result code of the translation table.
Keys queuedFor(int32_t result) {
    if (result == 0) return NOTHING;
    if (result >= 256) return extended(uint8_t(result / 256));
    return {std::string(1, char(result))};
}

std::string describe(const Keys& keys) {
    std::string text;
    for (const std::string& key : keys) {
        text += '[';
        for (unsigned char byte : key) text += std::to_string(byte) + ' ';
        text += ']';
    }
    return text.empty() ? "(nothing)" : text;
}

class SdlKeysTest : public ::testing::Test {
protected:
    KeyRouting routing;
    uint16_t heldModifiers = 0;
    uint16_t lockModifiers = 0;

    void SetUp() override { reset(); }
    void TearDown() override { resetConsoleForTests(); }

    void reset() {
        resetConsoleForTests();
        routing = KeyRouting{};
        heldModifiers = 0;
        lockModifiers = 0;
    }

    SDL_Keysym keysym(Key key) const {
        SDL_Keysym event{};
        event.scancode = key.scancode;
        event.sym = key.sym;
        event.mod = uint16_t(heldModifiers | lockModifiers);
        return event;
    }

    // The window hands on the server's lock states at every change.
    void setLocks(uint16_t locks) {
        lockModifiers = locks;
        routeLockStates(
            {(locks & KMOD_SCROLL) != 0, (locks & KMOD_CAPS) != 0, (locks & KMOD_NUM) != 0});
    }

    void down(Key key, const char* text = nullptr, bool repeat = false) {
        routeKeyDown(routing, keysym(key), repeat, text, nullptr);
    }
    void up(Key key) { routeKeyUp(routing, keysym(key)); }
    void type(Key key, const char* text = nullptr) {
        down(key, text);
        up(key);
    }

    // SDL puts a modifier's own bit into the state before its key-down and
    // takes it out before its key-up.
    void press(Modifier modifier) {
        heldModifiers |= modifier.bit;
        down(scancodeKey(modifier.scancode));
    }
    void release(Modifier modifier) {
        heldModifiers &= uint16_t(~modifier.bit);
        up(scancodeKey(modifier.scancode));
    }

    // The modifiers pressed in order, the key typed, the modifiers released.
    void chord(const std::vector<Modifier>& modifiers, Key key, const char* text) {
        for (const Modifier& modifier : modifiers) press(modifier);
        type(key, text);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) release(*it);
    }

    static Keys drainQueue() {
        Keys keys;
        for (std::string key = takeKey(); !key.empty(); key = takeKey()) keys.push_back(key);
        return keys;
    }
};

// --- The cases of the old window layer, as a user types them -----------------

struct ChordCase {
    const char* name;
    std::vector<Modifier> modifiers;
    Key key;
    const char* text;  // what SDL delivers after the key-down, nullptr for none
    Keys expected;
    uint16_t locks = 0;
};

const ChordCase CHORD_CASES[] = {
    {"Ctrl+2 is the extended key 3", {LCTRL}, usKey('2'), nullptr, extended(3)},
    {"Ctrl+Shift+2 (Ctrl+at sign)", {LCTRL, LSHIFT}, usKey('2'), nullptr, extended(3)},
    {"Ctrl+` gives nothing", {LCTRL}, usKey('`'), nullptr, NOTHING},
    {"Ctrl+3 gives nothing", {LCTRL}, usKey('3'), nullptr, NOTHING},
    {"Ctrl+4 gives nothing", {LCTRL}, usKey('4'), nullptr, NOTHING},
    {"Ctrl+/ gives nothing", {LCTRL}, usKey('/'), nullptr, NOTHING},
    {"Ctrl+8 gives nothing", {LCTRL}, usKey('8'), nullptr, NOTHING},
    {"Ctrl+Tab is the extended key 0x94", {LCTRL}, TAB, nullptr, extended(0x94)},
    {"Ctrl+Enter is 10", {LCTRL}, ENTER, nullptr, chars("\n")},
    {"Ctrl+keypad Enter is 10", {LCTRL}, KEYPAD_ENTER, nullptr, chars("\n")},
    {"right Ctrl+Enter is 10", {RCTRL}, ENTER, nullptr, chars("\n")},
    {"Ctrl+Backspace is 127", {LCTRL}, BACKSPACE, nullptr, chars("\x7f")},
    {"right Ctrl+Backspace is 127", {RCTRL}, BACKSPACE, nullptr, chars("\x7f")},
    {"Ctrl+H is Backspace", {LCTRL}, usKey('h'), nullptr, chars("\b")},
    {"Ctrl+I is Tab", {LCTRL}, usKey('i'), nullptr, chars("\t")},
    {"Ctrl+M is Enter", {LCTRL}, usKey('m'), nullptr, chars("\r")},
    {"Ctrl+J is 10", {LCTRL}, usKey('j'), nullptr, chars("\n")},
    {"Shift+Tab is the extended key 15", {LSHIFT}, TAB, nullptr, extended(15)},
    {"right Shift+Tab", {RSHIFT}, TAB, nullptr, extended(15)},
    {"keypad Delete with Num Lock off is Delete", {}, KEYPAD_PERIOD, nullptr, extended(0x53)},
    {"Ctrl+keypad Delete", {LCTRL}, KEYPAD_PERIOD, nullptr, extended(0x93)},
    {"keypad . with Num Lock on types .", {}, KEYPAD_PERIOD, ".", chars("."), KMOD_NUM},
    {"Ctrl+Space is 32", {LCTRL}, usKey(' '), nullptr, chars(" ")},
    {"Alt+Space is 32", {LALT}, usKey(' '), " ", chars(" ")},
    {"Ctrl+A is 1", {LCTRL}, usKey('a'), nullptr, chars("\x01")},
    {"Ctrl+Shift+A is 1", {LCTRL, LSHIFT}, usKey('a'), nullptr, chars("\x01")},
    {"Ctrl+Z with right Ctrl is 26", {RCTRL}, usKey('z'), nullptr, chars("\x1a")},
    {"Ctrl+[ is Esc", {LCTRL}, usKey('['), nullptr, chars("\x1b")},
    {"Ctrl+6 is 30", {LCTRL}, usKey('6'), nullptr, chars("\x1e")},
    {"Ctrl+- is 31", {LCTRL}, usKey('-'), nullptr, chars("\x1f")},
    {"Alt+A ignores the text SDL sends after it", {LALT}, usKey('a'), "a", extended(30)},
    {"Alt+Shift+A", {LALT, LSHIFT}, usKey('a'), "A", extended(30)},
    {"Alt+1", {LALT}, usKey('1'), "1", extended(0x78)},
    {"Alt+Shift+1 like Alt+1", {LALT, LSHIFT}, usKey('1'), "!", extended(0x78)},
    {"right Alt on a US layout is Alt", {RALT}, usKey('q'), "q", extended(16)},
    {"Alt wins over Ctrl", {LCTRL, LALT}, usKey('a'), nullptr, extended(30)},
    {"Alt+Enter is swallowed", {LALT}, ENTER, nullptr, NOTHING},
    {"Alt+Backspace", {LALT}, BACKSPACE, nullptr, extended(0x0E)},
    {"Caps Lock: a types A", {}, usKey('a'), "A", chars("A"), KMOD_CAPS},
    {"Caps Lock and Shift: a types a", {LSHIFT}, usKey('a'), "a", chars("a"), KMOD_CAPS},
    {"Caps Lock: Ctrl+A is 1", {LCTRL}, usKey('a'), nullptr, chars("\x01"), KMOD_CAPS},
    {"Caps Lock: Alt+A", {LALT}, usKey('a'), "A", extended(30), KMOD_CAPS},
    // The keypad with Num Lock off: navigation keys; keypad 5 is no key.
    {"keypad 7 is Home", {}, scancodeKey(SDL_SCANCODE_KP_7), nullptr, extended(0x47)},
    {"keypad 8 is Up", {}, scancodeKey(SDL_SCANCODE_KP_8), nullptr, extended(0x48)},
    {"keypad 9 is Page Up", {}, scancodeKey(SDL_SCANCODE_KP_9), nullptr, extended(0x49)},
    {"keypad 4 is Left", {}, scancodeKey(SDL_SCANCODE_KP_4), nullptr, extended(0x4B)},
    {"keypad 5 is nothing", {}, scancodeKey(SDL_SCANCODE_KP_5), nullptr, NOTHING},
    {"keypad 6 is Right", {}, scancodeKey(SDL_SCANCODE_KP_6), nullptr, extended(0x4D)},
    {"keypad 1 is End", {}, scancodeKey(SDL_SCANCODE_KP_1), nullptr, extended(0x4F)},
    {"keypad 2 is Down", {}, scancodeKey(SDL_SCANCODE_KP_2), nullptr, extended(0x50)},
    {"keypad 3 is Page Down", {}, scancodeKey(SDL_SCANCODE_KP_3), nullptr, extended(0x51)},
    {"keypad 0 is Insert", {}, scancodeKey(SDL_SCANCODE_KP_0), nullptr, extended(0x52)},
    {"Ctrl+keypad 4 is Ctrl+Left",
     {LCTRL},
     scancodeKey(SDL_SCANCODE_KP_4),
     nullptr,
     extended(0x73)},
    {"keypad / without Num Lock", {}, scancodeKey(SDL_SCANCODE_KP_DIVIDE), "/", chars("/")},
    {"keypad * without Num Lock", {}, scancodeKey(SDL_SCANCODE_KP_MULTIPLY), "*", chars("*")},
    // The keypad with Num Lock on: its characters, translated like the
    // main keys' under Ctrl and Alt.
    {"Num Lock: keypad 7 types 7", {}, scancodeKey(SDL_SCANCODE_KP_7), "7", chars("7"), KMOD_NUM},
    {"Num Lock: keypad 0 types 0", {}, scancodeKey(SDL_SCANCODE_KP_0), "0", chars("0"), KMOD_NUM},
    {"Num Lock: keypad 5 types 5", {}, scancodeKey(SDL_SCANCODE_KP_5), "5", chars("5"), KMOD_NUM},
    {"Num Lock: keypad - types -",
     {},
     scancodeKey(SDL_SCANCODE_KP_MINUS),
     "-",
     chars("-"),
     KMOD_NUM},
    {"Num Lock: keypad + types +",
     {},
     scancodeKey(SDL_SCANCODE_KP_PLUS),
     "+",
     chars("+"),
     KMOD_NUM},
    {"Num Lock: Ctrl+keypad 5 gives nothing",
     {LCTRL},
     scancodeKey(SDL_SCANCODE_KP_5),
     nullptr,
     NOTHING,
     KMOD_NUM},
    {"Num Lock: Alt+keypad 1 like Alt+1",
     {LALT},
     scancodeKey(SDL_SCANCODE_KP_1),
     "1",
     extended(0x78),
     KMOD_NUM},
    {"Num Lock: Ctrl+keypad - is 31",
     {LCTRL},
     scancodeKey(SDL_SCANCODE_KP_MINUS),
     nullptr,
     chars("\x1f"),
     KMOD_NUM},
    {"Num Lock: keypad Enter is Enter", {}, KEYPAD_ENTER, nullptr, chars("\r"), KMOD_NUM},
    // Shift with Num Lock on: the navigation keys again (X sends KP_End).
    {"Num Lock: Shift+keypad 1 is End",
     {LSHIFT},
     scancodeKey(SDL_SCANCODE_KP_1),
     nullptr,
     extended(0x4F),
     KMOD_NUM},
    {"Num Lock: right Shift+keypad . is Delete",
     {RSHIFT},
     KEYPAD_PERIOD,
     nullptr,
     extended(0x53),
     KMOD_NUM},
    {"Num Lock: Shift+keypad 5 is nothing",
     {LSHIFT},
     scancodeKey(SDL_SCANCODE_KP_5),
     nullptr,
     NOTHING,
     KMOD_NUM},
    // Keypad 5 on the navigation pad is no key under any modifier: the 5 on
    // its key cap is no character there.
    {"Alt+keypad 5 is nothing", {LALT}, scancodeKey(SDL_SCANCODE_KP_5), nullptr, NOTHING},
    {"Ctrl+Alt+keypad 5 is nothing",
     {LCTRL, LALT},
     scancodeKey(SDL_SCANCODE_KP_5),
     nullptr,
     NOTHING},
    {"Alt+Shift+keypad 5 is nothing",
     {LALT, LSHIFT},
     scancodeKey(SDL_SCANCODE_KP_5),
     nullptr,
     NOTHING},
    {"Shift+keypad 5 is nothing", {LSHIFT}, scancodeKey(SDL_SCANCODE_KP_5), "5", NOTHING},
    {"Num Lock: Alt+Shift+keypad 5 is nothing",
     {LALT, LSHIFT},
     scancodeKey(SDL_SCANCODE_KP_5),
     nullptr,
     NOTHING,
     KMOD_NUM},
};

TEST_F(SdlKeysTest, ChordsQueueWhatTheTranslationTableGivesForTheKeyPressed) {
    for (const ChordCase& testCase : CHORD_CASES) {
        SCOPED_TRACE(testCase.name);
        reset();
        setLocks(testCase.locks);
        chord(testCase.modifiers, testCase.key, testCase.text);
        const Keys queued = drainQueue();
        EXPECT_EQ(queued, testCase.expected)
            << describe(queued) << " instead of " << describe(testCase.expected);
        EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{}) << "a key-up left a key held";
        EXPECT_EQ(suspended.load(), 0);
        EXPECT_EQ(exitRequested.load(), 0);
    }
}

// --- Whole rows and columns of the table -------------------------------------

enum Column { NONE, SHIFT, CTRL, ALT, CTRL_SHIFT, ALT_SHIFT };
const Column COLUMNS[] = {NONE, SHIFT, CTRL, ALT, CTRL_SHIFT, ALT_SHIFT};
const char* const COLUMN_NAMES[] = {"", "Shift+", "Ctrl+", "Alt+", "Ctrl+Shift+", "Alt+Shift+"};

std::vector<Modifier> modifiersOf(Column column) {
    switch (column) {
        case NONE: return {};
        case SHIFT: return {LSHIFT};
        case CTRL: return {LCTRL};
        case ALT: return {LALT};
        case CTRL_SHIFT: return {LCTRL, LSHIFT};
        case ALT_SHIFT: return {LALT, LSHIFT};
    }
    return {};
}

int32_t resultIn(const KeyTranslation& row, Column column) {
    switch (column) {
        case NONE: return row.none;
        case SHIFT: return row.shift;
        case CTRL:
        case CTRL_SHIFT: return row.ctrl;
        case ALT:
        case ALT_SHIFT: return row.alt;
    }
    return 0;
}

// Every letter, digit, punctuation key and the blank of a US layout, with
// the text SDL sends for it (none under Ctrl): each gives the table's
// result for the character it types, whatever X11 would fold it into.
TEST_F(SdlKeysTest, EveryPrintableKeyGivesItsRowInEveryColumn) {
    for (const UsKey& key : usKeys()) {
        for (Column column : COLUMNS) {
            const bool shifted = column == SHIFT || column == CTRL_SHIFT || column == ALT_SHIFT;
            const char character = shifted ? key.shifted : key.unshifted;
            const bool ctrl = column == CTRL || column == CTRL_SHIFT;
            const std::string text(1, character);
            SCOPED_TRACE(std::string(COLUMN_NAMES[column]) + "'" + key.unshifted + "'");
            reset();
            chord(modifiersOf(column), {key.scancode, SDL_Keycode(key.unshifted)},
                  ctrl ? nullptr : text.c_str());
            EXPECT_EQ(drainQueue(),
                      queuedFor(resultIn(keyTranslation(uint8_t(character)), column)));
            EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
        }
    }
}

// Backspace, Tab, Enter, Esc and Delete, and the keys without a character,
// in every column.
TEST_F(SdlKeysTest, EditingFunctionAndNavigationKeysGiveTheirRowInEveryColumn) {
    const struct {
        const char* name;
        Key key;
        int32_t code;
    } keys[] = {
        {"Backspace", BACKSPACE, 8},
        {"Tab", TAB, 9},
        {"Enter", ENTER, 13},
        {"keypad Enter", KEYPAD_ENTER, 13},
        {"Esc", ESC, 27},
        {"Delete", DELETE, KEY_DELETE},
        {"F1", scancodeKey(SDL_SCANCODE_F1), KEY_F1},
        {"F2", scancodeKey(SDL_SCANCODE_F2), KEY_F1 + 0x100},
        {"F5", scancodeKey(SDL_SCANCODE_F5), KEY_F1 + 0x400},
        {"F9", scancodeKey(SDL_SCANCODE_F9), KEY_F1 + 0x800},
        {"F10", scancodeKey(SDL_SCANCODE_F10), KEY_F10},
        {"F11", scancodeKey(SDL_SCANCODE_F11), KEY_F11},
        {"F12", scancodeKey(SDL_SCANCODE_F12), KEY_F12},
        {"Insert", scancodeKey(SDL_SCANCODE_INSERT), KEY_INSERT},
        {"Home", scancodeKey(SDL_SCANCODE_HOME), KEY_HOME},
        {"Page Up", scancodeKey(SDL_SCANCODE_PAGEUP), KEY_PAGE_UP},
        {"End", scancodeKey(SDL_SCANCODE_END), KEY_END},
        {"Page Down", scancodeKey(SDL_SCANCODE_PAGEDOWN), KEY_PAGE_DOWN},
        {"Left", scancodeKey(SDL_SCANCODE_LEFT), KEY_LEFT},
        {"Right", scancodeKey(SDL_SCANCODE_RIGHT), KEY_RIGHT},
        {"Up", scancodeKey(SDL_SCANCODE_UP), KEY_UP},
        {"Down", scancodeKey(SDL_SCANCODE_DOWN), KEY_DOWN},
    };
    for (const auto& key : keys) {
        for (Column column : {NONE, SHIFT, CTRL, ALT}) {
            SCOPED_TRACE(std::string(COLUMN_NAMES[column]) + key.name);
            reset();
            chord(modifiersOf(column), key.key, nullptr);
            const Keys queued = drainQueue();
            EXPECT_EQ(queued, queuedFor(resultIn(keyTranslation(key.code), column)))
                << describe(queued);
            EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
        }
    }
}

// --- Characters beyond ASCII ---------------------------------------------------

// A character shows as its code-page-437 glyph where the font has one, else
// as its Latin-1 byte; one with neither types nothing.
TEST_F(SdlKeysTest, ComposedAndLatinCharactersQueueTheirCodePage437Byte) {
    const struct {
        const char* text;
        Keys expected;
    } cases[] = {
        {"\xC3\xA4", chars("\x84")},  // ä
        {"\xC3\x84", chars("\x8E")},  // Ä
        {"\xC3\x9F", chars("\xE1")},  // ß
        {"\xC3\xA9", chars("\x82")},  // é
        {"\xC3\xAA", chars("\x88")},  // ê
        {"\xC2\xA3", chars("\x9C")},  // £
        {"\xCE\xA3", chars("\xE4")},  // Σ
        {"\xC2\xA4", chars("\xA4")},  // ¤: no glyph, its Latin-1 byte
        {"\xE2\x82\xAC", NOTHING},    // €: neither
        {"\xC3\xA4"
         "b",
         chars("\x84"
               "b")},  // an input method's text of two
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        reset();
        // The key that typed it (its keysym does not matter once text comes)...
        type({SDL_SCANCODE_APOSTROPHE, 0xE4}, testCase.text);
        EXPECT_EQ(drainQueue(), testCase.expected);
        EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
        // ...and the same text from an input method, without a key.
        routeText(testCase.text);
        EXPECT_EQ(drainQueue(), testCase.expected);
        EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
    }
}

TEST_F(SdlKeysTest, ADeadKeyTypesNothingAndTheNextKeyTypesTheComposedCharacter) {
    const Key deadCircumflex{SDL_SCANCODE_GRAVE, SDLK_CARET};
    down(deadCircumflex, nullptr);
    up(deadCircumflex);
    EXPECT_EQ(drainQueue(), NOTHING);
    down(usKey('e'), "\xC3\xAA");  // ê
    EXPECT_EQ(drainQueue(), chars("\x88"));
    EXPECT_TRUE(isKeyDown(0x88));
    up(usKey('e'));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

// Under Ctrl a key of a national layout types its own character, which has
// no translation: it is queued as it is.
TEST_F(SdlKeysTest, CtrlWithALayoutsOwnLetterQueuesItsByte) {
    chord({LCTRL}, {SDL_SCANCODE_APOSTROPHE, 0xE4}, nullptr);  // Ctrl+ä, German layout
    EXPECT_EQ(drainQueue(), chars("\x84"));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

// Under Ctrl or Alt a key types the character the server's keymap gives it
// at the level of Shift, Caps Lock and AltGr, as it would without Ctrl and
// Alt; SDL's keysym is only the key's first level. German layout.
TEST_F(SdlKeysTest, UnderCtrlOrAltAKeyTypesTheServersCharacterAtItsLevel) {
    const Key uDiaeresis{SDL_SCANCODE_LEFTBRACKET, 0xFC};
    const Key sharpS{SDL_SCANCODE_MINUS, 0xDF};
    const Key three{SDL_SCANCODE_3, '3'};
    const Key two{SDL_SCANCODE_2, '2'};
    const Key six{SDL_SCANCODE_6, '6'};
    const Key deadCircumflex{SDL_SCANCODE_GRAVE, SDLK_CARET};
    const struct {
        const char* name;
        std::vector<Modifier> modifiers;
        uint16_t locks;
        Key key;
        uint32_t character;  // what the server's keymap gives without Ctrl and Alt
        Keys expected;
    } cases[] = {
        {"Ctrl+Shift+ü is Ü", {LCTRL, LSHIFT}, 0, uDiaeresis, 0xDC, chars("\x9A")},
        {"Caps Lock: Ctrl+ü is Ü", {LCTRL}, KMOD_CAPS, uDiaeresis, 0xDC, chars("\x9A")},
        {"Caps Lock: Ctrl+Shift+ü is ü",
         {LCTRL, LSHIFT},
         KMOD_CAPS,
         uDiaeresis,
         0xFC,
         chars("\x81")},
        {"Ctrl+ü is ü", {LCTRL}, 0, uDiaeresis, 0xFC, chars("\x81")},
        // ? under Ctrl: nothing, as Ctrl+? on a US keyboard.
        {"Ctrl+Shift+ß is Ctrl+?", {LCTRL, LSHIFT}, 0, sharpS, '?', NOTHING},
        {"Ctrl+Shift+3 is §", {LCTRL, LSHIFT}, 0, three, 0xA7, chars("\xA7")},
        {"Ctrl+Shift+2 is Ctrl+\"", {LCTRL, LSHIFT}, 0, two, '"', NOTHING},
        {"Ctrl+Shift+6 is Ctrl+&", {LCTRL, LSHIFT}, 0, six, '&', NOTHING},
        {"Alt+Shift+ü is Ü", {LALT, LSHIFT}, 0, uDiaeresis, 0xDC, chars("\x9A")},
        {"Alt+Shift+3 is §", {LALT, LSHIFT}, 0, three, 0xA7, chars("\xA7")},
        // Without Ctrl and Alt a dead key types nothing yet.
        {"Ctrl+dead circumflex is nothing", {LCTRL}, 0, deadCircumflex, 0, NOTHING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        setLocks(c.locks);
        for (const Modifier& modifier : c.modifiers) press(modifier);
        ServerKeyState server;
        server.ctrl = (heldModifiers & KMOD_CTRL) != 0;
        server.alt = (heldModifiers & KMOD_ALT) != 0;
        server.capsLock = (c.locks & KMOD_CAPS) != 0;
        server.character = c.character;
        routeKeyDown(routing, keysym(c.key), false, nullptr, &server);
        up(c.key);
        for (auto it = c.modifiers.rbegin(); it != c.modifiers.rend(); ++it) release(*it);
        const Keys queued = drainQueue();
        EXPECT_EQ(queued, c.expected) << describe(queued);
        EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
    }
}

// On a layout with AltGr the right Alt key is a shift key: it is no Alt of
// the console, and what it types goes in as typed.
TEST_F(SdlKeysTest, AltGrTypesTheLayoutsThirdLevelAndIsNoAlt) {
    routing.altGrLayout = true;
    press(RALT);
    EXPECT_FALSE(isKeyDown(KEY_RALT));
    type(usKey('q'), "@");
    type(usKey('e'), "\xE2\x82\xAC");  // €: no byte for it
    type(usKey('7'), "{");
    release(RALT);
    EXPECT_EQ(drainQueue(), chars("@{"));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});

    // Left Alt stays Alt.
    chord({LALT}, usKey('q'), "q");
    EXPECT_EQ(drainQueue(), extended(16));
}

// --- Order, Pause and Break ------------------------------------------------------

TEST_F(SdlKeysTest, FastKeysWithPauseAmongThemKeepTheirOrder) {
    type(usKey('1'), "1");
    type(usKey('2'), "2");
    type(usKey('3'), "3");
    type(PAUSE);
    EXPECT_EQ(suspended.load(), 1);
    type(usKey('4'), "4");  // only ends the pause
    EXPECT_EQ(suspended.load(), 0);
    type(usKey('5'), "5");
    EXPECT_EQ(drainQueue(), chars("1235"));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

TEST_F(SdlKeysTest, CtrlPauseIsBreakAndItsReleaseFollowsItsPress) {
    press(LCTRL);
    down(PAUSE);
    EXPECT_EQ(exitRequested.load(), 1);
    EXPECT_EQ(suspended.load(), 0);
    EXPECT_TRUE(isKeyDown(KEY_BREAK));
    // Ctrl goes up first: the release is still Break's.
    release(LCTRL);
    up(PAUSE);
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
    EXPECT_EQ(drainQueue(), NOTHING);

    // Pause, with Ctrl pressed while it is held, releases Pause.
    down(PAUSE);
    press(LCTRL);
    up(PAUSE);
    release(LCTRL);
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

// SDL's modifier bits can lag behind the server (a Pause read against a
// Ctrl already released, a release SDL dropped) or be wrong (Num Lock under
// XWayland): the window routes each key with the server's state of that
// very event.
TEST_F(SdlKeysTest, TheServersStateOfTheEventDecidesCtrlAltNumLockAndCapsLock) {
    const struct {
        const char* what;
        Key key;
        uint16_t sdlBits;
        ServerKeyState server;
        const char* text;
        Keys queued;
        int suspendedAfter;
        int exitAfter;
    } cases[] = {
        {"Pause after a Ctrl release SDL still shows",
         PAUSE,
         KMOD_LCTRL,
         {},
         nullptr,
         NOTHING,
         1,
         0},
        {"Ctrl+Pause that SDL's bits missed is Break",
         PAUSE,
         0,
         {true, false, false, false},
         nullptr,
         NOTHING,
         0,
         1},
        {"keypad 1 with Num Lock on that SDL reads off",
         scancodeKey(SDL_SCANCODE_KP_1),
         0,
         {false, false, true, false, '1'},
         "1",
         chars("1"),
         0,
         0},
        {"keypad 1 with Num Lock off that SDL reads on",
         scancodeKey(SDL_SCANCODE_KP_1),
         KMOD_NUM,
         {},
         nullptr,
         extended(0x4F),
         0,
         0},
        // SDL keeps Alt on after a release it took for an auto-repeat: the
        // dead key is still only a dead key, not its caret.
        {"a dead key after an Alt release SDL still shows",
         {SDL_SCANCODE_GRAVE, SDLK_CARET},
         KMOD_LALT,
         {},
         nullptr,
         NOTHING,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetConsoleForTests();
        SDL_Keysym key = keysym(c.key);
        key.mod = c.sdlBits;
        routeKeyDown(routing, key, false, c.text, &c.server);
        routeKeyUp(routing, withServerState(key, c.server));
        EXPECT_EQ(drainQueue(), c.queued);
        EXPECT_EQ(suspended.load(), c.suspendedAfter);
        EXPECT_EQ(exitRequested.load(), c.exitAfter);
        EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
    }
    // Caps Lock from the server shifts a letter typed under Ctrl's routing.
    EXPECT_EQ(withServerState(keysym(usKey('a')), {false, false, false, true}).mod & KMOD_CAPS,
              KMOD_CAPS);
}

// --- Key-ups and held modifiers ----------------------------------------------

// A key-up releases what its key-down added, whatever changed in between:
// the Shift level, Ctrl, the Num Lock state.
TEST_F(SdlKeysTest, AKeyUpReleasesWhatItsKeyDownAdded) {
    press(LSHIFT);
    down(usKey('a'), "A");
    release(LSHIFT);
    EXPECT_TRUE(isKeyDown('A'));
    up(usKey('a'));

    down(usKey('b'), "b");
    press(LSHIFT);
    up(usKey('b'));
    release(LSHIFT);

    press(LCTRL);
    down(BACKSPACE);
    release(LCTRL);
    up(BACKSPACE);

    down(scancodeKey(SDL_SCANCODE_KP_7));  // Home, Num Lock off
    setLocks(KMOD_NUM);
    up(scancodeKey(SDL_SCANCODE_KP_7));
    setLocks(0);

    press(LALT);
    down(usKey('x'), "x");
    release(LALT);
    up(usKey('x'));

    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
    EXPECT_EQ(drainQueue(), (Keys{"A", "b", "\x7f", extended(0x47)[0], extended(45)[0]}));
}

TEST_F(SdlKeysTest, AltReleasedWhileShiftIsHeldLeavesNoAltBehind) {
    press(LALT);
    press(LSHIFT);
    release(LALT);
    EXPECT_FALSE(isKeyDown(KEY_LALT));
    type(usKey('x'), "X");
    release(LSHIFT);
    type(usKey('y'), "y");
    EXPECT_EQ(drainQueue(), chars("Xy"));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

// Alt+Tab to another window: SDL releases every held key when the focus
// goes; coming back with Alt still held reports Alt pressed again.
TEST_F(SdlKeysTest, AltTabAwayAndBackLeavesTypingIntact) {
    press(LALT);
    down(TAB);
    release(LALT);  // SDL's key-ups at the loss of focus
    up(TAB);
    type(usKey('a'), "a");
    EXPECT_EQ(drainQueue(), chars("a"));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});

    press(LALT);
    down(TAB);
    release(LALT);
    up(TAB);
    press(LALT);  // back, Alt still held
    release(LALT);
    type(usKey('b'), "b");
    EXPECT_EQ(drainQueue(), chars("b"));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

TEST_F(SdlKeysTest, AHeldKeyRepeatsAndOneKeyUpReleasesIt) {
    down(usKey('q'), "q");
    down(usKey('q'), "q", true);
    down(usKey('q'), "q", true);
    press(LSHIFT);
    down(usKey('q'), "Q", true);  // the repeat now types Q
    EXPECT_EQ(drainQueue(), chars("qqqQ"));
    up(usKey('q'));
    release(LSHIFT);
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

// A modifier held when the program started is already in KeysDown; SDL
// reports it again as a key-down when the window gets the focus.
TEST_F(SdlKeysTest, AModifierHeldAtStartIsNoNewPressAndItsReleaseCounts) {
    onKeyDown(KEY_LCTRL);  // as the start-up seeds it
    HeldModifiers held{};
    held.leftCtrl = true;
    markHeldAtStart(routing, held);
    heldModifiers = KMOD_LCTRL;
    down(scancodeKey(SDL_SCANCODE_LCTRL));
    type(usKey('a'));
    EXPECT_EQ(drainQueue(), chars("\x01"));
    release(LCTRL);
    EXPECT_FALSE(isKeyDown(KEY_LCTRL));
    type(usKey('a'), "a");
    press(LCTRL);
    EXPECT_TRUE(isKeyDown(KEY_LCTRL));
    release(LCTRL);
    EXPECT_EQ(drainQueue(), chars("a"));
    EXPECT_EQ(heldKeyCodes(), std::vector<int32_t>{});
}

// Where the keymap's Scroll Lock indicator never lights, the key's presses
// alone set the state; a report that agrees changes nothing.
TEST_F(SdlKeysTest, ScrollLockPressesFlipTheStateAndAgreeWithTheIndicator) {
    type(scancodeKey(SDL_SCANCODE_SCROLLLOCK));
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    setLocks(KMOD_CAPS);  // another lock changed: Scroll Lock still dark
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    setLocks(KMOD_CAPS | KMOD_SCROLL);  // an indicator that lights agrees
    type(scancodeKey(SDL_SCANCODE_SCROLLLOCK));
    setLocks(KMOD_CAPS);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_EQ(drainQueue(), NOTHING);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_LOCK));
}

TEST_F(SdlKeysTest, LockStatesFollowTheServersState) {
    setLocks(KMOD_NUM | KMOD_CAPS | KMOD_SCROLL);
    EXPECT_TRUE(isKeyDown(KEY_NUM_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    setLocks(0);
    EXPECT_FALSE(isKeyDown(KEY_NUM_LOCK));
    EXPECT_FALSE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_EQ(suspended.load(), 0);
    // Num Lock going on while Ctrl is held is the PC's Pause.
    press(LCTRL);
    setLocks(KMOD_NUM);
    EXPECT_EQ(suspended.load(), 1);
    EXPECT_EQ(drainQueue(), NOTHING);
}

}  // namespace
