"""The installed program, as a user or a packager gets it: `cmake --install`
into a fresh prefix puts the program, its X11 helper, the desktop entry, the
icon, the AppStream metainfo and the manual page there, and the installed
program finds its helper, so a pass lands on the clipboard. `cpack -G DEB`
makes a package that lintian accepts, with stripped binaries, that unpacks
(`dpkg -x`) into a tree whose program runs and finds its helper in the same
tree."""

import configparser
import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

SYSEX = "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"
PROGRAM = "bin/tarnvox-naming"
HELPER = "libexec/tarnvox/tarnvox-x11-helper"
DESKTOP_ENTRY = "share/applications/tarnvox-naming.desktop"
ICONS = ("share/icons/hicolor/scalable/apps/tarnvox-naming.svg",
         "share/icons/hicolor/48x48/apps/tarnvox-naming.png")
METAINFO = "share/metainfo/org.tarnvox.naming.metainfo.xml"
MAN_PAGE = "share/man/man1/tarnvox-naming.1.gz"
COPYRIGHT = "share/doc/tarnvox-naming/copyright"
PNG_48_HEADER = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x000\x00\x00\x000"


def build_dir():
    return os.path.dirname(harness.binary_path())


def has_tool(name):
    return shutil.which(name) is not None


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarnvox-install-")
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_one_pass(self, binary):
        """One naming pass in the program at `binary`; its text must reach the
        clipboard, which only the helper can serve."""
        self.program = harness.start_program(cwd=tempfile.gettempdir(), binary=binary)
        self.program.window = harness.wait_for_window("Untitled", self.program.pid,
                                                      process=self.program.process)
        window = self.program.window
        harness.wait_for_screen(self.program, lambda s: s.cursor == (9, 36), 10, "the first prompt")
        for answer, cursor in (("1", (12, 40)), ("A", (15, 40)), ("B", (27, 32))):
            harness.type_text(window, answer)
            harness.press_keys(window, "Return")
            harness.wait_for_screen(self.program, lambda s, c=cursor: s.cursor == c, 10,
                                    "the cursor at %s" % (cursor,))
        self.assertEqual(harness.read_screen(window).row(20), SYSEX)
        self.assertEqual(harness.read_clipboard(), SYSEX.encode())
        self.assertEqual(harness.process_cwd(self.program.pid), os.path.dirname(binary))
        harness.close_window(window)
        self.assertEqual(harness.wait_for_exit(self.program, 2), 0)
        self.program = None

    def check_tree(self, root):
        """The files of an installed tree under `root` (a prefix)."""
        for path in (PROGRAM, HELPER):
            self.assertTrue(os.access(os.path.join(root, path), os.X_OK), path)
        desktop = configparser.ConfigParser(interpolation=None)
        desktop.optionxform = str
        desktop.read(os.path.join(root, DESKTOP_ENTRY))
        entry = desktop["Desktop Entry"]
        self.assertEqual((entry["Type"], entry["Exec"], entry["Icon"], entry["StartupWMClass"],
                          entry["Categories"]),
                         ("Application", "tarnvox-naming", "tarnvox-naming", "tarnvox-naming",
                          "AudioVideo;Audio;Midi;"))
        with open(os.path.join(root, ICONS[0]), encoding="utf-8") as svg:
            self.assertIn("<svg", svg.read())
        with open(os.path.join(root, ICONS[1]), "rb") as png:
            self.assertEqual(png.read(len(PNG_48_HEADER)), PNG_48_HEADER)
        with open(os.path.join(root, METAINFO), encoding="utf-8") as metainfo:
            self.assertIn('<launchable type="desktop-id">tarnvox-naming.desktop</launchable>',
                          metainfo.read())
        with gzip.open(os.path.join(root, MAN_PAGE), "rt", encoding="utf-8") as page:
            text = page.read()
        self.assertIn('.TH "tarnvox-naming" "1"', text)
        for option in ("display", "scale", "help", "version"):
            self.assertIn(option, text)
        with open(os.path.join(root, COPYRIGHT), encoding="utf-8") as copyright_file:
            text = copyright_file.read()
        self.assertIn("License: Expat", text)
        self.assertIn("License: GPL-2", text)
        for tool, arguments, path in (
                ("desktop-file-validate", [], DESKTOP_ENTRY),
                ("appstreamcli", ["validate", "--no-net", "--pedantic"], METAINFO)):
            if has_tool(tool):
                result = subprocess.run([tool] + arguments + [os.path.join(root, path)],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installed_tree_is_complete_and_copies_through_its_helper(self):
        subprocess.run(["cmake", "--install", build_dir(), "--prefix", self.scratch],
                       check=True, capture_output=True, timeout=60)
        self.check_tree(self.scratch)
        self.run_one_pass(os.path.join(self.scratch, PROGRAM))

    @unittest.skipUnless(has_tool("cpack") and has_tool("dpkg-deb"), "needs cpack and dpkg")
    def test_debian_package_installs_a_working_stripped_tree(self):
        packages = os.path.join(self.scratch, "packages")
        subprocess.run(["cpack", "-G", "DEB", "-B", packages,
                        "--config", os.path.join(build_dir(), "CPackConfig.cmake")],
                       check=True, capture_output=True, timeout=180)
        debs = [name for name in os.listdir(packages) if name.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(packages, debs[0])

        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Section", "Depends"],
                                check=True, capture_output=True, text=True).stdout
        self.assertIn("Package: tarnvox-naming\n", fields)
        self.assertIn("Section: sound\n", fields)
        self.assertIn("libx11-6", fields)
        if has_tool("lintian"):
            result = subprocess.run(["lintian", "--allow-root", deb], capture_output=True,
                                    text=True, timeout=180)
            errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
            self.assertEqual(errors, [], result.stdout + result.stderr)

        root = os.path.join(self.scratch, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True, timeout=60)
        prefix = os.path.join(root, "usr")
        self.check_tree(prefix)
        for path in (PROGRAM, HELPER):
            sections = subprocess.run(["readelf", "-S", "-W", os.path.join(prefix, path)],
                                      check=True, capture_output=True, text=True).stdout
            self.assertNotIn(".symtab", sections, path)
            self.assertNotIn(".debug_info", sections, path)
        version = subprocess.run([os.path.join(prefix, PROGRAM), "--version"],
                                 capture_output=True, text=True, timeout=10)
        self.assertEqual((version.returncode, version.stdout), (0, "tarnvox-naming 1.0.0\n"))
        self.run_one_pass(os.path.join(prefix, PROGRAM))


if __name__ == "__main__":
    unittest.main()
