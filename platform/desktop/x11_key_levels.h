// What the X server's keymap says of a key press, beside SDL's key events:
// the modifier bits of Alt, the character a key types with Ctrl and Alt
// taken out of its state, and the server's detectable auto-repeat, which
// makes every key release the window sees a real one. Main thread only, on
// the window's own connection.
#pragma once

#include <cstdint>

struct _XDisplay;
union _XEvent;

// The modifier bits that Alt sets in a key event's state: those of the
// keymap's Alt and Meta keys (Mod1 where it names none). AltGr, a shift of
// the layout, is not among them.
unsigned int altModifierBits(_XDisplay* display);

// The Unicode character of a KeyPress (event->xkey) as the key would type it
// without Ctrl and without the Alt bits given: the keymap's keysym for the
// key at the level and group its state selects, in upper case where Caps
// Lock is on and the key's type leaves it alone (as X's own text does). 0
// for a keysym without a character (a dead key, keypad 5 without Num Lock)
// and for a key the keymap does not know.
uint32_t characterWithoutCtrlAlt(_XDisplay* display, const _XEvent& event, unsigned int altBits);

// Asks the server for detectable auto-repeat on this connection: a key held
// down then sends further KeyPress events and no KeyRelease until it is let
// go. Returns whether the server does so.
bool askForRealReleasesOnly(_XDisplay* display);
