"""The installed program: `cmake --install` into a fresh prefix puts the
program, its X11 helper, the desktop entry, the icon, the AppStream metainfo,
the manual page and the copyright file there, and the installed program finds
its helper, so a pass lands on the clipboard."""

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


if __name__ == "__main__":
    unittest.main()
