"""Measures the naming utility as a user's machine sees it, side by side in
one run with the floors it is held against: a bare SDL2 window that inverts
one 8 x 16 cell per key (tools/bare_sdl_window.cpp), xterm running a shell
`read` loop and, as an extra column of the quiet table when BARE_GL_WINDOW
names it, a bare freeglut + GL window (tools/bare_window.cpp). One run
measures one phase and prints its table of each figure, the floors' figures
from the same run, the ratios and the target:

  quiet   (nothing started beside the windows)
    - wake-ups per second (voluntary + involuntary context switches of all
      threads, from /proc/PID/task/*/status) and CPU (run time of all
      threads, from schedstat) in every wait state: the program-number
      prompt, paused with the Pause key, both name prompts, the go-again
      question and "Press any key to continue"; the floors, idle on the same
      screen, are counted over the same seconds;
    - key to echo (below);
    - peak memory (VmHWM) of the whole process;
    - launch to the banner against the bare SDL2 window's launch to the same
      picture, median of LAUNCHES, the programs taking turns.
  loaded  (the busy processes named by MEASURE_BUSY_PIDS keep the cores busy;
           scripts/measure.sh starts and stops them)
    - key to echo of the program, the bare SDL2 window and xterm under the
      same load; the busy processes' share of the processor over the same
      seconds is printed with the table.

Key to echo is an XTest key press to the X server's report (DAMAGE
extension) of the drawing after which the echoed cell differs from before
the press, for typed letters and for Backspace, median and 90th percentile
of KEYS keys a window. The measuring process sleeps until that report
instead of reading the cell again and again: on two cores such polling kept
the X server and the measuring busy for as long as the echo took, and the
slowest tenth of the keys measured mostly that. The windows are on screen
side by side and take turns in blocks of BLOCK_KEYS keys, in a new random
order each round, so that a moment of noise on the shared machine falls on
all of them alike rather than on whichever was being measured then; within
a block keys come 150-400 ms apart at random, as a person types. Median and
p90 are Harrell-Davis estimates (quantile()); the bare SDL2 window's come
from all its keys, letters and Backspace alike, as it does the same for
each. Every key's delay goes to echo-PHASE.csv in the artifacts folder.

Targets (ratios to the floors of the same run): quiet, the median at most
1.3 x the bare SDL2 window's and at or under xterm's (within XTERM_TOLERANCE,
printed in the target column), the p90 at most 1.6 x; loaded, the median at
most 1.5 x and the p90 at most 2 x; typed letters and Backspace alike. Quiet
also: at most 1 wake-up a second and under 0.1 % of a core in every wait
state, at most 16 MiB peak memory, launch at most 1.2 x the bare window's.

Run by scripts/measure.sh on a private Xvfb and openbox
(tests/e2e/run_with_display.sh):

  measure_program.py quiet|loaded

expects DISPLAY, TARNVOX_BINARY, TARNVOX_X11_HELPER, TARNVOX_SOURCE_DIR and
BARE_SDL_WINDOW. Exit code 1 when a target is missed, 2 when the measurement
itself failed.

The program's pictures are checked against the text rendered by the end-to-
end harness from the program's own font: the banner before its launch counts
as shown, and every echoed cell once it has changed.
"""

import dataclasses
import math
import os
import platform
import random
import select
import statistics
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
import harness  # noqa: E402
from Xlib import X, XK, Xatom, error  # noqa: E402
from Xlib.ext import damage, xtest  # noqa: E402

PHASES = ("quiet", "loaded")
LAUNCHES = 7
WAIT_SECONDS = float(os.environ.get("MEASURE_WAIT_SECONDS", "6"))
KEY_GAP_SECONDS = (0.150, 0.400)
# Keys a window gets in a row before the next window's turn, and the pause
# after a change of focus before the first of them, so that the focus events'
# repaints are over before a key is timed.
BLOCK_KEYS = 4
FOCUS_SETTLE_SECONDS = 0.25
ECHO_TIMEOUT = 5.0

WAKEUPS_TARGET = 1.0          # per second, whole process
CPU_TARGET_PERCENT = 0.1      # of one core: "0.0x %"
# Key to echo: (median, p90) at most these times the bare SDL window's.
ECHO_RATIOS = {"quiet": (1.3, 1.6), "loaded": (1.5, 2.0)}
# Quiet, the median is also held to xterm's. Two bare windows measured
# against each other this way differed in median by up to 8 % (nine runs on
# the shared machine, mostly at a load average of 3-5), so "at or under
# xterm's" is read as at most this times xterm's: a little room for that
# noise, not all of it.
XTERM_TOLERANCE = 1.05
# Beyond these the table's conditions were not what its title says, and a
# note says so: the cores busier than this during the quiet echo (the
# windows and the measuring take a few per cent), or a busy process getting
# less than this share of a core under load (other processes took the rest).
QUIET_CORES_BUSY_PERCENT = 25.0
LOADED_SHARE_PERCENT = 70.0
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
# Where the windows of one run stand on the 1280 x 1024 screen (the
# positions as the window manager takes them), apart from each other:
# GetImage of a covered part of a window returns whatever covers it.
SLOTS = {"program": (0, 0), "xterm": (642, 0), "bare SDL": (0, 510), "bare GL": (642, 510)}


@dataclasses.dataclass
class Echo:
    """Key-to-echo delays of one window, in seconds, by kind of key, in the
    order the keys were pressed."""
    typed: list
    erased: list
    # A bare window does the same for every key: its figures for letters and
    # for Backspace both come from all its keys, twice as many.
    same_for_every_key: bool = False
    # Where the right picture is known (the program): seconds to it, by kind,
    # and how many first changes were another picture (a partial frame).
    right: dict = dataclasses.field(default_factory=lambda: {"typed": [], "erased": []})
    late: dict = dataclasses.field(default_factory=lambda: {"typed": 0, "erased": 0})
    late_looks: dict = dataclasses.field(default_factory=dict)  # "blank" etc. -> count
    late_sample: tuple = None  # (kind, key, first change, right picture) of the first one


@dataclasses.dataclass
class EchoWindow:
    """A window whose echo is measured. cell_at(n) is the rectangle of the
    n-th character of its line; expected_at(kind, key), when given, is the
    picture the cell must settle on (checked after the timing)."""
    name: str
    window: int
    cell_at: object
    expected_at: object = None
    same_for_every_key: bool = False  # see Echo
    watched: dict = None  # the drawables whose drawing is reported: id -> origin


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


def focus(window_id, settle=0.3):
    harness.focus_window(window_id)
    time.sleep(settle)


def screen_rect(window_id):
    """(x, y, width, height) of the window's client area on the screen."""
    window = harness._window(window_id)
    geometry = window.get_geometry()
    origin = harness.x_display().screen().root.translate_coords(window, 0, 0)
    return origin.x, origin.y, geometry.width, geometry.height


def frame_rect(window_id):
    """The client area with the window manager's frame around it."""
    x, y, width, height = screen_rect(window_id)
    extents = harness._window(window_id).get_full_property(
        harness.x_display().intern_atom("_NET_FRAME_EXTENTS"), Xatom.CARDINAL)
    left, right, top, bottom = extents.value if extents is not None else (0, 0, 0, 0)
    return x - left, y - top, width + left + right, height + top + bottom


def overlap(a, b):
    return not (a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0] or
                a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1])


def place_apart(windows, timeout=5.0):
    """windows: name -> (window, the rectangle of it that is read, in client
    coordinates; None for all of it, () for none). Moves each to its place in SLOTS
    and waits until every read rectangle is on the screen and under no other
    window. Two 640-pixel windows with frames do not fit side by side on the
    screen: the bare GL window, which is not read after its launch, stands
    partly off it."""
    for name, (window_id, _) in windows.items():
        x, y = SLOTS[name]
        subprocess.run(["xdotool", "windowmove", str(window_id), str(x), str(y)],
                       check=True, timeout=10, capture_output=True)
    screen = harness.x_display().screen()
    whole_screen = (0, 0, screen.width_in_pixels, screen.height_in_pixels)
    deadline = time.monotonic() + timeout
    while True:
        frames = {name: frame_rect(window_id) for name, (window_id, _) in windows.items()}
        clear = True
        for name, (window_id, read) in windows.items():
            x, y, width, height = screen_rect(window_id)
            if read == ():
                continue
            if read is not None:
                x, y, width, height = x + read[0], y + read[1], read[2], read[3]
            rect = (x, y, width, height)
            inside = (x >= 0 and y >= 0 and x + width <= whole_screen[2] and
                      y + height <= whole_screen[3])
            clear = clear and inside and not any(
                overlap(rect, frame) for other, frame in frames.items() if other != name)
        if clear:
            return
        if time.monotonic() >= deadline:
            raise AssertionError("the windows do not stand apart on the screen: %s" % frames)
        time.sleep(0.02)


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


def run_time_ns(pid):
    """Run time of all the process's threads so far, or None once it has
    ended."""
    total = 0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as schedstat:
                total += int(schedstat.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return total


def nice_of(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[16])


# ---------------------------------------------------------------------------
# Key to echo

KEYS_ROUNDS = 8


def key_plan():
    """The keys of one window: eight letters, then KEYS_ROUNDS rounds of
    seven Backspaces and seven letters, so that the line stays within the
    eight characters the name prompt takes and ends with eight."""
    letters = iter("abcdefghijklmnopqrstuvwxyz" * 4)
    plan = [("typed", next(letters)) for _ in range(8)]
    for _ in range(KEYS_ROUNDS):
        plan += [("erased", "BackSpace")] * 7
        plan += [("typed", next(letters)) for _ in range(7)]
    return plan


KEYS = len(key_plan())


def line_after(plan):
    text = ""
    for kind, name in plan:
        text = text + name if kind == "typed" else text[:-1]
    return text


def watch_damage(window_id):
    """Asks the X server to report every drawing into the window and its
    inferiors (xterm draws into a child window). Returns the watched
    drawables: id -> origin (x, y) on the screen; valid while the windows
    stay where they are."""
    display = harness.x_display()
    display.damage_query_version()
    root = display.screen().root
    origins = {}
    pending = [harness._window(window_id)]
    while pending:
        window = pending.pop()
        window.damage_create(damage.DamageReportRawRectangles)
        origin = root.translate_coords(window, 0, 0)
        origins[window.id] = (origin.x, origin.y)
        pending.extend(window.query_tree().children)
    display.sync()
    return origins


def drop_events():
    display = harness.x_display()
    while display.pending_events():
        display.next_event()


def next_damage(watched, rect, deadline):
    """Blocks until the X server reports drawing over `rect` (on the screen)
    into a watched drawable; returns the perf_counter time it was read, or
    None at the deadline."""
    display = harness.x_display()
    notify = display.extension_event.DamageNotify
    while True:
        while display.pending_events():
            event = display.next_event()
            if event.type != notify or event.drawable.id not in watched:
                continue
            x, y = watched[event.drawable.id]
            area = event.area
            if overlap((x + area.x, y + area.y, area.width, area.height), rect):
                return time.perf_counter()
        remaining = deadline - time.perf_counter()
        if remaining <= 0:
            return None
        select.select([display.fileno()], [], [], remaining)


def time_one_key(target, cell, code):
    """Presses the key and waits for the X server's report of drawing over
    the cell after which the cell differs from before the press; releases
    the key. Returns (start time, seconds, the changed picture)."""
    x, y, width, height = cell
    origin = target.watched[target.window]
    on_screen = (origin[0] + x, origin[1] + y, width, height)
    before = grab(target.window, x, y, width, height)
    drop_events()
    started = time.perf_counter()
    press(code)
    while True:
        drawn = next_damage(target.watched, on_screen, started + ECHO_TIMEOUT)
        if drawn is None:
            release(code)
            raise AssertionError("%s: no change in the cell at %d, %d within %.0f s"
                                 % (target.name, x, y, ECHO_TIMEOUT))
        shown = grab(target.window, x, y, width, height)
        if shown != before:
            break
    release(code)
    return started, drawn - started, shown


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


def time_key(target, echo, kind, name, length):
    """Times one key into the focused window `target` whose line holds
    `length` characters; a typed letter is timed on its own cell, a
    Backspace on the cell it clears. Returns the line's new length."""
    cell = target.cell_at(length if kind == "typed" else length - 1)
    started, seconds, shown = time_one_key(target, cell, keycode(name))
    getattr(echo, kind).append(seconds)
    if target.expected_at is not None:
        expected = target.expected_at(kind, name)
        right = started + seconds
        if shown not in (expected, inverted(expected)):
            echo.late[kind] += 1
            look = "%s: %s" % (kind, looks_of(shown))
            echo.late_looks[look] = echo.late_looks.get(look, 0) + 1
            if echo.late_sample is None:
                echo.late_sample = (kind, name, shown, expected)
            right = settles_on(target.window, cell, expected)
            if right is None:
                raise AssertionError("%s, %s %r: the cell at %s shows no right picture"
                                     % (target.name, kind, name, cell))
        echo.right[kind].append(right - started)
    return length + (1 if kind == "typed" else -1)


def cpu_times():
    """(busy, total) jiffies of all cores so far, from /proc/stat."""
    with open("/proc/stat") as stat:
        fields = [int(value) for value in stat.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle, iowait
    return sum(fields) - idle, sum(fields)


def measure_echo(targets, seed=11):
    """Runs key_plan() into every window of `targets`, the windows taking
    turns in blocks of BLOCK_KEYS keys in a new random order each round, at
    a person's pace within a block. Returns (name -> Echo, % of all cores
    busy meanwhile)."""
    busy_before, total_before = cpu_times()
    echoes = {t.name: Echo([], [], t.same_for_every_key) for t in targets}
    for target in targets:
        target.watched = watch_damage(target.window)
    lengths = {t.name: 0 for t in targets}
    pace = random.Random(seed)
    plan = key_plan()
    order = list(targets)
    for first in range(0, len(plan), BLOCK_KEYS):
        pace.shuffle(order)
        for target in order:
            focus(target.window, FOCUS_SETTLE_SECONDS)
            next_press = time.perf_counter()
            for kind, name in plan[first:first + BLOCK_KEYS]:
                time.sleep(max(0.0, next_press - time.perf_counter()))
                next_press = time.perf_counter() + pace.uniform(*KEY_GAP_SECONDS)
                lengths[target.name] = time_key(target, echoes[target.name], kind, name,
                                                lengths[target.name])
    busy_after, total_after = cpu_times()
    return echoes, 100.0 * (busy_after - busy_before) / max(1, total_after - total_before)


def quantile(values, fraction):
    """The Harrell-Davis estimate of the quantile: a mean of all the order
    statistics weighted by a Beta(fraction (n + 1), (1 - fraction) (n + 1))
    distribution over their ranks. Where a tenth of the keys meet a busy
    processor, the one key at the nearest rank to the p90 lands at random
    among fast and slow ones and the estimate jumps from run to run; this
    one weighs the keys around that rank and moves far less, without a
    leaning either way."""
    ordered = sorted(values)
    count = len(ordered)
    if count == 1:
        return ordered[0]
    a, b = fraction * (count + 1), (1 - fraction) * (count + 1)
    log_norm = math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)

    def density(x):
        if x <= 0.0 or x >= 1.0:
            return 0.0
        return math.exp(log_norm + (a - 1) * math.log(x) + (b - 1) * math.log(1 - x))

    # The Beta distribution's CDF at each rank boundary i / count, by the
    # trapezoid rule on a grid fine enough for a few hundred keys.
    steps = 64 * count
    cdf, total, previous = [0.0], 0.0, density(0.0)
    for step in range(1, steps + 1):
        current = density(step / steps)
        total += (previous + current) / 2
        previous = current
        if step % 64 == 0:
            cdf.append(total)
    return sum((cdf[i + 1] - cdf[i]) / total * ordered[i] for i in range(count))


# ---------------------------------------------------------------------------
# The windows of a run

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


@dataclasses.dataclass
class Run:
    """The windows on screen in one phase: name -> process, name -> window,
    and the echo targets in the order they were started."""
    processes: dict = dataclasses.field(default_factory=dict)
    windows: dict = dataclasses.field(default_factory=dict)  # name -> (window, read rectangle)
    targets: list = dataclasses.field(default_factory=list)


def start_floors(run, sdl_binary, gl_binary, picture_path, strip):
    """Starts the floors' windows: the bare SDL window and xterm, the echo
    targets, and when given the bare GL window."""
    process, window, _ = launch([sdl_binary, "echo", picture_path], BARE_SDL_TITLE, strip)
    run.processes["bare SDL"], run.windows["bare SDL"] = process, (window, None)
    run.targets.append(EchoWindow("bare SDL", window, lambda n: BARE_ECHO_CELL,
                                  same_for_every_key=True))
    if gl_binary:
        # Counted idle beside the others but not given keys: its echo, an old
        # floor, would add a third to the run time.
        process, window, _ = launch([gl_binary, "frame", picture_path], BARE_GL_TITLE, strip)
        run.processes["bare GL"], run.windows["bare GL"] = process, (window, ())
    process, window, _ = launch(xterm_command(), XTERM_TITLE)
    run.processes["xterm"], run.windows["xterm"] = process, (window, None)
    place_apart(run.windows)
    focus(window)
    run.targets.append(EchoWindow("xterm", window, find_xterm_cells(window)))


def start_program(run, binary, strip):
    """Starts the program beside the floors and focuses it at its banner."""
    process, window, _ = launch([binary], PROGRAM_TITLE, strip, cwd=harness.artifact_dir())
    run.processes["program"], run.windows["program"] = process, (window, None)
    place_apart(run.windows)
    focus(window)
    time.sleep(0.5)  # lets the last repaint finish before anything is counted
    return process, window


def program_target(window, screen):
    """The program's echo target at the first name prompt."""
    row, column = screen.cursor
    blank = cell_picture(" ")
    return EchoWindow("program", window,
                      lambda n: ((column - 1 + n) * 8, (row - 1) * 16, 8, 16),
                      lambda kind, name: cell_picture(name) if kind == "typed" else blank)


def to_first_name_prompt(window):
    tap("1", "Return")
    return wait_for_screen(window, at_line_prompt(), "the first name prompt")


def close_all(run, notes):
    """Closes the floors' windows; kills whatever does not end."""
    for name, process in run.processes.items():
        if process.poll() is None and name != "program":
            if close_and_wait(process, run.windows[name][0]) is None:
                notes.append("%s had to be killed at the end" % name)


def kill_all(run):
    for process in run.processes.values():
        kill_if_running(process)


@dataclasses.dataclass
class Result:
    """What one phase measured."""
    figures: dict                # name -> Figures
    labels: list = dataclasses.field(default_factory=list)  # wait states, in order
    notes: list = dataclasses.field(default_factory=list)
    cores_busy: float = 0.0      # % of all cores busy during the echo
    load: str = ""               # the busy processes, under load


@dataclasses.dataclass
class Figures:
    """What one window was measured at; None or empty where it was not."""
    echo: Echo = None
    idle: dict = dataclasses.field(default_factory=dict)  # wait state -> Idle
    peak_mib: float = None
    launches: list = dataclasses.field(default_factory=list)  # seconds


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


def quiet_phase(binary, sdl_binary, gl_binary, picture_path, strip):
    """Launches taking turns; then every window on screen: the wait states
    counted for all at once, the echo with the windows taking turns at the
    first name prompt, peak memory at the end. Returns a Result."""
    commands = {"program": ([binary], PROGRAM_TITLE, harness.artifact_dir()),
                "bare SDL": ([sdl_binary, "frame", picture_path], BARE_SDL_TITLE, None)}
    if gl_binary:
        commands["bare GL"] = ([gl_binary, "frame", picture_path], BARE_GL_TITLE, None)
    figures = {name: Figures(launches=times)
               for name, times in launch_series(commands, strip).items()}
    figures["xterm"] = Figures()
    result = Result(figures)
    labels, notes = result.labels, result.notes
    run = Run()
    try:
        start_floors(run, sdl_binary, gl_binary, picture_path, strip)
        program, window = start_program(run, binary, strip)
        pids = {name: process.pid for name, process in run.processes.items()}

        def idle(label):
            time.sleep(0.5)  # lets the last key's repaint finish before counting
            loads = measure_idle(list(pids.values()))
            labels.append(label)
            for name, pid in pids.items():
                figures[name].idle[label] = loads[pid]

        idle("number prompt")
        tap("Pause")
        idle("paused (Pause key)")
        tap("Shift_L")  # ends the pause; a modifier alone types nothing
        screen = to_first_name_prompt(window)
        idle("first name prompt")
        echoes, result.cores_busy = measure_echo([program_target(window, screen)] + run.targets)
        if result.cores_busy > QUIET_CORES_BUSY_PERCENT:
            notes.append("the cores were %.0f %% busy during the echo: other processes ran"
                         " beside it, so this was not a quiet machine" % result.cores_busy)
        for name, echo in echoes.items():
            figures[name].echo = echo
        focus(window)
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
        for name, pid in pids.items():
            figures[name].peak_mib = peak_memory_mib(pid)
        tap("x")
        code = program.wait(5)
        if code != 0:
            notes.append("the program ended with %s after the last key" % code)
        close_all(run, notes)
    finally:
        kill_all(run)
    return result


def busy_pids():
    return [int(pid) for pid in os.environ.get("MEASURE_BUSY_PIDS", "").split()]


def loaded_phase(binary, sdl_binary, picture_path, strip):
    """The program at its first name prompt beside the bare SDL window and
    xterm, their echo taking turns while the busy processes run. Returns a
    Result."""
    busy = busy_pids()
    if not busy:
        raise AssertionError("no busy processes: MEASURE_BUSY_PIDS is empty")
    result = Result({name: Figures() for name in ("program", "bare SDL", "xterm")})
    run = Run()
    try:
        start_floors(run, sdl_binary, "", picture_path, strip)
        program, window = start_program(run, binary, strip)
        screen = to_first_name_prompt(window)
        before = {pid: run_time_ns(pid) for pid in busy}
        started = time.monotonic()
        echoes, result.cores_busy = measure_echo([program_target(window, screen)] + run.targets)
        elapsed = time.monotonic() - started
        after = {pid: run_time_ns(pid) for pid in busy}
        if None in before.values() or None in after.values():
            raise AssertionError("a busy process ended during the echo: %s" % busy)
        shares = [100.0 * (after[pid] - before[pid]) / 1e9 / elapsed for pid in busy]
        nices = [sorted({nice_of(pid) for pid in pids}) for pids in
                 (busy, [process.pid for process in run.processes.values()])]
        result.load = ("%d busy processes at nice %s beside the windows at nice %s; during the"
                       " echo each ran %s of a core."
                       % (len(busy), "/".join(map(str, nices[0])), "/".join(map(str, nices[1])),
                          ", ".join("%.0f %%" % share for share in shares)))
        if min(shares) < LOADED_SHARE_PERCENT:
            result.notes.append(
                "a busy process got less than %.0f %% of a core: other processes kept the"
                " cores busy too, so this is more than the load of two busy processes"
                % LOADED_SHARE_PERCENT)
        for name, echo in echoes.items():
            result.figures[name].echo = echo
        close_all(run, result.notes)
        close_and_wait(program, window)
    finally:
        kill_all(run)
    return result


# ---------------------------------------------------------------------------
# Report

def machine_lines():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return ["Machine: %s; %d cores; kernel %s %s" % (model, os.cpu_count(), platform.system(),
                                                    platform.release()),
            load_line()]


def load_line():
    with open("/proc/loadavg") as loadavg:
        load = " ".join(loadavg.read().split()[:3])
    return "Load average (1, 5, 15 min) now: %s" % load


@dataclasses.dataclass
class TableRow:
    measure: str
    form: str          # of one value, e.g. "%.2f ms"
    target: str
    value: object      # Figures -> number, or None where not measured
    meets: object      # (program's, bare SDL's, xterm's) -> bool
    vs_xterm: bool = False  # the ratio to xterm is part of the target


def delays(echo, kind, part=slice(None)):
    """The delays a figure of `kind` comes from (of the keys in `part` of
    each kind)."""
    if echo.same_for_every_key:
        return echo.typed[part] + echo.erased[part]
    return getattr(echo, kind)[part]


def echo_statistic(kind, fraction):
    def value(figures):
        if figures.echo is None:
            return None
        return quantile(delays(figures.echo, kind), fraction) * 1000
    return value


def echo_rows(phase):
    rows = []
    median_ratio, p90_ratio = ECHO_RATIOS[phase]
    count = dict(zip(("typed", "erased"),
                     (sum(kind == "typed" for kind, _ in key_plan()),
                      sum(kind == "erased" for kind, _ in key_plan()))))
    for kind, label in (("typed", "typed letter"), ("erased", "Backspace")):
        measure = "key to echo, %s, %%s of %d" % (label, count[kind])
        if phase == "quiet":
            rows.append(TableRow(
                measure % "median", "%.2f ms",
                "<= %g x bare, <= %g x xterm" % (median_ratio, XTERM_TOLERANCE),
                echo_statistic(kind, 0.5),
                lambda ours, bare, xterm, limit=median_ratio:
                    ours <= limit * bare and ours <= XTERM_TOLERANCE * xterm,
                vs_xterm=True))
        else:
            rows.append(TableRow(measure % "median", "%.2f ms", "<= %g x bare" % median_ratio,
                                 echo_statistic(kind, 0.5),
                                 lambda ours, bare, xterm, limit=median_ratio:
                                     ours <= limit * bare))
        rows.append(TableRow(measure % "p90", "%.2f ms", "<= %g x bare" % p90_ratio,
                             echo_statistic(kind, 0.9),
                             lambda ours, bare, xterm, limit=p90_ratio: ours <= limit * bare))
    return rows


def idle_statistic(label, field):
    def value(figures):
        idle = figures.idle.get(label)
        return getattr(idle, field) if idle else None
    return value


def quiet_rows(labels):
    """Wake-ups and CPU in each wait state, the echo of letters and
    Backspace, peak memory, launch time."""
    rows = []
    for label in labels:
        rows.append(TableRow("wake-ups/s, " + label, "%.1f", "<= %g /s" % WAKEUPS_TARGET,
                             idle_statistic(label, "wakeups"),
                             lambda ours, bare, xterm: ours <= WAKEUPS_TARGET))
        rows.append(TableRow("CPU, " + label, "%.3f %%", "< %g %% core" % CPU_TARGET_PERCENT,
                             idle_statistic(label, "cpu_percent"),
                             lambda ours, bare, xterm: ours < CPU_TARGET_PERCENT))
    rows += echo_rows("quiet")
    rows.append(TableRow("peak memory (VmHWM)", "%.1f MiB", "<= %g MiB" % MEMORY_TARGET_MIB,
                         lambda figures: figures.peak_mib,
                         lambda ours, bare, xterm: ours <= MEMORY_TARGET_MIB))
    rows.append(TableRow("launch to banner, median of %d" % LAUNCHES, "%.1f ms",
                         "<= %g x bare" % LAUNCH_RATIO,
                         lambda figures: (statistics.median(figures.launches) * 1000
                                          if figures.launches else None),
                         lambda ours, bare, xterm: ours <= LAUNCH_RATIO * bare))
    return rows


def ratio_text(ours, floor):
    return "%.2f x" % (ours / floor) if ours is not None and floor else "-"


def print_table(rows, figures):
    """One line a row: the program, the bare SDL window, xterm, the ratios,
    the target and the verdict, then any extra columns. Returns the number of
    missed targets."""
    extras = [name for name in figures if name not in ("program", "bare SDL", "xterm")]
    form = "%-42s %10s %10s %10s %8s %8s  %-28s %-7s" + " %10s" * len(extras)
    header = form % (("measure", "program", "bare SDL", "xterm", "x bare", "x xterm",
                      "target", "verdict") + tuple(extras))
    print(header)
    print("-" * len(header))
    missed = 0
    for row in rows:
        values = {name: row.value(f) for name, f in figures.items()}
        texts = {name: row.form % value if value is not None else "-"
                 for name, value in values.items()}
        ours, bare, xterm = values["program"], values["bare SDL"], values["xterm"]
        passed = ours is not None and row.meets(ours, bare, xterm)
        missed += not passed
        print(form % ((row.measure, texts["program"], texts["bare SDL"], texts["xterm"],
                       ratio_text(ours, bare), ratio_text(ours, xterm) if row.vs_xterm else "",
                       row.target, "PASS" if passed else "FAIL")
                      + tuple(texts[name] for name in extras)))
    return missed


def save_echo(phase, figures):
    """Writes every key's delay to echo-PHASE.csv in the artifacts folder, for
    a closer look than the table's; returns the path."""
    path = os.path.join(harness.artifact_dir(), "echo-%s.csv" % phase)
    with open(path, "w") as out:
        out.write("window,kind,key,ms\n")
        for name, f in figures.items():
            if f.echo:
                for kind in ("typed", "erased"):
                    for index, seconds in enumerate(getattr(f.echo, kind)):
                        out.write("%s,%s,%d,%.3f\n" % (name, kind, index, seconds * 1000))
    return path


def print_echo_details(figures, busy_percent):
    print("Echo: XTest press to the X server's report of the drawing that changed the cell;"
          " %d keys a window, the windows taking turns in blocks of %d in a new random order"
          " each round, keys %d-%d ms apart within a block. The cores were %.0f %% busy"
          " meanwhile (every process counted, these windows and the measuring included)."
          % (KEYS, BLOCK_KEYS, KEY_GAP_SECONDS[0] * 1000, KEY_GAP_SECONDS[1] * 1000,
             busy_percent))
    print("Median and p90 are Harrell-Davis estimates (a weighted mean of the keys around"
          " that rank). The bare SDL window does the same for every key: its figures for"
          " letters and for Backspace both come from all its %d keys." % KEYS)
    # The same ratios over each half of the keys: how far noise moved them.
    program, bare = figures["program"].echo, figures["bare SDL"].echo
    halves = []
    for kind, label in (("typed", "letters"), ("erased", "Backspace")):
        for fraction, name in ((0.5, "median"), (0.9, "p90")):
            parts = []
            for part in (slice(0, len(getattr(program, kind)) // 2),
                         slice(len(getattr(program, kind)) // 2, None)):
                parts.append("%.2f" % (quantile(delays(program, kind, part), fraction) /
                                       quantile(delays(bare, kind, part), fraction)))
            halves.append("%s %s %s" % (label, name, " / ".join(parts)))
    print("Program over bare SDL by half of the keys (first / second): " + "; ".join(halves) + ".")
    echo = program
    print("Program, key to the right glyph in the cell: median %.2f ms, p90 %.2f ms (letters);"
          " median %.2f ms, p90 %.2f ms (Backspace); first changes that were another picture:"
          " %d of %d letters, %d of %d Backspaces."
          % tuple([quantile(echo.right[kind], fraction) * 1000 for kind in ("typed", "erased")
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


def print_quiet_details(result):
    figures = result.figures
    print("Wake-ups, CPU: %.0f s in each wait state, every window counted over the same"
          " seconds." % WAIT_SECONDS)
    print_echo_details(figures, result.cores_busy)
    print("Program threads waking (per second) in each wait state:")
    for label in result.labels:
        idle = figures["program"].idle[label]
        busy = ", ".join("%s %d: %.1f" % (name, tid, rate) for tid, name, rate in idle.threads
                         if rate > 0)
        print("  %-34s %s" % (label + ":", busy or "none"))
    for name, f in figures.items():
        if f.launches:
            print("Launch times, %s: %s ms" % (name, ", ".join("%.0f" % (t * 1000)
                                                              for t in f.launches)))
    for note in result.notes:
        print("Note: " + note)


def main():
    phase = sys.argv[1] if len(sys.argv) == 2 else ""
    if phase not in PHASES:
        print("usage: measure_program.py quiet|loaded", file=sys.stderr)
        return 2
    sdl_binary = os.environ["BARE_SDL_WINDOW"]
    gl_binary = os.environ.get("BARE_GL_WINDOW", "")
    gl_binary = gl_binary if gl_binary and os.path.exists(gl_binary) else ""
    binary = harness.binary_path()
    picture = banner_picture()
    strip = banner_strip(picture)
    print()
    if phase == "quiet":
        print("== Quiet: nothing started beside the windows ==")
    else:
        print("== Under load: %s, %d busy processes ==" % (
            os.environ.get("MEASURE_BUSY_COMMAND", "busy processes"), len(busy_pids())))
    for line in machine_lines():
        print(line)
    sys.stdout.flush()

    with tempfile.NamedTemporaryFile(suffix=".bgrx", delete=False) as picture_file:
        picture_file.write(picture)
    try:
        if phase == "quiet":
            result = quiet_phase(binary, sdl_binary, gl_binary, picture_file.name, strip)
        else:
            result = loaded_phase(binary, sdl_binary, picture_file.name, strip)
    except Exception:  # noqa: BLE001 - any failure is a failed measurement, not a miss
        traceback.print_exc()
        print("The measurement failed (above); no table.")
        return 2
    finally:
        os.unlink(picture_file.name)

    order = ["program", "bare SDL", "xterm"] + [n for n in result.figures if n not in
                                                ("program", "bare SDL", "xterm")]
    figures = {name: result.figures[name] for name in order}
    print()
    if phase == "quiet":
        missed = print_table(quiet_rows(result.labels), figures)
        print()
        print_quiet_details(result)
    else:
        missed = print_table(echo_rows("loaded"), figures)
        print()
        print("Load: " + result.load)
        print_echo_details(figures, result.cores_busy)
        for note in result.notes:
            print("Note: " + note)
    print("Every key's delay: " + save_echo(phase, figures))
    print(load_line())
    print("%s: %s" % ("Quiet" if phase == "quiet" else "Under load",
                      "%d target(s) missed" % missed if missed else "every target met"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
