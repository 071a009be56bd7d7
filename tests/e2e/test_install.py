"""The installed program: `cmake --install` into a fresh prefix puts the
program, its X11 helper, the desktop entry, the icon, the AppStream metainfo,
the manual page and the copyright file there, and the installed program finds
its helper, so a pass lands on the clipboard. The README's way works too:
the build that scripts/build.sh (and so scripts/run.sh) makes installs
whole, while a build that made only part of it is refused before anything
is copied."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import installed_tree


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="tarnvox-install-")
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)
        shutil.rmtree(self.prefix, ignore_errors=True)

    def test_installed_tree_is_complete_and_copies_through_its_helper(self):
        subprocess.run(["cmake", "--install", installed_tree.build_dir(), "--prefix", self.prefix],
                       check=True, capture_output=True, timeout=60)
        installed_tree.check_tree(self, self.prefix)
        installed_tree.run_one_pass(self, os.path.join(self.prefix, installed_tree.PROGRAM))



def run(command, timeout):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout)


@unittest.skipIf(harness.TIME_SCALE != 1, "the plain build's run covers it; a sanitizer "
                 "build's run would only build the same again")
class InstallFromTheReadmeBuildTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarnvox-readme-build-")
        self.program = None

    def tearDown(self):
        if self.program is not None:
            harness.stop_program(self.program)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_part_of_a_build_is_refused_and_the_whole_one_installs(self):
        build = os.path.join(self.scratch, "build")
        prefix = os.path.join(self.scratch, "prefix")
        configured = run(["cmake", "-S", harness.source_dir(), "-B", build,
                          "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTARNVOX_BUILD_TESTS=OFF"], 300)
        self.assertEqual(configured.returncode, 0, configured.stderr)
        partial = run(["cmake", "--build", build, "--target", "tarnvox-x11-helper"], 600)
        self.assertEqual(partial.returncode, 0, partial.stderr)
        refused = run(["cmake", "--install", build, "--prefix", prefix], 60)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("nothing was installed", " ".join(refused.stderr.split()))
        self.assertIn("cmake --build " + build, refused.stderr)
        self.assertFalse(os.path.exists(prefix), "copied before refusing")

        built = run([os.path.join(harness.source_dir(), "scripts", "build.sh"), build], 1800)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.assertIn(os.path.join(build, "companion", "tarnvox-sysex"), built.stdout)
        installed = run(["cmake", "--install", build, "--prefix", prefix], 60)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        installed_tree.check_tree(self, prefix)
        installed_tree.run_one_pass(self, os.path.join(prefix, installed_tree.PROGRAM))


if __name__ == "__main__":
    unittest.main()
