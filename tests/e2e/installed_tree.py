"""Checks shared by the tests of an installed tree (`cmake --install`) and of
an unpacked Debian package: the files a desktop and a user expect, and one
naming pass whose text reaches the clipboard through the tree's own helper."""

import configparser
import gzip
import os
import shutil
import subprocess
import tempfile

import harness

SYSEX = "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"
PROGRAM = "bin/tarnvox-naming"
HELPER = "libexec/tarnvox/tarnvox-x11-helper"
COMPANION = "bin/tarnvox-sysex"
DESKTOP_ENTRY = "share/applications/tarnvox-naming.desktop"
ICON_SVG = "share/icons/hicolor/scalable/apps/tarnvox-naming.svg"
ICON_PNG = "share/icons/hicolor/48x48/apps/tarnvox-naming.png"
METAINFO = "share/metainfo/org.tarnvox.naming.metainfo.xml"
MAN_PAGE = "share/man/man1/tarnvox-naming.1.gz"
SYSEX_MAN_PAGE = "share/man/man1/tarnvox-sysex.1.gz"
COPYRIGHT = "share/doc/tarnvox-naming/copyright"
# A PNG signature and a header of 48 x 48 pixels.
PNG_48_HEADER = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x000\x00\x00\x000"


def build_dir():
    return os.path.dirname(harness.binary_path())


def has_tool(name):
    return shutil.which(name) is not None


def check_tree(test, prefix):
    """The files of an installed tree under `prefix`."""
    for path in (PROGRAM, HELPER, COMPANION):
        test.assertTrue(os.access(os.path.join(prefix, path), os.X_OK), path)
    desktop = configparser.ConfigParser(interpolation=None)
    desktop.optionxform = str
    desktop.read(os.path.join(prefix, DESKTOP_ENTRY))
    entry = desktop["Desktop Entry"]
    test.assertEqual((entry["Type"], entry["Exec"], entry["Icon"], entry["StartupWMClass"],
                      entry["Categories"]),
                     ("Application", "tarnvox-naming", "tarnvox-naming", "tarnvox-naming",
                      "AudioVideo;Audio;Midi;"))
    with open(os.path.join(prefix, ICON_SVG), encoding="utf-8") as svg:
        test.assertIn("<svg", svg.read())
    with open(os.path.join(prefix, ICON_PNG), "rb") as png:
        test.assertEqual(png.read(len(PNG_48_HEADER)), PNG_48_HEADER)
    with open(os.path.join(prefix, METAINFO), encoding="utf-8") as metainfo:
        test.assertIn('<launchable type="desktop-id">tarnvox-naming.desktop</launchable>',
                      metainfo.read())
    with gzip.open(os.path.join(prefix, MAN_PAGE), "rt", encoding="utf-8") as page:
        text = page.read()
    test.assertIn('.TH "tarnvox-naming" "1"', text)
    for option in ("display", "scale", "help", "version"):
        test.assertIn(option, text)
    # Every exit status the program has, the critical errors' included.
    statuses = text[text.index(".SH EXIT STATUS"):text.index(".SH SEE ALSO")]
    for status in ("0", "1", "2", "70"):
        test.assertIn("\\fB%s\\fR" % status, statuses)
    with gzip.open(os.path.join(prefix, SYSEX_MAN_PAGE), "rt", encoding="utf-8") as page:
        text = page.read()
    test.assertIn('.TH "tarnvox-sysex" "1"', text)
    for option in ("--syx", "--batch", "--delimiter", "--decode", "--table", "amidi"):
        test.assertIn(option, text)
    with open(os.path.join(prefix, COPYRIGHT), encoding="utf-8") as copyright_file:
        text = copyright_file.read()
    test.assertIn("License: Expat", text)
    test.assertIn("License: GPL-2", text)
    for tool, arguments, path in (
            ("desktop-file-validate", [], DESKTOP_ENTRY),
            ("appstreamcli", ["validate", "--no-net", "--pedantic"], METAINFO)):
        if has_tool(tool):
            result = subprocess.run([tool] + arguments + [os.path.join(prefix, path)],
                                    capture_output=True, text=True, timeout=60)
            test.assertEqual(result.returncode, 0, result.stdout + result.stderr)


def run_one_pass(test, binary):
    """One naming pass in the program at `binary`; its text must reach the
    clipboard, which only the helper can serve. The caller's tearDown stops
    test.program if the pass fails."""
    test.program = harness.start_program(cwd=tempfile.gettempdir(), binary=binary)
    test.program.window = harness.wait_for_window("Untitled", test.program.pid,
                                                  process=test.program.process)
    window = test.program.window
    harness.wait_for_screen(test.program, lambda s: s.cursor == (9, 36), 10, "the first prompt")
    for answer, cursor in (("1", (12, 40)), ("A", (15, 40)), ("B", (27, 32))):
        harness.type_text(window, answer)
        harness.press_keys(window, "Return")
        harness.wait_for_screen(test.program, lambda s, c=cursor: s.cursor == c, 10,
                                "the cursor at %s" % (cursor,))
    test.assertEqual(harness.read_screen(window).row(20), SYSEX)
    test.assertEqual(harness.read_clipboard(), SYSEX.encode())
    test.assertEqual(harness.process_cwd(test.program.pid), os.path.dirname(binary))
    harness.close_window(window)
    test.assertEqual(harness.wait_for_exit(test.program, 2), 0)
    test.program = None
