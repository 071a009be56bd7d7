"""The end of a run as the user meets it: after "n" the farewell block and
"Press any key to continue" on row 30 over the dialogue's last lines; keys
typed during the farewell, modifier keys alone and the key after Pause do not
end the wait; a letter does, with exit code 0 and promptly; and closing the
window ends the run with exit code 0 at the end prompt and at the dialogue's
prompts, printing nothing more.
"""

import os
import signal
import time
import unittest

import harness
from console_keys import (AGAIN_PROMPT, FIRST_LINE_HEADING, LINE_PROMPT, NUMBER_PROMPT,
                          PRESS_ANY_KEY, QUIET_PERIOD, ConsoleTestCase, answer, num_lock_is_on,
                          run_pass, screens_until_exit, showing_end_prompt,
                          still_running_after, wait_for_prompt, xdotool)

# The keypad's keys that are navigation keys under Shift with Num Lock on
# (X sends KP_End for Shift+keypad 1 then, as a PC gives End).
KEYPAD_NAVIGATION = ["KP_7", "KP_8", "KP_9", "KP_4", "KP_6", "KP_1", "KP_2", "KP_3", "KP_0",
                     "KP_Decimal"]

# A letter ends the run within a few timing passes of 16 ms: about 50 ms on
# an idle machine. Shared cores stretch every one of the sleeps on the way
# (key poll, timing pass, shutdown wait, exit); with two busy processes
# beside the tests it took up to 1.2 s. The limit still catches a wait that
# misses the key or a shutdown that hangs on a long timer.
EXIT_AFTER_KEY_LIMIT = harness.scaled(1.5)


class EndOfRunTest(ConsoleTestCase):
    def start_at_end_prompt(self):
        program = self.start()
        question = run_pass(program, 1, "A", "B")
        answer(program, "n")
        end = harness.wait_for_screen(program, showing_end_prompt,
                                      description="the end-of-run prompt")
        return program, question, end

    def assert_ends_promptly_on_letter(self, program):
        harness.press_keys(program.window, "q")
        sent = time.monotonic()
        code = harness.wait_for_exit(program, 5)
        ended = time.monotonic()
        self.assertEqual(code, 0)
        self.assertLess(ended - sent, EXIT_AFTER_KEY_LIMIT)

    def test_prompt_on_row_30_over_the_dialogue_and_modifiers_do_not_end_it(self):
        program, question, end = self.start_at_end_prompt()
        harness.screenshot(program.window, "end_of_run_prompt")
        # The farewell block scrolled rows 1-29 by six: the question, now
        # answered, stands on row 21 with the pass above it unchanged.
        self.assertEqual(end.rows[:20], question.rows[6:26])
        self.assertEqual(end.row(21), AGAIN_PROMPT + "n")
        self.assertTrue(end.row(27).startswith(".:. ") and end.row(27).endswith(" .:."),
                        end.text())
        self.assertEqual(end.rows[29], PRESS_ANY_KEY.ljust(80))
        self.assertEqual(end.unknown_cells, [])

        harness.press_keys(program.window, "shift", "ctrl", "alt", "Shift_R", "Control_R",
                           "Alt_R")
        self.assertTrue(still_running_after(program, QUIET_PERIOD),
                        "a modifier key alone ended the wait")
        self.assertEqual(harness.read_screen(program.window).rows, end.rows)
        self.assert_ends_promptly_on_letter(program)

    def test_keys_typed_during_the_farewell_are_discarded(self):
        program = self.start()
        run_pass(program, 1, "A", "B")
        # The keys are typed while the process is stopped, so that they all
        # wait in the key queue when it goes on: the line input takes "n" and
        # Enter and the farewell is printed while the letters still wait.
        # (The program takes a key within microseconds, faster than any
        # burst of typing could follow it.)
        harness.focus_window(program.window)
        os.kill(program.pid, signal.SIGSTOP)
        try:
            harness.press_keys(program.window, "n", "Return", "a", "b", "c", delay_ms=0)
            time.sleep(0.2)
        finally:
            os.kill(program.pid, signal.SIGCONT)
        harness.wait_for_screen(program, showing_end_prompt,
                                description="the end-of-run prompt")
        self.assertTrue(still_running_after(program, QUIET_PERIOD),
                        "a key typed before the prompt ended the wait")
        self.assert_ends_promptly_on_letter(program)

    def test_pause_then_the_first_letter_only_ends_the_pause(self):
        program, _, _ = self.start_at_end_prompt()
        harness.press_keys(program.window, "Pause", "a")
        self.assertTrue(still_running_after(program, QUIET_PERIOD),
                        "the letter after Pause ended the wait")
        self.assert_ends_promptly_on_letter(program)

    def press_with_shift(self, program, keys):
        """Holds Shift over the keypad keys: with Num Lock on, X gives each
        its navigation keysym."""
        harness.focus_window(program.window)
        xdotool("keydown", "shift")
        try:
            xdotool("key", "--delay", "40", *keys)
        finally:
            xdotool("keyup", "shift")

    def test_shift_keypad_with_num_lock_on_is_navigation_at_both_ends(self):
        if not num_lock_is_on():
            xdotool("key", "Num_Lock")
        self.assertTrue(num_lock_is_on())
        program = self.start()
        run_pass(program, 1, "A", "B")
        # The go-again line ignores navigation keys: no digit is typed.
        self.press_with_shift(program, KEYPAD_NAVIGATION)
        self.assertTrue(still_running_after(program, QUIET_PERIOD))
        wait_for_prompt(program, AGAIN_PROMPT)
        answer(program, "n")
        harness.wait_for_screen(program, showing_end_prompt, description="the end prompt")
        self.assertTrue(num_lock_is_on())
        # Shift+keypad 5 is no key; every navigation key ends the wait as
        # End does (one run ends on the first of them).
        self.press_with_shift(program, ["KP_5"])
        self.assertTrue(still_running_after(program, QUIET_PERIOD),
                        "Shift+keypad 5 ended the wait")
        self.press_with_shift(program, ["KP_1"])
        self.assertEqual(harness.wait_for_exit(program, 5), 0)
        for key in ("KP_Decimal", "KP_8"):
            with self.subTest(key):
                program, _, _ = self.start_at_end_prompt()
                self.press_with_shift(program, [key])
                self.assertEqual(harness.wait_for_exit(program, 5), 0)

    def test_close_ends_the_run_with_zero_and_prints_nothing_more(self):
        def at_number_prompt():
            program = self.start()
            return program, wait_for_prompt(program, NUMBER_PROMPT)

        def at_name_prompt():
            program = self.start()
            wait_for_prompt(program, NUMBER_PROMPT)
            answer(program, "3")
            wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
            harness.type_text(program.window, "AB")
            return program, wait_for_prompt(program, LINE_PROMPT, "AB", FIRST_LINE_HEADING)

        def at_end_prompt():
            program, _, end = self.start_at_end_prompt()
            return program, end

        for name, reach in (("program number", at_number_prompt),
                            ("first line", at_name_prompt),
                            ("end of run", at_end_prompt)):
            with self.subTest(name):
                program, before = reach()
                harness.close_window(program.window)
                seen = screens_until_exit(program)
                self.assertEqual(harness.wait_for_exit(program, 5), 0)
                for rows in seen:
                    self.assertEqual(rows, before.rows, "printed after the close")


if __name__ == "__main__":
    unittest.main()
