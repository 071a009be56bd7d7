"""The command line as a user meets it in a terminal: --help and --version
answer on stdout without a display, a bad option is refused with exit 2, a
session without X gets one line that says how to name a display, an
XAUTHORITY that names no regular file gets one line instead of a hang,
-display names the display for the window and for the clipboard helper,
the old window library's options that never did anything are accepted, and
a start with standard input and error closed keeps the X connection off
them (-geometry and -iconic are tested with the window, in test_window)."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from console_keys import PRESS_ANY_KEY, answer, run_pass, showing_end_prompt

SYSEX = "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"


def environment_without_display(**extra):
    environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    environment.update(extra)
    return environment


def run(args, environment, stdout=subprocess.PIPE):
    """Runs the program to its end; it must end by itself, with no window."""
    return subprocess.run([harness.binary_path()] + list(args), env=environment,
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=harness.scaled(10))


class CommandLineTest(unittest.TestCase):
    def test_help_and_version_need_no_display(self):
        for args in (["--help"], ["-h"], ["--scale", "2", "--help"]):
            result = run(args, environment_without_display())
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
            usage = result.stdout.decode()
            self.assertTrue(usage.startswith("Usage: tarnvox-naming [-display NAME] [--scale N] "
                                             "[-geometry +X+Y] [-iconic]\n"), usage)
            for word in ("--version", "-geometry", "-iconic", "Enter", "Y/N", "Ctrl+Break",
                         "CLIPBOARD", "PRIMARY"):
                self.assertIn(word, usage, args)
        result = run(["--version"], environment_without_display())
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"tarnvox-naming 1.0.0\n", b""))
        # A full disk or closed pipe is a failure, not a silent success.
        with open("/dev/full", "w") as full:
            self.assertEqual(run(["--help"], environment_without_display(), full).returncode, 1)

    def test_bad_options_exit_2_before_looking_for_a_display(self):
        cases = (
            (["--frobnicate"], "unknown option --frobnicate"),
            (["--scale", "9"], "--scale needs a whole number from 1 to 8"),
            (["--scale"], "--scale needs a whole number from 1 to 8"),
            (["-display"], "-display needs a display name, such as :0"),
            (["--help", "extra"], "unexpected argument extra"),
            (["-geometry", "+5+5+5"],
             "-geometry needs a position such as +100+50 or -0-0 (a size part is ignored)"),
        )
        for args, message in cases:
            result = run(args, environment_without_display())
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stdout, b"", args)
            self.assertEqual(result.stderr.decode(),
                             "tarnvox-naming: %s\nTry 'tarnvox-naming --help' for the options.\n"
                             % message)

    def test_no_display_is_one_line_and_exit_1(self):
        cases = (
            ([], environment_without_display(), "DISPLAY is not set"),
            ([], environment_without_display(DISPLAY=":9999"), '":9999"'),
            # -display wins over a working DISPLAY.
            (["-display", ":9998"], dict(os.environ), '":9998"'),
        )
        for args, environment, detail in cases:
            result = run(args, environment)
            lines = result.stderr.decode().splitlines()
            self.assertEqual(result.returncode, 1, args)
            self.assertEqual(result.stdout, b"")
            self.assertEqual(len(lines), 1, lines)
            self.assertTrue(lines[0].startswith("tarnvox-naming: "), lines)
            for word in ("DISPLAY", "-display", detail):
                self.assertIn(word, lines[0])

    def test_xauthority_naming_no_regular_file_is_one_line_and_exit_1(self):
        # Each of these once made the start hang inside Xlib, before any word.
        folder = tempfile.mkdtemp(prefix="tarnvox-xauth-")
        self.addCleanup(shutil.rmtree, folder, True)
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        link = os.path.join(folder, "link")
        os.symlink("/dev/zero", link)
        reason = ('XAUTHORITY names "%s", which is not a regular file: point it at the X '
                  "authority file (such as ~/.Xauthority) or unset it\n")
        for value in ("/dev/zero", fifo, folder, link):
            result = run([], dict(os.environ, XAUTHORITY=value))
            self.assertEqual((result.returncode, result.stdout), (1, b""), value)
            self.assertEqual(result.stderr.decode(), "tarnvox-naming: " + reason % value)
        # The helper, run by hand, checks the same before it connects.
        result = subprocess.run([harness.helper_path(), "message", "text", "caption"],
                                env=dict(os.environ, XAUTHORITY="/dev/zero"),
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=harness.scaled(10))
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, "tarnvox-x11-helper: " + reason % "/dev/zero"))

    def test_display_option_serves_window_and_clipboard_old_options_ignored(self):
        display = os.environ["DISPLAY"]
        process = subprocess.Popen(
            [harness.binary_path(), "-direct", "-indirect", "-gldebug", "-sync",
             "--display", display],
            env=environment_without_display(), cwd=harness.artifact_dir(),
            stdin=subprocess.DEVNULL)
        program = harness.Program(process)
        try:
            program.window = harness.wait_for_window("Untitled", program.pid, process=process)
            harness.wait_for_screen(program, lambda s: s.cursor == (9, 36), 10,
                                    "the first prompt")
            self.assertEqual(harness.client_size(program.window), (640, 480))
            for answer_text, cursor in (("1", (12, 40)), ("A", (15, 40)), ("B", (27, 32))):
                harness.type_text(program.window, answer_text)
                harness.press_keys(program.window, "Return")
                harness.wait_for_screen(program, lambda s, c=cursor: s.cursor == c, 10,
                                        "the cursor at %s" % (cursor,))
            # The helper had no DISPLAY of its own: it found the display named.
            self.assertEqual(harness.read_clipboard(), SYSEX.encode())
            harness.close_window(program.window)
            self.assertEqual(harness.wait_for_exit(program, 2), 0)
        finally:
            harness.stop_program(program)

    def test_closed_standard_input_and_error_stay_off_the_x_connection(self):
        # As a launcher starts it: `tarnvox-naming 0<&- 2>&-`. Without its
        # helper, the copy fails and the program writes its line to standard
        # error; had the X connection taken descriptor 2, that line would go
        # into the X protocol stream and the window would freeze.
        folder = tempfile.mkdtemp(prefix="tarnvox-closed-")
        self.addCleanup(shutil.rmtree, folder, True)
        binary = os.path.join(folder, "tarnvox-naming")
        shutil.copy2(harness.binary_path(), binary)
        process = subprocess.Popen(["/bin/sh", "-c", 'exec "$0" 0<&- 2>&-', binary],
                                   cwd=harness.artifact_dir())
        program = harness.Program(process)
        try:
            program.window = harness.wait_for_window("Untitled", program.pid, process=process)
            for fd in (0, 2):
                self.assertEqual(os.readlink("/proc/%d/fd/%d" % (program.pid, fd)),
                                 "/dev/null", "descriptor %d" % fd)
            screen = run_pass(program, 1, "A", "B")
            self.assertIn("The clipboard could not be set: copy the string from the screen.",
                          screen.text())
            answer(program, "n")
            harness.wait_for_screen(program, showing_end_prompt, description=PRESS_ANY_KEY)
            harness.press_keys(program.window, "q")
            self.assertEqual(harness.wait_for_exit(program, 5), 0)
        finally:
            harness.stop_program(program)


if __name__ == "__main__":
    unittest.main()
