"""Measures the naming utility in a real X display and prints a table of
each figure against its target: launch time to the banner against a bare
freeglut window's launch to its first frame, the delay from a key to its
echo on the screen, the CPU used while the program waits, and its memory
above the bare window's. Run by scripts/measure.sh on a private Xvfb and
openbox (tests/e2e/run_with_display.sh); expects DISPLAY, TARNVOX_BINARY,
TARNVOX_X11_HELPER, TARNVOX_SOURCE_DIR and BARE_WINDOW (the bare-window
binary). Exit code 1 when a target is missed.

Every picture is checked the same way for both programs: the window's pixels
are fetched with GetImage and compared with the text rendered by the end-to-
end harness from the program's own font (the pad byte of each pixel masked
off), so the only difference between the two launch times is the programs.
"""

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
from Xlib import X, Xatom, error  # noqa: E402

LAUNCHES = 5
ECHO_KEYS = 50
CPU_SECONDS = 10.0
LAUNCH_RATIO_TARGET = 1.2
ECHO_MEDIAN_TARGET_MS = 50.0
CPU_TARGET_PERCENT = 1.0
MEMORY_TARGET_MIB = 16.0

BANNER = ["   .:. Kestrune .:.", "Tarnvox Program Naming Utility", "",
          "This program converts your input",
          "into a SYSEX string that can be used to name programs on",
          "Tarnvox, the Plinkomat.", "", "", "Enter the Program Number to Write:"]
BANNER_CURSOR = (9, 36)
NAME_PROMPT_ROW, NAME_PROMPT_LENGTH = 12, 39  # "(8 characters max., including spaces): "
WIDTH, HEIGHT = 640, 480
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------------------
# Pictures

def masked(pixels):
    """BGRx bytes with every pad byte zeroed, as render_text draws them."""
    data = bytearray(pixels)
    data[3::4] = bytes(len(data) // 4)
    return bytes(data)


def banner_picture():
    return harness.render_text(BANNER, cursor=BANNER_CURSOR)


def strip_of(picture, rows):
    return picture[:WIDTH * rows * harness.CELL_HEIGHT * 4]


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


def inverted(picture):
    """White and black swapped, as under the block cursor."""
    data = bytearray(byte ^ 0xFF for byte in picture)
    data[3::4] = bytes(len(data) // 4)
    return bytes(data)


def window_shows(window_id, expected, x=0, y=0, width=WIDTH, height=None, inverted_too=False):
    """True when the window's pixels in the rectangle equal `expected` (or,
    with inverted_too, its inverse)."""
    height = height if height is not None else len(expected) // (width * 4)
    try:
        image = harness._window(window_id).get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    except error.XError:
        return False
    shown = masked(image.data)
    return shown == expected or (inverted_too and shown == inverted(expected))


# ---------------------------------------------------------------------------
# Processes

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
            window_pid = harness._window_pid(window)
            if window_pid in (None, pid):
                return window_id
        except error.XError:
            continue
    return None


def launch(command, title, expected_strip, timeout=20.0):
    """Starts `command` and polls until its window shows `expected_strip` at
    the top. Returns (process, window, seconds from start, mean poll time)."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    window, polls = None, 0
    while True:
        now = time.monotonic()
        if now - started > timeout:
            process.kill()
            raise AssertionError("%s showed no expected picture within %.0f s" % (title, timeout))
        if process.poll() is not None:
            raise AssertionError("%s ended with %d during launch" % (title, process.returncode))
        polls += 1
        if window is None:
            window = client_window_of(process.pid, title)
        if window is not None and window_shows(window, expected_strip):
            shown = time.monotonic()
            return process, window, shown - started, (shown - started) / polls
        time.sleep(0.001)


def close_and_wait(process, window):
    harness.close_window(window)
    try:
        return process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)
        return None


def thread_times(pid):
    """tid -> (name, utime + stime ticks, run time in ns from schedstat)."""
    threads = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as comm:
                name = comm.read().strip()
            ticks = cpu_ticks(base + "stat")
            with open(base + "schedstat") as schedstat:
                run_ns = int(schedstat.read().split()[0])
        except OSError:
            continue
        threads[int(tid)] = (name, ticks, run_ns)
    return threads


def cpu_ticks(path):
    """utime + stime, in clock ticks, from a /proc stat file."""
    with open(path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def measure_cpu(pid, seconds=CPU_SECONDS):
    """CPU of the process over `seconds` of waiting: percent of one core from
    utime + stime, and per thread (name, percent from schedstat, wake-ups)."""
    ticks_before, threads_before = cpu_ticks("/proc/%d/stat" % pid), thread_times(pid)
    switches_before = context_switches(pid)
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    ticks_after, threads_after = cpu_ticks("/proc/%d/stat" % pid), thread_times(pid)
    switches_after = context_switches(pid)
    percent = 100.0 * (ticks_after - ticks_before) / CLOCK_TICKS / elapsed
    per_thread = []
    for tid, (name, _, run_ns) in sorted(threads_after.items()):
        before = threads_before.get(tid, (name, 0, 0))
        wakeups = (switches_after.get(tid, 0) - switches_before.get(tid, 0)) / elapsed
        per_thread.append((tid, name, 100.0 * (run_ns - before[2]) / 1e9 / elapsed, wakeups))
    return percent, per_thread


def context_switches(pid):
    """tid -> voluntary + involuntary context switches so far."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as status:
                total = 0
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
            counts[int(tid)] = total
        except OSError:
            continue
    return counts


def memory_kib(pid):
    """VmHWM, VmRSS (from status) and Pss (from smaps_rollup), in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(("VmHWM:", "VmRSS:")):
                values[line.split(":")[0]] = int(line.split()[1])
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                values["Pss"] = int(line.split()[1])
    return values


# ---------------------------------------------------------------------------
# Driving the program

def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.01)
    raise AssertionError("timed out waiting for " + what)


def screen_row(window, number):
    return harness.read_screen(window).row(number)


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "30", "--"] + list(names), check=True, timeout=30)


def type_line(window, text):
    if text:
        subprocess.run(["xdotool", "type", "--delay", "30", "--", text], check=True, timeout=30)
    key("Return")


def measure_echo(window, keys=ECHO_KEYS):
    """Types `keys` letters one at a time into the first name line (the
    cursor is there) and times each from the xdotool call until its cell
    shows it. Returns the delays and the mean poll time of each, seconds."""
    delays, poll_times = [], []
    letters = "abcdefghijklmnopqrstuvwxyz0123456789"
    expected_cells = {letter: cell_picture(letter) for letter in letters}
    generator = random.Random(7)
    for index in range(keys):
        letter = letters[index % len(letters)]
        position = NAME_PROMPT_LENGTH + index
        row = NAME_PROMPT_ROW + position // harness.COLUMNS
        column = position % harness.COLUMNS
        x, y = column * harness.CELL_WIDTH, (row - 1) * harness.CELL_HEIGHT
        time.sleep(generator.uniform(0.05, 0.12))  # land at any phase of the program's timers
        started = time.monotonic()
        xdotool = subprocess.Popen(["xdotool", "key", "--delay", "0", letter])
        polls = 0
        # In column 80 the block cursor stays on the letter until the next one.
        while not window_shows(window, expected_cells[letter], x, y, harness.CELL_WIDTH,
                               harness.CELL_HEIGHT, inverted_too=True):
            polls += 1
            if time.monotonic() - started > 5:
                raise AssertionError("key %r not echoed at row %d, column %d within 5 s;"
                                     " screen:\n%s" % (letter, row, column + 1,
                                                       harness.read_screen(window).text()))
            time.sleep(0.0005)
        shown = time.monotonic()
        polls += 1
        xdotool.wait(10)
        delays.append(shown - started)
        poll_times.append((shown - started) / polls)
    return delays, poll_times


def xdotool_call_time(samples=10):
    """How long one `xdotool key` run takes by itself (process start, X
    connection, one key press and release), median of `samples`, seconds."""
    times = []
    for _ in range(samples):
        started = time.monotonic()
        subprocess.run(["xdotool", "key", "--delay", "0", "shift"], check=True, timeout=10)
        times.append(time.monotonic() - started)
    return statistics.median(times)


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


def main():
    bare_binary = os.environ["BARE_WINDOW"]
    our_binary = harness.binary_path()
    picture = banner_picture()
    banner_strip = strip_of(picture, len(BANNER))
    rows = []  # (measure, ours, reference, target, verdict)
    notes = []
    for line in machine_lines():
        print(line)

    with tempfile.NamedTemporaryFile(suffix=".bgra", delete=False) as picture_file:
        picture_file.write(picture)
    try:
        # Launch: alternate the two programs so that load changes hit both.
        ours_launch, bare_launch, poll_periods = [], [], []
        for attempt in range(LAUNCHES):
            for name in ("bare", "ours"):
                if name == "bare":
                    command, title = [bare_binary, picture_file.name], "Bare Window"
                else:
                    command, title = [our_binary], "Untitled"
                process, window, seconds, poll = launch(command, title, banner_strip)
                poll_periods.append(poll)
                (bare_launch if name == "bare" else ours_launch).append(seconds)
                code = close_and_wait(process, window)
                if name == "ours" and code != 0:
                    notes.append("launch %d: the program ended with %s after the close"
                                 % (attempt + 1, code))
                time.sleep(0.2)
        ours_median, bare_median = statistics.median(ours_launch), statistics.median(bare_launch)
        ratio = ours_median / bare_median
        rows.append(("Launch to banner, median of %d" % LAUNCHES, "%.0f ms" % (ours_median * 1000),
                     "bare %.0f ms" % (bare_median * 1000),
                     "<= %.1f x bare" % LAUNCH_RATIO_TARGET,
                     "%.2f x %s" % (ratio, "PASS" if ratio <= LAUNCH_RATIO_TARGET else "FAIL")))
        notes.append("launch times, ours: %s ms; bare: %s ms; mean poll %.1f ms"
                     % (", ".join("%.0f" % (t * 1000) for t in ours_launch),
                        ", ".join("%.0f" % (t * 1000) for t in bare_launch),
                        statistics.mean(poll_periods) * 1000))

        # The bare window's memory and idle CPU, for the memory target.
        bare, bare_window, _, _ = launch([bare_binary, picture_file.name], "Bare Window",
                                         banner_strip)
        time.sleep(1.0)
        bare_memory = memory_kib(bare.pid)
        bare_cpu, _ = measure_cpu(bare.pid, 5.0)
        close_and_wait(bare, bare_window)
    finally:
        os.unlink(picture_file.name)

    # One long run of ours: waiting at the prompt, paused, typing, the end.
    program, window, _, _ = launch([our_binary], "Untitled", banner_strip)
    try:
        time.sleep(1.0)
        start_memory = memory_kib(program.pid)
        harness.focus_window(window)
        cpu_rows = []
        prompt_cpu, prompt_threads = measure_cpu(program.pid)
        cpu_rows.append(("at the program-number prompt", prompt_cpu, prompt_threads))

        key("Pause")
        time.sleep(0.5)
        paused_cpu, paused_threads = measure_cpu(program.pid)
        cpu_rows.append(("paused (Pause at the prompt)", paused_cpu, paused_threads))
        key("shift")  # ends the pause; a modifier alone puts nothing into the line
        time.sleep(0.2)

        type_line(window, "1")
        wait_for(lambda: screen_row(window, NAME_PROMPT_ROW).startswith("(8 characters"), 5,
                 "the first name prompt")
        xdotool_alone = xdotool_call_time()
        delays, poll_times = measure_echo(window)
        key("Return")  # 50 letters: too long, so the first line is asked again
        wait_for(lambda: "too long" in harness.read_screen(window).text(), 5,
                 "the too-long message")
        type_line(window, "A")
        type_line(window, "B")
        wait_for(lambda: "go again" in harness.read_screen(window).text(), 5,
                 "the go-again question")
        type_line(window, "n")
        wait_for(lambda: screen_row(window, 30) == "Press any key to continue", 5,
                 "Press any key to continue")
        time.sleep(0.5)
        end_cpu, end_threads = measure_cpu(program.pid)
        cpu_rows.append(("at \"Press any key to continue\"", end_cpu, end_threads))
        end_memory = memory_kib(program.pid)
        key("x")
        code = program.wait(5)
        if code != 0:
            notes.append("the program ended with %s after the last key" % code)
    finally:
        if program.poll() is None:
            program.kill()

    delays_ms = sorted(d * 1000 for d in delays)
    echo_median = statistics.median(delays_ms)
    poll_ms = statistics.mean(poll_times) * 1000
    rows.append(("Key to echo, median of %d" % len(delays_ms), "%.1f ms" % echo_median,
                 "poll %.1f ms" % poll_ms, "<= %.0f ms" % ECHO_MEDIAN_TARGET_MS,
                 "PASS" if echo_median <= ECHO_MEDIAN_TARGET_MS else "FAIL"))
    rows.append(("Key to echo, max", "%.1f ms" % delays_ms[-1], "", "(reported)", ""))
    notes.append("key to echo includes the xdotool run itself, %.1f ms alone (median);"
                 " 90th percentile %.1f ms; min %.1f ms"
                 % (xdotool_alone * 1000, delays_ms[int(len(delays_ms) * 0.9)], delays_ms[0]))

    for label, percent, _ in cpu_rows:
        rows.append(("CPU " + label + ", %.0f s" % CPU_SECONDS, "%.2f %%" % percent,
                     "bare %.2f %%" % bare_cpu, "<= %.0f %% of a core" % CPU_TARGET_PERCENT,
                     "PASS" if percent <= CPU_TARGET_PERCENT else "FAIL"))

    peak_difference = (end_memory["VmHWM"] - bare_memory["VmHWM"]) / 1024
    rows.append(("Peak memory (VmHWM) above bare", "%.1f MiB" % peak_difference,
                 "bare %.1f MiB" % (bare_memory["VmHWM"] / 1024),
                 "<= %.0f MiB" % MEMORY_TARGET_MIB,
                 "PASS" if peak_difference <= MEMORY_TARGET_MIB else "FAIL"))
    for field in ("VmRSS", "Pss"):
        difference = (start_memory[field] - bare_memory[field]) / 1024
        rows.append(("%s after start above bare" % field, "%.1f MiB" % difference,
                     "bare %.1f MiB" % (bare_memory[field] / 1024),
                     "<= %.0f MiB" % MEMORY_TARGET_MIB,
                     "PASS" if difference <= MEMORY_TARGET_MIB else "FAIL"))

    print()
    header = "%-44s %11s %15s %17s  %s" % ("measure", "ours", "reference", "target", "verdict")
    print(header)
    print("-" * len(header))
    for row in rows:
        print("%-44s %11s %15s %17s  %s" % row)
    print()
    print("CPU per thread (from schedstat; wake-ups are context switches per second):")
    for label, percent, threads in cpu_rows:
        print("  %s: %.2f %% in all" % (label, percent))
        for tid, name, thread_percent, wakeups in threads:
            print("    tid %-7d %-16s %6.2f %%  %7.0f wake-ups/s" % (tid, name, thread_percent,
                                                                   wakeups))
    print("Memory, KiB: bare %s; ours after start %s; ours at the end %s"
          % (bare_memory, start_memory, end_memory))
    for note in notes:
        print("Note: " + note)
    for line in machine_lines()[1:]:
        print(line)
    return 1 if any(row[4].endswith("FAIL") for row in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
