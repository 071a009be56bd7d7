"""tools/check_layers.py on small trees of its own: each rule holds, and
each break of one is named; and the project's own tree passes."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECKER = ROOT / "tools" / "check_layers.py"

# A tree that keeps every rule: one file in each kind of place.
CLEAN_TREE = {
    "rules/line_value.h": "",
    "console/keyboard/key_codes.h": "",
    "console/keyboard/key_events.h": '#include "console/keyboard/key_codes.h"\n',
    "console/screen/screen.h": "",
    "console/process/process.cpp": '#include "console/screen/screen.h"\n'
                                   '#include "platform/platform.h"\n',
    "dialogue/naming_dialogue.h": "",
    "companion/passes.cpp": '#include "rules/line_value.h"\n',
    "platform/platform.h": "#include <string>\n",
    "platform/posix/detached_thread.h": "#include <cstddef>\n",
    "platform/desktop/main.cpp": '#include <SDL2/SDL.h>\n#include <X11/Xlib.h>\n'
                                 '#include "console/process/process.h"\n'
                                 '#include "dialogue/naming_dialogue.h"\n'
                                 '#include "platform/desktop/sdl_keys.h"\n'
                                 '#include "platform/posix/detached_thread.h"\n',
    "platform/desktop/sdl_keys.h": '#include "console/keyboard/key_events.h"\n',
    "platform/web/web_keys.cpp": '#include <emscripten/emscripten.h>\n'
                                 '#include "console/keyboard/key_codes.h"\n'
                                 '#include "platform/posix/detached_thread.h"\n',
}


def run_checker(tree):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for path, text in tree.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        result = subprocess.run([sys.executable, str(CHECKER), str(root)],
                                capture_output=True, text=True, check=False)
        return result.returncode, result.stderr


class CheckLayersTest(unittest.TestCase):
    def test_the_project_keeps_its_layers(self):
        result = subprocess.run([sys.executable, str(CHECKER), str(ROOT)],
                                capture_output=True, text=True, check=False)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_a_tree_that_keeps_every_rule_passes(self):
        self.assertEqual(run_checker(CLEAN_TREE), (0, ""))

    def test_each_broken_rule_fails_and_is_named(self):
        cases = [
            # (file, the include added to it, what the complaint says)
            ("platform/desktop/sdl_keys.h", '"console/screen/screen.h"',
             "not a core header a front end may include"),
            ("platform/web/web_keys.cpp", '"console/keyboard/keyboard.h"',
             "not a core header a front end may include"),
            ("platform/desktop/main.cpp", '"platform/web/web_bridge.h"',
             "no other front end's files"),
            ("platform/web/web_keys.cpp", '"platform/desktop/sdl_keys.h"',
             "no other front end's files"),
            ("platform/posix/detached_thread.h", '"platform/desktop/sdl_keys.h"',
             "no other front end's files"),
            ("platform/web/web_keys.cpp", "<SDL2/SDL.h>", "another front end's library"),
            ("platform/desktop/main.cpp", "<emscripten/emscripten.h>",
             "another front end's library"),
            ("platform/posix/detached_thread.h", "<X11/Xlib.h>", "another front end's library"),
            ("platform/platform.h", '"console/keyboard/key_codes.h"',
             "includes nothing of the project"),
            ("console/process/process.cpp", '"dialogue/naming_dialogue.h"',
             "process includes dialogue, which lies above it"),
            ("companion/passes.cpp", '"platform/desktop/sdl_keys.h"',
             "through platform/platform.h only"),
            ("console/screen/screen.h", "<emscripten/emscripten.h>",
             "belong to platform/"),
            ("console/keyboard/key_events.h", "<X11/Xlib.h>", "belong to platform/"),
        ]
        for path, include, complaint in cases:
            with self.subTest(path=path, include=include):
                tree = dict(CLEAN_TREE)
                tree[path] += f"#include {include}\n"
                code, errors = run_checker(tree)
                self.assertEqual(code, 1)
                self.assertIn(f"{path}:", errors)
                self.assertIn(complaint, errors)

    def test_a_file_outside_every_area_and_front_end_fails(self):
        for path in ("console/window_events.h", "platform/android/main.cpp"):
            with self.subTest(path=path):
                code, errors = run_checker({**CLEAN_TREE, path: ""})
                self.assertEqual(code, 1)
                self.assertIn(path, errors)


if __name__ == "__main__":
    unittest.main()
