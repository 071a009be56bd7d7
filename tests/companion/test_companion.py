"""tarnvox-sysex from the outside: the README's examples and the window's
passes as argument sets against their exact text and bytes, batches from CSV
files, the .syx file read back byte for byte, the errors and exit codes of
bad input and of failed writes, and the companion as installed. Runs the
built binary (TARNVOX_SYSEX); needs no display."""

import os
import shutil
import subprocess
import tempfile
import unittest

SYSEX = os.environ.get("TARNVOX_SYSEX", "tarnvox-sysex")
BUILD_DIR = os.environ.get("TARNVOX_BUILD_DIR")

HELLO_WORLD = "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7"
A_B = "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"
BASS_1_ALONE = "F0 77 02 01 13 13 00 1D 75 F7 F0 7B F7"
BASS_1_PAD = "F0 77 02 01 13 13 00 1D 00 00 10 01 04 75 F7 F0 7B 04 04 F7"


def run(arguments, stdin=b"", cwd=None, binary=SYSEX, stdout=subprocess.PIPE):
    return subprocess.run([binary] + arguments, input=stdin, stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=30)


def to_bytes(text):
    """The bytes a MIDI sender makes of the hexadecimal text."""
    return bytes.fromhex(text.replace("\n", " "))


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
        for words in ("Usage: tarnvox-sysex [--syx FILE] NUMBER FIRST SECOND",
                      "--batch CSV", "amidi -p hw:1,0,0 -s bank.syx -i 100", "Exit status"):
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


@unittest.skipUnless(BUILD_DIR, "TARNVOX_BUILD_DIR names the build to install")
class InstalledTest(unittest.TestCase):
    def test_installed_companion_runs_the_readme_examples_without_x11(self):
        prefix = Folder(self)
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix.path],
                       check=True, capture_output=True, timeout=120)
        binary = os.path.join(prefix.path, "bin", "tarnvox-sysex")
        self.assertTrue(os.access(os.path.join(prefix.path, "bin", "tarnvox-naming"), os.X_OK))
        needed = subprocess.run(["readelf", "-d", binary], check=True, capture_output=True,
                                text=True).stdout
        for library in ("libX11", "libGL", "libglut"):
            self.assertNotIn(library, needed)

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
