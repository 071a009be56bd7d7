"""No run under an address-space limit leaves an invisible process: at a few
limits from ample to just above where the dynamic loader gives up, every run
shows a working window, or a critical-error message window (its helper under
the same limit) and exit code 70 once it is dismissed, or one line and exit
1. scripts/memory-limits.sh steps through every megabyte and prints a table.

The limits that matter are where the program's own allocations fail: below
about 28 MB the window's surface cannot be had, lower still a thread cannot
start or a page copy fails. The table of scripts/memory-limits.sh shows them
for this machine; the test checks that its limits still reach both a working
window and a critical error, so that it does not pass by missing the range.
"""

import subprocess
import unittest

import harness
import memory_limits

# Ample, where the window used to stay hidden (about 50 MB, with 8 MB thread
# stacks), and every megabyte where the allocations now fail one by one.
LIMITS_MB = (60, 45, 30, 28, 27, 26, 25, 24, 23)


def starts_under_a_limit():
    """False in a sanitizer build, whose shadow memory needs far more
    address space than any of these limits."""
    return subprocess.run(
        [harness.binary_path(), "--version"], capture_output=True, timeout=10,
        preexec_fn=memory_limits._limit(max(LIMITS_MB))).returncode == 0


class MemoryLimitTest(unittest.TestCase):
    def test_every_limit_ends_visibly(self):
        if not starts_under_a_limit():
            self.skipTest("the program cannot start under an address-space limit in this build")
        outcomes = []
        for limit in LIMITS_MB:
            with self.subTest(limit_mb=limit):
                outcome = memory_limits.run_under_limit(limit)
                outcomes.append(outcome)
                self.assertTrue(outcome.visible, outcome.row())
        kinds = {outcome.kind for outcome in outcomes}
        table = "\n".join(outcome.row() for outcome in outcomes)
        self.assertIn("window", kinds, "no limit gave a working window:\n" + table)
        self.assertIn("critical", kinds,
                      "no limit reached a critical error; move LIMITS_MB to where "
                      "scripts/memory-limits.sh shows them:\n" + table)


if __name__ == "__main__":
    unittest.main()
