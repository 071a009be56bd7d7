"""The Debian package as a packager makes it and a user gets it: `cpack -G
DEB` gives one .deb, section sound, with its library dependencies, that
lintian accepts without errors and, outside the sanitizer builds, without a
hardening hint, with stripped, hardened binaries; unpacked with
`dpkg -x` into a scratch root it holds the whole installed tree, and the
program there answers --version and finds the helper in the same tree."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import installed_tree
from installed_tree import has_tool


def sanitizer_build():
    """Whether the tested build is a sanitizer build, which goes without
    _FORTIFY_SOURCE."""
    with open(os.path.join(installed_tree.build_dir(), "CMakeCache.txt")) as cache:
        return any(line.startswith("TARNVOX_SANITIZE:") and line.strip().split("=", 1)[1]
                   for line in cache)


@unittest.skipUnless(has_tool("cpack") and has_tool("dpkg-deb") and has_tool("dpkg-shlibdeps"),
                     "needs cmake's cpack and dpkg-dev")
class PackageTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarnvox-package-")
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_package_installs_a_working_stripped_tree(self):
        packages = os.path.join(self.scratch, "packages")
        subprocess.run(["cpack", "-G", "DEB", "-B", packages, "--config",
                        os.path.join(installed_tree.build_dir(), "CPackConfig.cmake")],
                       check=True, capture_output=True, timeout=120)
        debs = [name for name in os.listdir(packages) if name.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(packages, debs[0])

        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Section", "Depends"],
                                check=True, capture_output=True, text=True).stdout
        self.assertIn("Package: tarnvox-naming\n", fields)
        self.assertIn("Section: sound\n", fields)
        self.assertIn("libx11-6", fields)
        if has_tool("lintian"):
            result = subprocess.run(["lintian", "--allow-root", "--pedantic", "-I", deb],
                                    capture_output=True, text=True, timeout=120)
            errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
            self.assertEqual(errors, [], result.stdout + result.stderr)
            if not sanitizer_build():
                self.assertNotIn("hardening", result.stdout)

        root = os.path.join(self.scratch, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True, timeout=60)
        prefix = os.path.join(root, "usr")
        installed_tree.check_tree(self, prefix)
        for path in (installed_tree.PROGRAM, installed_tree.HELPER):
            sections = subprocess.run(["readelf", "-S", "-W", os.path.join(prefix, path)],
                                      check=True, capture_output=True, text=True).stdout
            self.assertNotIn(".symtab", sections, path)
            self.assertNotIn(".debug_info", sections, path)
            dynamic = subprocess.run(["readelf", "-d", "-l", "-W", os.path.join(prefix, path)],
                                     check=True, capture_output=True, text=True).stdout
            for mark in ("BIND_NOW", "PIE", "GNU_RELRO"):
                self.assertIn(mark, dynamic, path)
        program = os.path.join(prefix, installed_tree.PROGRAM)
        # The lintian overrides name two binaries with no call to fortify;
        # the program shows that the build fortifies where there is one.
        if not sanitizer_build():
            symbols = subprocess.run(["objdump", "-T", program], check=True,
                                     capture_output=True, text=True).stdout.split()
            fortified = [name for name in symbols
                         if name.endswith("_chk") and not name.startswith("__stack_chk")]
            self.assertNotEqual(fortified, [])
        version = subprocess.run([program, "--version"], capture_output=True, text=True,
                                 timeout=10)
        self.assertEqual((version.returncode, version.stdout), (0, "tarnvox-naming 1.0.0\n"))
        installed_tree.run_one_pass(self, program)


if __name__ == "__main__":
    unittest.main()
