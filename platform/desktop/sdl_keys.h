// How SDL's key events become the console's key codes (the language of
// console/keyboard/key_events.h). One table names the keys without a
// character by their scancode: F1..F12, the arrows and editing keys, the
// modifiers, the keypad's navigation keys (while Num Lock is off, or Shift
// is held while it is on; keypad 5 is then no key at all), Pause and
// Ctrl+Pause as KEY_PAUSE and KEY_BREAK, and Backspace, Tab, Enter, Esc and
// Delete. Every other key is the character it types without Ctrl and Alt:
// the text SDL composed for it (Shift, dead keys and the layout applied),
// or, under Ctrl or Alt, the character the X server's keymap gives the key
// at the level that Shift, Caps Lock and the layout's group select. A key-up
// repeats whatever code its key-down reported, so no key stays in KeysDown.
// Main thread only; no SDL call is made here, so a test can feed events.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>

#include "platform/platform.h"

// What a key-down reported (0: nothing), kept for the key's release, and
// whether the key was held when the program started and counted then.
struct HeldKey {
    int32_t code = 0;
    bool heldAtStart = false;
};

struct KeyRouting {
    // The layout puts AltGr (a third-level shift) on the right Alt key: that
    // key then types characters and is no Alt key of the console.
    bool altGrLayout = false;
    HeldKey held[SDL_NUM_SCANCODES];
};

// What the X server says of a key press: the modifier state that came with
// the event itself (XKeyEvent.state), and what the key types in it. SDL's
// modifier bits can differ: Num Lock reads off under XWayland when the
// window got the focus first with Num Lock on, and Ctrl or Alt stays on
// after a release SDL took for an auto-repeat; so the server's state decides.
struct ServerKeyState {
    bool ctrl = false;
    // Alt as the console counts it: not the AltGr of a layout that has one.
    bool alt = false;
    bool numLock = false;
    bool capsLock = false;
    // The Unicode character of the keysym the keymap gives the key in that
    // state with Ctrl and Alt taken out (Shift, Caps Lock, AltGr and the
    // group applied); 0 for a keysym without one, such as a dead key's.
    uint32_t character = 0;
};
// The key with its Ctrl, Alt, Num Lock and Caps Lock bits replaced by the
// server's state for that event.
SDL_Keysym withServerState(SDL_Keysym key, const ServerKeyState& state);

// A key-down. followingText is the text SDL delivered right after it for the
// same key (nullptr when none came: a dead key, or a key without text).
// repeat is SDL's flag of a key-down repeated while the key is held. server
// is what the X server sent with the key (nullptr where the window saw no
// KeyPress for it, as for the key-downs SDL makes when the focus comes): its
// modifier state replaces SDL's bits, and its character is the key's under
// Ctrl and Alt.
void routeKeyDown(KeyRouting& routing, const SDL_Keysym& key, bool repeat,
                  const char* followingText, const ServerKeyState* server);
// The modifier keys that were held when the program started, which the
// console already counts as down: SDL reports them again as key-downs when
// the window first gets the focus, and those are no new presses.
void markHeldAtStart(KeyRouting& routing, const HeldModifiers& held);
void routeKeyUp(KeyRouting& routing, const SDL_Keysym& key);
// Text that came without a key-down of its own (an input method's result).
void routeText(const char* text);
// The lock states as the X server's keyboard state gives them.
void routeLockStates(const LockStates& locks);
