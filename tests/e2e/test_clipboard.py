"""The SYSEX text on the CLIPBOARD and PRIMARY selections as other programs
read it: the exact bytes under every text target, still there after the
program has ended; a second pass replacing the text and its server; other
programs' copies taking over, after which nothing of ours is left running;
the program's output captured to its end ($(...) style) not held open by the
server that outlives it. A copy that fails (its helper missing, or the X
server held by another client past the program's wait) leaves the old text
on the clipboard, says so on the screen and in one line on standard error.
A helper that stops answering holds neither the dialogue, past its 2 s, nor
the end of the run: it is killed and reaped.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from Xlib import X, XK
from Xlib.ext import xtest

import harness
from console_keys import (AGAIN_PROMPT, ConsoleTestCase, FIRST_LINE_HEADING, LINE_PROMPT,
                          NUMBER_PROMPT, PRESS_ANY_KEY, SECOND_LINE_HEADING, answer, run_pass,
                          showing_end_prompt, wait_for_prompt, wait_until)

PASS_1_A_B = b"F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"
PASS_5_HELLO_WORLD = b"F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7"
TARGETS = ["MULTIPLE", "STRING", "TARGETS", "TEXT", "TIMESTAMP", "UTF8_STRING"]
SELECTIONS = ("clipboard", "primary")
FAILED_COPY = "The clipboard could not be set: copy the string from the screen."
NOT_ANSWERED = "the helper did not answer within 2 s (is the X server busy?)"
FAKE_HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "fake_clipboard_helper.py")
# Where fake_clipboard_helper.py stops answering.
STUCK_HELPERS = ("silent-before-ready", "silent-after-go")


class ClipboardTest(ConsoleTestCase):
    def end_run(self, program):
        answer(program, "n")
        harness.wait_for_screen(program, showing_end_prompt, description=PRESS_ANY_KEY)
        harness.press_keys(program.window, "q")
        self.assertEqual(harness.wait_for_exit(program, 5), 0)

    def assert_clipboard(self, expected):
        self.assertEqual(wait_until(lambda: harness.read_clipboard() == expected), True,
                         "clipboard holds %r" % harness.read_clipboard())

    def keep_old_text(self, text=b"old text"):
        """Another program's text on both selections, served until taken."""
        for selection in SELECTIONS:
            other = subprocess.Popen(["xclip", "-i", "-selection", selection, "-quiet"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            self.extra_processes.append(other)
            other.stdin.write(text)
            other.stdin.close()
            self.assertTrue(wait_until(
                lambda s=selection: harness.read_clipboard(selection=s) == text, timeout=10),
                "%s holds %r" % (selection, harness.read_clipboard(selection=selection)))

    def assert_failed_copy(self, program, cause):
        """The screen's failure line, the old text on both selections, and
        one line on standard error with the cause once the run has ended."""
        screen = harness.read_screen(program.window)
        self.assertIn(FAILED_COPY, [screen.row(row) for row in range(1, 30)], screen.text())
        for selection in SELECTIONS:
            self.assertEqual(harness.read_clipboard(selection=selection), b"old text", selection)
        self.end_run(program)
        errors = program.process.stderr.read().decode()
        program.process.stderr.close()
        self.assertEqual(errors, "tarnvox-naming: the clipboard was not set: %s\n" % cause)
        self.assertTrue(wait_until(lambda: not self.servers()), "a helper is left running")

    def test_pass_text_is_on_both_selections_during_and_after_the_run(self):
        self.assertEqual(len(PASS_1_A_B), 53)
        program = self.start()
        run_pass(program, 1, "A", "B")
        # The copy is made before the question is printed.
        for selection in SELECTIONS:
            self.assertEqual(harness.read_clipboard(selection=selection), PASS_1_A_B)
            self.assertEqual(sorted(harness.clipboard_targets(selection)), TARGETS)
        self.end_run(program)
        for selection in SELECTIONS:
            for target in (None, "UTF8_STRING", "STRING", "TEXT"):
                with self.subTest(selection=selection, target=target):
                    self.assertEqual(harness.read_clipboard(target, selection=selection),
                                     PASS_1_A_B)
            self.assertEqual(sorted(harness.clipboard_targets(selection)), TARGETS)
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

    def test_other_programs_copies_take_over_and_ours_ends(self):
        program = self.start()
        run_pass(program, 1, "A", "B")
        self.end_run(program)
        self.assertEqual(len(self.servers()), 1)
        # Our server keeps PRIMARY while it has it, and goes once both are taken.
        self.keep_old_text(b"another text")
        self.assertTrue(wait_until(lambda: not harness.our_processes()),
                        "still running: %r" % harness.our_processes())
        for selection in SELECTIONS:
            self.assertEqual(harness.read_clipboard(selection=selection), b"another text")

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


    def start_copy(self, fake_helper=None):
        """A copy of the program in a folder of its own, with no helper beside
        it or with fake_clipboard_helper.py stopping as `fake_helper` says.
        Returns the program and the fake helper's log."""
        folder = tempfile.mkdtemp(prefix="tarnvox-alone-")
        self.addCleanup(shutil.rmtree, folder, True)
        binary = os.path.join(folder, "tarnvox-naming")
        shutil.copy2(harness.binary_path(), binary)
        log = os.path.join(folder, "fake-helper.log")
        env = dict(os.environ, TARNVOX_FAKE_HELPER_LOG=log)
        if fake_helper:
            shutil.copy2(FAKE_HELPER, os.path.join(folder, "tarnvox-x11-helper"))
            env["TARNVOX_FAKE_HELPER"] = fake_helper
        process = subprocess.Popen([binary], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=env)
        program = harness.Program(process)
        self.programs.append(program)
        program.window = harness.wait_for_window("Untitled", program.pid, process=process)
        return program, log

    def type_pass_until_the_helper_waits(self, program, log):
        """Types a pass to its last Enter; returns the fake helper's process id
        once it waits, and the time of that Enter."""
        wait_for_prompt(program, NUMBER_PROMPT)
        answer(program, "1")
        wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
        answer(program, "A")
        wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)
        harness.type_text(program.window, "B")
        wait_for_prompt(program, LINE_PROMPT, "B", heading=SECOND_LINE_HEADING)
        entered = time.monotonic()  # before the key is sent: never late
        harness.press_keys(program.window, "Return")

        def logged():
            if not os.path.exists(log):
                return None
            with open(log) as text:
                line = text.read()
            return int(line) if line.endswith("\n") else None

        helper = wait_until(logged)
        self.assertTrue(helper, "the fake helper never came to wait")
        self.addCleanup(self.kill_if_running, helper)
        return helper, entered

    @staticmethod
    def kill_if_running(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def assertGone(self, pid):
        """Killed and reaped: not even a zombie is left."""
        self.assertFalse(os.path.exists("/proc/%d" % pid),
                         "the helper is still there: %s" % self.process_state(pid))

    @staticmethod
    def process_state(pid):
        try:
            with open("/proc/%d/stat" % pid) as stat:
                return stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return "gone"

    def test_a_copy_without_its_helper_fails_and_says_why(self):
        self.keep_old_text()
        program, _ = self.start_copy()
        run_pass(program, 1, "A", "B")
        self.assert_failed_copy(program, "its helper tarnvox-x11-helper was not found")

    def test_a_helper_that_stops_answering_fails_the_copy_after_its_2_s(self):
        causes = dict.fromkeys(STUCK_HELPERS, NOT_ANSWERED)
        # Its answer came, but it holds its server back: nothing is served.
        causes["stays-after-answer"] = "the helper did not let its server go"
        for fake_helper, cause in causes.items():
            with self.subTest(fake_helper):
                self.keep_old_text()
                program, log = self.start_copy(fake_helper)
                helper, entered = self.type_pass_until_the_helper_waits(program, log)
                wait_for_prompt(program, AGAIN_PROMPT)
                waited = time.monotonic() - entered
                self.assertGreaterEqual(waited, 2.0)
                self.assertLess(waited, harness.scaled(4.0))
                self.assertGone(helper)
                self.assert_failed_copy(program, cause)

    def test_a_close_or_break_ends_the_run_at_once_while_a_helper_waits(self):
        ways = {
            "close": harness.close_window,
            "Ctrl+Break": lambda window: (harness.press_break(window), time.monotonic())[1],
        }
        for fake_helper in STUCK_HELPERS:
            for way, end in ways.items():
                with self.subTest(fake_helper, way=way):
                    program, log = self.start_copy(fake_helper)
                    helper, _ = self.type_pass_until_the_helper_waits(program, log)
                    sent = end(program.window)
                    self.assertEqual(harness.wait_for_exit(program, 2), 0)
                    self.assertLess(time.monotonic() - sent, harness.scaled(0.5))
                    self.assertGone(helper)
                    errors = program.process.stderr.read().decode()
                    program.process.stderr.close()
                    self.assertEqual(errors, "tarnvox-naming: the clipboard was not set: the run "
                                             "ended before the helper answered\n")

    def test_a_copy_slower_than_the_wait_keeps_the_old_text(self):
        # Another client holds the server (a grab) from the last Enter until
        # well past the program's 2 s wait: the helper cannot even connect.
        # Once the grab ends the helper must not take the selections.
        self.keep_old_text()
        program = self.start(stderr=subprocess.PIPE)
        wait_for_prompt(program, NUMBER_PROMPT)
        answer(program, "1")
        wait_for_prompt(program, LINE_PROMPT)
        answer(program, "A")
        wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)
        harness.type_text(program.window, "B")
        wait_for_prompt(program, LINE_PROMPT, "B", heading=SECOND_LINE_HEADING)

        connection = harness.x_display()
        enter = connection.keysym_to_keycode(XK.string_to_keysym("Return"))
        connection.grab_server()
        try:
            # The grabbing client alone is heard: it types the Enter itself.
            xtest.fake_input(connection, X.KeyPress, enter)
            xtest.fake_input(connection, X.KeyRelease, enter)
            connection.sync()
            time.sleep(harness.scaled(3.5))
        finally:
            connection.ungrab_server()
            connection.sync()
        wait_for_prompt(program, AGAIN_PROMPT)
        # Give a late helper every chance to do harm before looking.
        time.sleep(harness.scaled(0.5))
        self.assert_failed_copy(program, NOT_ANSWERED)

if __name__ == "__main__":
    unittest.main()
