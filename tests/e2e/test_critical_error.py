"""The critical error report when memory runs out: one page copy of the line
input is made to fail (alloc_fail_shim, preloaded, fails the N-th malloc of a
640 x 480 page's 307200 bytes); the program then shows a message window
titled "Critical Error #16" or "#17" over its own still open window, writes
the same report to standard error, and once the message is dismissed exits
with code 70, leaving nothing running. An arithmetic fault (SIGFPE) is
reported the same way, titled "Critical Error". Standard error on a pipe that
nobody reads any more changes nothing but the lost line: the window still
shows and the exit code is still 70.

Each readLine makes two such copies, the input snapshot (#16) and then the
scratch page (#17); the pages themselves are made with calloc, which the shim
does not count. With every later malloc
failing as well, the report still shows: it was prepared at start and
allocates nothing.
"""

import os
import signal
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
            # failing call, caption, keys before the failing readLine, dismissal,
            # whether every later malloc fails too (the report allocates nothing)
            (1, "Critical Error #16", None, "Return", False),
            (2, "Critical Error #17", None, "close", False),
            (3, "Critical Error #16", "1", "Return", False),  # at the first-line prompt
            (3, "Critical Error #16", "1", "Return", True),
        )
        for failing_call, caption, number, dismissal, exhausted in cases:
            with self.subTest(caption, failing_call=failing_call, exhausted=exhausted):
                environment = dict(os.environ, LD_PRELOAD=SHIM, ALLOC_FAIL_LOG="1",
                                   ALLOC_FAIL_AT=str(failing_call))
                if exhausted:
                    environment["ALLOC_FAIL_REST"] = "1"
                program = self.start(env=environment, stderr=subprocess.PIPE)
                if number is not None:
                    wait_for_prompt(program, NUMBER_PROMPT)
                    answer(program, number)

                message = harness.window_when_shown(caption)
                if message is None:
                    harness.stop_program(program)
                    self.fail("no message window titled %r; standard error:\n%s"
                              % (caption, read_errors(program)))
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


    def test_standard_error_on_a_closed_pipe_does_not_stop_the_report(self):
        # The third page copy fails, at the first-line prompt: after the pipe
        # has lost its reader.
        environment = dict(os.environ, LD_PRELOAD=SHIM, ALLOC_FAIL_AT="3")
        program = self.start(env=environment, stderr=subprocess.PIPE)
        wait_for_prompt(program, NUMBER_PROMPT)
        program.process.stderr.close()
        answer(program, "1")
        report_and_dismiss(self, program, "Critical Error #16")


class ArithmeticFaultTest(ConsoleTestCase):
    def test_fault_reports_and_exits_with_70(self):
        for stderr_open in (True, False):
            with self.subTest(stderr_open=stderr_open):
                program = self.start(stderr=subprocess.PIPE)
                if not stderr_open:
                    program.process.stderr.close()
                # The handler is in place once the dialogue runs.
                wait_for_prompt(program, NUMBER_PROMPT)
                os.kill(program.pid, signal.SIGFPE)
                report_and_dismiss(self, program, "Critical Error")
                if stderr_open:
                    # One line; a sanitizer build's helper may add its own
                    # summary after it.
                    errors = read_errors(program)
                    self.assertEqual(errors.splitlines()[0], "Critical Error: Division by zero")
                    self.assertEqual(errors.count("Critical Error"), 1, errors)


def report_and_dismiss(test, program, caption):
    """The message window over the program's own, then exit code 70 once it
    is dismissed, and nothing left running."""
    message = harness.window_when_shown(caption)
    if message is None:
        harness.stop_program(program)
        test.fail("no message window titled %r (exit code %r)"
                  % (caption, program.process.returncode))
    test.assertIsNone(program.process.poll())
    harness.press_keys(message, "Return")
    test.assertEqual(harness.wait_for_exit(program, 5), CRITICAL_ERROR_EXIT)
    test.assertTrue(wait_until(lambda: not harness.our_processes(), timeout=3),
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
