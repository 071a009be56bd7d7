"""Runs the program under an address-space limit (as `ulimit -v` sets it) and
tells how the run ended, for the test that no limit leaves an invisible
process and for scripts/memory-limits.sh, which steps the limit through the
whole range where the program's allocations start to fail.

Every run must end where a user sees it, one of:
  window    the window shows the number prompt and takes an answer; closing
            it ends the run with 0
  critical  a message window titled "Critical Error..." comes up (its helper
            ran under the same limit), the program waits for it, writes one
            line "CAPTION: TEXT" on standard error and ends with 70 once the
            message is dismissed
  no-display  one line on standard error and exit code 1
  loader    below about 22 MB the dynamic loader cannot map the program's
            libraries: its one line on standard error and exit code 127,
            before any of the program's code runs
Anything else is a fault: a run that neither shows a window nor ends within
the time limit (invisible), or one that ends otherwise (silent death).

Run as a script (under run_with_display.sh, with TARNVOX_BINARY set), it
takes the limits in MB as arguments (default 60 down to 20), prints one row
a limit and exits 1 when any run ended invisibly.
"""

import dataclasses
import os
import resource
import subprocess
import sys
import threading
import time

import harness
from console_keys import FIRST_LINE_HEADING, LINE_PROMPT, NUMBER_PROMPT, at_prompt

CRITICAL_ERROR_EXIT = 70
CRITICAL_PREFIX = "Critical Error"
# Long enough for a slow start under a loaded machine; a hung run shows no
# window and no message in this time.
RUN_TIMEOUT = 10.0
VISIBLE = ("window", "critical", "no-display", "loader")
LOADER_EXIT = 127


@dataclasses.dataclass
class Outcome:
    limit_mb: int
    kind: str = "invisible"  # one of VISIBLE, or a fault
    exit_code: object = None
    errors: str = ""
    detail: str = ""
    caption: str = ""  # the message window's title
    seconds: float = 0.0

    @property
    def visible(self):
        return self.kind in VISIBLE

    def row(self):
        first = self.errors.strip().splitlines()
        line = first[0] if first else ""
        more = " (+%d more lines)" % (len(first) - 1) if len(first) > 1 else ""
        return "%3d MB  %-10s exit %-4s %5.1f s  %s%s%s" % (
            self.limit_mb, self.kind, self.exit_code, self.seconds, line, more,
            ("  [" + self.detail + "]") if self.detail else "")


def critical_windows():
    """Ids of the viewable windows whose title starts with "Critical Error"."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                             "^" + CRITICAL_PREFIX], capture_output=True, text=True,
                            timeout=10)
    return [int(line) for line in result.stdout.split()]


def _collect(stream, into):
    into.append(stream.read())


def _limit(megabytes):
    def apply():
        size = megabytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return apply


def run_under_limit(megabytes, timeout=RUN_TIMEOUT):
    """Starts the program with RLIMIT_AS at `megabytes` MB and drives it to
    its end; returns the Outcome. Leaves no process behind."""
    outcome = Outcome(megabytes)
    started = time.monotonic()
    process = subprocess.Popen([harness.binary_path()], cwd=harness.artifact_dir(),
                               stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=_limit(megabytes))
    program = harness.Program(process)
    collected = []
    reader = threading.Thread(target=_collect, args=(process.stderr, collected), daemon=True)
    reader.start()
    deadline = started + harness.scaled(timeout)
    answered = closed = False
    try:
        while time.monotonic() < deadline:
            messages = critical_windows()
            if messages:
                outcome.caption = harness.window_title(messages[0]) or ""
                harness.screenshot(messages[0], "memory_limit_%d" % megabytes)
                outcome.kind, outcome.detail = _dismiss_message(program, messages[0])
                break
            if process.poll() is not None:
                outcome.kind = "ended"
                break
            if not program.window:
                windows = harness.find_windows("Untitled", program.pid)
                program.window = windows[0] if windows else 0
            elif not closed:
                screen = _try_read(program)
                if screen is None:
                    pass
                elif not answered and at_prompt(NUMBER_PROMPT)(screen):
                    harness.type_text(program.window, "1")
                    harness.press_keys(program.window, "Return")
                    answered = True
                elif answered and at_prompt(LINE_PROMPT, heading=FIRST_LINE_HEADING)(screen):
                    harness.close_window(program.window)
                    closed = True
            time.sleep(0.05)
        else:
            outcome.detail = ("window shown" if program.window else "no window") + \
                (", answered" if answered else "")
    finally:
        if process.poll() is None:
            process.kill()
        process.wait(5)
        outcome.seconds = time.monotonic() - started
        outcome.exit_code = process.returncode
        # A helper that outlived the run holds standard error open.
        leftovers = _end_leftovers()
        if leftovers:
            outcome.detail += "; helper left running: %s" % leftovers
        reader.join(5)
        outcome.errors = collected[0].decode("utf-8", "replace") if collected else ""

    lines = outcome.errors.strip().splitlines()
    if outcome.kind == "ended":
        if closed and outcome.exit_code == 0:
            outcome.kind = "window"
        elif outcome.exit_code == 1 and len(lines) == 1 and not program.window:
            outcome.kind = "no-display"
        elif outcome.exit_code == LOADER_EXIT and len(lines) == 1 and \
                "error while loading shared libraries" in lines[0]:
            outcome.kind = "loader"
        else:
            outcome.kind = "died"
    elif outcome.kind == "critical":
        # One line, under the caption that the message window has as its
        # title (a sanitizer build's helper may add lines of its own).
        report = [line for line in lines if line.startswith(CRITICAL_PREFIX)]
        if outcome.exit_code != CRITICAL_ERROR_EXIT or len(report) != 1 or \
                not report[0].startswith(outcome.caption + ": "):
            outcome.detail += "; expected exit 70 and one line under the window's caption"
            outcome.kind = "bad-critical"
    return outcome


def _try_read(program):
    try:
        return harness.read_screen(program.window)
    except Exception:  # the window went, or is not viewable yet
        return None


def _dismiss_message(program, message):
    """The message window is up: the program must wait for it. Dismisses it
    with Return and waits for the exit."""
    if program.process.poll() is not None:
        return "bad-critical", "program ended with the message still up"
    harness.press_keys(message, "Return")
    if harness.wait_for_exit(program, 5) is None:
        return "bad-critical", "no exit after the dismissal"
    return "critical", "main window %s" % ("shown" if program.window else "never shown")


def _end_leftovers():
    """Ends helpers that outlived the run (the message helper of a killed
    run, a clipboard server); returns their command lines."""
    ended = []
    for pid in harness.our_processes():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as command:
                ended.append(command.read().replace(b"\0", b" ").decode(errors="replace"))
            os.kill(pid, 9)
        except (ProcessLookupError, FileNotFoundError):
            pass
    return ended


def main(arguments):
    limits = [int(a) for a in arguments] or list(range(60, 19, -1))
    faults = 0
    print("limit   outcome    exit      time    standard error  [detail]", flush=True)
    for limit in limits:
        outcome = run_under_limit(limit)
        print(outcome.row(), flush=True)
        faults += not outcome.visible
    print("%d runs, %d ended visibly, %d did not" % (len(limits), len(limits) - faults, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
