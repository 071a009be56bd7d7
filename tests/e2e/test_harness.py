"""Checks of the end-to-end harness itself, without the program: the screen
decoder against text drawn with the program's font, the window reading
path against a known picture shown by ImageMagick's `display`, and the X
server set-up, whose window manager must frame a window mapped the moment
the server is handed over."""

import os
import subprocess
import unittest

from Xlib import X, display

import harness
import x_server

BANNER = ["   .:. Kestrune .:.", "Tarnvox Program Naming Utility", "",
          "Enter the Program Number to Write: 127"]


def write_ppm(path, image, width, height):
    rgb = bytearray()
    for offset in range(0, width * height * 4, 4):
        blue, green, red = image[offset:offset + 3]
        rgb += bytes((red, green, blue))
    with open(path, "wb") as output:
        output.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


class DecoderTest(unittest.TestCase):
    def test_text_and_cursor_read_back(self):
        rows = BANNER + ["x" * 80, "Box \u2554\u2550\u2557 and \u00e9 ~{}|"]
        screen = harness.decode_screen(harness.render_text(rows, cursor=(4, 36)), 640, 480)
        for number, text in enumerate(rows, start=1):
            self.assertEqual(screen.row(number), text)
        self.assertEqual(screen.cursor, (4, 36))
        self.assertEqual(screen.unknown_cells, [])
        self.assertEqual(screen.row(30), "")

    def test_cursor_on_blank_and_at_column_80(self):
        for cursor in [(5, 1), (30, 80), (4, 38)]:
            with self.subTest(cursor=cursor):
                screen = harness.decode_screen(harness.render_text(BANNER, cursor), 640, 480)
                self.assertEqual(screen.cursor, cursor)
                self.assertEqual(screen.rows[3].rstrip(), BANNER[3])

    def test_foreign_colour_and_small_image_are_unknown(self):
        image = bytearray(harness.render_text(BANNER))
        image[0:3] = b"\x10\x20\x30"  # top-left pixel of cell (1, 1)
        screen = harness.decode_screen(bytes(image), 640, 480)
        self.assertEqual(screen.unknown_cells, [(1, 1)])
        self.assertEqual(screen.rows[0][0], "?")
        small = harness.decode_screen(harness.render_text(BANNER, width=640, height=400)[:640 * 400 * 4],
                                      640, 400)
        self.assertEqual(small.row(2), BANNER[1])
        self.assertEqual(len(small.unknown_cells), 5 * 80)


class WindowReadingTest(unittest.TestCase):
    def test_shown_picture_reads_back(self):
        path = os.path.join(harness.artifact_dir(), "harness_picture.ppm")
        write_ppm(path, harness.render_text(BANNER, cursor=(2, 3)), 640, 480)
        viewer = subprocess.Popen(["display", "-title", "Harness Picture", path])
        try:
            window = harness.wait_for_window("Harness Picture", viewer.pid, process=viewer)
            program = harness.Program(viewer, window)
            # The viewer may map its window a pixel larger and then take
            # the picture's size: the read waits for that size too.
            screen = harness.wait_for_screen(
                program, lambda s: (s.width, s.height) == (640, 480) and s.row(1) == BANNER[0],
                description="the banner at the picture's size")
            self.assertEqual(harness.client_size(window), (640, 480))
            self.assertEqual([screen.row(n) for n in (1, 2, 3, 4)], BANNER)
            self.assertEqual(screen.cursor, (2, 3))
            harness.screenshot(window, "harness_picture")
        finally:
            viewer.kill()
            viewer.wait()


class ServerSetUpTest(unittest.TestCase):
    # openbox says it has taken the screen well before it shows new windows,
    # and a window mapped in between stays unmapped for good: the server is
    # handed over only once openbox frames windows.
    def test_a_window_mapped_at_once_is_framed_and_shown(self):
        for run in range(8):
            with self.subTest(run=run):
                server = x_server.XServer("640x480x24")
                client = None
                try:
                    client = display.Display(server.name)
                    window = client.screen().root.create_window(
                        0, 0, 200, 100, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
                    window.set_wm_name("Mapped at once")
                    window.map()
                    client.sync()
                    shown = harness.window_when_shown("Mapped at once", timeout=10,
                                                      connection=server.connection)
                    self.assertEqual(shown, window.id)
                    watched = server.connection.create_resource_object("window", window.id)
                    self.assertTrue(x_server.shown_in_frame(watched,
                                                            server.connection.screen().root))
                finally:
                    if client is not None:
                        client.close()
                    server.close()


if __name__ == "__main__":
    unittest.main()
