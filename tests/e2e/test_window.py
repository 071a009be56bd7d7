"""The program's window as a user meets it: titled "Untitled", 640 x 480,
showing the dialogue's banner as text, holding its size against resizing and
maximising, and ending with exit code 0 promptly when closed, leaving no
process behind; placed by -geometry as X programs are, and started minimised
by -iconic. Also the working directory: the executable's folder."""

import os
import subprocess
import tempfile
import time
import unittest

from Xlib import X, Xatom, error

import harness
from console_keys import wait_until

BANNER_ROWS = {
    1: "   .:. Kestrune .:.",
    2: "Tarnvox Program Naming Utility",
    3: "",
    4: "This program converts your input",
    5: "into a SYSEX string that can be used to name programs on",
    6: "Tarnvox, the Plinkomat.",
    7: "",
    8: "",
    9: "Enter the Program Number to Write:",
}
PROMPT_CURSOR = (9, 36)  # right after the 35 characters of the prompt


def shows_banner(screen):
    return all(screen.row(number) == text for number, text in BANNER_ROWS.items()) \
        and screen.cursor == PROMPT_CURSOR


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)

    def start(self, cwd=None):
        self.program = harness.start_with_window(cwd=cwd)
        return self.program

    def wait_for_banner(self, timeout=5.0):
        return harness.wait_for_screen(self.program, shows_banner, timeout,
                                       "the banner and the program-number prompt")

    def wait_for_size(self, size, timeout=3.0):
        deadline = time.monotonic() + timeout
        while harness.client_size(self.program.window) != size and time.monotonic() < deadline:
            time.sleep(0.05)
        return harness.client_size(self.program.window)

    def test_window_shows_the_banner_at_640_by_480(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            program = self.start(cwd=elsewhere)
            self.assertEqual(harness.window_title(program.window), "Untitled")
            screen = self.wait_for_banner()
            harness.screenshot(program.window, "window_banner")
            self.assertEqual((screen.width, screen.height), (640, 480))
            self.assertEqual(screen.unknown_cells, [])
            self.assertTrue(all(screen.row(n) == "" for n in range(10, 31)))
            executable_folder = os.path.dirname(os.path.realpath(harness.binary_path()))
            self.assertEqual(harness.process_cwd(program.pid), executable_folder)

    def test_size_returns_to_640_by_480_after_resize_and_maximise(self):
        program = self.start()
        self.wait_for_banner()
        window = str(program.window)
        attempts = [
            ("resize larger", ["xdotool", "windowsize", window, "900", "700"]),
            ("resize smaller", ["xdotool", "windowsize", window, "300", "200"]),
            ("maximise", ["wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz"]),
            ("full screen", ["wmctrl", "-i", "-r", window, "-b", "add,fullscreen"]),
        ]
        undo = [["wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz"],
                ["wmctrl", "-i", "-r", window, "-b", "remove,fullscreen"]]
        # First as openbox treats the window, then as a window manager that
        # ignores size hints: there only the program itself brings it back.
        for hints in ("kept", "dropped"):
            for name, command in attempts:
                with self.subTest(name, size_hints=hints):
                    if hints == "dropped":
                        harness.drop_size_hints(program.window)
                    subprocess.run(command, check=True, timeout=10)
                    time.sleep(0.3)  # let the window manager act before checking
                    self.assertEqual(self.wait_for_size((640, 480)), (640, 480))
                    self.wait_for_banner()
                for command in undo:
                    subprocess.run(command, check=True, timeout=10)
        harness.screenshot(program.window, "window_after_resizes")

    def test_close_ends_with_zero_within_half_a_second(self):
        program = self.start()
        harness.wait_for_screen(program, lambda screen: screen.row(1) or screen.unknown_cells,
                                description="a first picture")
        sent = harness.close_window(program.window)
        window_gone_at = None
        while program.process.poll() is None and time.monotonic() - sent < 5:
            if window_gone_at is None and not harness.window_exists(program.window):
                window_gone_at = time.monotonic()
            time.sleep(0.002)
        ended_at = time.monotonic()
        self.assertEqual(harness.wait_for_exit(program, 1), 0)
        self.assertLess(ended_at - sent, harness.scaled(0.5))
        # The window may go with the process's own exit, not before it.
        if window_gone_at is not None:
            self.assertLess(ended_at - window_gone_at, harness.scaled(0.05),
                            "the window vanished %.0f ms before the process ended"
                            % ((ended_at - window_gone_at) * 1000))
        deadline = time.monotonic() + 2
        while harness.our_processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(harness.our_processes(), [])


ICONIC_STATE = 3  # WM_STATE's state of a minimised window


def window_of(pid):
    """The program's top-level "Untitled" window, mapped or not."""
    connection = harness.x_display()
    pending = [connection.screen().root]
    while pending:
        window = pending.pop()
        try:
            value = window.get_full_property(connection.intern_atom("_NET_WM_PID"),
                                             Xatom.CARDINAL)
            if value is not None and value.value[0] == pid and \
                    harness.window_title(window.id) == "Untitled":
                return window
            pending.extend(window.query_tree().children)
        except error.XError:
            continue
    return None


def wm_state(window):
    value = window.get_full_property(harness.x_display().intern_atom("WM_STATE"), X.AnyPropertyType)
    return value.value[0] if value is not None else None


def frame_rectangle(window):
    """Left, top, right and bottom edges (exclusive) of the window manager's
    frame around the window, in screen pixels; None until the frame exists."""
    connection = harness.x_display()
    extents = window.get_full_property(connection.intern_atom("_NET_FRAME_EXTENTS"),
                                       Xatom.CARDINAL)
    if extents is None:
        return None
    left, right, top, bottom = extents.value
    origin = connection.screen().root.translate_coords(window, 0, 0)
    geometry = window.get_geometry()
    return (origin.x - left, origin.y - top, origin.x + geometry.width + right,
            origin.y + geometry.height + bottom)


class WindowStartTest(unittest.TestCase):
    def setUp(self):
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)

    def test_geometry_puts_the_frames_corner_where_x_programs_put_it(self):
        screen = harness.x_display().screen()
        width, height = screen.width_in_pixels, screen.height_in_pixels
        cases = [
            # -geometry, then which edges of the frame must lie where
            ("+100+50", {"left": 100, "top": 50}),
            ("640x480+0+0", {"left": 0, "top": 0}),
            ("-0-0", {"right": width, "bottom": height}),
            ("-20+30", {"right": width - 20, "top": 30}),
            ("1x1+40-60", {"left": 40, "bottom": height - 60}),
        ]
        for geometry, edges in cases:
            with self.subTest(geometry):
                self.program = harness.start_with_window(args=["-geometry", geometry])
                window = harness.x_display().create_resource_object("window",
                                                                     self.program.window)

                def frame_edges():
                    rectangle = frame_rectangle(window)
                    if rectangle is None:
                        return None
                    found = dict(zip(("left", "top", "right", "bottom"), rectangle))
                    return {edge: found[edge] for edge in edges}
                self.assertTrue(wait_until(lambda: frame_edges() == edges, timeout=3),
                                "frame edges %r, wanted %r" % (frame_edges(), edges))
                self.assertEqual(harness.client_size(self.program.window), (640, 480))
                harness.stop_program(self.program)

    def test_iconic_starts_minimised_and_shows_its_picture_when_opened(self):
        self.program = harness.start_program(args=["-iconic"])
        pid = self.program.pid
        self.assertTrue(wait_until(lambda: window_of(pid) is not None
                                   and wm_state(window_of(pid)) == ICONIC_STATE, timeout=10),
                        "no minimised window")
        window = window_of(pid)
        self.assertEqual(window.get_attributes().map_state, X.IsUnmapped)
        # Still listening while minimised: a close from a task bar ends it.
        harness.close_window(window.id)
        self.assertEqual(harness.wait_for_exit(self.program, 2), 0)

        self.program = harness.start_program(args=["-iconic"])
        pid = self.program.pid
        self.assertTrue(wait_until(lambda: window_of(pid) is not None
                                   and wm_state(window_of(pid)) == ICONIC_STATE, timeout=10))
        self.program.window = window_of(pid).id
        subprocess.run(["wmctrl", "-i", "-a", str(self.program.window)], check=True, timeout=10)
        harness.wait_for_screen(self.program, shows_banner, 5, "the banner once opened")
        harness.screenshot(self.program.window, "window_iconic_opened")
        harness.press_keys(self.program.window, "7")
        harness.wait_for_screen(self.program, lambda screen: screen.row(9).endswith(": 7"), 5,
                                "the typed digit")


if __name__ == "__main__":
    unittest.main()
