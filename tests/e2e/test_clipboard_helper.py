#!/usr/bin/python3
"""End-to-end tests of tarnvox-x11-helper against a real X server.

The clipboard mode must take the selections only when its caller, still
waiting, tells it to go, serve nothing once a caller that gave up has
killed it, leave the copied text readable under CLIPBOARD and PRIMARY by
other clients after the caller is gone, answer the targets that
clients ask for (MULTIPLE included), hand over cleanly to the next owner of
each selection, and never keep a caller waiting; the message mode must show
a window that the usual ways of dismissing close. Either mode ends at once
when its display goes away. Needs DISPLAY (a fresh X server, with a window
manager) and TARNVOX_X11_HELPER (the helper's path). Uses xclip, xdotool and
Xvfb.

Every helper started here carries a marker in its environment, so that its
detached serving process can be found, and ended, without touching any other
process on the machine.
"""
import os
import select
import signal
import subprocess
import time
import unittest
import uuid

import harness
import x_server

HELPER = os.environ.get("TARNVOX_X11_HELPER", "")
MARK_VARIABLE = "TARNVOX_HELPER_TEST_MARK"
TIMEOUT = 5
READY, GO, OWNED = b"ready\n", b"go\n", b"1\n"
SELECTIONS = ("clipboard", "primary")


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


def read_clipboard(target=None, selection="clipboard"):
    command = ["xclip", "-o", "-selection", selection]
    if target:
        command += ["-t", target]
    return subprocess.run(command, capture_output=True, timeout=TIMEOUT)


def frame(text):
    return b"%d\n" % len(text) + text


def read_line(stream, timeout=TIMEOUT):
    """One line from a pipe, b"" at its end; fails the test when none comes."""
    line = b""
    deadline = time.monotonic() + harness.scaled(timeout)
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError("no answer from the helper within %s s (so far %r)"
                                 % (timeout, line))
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        line += byte
    return line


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

    def start(self, arguments=(), **env_changes):
        mark = self.new_mark()
        first = subprocess.Popen([HELPER] + list(arguments) + ["clipboard"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 env=self.marked_env(mark, **env_changes))
        self.addCleanup(first.stdout.close)
        return first, mark

    def copy(self, text, arguments=(), **env_changes):
        """Hands the text over as the program does: the frame, "ready", "go",
        the final answer. Returns (answers, the rest of the output to its
        end, the first process's exit code, mark)."""
        first, mark = self.start(arguments, **env_changes)
        first.stdin.write(frame(text))
        first.stdin.flush()
        answers = [read_line(first.stdout)]
        if answers[0] == READY:
            first.stdin.write(GO)
            first.stdin.flush()
            answers.append(read_line(first.stdout))
        first.stdin.close()
        rest = read_line(first.stdout)  # the end: nobody holds the pipe any more
        return answers, rest, first.wait(timeout=TIMEOUT), mark

    def keep(self, text):
        """Another client's text on both selections, served until taken."""
        mark = self.new_mark()
        for selection in SELECTIONS:
            subprocess.run(["xclip", "-i", "-selection", selection], input=text,
                           env=self.marked_env(mark), timeout=TIMEOUT, check=True)

    def assertSelections(self, text):
        for selection in SELECTIONS:
            pasted = read_clipboard(selection=selection)
            self.assertEqual((pasted.returncode, pasted.stdout), (0, text), selection)


class ClipboardModeTest(HelperTestCase):
    def test_text_reads_back_byte_for_byte_from_both_selections(self):
        texts = {
            "sysex": b"F0 41 10 00 0E 12 10 00 01 41 20 20 20 20 20 20 20 5D F7",
            "eight-bit bytes": bytes(range(1, 256)),
            "line ends and blanks": b"  two\nlines\r\n ",
            "single byte": b"A",
        }
        for name, text in texts.items():
            with self.subTest(name):
                answers, rest, code, mark = self.copy(text)
                self.assertEqual((answers, rest, code), ([READY, OWNED], b"", 0))
                for selection in SELECTIONS:
                    for target in (None, "STRING", "UTF8_STRING", "TEXT"):
                        pasted = read_clipboard(target, selection)
                        self.assertEqual((pasted.returncode, pasted.stdout), (0, text),
                                         (selection, target))
                self.assertEqual(len(marked_processes(mark)), 1)

    def test_the_started_process_holds_the_selections_until_its_input_ends(self):
        first, mark = self.start()
        first.stdin.write(frame(b"hello"))
        first.stdin.flush()
        self.assertEqual(read_line(first.stdout), READY)
        first.stdin.write(GO)
        first.stdin.flush()
        self.assertEqual(read_line(first.stdout), OWNED)
        # Answered, it still waits for its caller to let go: a caller that
        # gave up meanwhile kills this very process.
        time.sleep(0.3)
        self.assertIsNone(first.poll())
        first.stdin.close()
        self.assertEqual(first.wait(timeout=TIMEOUT), 0)
        self.assertEqual(read_line(first.stdout), b"")  # EOF: no one holds the pipe any more
        servers = marked_processes(mark)
        self.assertEqual(len(servers), 1)
        server = servers[0]
        self.assertNotEqual(server, first.pid)
        self.assertEqual(os.getsid(server), server, "the server leads a session of its own")
        for descriptor in ("0", "1", "2"):
            self.assertEqual(os.readlink("/proc/%d/fd/%s" % (server, descriptor)), "/dev/null")
        self.assertSelections(b"hello")

    def test_a_helper_killed_before_its_input_ends_leaves_nothing_served(self):
        # What a caller past its deadline does: the selections keep the old
        # text when it is killed before it took them, and lose the new one
        # when it had; no server ever takes them later.
        cases = {
            # name: (words to send after "ready", what each selection reads after the kill)
            "after ready": (b"", b"kept"),
            "after its answer": (GO, None),
        }
        for name, (after_ready, expected) in cases.items():
            with self.subTest(name):
                self.keep(b"kept")
                first, mark = self.start()
                first.stdin.write(frame(b"hello"))
                first.stdin.flush()
                self.assertEqual(read_line(first.stdout), READY)
                if after_ready:
                    first.stdin.write(after_ready)
                    first.stdin.flush()
                    self.assertEqual(read_line(first.stdout), OWNED)
                first.kill()
                self.assertEqual(first.wait(timeout=TIMEOUT), -signal.SIGKILL)
                first.stdin.close()
                self.assertTrue(wait_until(lambda: not marked_processes(mark)),
                                "a server of the killed helper still runs")
                for selection in SELECTIONS:
                    pasted = read_clipboard(selection=selection)
                    if expected is None:
                        self.assertNotEqual(pasted.returncode, 0, (selection, pasted.stdout))
                    else:
                        self.assertEqual((pasted.returncode, pasted.stdout), (0, expected))

    def test_nothing_is_taken_unless_the_caller_says_go(self):
        cases = {
            # name: (bytes before the helper's answer, bytes after "ready")
            "told nothing": (b"", None),
            "an unframed text": (b"hello", None),
            "a cut-off text": (b"10\nhello", None),
            "no word after ready": (frame(b"hello"), b""),
            "another word": (frame(b"hello"), b"stop\n"),
            "a cut-off go": (frame(b"hello"), b"g"),
        }
        for name, (sent, after_ready) in cases.items():
            with self.subTest(name):
                self.keep(b"kept")
                first, mark = self.start()
                first.stdin.write(sent)
                first.stdin.flush()
                if after_ready is None:
                    first.stdin.close()
                    self.assertTrue(read_line(first.stdout).startswith(b"0 "))
                else:
                    self.assertEqual(read_line(first.stdout), READY)
                    first.stdin.write(after_ready)
                    first.stdin.close()
                    self.assertEqual(read_line(first.stdout), b"")
                self.assertEqual(first.wait(timeout=TIMEOUT), 1)
                self.assertTrue(wait_until(lambda: not marked_processes(mark)),
                                "the helper still runs")
                self.assertSelections(b"kept")

    def test_targets_offered_and_others_refused(self):
        self.copy(b"text")
        for selection in SELECTIONS:
            targets = read_clipboard("TARGETS", selection)
            self.assertEqual(targets.stdout.split(),
                             [b"TARGETS", b"MULTIPLE", b"TIMESTAMP", b"UTF8_STRING", b"STRING",
                              b"TEXT"])
            self.assertNotEqual(read_clipboard("image/png", selection).returncode, 0)

    def test_multiple_answers_each_pair_as_a_toolkit_asks(self):
        from Xlib import X, Xatom, display
        self.copy(b"F0 77 F7")
        connection = display.Display()
        self.addCleanup(connection.close)
        atom = connection.intern_atom
        window = connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        pairs = [(atom("UTF8_STRING"), atom("TARNVOX_TEST_A")),
                 (atom("image/png"), atom("TARNVOX_TEST_B")),
                 (atom("TARGETS"), atom("TARNVOX_TEST_C")),
                 (atom("MULTIPLE"), atom("TARNVOX_TEST_D"))]
        request = atom("TARNVOX_TEST_MULTIPLE")
        window.change_property(request, atom("ATOM_PAIR"), 32,
                               [value for pair in pairs for value in pair])

        def ask(property_atom):
            """The property of the SelectionNotify that answers MULTIPLE."""
            window.convert_selection(atom("CLIPBOARD"), atom("MULTIPLE"), property_atom,
                                     X.CurrentTime)
            deadline = time.monotonic() + harness.scaled(TIMEOUT)
            while time.monotonic() < deadline:
                while connection.pending_events():
                    event = connection.next_event()
                    if event.type == X.SelectionNotify:
                        return event.property
                time.sleep(0.02)
            self.fail("no SelectionNotify for MULTIPLE")

        self.assertEqual(ask(request), request)
        answered = window.get_full_property(request, X.AnyPropertyType)
        self.assertEqual(answered.property_type, atom("ATOM_PAIR"))
        self.assertEqual(list(answered.value),
                         [atom("UTF8_STRING"), atom("TARNVOX_TEST_A"), atom("image/png"), X.NONE,
                          atom("TARGETS"), atom("TARNVOX_TEST_C"), atom("MULTIPLE"), X.NONE])
        self.assertEqual(window.get_full_property(atom("TARNVOX_TEST_A"), X.AnyPropertyType)
                         .value, b"F0 77 F7")
        self.assertIn(atom("MULTIPLE"), window.get_full_property(atom("TARNVOX_TEST_C"),
                                                                 Xatom.ATOM).value)
        # Without a pair list MULTIPLE is refused.
        self.assertEqual(ask(X.NONE), X.NONE)

    def test_each_selection_is_served_until_another_client_takes_it(self):
        _, _, _, ours = self.copy(b"ours")
        theirs = self.new_mark()
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"theirs",
                       env=self.marked_env(theirs), timeout=TIMEOUT, check=True)
        self.assertEqual(read_clipboard().stdout, b"theirs")
        self.assertEqual(read_clipboard(selection="primary").stdout, b"ours")
        self.assertEqual(len(marked_processes(ours)), 1)
        subprocess.run(["xclip", "-i", "-selection", "primary"], input=b"theirs too",
                       env=self.marked_env(theirs), timeout=TIMEOUT, check=True)
        self.assertTrue(wait_until(lambda: not marked_processes(ours)),
                        "our server still runs after losing both selections")
        self.assertEqual(read_clipboard(selection="primary").stdout, b"theirs too")

    def test_second_copy_replaces_the_first(self):
        _, _, _, first = self.copy(b"first")
        answers, _, _, second = self.copy(b"second")
        self.assertEqual(answers, [READY, OWNED])
        self.assertTrue(wait_until(lambda: not marked_processes(first)),
                        "the first server still runs after the second copy")
        self.assertEqual(len(marked_processes(second)), 1)
        self.assertSelections(b"second")

    def test_text_too_long_for_one_request_is_refused(self):
        self.keep(b"kept")
        answers, _, code, mark = self.copy(b"x" * (17 << 20))
        self.assertEqual(code, 1)
        self.assertEqual(answers, [b"0 the text is too long for the X server\n"])
        self.assertTrue(wait_until(lambda: not marked_processes(mark)))
        self.assertSelections(b"kept")

    def test_without_a_display_it_reports_failure_and_ends(self):
        answers, _, code, mark = self.copy(b"lost", DISPLAY=":31999")
        self.assertEqual((answers, code), ([b"0 cannot open the X display :31999\n"], 1))
        self.assertTrue(wait_until(lambda: not marked_processes(mark)))

    def test_the_named_display_wins_over_the_environment(self):
        answers, _, _, _ = self.copy(b"named", ["-display", os.environ["DISPLAY"]],
                                     DISPLAY=":31999")
        self.assertEqual(answers, [READY, OWNED])
        self.assertSelections(b"named")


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



class LostDisplayTest(HelperTestCase):
    """A display that goes away ends either mode at once, with exit code 1
    and one line on standard error; nothing is left waiting on it."""

    def private_display(self):
        server = x_server.XServer("320x240x24", window_manager=False)
        self.addCleanup(server.close)
        return server, server.name

    def test_either_mode_ends_at_once_when_its_display_goes(self):
        server, name = self.private_display()
        mark = self.new_mark()
        message = subprocess.Popen([HELPER, "-display", name, "message", "Out of memory",
                                    "Critical Error #4"], stderr=subprocess.PIPE,
                                   env=self.marked_env(mark))
        self.addCleanup(lambda: message.poll() is None and (message.kill(), message.wait()))
        answers, _, _, served = self.copy(b"served", ["-display", name])
        self.assertEqual(answers, [READY, OWNED])
        self.assertIsNotNone(harness.window_when_shown("Critical Error #4", message.pid,
                                                       process=message,
                                                       connection=server.connection),
                             "no message window appeared")

        server.kill_server()
        self.assertEqual(harness.process_end(message, harness.scaled(2)), 1)
        self.assertEqual(message.stderr.read(), b"tarnvox-x11-helper: the X display went away\n")
        message.stderr.close()
        self.assertTrue(wait_until(lambda: not marked_processes(served), timeout=2),
                        "the clipboard server still waits on a dead display")

if __name__ == "__main__":
    unittest.main()
