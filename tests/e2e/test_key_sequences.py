"""The sequences of tests/keys/sequences.json typed into the real window as
XTEST key events: German characters under Ctrl and Alt at their Shift and
Caps Lock level, bursts of Ctrl and Alt chords that the window reads in one
go, and chords that are no key at "Press any key to continue" (keypad 5 on
the navigation pad, German Ctrl+Shift chords). Also a held key, which
repeats as further presses.

A burst is typed while the program is stopped (SIGSTOP), so that it reads
the whole burst at once, as it does when it falls behind on a busy machine:
the release of Ctrl and its next press then sit in what it has read, within
the same millisecond.
"""

import os
import signal
import subprocess
import time
import unittest

from Xlib import X
from Xlib.ext import xtest

import harness
import key_sequences
from console_keys import (AGAIN_PROMPT, FIRST_LINE_HEADING, LINE_PROMPT, NUMBER_PROMPT,
                          QUIET_PERIOD, SECOND_LINE_HEADING, ConsoleTestCase, answer,
                          num_lock_is_on, run_pass, showing_end_prompt, still_running_after,
                          wait_for_prompt, xdotool)

SEQUENCES = key_sequences.load()
CAPS_LOCK_LED = 0x1  # bit of the core keyboard's LED mask under Xvfb's keymap


def set_layout(layout):
    subprocess.run(["setxkbmap", layout], check=True, timeout=30)


def caps_lock_is_on():
    return bool(harness.x_display().get_keyboard_control().led_mask & CAPS_LOCK_LED)


class KeySequencesTest(ConsoleTestCase):
    def setUp(self):
        super().setUp()
        if num_lock_is_on():
            xdotool("key", "Num_Lock")
        self.addCleanup(self.locks_off)

    def locks_off(self):
        for key, on in (("Caps_Lock", caps_lock_is_on), ("Num_Lock", num_lock_is_on)):
            if on():
                xdotool("key", key)

    def start_in_layout(self, layout):
        set_layout(layout)
        self.addCleanup(set_layout, "us")
        return self.start(env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))

    def start_at_first_line(self):
        """The program on the US layout, at the first name line's prompt."""
        program = self.start_in_layout("us")
        wait_for_prompt(program, NUMBER_PROMPT)
        answer(program, "1")
        wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
        return program

    def lock_keys(self, case):
        """The lock keys that turn the case's lock states on."""
        return (["Num_Lock"] if case.get("num_lock") else []) + \
               (["Caps_Lock"] if case.get("caps_lock") else [])

    def test_name_line_sequences(self):
        for case in SEQUENCES["name_line"]:
            with self.subTest(case["name"]):
                self.locks_off()
                program = self.start_in_layout(case["layout"])
                wait_for_prompt(program, NUMBER_PROMPT)
                answer(program, "1")
                wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
                answer(program, "A")
                wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)
                locks = self.lock_keys(case)
                key_sequences.type_chords(
                    program.window, ["shift+b"] + locks + case["keys"] + locks + ["shift+c"])
                wait_for_prompt(program, LINE_PROMPT, case["echo"], SECOND_LINE_HEADING)
                harness.press_keys(program.window, "Return")
                screen = wait_for_prompt(program, AGAIN_PROMPT)
                self.assertIn("F0 77 01 00 00 00 00 00 00 00 %s 75 F7" % case["codes"],
                              screen.text())
                harness.stop_program(program)

    def test_bursts_read_in_one_go_keep_every_release(self):
        program = self.start_at_first_line()
        display = harness.x_display()
        for burst in SEQUENCES["bursts"]:
            # Each round needs a Ctrl release and the next Ctrl press within
            # 2 ms of server time to meet the fault; a few rounds make that
            # all but certain.
            for round_number in range(3):
                with self.subTest(burst["name"], round=round_number):
                    harness.focus_window(program.window)
                    os.kill(program.pid, signal.SIGSTOP)
                    os.waitpid(program.pid, os.WUNTRACED)
                    try:
                        key_sequences.send(display, burst["keys"])
                    finally:
                        os.kill(program.pid, signal.SIGCONT)
                    try:
                        wait_for_prompt(program, LINE_PROMPT, burst["echo"], FIRST_LINE_HEADING,
                                        timeout=5)
                    finally:
                        harness.press_keys(program.window, *["BackSpace"] * 8)
                        wait_for_prompt(program, LINE_PROMPT, "", FIRST_LINE_HEADING)

    def test_a_held_key_repeats_as_further_presses(self):
        program = self.start_at_first_line()
        display = harness.x_display()
        display.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOn)
        harness.focus_window(program.window)
        x_key = key_sequences.keycode(display, "x")
        xtest.fake_input(display, X.KeyPress, x_key)
        display.sync()
        try:
            harness.wait_for_screen(
                program, lambda screen: screen.row(12).startswith(LINE_PROMPT + "xxx"),
                description="x repeated while held")
        finally:
            xtest.fake_input(display, X.KeyRelease, x_key)
            display.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
            display.sync()
        # Released: the repeats stop, and the next key follows them.
        harness.press_keys(program.window, "y")
        screen = harness.wait_for_screen(program, lambda s: s.row(12).endswith("y"),
                                         description="y after the x's")
        typed = screen.row(12)[len(LINE_PROMPT):]
        self.assertRegex(typed, r"^x{3,}y$")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(harness.read_screen(program.window).row(12), screen.row(12))

    def test_chords_that_are_no_key_leave_the_end_prompt_waiting(self):
        for case in SEQUENCES["end_prompt_nothing"]:
            with self.subTest(case["name"]):
                self.locks_off()
                program = self.start_in_layout(case["layout"])
                run_pass(program, 1, "A", "")
                answer(program, "N")
                harness.wait_for_screen(program, showing_end_prompt,
                                        description="the end prompt")
                # The wait first discards what was typed before its prompt.
                time.sleep(QUIET_PERIOD)
                locks = self.lock_keys(case)
                key_sequences.type_chords(program.window, locks + case["keys"] + locks)
                self.assertTrue(still_running_after(program, QUIET_PERIOD),
                                "a chord that is no key ended the run")
                key_sequences.type_chords(program.window, ["shift+Tab"])
                self.assertEqual(harness.wait_for_exit(program, 5), 0)


if __name__ == "__main__":
    unittest.main()
