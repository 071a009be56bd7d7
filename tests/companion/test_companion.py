"""tarnvox-sysex from the outside: the README's examples and the window's
passes as argument sets against their exact text and bytes, batches from CSV
files and spreadsheet exports, the .syx file read back byte for byte, every
kind of --syx path (FIFO, device, socket, link, an existing file's mode and
owner), a random bank through --decode and back, the errors and exit codes
of bad, hostile and endless input and of failed writes, the user's own files
that a run must never lose (the batch's own file, files the shell opened,
a killed run), dumps recorded from devices, sending with a gap, the note
while a port has no reader and the progress line on a terminal, and the
companion as installed. Runs the built binary (TARNVOX_SYSEX); needs no
display. The device tests make nodes with mknod and change owners, so they
need root; the tests of a killed write need strace."""

import fcntl
import grp
import gzip
import os
import pty
import pwd
import select
import signal
import random
import re
import resource
import shutil
import socket
import stat
import subprocess
import tempfile
import termios
import threading
import time
import unittest

SYSEX = os.environ.get("TARNVOX_SYSEX", "tarnvox-sysex")
BUILD_DIR = os.environ.get("TARNVOX_BUILD_DIR")

HELLO_WORLD = "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7"
A_B = "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"
BASS_1_ALONE = "F0 77 02 01 13 13 00 1D 75 F7 F0 7B F7"
BASS_1_PAD = "F0 77 02 01 13 13 00 1D 00 00 10 01 04 75 F7 F0 7B 04 04 F7"


def run(arguments, stdin=b"", cwd=None, binary=SYSEX, stdout=subprocess.PIPE,
        memory_limit=None):
    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))
    return subprocess.run([binary] + arguments, input=stdin, stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=30,
                          preexec_fn=limit_memory if memory_limit else None)


IS_ROOT = os.geteuid() == 0


def sanitizer_of(binary):
    """The sanitizer runtime a build links, if any: AddressSanitizer and
    ThreadSanitizer reserve terabytes of address space and stop on a failed
    allocation themselves, so limits on memory do not apply to them."""
    path = shutil.which(binary) or binary
    try:
        needed = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                                timeout=30).stdout
    except OSError:
        return None
    for runtime in ("libasan", "libtsan"):
        if runtime in needed:
            return runtime
    return None


SANITIZER = sanitizer_of(SYSEX)


def to_bytes(text):
    """The bytes a MIDI sender makes of the hexadecimal text."""
    return bytes.fromhex(text.replace("\n", " "))


def open_reader(test, fifo):
    """Makes a FIFO and opens its reading end at once, without blocking, so
    a writer finds a reader there and what it writes waits in the pipe."""
    os.mkfifo(fifo)
    descriptor = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    test.addCleanup(os.close, descriptor)
    return descriptor


HAS_STRACE = shutil.which("strace") is not None and not SANITIZER


def run_under_strace(arguments, strace_options, log="/dev/null"):
    """Runs the companion under strace with the given fault injection."""
    return subprocess.run(["strace", "-f", "-o", log] + strace_options +
                          [SYSEX] + arguments, capture_output=True, timeout=60)


def read_terminal(controller):
    """All that a pty's other side wrote, once that side is closed (Linux
    then ends the read with EIO rather than end of file)."""
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    return shown


class Folder:
    """A scratch folder whose listing shows any file a run leaves behind."""

    def __init__(self, test):
        self.path = tempfile.mkdtemp(prefix="tarnvox-sysex-")
        test.addCleanup(shutil.rmtree, self.path, True)

    def file(self, name, content=None):
        path = os.path.join(self.path, name)
        if content is not None:
            with open(path, "wb") as handle:
                handle.write(content.encode() if isinstance(content, str) else content)
        return path

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as handle:
            return handle.read()

    def names(self):
        return sorted(os.listdir(self.path))


class SinglePassTest(unittest.TestCase):
    def test_argument_sets_give_the_windows_exact_text_and_bytes(self):
        cases = [
            # The README's examples.
            (["5", "HELLO", "WORLD"], HELLO_WORLD),
            (["5", "Bass 1", ""], BASS_1_ALONE),
            (["5", "Bass 1", "Pad"], BASS_1_PAD),
            # Passes the window's own tests type.
            (["1", "A", "B"], A_B),
            (["128", "AB", "C"], "F0 77 01 02 00 00 00 00 00 00 03 75 F7 F0 7B 7F 7F F7"),
            (["", "", ""], "F0 77 75 F7 F0 7B F7"),
            (["3", "", "B"], "F0 77 00 00 00 00 00 00 00 00 02 75 F7 F0 7B 02 02 F7"),
            (["127", "ABCDEFGH", "12345678"],
             "F0 77 01 02 03 04 05 06 07 08 1D 1F 21 23 25 27 29 2B 75 F7 F0 7B 7E 7E F7"),
            (["&HF", "A,B", "ABC     "],
             "F0 77 01 00 02 00 00 00 00 00 01 02 03 00 00 00 00 00 75 F7 F0 7B 0E 0E F7"),
            # The number forms, a minus sign that is no option, and "--".
            (["&O177", "A", "B"], A_B.replace("00 00 F7", "7E 7E F7")),
            (["-1", "A", "B"], A_B.replace("00 00 F7", "7F 7F F7")),
            (["--", "1", "--A", "-"], "F0 77 30 30 01 00 00 00 00 00 30 75 F7 F0 7B 00 00 F7"),
            # UTF-8 taken per character; outside the device's set a blank.
            (["1", "Größe", "€"], "F0 77 07 12 00 00 05 00 00 00 00 75 F7 F0 7B 00 00 F7"),
        ]
        for arguments, text in cases:
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, (text + "\n").encode())
                result = run(["--syx", "-"] + arguments)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, to_bytes(text))

    def test_syx_file_is_written_whole_and_read_back_byte_for_byte(self):
        folder = Folder(self)
        target = folder.file("bass.syx", b"an older bank")
        result = run(["--syx", target, "5", "Bass 1", "Pad"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(folder.read("bass.syx"), bytes([
            0xF0, 0x77, 0x02, 0x01, 0x13, 0x13, 0x00, 0x1D, 0x00, 0x00, 0x10, 0x01, 0x04,
            0x75, 0xF7, 0xF0, 0x7B, 0x04, 0x04, 0xF7]))
        self.assertEqual(folder.names(), ["bass.syx"])
        # A relative name lands in the working folder, with the usual mode.
        result = run(["--syx=out.syx", "1", "A", "B"], cwd=folder.path)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(folder.read("out.syx"), to_bytes(A_B))
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(os.stat(folder.file("out.syx")).st_mode & 0o777, 0o666 & ~umask)

    def test_bad_arguments_are_named_on_stderr_with_exit_code_2(self):
        folder = Folder(self)
        target = folder.file("keep.syx", b"keep")
        cases = [
            (["5", "ABCDEFGHI", "B"],
             'first line: "ABCDEFGHI" has 9 characters; a line holds at most 8'),
            (["5", "A", "ÄBCDEFGHI"],
             'second line: "ÄBCDEFGHI" has 9 characters; a line holds at most 8'),
            (["five", "A", "B"], 'program number: "five" is not a number'),
            (["32768", "A", "B"], 'program number: "32768" is not a number'),
            (["5", "A"], "a pass needs a program number and two name lines, 2 arguments"),
            (["5", "A", "B", "--batch"], "--batch needs a file name"),
            (["--frobnicate", "5", "A", "B"], "unknown option --frobnicate"),
            (["-x", "5", "A", "B"], "unknown option -x"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run(["--syx", target] + arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn("tarnvox-sysex: " + message, result.stderr.decode())
                self.assertEqual(folder.read("keep.syx"), b"keep")
                self.assertEqual(folder.names(), ["keep.syx"])

    def test_failed_writes_give_exit_code_1_and_leave_nothing(self):
        folder = Folder(self)
        result = run(["--syx", folder.file("missing/bank.syx"), "5", "A", "B"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot create a file beside", result.stderr.decode())
        self.assertEqual(folder.names(), [])
        # A folder where the file should be: renaming over it fails.
        os.mkdir(folder.file("bank.syx"))
        result = run(["--syx", folder.file("bank.syx"), "5", "A", "B"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot write " + folder.file("bank.syx"), result.stderr.decode())
        self.assertEqual(folder.names(), ["bank.syx"])
        with open("/dev/full", "wb") as full:
            for arguments in (["5", "A", "B"], ["--syx", "-", "5", "A", "B"]):
                result = run(arguments, stdout=full)
                self.assertEqual(result.returncode, 1, arguments)
                self.assertIn("cannot write standard output", result.stderr.decode())

    def test_help_and_version(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        help_text = result.stdout.decode()
        for words in ("Usage: tarnvox-sysex [--syx FILE [--gap MS]] NUMBER FIRST SECOND",
                      "--batch CSV", "amidi -p hw:1,0,0 -s bank.syx -i 100", "Exit status",
                      "--decode [FILE|-]", "--table", "--delimiter D", "/dev/snd/midiC1D0",
                      "at most 64 MiB", "symbolic link", "--gap MS", "waiting for a reader",
                      "/dev/fd/N", "no such device", "real-time bytes", "sep=;",
                      "raw mode", "written in place", "UTF-16", "whole passes", "SIGPIPE"):
            self.assertIn(words, help_text)
        result = run(["--version"])
        self.assertEqual((result.returncode, result.stdout), (0, b"tarnvox-sysex 1.0.0\n"))


class BatchTest(unittest.TestCase):
    GOOD_CSV = ('\ufeffprogram,first,second\r\n'
                '5,HELLO,WORLD\r\n'
                '"5","Bass 1",""\r\n'
                '&HF,"A,B","ABC     "\r\n'
                '1,"say ""A""",B\r\n'
                '\r\n'
                '1,Größe,€\r\n')
    GOOD_TEXT = [
        HELLO_WORLD,
        BASS_1_ALONE,
        "F0 77 01 00 02 00 00 00 00 00 01 02 03 00 00 00 00 00 75 F7 F0 7B 0E 0E F7",
        "F0 77 13 01 19 00 00 01 00 00 02 75 F7 F0 7B 00 00 F7",
        "F0 77 07 12 00 00 05 00 00 00 00 75 F7 F0 7B 00 00 F7",
    ]

    def test_a_good_file_gives_one_line_per_row_and_the_same_bytes(self):
        folder = Folder(self)
        names = folder.file("names.csv", self.GOOD_CSV)
        result = run(["--batch", names])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode(), "".join(t + "\n" for t in self.GOOD_TEXT))

        bank = folder.file("bank.syx")
        result = run(["--batch", names, "--syx", bank])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(folder.read("bank.syx"), to_bytes(" ".join(self.GOOD_TEXT)))
        self.assertEqual(folder.names(), ["bank.syx", "names.csv"])

        # From standard input, to standard output.
        result = run(["--batch", "-", "--syx", "-"], stdin=self.GOOD_CSV.encode())
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, to_bytes(" ".join(self.GOOD_TEXT)))

    def test_a_bad_row_writes_nothing_and_names_the_row(self):
        folder = Folder(self)
        names = folder.file("names.csv", "1,A,B\n2,A,B\n3,ABCDEFGHI,B\n4,A\n5,A,B\n")
        bank = folder.file("bank.syx", b"the bank as it was")
        before = os.stat(bank)
        for arguments in (["--batch", names, "--syx", bank], ["--batch", names]):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode().splitlines(), [
                    "tarnvox-sysex: %s, row 3, column 2 (first line): \"ABCDEFGHI\" has 9 "
                    "characters; a line holds at most 8" % names,
                    "tarnvox-sysex: %s, row 4: 2 fields where a row has 3: program,first,second"
                    % names,
                ])
        self.assertEqual(folder.read("bank.syx"), b"the bank as it was")
        self.assertEqual(os.stat(bank).st_mtime_ns, before.st_mtime_ns)
        self.assertEqual(folder.names(), ["bank.syx", "names.csv"])

    def test_files_that_cannot_be_read_or_are_no_csv(self):
        folder = Folder(self)
        cases = [
            (folder.file("absent.csv"), "cannot read %s: No such file or directory"),
            (folder.path, "cannot read %s: Is a directory"),
            (folder.file("open.csv", '1,A,B\n2,"A\n'), "%s, row 2: a quoted field is not closed"),
            (folder.file("empty.csv", "program,first,second\n"), "%s: no rows to convert"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                result = run(["--batch", path, "--syx", folder.file("bank.syx")])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), "tarnvox-sysex: " + message % path + "\n")
                self.assertNotIn("bank.syx", folder.names())


class OutputPathTest(unittest.TestCase):
    """What each kind of --syx path gets: written through when it is no
    regular file, replaced whole (with its mode and owner) when it is."""

    def test_a_fifo_with_a_reader_gets_the_bytes_and_stays_a_fifo(self):
        folder = Folder(self)
        fifo = folder.file("port")
        port = open_reader(self, fifo)
        result = run(["--syx", fifo, "5", "HELLO", "WORLD"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(os.read(port, 65536), to_bytes(HELLO_WORLD))
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(folder.names(), ["port"])

    @unittest.skipUnless(IS_ROOT, "mknod needs root")
    def test_a_character_device_is_written_to_and_stays_a_device(self):
        folder = Folder(self)
        # The numbers of /dev/null (takes everything) and /dev/full (takes nothing).
        null = folder.file("midiC1D0")
        os.mknod(null, 0o620 | stat.S_IFCHR, os.makedev(1, 3))
        full = folder.file("midiC2D0")
        os.mknod(full, 0o620 | stat.S_IFCHR, os.makedev(1, 7))
        for device in (null, full):
            os.chmod(device, 0o620)
        result = run(["--syx", null, "5", "HELLO", "WORLD"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        result = run(["--syx", full, "5", "HELLO", "WORLD"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: cannot write %s: No space left on device; 0 of 1 pass "
                         "sent\n" % full)
        for device, numbers in ((null, (1, 3)), (full, (1, 7))):
            status = os.lstat(device)
            self.assertTrue(stat.S_ISCHR(status.st_mode), device)
            self.assertEqual((os.major(status.st_rdev), os.minor(status.st_rdev)), numbers)
            self.assertEqual(stat.S_IMODE(status.st_mode), 0o620)
        self.assertEqual(folder.names(), ["midiC1D0", "midiC2D0"])
        # The system's own nodes, too.
        for device in ("/dev/null", "/dev/full"):
            run(["--syx", device, "5", "A", "B"])
            self.assertTrue(stat.S_ISCHR(os.lstat(device).st_mode), device)

    def test_a_socket_gets_the_bytes_over_a_connection(self):
        folder = Folder(self)
        path = folder.file("sock")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(server.close)
        server.bind(path)
        server.listen(1)
        received = []

        def serve():
            connection, _ = server.accept()
            with connection:
                data = b""
                while chunk := connection.recv(4096):
                    data += chunk
                received.append(data)
        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        result = run(["--syx", path, "1", "A", "B"])
        thread.join(10)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(received, [to_bytes(A_B)])
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))

    def test_standard_output_by_its_device_names(self):
        # To a pipe, and to a file the shell opened, which stays that file.
        for name in ("/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"):
            with self.subTest(name=name):
                result = run(["--syx", name, "1", "A", "B"])
                self.assertEqual((result.returncode, result.stdout), (0, to_bytes(A_B)))
        folder = Folder(self)
        with open(folder.file("out.syx"), "wb") as out:
            inode = os.fstat(out.fileno()).st_ino
            result = run(["--syx", "/dev/stdout", "1", "A", "B"], stdout=out)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(folder.read("out.syx"), to_bytes(A_B))
        self.assertEqual(os.stat(folder.file("out.syx")).st_ino, inode)
        self.assertEqual(folder.names(), ["out.syx"])

    def test_a_symbolic_link_is_followed_and_stays_a_link(self):
        folder = Folder(self)
        os.mkdir(folder.file("banks"))
        real = folder.file("banks/real.syx", b"old")
        os.symlink("banks/real.syx", folder.file("relative.syx"))
        os.symlink(folder.file("relative.syx"), folder.file("chain.syx"))
        os.symlink("banks/new.syx", folder.file("dangling.syx"))
        for link, target in (("relative.syx", real), ("chain.syx", real),
                             ("dangling.syx", folder.file("banks/new.syx"))):
            with self.subTest(link=link):
                before = os.readlink(folder.file(link))
                result = run(["--syx", folder.file(link), "1", "A", "B"])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(os.path.islink(folder.file(link)))
                self.assertEqual(os.readlink(folder.file(link)), before)
                with open(target, "rb") as handle:
                    self.assertEqual(handle.read(), to_bytes(A_B))
        self.assertEqual(sorted(os.listdir(folder.file("banks"))), ["new.syx", "real.syx"])
        # A loop of links is a failed write that changes nothing.
        os.symlink("loop-b", folder.file("loop-a"))
        os.symlink("loop-a", folder.file("loop-b"))
        result = run(["--syx", folder.file("loop-a"), "1", "A", "B"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("Too many levels of symbolic links", result.stderr.decode())
        self.assertTrue(os.path.islink(folder.file("loop-a")))

    def test_an_existing_file_keeps_its_mode_and_owner_and_a_hard_link_the_old_bytes(self):
        folder = Folder(self)
        private = folder.file("private.syx", b"secret")
        os.chmod(private, 0o600)
        shared = folder.file("shared.syx", b"old")
        os.chmod(shared, 0o664)
        os.link(shared, folder.file("hard-link.syx"))
        if IS_ROOT:
            os.chown(private, 65534, 65534)
        for path, mode in ((private, 0o600), (shared, 0o664)):
            with self.subTest(path=path):
                result = run(["--syx", path, "5", "HELLO", "WORLD"])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                status = os.stat(path)
                self.assertEqual(stat.S_IMODE(status.st_mode), mode)
                with open(path, "rb") as handle:
                    self.assertEqual(handle.read(), to_bytes(HELLO_WORLD))
        if IS_ROOT:
            status = os.stat(private)
            self.assertEqual((status.st_uid, status.st_gid), (65534, 65534))
        self.assertEqual(folder.read("hard-link.syx"), b"old")
        self.assertEqual(folder.names(), ["hard-link.syx", "private.syx", "shared.syx"])

    def test_a_write_that_fails_midway_leaves_the_old_file_and_no_temporary_one(self):
        folder = Folder(self)
        target = folder.file("bank.syx", b"the old bank")
        os.chmod(target, 0o640)
        names = folder.file("names.csv", "5,HELLO,WORLD\n" * 1000)

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        result = subprocess.run([SYSEX, "--batch", names, "--syx", target], capture_output=True,
                                timeout=30, preexec_fn=limit_file_size)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: cannot write %s: File too large\n" % target)
        self.assertEqual(folder.read("bank.syx"), b"the old bank")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(folder.names(), ["bank.syx", "names.csv"])

    @unittest.skipIf(IS_ROOT, "root may write any file")
    def test_a_file_the_user_may_not_write_is_not_replaced(self):
        folder = Folder(self)
        locked = folder.file("locked.syx", b"keep")
        os.chmod(locked, 0o444)
        result = run(["--syx", locked, "1", "A", "B"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("Permission denied", result.stderr.decode())
        self.assertEqual(folder.read("locked.syx"), b"keep")
        self.assertEqual(folder.names(), ["locked.syx"])


def random_bank(seed, rows):
    """CSV of random passes: every number form (0, 128, &H10, -5, blank),
    every coded symbol, lower case, UTF-8, quotes and empty second lines."""
    generator = random.Random(seed)
    characters = list("ABCxyz0123456789+-*/\\><._^| ,;\"'!?") + ["é", "€", "\t"]
    numbers = ["0", "128", "&H10", "-5", "", "&O17", "32767", "&HFFFF", "-32768"]

    def line():
        return "".join(generator.choice(characters) for _ in range(generator.randint(0, 8)))

    def field(text):
        return '"' + text.replace('"', '""') + '"'

    lines = ["program,first,second"]
    while len(lines) <= rows:
        number = (generator.choice(numbers) if generator.random() < 0.4
                  else str(generator.randint(1, 127)))
        first = line()
        second = "" if generator.random() < 0.25 else line()
        if number or first or second:
            lines.append(",".join(field(text) for text in (number, first, second)))
    return "\r\n".join(lines) + "\r\n"


class DecodeTest(unittest.TestCase):
    def test_a_random_bank_goes_to_syx_and_back_to_the_same_bytes(self):
        folder = Folder(self)
        names = folder.file("names.csv", random_bank(20, 500))
        first = folder.file("first.syx")
        self.assertEqual(run(["--batch", names, "--syx", first]).returncode, 0)
        result = run(["--decode", first])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        csv = result.stdout.decode()
        self.assertTrue(csv.startswith("program,first,second\n"), csv[:80])
        self.assertEqual(len(csv.splitlines()), 501)
        decoded = folder.file("decoded.csv", csv)
        second = folder.file("second.syx")
        self.assertEqual(run(["--batch", decoded, "--syx", second]).returncode, 0)
        self.assertEqual(folder.read("first.syx"), folder.read("second.syx"))

        # The hex text on standard input, as from the clipboard, gives the same.
        text = run(["--batch", names]).stdout
        result = run(["--decode", "-"], stdin=text)
        self.assertEqual((result.returncode, result.stdout), (0, csv.encode()))
        result = run(["--decode"], stdin=text.replace(b"\n", b"\r\n") + b"\0")
        self.assertEqual((result.returncode, result.stdout), (0, csv.encode()))
        # And through semicolons.
        result = run(["--decode", "--delimiter", ";", first])
        self.assertEqual(result.returncode, 0)
        result = run(["--batch", "-", "--syx", "-"], stdin=result.stdout)
        self.assertEqual(result.stdout, folder.read("first.syx"))

    def test_the_table_for_a_person(self):
        result = run(["--decode", "--table"],
                     stdin=(HELLO_WORLD + "\n" + BASS_1_ALONE + "\n").encode())
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode(),
                         " pass  slot  program  first       second\n"
                         "    1  04    5        |HELLO   |  |WORLD   |\n"
                         "    2  -     -        |BASS 1|    first line alone, no slot\n"
                         "2 passes\n")

    def test_bytes_that_are_no_pass_are_refused_at_their_offset(self):
        folder = Folder(self)
        good = to_bytes(HELLO_WORLD)
        cases = [
            (good + b"\xF0\x77\x1C", "bank.syx, byte offset 24 (0x18): 1C is no character "
             "code, nor 75 that ends the names"),
            (good[:-1], "bank.syx, byte offset 21 (0x15): the bytes end where the program "
             "message ends with F7"),
            (b"\xF0\x41", "bank.syx, byte offset 2 (0x2): the bytes end inside the message F0 41 "
             "that begins at byte offset 0"),
            (b"\xF0\x7B\x04\x04\xF7", "bank.syx, byte offset 1 (0x1): 7B where a pass begins "
             "with F0 77"),
            (b"", "bank.syx: no passes to decode"),
            ((HELLO_WORLD + "\nF0 77 01 75 F7 F0 7B 00 00 F7\n").encode(),
             "bank.syx, byte offset 29 (line 2, column 22): a program slot after 1 name code; "
             "a pass with a slot has 9 to 16"),
            (b"F0 77 0", "bank.syx, line 1, column 7: a single hexadecimal digit where a byte "
             "has two"),
            (b"F0 77\n\x1b[2J", "bank.syx, line 2, column 1: byte 1B is no hexadecimal digit"),
        ]
        for content, message in cases:
            with self.subTest(content=content):
                folder.file("bank.syx", content)
                result = run(["--decode", "bank.syx"], cwd=folder.path)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode(), "tarnvox-sysex: " + message + "\n")
        result = run(["--decode", folder.file("absent.syx")])
        self.assertEqual(result.returncode, 2)
        self.assertIn("cannot read", result.stderr.decode())


class SpreadsheetTest(unittest.TestCase):
    ROWS = [["program", "first", "second"], ["5", "HELLO", "WORLD"], ["&H10", "a,b;c", "x y"],
            ["-5", 'say "A"', ""], ["", "", "B"], ["128", "Größe", "€uro"]]

    @staticmethod
    def export(delimiter, line_end, blank_rows=False, bom=False):
        def field(text):
            if any(c in text for c in (delimiter, '"', "\r", "\n")):
                return '"' + text.replace('"', '""') + '"'
            return text
        lines = []
        for row in SpreadsheetTest.ROWS:
            lines.append(delimiter.join(field(text) for text in row))
            if blank_rows:
                lines += [delimiter * 2, ""]
        return ("\ufeff" if bom else "") + line_end.join(lines) + line_end

    def test_semicolon_tab_cr_and_blank_row_exports_give_the_comma_files_passes(self):
        folder = Folder(self)
        expected = run(["--batch", folder.file("comma.csv", self.export(",", "\r\n")),
                        "--syx", "-"])
        self.assertEqual((expected.returncode, expected.stderr), (0, b""))
        for name, delimiter, line_end, blank_rows in (
                ("semicolon.csv", ";", "\r\n", False), ("tab.tsv", "\t", "\n", False),
                ("mac.csv", ";", "\r", False), ("blank-rows.csv", ",", "\r\n", True),
                ("blank-semicolon.csv", ";", "\n", True)):
            with self.subTest(name=name):
                path = folder.file(name, self.export(delimiter, line_end, blank_rows, bom=True))
                result = run(["--batch", path, "--syx", "-"])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, expected.stdout)
                result = run(["--batch", path, "--syx", "-", "--delimiter",
                              {"\t": "tab"}.get(delimiter, delimiter)])
                self.assertEqual(result.stdout, expected.stdout)
        # A spreadsheet's hint line names the delimiter and is no row.
        path = folder.file("hinted.csv", "sep=;\r\n" + self.export(";", "\r\n"))
        result = run(["--batch", path, "--syx", "-"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, expected.stdout)
        # A quoting fault on the first row is told as what it is.
        path = folder.file("fault.csv", '1,"AB"C,D\n2,A,B\n3,A,B\n')
        result = run(["--batch", path])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(), "tarnvox-sysex: %s, row 1: text after the "
                         "closing double quote of a field\n" % path)
        # Only blank rows are nothing to convert.
        result = run(["--batch", folder.file("blank.csv", ",,\n\"\",,\r\n\n")])
        self.assertEqual(result.returncode, 2)
        self.assertIn("no rows to convert", result.stderr.decode())


class HostileInputTest(unittest.TestCase):
    def test_escape_sequences_never_reach_the_terminal_and_long_fields_are_cut(self):
        folder = Folder(self)
        hostile = "\x1b]0;owned\x07\x1b[2J\x9b31m"
        names = folder.file("names.csv", "5,%s,B\n6,A,%s\n" % (hostile, "Q" * 1000000))
        for arguments in (["--batch", names], [hostile, "A", "B"], ["5", hostile, "B"],
                          ["--" + hostile], ["--batch", folder.file(hostile)],
                          ["--syx", os.path.join(folder.path, "missing", hostile), "1", "A", "B"]):
            with self.subTest(arguments=arguments[:1]):
                result = run(arguments)
                self.assertIn(result.returncode, (1, 2))
                self.assertNotIn(b"\x1b", result.stderr)
                self.assertNotIn("\x9b".encode(), result.stderr)
                self.assertIn(b"\\x1b", result.stderr)
                for line in result.stderr.splitlines():
                    self.assertLess(len(line), 400, line[:100])
        result = run(["--batch", names])
        self.assertEqual(len(result.stderr.splitlines()), 2)
        self.assertIn("Q" * 40 + "…\" has 1000000 characters", result.stderr.decode())

    def test_many_bad_rows_give_twenty_lines_and_a_count(self):
        folder = Folder(self)
        names = folder.file("names.csv", "1,A\n" * 1000)
        result = run(["--batch", names])
        self.assertEqual(result.returncode, 2)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 21)
        self.assertEqual(lines[-1], "tarnvox-sysex: %s: 980 more bad rows not shown (1000 in "
                         "all)" % names)

    def test_endless_and_oversized_input_is_refused_within_seconds(self):
        for arguments in (["--batch", "/dev/zero"], ["--decode", "/dev/zero"],
                          ["--batch", "/dev/zero", "--syx", "/dev/null"]):
            with self.subTest(arguments=arguments):
                start = time.monotonic()
                result = run(arguments, memory_limit=None if SANITIZER else 1000000 * 1024)
                self.assertLess(time.monotonic() - start, 10)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode(),
                                 "tarnvox-sysex: /dev/zero is larger than 64 MiB, the most "
                                 "this program reads\n")
        # A regular file is measured before it is read; a stream as it comes.
        folder = Folder(self)
        big = folder.file("big.csv")
        with open(big, "wb") as handle:
            handle.truncate((64 << 20) + 1)
        result = run(["--batch", big])
        self.assertEqual(result.returncode, 2)
        self.assertIn("is larger than 64 MiB", result.stderr.decode())
        result = run(["--batch", "-"], stdin=b"1,A,B\n" * ((64 << 20) // 6 + 1))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(), "tarnvox-sysex: standard input is larger than "
                         "64 MiB, the most this program reads\n")

    @unittest.skipIf(SANITIZER, "a sanitizer's allocator ends the process itself")
    def test_memory_running_out_is_exit_code_1_and_one_line(self):
        # 30 MB of rows are taken, but their 90 MB of bytes do not fit in 100 MiB.
        folder = Folder(self)
        names = folder.file("names.csv", "1,A,B\n" * 5000000)
        target = folder.file("bank.syx", b"old")
        result = run(["--batch", names, "--syx", target], memory_limit=100 << 20)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr, b"tarnvox-sysex: out of memory\n")
        self.assertEqual(folder.read("bank.syx"), b"old")
        self.assertEqual(folder.names(), ["bank.syx", "names.csv"])


class NoByteLostTest(unittest.TestCase):
    """The user's files are never lost: not the batch's own CSV, not a file
    the shell opened, not by a run killed while it writes."""

    def test_the_batchs_own_file_as_output_is_refused_before_anything_is_written(self):
        folder = Folder(self)
        csv = "program,first,second\n5,Hello,World\n"
        names = folder.file("names.csv", csv)
        os.symlink("names.csv", folder.file("link.csv"))
        os.link(names, folder.file("hard.csv"))
        for arguments, stdin in ((["--batch", names, "--syx", names], b""),
                                 (["--batch", names, "--syx", folder.file("link.csv")], b""),
                                 (["--batch", folder.file("link.csv"), "--syx",
                                   folder.file("hard.csv")], b""),
                                 (["--batch", "-", "--syx", names], None)):
            with self.subTest(arguments=arguments):
                if stdin is None:
                    with open(names, "rb") as handle:
                        result = subprocess.run([SYSEX] + arguments, stdin=handle,
                                                capture_output=True, timeout=30)
                else:
                    result = run(arguments)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn("is the file --batch reads", result.stderr.decode())
                self.assertEqual(folder.read("names.csv"), csv.encode())
        self.assertEqual(folder.names(), ["hard.csv", "link.csv", "names.csv"])

    def test_names_of_open_descriptors_write_through_them_as_the_shell_opened_them(self):
        folder = Folder(self)
        for name in ("/dev/fd/%d", "/proc/self/fd/%d", "/dev/stderr"):
            with self.subTest(name=name):
                path = folder.file("a.syx", b"old bank ")
                with open(path, "ab") as appended:
                    inode = os.fstat(appended.fileno()).st_ino
                    target = name % appended.fileno() if "%d" in name else name
                    result = subprocess.run(
                        [SYSEX, "--syx", target, "1", "A", "B"], stdout=subprocess.PIPE,
                        stderr=appended if name == "/dev/stderr" else subprocess.PIPE,
                        pass_fds=(appended.fileno(),), timeout=30)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(folder.read("a.syx"), b"old bank " + to_bytes(A_B))
                self.assertEqual(os.stat(path).st_ino, inode)
                self.assertEqual(folder.names(), ["a.syx"])
        # A descriptor that is not open is a failed write, and no file.
        result = run(["--syx", "/dev/fd/57", "1", "A", "B"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: cannot write /dev/fd/57: Bad file descriptor\n")

    def test_a_missing_device_under_dev_is_refused_and_nothing_is_created(self):
        folder = Folder(self)
        missing = "/dev/tarnvox-test-midiC9D%d" % os.getpid()
        self.addCleanup(lambda: os.path.lexists(missing) and os.unlink(missing))
        os.symlink(missing, folder.file("port"))
        for arguments, cwd, shown in (
                (["--syx", missing, "5", "A", "B"], None, missing),
                (["--syx", "/dev/snd/midiC9D9", "5", "A", "B"], None, "/dev/snd/midiC9D9"),
                (["--syx", os.path.basename(missing), "5", "A", "B"], "/dev",
                 os.path.basename(missing)),
                (["--syx", folder.file("port"), "5", "A", "B"], None, folder.file("port"))):
            with self.subTest(arguments=arguments, cwd=cwd):
                result = run(arguments, cwd=cwd)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 "tarnvox-sysex: no such device: %s\n" % shown)
                self.assertFalse(os.path.lexists(missing))
        self.assertFalse(os.path.lexists("/dev/snd/midiC9D9"))

    @unittest.skipUnless(HAS_STRACE, "needs strace, on a build without a sanitizer")
    def test_a_run_killed_while_it_writes_leaves_no_name_behind(self):
        # SIGKILL at the fsync, when every byte is written and none named yet,
        # and at the write itself: to a new file and over an old one.
        folder = Folder(self)
        for syscall in ("fsync", "write"):
            for old in (None, b"the old bank"):
                with self.subTest(syscall=syscall, old=old):
                    target = folder.file("bank.syx", old)
                    result = run_under_strace(
                        ["--syx", target, "5", "HELLO", "WORLD"],
                        ["-e", "trace=" + syscall, "-e", "inject=%s:signal=KILL" % syscall])
                    self.assertNotEqual(result.returncode, 0)
                    self.assertEqual(folder.names(), [] if old is None else ["bank.syx"])
                    if old is not None:
                        self.assertEqual(folder.read("bank.syx"), old)
                        os.unlink(target)

    @unittest.skipUnless(HAS_STRACE, "needs strace, on a build without a sanitizer")
    def test_a_file_system_without_unnamed_files_is_written_the_old_way(self):
        folder = Folder(self)
        target = folder.file("bank.syx", b"old")
        os.chmod(target, 0o640)
        log = os.path.join(Folder(self).path, "strace.log")
        result = run_under_strace(["--syx", target, "5", "HELLO", "WORLD"],
                                  ["-P", folder.path, "-e", "trace=openat",
                                   "-e", "inject=openat:error=EOPNOTSUPP:when=1"], log)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(log) as handle:
            traced = handle.read()
        self.assertRegex(traced, r"O_TMPFILE.*EOPNOTSUPP.*INJECTED")
        self.assertEqual(folder.read("bank.syx"), to_bytes(HELLO_WORLD))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(folder.names(), ["bank.syx"])


class SendingTest(unittest.TestCase):
    """Writing to a port: a gap between messages, a note while no reader is
    there, and a progress line on a terminal."""

    BANK = "5,HELLO,WORLD\n1,A,B\n5,Bass 1,\n"
    BANK_BYTES = to_bytes(" ".join((HELLO_WORLD, A_B, BASS_1_ALONE)))

    def test_a_gap_parts_the_messages_and_lasts_between_them(self):
        folder = Folder(self)
        names = folder.file("names.csv", self.BANK)
        path = folder.file("port")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(server.close)
        server.bind(path)
        for gap in (0, 150):
            with self.subTest(gap=gap):
                start = time.monotonic()
                result = run(["--batch", names, "--syx", path, "--gap", str(gap)])
                elapsed = time.monotonic() - start
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                datagrams = []
                server.setblocking(False)
                while True:
                    try:
                        datagrams.append(server.recv(4096))
                    except BlockingIOError:
                        break
                # One datagram a message, each F0 ... F7; five gaps of at least the gap.
                self.assertEqual(len(datagrams), 6)
                self.assertEqual(b"".join(datagrams), self.BANK_BYTES)
                for datagram in datagrams:
                    self.assertEqual((datagram[0], datagram[-1]), (0xF0, 0xF7))
                self.assertGreaterEqual(elapsed, 5 * gap / 1000)
        # To a regular file the gap changes nothing.
        result = run(["--batch", names, "--syx", folder.file("bank.syx"), "--gap", "60000"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(folder.read("bank.syx"), self.BANK_BYTES)

    # ThreadSanitizer holds an asynchronous signal back until the thread
    # leaves the call it is in, and a blocking open() of a FIFO is no call
    # it lets signals into: the note's timer and Ctrl+C come only once the
    # open returns.
    @unittest.skipIf(SANITIZER == "libtsan", "ThreadSanitizer defers signals during a blocking open")
    def test_a_fifo_without_a_reader_is_waited_for_with_one_note(self):
        folder = Folder(self)
        fifo = folder.file("port")
        os.mkfifo(fifo)
        for interrupt in (False, True):
            with self.subTest(interrupt=interrupt):
                process = subprocess.Popen([SYSEX, "--syx", fifo, "1", "A", "B"],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(process.kill)
                ready, _, _ = select.select([process.stderr], [], [], 30)
                self.assertTrue(ready, "no note within 30 seconds")
                self.assertEqual(process.stderr.readline().decode(),
                                 "tarnvox-sysex: waiting for a reader of %s (Ctrl+C ends the "
                                 "wait)\n" % fifo)
                if interrupt:
                    process.send_signal(signal.SIGINT)
                    self.assertEqual(process.wait(30), -signal.SIGINT)
                else:
                    with open(fifo, "rb") as port:
                        self.assertEqual(port.read(), to_bytes(A_B))
                    self.assertEqual(process.wait(30), 0)
                self.assertEqual(process.stderr.read(), b"")
                process.stdout.close()
                process.stderr.close()
                self.assertEqual(folder.names(), ["port"])

    def test_progress_shows_on_a_terminal_only(self):
        # Five gaps of 300 ms make the write last longer than a second.
        folder = Folder(self)
        names = folder.file("names.csv", self.BANK)
        fifo = folder.file("port")
        port = open_reader(self, fifo)
        arguments = [SYSEX, "--batch", names, "--syx", fifo, "--gap", "300"]
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        result = subprocess.run(arguments, stderr=terminal, timeout=30)
        os.close(terminal)
        shown = read_terminal(controller)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(os.read(port, 65536), self.BANK_BYTES)
        self.assertTrue(shown.startswith(b"\rtarnvox-sysex: "), shown)
        self.assertTrue(shown.endswith(b"\rtarnvox-sysex: 3 of 3 passes sent\r\n"), shown)
        self.assertEqual(shown.count(b"\n"), 1, shown)
        # Not a terminal: nothing.
        result = subprocess.run(arguments, capture_output=True, timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(os.read(port, 65536), self.BANK_BYTES)


class RecordedDumpTest(unittest.TestCase):
    """Files as a device or a MIDI monitor records them, and files of the
    wrong kind."""

    IDENTITY = "F0 7E 7F 06 01 F7"
    DUMP = ("FE " + IDENTITY + " " + HELLO_WORLD.replace("0C 0C", "0C FE 0C") +
            " F8 F0 43 10 4C 00 00 7E 00 F7 " + A_B.replace("75 F7 ", "75 F7 " + IDENTITY + " "))

    def test_real_time_bytes_and_other_messages_are_skipped_with_a_note_each(self):
        folder = Folder(self)
        expected = run(["--decode"], stdin=(HELLO_WORLD + " " + A_B).encode()).stdout
        for name, content, places in (
                ("dump.syx", to_bytes(self.DUMP),
                 ("byte offset 1 (0x1)", "byte offset 31 (0x1F)", "byte offset 53 (0x35)")),
                ("dump.txt", ("\ufeff" + self.DUMP + "\r\n").encode(),
                 ("byte offset 1 (line 1, column 4)", "byte offset 31 (line 1, column 94)",
                  "byte offset 53 (line 1, column 160)"))):
            with self.subTest(name=name):
                path = folder.file(name, content)
                result = run(["--decode", path])
                self.assertEqual((result.returncode, result.stdout), (0, expected))
                self.assertEqual(result.stderr.decode().splitlines(), [
                    "tarnvox-sysex: %s, %s: skipped a System Exclusive message of another "
                    "kind: %s" % (path, place, bytes_shown)
                    for place, bytes_shown in zip(places, (
                        self.IDENTITY, "F0 43 10 4C 00 00 7E 00 …", self.IDENTITY))])
        # A malformed message of ours is still refused at its offset.
        result = run(["--decode"], stdin=to_bytes("FE " + self.IDENTITY + " F0 77 1C 75 F7"))
        self.assertEqual(result.returncode, 2)
        self.assertIn("standard input, byte offset 9 (0x9): 1C is no character code",
                      result.stderr.decode())

    def test_a_file_that_is_neither_syx_nor_hex_text_says_so(self):
        folder = Folder(self)
        names = folder.file("names.csv", "program,first,second\n5,HELLO,WORLD\n")
        result = run(["--decode", names])
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr.decode(),
                         'tarnvox-sysex: %s is neither .syx bytes nor hexadecimal text; it '
                         'begins "program,first,second" (CSV goes to --batch)\n' % names)


def as_nobody():
    """The command prefix that runs a program as user nobody, for the
    permissions another user has; None where that cannot be done."""
    if not IS_ROOT or shutil.which("setpriv") is None:
        return None
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]


NOBODY = as_nobody()


def bank_csv(rows):
    return "".join("%d,NAME%d,LINE\n" % (row % 127 + 1, row % 1000) for row in range(rows))


class TerminalPortTest(unittest.TestCase):
    """A serial port is a terminal: its output processing must not touch the
    bytes, and its settings are the user's."""

    def pty_port(self):
        controller, port = pty.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, port)
        # A speed and settings of the user's own, to find again afterwards.
        attributes = termios.tcgetattr(port)
        attributes[4] = attributes[5] = termios.B9600
        termios.tcsetattr(port, termios.TCSANOW, attributes)
        return controller, port, os.ttyname(port)

    def test_a_terminal_gets_the_bytes_raw_and_keeps_its_settings(self):
        controller, port, name = self.pty_port()
        before = termios.tcgetattr(port)
        folder = Folder(self)
        names = folder.file("names.csv", "10,JJMM,JMJM\n1,J,\n")
        # 0A is the code of J: a terminal's output processing makes it 0D 0A.
        expected = run(["--batch", names, "--syx", "-"]).stdout
        self.assertEqual(expected.count(b"\n"), 5)
        for gap in ("0", "1"):
            with self.subTest(gap=gap):
                result = run(["--batch", names, "--syx", name, "--gap", gap])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                os.set_blocking(controller, False)
                self.assertEqual(os.read(controller, 4096), expected)
                self.assertEqual(termios.tcgetattr(port), before)

    @unittest.skipUnless(HAS_STRACE, "needs strace, on a build without a sanitizer")
    def test_the_gap_counts_from_when_the_terminal_has_sent_the_bytes(self):
        controller, port, name = self.pty_port()
        log = os.path.join(Folder(self).path, "strace.log")
        result = run_under_strace(["--syx", name, "--gap", "5", "5", "HELLO", "WORLD"],
                                  ["-e", "trace=write,ioctl,clock_nanosleep"], log)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log) as handle:
            calls = [re.sub(r"^\d+ +", "", line).split("(")[0] + (
                " TCSBRK" if "TCSBRK" in line else "") for line in handle
                if re.search(r"write\(|TCSBRK|clock_nanosleep", line)]
        # tcdrain (TCSBRK) after each message, and the gap only after it.
        self.assertEqual(calls, ["write", "ioctl TCSBRK", "clock_nanosleep", "write",
                                 "ioctl TCSBRK"])


@unittest.skipUnless(HAS_STRACE, "needs strace, on a build without a sanitizer")
class CutSendTest(unittest.TestCase):
    """However a send to a port ends, one line says how many whole passes
    went out; the first Ctrl+C lets the pass in progress finish. The
    signals come from strace at a chosen call, so that nothing depends on
    timing."""

    BANK = SendingTest.BANK
    PASS_1 = to_bytes(HELLO_WORLD)

    def send_with_signals(self, injections, gap="50", stderr=subprocess.PIPE):
        folder = Folder(self)
        names = folder.file("names.csv", self.BANK)
        fifo = folder.file("port")
        port = open_reader(self, fifo)
        options = ["-e", "trace=write,clock_nanosleep"]
        for injection in injections:
            options += ["-e", "inject=" + injection]
        result = subprocess.run(["strace", "-f", "-o", "/dev/null"] + options +
                                [SYSEX, "--batch", names, "--syx", fifo, "--gap", gap],
                                stdout=subprocess.PIPE, stderr=stderr, timeout=60)
        received = b""
        while chunk := os.read(port, 65536):
            received += chunk
        return result, received

    def test_the_first_ctrl_c_ends_the_send_after_its_pass(self):
        # At the first message's write: the pass's second message still goes.
        result, received = self.send_with_signals(["write:signal=INT:when=1"])
        self.assertEqual(result.returncode, -signal.SIGINT)
        self.assertEqual(received, self.PASS_1)
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: interrupted: 1 of 3 passes sent\n")

    def test_a_second_ctrl_c_ends_it_at_once_and_says_the_pass_was_cut(self):
        result, received = self.send_with_signals(
            ["write:signal=INT:when=1", "clock_nanosleep:signal=INT:when=1"])
        self.assertEqual(result.returncode, -signal.SIGINT)
        self.assertEqual(received, self.PASS_1[:self.PASS_1.index(0xF7) + 1])
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: interrupted: 0 of 3 passes sent, pass 1 cut short\n")
        # A hang-up ends it at once too: here in the gap after pass 2's first
        # message.
        result, received = self.send_with_signals(["clock_nanosleep:signal=HUP:when=3"])
        self.assertEqual(result.returncode, -signal.SIGHUP)
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: hung up: 1 of 3 passes sent, pass 2 cut short\n")

    def test_the_progress_line_is_ended_before_the_count_on_a_terminal(self):
        # Gaps of 600 ms: the progress line shows after the second pass, and
        # the Ctrl+C in the gap after it stops the send there.
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        result, received = self.send_with_signals(["clock_nanosleep:signal=INT:when=4"],
                                                  gap="600", stderr=terminal)
        os.close(terminal)
        shown = read_terminal(controller)
        self.assertEqual(result.returncode, -signal.SIGINT)
        self.assertEqual(received, to_bytes(HELLO_WORLD + " " + A_B))
        self.assertTrue(shown.endswith(b"\rtarnvox-sysex: 2 of 3 passes sent\r\n"
                                       b"tarnvox-sysex: interrupted: 2 of 3 passes sent\r\n"),
                        shown)

    def test_a_reader_that_goes_midway_is_told_with_the_count(self):
        folder = Folder(self)
        names = folder.file("names.csv", bank_csv(10000))
        fifo = folder.file("port")
        os.mkfifo(fifo)
        process = subprocess.Popen([SYSEX, "--batch", names, "--syx", fifo],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        with open(fifo, "rb") as port:
            # The bank is larger than the pipe holds: the writer cannot end
            # before the reader goes.
            self.assertEqual(len(port.read(100)), 100)
        _, stderr = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 1)
        self.assertRegex(stderr.decode(), r"^tarnvox-sysex: cannot write %s: Broken pipe; \d+ "
                         r"of 10000 passes sent(, pass \d+ cut short)?\n$" % re.escape(fifo))


class StandardOutputTest(unittest.TestCase):
    """Standard output as the shell's tools treat it: a reader gone ends the
    process quietly, a non-blocking one is waited for, a full one fails."""

    def test_a_reader_gone_ends_it_by_sigpipe_as_the_shells_tools_do(self):
        folder = Folder(self)
        names = folder.file("names.csv", bank_csv(3000))
        bank = folder.file("bank.syx")
        self.assertEqual(run(["--batch", names, "--syx", bank]).returncode, 0)
        for arguments in (["--batch", names], ["--batch", names, "--syx", "-"],
                          ["--decode", bank], ["--decode", "--table", bank], ["--help"]):
            for ignored in (False, True):
                with self.subTest(arguments=arguments, ignored=ignored):
                    reading, writing = os.pipe()
                    os.close(reading)
                    with open(writing, "wb") as stdout:
                        result = subprocess.run(
                            [SYSEX] + arguments, stdout=stdout, stderr=subprocess.PIPE,
                            timeout=30, restore_signals=not ignored,
                            preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
                            if ignored else None)
                    if ignored:
                        # As coreutils: the caller ignores SIGPIPE, so it is a failed write.
                        self.assertEqual(result.returncode, 1)
                        self.assertIn(b"cannot write standard output: Broken pipe",
                                      result.stderr)
                    else:
                        self.assertEqual((result.returncode, result.stderr),
                                         (-signal.SIGPIPE, b""))

    def test_a_non_blocking_pipe_is_waited_for(self):
        folder = Folder(self)
        names = folder.file("names.csv", bank_csv(20000))
        expected = run(["--batch", names]).stdout
        reading, writing = os.pipe()
        fcntl.fcntl(writing, fcntl.F_SETPIPE_SZ, 4096)
        os.set_blocking(writing, False)
        process = subprocess.Popen([SYSEX, "--batch", names], stdout=writing,
                                   stderr=subprocess.PIPE)
        os.close(writing)
        received = b""
        with open(reading, "rb") as pipe:
            while chunk := pipe.read(1000):
                received += chunk
        self.assertEqual((process.wait(30), process.stderr.read()), (0, b""))
        process.stderr.close()
        self.assertEqual(received, expected)

    @unittest.skipUnless(HAS_STRACE, "needs strace, on a build without a sanitizer")
    def test_a_send_without_a_gap_goes_in_large_blocks(self):
        folder = Folder(self)
        names = folder.file("names.csv", bank_csv(20000))
        for target in ("-", "/dev/null"):
            with self.subTest(target=target):
                log = os.path.join(folder.path, "strace.log")
                result = run_under_strace(["--batch", names, "--syx", target],
                                          ["-e", "trace=write"], log)
                self.assertEqual(result.returncode, 0)
                with open(log) as handle:
                    writes = sum(1 for line in handle if "write(" in line)
                # 40,000 messages, some 420 KiB: blocks of 64 KiB.
                self.assertLess(writes, 20)

    def test_help_to_a_full_device_fails(self):
        with open("/dev/full", "wb") as full:
            for arguments in (["--help"], ["--version"]):
                result = run(arguments, stdout=full)
                self.assertEqual(result.returncode, 1, arguments)
                self.assertEqual(result.stderr, b"tarnvox-sysex: cannot write standard output: "
                                 b"No space left on device\n")


def has_tools(*names):
    return all(shutil.which(name) for name in names)


class ReplacedFileTest(unittest.TestCase):
    """A replaced file keeps what it had; where it cannot be replaced but
    can be written, it is written in place, with one line saying so."""

    def test_acl_extended_attributes_and_flags_are_kept_and_the_group_not_widened(self):
        if not has_tools("setfacl", "getfacl", "chattr", "lsattr"):
            self.skipTest("needs setfacl, getfacl, chattr and lsattr (acl, e2fsprogs)")
        folder = Folder(self)
        target = folder.file("bank.syx", b"old")
        os.chmod(target, 0o640)
        try:
            subprocess.run(["setfacl", "-m", "u:nobody:rw-", target], check=True,
                           capture_output=True)
            os.setxattr(target, "user.comment", b"the studio's bank")
            subprocess.run(["chattr", "+d", target], check=True, capture_output=True)
        except (subprocess.CalledProcessError, OSError) as error:
            self.skipTest("the file system of %s has no ACLs, user attributes or flags: %s"
                          % (folder.path, error))
        acl = subprocess.run(["getfacl", "-c", target], capture_output=True, text=True).stdout
        self.assertIn("group::r--", acl)
        result = run(["--syx", target, "5", "HELLO", "WORLD"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(folder.read("bank.syx"), to_bytes(HELLO_WORLD))
        self.assertEqual(subprocess.run(["getfacl", "-c", target], capture_output=True,
                                        text=True).stdout, acl)
        self.assertEqual(os.getxattr(target, "user.comment"), b"the studio's bank")
        self.assertIn("d", subprocess.run(["lsattr", target], capture_output=True,
                                          text=True).stdout.split()[0])
        self.assertEqual(folder.names(), ["bank.syx"])

    @unittest.skipUnless(HAS_STRACE and has_tools("setfacl", "getfacl"),
                         "needs strace (on a build without a sanitizer), setfacl and getfacl")
    def test_an_acl_that_cannot_come_along_leaves_the_group_what_it_had(self):
        folder = Folder(self)
        target = folder.file("bank.syx", b"old")
        os.chmod(target, 0o640)
        if subprocess.run(["setfacl", "-m", "u:nobody:rw-", target]).returncode != 0:
            self.skipTest("the file system of %s has no ACLs" % folder.path)
        # The ACL's mask (rw-) stands in the group's mode bits; without the
        # ACL those bits would be the group's own.
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o660)
        result = run_under_strace(["--syx", target, "5", "HELLO", "WORLD"],
                                  ["-e", "trace=fsetxattr", "-e",
                                   "inject=fsetxattr:error=EOPNOTSUPP"])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(folder.read("bank.syx"), to_bytes(HELLO_WORLD))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)

    @unittest.skipUnless(NOBODY, "needs root and setpriv to run as user nobody")
    def test_a_files_group_in_a_setgid_folder_stays_its_own(self):
        folder = Folder(self)
        os.chown(folder.path, 0, grp.getgrnam("daemon").gr_gid)
        os.chmod(folder.path, 0o2777)
        target = folder.file("bank.syx", b"old")
        nobody = pwd.getpwnam("nobody")
        os.chown(target, nobody.pw_uid, nobody.pw_gid)
        result = run(NOBODY[1:] + [SYSEX, "--syx", target, "5", "HELLO", "WORLD"],
                     binary=NOBODY[0])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(folder.read("bank.syx"), to_bytes(HELLO_WORLD))
        status = os.stat(target)
        self.assertEqual((status.st_uid, status.st_gid), (nobody.pw_uid, nobody.pw_gid))

    def write_in_place_case(self, target, prefix=(), replaced_inode_expected=False):
        before = os.stat(target).st_ino
        command = list(prefix) + [SYSEX, "--syx", target, "5", "HELLO", "WORLD"]
        result = subprocess.run(command, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(target, "rb") as handle:
            self.assertEqual(handle.read(), to_bytes(HELLO_WORLD))
        self.assertEqual(os.stat(target).st_ino == before, not replaced_inode_expected)
        return result.stderr.decode()

    @unittest.skipUnless(NOBODY, "needs root and setpriv to run as user nobody")
    def test_a_file_that_cannot_be_replaced_is_written_in_place(self):
        nobody = pwd.getpwnam("nobody")
        # A writable file in a folder the user may not write to.
        folder = Folder(self)
        target = folder.file("bank.syx", b"an older and longer bank")
        os.chown(target, nobody.pw_uid, nobody.pw_gid)
        os.chmod(folder.path, 0o555)
        self.assertEqual(self.write_in_place_case(target, NOBODY),
                         "tarnvox-sysex: %s cannot be replaced here (Permission denied): it is "
                         "written in place\n" % target)
        self.assertEqual(folder.names(), ["bank.syx"])
        # Another user's world-writable file in a sticky folder.
        folder = Folder(self)
        os.chmod(folder.path, 0o1777)
        target = folder.file("bank.syx", b"old")
        os.chmod(target, 0o666)
        self.assertEqual(self.write_in_place_case(target, NOBODY),
                         "tarnvox-sysex: %s cannot be replaced here (Operation not permitted): "
                         "it is written in place\n" % target)
        self.assertEqual(folder.names(), ["bank.syx"])
        self.assertEqual(os.stat(target).st_uid, 0)

    @unittest.skipUnless(IS_ROOT, "a bind mount needs root")
    def test_a_file_bind_mounted_on_its_own_is_written_in_place(self):
        folder = Folder(self)
        source = folder.file("host-bank.syx", b"old")
        target = folder.file("bank.syx", b"")
        mounted = subprocess.run(["mount", "--bind", source, target], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot bind-mount here: %s" % mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", target], capture_output=True)
        self.assertEqual(self.write_in_place_case(target),
                         "tarnvox-sysex: %s cannot be replaced here (Device or resource busy): "
                         "it is written in place\n" % target)
        self.assertEqual(folder.read("host-bank.syx"), to_bytes(HELLO_WORLD))

    def test_a_name_with_no_room_for_a_hidden_one_is_still_replaced(self):
        folder = Folder(self)
        for length in (247, 248, 255):
            with self.subTest(length=length):
                target = folder.file("b" * (length - 4) + ".syx")
                for old in (None, b"old"):
                    if old is not None:
                        self.write_in_place_case(target, replaced_inode_expected=True)
                    else:
                        self.assertEqual(run(["--syx", target, "1", "A", "B"]).returncode, 0)
                self.assertEqual(folder.names(), [os.path.basename(target)])
                os.unlink(target)


class AliasTest(unittest.TestCase):
    """Other names of the batch's own file, and of /dev."""

    @unittest.skipUnless(IS_ROOT, "an overlay mount needs root")
    def test_an_overlays_name_of_the_batch_is_refused(self):
        folder = Folder(self)
        for name in ("lower", "upper", "work", "merged"):
            os.mkdir(folder.file(name))
        csv = "5,HELLO,WORLD\n"
        lower = folder.file("lower/names.csv", csv)
        mounted = subprocess.run(
            ["mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=%s,upperdir=%s,workdir=%s" % (folder.file("lower"), folder.file("upper"),
                                                     folder.file("work")),
             folder.file("merged")], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount an overlay here: %s" % mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", folder.file("merged")], capture_output=True)
        merged = folder.file("merged/names.csv")
        for batch, syx in ((lower, merged), (merged, lower)):
            with self.subTest(batch=batch):
                result = run(["--batch", batch, "--syx", syx])
                self.assertEqual(result.returncode, 2)
                self.assertIn("is the file --batch reads", result.stderr.decode())
                with open(merged) as handle:
                    self.assertEqual(handle.read(), csv)

    @unittest.skipUnless(IS_ROOT, "only root may create files in /dev")
    def test_dev_through_a_link_or_proc_is_still_dev(self):
        folder = Folder(self)
        os.symlink("/dev", folder.file("devlink"))
        name = "tarnvox-test-midi%d" % os.getpid()
        self.addCleanup(lambda: os.path.lexists("/dev/" + name) and os.unlink("/dev/" + name))
        for path in (folder.file("devlink/" + name), "/proc/self/root/dev/" + name,
                     "/dev/../dev/./" + name):
            with self.subTest(path=path):
                result = run(["--syx", path, "5", "A", "B"])
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 "tarnvox-sysex: no such device: %s\n" % path)
                self.assertFalse(os.path.lexists("/dev/" + name))

    def test_the_batchs_file_as_standard_output_is_named_so(self):
        folder = Folder(self)
        names = folder.file("names.csv", "5,HELLO,WORLD\n")
        with open(names, "ab") as appended:
            result = subprocess.run([SYSEX, "--batch", names, "--syx", "-"], stdout=appended,
                                    stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: --syx standard output is the file --batch reads (%s): "
                         "its rows would be lost\n" % names)


class WindowsExportTest(unittest.TestCase):
    """Text as Windows tools and spreadsheets save it: UTF-16, joined files,
    quoted delimiters."""

    BANK_CSV = "program,first,second\r\n5,HELLO,WORLD\r\n1,Größe,€\r\n"
    BANK_TEXT = run(["--batch", "-"], stdin=BANK_CSV.encode()).stdout

    def test_utf16_with_a_byte_order_mark_is_read_and_without_one_named(self):
        folder = Folder(self)
        tabs = self.BANK_CSV.replace(",", "\t")
        hex_text = self.BANK_TEXT.decode().replace("\n", "\r\n")
        cases = [
            # Notepad's "Unicode", PowerShell 5's >, Excel's "Unicode Text".
            ("le.csv", ["--batch"], "\ufeff" + self.BANK_CSV, "utf-16-le", self.BANK_TEXT),
            ("be.csv", ["--batch"], "\ufeff" + self.BANK_CSV, "utf-16-be", self.BANK_TEXT),
            ("excel.txt", ["--batch"], "\ufeff" + tabs, "utf-16-le", self.BANK_TEXT),
            ("bank.txt", ["--decode"], "\ufeff" + hex_text, "utf-16-le",
             run(["--decode"], stdin=self.BANK_TEXT).stdout),
            ("bank-be.txt", ["--decode"], "\ufeff" + hex_text, "utf-16-be",
             run(["--decode"], stdin=self.BANK_TEXT).stdout),
        ]
        for name, option, text, encoding, expected in cases:
            with self.subTest(name=name):
                result = run(option + [folder.file(name, text.encode(encoding))])
                self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
                self.assertEqual(result.stdout, expected)
        # A recorded dump may begin with FF FE, two real-time bytes: no UTF-16.
        dump = folder.file("reset.syx", b"\xff\xfe" + to_bytes(HELLO_WORLD))
        result = run(["--decode", dump])
        self.assertEqual((result.returncode, result.stdout),
                         (0, run(["--decode"], stdin=to_bytes(HELLO_WORLD)).stdout))
        for name, option, text in (("plain.csv", ["--batch"], self.BANK_CSV),
                                   ("plain.txt", ["--decode"], hex_text)):
            for encoding in ("utf-16-le", "utf-16-be"):
                with self.subTest(name=name, encoding=encoding):
                    path = folder.file(name, text.encode(encoding))
                    result = run(option + [path])
                    self.assertEqual((result.returncode, result.stdout), (2, b""))
                    self.assertEqual(result.stderr.decode(),
                                     "tarnvox-sysex: %s is UTF-16 text without a byte order "
                                     "mark; save it as UTF-8, or as UTF-16 with the mark "
                                     "(\"Unicode\")\n" % path)

    def test_joined_exports_and_bidirectional_controls_are_shown_and_skipped(self):
        folder = Folder(self)
        # Two exports joined with cat: the second's mark and header row go.
        joined = folder.file("joined.csv", "\ufeff" + self.BANK_CSV + "\ufeffprogram,first,"
                             "second\r\n1,A,B\r\n\ufeff2,A,B\r\n")
        result = run(["--batch", joined])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, self.BANK_TEXT + (A_B + "\n").encode() +
                         (A_B.replace("00 00 F7", "01 01 F7") + "\n").encode())
        self.assertEqual(result.stderr.decode().splitlines(), [
            "tarnvox-sysex: %s, row 4: skipped a byte order mark and the header row after it "
            "(files joined?)" % joined,
            "tarnvox-sysex: %s, row 6: skipped a byte order mark at the start of the line "
            "(files joined?)" % joined])
        text = folder.file("joined.txt", "\ufeff" + HELLO_WORLD + "\r\n\ufeff" + A_B + "\r\n")
        result = run(["--decode", text])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout,
                         run(["--decode"], stdin=(HELLO_WORLD + " " + A_B).encode()).stdout)
        self.assertEqual(result.stderr.decode(),
                         "tarnvox-sysex: %s, line 2: skipped a byte order mark at the start of "
                         "the line (files joined?)\n" % text)
        # A mark inside a row, and a right-to-left override, are shown escaped.
        for field, shown in (("1\ufeff", "1\\ufeff"), ("\u202e5", "\\u202e5"),
                             ("\u2066x\u2069", "\\u2066x\\u2069")):
            with self.subTest(field=field):
                result = run(["--batch", "-"], stdin=(field + ",A,B\n").encode())
                self.assertEqual(result.returncode, 2)
                self.assertIn('column 1 (program number): "%s" is not a number' % shown,
                              result.stderr.decode())

    def test_a_quoted_delimiter_on_the_first_row_does_not_win_the_guess(self):
        for delimiter in (";", "\t"):
            with self.subTest(delimiter=delimiter):
                csv = '5%s"A,B,C"%sX\n1%sA%sB\n' % ((delimiter,) * 4)
                result = run(["--batch", "-"], stdin=csv.encode())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, run(["--batch", "-"], stdin=(
                    '5,"A,B,C",X\n1,A,B\n').encode()).stdout)


class DecodeMemoryTest(unittest.TestCase):
    @unittest.skipIf(SANITIZER, "a sanitizer's runtime takes no limit on memory")
    def test_a_large_bank_decodes_within_two_and_a_half_times_its_size(self):
        folder = Folder(self)
        # Some 32 MiB of 10,000-pass banks, as .syx bytes and as text.
        rows = {}
        for name, options in (("bank.syx", ["--syx", "-"]), ("bank.txt", [])):
            one = run(["--batch", "-"] + options, stdin=bank_csv(10000).encode()).stdout
            copies = 32 * 1024 * 1024 // len(one)
            rows[folder.file(name, one * copies)] = copies * 10000
        for path, expected_rows in rows.items():
            limit = int(2.5 * os.path.getsize(path))
            for options in (["--table"], []):
                for into_pipe in (True, False):
                    with self.subTest(path=path, options=options, into_pipe=into_pipe):
                        out = None if into_pipe else open(folder.file("out"), "wb")
                        result = run(["--decode"] + options + [path], memory_limit=limit,
                                     stdout=subprocess.PIPE if into_pipe else out)
                        self.assertEqual((result.returncode, result.stderr), (0, b""))
                        if out is not None:
                            out.close()
                            with open(folder.file("out"), "rb") as handle:
                                output = handle.read()
                        else:
                            output = result.stdout
                        self.assertEqual(output.count(b"\n"),
                                         expected_rows + (2 if options else 1))


@unittest.skipUnless(BUILD_DIR, "TARNVOX_BUILD_DIR names the build to install")
class InstalledTest(unittest.TestCase):
    def test_installed_companion_runs_the_readme_examples_without_x11(self):
        prefix = Folder(self)
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix.path],
                       check=True, capture_output=True, timeout=120)
        binary = os.path.join(prefix.path, "bin", "tarnvox-sysex")
        self.assertTrue(os.access(os.path.join(prefix.path, "bin", "tarnvox-naming"), os.X_OK))
        if shutil.which("scdoc"):
            page = os.path.join(prefix.path, "share", "man", "man1", "tarnvox-sysex.1.gz")
            with gzip.open(page, "rt", encoding="utf-8") as handle:
                text = handle.read()
            for words in ('.TH "tarnvox-sysex" "1"', "--decode", "OUTPUT PATHS", "64 MiB",
                          "amidi -p hw:1,0,0 -S", "/dev/snd/midiC1D0"):
                self.assertIn(words, text)
        needed = subprocess.run(["readelf", "-d", binary], check=True, capture_output=True,
                                text=True).stdout
        # The C and C++ runtimes only (and a sanitizer build's own runtime): no
        # window, display or graphics library.
        libraries = re.findall(r"Shared library: \[([^\]]+)\]", needed)
        self.assertTrue(libraries, needed)
        for library in libraries:
            self.assertRegex(
                library,
                r"^(libc|libm|libstdc\+\+|libgcc_s|lib[at]san|libubsan|ld-linux[-\w]*)\.so",
                needed)

        # Without a display, from any folder.
        environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        work = Folder(self)
        work.file("names.csv", "program,first,second\n5,HELLO,WORLD\n1,A,B\n")
        for arguments, stdout in (
                (["5", "HELLO", "WORLD"], HELLO_WORLD + "\n"),
                (["5", "Bass 1", ""], BASS_1_ALONE + "\n"),
                (["--syx", "bass.syx", "5", "Bass 1", "Pad"], ""),
                (["--batch", "names.csv", "--syx", "bank.syx"], "")):
            result = subprocess.run([binary] + arguments, capture_output=True, cwd=work.path,
                                    env=environment, timeout=30)
            self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                             (0, stdout, b""))
        self.assertEqual(work.read("bass.syx"), to_bytes(BASS_1_PAD))
        self.assertEqual(work.read("bank.syx"), to_bytes(HELLO_WORLD + " " + A_B))


if __name__ == "__main__":
    unittest.main()
