"""The command line as a user meets it in a terminal: --help and --version
answer on stdout without a display, a bad option is refused with exit 2, a
session without X gets one line that says how to name a display, and
-display names the display for the window and for the clipboard helper, with
the old window options accepted and without effect."""

import os
import subprocess
import unittest

import harness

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
            self.assertTrue(usage.startswith("Usage: tarnvox-naming [-display NAME] [--scale N]\n"),
                            usage)
            for word in ("--version", "-geometry", "Enter", "Y/N", "Ctrl+Break", "CLIPBOARD",
                         "PRIMARY"):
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

    def test_display_option_serves_window_and_clipboard_old_options_ignored(self):
        display = os.environ["DISPLAY"]
        process = subprocess.Popen(
            [harness.binary_path(), "-geometry", "200x100+5+5", "-iconic", "-sync",
             "--display", display],
            env=environment_without_display(), cwd=harness.artifact_dir(),
            stdin=subprocess.DEVNULL)
        program = harness.Program(process)
        try:
            program.window = harness.wait_for_window("Untitled", program.pid, process=process)
            harness.wait_for_screen(program, lambda s: s.cursor == (9, 36), 10,
                                    "the first prompt")
            self.assertEqual(harness.client_size(program.window), (640, 480))
            for answer, cursor in (("1", (12, 40)), ("A", (15, 40)), ("B", (27, 32))):
                harness.type_text(program.window, answer)
                harness.press_keys(program.window, "Return")
                harness.wait_for_screen(program, lambda s, c=cursor: s.cursor == c, 10,
                                        "the cursor at %s" % (cursor,))
            # The helper had no DISPLAY of its own: it found the display named.
            self.assertEqual(harness.read_clipboard(), SYSEX.encode())
            harness.close_window(program.window)
            self.assertEqual(harness.wait_for_exit(program, 2), 0)
        finally:
            harness.stop_program(program)


if __name__ == "__main__":
    unittest.main()
