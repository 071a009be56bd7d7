"""The program while its window waits to be mapped: with the window manager
stopped from before the launch (as one that hangs or has crashed), the window
is never mapped, yet the program goes on listening. A close request ends the
run with exit code 0 at once, whether it comes right as the window exists or
after the first picture, and so does Ctrl+Break sent to the window. Once the
window manager goes on, the window appears with its first picture and the
program answers keys as usual.

The window manager is run_with_display.sh's openbox on this test's own
display, stopped with SIGSTOP and always continued after each test. A stop
that lands while openbox holds the server grabbed would leave every other
client (the program's connection set-up too) waiting for good, so the stop
is taken only once a new connection to the server is still answered.
"""

import os
import signal
import subprocess
import time
import unittest

from Xlib import X

import harness
from console_keys import wait_until
from test_window import shows_banner, window_of

# Well past the program's one-second wait for its first page before the window
# is made, so that a close sent now finds the first picture drawn.
AFTER_FIRST_PICTURE = 1.5


def window_manager_pid():
    """The openbox serving this test's display."""
    wanted = ("DISPLAY=%s" % os.environ["DISPLAY"]).encode()
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % entry) as comm:
                if comm.read().strip() != "openbox":
                    continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    return None


def is_stopped(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "T"


def server_answers():
    """Whether a new client gets through to the server: not while the
    server is grabbed by a client that cannot let go."""
    try:
        return subprocess.run(["xprop", "-root", "-len", "1", "_NET_SUPPORTING_WM_CHECK"],
                              capture_output=True, timeout=harness.scaled(2)).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def stop_window_manager(pid):
    """Stops openbox outside a server grab of its own."""
    for _ in range(20):
        os.kill(pid, signal.SIGSTOP)
        # The signal is taken on the way; the check counts once it has been.
        wait_until(lambda: is_stopped(pid), timeout=5)
        if server_answers():
            return True
        os.kill(pid, signal.SIGCONT)
        time.sleep(0.2)
    return False


class UnmappedWindowTest(unittest.TestCase):
    def setUp(self):
        self.program = None
        self.openbox = window_manager_pid()
        self.assertIsNotNone(self.openbox, "no openbox on this display")
        self.assertTrue(stop_window_manager(self.openbox),
                        "openbox could not be stopped outside a server grab")

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)
        os.kill(self.openbox, signal.SIGCONT)

    def start_unmapped(self):
        """Starts the program and returns its window once it exists."""
        self.program = harness.start_program()
        pid = self.program.pid
        self.assertTrue(wait_until(lambda: window_of(pid) is not None, timeout=harness.scaled(10)),
                        "the program made no window")
        window = window_of(pid)
        self.assertEqual(window.get_attributes().map_state, X.IsUnmapped)
        return window

    def test_close_request_ends_the_run_while_the_window_is_not_mapped(self):
        for delay in (0, AFTER_FIRST_PICTURE):
            with self.subTest(delay=delay):
                try:
                    window = self.start_unmapped()
                    time.sleep(harness.scaled(delay))
                    harness.close_window(window.id)
                    self.assertEqual(harness.wait_for_exit(self.program, 2), 0)
                finally:
                    harness.stop_program(self.program)

    def test_break_ends_the_run_while_the_window_is_not_mapped(self):
        window = self.start_unmapped()
        time.sleep(harness.scaled(AFTER_FIRST_PICTURE))
        # An unmapped window cannot have the focus: the key is sent to it.
        # The run may end at the press, and then the release finds no window
        # and xdotool fails; only the program's exit counts.
        subprocess.run(["xdotool", "key", "--window", str(window.id), "ctrl+Pause"],
                       capture_output=True, timeout=30)
        self.assertEqual(harness.wait_for_exit(self.program, 2), 0)

    def test_window_appears_with_its_picture_when_the_window_manager_goes_on(self):
        window = self.start_unmapped()
        time.sleep(harness.scaled(AFTER_FIRST_PICTURE))
        os.kill(self.openbox, signal.SIGCONT)
        self.program.window = harness.wait_for_window("Untitled", self.program.pid,
                                                      process=self.program.process)
        harness.wait_for_screen(self.program, shows_banner, 5, "the banner once mapped")
        harness.press_keys(self.program.window, "7")
        harness.wait_for_screen(self.program, lambda screen: screen.row(9).endswith(": 7"), 5,
                                "the typed digit")
        harness.close_window(window.id)
        self.assertEqual(harness.wait_for_exit(self.program, 2), 0)


if __name__ == "__main__":
    unittest.main()
