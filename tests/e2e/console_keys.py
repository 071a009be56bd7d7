"""Shared steps for the end-to-end tests of the keyboard, the end of the run,
the clipboard and the critical error: reaching a prompt of the naming
dialogue, typing an answer, waiting on the screen or on the process, and a
test base that leaves no process and no held key behind.

Every wait here polls a condition with a deadline; a fixed pause is used only
where a test must show that something does not happen.
"""

import os
import signal
import subprocess
import time
import unittest

from Xlib import X

import harness

NUMBER_PROMPT = "Enter the Program Number to Write: "
FIRST_LINE_HEADING = "Enter first line of the program name"
SECOND_LINE_HEADING = "Enter the second line of the program name"
LINE_PROMPT = "(8 characters max., including spaces): "
AGAIN_PROMPT = "Do you want to go again (Y/N)? "
PRESS_ANY_KEY = "Press any key to continue"

NUM_LOCK_LED = 0x2  # bit of the core keyboard's LED mask under Xvfb's keymap

# How long a test watches for something that must not happen (an ended
# wait, a printed line): several timing passes and key polls of the program.
QUIET_PERIOD = harness.scaled(0.7)


def wait_until(condition, timeout=harness.SCREEN_TIMEOUT, interval=0.02):
    """Polls until condition() is true; returns its last value."""
    deadline = time.monotonic() + harness.scaled(timeout)
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def at_prompt(prompt, typed="", heading=None):
    """A screen condition: the cursor stands right after `prompt` + `typed`
    on its row, and the row above reads `heading` when one is given."""
    def condition(screen):
        if screen.cursor is None:
            return False
        row, column = screen.cursor
        if screen.row(row) != (prompt + typed).rstrip() or column != len(prompt + typed) + 1:
            return False
        return heading is None or (row > 1 and screen.row(row - 1) == heading)
    return condition


def showing_end_prompt(screen):
    return screen.rows[harness.ROWS - 1] == PRESS_ANY_KEY.ljust(harness.COLUMNS)


def wait_for_prompt(program, prompt, typed="", heading=None,
                    timeout=harness.SCREEN_TIMEOUT):
    description = "prompt %r with %r typed" % (prompt, typed)
    return harness.wait_for_screen(program, at_prompt(prompt, typed, heading), timeout,
                                   description)


def answer(program, text):
    """Types the text and presses Enter."""
    if text:
        harness.type_text(program.window, text)
    harness.press_keys(program.window, "Return")


def run_pass(program, number, first, second):
    """From the program-number prompt to the go-again question; returns the
    screen showing the question."""
    wait_for_prompt(program, NUMBER_PROMPT)
    answer(program, str(number))
    wait_for_prompt(program, LINE_PROMPT, heading=FIRST_LINE_HEADING)
    answer(program, first)
    wait_for_prompt(program, LINE_PROMPT, heading=SECOND_LINE_HEADING)
    answer(program, second)
    return wait_for_prompt(program, AGAIN_PROMPT)


def num_lock_is_on():
    return bool(harness.x_display().get_keyboard_control().led_mask & NUM_LOCK_LED)


def xdotool(*arguments):
    subprocess.run(["xdotool"] + list(arguments), check=True, timeout=30,
                   capture_output=True)


def still_running_after(program, seconds):
    """True when the program has not ended within `seconds`."""
    return harness.wait_for_exit(program, seconds) is None


def screens_until_exit(program, timeout=5.0):
    """Reads the window as often as possible until the process ends; returns
    the rows of every reading that succeeded."""
    seen = []
    deadline = time.monotonic() + timeout
    while program.process.poll() is None and time.monotonic() < deadline:
        try:
            seen.append(harness.read_screen(program.window).rows)
        except Exception:  # the window went with the process
            pass
    return seen


class ConsoleTestCase(unittest.TestCase):
    """Turns the X server's key repeat off for the test (its display is
    private); ends, in tearDown, every program and helper process on this
    display (the program's clipboard server outlives the program) and any
    process the test registered, and releases held modifiers and Num Lock."""

    def setUp(self):
        self.programs = []
        self.extra_processes = []
        # A loaded machine can hold xdotool between a key's press and its
        # release for longer than the server's repeat delay, which would type
        # the key again.
        harness.x_display().change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
        harness.x_display().sync()

    def tearDown(self):
        for program in self.programs:
            harness.stop_program(program)
        for process in self.extra_processes:
            if process.poll() is None:
                process.kill()
            process.wait(5)
        for pid in harness.our_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not harness.our_processes(), timeout=3)
        xdotool("keyup", "ctrl", "alt", "shift")
        if num_lock_is_on():
            xdotool("key", "Num_Lock")

    def start(self, **popen_arguments):
        """Starts the program and waits for its window. Standard input is
        /dev/null; other Popen arguments (env, stdout, stderr) pass through."""
        process = subprocess.Popen([harness.binary_path()], cwd=harness.artifact_dir(),
                                   stdin=subprocess.DEVNULL, **popen_arguments)
        program = harness.Program(process)
        self.programs.append(program)
        program.window = harness.wait_for_window("Untitled", program.pid, process=process)
        return program

    def servers(self, program=None):
        """Our processes on this display other than `program`: the helper's
        detached clipboard servers."""
        return sorted(set(harness.our_processes()) - ({program.pid} if program else set()))
