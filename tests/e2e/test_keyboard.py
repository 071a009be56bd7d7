"""Keys typed on the real keyboard path (XTEST events through openbox and
the window's key routing) reach the naming dialogue as the console translates them: letters,
Shift and Ctrl with letters; Alt combinations, arrows, function and editing
keys dropped by the line input; Pause holding back the next key; Ctrl+Break
ending the run; and a start with Ctrl held and Num Lock on, which starts the
program suspended.

The first-line prompt shows every accepted byte as its code-page-437 glyph
(the harness decodes glyphs 1..31 as the control characters of those codes),
and the SYSEX text then shows each byte's code.
"""

import unittest

import harness
from console_keys import (AGAIN_PROMPT, FIRST_LINE_HEADING, LINE_PROMPT, NUMBER_PROMPT,
                          QUIET_PERIOD, SECOND_LINE_HEADING, ConsoleTestCase, answer,
                          num_lock_is_on, still_running_after, wait_for_prompt, xdotool)

BANNER_FIRST_ROW = "   .:. Kestrune .:."


class KeyboardTest(ConsoleTestCase):
    def start_at_first_line(self):
        program = self.start()
        wait_for_prompt(program, NUMBER_PROMPT)
        answer(program, "1")
        wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
        return program

    def test_keys_reach_the_line_as_translated(self):
        program = self.start_at_first_line()
        harness.press_keys(
            program.window,
            "a", "shift+b", "ctrl+a",                       # a, B, byte 1
            "alt+c", "alt+Return",                          # extended / swallowed
            "Left", "Right", "Up", "Down", "Home", "End", "Prior", "Next",
            "Insert", "Delete", "F1", "F5", "F10", "F11", "F12", "shift+F2",
            "shift+1", "ctrl+e", "d")                       # !, byte 5, d
        typed = "aB\x01!\x05d"
        screen = wait_for_prompt(program, LINE_PROMPT, typed, FIRST_LINE_HEADING)
        self.assertEqual(screen.unknown_cells, [])
        # Enter, then an empty second line: the SYSEX text holds the first
        # line's codes unfilled, one per byte: a 01, B 02, bytes 1 and 5 and
        # "!" 00, d 04.
        harness.press_keys(program.window, "Return")
        wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)
        harness.press_keys(program.window, "Return")
        screen = wait_for_prompt(program, AGAIN_PROMPT)
        self.assertIn("F0 77 01 02 00 00 00 04 75 F7 F0 7B F7", screen.rows[19])

    def test_program_number_prompt_refuses_keys_that_are_no_number(self):
        program = self.start()
        wait_for_prompt(program, NUMBER_PROMPT)
        harness.press_keys(program.window, "x", "ctrl+a", "space", "alt+1", "F3", "Left",
                           "minus", "1", "2", "period", "7")
        wait_for_prompt(program, NUMBER_PROMPT, "-127")

    def test_pause_swallows_the_next_key_only(self):
        program = self.start_at_first_line()
        harness.press_keys(program.window, "Pause", "x", "y", "z")
        screen = wait_for_prompt(program, LINE_PROMPT, "yz", FIRST_LINE_HEADING)
        self.assertEqual(screen.row(12), LINE_PROMPT + "yz")

    def test_ctrl_break_ends_the_run_at_a_prompt(self):
        for where in ("program number", "first line"):
            with self.subTest(where):
                if where == "program number":
                    program = self.start()
                    wait_for_prompt(program, NUMBER_PROMPT)
                    harness.type_text(program.window, "12")
                    wait_for_prompt(program, NUMBER_PROMPT, "12")
                else:
                    program = self.start_at_first_line()
                harness.press_break(program.window)
                self.assertEqual(harness.wait_for_exit(program, 5), 0)

    def test_a_pause_right_after_a_ctrl_chord_is_no_break(self):
        # At full speed the Pause's press comes right behind Ctrl's release:
        # the Ctrl state that decides it is the one that came with it. Each
        # round types byte 1, pauses and ends the pause with the blank.
        program = self.start_at_first_line()
        harness.press_keys(program.window, *(["ctrl+a", "Pause", "space"] * 100), delay_ms=0)
        self.assertTrue(still_running_after(program, QUIET_PERIOD), "a Pause was taken as Break")
        harness.wait_for_screen(program, lambda screen: screen.text().count("\x01") == 100,
                                description="100 bytes 1 on the line, wrapped")
        harness.press_keys(program.window, "ctrl+a", "ctrl+Pause", delay_ms=0)
        self.assertEqual(harness.wait_for_exit(program, 5), 0, "Ctrl+Pause was missed")

    def test_start_with_ctrl_held_and_num_lock_on_is_suspended(self):
        if not num_lock_is_on():
            xdotool("key", "Num_Lock")
        self.assertTrue(num_lock_is_on(), "Num Lock did not go on")
        xdotool("keydown", "ctrl")
        program = self.start()
        # Held: the dialogue stops after its first statement and the picture
        # is not renewed, so the banner does not come while no key is
        # pressed; releasing Ctrl is no key-down.
        harness.wait_for_screen(program, lambda screen: True, description="a first picture")
        xdotool("keyup", "ctrl")
        self.assertTrue(still_running_after(program, QUIET_PERIOD))
        screen = harness.read_screen(program.window)
        self.assertNotEqual(screen.row(1), BANNER_FIRST_ROW, "\n" + screen.text())
        # The first key only resumes the dialogue: a digit taken as input
        # would stand before the 7 typed after it.
        held = screen.rows
        harness.press_keys(program.window, "5")
        harness.wait_for_screen(program, lambda screen: screen.rows != held,
                                description="a new picture after the key")
        # The 7 comes in a later picture than the banner: the first picture
        # after the pause may be drawn at the window's former height.
        harness.press_keys(program.window, "7")
        screen = wait_for_prompt(program, NUMBER_PROMPT, "7")
        self.assertEqual(screen.row(1), BANNER_FIRST_ROW)


if __name__ == "__main__":
    unittest.main()
