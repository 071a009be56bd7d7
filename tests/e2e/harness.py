"""Drives the real tarnvox-naming program in an X display for end-to-end tests.

Starts the program, finds its "Untitled" window, reads the window's pixels
back as the 80 x 30 text grid (decoded with the program's own 8 x 16 font
table), types keys with xdotool, closes the window the way a window manager
does, and reads the clipboard. Expects DISPLAY (run_with_display.sh sets it)
and TARNVOX_BINARY, TARNVOX_X11_HELPER, TARNVOX_SOURCE_DIR from ctest.
"""

import dataclasses
import os
import re
import select
import subprocess
import time

from Xlib import X, Xatom, display, error, protocol

import x_server

COLUMNS, ROWS = 80, 30
CELL_WIDTH, CELL_HEIGHT = 8, 16
FOREGROUND = 0xFFFFFF
BACKGROUND = 0x000000

# Sanitizer builds run the program several times slower: every wait and every
# time limit of a test is multiplied by this factor (1 for a plain build).
TIME_SCALE = x_server.TIME_SCALE

# How long a window may take to appear, and the screen to show what a test
# waits for: bounds for a fault only, as a wait ends as soon as what it waits
# for is there; with room for a loaded machine.
WINDOW_TIMEOUT = 30.0
SCREEN_TIMEOUT = 15.0
# What "at once" means where a test times the program's end (after a close,
# or the server going away): a wait that nobody wakes would take seconds or
# for ever, while a loaded machine (2 cores at a load of 14) stretched a
# prompt end past half a second.
AT_ONCE = 2.0


def scaled(seconds):
    """A time limit for this build: `seconds` on a plain build."""
    return seconds * TIME_SCALE


def binary_path():
    return os.environ["TARNVOX_BINARY"]


def helper_path():
    return os.environ.get("TARNVOX_X11_HELPER", "")


def source_dir():
    return os.environ.get(
        "TARNVOX_SOURCE_DIR",
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def artifact_dir():
    """Where screenshots go: the ctest working directory unless set otherwise."""
    path = os.environ.get("TARNVOX_E2E_ARTIFACTS", os.path.join(os.getcwd(), "artifacts"))
    os.makedirs(path, exist_ok=True)
    return path


# ---------------------------------------------------------------------------
# Font table and screen decoding

_glyph_by_rows = None  # glyph as 16 bytes, one bit per pixel (left = 0x80) -> code


def load_font(path=None):
    """The 256 x 128 font bytes parsed from console/screen/font_8x16.cpp."""
    path = path or os.path.join(source_dir(), "console", "screen", "font_8x16.cpp")
    with open(path, encoding="ascii") as source:
        text = source.read()
    body = text[text.index("{", text.index("FONT_8X16")) + 1:text.rindex("}")]
    body = re.sub(r"//[^\n]*", "", body)
    values = [int(value) for value in re.findall(r"\d+", body)]
    if len(values) != 256 * 128 or any(value not in (0, 255) for value in values):
        raise ValueError("unexpected font table in %s" % path)
    return bytes(values)


def glyph_rows(font, code):
    """Glyph `code` as 16 bytes, one per pixel row, leftmost pixel in bit 7."""
    rows = bytearray()
    for y in range(CELL_HEIGHT):
        byte = 0
        for x in range(CELL_WIDTH):
            if font[code * 128 + y * 8 + x]:
                byte |= 0x80 >> x
        rows.append(byte)
    return bytes(rows)


def _glyph_table():
    """Glyph rows -> code; where glyphs look alike (the blanks) the printable
    ASCII one wins, then the lowest code."""
    global _glyph_by_rows
    if _glyph_by_rows is None:
        font = load_font()
        table = {}
        for code in list(range(32, 127)) + list(range(0, 32)) + list(range(127, 256)):
            table.setdefault(glyph_rows(font, code), code)
        _glyph_by_rows = table
    return _glyph_by_rows


def code_to_char(code):
    return chr(code) if 32 <= code < 127 else bytes([code]).decode("cp437")


def char_to_code(char):
    return ord(char) if ord(char) < 128 else char.encode("cp437")[0]


@dataclasses.dataclass
class Screen:
    """One reading of the window: the decoded grid and the raw image."""
    rows: list            # 30 strings of 80 characters; '?' where no glyph matches
    cursor: tuple         # (row, column), 1-based, of the inverted cell, or None
    unknown_cells: list   # (row, column) of cells that match no glyph
    width: int
    height: int
    pixels: bytes         # width * height pixels of 4 bytes: blue, green, red, unused

    def row(self, number):
        """Text row by 1-based number, trailing blanks removed."""
        return self.rows[number - 1].rstrip()

    def text(self):
        lines = ["%2d|%s|" % (number + 1, row) for number, row in enumerate(self.rows)]
        lines.append("size %dx%d, cursor %s" % (self.width, self.height, self.cursor))
        return "\n".join(lines)

    def pixel(self, x, y):
        offset = (y * self.width + x) * 4
        blue, green, red = self.pixels[offset:offset + 3]
        return (red << 16) | (green << 8) | blue


def _pixel_row_bits(segment, cache={}):
    """8 BGRx pixels -> one byte of set (white) bits, or None when a pixel is
    neither white nor black. Cached: a screen has few distinct segments."""
    bits = cache.get(segment, -1)
    if bits == -1:
        bits = 0
        for x in range(CELL_WIDTH):
            colour = segment[x * 4:x * 4 + 3]
            if colour == b"\xff\xff\xff":
                bits |= 0x80 >> x
            elif colour != b"\x00\x00\x00":
                bits = None
                break
        cache[segment] = bits
    return bits


def decode_screen(pixels, width, height):
    """Reads 80 x 30 cells of 8 x 16 from a BGRx image (its top-left 640 x 480).

    Each cell whose pixels are all white or black is looked up in the font,
    first as drawn and then inverted (the block cursor's cell, so the
    cursor's cell reads as the character under it). An all-white cell is
    taken as the cursor on a blank, not as the full-block glyph.
    """
    table = _glyph_table()
    all_set = b"\xff" * CELL_HEIGHT
    rows, unknown, cursor = [], [], None
    stride = width * 4
    for row in range(ROWS):
        line = []
        for column in range(COLUMNS):
            cell = bytearray()
            if (row + 1) * CELL_HEIGHT <= height and (column + 1) * CELL_WIDTH <= width:
                for y in range(row * CELL_HEIGHT, (row + 1) * CELL_HEIGHT):
                    start = y * stride + column * CELL_WIDTH * 4
                    bits = _pixel_row_bits(bytes(pixels[start:start + CELL_WIDTH * 4]))
                    if bits is None:
                        break
                    cell.append(bits)
            cell = bytes(cell)
            inverted = bytes(byte ^ 0xFF for byte in cell)
            if len(cell) == CELL_HEIGHT and cell != all_set and cell in table:
                line.append(code_to_char(table[cell]))
            elif len(cell) == CELL_HEIGHT and inverted in table:
                line.append(code_to_char(table[inverted]))
                cursor = (row + 1, column + 1)
            else:
                line.append("?")
                unknown.append((row + 1, column + 1))
        rows.append("".join(line))
    return Screen(rows, cursor, unknown, width, height, bytes(pixels))


def render_text(rows, cursor=None, width=640, height=480):
    """A BGRx image of text rows in white on black, drawn as the program
    draws them; `cursor` (row, column) inverts that cell. For checking the
    decoder and for showing a known picture."""
    font = load_font()
    image = bytearray(width * height * 4)
    white = b"\xff\xff\xff\x00"
    for row in range(ROWS):
        text = rows[row] if row < len(rows) else ""
        for column in range(COLUMNS):
            code = char_to_code(text[column]) if column < len(text) else 32
            inverted = cursor == (row + 1, column + 1)
            for y in range(CELL_HEIGHT):
                for x in range(CELL_WIDTH):
                    if (font[code * 128 + y * 8 + x] != 0) != inverted:
                        offset = ((row * CELL_HEIGHT + y) * width + column * CELL_WIDTH + x) * 4
                        image[offset:offset + 4] = white
    return bytes(image)


# ---------------------------------------------------------------------------
# X display access

_display = None


def x_display():
    global _display
    if _display is None:
        _display = display.Display()
    return _display


def _window(window_id):
    return x_display().create_resource_object("window", window_id)


def _window_title(window, connection=None):
    connection = connection or x_display()
    for atom, kind in ((connection.intern_atom("_NET_WM_NAME"),
                        connection.intern_atom("UTF8_STRING")),
                       (Xatom.WM_NAME, X.AnyPropertyType)):
        value = window.get_full_property(atom, kind)
        if value is not None:
            title = value.value
            return title.decode("utf-8", "replace") if isinstance(title, bytes) else title
    return None


def _window_pid(window, connection=None):
    connection = connection or x_display()
    value = window.get_full_property(connection.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
    return value.value[0] if value is not None and len(value.value) else None


def find_windows(title, pid=None, connection=None):
    """Ids of the mapped windows with this exact title (and, when the window
    says its PID, that PID), searched through the whole tree."""
    connection = connection or x_display()
    found = []
    pending = [connection.screen().root]
    while pending:
        window = pending.pop()
        try:
            if _window_title(window, connection) == title and \
                    window.get_attributes().map_state == X.IsViewable:
                window_pid = _window_pid(window, connection)
                if pid is None or window_pid is None or window_pid == pid:
                    found.append(window.id)
            pending.extend(window.query_tree().children)
        except error.XError:
            continue  # gone while we looked
    return found


def window_when_shown(title="Untitled", pid=None, timeout=WINDOW_TIMEOUT, process=None,
                      connection=None):
    """The first mapped window with this title (and PID), or None when none
    is shown within the timeout: blocks on the X events that tell of windows
    appearing, framed, mapped or renamed, and on the process's end (which
    fails the test)."""
    connection = connection or x_display()
    ended = os.pidfd_open(process.pid) if process is not None else None
    found = []

    def appeared():
        if process is not None and process.poll() is not None:
            raise AssertionError("program ended with %d before its window appeared"
                                 % process.returncode)
        found[:] = find_windows(title, pid, connection)
        return bool(found)

    try:
        if x_server.wait_for_tree(connection, appeared, time.monotonic() + scaled(timeout),
                                  [ended] if ended is not None else []):
            return found[0]
    finally:
        if ended is not None:
            os.close(ended)
    return None


def wait_for_window(title="Untitled", pid=None, timeout=WINDOW_TIMEOUT, process=None,
                    connection=None):
    """As window_when_shown, failing the test when no window comes."""
    window = window_when_shown(title, pid, timeout, process, connection)
    if window is None:
        raise AssertionError("no window titled %r appeared within %.1f s"
                             % (title, scaled(timeout)))
    return window


def window_exists(window_id):
    """True while the window is mapped and viewable."""
    try:
        return _window(window_id).get_attributes().map_state == X.IsViewable
    except error.XError:
        return False


def client_size(window_id):
    geometry = _window(window_id).get_geometry()
    return geometry.width, geometry.height


def read_screen(window_id):
    """Grabs the window's client pixels and decodes them."""
    width, height = client_size(window_id)
    image = _window(window_id).get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    return decode_screen(image.data, width, height)


def drop_size_hints(window_id):
    """Removes the window's WM_NORMAL_HINTS, so that the window manager lets
    it be resized as one that ignores size hints would."""
    _window(window_id).delete_property(Xatom.WM_NORMAL_HINTS)
    x_display().sync()


def window_title(window_id):
    return _window_title(_window(window_id))


def close_window(window_id):
    """Sends WM_PROTOCOLS / WM_DELETE_WINDOW as a window manager's close button
    does; returns the monotonic time of sending."""
    protocols = x_display().intern_atom("WM_PROTOCOLS")
    delete = x_display().intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(
        window=window_id, client_type=protocols,
        data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    _window(window_id).send_event(event, event_mask=0)
    x_display().flush()
    return time.monotonic()


def screenshot(window_id, name):
    """Saves the window as artifacts/NAME.png; returns the path."""
    path = os.path.join(artifact_dir(), name + ".png")
    subprocess.run(["import", "-window", str(window_id), path], check=True, timeout=30)
    return path


# ---------------------------------------------------------------------------
# Keyboard

def focus_window(window_id):
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window_id)],
                   check=False, timeout=10, capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window_id)],
                   check=True, timeout=10, capture_output=True)


def type_text(window_id, text, delay_ms=40):
    """Types the text as real (XTEST) key presses into the focused window."""
    focus_window(window_id)
    subprocess.run(["xdotool", "type", "--delay", str(delay_ms), "--", text],
                   check=True, timeout=60)


def press_keys(window_id, *keys, delay_ms=40):
    """xdotool key names, for instance 'Return', 'BackSpace', 'ctrl+Break'."""
    focus_window(window_id)
    subprocess.run(["xdotool", "key", "--delay", str(delay_ms), "--"] + list(keys),
                   check=True, timeout=60)


def press_pause(window_id):
    press_keys(window_id, "Pause")


def press_break(window_id):
    press_keys(window_id, "ctrl+Break")


# ---------------------------------------------------------------------------
# The program's process

@dataclasses.dataclass
class Program:
    process: subprocess.Popen
    window: int = 0

    @property
    def pid(self):
        return self.process.pid


def start_program(cwd=None, args=(), binary=None):
    """Starts the program (from `cwd`, default the artifact directory)."""
    process = subprocess.Popen([binary or binary_path()] + list(args),
                               cwd=cwd or artifact_dir(),
                               stdin=subprocess.DEVNULL)
    return Program(process)


def start_with_window(cwd=None, args=(), timeout=WINDOW_TIMEOUT):
    program = start_program(cwd, args)
    program.window = wait_for_window("Untitled", program.pid, timeout, program.process)
    return program


def process_end(process, timeout):
    """The exit code, or None when the process still runs after `timeout`
    seconds (not scaled). Blocks on the process's pidfd, which becomes
    readable the moment it ends (Popen.wait with a timeout naps between
    looks, up to 50 ms late)."""
    if process.poll() is None:
        ended = os.pidfd_open(process.pid)
        try:
            select.select([ended], [], [], timeout)
        finally:
            os.close(ended)
    return process.poll()


def wait_for_exit(program, timeout=5.0):
    """The exit code, or None when the program still runs after `timeout`."""
    return process_end(program.process, scaled(timeout))


def stop_program(program):
    """Kills the program if it still runs (tidy-up after a failed test)."""
    if program.process.poll() is None:
        program.process.kill()
        program.process.wait(5)


def wait_for_screen(program, condition, timeout=SCREEN_TIMEOUT, description="screen condition"):
    """Polls the window until condition(screen) holds; returns that screen.
    On timeout fails with the last screen's text."""
    timeout = scaled(timeout)
    deadline = time.monotonic() + timeout
    screen = None
    while True:
        if program.process.poll() is not None:
            raise AssertionError("program ended with %d while waiting for %s"
                                 % (program.process.returncode, description))
        try:
            screen = read_screen(program.window)
            if condition(screen):
                return screen
        except error.XError:
            screen = None
        if time.monotonic() >= deadline:
            shown = screen.text() if screen else "(no image)"
            try:
                picture = screenshot(program.window, "timeout-%d" % program.pid)
            except (OSError, subprocess.SubprocessError):
                picture = "(no screenshot)"
            raise AssertionError("timed out after %.1f s waiting for %s (%s); screen:\n%s"
                                 % (timeout, description, picture, shown))
        time.sleep(0.05)


def process_cwd(pid):
    return os.readlink("/proc/%d/cwd" % pid)


def our_processes():
    """PIDs (not zombies) on this display running the program or its helper."""
    wanted = {os.path.realpath(path) for path in (binary_path(), helper_path()) if path}
    display_line = ("DISPLAY=%s" % os.environ.get("DISPLAY", "")).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % entry) not in wanted:
                continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if display_line not in environ.read().split(b"\0"):
                    continue
            with open("/proc/%s/stat" % entry) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        found.append(int(entry))
    return found


# ---------------------------------------------------------------------------
# Clipboard

def read_clipboard(target=None, timeout=5.0, selection="clipboard"):
    """The CLIPBOARD selection (or the one named) as bytes, or None when
    nobody serves it."""
    command = ["xclip", "-o", "-selection", selection]
    if target:
        command += ["-t", target]
    try:
        result = subprocess.run(command, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return result.stdout if result.returncode == 0 else None


def clipboard_targets(selection="clipboard"):
    data = read_clipboard("TARGETS", selection=selection)
    return data.decode().split() if data is not None else None
