"""The program at the edges of its X display: the server killed under it at
each prompt, while paused and at the end of the run (the process ends at
once with exit code 1 and one line on stderr, never by a signal and never
hanging, and leaves no helper waiting on the dead server); the close button
heard at any moment after the window has appeared; -display naming the
server for the window and the clipboard alike, whatever DISPLAY says;
--scale 2 drawing the very same picture with every pixel doubled; and the
scale asked for by --scale, GDK_SCALE or Xft.dpi lowered until the window
fits the screen's work area, with settings that are no sane number ignored.

The server-killing test runs its own Xvfb and openbox for every run, apart
from the display that run_with_display.sh gives the other tests, and set up
the same way (x_server.py).
"""

import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from Xlib import X, Xatom, display

import harness
import x_server
from console_keys import run_pass, wait_until

PASS_1_A_B = b"F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"

# The full counts in the plain build; the sanitizer builds, several times
# slower, look for memory and thread faults on the same paths with fewer.
KILL_RUNS = int(os.environ.get("KILL_RUNS", "30" if harness.TIME_SCALE == 1 else "10"))
CLOSE_RUNS = 100 if harness.TIME_SCALE == 1 else 20

# Keys that bring a fresh program from its number prompt to each state.
STATES = [
    ("the number prompt", []),
    ("the first-line prompt", ["type", "7\n"]),
    ("the second-line prompt", ["type", "7\nAB\n"]),
    ("a pause", ["key", "Pause"]),
    ("the end of the run", ["type", "7\nAB\nCD\nn\n"]),
]


class PrivateServer(x_server.XServer):
    """A server of this test's own (x_server.py, as run_with_display.sh
    starts one), to be killed by the test. Its processes carry the run mark
    TARNVOX_EDGE_RUN, the server's folder."""

    def __init__(self, screen="1024x768x24"):
        folder = tempfile.mkdtemp(prefix="tarnvox-edge-")
        try:
            super().__init__(screen, folder, {"TARNVOX_EDGE_RUN": folder})
        except BaseException:
            shutil.rmtree(folder, ignore_errors=True)
            raise

    def run(self, *arguments):
        return subprocess.run(list(arguments), env=self.env, capture_output=True,
                              timeout=harness.scaled(30))

    def wait_for_window(self, process=None):
        """The program's window id as text, once shown; None if none comes."""
        window = harness.window_when_shown("Untitled", process=process,
                                           connection=self.connection)
        return None if window is None else str(window)

    def kill(self):
        self.kill_server()

    def close(self):
        super().close()
        shutil.rmtree(self.folder, ignore_errors=True)


def processes_marked(mark):
    """Our program and helper processes started with this run mark in their
    environment (a display number alone could meanwhile be another test's)."""
    wanted = {os.path.realpath(path) for path in (harness.binary_path(), harness.helper_path())}
    line = ("TARNVOX_EDGE_RUN=%s" % mark).encode()
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath("/proc/%s/exe" % entry) not in wanted:
                continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if line in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


class ServerGoesAwayTest(unittest.TestCase):
    def test_killed_server_ends_the_process_at_once_with_code_1(self):
        for run in range(KILL_RUNS):
            description, keys = STATES[run % len(STATES)]
            with self.subTest(run=run, state=description):
                self.kill_server_at(keys)

    def kill_server_at(self, keys):
        server = PrivateServer()
        program = subprocess.Popen([harness.binary_path()], env=server.env,
                                   cwd=harness.artifact_dir(), stdin=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            window = server.wait_for_window(program)
            if window is None:
                tree = server.run("xwininfo", "-root", "-tree").stdout.decode()
                stack = subprocess.run(["gdb", "-p", str(program.pid), "-batch", "-ex",
                                        "thread apply all bt"], capture_output=True).stdout
                self.fail("no window on %s:\n%s\n%s" % (server.name, tree, stack.decode()))
            if keys:
                server.run("xdotool", "windowactivate", "--sync", window)
                server.run("xdotool", keys[0], "--delay", "30", keys[1])
            time.sleep(random.uniform(0.2, 0.5))
            server.kill()
            killed_at = time.monotonic()
            code = harness.process_end(program, harness.scaled(harness.AT_ONCE))
            took = time.monotonic() - killed_at
            if code is None:
                program.kill()
                program.wait()
                self.fail("still running %.1f s after the server went away"
                          % harness.scaled(harness.AT_ONCE))
            error = program.stderr.read().decode(errors="replace")
            self.assertEqual(code, 1, "exit %d, stderr %r" % (code, error))
            self.assertLess(took, harness.scaled(harness.AT_ONCE))
            lines = error.strip().splitlines()
            self.assertEqual(len(lines), 1, error)
            self.assertIn("X display", lines[0])
            self.assertTrue(wait_until(lambda: not processes_marked(server.folder),
                                       timeout=harness.AT_ONCE),
                            "left running: %s" % processes_marked(server.folder))
        finally:
            for pid in processes_marked(server.folder):
                os.kill(pid, signal.SIGKILL)
            if program.poll() is None:
                program.kill()
                program.wait()
            program.stderr.close()
            server.close()


class CloseIsHeardTest(unittest.TestCase):
    def test_every_close_after_the_window_appears_ends_the_run(self):
        for run in range(CLOSE_RUNS):
            delay = random.uniform(0.0, 1.0)
            with self.subTest(run=run, delay=round(delay, 3)):
                program = harness.start_with_window()
                try:
                    time.sleep(delay)
                    harness.close_window(program.window)
                    self.assertEqual(harness.wait_for_exit(program, harness.AT_ONCE), 0)
                finally:
                    harness.stop_program(program)


def window_image(connection, window_id):
    """The window's client pixels as BGRx bytes, with its size."""
    window = connection.create_resource_object("window", int(window_id))
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return bytes(image.data), geometry.width, geometry.height


def halved(pixels, width, height):
    """Every second pixel of every second row, and whether each 2 x 2 block
    is one colour; the pad byte of each pixel masked off."""
    rows, uniform = [], True
    for y in range(0, height, 2):
        top = pixels[y * width * 4:(y + 1) * width * 4]
        bottom = pixels[(y + 1) * width * 4:(y + 2) * width * 4]
        row = bytearray()
        for x in range(0, width, 2):
            block = [top[x * 4:x * 4 + 3], top[x * 4 + 4:x * 4 + 7],
                     bottom[x * 4:x * 4 + 3], bottom[x * 4 + 4:x * 4 + 7]]
            uniform = uniform and all(part == block[0] for part in block)
            row += block[0] + b"\0"
        rows.append(bytes(row))
    return b"".join(rows), uniform


class ScaleTest(unittest.TestCase):
    # A screen large enough for the doubled window and its frame: an image
    # can only be read from the part of a window that is on the screen.
    def test_scale_2_draws_the_same_picture_twice_as_large(self):
        server = PrivateServer(screen="2048x1536x24")
        connection = display.Display(server.name)
        try:
            pictures = {scale: self.banner_picture(server, connection, scale) for scale in (1, 2)}
        finally:
            connection.close()
            server.close()
        self.assertEqual(pictures[1], pictures[2])

    def banner_picture(self, server, connection, scale):
        """The banner as the window shows it at this scale, brought to page
        pixels (every second pixel at scale 2, each a 2 x 2 block)."""
        program = subprocess.Popen([harness.binary_path(), "--scale", str(scale)],
                                   env=server.env, cwd=harness.artifact_dir(),
                                   stdin=subprocess.DEVNULL)
        try:
            window = server.wait_for_window(program)
            self.assertIsNotNone(window)
            size = (640 * scale, 480 * scale)

            def page_pixels():
                pixels, width, height = window_image(connection, window)
                if (width, height) != size:
                    return None, False
                if scale == 1:
                    data = bytearray(pixels)
                    data[3::4] = bytes(len(data) // 4)
                    return bytes(data), True
                return halved(pixels, width, height)

            def banner_shown():
                pixels, _ = page_pixels()
                return pixels is not None and \
                    harness.decode_screen(pixels, 640, 480).cursor == (9, 36)

            self.assertTrue(wait_until(banner_shown, timeout=harness.scaled(5)),
                            "no banner at %d x %d" % size)
            pixels, uniform = page_pixels()
            self.assertTrue(uniform, "a page pixel is not a %d x %d block" % (scale, scale))
            return pixels
        finally:
            program.kill()
            program.wait()


def set_resources(connection, text):
    """The root window's resource database, as xrdb leaves it; None deletes it."""
    root = connection.screen().root
    if text is None:
        root.delete_property(Xatom.RESOURCE_MANAGER)
    else:
        root.change_property(Xatom.RESOURCE_MANAGER, Xatom.STRING, 8, text.encode())
    connection.sync()


def work_area_height(connection):
    value = connection.screen().root.get_full_property(
        connection.intern_atom("_NET_WORKAREA"), Xatom.CARDINAL)
    return value.value[3] if value is not None and len(value.value) >= 4 else None


def add_panel(connection, height):
    """A dock window along the top that keeps `height` pixels for itself, as
    a desktop's panel does; returns it once openbox has taken it off the work
    area."""
    root = connection.screen().root
    screen_height = connection.screen().height_in_pixels
    panel = root.create_window(0, 0, connection.screen().width_in_pixels, height, 0,
                               X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    panel.change_property(connection.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                          [connection.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")])
    panel.change_property(connection.intern_atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32,
                          [0, 0, height, 0])
    panel.map()
    connection.sync()
    if not wait_until(lambda: work_area_height(connection) == screen_height - height):
        raise AssertionError("the work area stayed %r high" % work_area_height(connection))
    return panel


class ScaleFitsTest(unittest.TestCase):
    # 1920 x 1200: scale 2 (1280 x 960 and its title bar) fits, 3 does not.
    def test_scale_is_lowered_to_fit_the_work_area_and_insane_settings_are_ignored(self):
        ignored_gdk = ('tarnvox-naming: GDK_SCALE="99999999999" is not a whole number from 1 '
                       'to 8: ignored\n')
        ignored_dpi = ('tarnvox-naming: the X resource Xft.dpi "99999999999" is not a number '
                       'above 0 and at most 960: ignored\n')
        lowered = ("tarnvox-naming: --scale 8 (a window of 5120 x 3840) does not fit the "
                   "screen's work area of 1920 x 900 with a title bar: using scale 1\n")
        # (what is set, --scale, GDK_SCALE, Xft.dpi, panel height) -> size, standard error
        cases = [
            ("GDK_SCALE=8", None, "8", None, 0, (1280, 960), ""),
            ("Xft.dpi 768", None, None, "768", 0, (1280, 960), ""),
            ("GDK_SCALE huge", None, "99999999999", None, 0, (640, 480), ignored_gdk),
            ("GDK_SCALE huge, Xft.dpi 192", None, "99999999999", "192", 0, (1280, 960),
             ignored_gdk),
            ("Xft.dpi huge", None, None, "99999999999", 0, (640, 480), ignored_dpi),
            ("GDK_SCALE=2 under a 300 px panel", None, "2", None, 300, (640, 480), ""),
            ("--scale 8 under a 300 px panel", "8", None, None, 300, (640, 480), lowered),
        ]
        server = PrivateServer(screen="1920x1200x24")
        connection = display.Display(server.name)
        panel = None
        try:
            for name, scale, gdk_scale, dpi, panel_height, size, errors in cases:
                with self.subTest(name):
                    if panel_height and panel is None:
                        panel = add_panel(connection, panel_height)
                    set_resources(connection, "Xft.dpi:\t%s\n" % dpi if dpi else None)
                    environment = {k: v for k, v in server.env.items() if k != "GDK_SCALE"}
                    if gdk_scale is not None:
                        environment["GDK_SCALE"] = gdk_scale
                    arguments = ["--scale", scale] if scale else []
                    self.assertEqual(self.window_size(server, environment, arguments),
                                     (size, errors))
        finally:
            connection.close()
            server.close()

    def window_size(self, server, environment, arguments):
        """The size the window is shown at, and what the program wrote to
        standard error until then."""
        program = subprocess.Popen([harness.binary_path()] + arguments, env=environment,
                                   cwd=harness.artifact_dir(), stdin=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            window = server.wait_for_window(program)
            self.assertIsNotNone(window)
            geometry = server.run("xdotool", "getwindowgeometry", "--shell", window).stdout
            values = dict(line.split(b"=") for line in geometry.split())
            size = (int(values[b"WIDTH"]), int(values[b"HEIGHT"]))
        finally:
            program.kill()
            _, errors = program.communicate(timeout=10)
        return size, errors.decode()


class DisplayOptionTest(unittest.TestCase):
    def test_display_option_wins_over_DISPLAY_for_window_and_clipboard(self):
        other = PrivateServer()
        try:
            shared = os.environ["DISPLAY"]
            process = subprocess.Popen([harness.binary_path(), "-display", shared],
                                       env=dict(os.environ, DISPLAY=other.name),
                                       cwd=harness.artifact_dir(), stdin=subprocess.DEVNULL)
            program = harness.Program(process)
            try:
                program.window = harness.wait_for_window("Untitled", program.pid, process=process)
                run_pass(program, 1, "A", "B")
                self.assertEqual(harness.read_clipboard(), PASS_1_A_B)
                self.assertEqual(other.run("xdotool", "search", "--name", "^Untitled$").stdout,
                                 b"")
                # Nothing of ours serves the other display's clipboard.
                elsewhere = other.run("xclip", "-o", "-selection", "clipboard")
                self.assertNotEqual(elsewhere.stdout, PASS_1_A_B)
            finally:
                harness.close_window(program.window)
                harness.wait_for_exit(program, 2)
                harness.stop_program(program)
                for pid in harness.our_processes():
                    os.kill(pid, signal.SIGKILL)
        finally:
            other.close()


if __name__ == "__main__":
    unittest.main()
