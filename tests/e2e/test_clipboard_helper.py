#!/usr/bin/python3
"""End-to-end tests of tarnvox-x11-helper against a real X server.

The clipboard mode must leave the copied text readable by other clients after
the caller is gone, hand over cleanly to the next owner, and never keep a
caller waiting; the message mode must show a window that the usual ways of
dismissing close. Needs DISPLAY (a fresh X server, with a window manager) and
TARNVOX_X11_HELPER (the helper's path). Uses xclip and xdotool.

Every helper started here carries a marker in its environment, so that its
detached serving process can be found, and ended, without touching any other
process on the machine.
"""
import os
import signal
import subprocess
import time
import unittest
import uuid

import harness

HELPER = os.environ.get("TARNVOX_X11_HELPER", "")
MARK_VARIABLE = "TARNVOX_HELPER_TEST_MARK"
TIMEOUT = 5


def setUpModule():
    if not os.environ.get("DISPLAY"):
        raise RuntimeError("DISPLAY is not set: run under an X server")
    if not (HELPER and os.access(HELPER, os.X_OK)):
        raise RuntimeError("TARNVOX_X11_HELPER does not name the helper: %r" % HELPER)


def marked_processes(mark):
    """Live processes whose environment carries the marker (zombies have none)."""
    wanted = ("%s=%s" % (MARK_VARIABLE, mark)).encode()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


def wait_until(condition, timeout=3.0):
    end = time.monotonic() + harness.scaled(timeout)
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def read_clipboard(target=None):
    command = ["xclip", "-o", "-selection", "clipboard"]
    if target:
        command += ["-t", target]
    return subprocess.run(command, capture_output=True, timeout=TIMEOUT)


class HelperTestCase(unittest.TestCase):
    def setUp(self):
        self.marks = []

    def tearDown(self):
        for mark in self.marks:
            for pid in marked_processes(mark):
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass

    def new_mark(self):
        mark = uuid.uuid4().hex
        self.marks.append(mark)
        return mark

    def marked_env(self, mark, **changes):
        env = dict(os.environ, **changes)
        env[MARK_VARIABLE] = mark
        return env


class ClipboardModeTest(HelperTestCase):
    def copy(self, text, **env_changes):
        """Copies through the helper; returns (completed first process, mark)."""
        mark = self.new_mark()
        done = subprocess.run([HELPER, "clipboard"], input=text, capture_output=True,
                              env=self.marked_env(mark, **env_changes), timeout=TIMEOUT)
        return done, mark

    def test_text_reads_back_byte_for_byte(self):
        texts = {
            "sysex": b"F0 41 10 00 0E 12 10 00 01 41 20 20 20 20 20 20 20 5D F7",
            "eight-bit bytes": bytes(range(1, 256)),
            "line ends and blanks": b"  two\nlines\r\n ",
            "single byte": b"A",
        }
        for name, text in texts.items():
            with self.subTest(name):
                done, mark = self.copy(text)
                self.assertEqual((done.returncode, done.stdout), (0, b"1\n"))
                for target in (None, "STRING", "UTF8_STRING", "TEXT"):
                    pasted = read_clipboard(target)
                    self.assertEqual((pasted.returncode, pasted.stdout), (0, text), target)
                self.assertEqual(len(marked_processes(mark)), 1)

    def test_first_process_exits_at_once_leaving_a_detached_server(self):
        mark = self.new_mark()
        first = subprocess.Popen([HELPER, "clipboard"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, env=self.marked_env(mark))
        first.stdin.write(b"hello")
        first.stdin.close()
        self.assertEqual(first.wait(timeout=TIMEOUT), 0)
        self.assertEqual(first.stdout.read(), b"1\n")  # EOF: no one holds the pipe any more
        first.stdout.close()
        servers = marked_processes(mark)
        self.assertEqual(len(servers), 1)
        server = servers[0]
        self.assertNotEqual(server, first.pid)
        self.assertEqual(os.getsid(server), server, "the server leads a session of its own")
        for descriptor in ("0", "1", "2"):
            self.assertEqual(os.readlink("/proc/%d/fd/%s" % (server, descriptor)), "/dev/null")

    def test_shell_capture_of_the_status_does_not_hang(self):
        mark = self.new_mark()
        script = 'status=$(printf %s "$1" | "$2" clipboard); printf "[%s]" "$status"'
        done = subprocess.run(["bash", "-c", script, "bash", "captured", HELPER],
                              capture_output=True, env=self.marked_env(mark), timeout=TIMEOUT)
        self.assertEqual(done.stdout, b"[1]")
        self.assertEqual(read_clipboard().stdout, b"captured")

    def test_targets_offered_and_others_refused(self):
        self.copy(b"text")
        targets = read_clipboard("TARGETS")
        self.assertEqual(targets.stdout.split(),
                         [b"TARGETS", b"TIMESTAMP", b"UTF8_STRING", b"STRING", b"TEXT"])
        self.assertNotEqual(read_clipboard("image/png").returncode, 0)

    def test_another_client_takes_over_and_our_server_ends(self):
        _, ours = self.copy(b"ours")
        self.assertEqual(len(marked_processes(ours)), 1)
        theirs = self.new_mark()
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"theirs",
                       env=self.marked_env(theirs), timeout=TIMEOUT, check=True)
        self.assertTrue(wait_until(lambda: not marked_processes(ours)),
                        "our server still runs after losing the selection")
        self.assertEqual(read_clipboard().stdout, b"theirs")

    def test_second_copy_replaces_the_first(self):
        _, first = self.copy(b"first")
        done, second = self.copy(b"second")
        self.assertEqual(done.stdout, b"1\n")
        self.assertTrue(wait_until(lambda: not marked_processes(first)),
                        "the first server still runs after the second copy")
        self.assertEqual(len(marked_processes(second)), 1)
        self.assertEqual(read_clipboard().stdout, b"second")

    def test_text_too_long_for_one_request_is_refused(self):
        self.copy(b"kept")
        done, mark = self.copy(b"x" * (17 << 20))
        self.assertEqual((done.returncode, done.stdout), (0, b"0\n"))
        self.assertTrue(wait_until(lambda: not marked_processes(mark)))
        self.assertEqual(read_clipboard().stdout, b"kept")

    def test_without_a_display_it_reports_failure_and_ends(self):
        done, mark = self.copy(b"lost", DISPLAY=":31999")
        self.assertEqual((done.returncode, done.stdout), (0, b"0\n"))
        self.assertTrue(wait_until(lambda: not marked_processes(mark)))


class MessageModeTest(HelperTestCase):
    CAPTION = "Critical Error #4"

    def show(self):
        mark = self.new_mark()
        shown = subprocess.Popen([HELPER, "message", "Out of memory", self.CAPTION],
                                 env=self.marked_env(mark))
        self.addCleanup(self.end_message, shown)
        found = {}

        def window_found():
            # Its own window: one of an earlier test may still be going away.
            search = subprocess.run(["xdotool", "search", "--all", "--pid", str(shown.pid),
                                     "--name", "^%s$" % self.CAPTION],
                                    capture_output=True, text=True, timeout=TIMEOUT)
            if search.stdout.split():
                found["id"] = search.stdout.split()[0]
                return True
            return False

        self.assertTrue(wait_until(window_found), "no message window appeared")
        # Openbox sets the window's state once it manages it.
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_ABOVE" in subprocess.run(
            ["xprop", "-id", found["id"], "_NET_WM_STATE"], capture_output=True, text=True,
            timeout=TIMEOUT).stdout))
        # A desktop user can answer it with the keyboard at once.
        self.assertTrue(wait_until(lambda: subprocess.run(
            ["xdotool", "getwindowfocus"], capture_output=True, text=True,
            timeout=TIMEOUT).stdout.strip() == found["id"]), "the message window has no focus")
        return shown, found["id"]

    @staticmethod
    def end_message(shown):
        if shown.poll() is None:
            shown.kill()
            shown.wait()

    def press(self, *keys):
        # Real key presses (XTEST) into the focused window.
        subprocess.run(["xdotool", "key"] + list(keys), capture_output=True, timeout=TIMEOUT)

    def assertDismissed(self, shown):
        self.assertEqual(shown.wait(timeout=TIMEOUT), 0)

    def test_keys_dismiss_it(self):
        for key in ("Return", "KP_Enter", "Escape", "space"):
            with self.subTest(key):
                shown, _ = self.show()
                self.press(key)
                self.assertDismissed(shown)

    def test_other_keys_do_not_dismiss_it(self):
        shown, _ = self.show()
        self.press("a", "Tab", "ctrl+c")
        time.sleep(0.3)
        self.assertIsNone(shown.poll())

    def test_ok_button_dismisses_it(self):
        shown, window = self.show()
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True, timeout=TIMEOUT).stdout
        size = dict(line.split("=") for line in geometry.split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        # The button sits centred at the bottom, 16 pixels above the edge.
        subprocess.run(["xdotool", "mousemove", "--window", window, str(width // 2),
                        str(height - 16 - 13), "click", "1"], capture_output=True,
                       timeout=TIMEOUT)
        self.assertDismissed(shown)

    def test_close_button_dismisses_it(self):
        from Xlib import X, display, protocol
        shown, window = self.show()
        connection = display.Display()
        try:
            target = connection.create_resource_object("window", int(window))
            delete = connection.intern_atom("WM_DELETE_WINDOW")
            message = protocol.event.ClientMessage(
                window=target, client_type=connection.intern_atom("WM_PROTOCOLS"),
                data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            target.send_event(message, event_mask=X.NoEventMask)
            connection.sync()  # processed before the connection goes
        finally:
            connection.close()
        self.assertDismissed(shown)

    def test_without_a_display_it_returns_at_once(self):
        done = subprocess.run([HELPER, "message", "Out of memory", self.CAPTION],
                              env=dict(os.environ, DISPLAY=":31999"), timeout=TIMEOUT)
        self.assertEqual(done.returncode, 1)


if __name__ == "__main__":
    unittest.main()
