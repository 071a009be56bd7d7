"""The SYSEX text on the CLIPBOARD selection as other programs read it: the
exact bytes under every text target, still there after the program has
ended; a second pass replacing the text and its server; another program's
copy taking over, after which nothing of ours is left running; and the
program's output captured to its end ($(...) style) not held open by the
server that outlives it.
"""

import subprocess
import unittest

import harness
from console_keys import (ConsoleTestCase, PRESS_ANY_KEY, answer, run_pass,
                          showing_end_prompt, wait_until)

PASS_1_A_B = b"F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"
PASS_5_HELLO_WORLD = b"F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7"
TARGETS = ["STRING", "TARGETS", "TEXT", "TIMESTAMP", "UTF8_STRING"]


class ClipboardTest(ConsoleTestCase):
    def end_run(self, program):
        answer(program, "n")
        harness.wait_for_screen(program, showing_end_prompt, description=PRESS_ANY_KEY)
        harness.press_keys(program.window, "q")
        self.assertEqual(harness.wait_for_exit(program, 5), 0)

    def assert_clipboard(self, expected):
        self.assertEqual(wait_until(lambda: harness.read_clipboard() == expected), True,
                         "clipboard holds %r" % harness.read_clipboard())

    def test_pass_text_is_on_the_clipboard_during_and_after_the_run(self):
        self.assertEqual(len(PASS_1_A_B), 53)
        program = self.start()
        run_pass(program, 1, "A", "B")
        # The copy is made before the question is printed.
        self.assertEqual(harness.read_clipboard(), PASS_1_A_B)
        self.assertEqual(sorted(harness.clipboard_targets()), TARGETS)
        self.end_run(program)
        for target in (None, "UTF8_STRING", "STRING", "TEXT"):
            with self.subTest(target=target):
                self.assertEqual(harness.read_clipboard(target), PASS_1_A_B)
        self.assertEqual(sorted(harness.clipboard_targets()), TARGETS)
        self.assertEqual(len(self.servers()), 1)

    def test_second_pass_replaces_the_text_and_its_server(self):
        program = self.start()
        run_pass(program, 1, "A", "B")
        first_servers = self.servers(program)
        self.assertEqual(len(first_servers), 1)
        answer(program, "y")
        run_pass(program, 5, "HELLO", "WORLD")
        self.assertEqual(harness.read_clipboard(), PASS_5_HELLO_WORLD)
        self.assertTrue(wait_until(lambda: len(self.servers(program)) == 1
                                   and self.servers(program) != first_servers),
                        "servers now %r, first %r" % (self.servers(program), first_servers))

    def test_another_programs_copy_takes_over_and_ours_ends(self):
        program = self.start()
        run_pass(program, 1, "A", "B")
        self.end_run(program)
        self.assertEqual(len(self.servers()), 1)
        other = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.extra_processes.append(other)
        other.stdin.write(b"another text")
        other.stdin.close()
        self.assertTrue(wait_until(lambda: not harness.our_processes()),
                        "still running: %r" % harness.our_processes())
        self.assertEqual(harness.read_clipboard(), b"another text")

    def test_captured_output_reaches_its_end_when_the_program_ends(self):
        # As $(tarnvox-naming 2>&1) runs it: output and errors into one pipe,
        # read until no writer is left.
        program = self.start(stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        run_pass(program, 1, "A", "B")
        self.end_run(program)
        try:
            program.process.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail("the captured output stayed open after the program ended")
        self.assertEqual(len(self.servers()), 1, "the clipboard server is gone")
        self.assertEqual(harness.read_clipboard(), PASS_1_A_B)


if __name__ == "__main__":
    unittest.main()
