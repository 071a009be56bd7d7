"""The program under rough use: two thousand random keystrokes, typed fast
across every prompt (control keys, Ctrl and Alt combinations, function and
cursor keys, Pause, Enter and bytes above 127 included), after which the
program still answers and a known pass still gives the right SYSEX text on
the screen and the clipboard; and the window closed at thirty random moments
of a run, also while keys arrive, each time ending with exit code 0 within
half a second and leaving no program process behind.

The random streams come from fixed seeds, so a failure can be replayed.
Break (Ctrl+Pause) is never typed: it would end the run on purpose.
"""

import os
import random
import re
import subprocess
import time
import unittest

import harness

NUMBER_PROMPT = "Enter the Program Number to Write: "
NAME_PROMPT = "(8 characters max., including spaces): "
AGAIN_PROMPT = "Do you want to go again (Y/N)? "
PROMPTS = (NUMBER_PROMPT, NAME_PROMPT, AGAIN_PROMPT)
END_PROMPT = "Press any key to continue"
KNOWN_SYSEX = "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7"
# Any text a pass can copy: name codes, then the program code twice or not.
SYSEX_PATTERN = re.compile(r"F0 77 (?:[0-9A-F]{2} ){0,16}75 F7 F0 7B (?:([0-9A-F]{2}) \1 )?F7")

RANDOM_KEYS = 2000
BATCH_KEYS = 25
KEY_DELAY_MS = 4
CLOSES = 30
CLOSE_DEADLINE = harness.scaled(0.5)

LETTERS = "abcdefghijklmnopqrstuvwxyz"
SYMBOLS = ["minus", "comma", "quotedbl", "ampersand", "period", "space", "plus", "slash",
           "backslash", "underscore", "asciicircum", "bar", "numbersign", "exclam", "question",
           "equal", "less", "greater", "asterisk", "at", "bracketleft", "braceright",
           "semicolon", "colon", "apostrophe", "grave", "asciitilde", "dollar", "percent",
           "parenleft", "parenright"]
HIGH_BYTES = ["adiaeresis", "eacute", "odiaeresis", "udiaeresis", "ssharp", "ntilde", "agrave",
              "ccedilla", "Adiaeresis", "sterling", "degree", "section", "mu"]
CONTROL_KEYS = ["Tab", "BackSpace", "Escape", "Delete", "Insert", "shift+Tab"]
MOVING_KEYS = ["Left", "Right", "Up", "Down", "Home", "End", "Prior", "Next"]
FUNCTION_KEYS = ["F%d" % number for number in range(1, 13)]
# Keys counted as line ends when a run ends: Enter, keypad Enter and Ctrl+M,
# and Ctrl+Enter (which gives 10 and ends no line; the count is a bound).
ENTER_KEYS = ("Return", "KP_Enter", "ctrl+m", "ctrl+Return")


def random_key(generator):
    """One xdotool key name; never Ctrl+Pause (Break) or a lock key."""
    kind = generator.choices(
        ["letter", "capital", "digit", "symbol", "control", "ctrl", "alt", "function",
         "moving", "pause", "enter", "high"],
        weights=[24, 6, 14, 12, 10, 6, 5, 5, 5, 1.5, 7, 4.5])[0]
    if kind == "letter":
        return generator.choice(LETTERS)
    if kind == "capital":
        return generator.choice(LETTERS).upper()
    if kind == "digit":
        return generator.choice("0123456789")
    if kind == "symbol":
        return generator.choice(SYMBOLS)
    if kind == "control":
        return generator.choice(CONTROL_KEYS)
    if kind == "ctrl":
        return "ctrl+" + generator.choice(list(LETTERS) + ["BackSpace", "Return", "2", "bracketleft"])
    if kind == "alt":
        return "alt+" + generator.choice(list(LETTERS) + list("0123456789") + ["Return", "minus"])
    if kind == "function":
        return generator.choice(["", "shift+", "ctrl+", "alt+"]) + generator.choice(FUNCTION_KEYS)
    if kind == "moving":
        return generator.choice(["", "ctrl+"]) + generator.choice(MOVING_KEYS)
    if kind == "pause":
        return "Pause"
    if kind == "enter":
        return generator.choice(["Return", "Return", "Return", "ctrl+m", "KP_Enter"])
    return generator.choice(HIGH_BYTES)


def send_keys(keys, delay_ms):
    subprocess.run(["xdotool", "key", "--delay", str(delay_ms), "--"] + list(keys),
                   check=True, timeout=60, capture_output=True)


def window_pixels(window):
    try:
        return harness._window(window).get_image(0, 0, 640, 480, harness.X.ZPixmap,
                                                 0xFFFFFFFF).data
    except harness.error.XError:
        return None


def program_pids():
    """Our processes on this display that run the program itself (not the
    clipboard helper, which may rightly outlive it)."""
    program = os.path.realpath(harness.binary_path())
    found = []
    for pid in harness.our_processes():
        try:
            if os.path.realpath("/proc/%d/exe" % pid) == program:
                found.append(pid)
        except OSError:
            continue
    return found


def helper_pids():
    return [pid for pid in harness.our_processes() if pid not in program_pids()]


class StressTest(unittest.TestCase):
    def setUp(self):
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)

    # -- helpers -------------------------------------------------------------

    def start(self):
        self.program = harness.start_with_window()
        self.enters_sent = 0
        self.keys_sent = []
        harness.wait_for_screen(self.program,
                                lambda screen: screen.row(9) == NUMBER_PROMPT.rstrip()
                                and screen.cursor == (9, 36),
                                10, "the banner and the program-number prompt")
        harness.focus_window(self.program.window)

    def wait_until_still(self, timeout=15.0):
        """Waits until the window shows the same picture for 0.3 s: the keys
        sent so far are handled (a Ctrl+G bell holds the line for 0.25 s).
        Fails when the program ends or its window stops answering."""
        deadline = time.monotonic() + harness.scaled(timeout)
        last, still_since = None, time.monotonic()
        while time.monotonic() < deadline:
            if self.program.process.poll() is not None:
                return False
            picture = window_pixels(self.program.window)
            if picture is None:
                # The window goes with the process's connection, a moment
                # before the process is seen to have ended.
                if harness.wait_for_exit(self.program, 2) is not None:
                    return False
                self.fail("the window no longer answers")
            now = time.monotonic()
            if picture != last:
                last, still_since = picture, now
            elif now - still_since >= 0.3:
                return True
            time.sleep(0.05)
        self.fail("the window kept changing for %.0f s" % timeout)

    def end_of_run_seen(self, code):
        """The program ended: with 0, and only after keys that could end a run
        (Enter for the number, both lines and the question, then a key)."""
        self.assertEqual(code, 0, "the program ended with %s during random keys" % code)
        self.assertGreaterEqual(self.enters_sent, 4,
                                "the run ended after only %d Enter keys; keys of this run: %s"
                                % (self.enters_sent, " ".join(self.keys_sent)))

    def finish_run_if_ended(self):
        """At "Press any key to continue": a key ends the run with 0."""
        screen = harness.read_screen(self.program.window)
        if screen.row(30) != END_PROMPT:
            return False
        send_keys(["x"], 40)
        self.assertEqual(harness.wait_for_exit(self.program, 3), 0)
        return True

    def prompt_under_cursor(self, screen=None):
        """The prompt whose empty line holds the cursor, or None; on the given
        screen, or on a fresh reading of the window."""
        if screen is None:
            screen = harness.read_screen(self.program.window)
        if screen.cursor is None:
            return None
        row, column = screen.cursor
        for prompt in PROMPTS:
            if screen.row(row) == prompt.rstrip() and column == len(prompt) + 1:
                return prompt
        return None

    def drive_to_fresh_number_prompt(self):
        """From wherever the random keys left the dialogue, answers its
        prompts until a new pass waits for its program number. Returns False
        when the run ended on the way (the caller starts a new one)."""
        for _ in range(40):
            if self.program.process.poll() is not None:
                self.end_of_run_seen(self.program.process.returncode)
                return False
            send_keys(["shift"], 20)  # ends a pause; a modifier alone adds nothing
            self.wait_until_still()
            if self.finish_run_if_ended():
                return False
            prompt = self.prompt_under_cursor()
            if prompt is None:
                send_keys(["BackSpace"] * 20, 20)  # empty the line, 20 bytes at a time
            elif prompt == AGAIN_PROMPT:
                send_keys(["y", "Return"], 40)
                self.wait_until_still()
                if self.prompt_under_cursor() == NUMBER_PROMPT:
                    return True
            else:
                send_keys(["Return"], 40)  # an empty number is 0, an empty line fits
        self.fail("could not reach a new pass; screen:\n%s"
                  % harness.read_screen(self.program.window).text())

    def focus_new_window(self, window):
        """Focuses a window that has just been mapped: the window manager may
        not have taken it on yet, so a refusal is tried again for a while."""
        deadline = time.monotonic() + 3
        while True:
            try:
                harness.focus_window(window)
                return
            except subprocess.CalledProcessError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)

    # -- tests ---------------------------------------------------------------

    def test_random_keys_then_a_known_pass(self):
        generator = random.Random(0x7A12)
        self.start()
        runs_ended = 0
        sent = 0
        while sent < RANDOM_KEYS:
            keys = [random_key(generator) for _ in range(min(BATCH_KEYS, RANDOM_KEYS - sent))]
            sent += len(keys)
            send_keys(keys, KEY_DELAY_MS)
            self.enters_sent += sum(key in ENTER_KEYS for key in keys)
            self.keys_sent += keys
            still = self.wait_until_still()
            if still and not self.finish_run_if_ended():
                continue
            if not still:
                self.end_of_run_seen(harness.wait_for_exit(self.program, 5))
            runs_ended += 1
            self.start()

        while not self.drive_to_fresh_number_prompt():
            runs_ended += 1
            self.start()

        harness.type_text(self.program.window, "5")
        harness.press_keys(self.program.window, "Return")
        for line in ("HELLO", "WORLD"):
            harness.wait_for_screen(self.program, lambda shown: self.prompt_under_cursor(shown) == NAME_PROMPT,
                                    5, "a name prompt")
            harness.type_text(self.program.window, line)
            harness.press_keys(self.program.window, "Return")
        screen = harness.wait_for_screen(
            self.program, lambda shown: self.prompt_under_cursor(shown) == AGAIN_PROMPT, 5,
            "the go-again question")
        rows = [screen.row(number) for number in range(1, 31)]
        title_rows = [index for index, text in enumerate(rows) if text == "SYSEX String:"]
        self.assertTrue(title_rows, screen.text())
        self.assertEqual(rows[title_rows[-1] + 1], KNOWN_SYSEX, screen.text())
        self.assertEqual((harness.read_clipboard() or b"").rstrip(b"\0"), KNOWN_SYSEX.encode())

        harness.type_text(self.program.window, "n")
        harness.press_keys(self.program.window, "Return")
        harness.wait_for_screen(self.program, lambda screen: screen.row(30) == END_PROMPT, 5,
                                "Press any key to continue")
        harness.press_keys(self.program.window, "space")
        self.assertEqual(harness.wait_for_exit(self.program, 3), 0)
        print("%d random keys; %d runs ended by them" % (RANDOM_KEYS, runs_ended))

    def test_close_at_random_moments(self):
        generator = random.Random(0xC105E)
        typed = ["5", "Return", "H", "E", "L", "L", "O", "Return", "W", "O", "R", "L", "D",
                 "Return", "y", "Return"] * 4
        late = []
        for attempt in range(CLOSES):
            delay = generator.uniform(0.0, 1.5)
            typing = attempt % 2 == 1
            with self.subTest(attempt=attempt, delay=round(delay, 3), typing=typing):
                started = time.monotonic()
                self.program = harness.start_program()
                window = None
                while window is None:
                    self.assertLess(time.monotonic() - started, 10, "no window")
                    self.assertIsNone(self.program.process.poll(), "ended before its window")
                    windows = harness.find_windows("Untitled", self.program.pid)
                    window = windows[0] if windows else None
                    if window is None:
                        time.sleep(0.005)
                self.program.window = window
                typist = None
                if typing:
                    self.focus_new_window(window)
                    typist = subprocess.Popen(["xdotool", "key", "--delay", "25", "--"] + typed,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(max(0.0, started + delay - time.monotonic()))
                sent = harness.close_window(window)
                while self.program.process.poll() is None and time.monotonic() - sent < 5:
                    time.sleep(0.002)
                ended = time.monotonic()
                if typist is not None:
                    typist.kill()
                    typist.wait(5)
                self.assertEqual(harness.wait_for_exit(self.program, 1), 0)
                if ended - sent >= CLOSE_DEADLINE:
                    late.append("attempt %d: %.0f ms" % (attempt, (ended - sent) * 1000))
                deadline = time.monotonic() + 2
                while program_pids() and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(program_pids(), [])
        self.assertEqual(late, [], "ended later than %.1f s after the close" % CLOSE_DEADLINE)
        # A pass that finished before its close leaves the clipboard served by
        # one helper; an older helper gives way to a newer one. Which pass
        # finished last depends on how many typed keys the program had taken
        # (the queue holds 15 while the program starts), so any well-formed
        # text will do.
        deadline = time.monotonic() + 2
        while len(helper_pids()) > 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        helpers = helper_pids()
        self.assertLessEqual(len(helpers), 1, helpers)
        if helpers:
            copied = (harness.read_clipboard() or b"").decode("ascii", "replace")
            self.assertIsNotNone(SYSEX_PATTERN.fullmatch(copied), copied)


if __name__ == "__main__":
    unittest.main()
