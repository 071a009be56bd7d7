// Routing of SDL key events to the console's key codes; see sdl_keys.h for
// the rules. The console's translation table then does the rest: Shift,
// Ctrl and Alt count there through the modifier keys' own codes.
#include "platform/desktop/sdl_keys.h"

#include <SDL2/SDL_keycode.h>

#include "console/keyboard/key_events.h"
#include "console/screen/screen_characters.h"

namespace {

void releaseHeld(const HeldKey& held) {
    if (held.code != 0) onKeyUp(held.code);
}

// The keypad is a navigation pad while Num Lock is off, and while Shift is
// held with Num Lock on (X sends KP_End for Shift+keypad 1 then, as a PC
// gives End).
bool keypadNavigates(const SDL_Keysym& key) {
    return (key.mod & KMOD_NUM) == 0 || (key.mod & KMOD_SHIFT) != 0;
}

// The keypad's digits and its "." (Delete), which Num Lock makes characters.
bool isKeypadDigitOrPeriod(SDL_Scancode scancode) {
    return scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_PERIOD;
}

// The code of a key that is named by its place, whatever the layout: the
// keys without a character, and Backspace, Tab, Enter, Esc and Delete. 0 for
// any other key.
int32_t namedKeyCode(const KeyRouting& routing, const SDL_Keysym& key) {
    const SDL_Scancode scancode = key.scancode;
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return KEY_F1 + (scancode - SDL_SCANCODE_F1) * 0x100;
    switch (scancode) {
        case SDL_SCANCODE_F11: return KEY_F11;
        case SDL_SCANCODE_F12: return KEY_F12;
        case SDL_SCANCODE_LEFT: return KEY_LEFT;
        case SDL_SCANCODE_UP: return KEY_UP;
        case SDL_SCANCODE_RIGHT: return KEY_RIGHT;
        case SDL_SCANCODE_DOWN: return KEY_DOWN;
        case SDL_SCANCODE_PAGEUP: return KEY_PAGE_UP;
        case SDL_SCANCODE_PAGEDOWN: return KEY_PAGE_DOWN;
        case SDL_SCANCODE_HOME: return KEY_HOME;
        case SDL_SCANCODE_END: return KEY_END;
        case SDL_SCANCODE_INSERT: return KEY_INSERT;
        case SDL_SCANCODE_DELETE: return KEY_DELETE;
        case SDL_SCANCODE_LSHIFT: return KEY_LSHIFT;
        case SDL_SCANCODE_RSHIFT: return KEY_RSHIFT;
        case SDL_SCANCODE_LCTRL: return KEY_LCTRL;
        case SDL_SCANCODE_RCTRL: return KEY_RCTRL;
        case SDL_SCANCODE_LALT: return KEY_LALT;
        case SDL_SCANCODE_RALT: return routing.altGrLayout ? 0 : KEY_RALT;
        case SDL_SCANCODE_PAUSE: return (key.mod & KMOD_CTRL) ? KEY_BREAK : KEY_PAUSE;
        case SDL_SCANCODE_SCROLLLOCK: return KEY_SCROLL_LOCK;
        case SDL_SCANCODE_BACKSPACE: return KEY_BACKSPACE;
        case SDL_SCANCODE_TAB: return KEY_TAB;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_RETURN2:
        case SDL_SCANCODE_KP_ENTER: return KEY_ENTER;
        case SDL_SCANCODE_ESCAPE: return KEY_ESCAPE;
        default: break;
    }
    if (!keypadNavigates(key)) return 0;
    switch (scancode) {
        case SDL_SCANCODE_KP_7: return KEY_HOME;
        case SDL_SCANCODE_KP_8: return KEY_UP;
        case SDL_SCANCODE_KP_9: return KEY_PAGE_UP;
        case SDL_SCANCODE_KP_4: return KEY_LEFT;
        case SDL_SCANCODE_KP_6: return KEY_RIGHT;
        case SDL_SCANCODE_KP_1: return KEY_END;
        case SDL_SCANCODE_KP_2: return KEY_DOWN;
        case SDL_SCANCODE_KP_3: return KEY_PAGE_DOWN;
        case SDL_SCANCODE_KP_0: return KEY_INSERT;
        case SDL_SCANCODE_KP_PERIOD: return KEY_DELETE;
        default: return 0;
    }
}

// The character a keypad key types while Num Lock is on; 0 for other keys.
uint32_t keypadCharacterOf(SDL_Keycode keycode) {
    switch (keycode) {
        case SDLK_KP_0: return '0';
        case SDLK_KP_1: return '1';
        case SDLK_KP_2: return '2';
        case SDLK_KP_3: return '3';
        case SDLK_KP_4: return '4';
        case SDLK_KP_5: return '5';
        case SDLK_KP_6: return '6';
        case SDLK_KP_7: return '7';
        case SDLK_KP_8: return '8';
        case SDLK_KP_9: return '9';
        case SDLK_KP_PERIOD: return '.';
        case SDLK_KP_DIVIDE: return '/';
        case SDLK_KP_MULTIPLY: return '*';
        case SDLK_KP_MINUS: return '-';
        case SDLK_KP_PLUS: return '+';
        default: return 0;
    }
}

// Ctrl or Alt held, as the console counts them: the right Alt key of an
// AltGr layout is a shift key, not Alt.
bool ctrlOrAltHeld(const KeyRouting& routing, SDL_Keymod modifiers) {
    if (modifiers & (KMOD_CTRL | KMOD_LALT)) return true;
    return (modifiers & KMOD_RALT) != 0 && !routing.altGrLayout;
}

// The character a key types under Ctrl or Alt where the server's keymap was
// not asked: the layout's keysym, in upper case for a letter with Shift.
// Other characters keep the unshifted level.
uint32_t characterOfKeysym(const SDL_Keysym& key) {
    const uint32_t keypad = keypadCharacterOf(key.sym);
    if (keypad != 0) return keypad;
    if (key.sym & SDLK_SCANCODE_MASK) return 0;
    uint32_t character = uint32_t(key.sym);
    const bool upper = ((key.mod & KMOD_SHIFT) != 0) != ((key.mod & KMOD_CAPS) != 0);
    if (upper && character >= 'a' && character <= 'z') character -= 'a' - 'A';
    return character;
}

// The code of a typed byte: the byte itself, except DEL, which the console
// knows as the Delete key (its byte would go into the queue untranslated).
int32_t codeOfTypedByte(int byte) { return byte == 127 ? KEY_DELETE : byte; }

// A character key that is pressed and released at once: the further
// characters of a text that one key typed, or an input method's text.
void typeText(const char* text) {
    for (uint32_t character = nextUtf8Character(text); character != 0;
         character = nextUtf8Character(text)) {
        const int byte = screenByteOfCharacter(character);
        if (byte <= 0) continue;
        onKeyDown(codeOfTypedByte(byte));
        onKeyUp(codeOfTypedByte(byte));
    }
}

void pressCode(HeldKey& held, int32_t code) {
    held = {code, false};
    onKeyDown(code);
}

void pressCharacter(HeldKey& held, int byte) {
    if (byte > 0) pressCode(held, codeOfTypedByte(byte));
}

// A key that types a character: the first character of its text is the key,
// any further ones follow as keys pressed and released at once.
void pressTextKey(HeldKey& held, const char* text) {
    if (text == nullptr) return;
    const int first = screenByteOfCharacter(nextUtf8Character(text));
    pressCharacter(held, first);
    typeText(text);
}

// Reports a key-down and records in held what it reported.
void pressKey(const KeyRouting& routing, const SDL_Keysym& key, HeldKey& held,
              const char* followingText, const ServerKeyState* server) {
    if (const int32_t code = namedKeyCode(routing, key); code != 0) {
        pressCode(held, code);
        return;
    }
    // Keypad 5 on the navigation pad: whatever Ctrl or Alt would make of
    // the digit on its key cap, it types nothing.
    if (isKeypadDigitOrPeriod(key.scancode) && keypadNavigates(key)) return;
    if (ctrlOrAltHeld(routing, SDL_Keymod(key.mod))) {
        const uint32_t character = server != nullptr ? server->character : characterOfKeysym(key);
        // A control character of the keymap's (Linefeed, say) is no text.
        if (character >= ' ' && character != 127)
            pressCharacter(held, screenByteOfCharacter(character));
        return;
    }
    pressTextKey(held, followingText);
}

}  // namespace

void markHeldAtStart(KeyRouting& routing, const HeldModifiers& held) {
    const struct {
        bool down;
        SDL_Scancode scancode;
        int32_t code;
    } keys[] = {
        {held.leftShift, SDL_SCANCODE_LSHIFT, KEY_LSHIFT},
        {held.rightShift, SDL_SCANCODE_RSHIFT, KEY_RSHIFT},
        {held.leftCtrl, SDL_SCANCODE_LCTRL, KEY_LCTRL},
        {held.rightCtrl, SDL_SCANCODE_RCTRL, KEY_RCTRL},
        {held.leftAlt, SDL_SCANCODE_LALT, KEY_LALT},
        {held.rightAlt, SDL_SCANCODE_RALT, KEY_RALT},
        {held.scrollLock, SDL_SCANCODE_SCROLLLOCK, KEY_SCROLL_LOCK},
    };
    for (const auto& key : keys)
        if (key.down) routing.held[key.scancode] = {key.code, true};
}

void routeKeyDown(KeyRouting& routing, const SDL_Keysym& sdlKey, bool repeat,
                  const char* followingText, const ServerKeyState* server) {
    const SDL_Keysym key = server != nullptr ? withServerState(sdlKey, *server) : sdlKey;
    HeldKey& held = routing.held[key.scancode];
    // SDL's report of a key it found held when the focus came, which was
    // already down: no press of the user's.
    if (!repeat && held.heldAtStart) return;
    const HeldKey before = held;
    held = {};
    pressKey(routing, key, held, followingText, server);
    // A repeat that now types something else (Shift pressed while the key
    // is held) lets go of what it typed before: one key-up releases one.
    if (before.code != held.code) releaseHeld(before);
}

void routeKeyUp(KeyRouting& routing, const SDL_Keysym& key) {
    const HeldKey held = routing.held[key.scancode];
    routing.held[key.scancode] = {};
    releaseHeld(held);
}

void routeText(const char* text) { typeText(text); }

void routeLockStates(const LockStates& locks) {
    onLockStates(locks.scrollLock, locks.capsLock, locks.numLock);
}

SDL_Keysym withServerState(SDL_Keysym key, const ServerKeyState& state) {
    uint16_t mod = uint16_t(key.mod & ~(KMOD_CTRL | KMOD_ALT | KMOD_NUM | KMOD_CAPS));
    // Which Ctrl or Alt key was down the server does not say: the left one
    // stands for either where SDL's own bits name neither.
    if (state.ctrl) mod |= (key.mod & KMOD_CTRL) != 0 ? (key.mod & KMOD_CTRL) : KMOD_LCTRL;
    if (state.alt) mod |= (key.mod & KMOD_ALT) != 0 ? (key.mod & KMOD_ALT) : KMOD_LALT;
    if (state.numLock) mod |= KMOD_NUM;
    if (state.capsLock) mod |= KMOD_CAPS;
    key.mod = mod;
    return key;
}
