// The whole key table of the desktop window, locked: every key of a US
// keyboard under every usual set of modifiers and lock states, routed from
// SDL's key events into the real console and read back as the bytes the key
// queue gives and the key codes held. The expected table
// (sdl_key_table.txt beside this file) was taken from the window layer as
// users knew it, so any change of the routing that alters a byte shows here
// as the rows it alters. Set TARNVOX_KEY_TABLE_OUT to a path to write the
// table the build gives, to compare or to renew it after a wanted change.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "platform/desktop/sdl_keys.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"
#include "tests/support/held_keys.h"

namespace {

struct TableKey {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    char unshifted;  // the text it types on a US layout, 0 for none
    char shifted;
};

// Every key from A to keypad "." with its US keysym and characters.
std::vector<TableKey> tableKeys() {
    std::vector<TableKey> keys;
    for (int i = 0; i < 26; ++i)
        keys.push_back(
            {SDL_Scancode(SDL_SCANCODE_A + i), SDL_Keycode('a' + i), char('a' + i), char('A' + i)});
    const char* digits = "1234567890";
    const char* shiftedDigits = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i)
        keys.push_back({SDL_Scancode(SDL_SCANCODE_1 + i), SDL_Keycode(digits[i]), digits[i],
                        shiftedDigits[i]});
    const TableKey fixed[] = {
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 0},
        {SDL_SCANCODE_TAB, SDLK_TAB, 0, 0},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, ' ', ' '},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, '-', '_'},
        {SDL_SCANCODE_EQUALS, SDLK_EQUALS, '=', '+'},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, '[', '{'},
        {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, ']', '}'},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, '\\', '|'},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, ';', ':'},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, '\'', '"'},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, '`', '~'},
        {SDL_SCANCODE_COMMA, SDLK_COMMA, ',', '<'},
        {SDL_SCANCODE_PERIOD, SDLK_PERIOD, '.', '>'},
        {SDL_SCANCODE_SLASH, SDLK_SLASH, '/', '?'},
    };
    keys.insert(keys.end(), std::begin(fixed), std::end(fixed));
    // The keys without a character: F1..F12, Print Screen, the locks,
    // Pause, the editing and arrow keys.
    for (int s = SDL_SCANCODE_CAPSLOCK; s <= SDL_SCANCODE_NUMLOCKCLEAR; ++s)
        keys.push_back({SDL_Scancode(s), SDL_Keycode(SDL_SCANCODE_TO_KEYCODE(s)), 0, 0});
    const struct {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        char character;
    } keypad[] = {
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, '/'},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, '*'},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, '-'},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, '+'},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, '1'},
        {SDL_SCANCODE_KP_2, SDLK_KP_2, '2'},
        {SDL_SCANCODE_KP_3, SDLK_KP_3, '3'},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, '4'},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, '5'},
        {SDL_SCANCODE_KP_6, SDLK_KP_6, '6'},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, '7'},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, '8'},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, '9'},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, '0'},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, '.'},
    };
    for (const auto& key : keypad)
        keys.push_back({key.scancode, key.sym, key.character, key.character});
    return keys;
}

bool isKeypadDigitOrPeriod(SDL_Scancode scancode) {
    return scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_PERIOD;
}

struct ModifierKey {
    SDL_Scancode scancode;
    uint16_t bit;
    const char* name;
};
const ModifierKey LSHIFT{SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, "LShift"};
const ModifierKey RSHIFT{SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, "RShift"};
const ModifierKey LCTRL{SDL_SCANCODE_LCTRL, KMOD_LCTRL, "LCtrl"};
const ModifierKey RCTRL{SDL_SCANCODE_RCTRL, KMOD_RCTRL, "RCtrl"};
const ModifierKey LALT{SDL_SCANCODE_LALT, KMOD_LALT, "LAlt"};
const ModifierKey RALT{SDL_SCANCODE_RALT, KMOD_RALT, "RAlt"};

const std::vector<std::vector<ModifierKey>> MODIFIER_SETS = {
    {},     {LSHIFT}, {RSHIFT},        {LCTRL},        {RCTRL},
    {LALT}, {RALT},   {LCTRL, LSHIFT}, {LALT, LSHIFT}, {LCTRL, LALT},
};

const struct {
    uint16_t bits;
    const char* name;
} LOCK_SETS[] = {
    {0, ""}, {KMOD_NUM, " num"}, {KMOD_CAPS, " caps"}, {KMOD_NUM | KMOD_CAPS, " num caps"}};

std::string describeHeld() {
    std::string text;
    for (int32_t code : heldKeyCodes()) {
        char number[16];
        std::snprintf(number, sizeof number, " %X", unsigned(code));
        text += number;
    }
    return text;
}

std::string describeQueue() {
    std::string text;
    for (std::string key = takeKey(); !key.empty(); key = takeKey()) {
        text += " [";
        for (size_t i = 0; i < key.size(); ++i) {
            char number[8];
            std::snprintf(number, sizeof number, "%s%u", i == 0 ? "" : " ",
                          unsigned(static_cast<unsigned char>(key[i])));
            text += number;
        }
        text += ']';
    }
    return text;
}

// One row: the modifiers pressed, the key pressed, repeated and released,
// the modifiers released; what the queue gave, what was held while the key
// was down, and what stayed held at the end.
class KeyTable {
public:
    std::string rows;

    void row(const TableKey& key, const std::vector<ModifierKey>& modifiers, uint16_t locks,
             const char* lockName, bool altGr) {
        resetConsoleForTests();
        KeyRouting routing{};
        routing.altGrLayout = altGr;
        routeLockStates({false, (locks & KMOD_CAPS) != 0, (locks & KMOD_NUM) != 0});
        uint16_t held = 0;
        for (const ModifierKey& modifier : modifiers) {
            held |= modifier.bit;
            routeKeyDown(routing,
                         keysym(modifier.scancode, SDL_SCANCODE_TO_KEYCODE(modifier.scancode),
                                uint16_t(held | locks)),
                         false, nullptr, nullptr);
        }
        const uint16_t mod = uint16_t(held | locks);
        const SDL_Keysym event = keysym(key.scancode, key.sym, mod);
        const std::string typed = textOf(key, mod, altGr);
        const char* text = typed.empty() ? nullptr : typed.c_str();
        const ServerKeyState server = serverStateOf(key, mod, altGr);
        routeKeyDown(routing, event, false, text, &server);
        const std::string whileDown = describeHeld();
        routeKeyDown(routing, event, true, text, &server);
        routeKeyUp(routing, event);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            held &= uint16_t(~it->bit);
            routeKeyUp(routing, keysym(it->scancode, SDL_SCANCODE_TO_KEYCODE(it->scancode),
                                       uint16_t(held | locks)));
        }
        std::string name;
        for (const ModifierKey& modifier : modifiers) name += std::string(modifier.name) + "+";
        name += "scancode " + std::to_string(key.scancode);
        rows += name + lockName + (altGr ? " altgr" : "") + ":" + describeQueue() + " |" +
                whileDown + " |" + describeHeld() + " | " + std::to_string(suspended.load()) +
                std::to_string(exitRequested.load()) + "\n";
    }

private:
    static SDL_Keysym keysym(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod) {
        SDL_Keysym event{};
        event.scancode = scancode;
        event.sym = sym;
        event.mod = mod;
        return event;
    }

    // The character a US layout under X gives the key at the level of these
    // modifiers without Ctrl and Alt: the keypad's digits only while Num
    // Lock is on without Shift or off with Shift (X's keypad levels).
    static char levelCharacterOf(const TableKey& key, uint16_t mod) {
        if (key.unshifted == 0) return 0;
        const bool shift = (mod & KMOD_SHIFT) != 0;
        if (isKeypadDigitOrPeriod(key.scancode)) {
            const bool num = (mod & KMOD_NUM) != 0;
            return num != shift ? key.unshifted : 0;
        }
        char c = shift ? key.shifted : key.unshifted;
        if ((mod & KMOD_CAPS) != 0 && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if ((mod & KMOD_CAPS) != 0 && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        return c;
    }

    // The text SDL sends after the key-down: none under Ctrl or AltGr.
    static std::string textOf(const TableKey& key, uint16_t mod, bool altGr) {
        if ((mod & KMOD_CTRL) != 0 || ((mod & KMOD_RALT) != 0 && altGr)) return "";
        const char c = levelCharacterOf(key, mod);
        return c == 0 ? "" : std::string(1, c);
    }

    // What the server sends with the key press: the state of these
    // modifiers, and the key's character at their level.
    static ServerKeyState serverStateOf(const TableKey& key, uint16_t mod, bool altGr) {
        ServerKeyState state;
        state.ctrl = (mod & KMOD_CTRL) != 0;
        state.alt = (mod & KMOD_LALT) != 0 || ((mod & KMOD_RALT) != 0 && !altGr);
        state.numLock = (mod & KMOD_NUM) != 0;
        state.capsLock = (mod & KMOD_CAPS) != 0;
        state.character = uint8_t(levelCharacterOf(key, mod));
        return state;
    }
};

std::string wholeTable() {
    KeyTable table;
    for (const TableKey& key : tableKeys()) {
        for (const auto& locks : LOCK_SETS) {
            for (const auto& modifiers : MODIFIER_SETS)
                table.row(key, modifiers, locks.bits, locks.name, false);
            table.row(key, {RALT}, locks.bits, locks.name, true);
            table.row(key, {RALT, LSHIFT}, locks.bits, locks.name, true);
        }
    }
    return table.rows;
}

std::string expectedTablePath() {
    std::string path = __FILE__;
    return path.substr(0, path.find_last_of('/') + 1) + "sdl_key_table.txt";
}

TEST(SdlKeyTable, EveryKeyUnderEveryModifierAndLockGivesTheBytesOfTheTable) {
    const std::string table = wholeTable();
    resetConsoleForTests();
    if (const char* out = std::getenv("TARNVOX_KEY_TABLE_OUT")) std::ofstream(out) << table;
    std::ifstream file(expectedTablePath());
    ASSERT_TRUE(file) << expectedTablePath();
    std::stringstream expected;
    expected << file.rdbuf();
    std::istringstream got(table), want(expected.str());
    std::string gotLine, wantLine;
    int differences = 0;
    while (std::getline(want, wantLine)) {
        if (!std::getline(got, gotLine)) gotLine = "(no row)";
        if (gotLine != wantLine && ++differences <= 40)
            ADD_FAILURE() << "expected " << wantLine << "\n     got " << gotLine;
    }
    if (std::getline(got, gotLine)) ADD_FAILURE() << "an extra row: " << gotLine;
    EXPECT_EQ(differences, 0);
}

}  // namespace
