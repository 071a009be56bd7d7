"""The critical error report when memory runs out: one page copy of the line
input is made to fail (alloc_fail_shim, preloaded, fails the N-th malloc of a
640 x 480 page's 307200 bytes); the program then shows a message window
titled "Critical Error #16" or "#17" over its own still open window, writes
the same report to standard error, and once the message is dismissed exits
with code 70, leaving nothing running.

Each readLine makes two such copies, the input snapshot (#16) and then the
scratch page (#17); the pages themselves and the frame builder's snapshot are
made with calloc, which the shim does not count.
"""

import os
import subprocess
import unittest

import harness
from console_keys import (NUMBER_PROMPT, ConsoleTestCase, answer, wait_for_prompt,
                          wait_until)

SHIM = os.environ.get("TARNVOX_ALLOC_FAIL_SHIM", "")
CRITICAL_ERROR_EXIT = 70


@unittest.skipUnless(SHIM and os.path.exists(SHIM),
                     "no allocation shim in this build (sanitizer builds have none)")
class CriticalErrorTest(ConsoleTestCase):
    def test_failed_page_copy_reports_and_exits_with_70(self):
        cases = (
            # failing call, caption, keys before the failing readLine, dismissal
            (1, "Critical Error #16", None, "Return"),
            (2, "Critical Error #17", None, "close"),
            (3, "Critical Error #16", "1", "Return"),  # at the first-line prompt
        )
        for failing_call, caption, number, dismissal in cases:
            with self.subTest(caption, failing_call=failing_call):
                environment = dict(os.environ, LD_PRELOAD=SHIM, ALLOC_FAIL_LOG="1",
                                   ALLOC_FAIL_AT=str(failing_call))
                program = self.start(env=environment, stderr=subprocess.PIPE)
                if number is not None:
                    wait_for_prompt(program, NUMBER_PROMPT)
                    answer(program, number)

                if not wait_until(lambda: harness.find_windows(caption), timeout=10):
                    harness.stop_program(program)
                    self.fail("no message window titled %r; standard error:\n%s"
                              % (caption, read_errors(program)))
                message = harness.find_windows(caption)[0]
                # The report waits for the user, with the console window open.
                self.assertIsNone(program.process.poll())
                self.assertTrue(harness.window_exists(program.window))
                harness.screenshot(message, "critical_error_%d" % failing_call)

                if dismissal == "Return":
                    harness.press_keys(message, "Return")
                else:
                    harness.close_window(message)
                self.assertEqual(harness.wait_for_exit(program, 5), CRITICAL_ERROR_EXIT)
                errors = read_errors(program)
                self.assertIn("call %d of watched size: failed" % failing_call, errors)
                self.assertIn(caption + ": Out of memory\n", errors)
                self.assertTrue(wait_until(lambda: not harness.our_processes(), timeout=3),
                                "still running: %r" % harness.our_processes())


def read_errors(program):
    """The program's standard error to its end (the message helper shares
    it, so a helper left running would hold it open)."""
    try:
        _, errors = program.process.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        return "(standard error still open)"
    return errors.decode("ascii", "replace")


if __name__ == "__main__":
    unittest.main()
