"""Keys that X11 folds or hides, typed into the real window as a user types
them: each reaches the dialogue as the key actually pressed, translated by
the console's table. A name line typed as B, the key, C shows on its prompt
and in the SYSEX text what the key added (nothing, or one byte); at "Press
any key to continue" a key either ends the run or does not. Also the order
of fast keys around Pause, Alt left behind by Alt+Tab or by a release under
Shift, and a German layout's own characters, dead keys and AltGr.

One program run serves many cases: each pass answers program 1 and first
line A, then the second line under test, and says Y to go again.
"""

import os
import subprocess
import time
import unittest

from Xlib import X

import harness
from console_keys import (AGAIN_PROMPT, FIRST_LINE_HEADING, LINE_PROMPT, NUMBER_PROMPT,
                          QUIET_PERIOD, SECOND_LINE_HEADING, ConsoleTestCase, answer,
                          num_lock_is_on, showing_end_prompt, still_running_after,
                          wait_for_prompt, xdotool)

RESULT_HEADING = "SYSEX String:"


def sysex_for(second_line_codes):
    """The SYSEX text of program 1, first line A and a second line with
    these codes."""
    return "F0 77 01 00 00 00 00 00 00 00 %s 75 F7 F0 7B 00 00 F7" % second_line_codes


# (what is typed, xdotool keys between B and C, the line's echo, its codes)
SECOND_LINE_CASES = [
    ("Ctrl+2 (extended key 3, dropped)", ["ctrl+2"], "BC", "02 03"),
    ("Ctrl+` (nothing)", ["ctrl+grave"], "BC", "02 03"),
    ("Ctrl+3 (nothing)", ["ctrl+3"], "BC", "02 03"),
    ("Ctrl+4 (nothing)", ["ctrl+4"], "BC", "02 03"),
    ("Ctrl+/ (nothing)", ["ctrl+slash"], "BC", "02 03"),
    ("Ctrl+Tab (extended key 0x94, dropped)", ["ctrl+Tab"], "BC", "02 03"),
    ("Ctrl+Enter (10, ignored)", ["ctrl+Return"], "BC", "02 03"),
    ("Ctrl+keypad Enter (10, ignored)", ["ctrl+KP_Enter"], "BC", "02 03"),
    ("Ctrl+Backspace (127, added)", ["ctrl+BackSpace"], "B\x7fC", "02 00 03"),
    ("Shift+Tab (extended key 15, dropped)", ["shift+Tab"], "BC", "02 03"),
    ("keypad Delete, Num Lock off (Delete, dropped)", ["KP_Delete"], "BC", "02 03"),
    ("Ctrl+H (Backspace)", ["ctrl+h"], "C", "03"),
    # Keys the window names by their own codes: each is an extended key,
    # which the line drops, or a letter under the modifier key named.
    ("Delete (extended key 0x53, dropped)", ["Delete"], "BC", "02 03"),
    ("Ctrl+Delete (extended key 0x93, dropped)", ["ctrl+Delete"], "BC", "02 03"),
    ("F5 and Alt+F12 (dropped)", ["F5", "alt+F12"], "BC", "02 03"),
    ("Home, End, Insert and the arrows (dropped)",
     ["Home", "End", "Insert", "Left", "Up", "Right", "Down", "Prior", "Next"], "BC", "02 03"),
    ("keypad navigation, Num Lock off (dropped)",
     ["KP_Home", "KP_Up", "KP_Prior", "KP_Left", "KP_Begin", "KP_Right", "KP_End", "KP_Down",
      "KP_Next", "KP_Insert"], "BC", "02 03"),
    ("right Shift+d", ["Shift_R+d"], "BDC", "02 04 03"),
    ("right Ctrl+Backspace (127, added)", ["Control_R+BackSpace"], "B\x7fC", "02 00 03"),
    ("right Alt+d (extended key 32, dropped)", ["Alt_R+d"], "BC", "02 03"),
]


class KeyRoutingTest(ConsoleTestCase):
    def setUp(self):
        super().setUp()
        if num_lock_is_on():
            xdotool("key", "Num_Lock")
        self.assertFalse(num_lock_is_on())

    def start_utf8(self):
        """The program under a UTF-8 locale, which SDL's composed text needs."""
        return self.start(env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))

    # -- one pass of the dialogue --------------------------------------------

    def reach_second_line(self, program):
        wait_for_prompt(program, NUMBER_PROMPT)
        answer(program, "1")
        wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
        answer(program, "A")
        wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)

    def end_second_line(self, program, echoed):
        """Waits for the echo, presses Enter, returns the SYSEX text shown."""
        wait_for_prompt(program, LINE_PROMPT, echoed, SECOND_LINE_HEADING)
        harness.press_keys(program.window, "Return")
        screen = wait_for_prompt(program, AGAIN_PROMPT)
        headings = [number for number, row in enumerate(screen.rows)
                    if row.rstrip() == RESULT_HEADING]
        self.assertTrue(headings, screen.text())
        return screen.rows[headings[-1] + 1].rstrip()

    def wait_at_end_prompt(self, program):
        answer(program, "N")
        harness.wait_for_screen(program, showing_end_prompt, description="the end prompt")
        # The wait first discards what was typed before its prompt: a key is
        # to come after that.
        time.sleep(QUIET_PERIOD)

    def other_window(self):
        """A second top-level window to move the focus to."""
        x_display = harness.x_display()
        screen = x_display.screen()
        window = screen.root.create_window(
            0, 0, 200, 100, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=screen.white_pixel)
        window.set_wm_name("Elsewhere")
        window.map()
        x_display.sync()
        return harness.wait_for_window("Elsewhere")

    # -- the cases -----------------------------------------------------------

    def run_cases(self, cases):
        """Runs each (name, steps) case as a subtest on one program run;
        after a failed case the next starts on a new run. Returns the
        program, still running, or None when the last case failed."""
        program = None
        for name, steps in cases:
            if program is None:
                program = self.start_utf8()
            passed = False
            with self.subTest(name):
                steps(program)
                passed = True
            if not passed:
                harness.stop_program(program)
                program = None
        return program

    def second_line_case(self, keys, echoed, codes):
        def steps(program):
            self.reach_second_line(program)
            harness.press_keys(program.window, "shift+b", *keys, "shift+c")
            self.assertEqual(self.end_second_line(program, echoed), sysex_for(codes))
            answer(program, "Y")
        return steps

    def fast_keys_around_pause(self, program):
        wait_for_prompt(program, NUMBER_PROMPT)
        answer(program, "1")
        wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
        for _ in range(3):
            harness.press_keys(program.window, "1", "2", "3", "Pause", "4", "5", delay_ms=0)
            wait_for_prompt(program, LINE_PROMPT, "1235", FIRST_LINE_HEADING)
            harness.press_keys(program.window, *["BackSpace"] * 4)
            wait_for_prompt(program, LINE_PROMPT, "", FIRST_LINE_HEADING)
        answer(program, "A")
        wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)
        harness.press_keys(program.window, "shift+b", "shift+c")
        self.assertEqual(self.end_second_line(program, "BC"), sysex_for("02 03"))
        answer(program, "Y")

    def alt_left_behind(self, program):
        elsewhere = self.other_window()
        self.reach_second_line(program)
        harness.press_keys(program.window, "shift+b")
        # Away with Alt held, Alt released in the other window, back.
        xdotool("keydown", "alt")
        xdotool("key", "Tab")
        harness.focus_window(elsewhere)
        xdotool("keyup", "alt")
        harness.focus_window(program.window)
        harness.press_keys(program.window, "shift+c")
        wait_for_prompt(program, LINE_PROMPT, "BC", SECOND_LINE_HEADING)
        # Away and back with Alt still held, released in the program.
        xdotool("keydown", "alt")
        harness.focus_window(elsewhere)
        harness.focus_window(program.window)
        xdotool("keyup", "alt")
        harness.press_keys(program.window, "shift+d")
        wait_for_prompt(program, LINE_PROMPT, "BCD", SECOND_LINE_HEADING)
        # Alt released while Shift is held.
        xdotool("keydown", "alt")
        xdotool("keydown", "shift")
        xdotool("keyup", "alt")
        xdotool("keyup", "shift")
        harness.press_keys(program.window, "shift+e")
        self.assertEqual(self.end_second_line(program, "BCDE"), sysex_for("02 03 04 05"))
        answer(program, "Y")

    def end_prompt_keys(self, program):
        """Keys the table gives nothing for leave the end prompt waiting;
        Shift+Tab is a key and ends the run."""
        wait_for_prompt(program, NUMBER_PROMPT)
        answer(program, "1")
        wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
        answer(program, "A")
        wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)
        answer(program, "")
        wait_for_prompt(program, AGAIN_PROMPT)
        self.wait_at_end_prompt(program)
        harness.press_keys(program.window, "ctrl+3", "ctrl+4", "ctrl+slash", "ctrl+grave")
        self.assertTrue(still_running_after(program, QUIET_PERIOD),
                        "a key without a translation ended the run")
        harness.press_keys(program.window, "shift+Tab")
        self.assertEqual(harness.wait_for_exit(program, 5), 0)

    def test_folded_and_hidden_keys_fast_pause_alt_and_the_end_prompt(self):
        cases = [(name, self.second_line_case(keys, echoed, codes))
                 for name, keys, echoed, codes in SECOND_LINE_CASES]
        cases += [
            ("fast 1 2 3 Pause 4 5, three times", self.fast_keys_around_pause),
            ("Alt left behind by Alt+Tab or by a release under Shift", self.alt_left_behind),
            ("Ctrl+3, Ctrl+4, Ctrl+/, Ctrl+` at the end prompt, then Shift+Tab",
             self.end_prompt_keys),
        ]
        self.run_cases(cases)

    def test_german_layout_characters_then_keypad_delete_at_the_end_prompt(self):
        set_layout("de")
        self.addCleanup(set_layout, "us")
        program = self.start_utf8()
        self.reach_second_line(program)
        # ä, a dead circumflex then e (ê), AltGr+q (@): each shows as its
        # code-page-437 glyph and has no code of its own.
        harness.press_keys(program.window, "shift+b", "adiaeresis", "dead_circumflex", "e",
                           "ISO_Level3_Shift+q", "shift+c")
        self.assertEqual(self.end_second_line(program, "Bäê@C"), sysex_for("02 00 00 00 03"))
        screen = harness.read_screen(program.window)
        self.assertEqual(screen.unknown_cells, [])

        # Keypad Delete with Num Lock off is the Delete key: a key.
        self.wait_at_end_prompt(program)
        harness.press_keys(program.window, "KP_Delete")
        self.assertEqual(harness.wait_for_exit(program, 5), 0)


def set_layout(layout):
    """Sets the keyboard layout of the test's (private) display."""
    subprocess.run(["setxkbmap", layout], check=True, timeout=30)


if __name__ == "__main__":
    unittest.main()
