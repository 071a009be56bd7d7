"""Measures the naming utility as a user's machine sees it, side by side in
one run with the floors it is held against, and prints one table of each
figure, its floor, the ratio and the target:

- wake-ups per second (voluntary + involuntary context switches of all
  threads, from /proc/PID/task/*/status) and CPU (run time of all threads,
  from schedstat) in every wait state: the program-number prompt, paused
  with the Pause key, both name prompts, the go-again question and "Press
  any key to continue"; against bare windows that sleep in their event loop;
- key to echo: an XTest key press to the first changed pixel of the echoed
  8 x 16 cell (one GetImage of the cell after another), keys 150-400 ms
  apart at random as a person types, for typed letters and for Backspace,
  median and 90th percentile; against a bare SDL2 window that inverts one
  cell per key (tools/bare_sdl_window.cpp) and against xterm running a shell
  `read` loop;
- peak memory (VmHWM) of the whole process; against the same;
- launch to the banner; against the bare SDL2 window's launch to the same
  picture (median of LAUNCHES, the programs taking turns).

A bare freeglut + GL window (tools/bare_window.cpp) is an extra column when
BARE_GL_WINDOW names it. Run by scripts/measure.sh on a private Xvfb and
openbox (tests/e2e/run_with_display.sh); expects DISPLAY, TARNVOX_BINARY,
TARNVOX_X11_HELPER, TARNVOX_SOURCE_DIR and BARE_SDL_WINDOW. Exit code 1 when
a target is missed.

The program's pictures are checked against the text rendered by the end-to-
end harness from the program's own font: the banner before its launch counts
as shown, and every echoed cell once it has changed.
"""

import dataclasses
import math
import os
import platform
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
import harness  # noqa: E402
from Xlib import X, XK, Xatom, error  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

LAUNCHES = 7
WAIT_SECONDS = float(os.environ.get("MEASURE_WAIT_SECONDS", "6"))
KEY_GAP_SECONDS = (0.150, 0.400)
ECHO_TIMEOUT = 5.0

WAKEUPS_TARGET = 1.0          # per second, whole process
CPU_TARGET_PERCENT = 0.1      # of one core: "0.0x %"
ECHO_MEDIAN_RATIO = 3.0       # times the bare SDL window's
ECHO_P90_RATIO = 4.0
MEMORY_TARGET_MIB = 16.0
LAUNCH_RATIO = 1.2

BANNER = ["   .:. Kestrune .:.", "Tarnvox Program Naming Utility", "",
          "This program converts your input",
          "into a SYSEX string that can be used to name programs on",
          "Tarnvox, the Plinkomat.", "", "", "Enter the Program Number to Write:"]
BANNER_CURSOR = (9, 36)
LINE_PROMPT = "(8 characters max., including spaces): "
AGAIN_PROMPT = "Do you want to go again (Y/N)?"
PRESS_ANY_KEY = "Press any key to continue"
WIDTH, HEIGHT = 640, 480
PROGRAM_TITLE = "Untitled"
BARE_SDL_TITLE = "Bare SDL Window"
BARE_GL_TITLE = "Bare Window"
XTERM_TITLE = "Bare xterm"
# The cell the bare windows invert on every key (column 40 of row 12).
BARE_ECHO_CELL = (39 * 8, 11 * 16, 8, 16)


@dataclasses.dataclass
class Echo:
    """Key-to-echo delays of one window, in seconds, by kind of key."""
    typed: list
    erased: list
    grab_seconds: float      # median time of one GetImage of the cell
    # Where the right picture is known (the program): seconds to it, by kind,
    # and how many first changes were another picture (a partial frame).
    right: dict = dataclasses.field(default_factory=lambda: {"typed": [], "erased": []})
    late: dict = dataclasses.field(default_factory=lambda: {"typed": 0, "erased": 0})
    late_looks: dict = dataclasses.field(default_factory=dict)  # "blank" etc. -> count
    late_sample: tuple = None  # (kind, key, first change, right picture) of the first one


@dataclasses.dataclass
class Idle:
    wakeups: float           # per second, all threads
    cpu_percent: float       # of one core
    threads: list            # (tid, name, wake-ups per second)


# ---------------------------------------------------------------------------
# Pictures

def masked(pixels):
    """BGRx bytes with every pad byte zeroed, as render_text draws them."""
    data = bytearray(pixels)
    data[3::4] = bytes(len(data) // 4)
    return bytes(data)


def inverted(picture):
    """White and black swapped, as under the block cursor."""
    data = bytearray(byte ^ 0xFF for byte in picture)
    data[3::4] = bytes(len(data) // 4)
    return bytes(data)


def banner_picture():
    return harness.render_text(BANNER, cursor=BANNER_CURSOR)


def banner_strip(picture):
    return picture[:WIDTH * len(BANNER) * harness.CELL_HEIGHT * 4]


def cell_picture(character):
    """The 8 x 16 BGRx pixels of one character cell in white on black."""
    font = harness.load_font()
    code = harness.char_to_code(character)
    cell = bytearray(harness.CELL_WIDTH * harness.CELL_HEIGHT * 4)
    for y in range(harness.CELL_HEIGHT):
        for x in range(harness.CELL_WIDTH):
            if font[code * 128 + y * 8 + x]:
                offset = (y * harness.CELL_WIDTH + x) * 4
                cell[offset:offset + 3] = b"\xff\xff\xff"
    return bytes(cell)


def grab(window_id, x, y, width, height):
    """The window's pixels in the rectangle, pad bytes masked; None when the
    window cannot be read (not yet mapped, gone, smaller)."""
    try:
        image = harness._window(window_id).get_image(x, y, width, height, X.ZPixmap,
                                                     0xFFFFFFFF)
    except error.XError:
        return None
    return masked(image.data)


def changed_box(before, after, width, height):
    """(x, y, width, height) around the pixels that differ between two
    pictures of the same size, or None."""
    xs, ys = [], []
    stride = width * 4
    for y in range(height):
        row_before, row_after = before[y * stride:(y + 1) * stride], after[y * stride:(y + 1) * stride]
        if row_before == row_after:
            continue
        ys.append(y)
        for x in range(width):
            if row_before[x * 4:x * 4 + 3] != row_after[x * 4:x * 4 + 3]:
                xs.append(x)
    if not ys:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


# ---------------------------------------------------------------------------
# Windows and keys

def client_window_of(pid, title):
    """The managed client window of process `pid` with this title, or None.
    Reads the window manager's client list: one request, not a tree walk."""
    root = harness.x_display().screen().root
    clients = root.get_full_property(harness.x_display().intern_atom("_NET_CLIENT_LIST"),
                                     Xatom.WINDOW)
    for window_id in (clients.value if clients is not None else []):
        window = harness._window(window_id)
        try:
            if harness._window_title(window) != title:
                continue
            if harness._window_pid(window) in (None, pid):
                return window_id
        except error.XError:
            continue
    return None


def keycode(name):
    return harness.x_display().keysym_to_keycode(XK.string_to_keysym(name))


def press(code):
    xtest.fake_input(harness.x_display(), X.KeyPress, code)
    harness.x_display().flush()


def release(code):
    xtest.fake_input(harness.x_display(), X.KeyRelease, code)
    harness.x_display().sync()


def tap(*names):
    """Presses and releases each key in turn, as a quick typist would."""
    for name in names:
        code = keycode(name)
        press(code)
        time.sleep(0.02)
        release(code)
        time.sleep(0.04)


def focus(window_id):
    harness.focus_window(window_id)
    time.sleep(0.3)


# ---------------------------------------------------------------------------
# Processes

def launch(command, title, expected_strip=None, timeout=20.0, cwd=None):
    """Starts `command` and polls until its window is there and, when
    `expected_strip` is given, shows it at the top. Returns (process, window,
    seconds from the start)."""
    started = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, cwd=cwd)
    window = None
    while True:
        if time.perf_counter() - started > timeout:
            process.kill()
            raise AssertionError("%s showed no expected picture within %.0f s" % (title, timeout))
        if process.poll() is not None:
            raise AssertionError("%s ended with %d during launch" % (title, process.returncode))
        if window is None:
            window = client_window_of(process.pid, title)
        if window is not None and (expected_strip is None or grab(
                window, 0, 0, WIDTH, len(expected_strip) // (WIDTH * 4)) == expected_strip):
            return process, window, time.perf_counter() - started
        time.sleep(0.001)


def close_and_wait(process, window):
    """Closes the window as the window manager's close button does; the exit
    code, or None when the process had to be killed."""
    harness.close_window(window)
    try:
        return process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)
        return None


def kill_if_running(process):
    if process is not None and process.poll() is None:
        process.kill()
        process.wait(5)


def thread_counters(pid):
    """tid -> (name, context switches so far, run time in ns so far)."""
    counters = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as comm:
                name = comm.read().strip()
            switches = 0
            with open(base + "status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches",
                                        "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            with open(base + "schedstat") as schedstat:
                run_ns = int(schedstat.read().split()[0])
        except OSError:
            continue  # the thread ended while we read
        counters[int(tid)] = (name, switches, run_ns)
    return counters


def measure_idle(pids, seconds=WAIT_SECONDS):
    """Wake-ups and CPU of each process over the same `seconds`, touching
    nothing of theirs but /proc meanwhile. pid -> Idle."""
    before = {pid: thread_counters(pid) for pid in pids}
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    loads = {}
    for pid in pids:
        after = thread_counters(pid)
        threads, switches, run_ns = [], 0, 0
        for tid, (name, tid_switches, tid_run_ns) in sorted(after.items()):
            _, old_switches, old_run_ns = before[pid].get(tid, (name, 0, 0))
            switches += tid_switches - old_switches
            run_ns += tid_run_ns - old_run_ns
            threads.append((tid, name, (tid_switches - old_switches) / elapsed))
        loads[pid] = Idle(switches / elapsed, 100.0 * run_ns / 1e9 / elapsed, threads)
    return loads


def peak_memory_mib(pid):
    """VmHWM, the process's peak resident set, in MiB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM for %d" % pid)


# ---------------------------------------------------------------------------
# Key to echo

def key_plan():
    """The keys of one echo run: eight letters, then six rounds of six
    Backspaces and six letters, so that the line stays within the eight
    characters the name prompt takes and ends with eight."""
    letters = iter("abcdefghijklmnopqrstuvwxyz" * 4)
    plan = [("typed", next(letters)) for _ in range(8)]
    for _ in range(6):
        plan += [("erased", "BackSpace")] * 6
        plan += [("typed", next(letters)) for _ in range(6)]
    return plan


def line_after(plan):
    text = ""
    for kind, name in plan:
        text = text + name if kind == "typed" else text[:-1]
    return text


def time_one_key(window_id, cell, code):
    """Presses the key and grabs the cell until it differs from before the
    press; releases the key. Returns (start time, seconds, the changed
    picture)."""
    x, y, width, height = cell
    before = grab(window_id, x, y, width, height)
    started = time.perf_counter()
    press(code)
    while True:
        shown = grab(window_id, x, y, width, height)
        if shown != before:
            break
        if time.perf_counter() - started > ECHO_TIMEOUT:
            release(code)
            raise AssertionError("no change in the cell at %d, %d within %.0f s"
                                 % (x, y, ECHO_TIMEOUT))
    seconds = time.perf_counter() - started
    release(code)
    return started, seconds, shown


def grab_time(window_id, cell, count=100):
    """Median seconds of one GetImage of the cell: the resolution of the
    echo timing."""
    times = []
    for _ in range(count):
        started = time.perf_counter()
        grab(window_id, *cell)
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def looks_of(shown):
    """A few words for a cell picture that was not the expected one: the
    glyph it shows (plain or under the cursor), or that it is none."""
    if shown is None:
        return "unreadable"
    screen = harness.decode_screen(shown, harness.CELL_WIDTH, harness.CELL_HEIGHT)
    if (1, 1) in screen.unknown_cells:  # the only cell of this picture
        return "no glyph"
    return "%r%s" % (screen.rows[0][0], " under the cursor" if screen.cursor else "")


def cell_rows(picture):
    """A cell picture as 16 strings of 8: '#' white, '.' black, '?' other."""
    rows = []
    for y in range(harness.CELL_HEIGHT):
        row = ""
        for x in range(harness.CELL_WIDTH):
            offset = (y * harness.CELL_WIDTH + x) * 4
            colour = picture[offset:offset + 3] if picture else b""
            row += {b"\xff\xff\xff": "#", b"\x00\x00\x00": "."}.get(colour, "?")
        rows.append(row)
    return rows


def settles_on(window_id, cell, expected, timeout=1.0):
    """The perf_counter time at which the cell shows `expected` or its
    inverse (the cursor's cell), or None when it does not within `timeout`."""
    x, y, width, height = cell
    deadline = time.perf_counter() + timeout
    while True:
        shown = grab(window_id, x, y, width, height)
        if shown in (expected, inverted(expected)):
            return time.perf_counter()
        if time.perf_counter() >= deadline:
            return None


def measure_echo(window_id, cell_at, expected_at=None, seed=11):
    """Runs key_plan() into the focused window at a person's pace. cell_at(n)
    is the rectangle of the n-th character of the line; a typed letter is
    timed on its own cell, a Backspace on the cell it clears.
    expected_at(kind, name), when given, is the picture the cell must settle
    on (checked after the timing)."""
    echo = Echo([], [], grab_time(window_id, cell_at(0)))
    pace = random.Random(seed)
    length = 0
    next_press = time.perf_counter() + 0.3
    for kind, name in key_plan():
        cell = cell_at(length if kind == "typed" else length - 1)
        time.sleep(max(0.0, next_press - time.perf_counter()))
        next_press = time.perf_counter() + pace.uniform(*KEY_GAP_SECONDS)
        started, seconds, shown = time_one_key(window_id, cell, keycode(name))
        getattr(echo, kind).append(seconds)
        if expected_at is not None:
            expected = expected_at(kind, name)
            right = started + seconds
            if shown not in (expected, inverted(expected)):
                echo.late[kind] += 1
                look = "%s: %s" % (kind, looks_of(shown))
                echo.late_looks[look] = echo.late_looks.get(look, 0) + 1
                if echo.late_sample is None:
                    echo.late_sample = (kind, name, shown, expected)
                right = settles_on(window_id, cell, expected)
                if right is None:
                    raise AssertionError("%s %r: the cell at %s shows no right picture"
                                         % (kind, name, cell))
            echo.right[kind].append(right - started)
        length += 1 if kind == "typed" else -1
    return echo


def percentile(values, fraction):
    """Nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


# ---------------------------------------------------------------------------
# The program

def wait_for_screen(window_id, condition, what, timeout=5.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            screen = harness.read_screen(window_id)
            if condition(screen):
                return screen
        except error.XError:
            screen = None
        if time.monotonic() >= deadline:
            raise AssertionError("timed out waiting for %s; screen:\n%s"
                                 % (what, screen.text() if screen else "(none)"))
        time.sleep(0.02)


def at_line_prompt(typed=""):
    def condition(screen):
        if screen.cursor is None:
            return False
        row, column = screen.cursor
        line = LINE_PROMPT + typed
        return screen.row(row) == line.rstrip() and column == len(line) + 1
    return condition


def measure_program(binary, strip):
    """One run of the program from its banner to its end, measuring every
    wait state on the way and the echo at the first name prompt. Returns
    (states: list of (label, Idle), echo, peak MiB, notes)."""
    states, notes = [], []
    quiet = 0.5  # lets the last key's repaint finish before counting
    program, window, _ = launch([binary], PROGRAM_TITLE, strip, cwd=harness.artifact_dir())
    try:
        focus(window)
        time.sleep(quiet)

        def idle(label):
            time.sleep(quiet)
            states.append((label, measure_idle([program.pid])[program.pid]))

        idle("number prompt")
        tap("Pause")
        idle("paused (Pause key)")
        tap("Shift_L")  # ends the pause; a modifier alone types nothing
        tap("1", "Return")
        screen = wait_for_screen(window, at_line_prompt(), "the first name prompt")
        idle("first name prompt")

        row, column = screen.cursor
        blank = cell_picture(" ")
        echo = measure_echo(
            window,
            lambda n: ((column - 1 + n) * 8, (row - 1) * 16, 8, 16),
            lambda kind, name: cell_picture(name) if kind == "typed" else blank)
        wait_for_screen(window, at_line_prompt(line_after(key_plan())), "the typed line")
        tap("Return")
        wait_for_screen(window, lambda s: s.cursor is not None and
                        s.row(s.cursor[0]) == LINE_PROMPT.rstrip() and
                        "second" in s.row(s.cursor[0] - 1), "the second name prompt")
        idle("second name prompt")
        tap("b", "Return")
        wait_for_screen(window, lambda s: any(r.startswith(AGAIN_PROMPT) for r in s.rows),
                        "the go-again question")
        idle("go-again question")
        tap("n", "Return")
        wait_for_screen(window, lambda s: s.row(harness.ROWS) == PRESS_ANY_KEY,
                        "\"%s\"" % PRESS_ANY_KEY)
        idle("\"%s\"" % PRESS_ANY_KEY)
        peak = peak_memory_mib(program.pid)
        tap("x")
        code = program.wait(5)
        if code != 0:
            notes.append("the program ended with %s after the last key" % code)
    finally:
        kill_if_running(program)
    return states, echo, peak, notes


# ---------------------------------------------------------------------------
# The floors

def launch_series(commands, strip):
    """Launch times to the banner strip: name -> list of seconds. The
    programs take turns, so that a change of load hits them all."""
    times = {name: [] for name in commands}
    for _ in range(LAUNCHES):
        for name, (command, title, cwd) in commands.items():
            process, window, seconds = launch(command, title, strip, cwd=cwd)
            times[name].append(seconds)
            close_and_wait(process, window)
            time.sleep(0.2)
    return times


def measure_bare(command, title, strip):
    """A bare window in echo mode: its echo, then its idle load and peak
    memory after the keys. Returns (echo, Idle, peak MiB)."""
    process, window, _ = launch(command, title, strip)
    try:
        focus(window)
        echo = measure_echo(window, lambda n: BARE_ECHO_CELL)
        time.sleep(0.5)
        idle = measure_idle([process.pid])[process.pid]
        peak = peak_memory_mib(process.pid)
        close_and_wait(process, window)
    finally:
        kill_if_running(process)
    return echo, idle, peak


def xterm_command():
    return ["xterm", "-T", XTERM_TITLE, "-geometry", "80x30", "-fn", "fixed", "-fg", "white", "-bg", "black",
            "-xrm", "*cursorBlink: false", "-e", "sh", "-c", "while read -r l; do :; done"]


def find_xterm_cells(window):
    """The first cell of xterm's input line and the cell size, found by the
    difference of two pictures around one typed letter: the letter's cell and
    the next one (where the block cursor moves) change."""
    width, height = harness.client_size(window)
    before = grab(window, 0, 0, width, height)
    tap("a")
    time.sleep(0.3)
    after = grab(window, 0, 0, width, height)
    tap("BackSpace")
    time.sleep(0.3)
    box = changed_box(before, after, width, height)
    if box is None:
        raise AssertionError("xterm showed no typed letter")
    x, y, box_width, box_height = box
    cell_width = (box_width + 1) // 2
    return lambda n: (x + n * cell_width, y, cell_width, box_height)


def measure_xterm():
    """xterm with a shell reading lines: idle load, echo, peak memory."""
    process, window, _ = launch(xterm_command(), XTERM_TITLE)
    try:
        focus(window)
        time.sleep(0.5)
        idle = measure_idle([process.pid])[process.pid]
        cell_at = find_xterm_cells(window)
        echo = measure_echo(window, cell_at)
        peak = peak_memory_mib(process.pid)
        close_and_wait(process, window)
    finally:
        kill_if_running(process)
    return echo, idle, peak


# ---------------------------------------------------------------------------
# Report

def machine_lines():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/loadavg") as loadavg:
        load = " ".join(loadavg.read().split()[:3])
    return ["Machine: %s; %d cores; kernel %s %s" % (model, os.cpu_count(), platform.system(),
                                                    platform.release()),
            "Load average (1, 5, 15 min) now: %s" % load]


@dataclasses.dataclass
class Figures:
    """What one window was measured at; None where it was not measured."""
    echo: Echo = None
    idle: dict = dataclasses.field(default_factory=dict)  # wait state -> Idle
    peak_mib: float = None
    launches: list = dataclasses.field(default_factory=list)  # seconds


@dataclasses.dataclass
class TableRow:
    measure: str
    form: str        # of one value, e.g. "%.2f ms"
    target: str
    meets: object    # (ours, floor) -> bool


def table_rows(state_labels, echo):
    """The table's rows in order: wake-ups and CPU in each wait state, the
    echo of letters and Backspace, peak memory, launch time."""
    rows = []
    for label in state_labels:
        rows.append(TableRow("wake-ups/s, " + label, "%.1f", "<= %g /s" % WAKEUPS_TARGET,
                             lambda ours, floor: ours <= WAKEUPS_TARGET))
        rows.append(TableRow("CPU, " + label, "%.3f %%", "< %g %% core" % CPU_TARGET_PERCENT,
                             lambda ours, floor: ours < CPU_TARGET_PERCENT))
    for kind, label in (("typed", "typed letter"), ("erased", "Backspace")):
        count = len(getattr(echo, kind))
        for name, limit in (("median", ECHO_MEDIAN_RATIO), ("p90", ECHO_P90_RATIO)):
            rows.append(TableRow("key to echo, %s, %s of %d" % (label, name, count), "%.2f ms",
                                 "<= %g x bare" % limit,
                                 lambda ours, floor, limit=limit: ours <= limit * floor))
    rows.append(TableRow("peak memory (VmHWM)", "%.1f MiB", "<= %g MiB" % MEMORY_TARGET_MIB,
                         lambda ours, floor: ours <= MEMORY_TARGET_MIB))
    rows.append(TableRow("launch to banner, median of %d" % LAUNCHES, "%.1f ms",
                         "<= %g x bare" % LAUNCH_RATIO,
                         lambda ours, floor: ours <= LAUNCH_RATIO * floor))
    return rows


def values_of(figures, state_labels):
    """The figures of one window as numbers in the order of table_rows()."""
    values = []
    for label in state_labels:
        idle = figures.idle.get(label)
        values += [idle.wakeups if idle else None, idle.cpu_percent if idle else None]
    for kind in ("typed", "erased"):
        for fraction in (0.5, 0.9):
            values.append(percentile(getattr(figures.echo, kind), fraction) * 1000
                          if figures.echo else None)
    values.append(figures.peak_mib)
    values.append(statistics.median(figures.launches) * 1000 if figures.launches else None)
    return values


def print_table(rows, columns):
    """columns: name -> values in the order of rows; the first is the
    program, the second its floor. Returns the number of missed targets."""
    names = list(columns)
    form = "%-46s %10s %10s %8s %15s  %-7s" + " %11s" * (len(names) - 2)
    header = form % (("measure", names[0], names[1], "ratio", "target", "verdict")
                     + tuple(names[2:]))
    print(header)
    print("-" * len(header))
    missed = 0
    for index, row in enumerate(rows):
        texts = [row.form % columns[name][index] if columns[name][index] is not None else "-"
                 for name in names]
        ours, floor = columns[names[0]][index], columns[names[1]][index]
        ratio = "%.2f x" % (ours / floor) if floor else "-"
        passed = row.meets(ours, floor)
        missed += not passed
        print(form % ((row.measure, texts[0], texts[1], ratio, row.target,
                       "PASS" if passed else "FAIL") + tuple(texts[2:])))
    return missed


def print_details(states, figures, notes):
    print("Wake-ups, CPU: %.0f s in each wait state; the bare windows and xterm are counted"
          " idle after their keys (xterm before them)." % WAIT_SECONDS)
    print("Echo: XTest press to the first changed pixel of the cell, keys %d-%d ms apart;"
          " one GetImage of a cell took: %s."
          % (KEY_GAP_SECONDS[0] * 1000, KEY_GAP_SECONDS[1] * 1000,
             ", ".join("%s %.2f ms" % (name, f.echo.grab_seconds * 1000)
                       for name, f in figures.items() if f.echo)))
    echo = figures["program"].echo
    print("Program, key to the right glyph in the cell: median %.2f ms, p90 %.2f ms (letters);"
          " median %.2f ms, p90 %.2f ms (Backspace); first changes that were another picture:"
          " %d of %d letters, %d of %d Backspaces."
          % tuple([percentile(echo.right[kind], fraction) * 1000 for kind in ("typed", "erased")
                   for fraction in (0.5, 0.9)]
                  + [echo.late["typed"], len(echo.typed), echo.late["erased"], len(echo.erased)]))
    if echo.late_looks:
        print("  those first changes showed: " + ", ".join(
            "%s %d" % (look, count) for look, count in sorted(echo.late_looks.items())))
    if echo.late_sample:
        kind, name, shown, expected = echo.late_sample
        print("  the first of them (%s %r), first change | right picture:" % (kind, name))
        for first, right in zip(cell_rows(shown), cell_rows(expected)):
            print("    %s | %s" % (first, right))
    print("Program threads waking (per second) in each wait state:")
    for label, idle in states.items():
        busy = ", ".join("%s %d: %.1f" % (name, tid, rate) for tid, name, rate in idle.threads
                         if rate > 0)
        print("  %-34s %s" % (label + ":", busy or "none"))
    for name, f in figures.items():
        if f.launches:
            print("Launch times, %s: %s ms" % (name, ", ".join("%.0f" % (t * 1000)
                                                              for t in f.launches)))
    for note in notes:
        print("Note: " + note)


def measure_floors(sdl_binary, gl_binary, binary, picture, strip):
    """Launches of the program and the bare windows taking turns, then the
    bare windows' echo, idle load and memory. name -> Figures."""
    with tempfile.NamedTemporaryFile(suffix=".bgrx", delete=False) as picture_file:
        picture_file.write(picture)
    try:
        commands = {"bare SDL": ([sdl_binary, "frame", picture_file.name], BARE_SDL_TITLE, None),
                    "program": ([binary], PROGRAM_TITLE, harness.artifact_dir())}
        if gl_binary:
            commands["bare GL"] = ([gl_binary, "frame", picture_file.name], BARE_GL_TITLE, None)
        launches = launch_series(commands, strip)
        figures = {name: Figures(launches=times) for name, times in launches.items()}
        for name, binary_path, title in (("bare SDL", sdl_binary, BARE_SDL_TITLE),
                                         ("bare GL", gl_binary, BARE_GL_TITLE)):
            if binary_path:
                echo, idle, peak = measure_bare([binary_path, "echo", picture_file.name], title,
                                                strip)
                figures[name].echo, figures[name].idle, figures[name].peak_mib = echo, idle, peak
    finally:
        os.unlink(picture_file.name)
    return figures


def main():
    sdl_binary = os.environ["BARE_SDL_WINDOW"]
    gl_binary = os.environ.get("BARE_GL_WINDOW", "")
    gl_binary = gl_binary if gl_binary and os.path.exists(gl_binary) else ""
    binary = harness.binary_path()
    picture = banner_picture()
    strip = banner_strip(picture)
    for line in machine_lines():
        print(line)
    sys.stdout.flush()

    figures = measure_floors(sdl_binary, gl_binary, binary, picture, strip)
    xterm_echo, xterm_idle, xterm_peak = measure_xterm()
    states, echo, peak, notes = measure_program(binary, strip)
    states = dict(states)
    figures["program"].echo, figures["program"].idle = echo, states
    figures["program"].peak_mib = peak
    figures["xterm"] = Figures(xterm_echo, xterm_idle, xterm_peak)
    for name, f in figures.items():
        if name != "program":  # one idle reading stands for every wait state
            f.idle = {label: f.idle for label in states}

    order = ["program", "bare SDL", "xterm"] + (["bare GL"] if gl_binary else [])
    columns = {name: values_of(figures[name], list(states)) for name in order}
    print()
    missed = print_table(table_rows(list(states), echo), columns)
    print()
    print_details(states, figures, notes)
    print(machine_lines()[1])
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
