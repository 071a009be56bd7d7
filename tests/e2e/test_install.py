"""The installed program: `cmake --install` into a fresh prefix puts the
program, its X11 helper and a desktop entry there, and the installed program
finds its helper, so a pass lands on the clipboard."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

SYSEX = "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="tarnvox-install-")
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)
        shutil.rmtree(self.prefix, ignore_errors=True)

    def test_installed_program_copies_through_its_helper(self):
        build_dir = os.path.dirname(harness.binary_path())
        subprocess.run(["cmake", "--install", build_dir, "--prefix", self.prefix],
                       check=True, capture_output=True, timeout=60)
        binary = os.path.join(self.prefix, "bin", "tarnvox-naming")
        helper = os.path.join(self.prefix, "libexec", "tarnvox", "tarnvox-x11-helper")
        entry = os.path.join(self.prefix, "share", "applications", "tarnvox-naming.desktop")
        for path in (binary, helper):
            self.assertTrue(os.access(path, os.X_OK), path)
        desktop = configparser.ConfigParser(interpolation=None)
        desktop.read(entry)
        self.assertEqual(desktop["Desktop Entry"]["Exec"], "tarnvox-naming")
        self.assertEqual(desktop["Desktop Entry"]["Type"], "Application")

        self.program = harness.start_program(cwd=tempfile.gettempdir(), binary=binary)
        self.program.window = harness.wait_for_window("Untitled", self.program.pid,
                                                      process=self.program.process)
        window = self.program.window
        harness.wait_for_screen(self.program, lambda s: s.cursor == (9, 36), 10, "the first prompt")
        for answer, cursor in (("1", (12, 40)), ("A", (15, 40)), ("B", (27, 32))):
            harness.type_text(window, answer)
            harness.press_keys(window, "Return")
            harness.wait_for_screen(self.program, lambda s, c=cursor: s.cursor == c, 10,
                                    "the cursor at %s" % (cursor,))
        self.assertEqual(harness.read_screen(window).row(20), SYSEX)
        self.assertEqual(harness.read_clipboard(), SYSEX.encode())
        self.assertEqual(harness.process_cwd(self.program.pid), os.path.join(self.prefix, "bin"))
        harness.close_window(window)
        self.assertEqual(harness.wait_for_exit(self.program, 2), 0)


if __name__ == "__main__":
    unittest.main()
