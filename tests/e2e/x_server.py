"""A private X server for the end-to-end tests and the measurements: Xvfb on
a display number it picks itself, with openbox as window manager, handed
over only once openbox really manages windows.

openbox puts _NET_SUPPORTING_WM_CHECK on the root window as soon as it has
taken the screen, well before it has read its configuration and theme and
entered its event loop. On a loaded machine a window mapped in that stretch
can stay unmapped for good: its map request is redirected to openbox, which
never frames it, and a program waiting for its MapNotify (SDL does) hangs.
So the server is ready only when a probe window of our own, mapped after the
property appeared, has been framed (reparented) by openbox; a probe that is
not framed in time is dropped and another one mapped. Every wait blocks on
the X connection (or on a pipe), never on a sleep.

Also the one place that waits on X events: wait_for_x() blocks on a
connection's events until a condition holds, and wait_for_tree() does so
for a condition on the windows of other programs, woken by any window
appearing, being framed, mapped or renamed anywhere in the tree.

As a library (test_display_edge.py runs servers of its own):
    server = XServer(screen="1024x768x24")  ...  server.close()
As a command (run_with_display.sh):
    x_server.py serve FOLDER [SCREEN]
prints the display name (":N") on standard output once the server is
ready, then holds the server until SIGTERM, SIGINT or SIGHUP, or until its
parent dies, and ends openbox and Xvfb before it exits. Exit code 1 when
the server or its window manager could not be started.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, error

TIME_SCALE = float(os.environ.get("TARNVOX_E2E_TIME_SCALE", "1"))

# openbox with no key or mouse bindings at all, so that every key a test
# types (Alt+F4 included) reaches the program; new windows get the focus.
OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
"""

# Time limits on a plain build on an idle machine; every one is multiplied
# by TIME_SCALE and is only a bound for a server that never comes: a ready
# server is handed over as soon as it is ready.
XVFB_START_SECONDS = 60.0
WM_START_SECONDS = 60.0
PROBE_SECONDS = 0.25
OPENBOX_ATTEMPTS = 3

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    """For a child process: SIGTERM when the process that started it dies,
    so that no server outlives a test that was killed outright; and no
    signal blocked, as serve() blocks the ones it waits for."""
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def _ignore_x_error(*_):
    """A window we watch may be gone before our request for it arrives.
    True: handled, so python-xlib does not print it."""
    return True


class StartError(Exception):
    """The server or its window manager did not start."""


# ---------------------------------------------------------------------------
# Waiting on X events

def wait_for_x(connection, condition, deadline, other_fds=(), on_event=None):
    """Blocks on the connection's events until condition() is true or the
    monotonic deadline passes; returns whether it came true. condition() is
    tried at once and after every batch of events (each handed to on_event
    first, when given), and also when one of other_fds becomes readable (for
    instance a pidfd: the process ended)."""
    while True:
        if condition():
            return True
        # condition() may have read events into the queue on its round
        # trips; the socket alone would not wake us for those.
        if connection.pending_events():
            while connection.pending_events():
                event = connection.next_event()
                if on_event is not None:
                    on_event(event)
            continue
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return False
        connection.flush()
        select.select([connection.fileno()] + list(other_fds), [], [], remaining)


def watch_tree(connection, top):
    """Asks for an event whenever a window is created, reparented, mapped or
    renamed in the tree under `top` (top included), as it stands now."""
    pending = [top]
    while pending:
        window = pending.pop()
        window.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask,
                                 onerror=_ignore_x_error)
        try:
            pending.extend(window.query_tree().children)
        except error.XError:
            continue  # gone meanwhile


def wait_for_tree(connection, condition, deadline, other_fds=()):
    """wait_for_x for a condition on the whole window tree: every window's
    appearance, framing, mapping and renaming anywhere wakes it. Each window
    present is watched; a new one is reported to its parent, which is
    watched, and is then watched in turn with whatever it holds by then; the
    condition looks at the tree after that, so nothing falls between."""
    watch_tree(connection, connection.screen().root)
    connection.sync()

    def watch_new(event):
        if event.type in (X.CreateNotify, X.ReparentNotify, X.MapNotify):
            watch_tree(connection, event.window)

    return wait_for_x(connection, condition, deadline, other_fds, watch_new)


# ---------------------------------------------------------------------------
# Starting the server

def _wait_for_root_property(connection, name, deadline, alive=lambda: True, other_fds=()):
    """Waits for the property on the root window; False at the deadline or
    once alive() is false (checked also when one of other_fds wakes us)."""
    root = connection.screen().root
    root.change_attributes(event_mask=X.PropertyChangeMask)
    atom = connection.intern_atom(name)
    wait_for_x(connection,
               lambda: not alive() or root.get_full_property(atom, X.AnyPropertyType) is not None,
               deadline, other_fds)
    return alive() and root.get_full_property(atom, X.AnyPropertyType) is not None


def shown_in_frame(window, root):
    """Whether the window manager has framed the window and shows it."""
    try:
        return window.query_tree().parent != root and \
            window.get_attributes().map_state == X.IsViewable
    except error.XError:
        return False


def _probe_is_framed(connection, deadline, alive):
    """Maps a small window of our own until the window manager shows it in a
    frame (reparented and viewable), mapping it again after each
    PROBE_SECONDS without: a map request that openbox took during its
    start-up is lost, and only a later one is shown. Then destroys it.
    Returns the number of maps it took, 0 when it was never framed or
    alive() turned false."""
    root = connection.screen().root
    probe = root.create_window(0, 0, 16, 16, 0, X.CopyFromParent, X.InputOutput,
                               X.CopyFromParent, event_mask=X.StructureNotifyMask)
    probe.set_wm_name("tarnvox e2e probe")
    try:
        maps = 0
        while time.monotonic() < deadline and alive():
            probe.map()
            maps += 1
            retry = min(deadline, time.monotonic() + PROBE_SECONDS * TIME_SCALE)
            if wait_for_x(connection, lambda: shown_in_frame(probe, root), retry):
                return maps
        return 0
    finally:
        probe.destroy()
        connection.sync()


def wait_until_managed(connection, deadline, window_manager=None):
    """Waits until a window manager frames the windows mapped on this
    display: its check property is up and a probe window got framed. Gives
    up at the deadline or when window_manager (a Popen) has ended."""
    def alive():
        return window_manager is None or window_manager.poll() is None

    ended = [os.pidfd_open(window_manager.pid)] if window_manager is not None else []
    try:
        if not _wait_for_root_property(connection, "_NET_SUPPORTING_WM_CHECK", deadline,
                                       alive, ended):
            return False
    finally:
        for fd in ended:
            os.close(fd)
    return _probe_is_framed(connection, deadline, alive) > 0


class XServer:
    """Xvfb with openbox, ready for windows (or a bare Xvfb without a window
    manager). `name` is the display (":N"), `env` this process's environment
    with DISPLAY set to it and extra_env added, `connection` ours to it."""

    def __init__(self, screen="1280x1024x24", folder=None, extra_env=None,
                 window_manager=True):
        self.folder = folder
        self.xvfb = None
        self.openbox = None
        self.connection = None
        try:
            self._start_xvfb(screen)
            self.env = dict(os.environ, DISPLAY=self.name, **(extra_env or {}))
            self.connection = display.Display(self.name)
            # No auto-repeat: on a loaded machine xdotool may hold a key long
            # enough for the server to repeat it, and a test would see it twice.
            self.connection.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
            if window_manager:
                self._start_openbox()
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self, screen):
        read_end, write_end = os.pipe()
        log = self._log("xvfb.log")
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=_die_with_parent)
        finally:
            os.close(write_end)
            log.close()
        # Xvfb writes the number once it accepts connections, and closes
        # the pipe when it dies: the read blocks on either.
        with os.fdopen(read_end) as numbers:
            ready, _, _ = select.select([numbers], [], [], XVFB_START_SECONDS * TIME_SCALE)
            number = numbers.readline().strip() if ready else ""
        if not number.isdigit():
            raise StartError("Xvfb gave no display number: %s" % self._read_log("xvfb.log"))
        self.name = ":" + number

    def _start_openbox(self):
        config = self._path("rc.xml")
        with open(config, "w") as file:
            file.write(OPENBOX_CONFIG)
        # An openbox that never comes to manage windows on a loaded machine
        # is started again.
        for attempt in range(OPENBOX_ATTEMPTS):
            log = self._log("openbox-%d.log" % attempt)
            self.openbox = subprocess.Popen(
                ["openbox", "--sm-disable", "--config-file", config], env=self.env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=_die_with_parent)
            log.close()
            deadline = time.monotonic() + WM_START_SECONDS * TIME_SCALE
            if wait_until_managed(self.connection, deadline, self.openbox):
                return
            self._end(self.openbox)
        raise StartError("openbox did not manage windows on %s: %s"
                         % (self.name, self._read_log("openbox-%d.log" % (OPENBOX_ATTEMPTS - 1))))

    def _path(self, name):
        if self.folder is None:
            self.folder = tempfile.mkdtemp(prefix="tarnvox-x-")
            self._own_folder = True
        return os.path.join(self.folder, name)

    def _log(self, name):
        return open(self._path(name), "w")

    def _read_log(self, name):
        try:
            with open(self._path(name)) as log:
                return log.read().strip() or "(nothing logged)"
        except OSError:
            return "(no log)"

    @staticmethod
    def _end(process):
        if process is None or process.poll() is not None:
            return
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def kill_server(self):
        """Ends Xvfb under its clients. SIGTERM: the server drops every client
        at once, as one that dies does, but removes its lock and socket
        itself, so that the display number is never left stale for another
        test's server to take while this one still counts it as its own."""
        if self.connection is not None:
            self.connection.close()
            self.connection = None
        self._end(self.xvfb)

    def close(self):
        if self.connection is not None:
            try:
                self.connection.close()
            except (error.ConnectionClosedError, OSError):
                pass
            self.connection = None
        self._end(self.openbox)
        self._end(self.xvfb)
        if getattr(self, "_own_folder", False):
            shutil.rmtree(self.folder, ignore_errors=True)


def serve(folder, screen):
    """The command: start, tell the display, hold until told to stop."""
    parent = os.getppid()
    _die_with_parent()
    stops = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
    signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    if os.getppid() != parent:
        return 1
    try:
        server = XServer(screen, folder)
    except (StartError, error.DisplayError, OSError) as failure:
        print("x_server.py: %s" % failure, file=sys.stderr)
        return 1
    try:
        print(server.name, flush=True)
        sys.stdout.close()
        signal.sigwait(stops)
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[1] != "serve":
        print("usage: x_server.py serve FOLDER [SCREEN]", file=sys.stderr)
        sys.exit(2)
    sys.exit(serve(sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else "1280x1024x24"))
