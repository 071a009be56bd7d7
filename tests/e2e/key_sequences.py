"""The key sequences that both front ends must give the same bytes for
(tests/keys/sequences.json, which says how to read it), and how to type
them on the X server: XTEST events for the very keys named, with nothing
added (xdotool presses Shift or AltGr itself to reach a keysym's level, and
keeps its own ideas of the lock states).
"""

import json
import os

from Xlib import X, XK
from Xlib.ext import xtest

import harness

MODIFIER_KEYSYMS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}


def load():
    path = os.path.join(harness.source_dir(), "tests", "keys", "sequences.json")
    with open(path, encoding="utf-8") as table:
        return json.load(table)


def keycode(display, name):
    """The key whose first level is the keysym of this name, in the keymap
    the server has now (a layout set since the connection opened included)."""
    keysym = XK.string_to_keysym(name)
    first = display.display.info.min_keycode
    count = display.display.info.max_keycode - first + 1
    for offset, keysyms in enumerate(display.get_keyboard_mapping(first, count)):
        if keysyms and keysyms[0] == keysym:
            return first + offset
    raise ValueError("no key has %s as its first level" % name)


def chord_events(display, chord):
    """(event type, keycode) of one chord such as 'ctrl+shift+udiaeresis'."""
    *modifiers, key = chord.split("+")
    held = [keycode(display, MODIFIER_KEYSYMS[modifier]) for modifier in modifiers]
    code = keycode(display, key)
    return ([(X.KeyPress, m) for m in held] + [(X.KeyPress, code), (X.KeyRelease, code)] +
            [(X.KeyRelease, m) for m in reversed(held)])


def send(display, chords):
    """Sends the chords' events in one batch: the server takes them in one go,
    within a millisecond or two."""
    events = [event for chord in chords for event in chord_events(display, chord)]
    for event_type, code in events:
        xtest.fake_input(display, event_type, code)
    display.sync()


def type_chords(window_id, chords):
    harness.focus_window(window_id)
    send(harness.x_display(), chords)
