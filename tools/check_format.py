#!/usr/bin/env python3
"""Checks that every C and C++ source of the project follows .clang-format.

Runs clang-format --dry-run --Werror over the sources (generated files
excepted: they keep their generator's layout) and exits 1 naming each file
that differs, 77 when clang-format is not installed. Run by the tests (ctest
format_check) and by hand: tools/check_format.py [source root]. To format a
file: clang-format -i FILE.
"""
import pathlib
import shutil
import subprocess
import sys

FOLDERS = ("rules", "console", "dialogue", "companion", "platform", "tests", "bench", "fuzz",
           "tools")
# Written by tools/make_font_table.py, one glyph row a line.
GENERATED = {"console/screen/font_8x16.cpp"}
SUFFIXES = {".h", ".cpp", ".c"}


def sources(root):
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            relative = path.relative_to(root).as_posix()
            if (path.suffix in SUFFIXES and relative not in GENERATED
                    and "node_modules" not in path.parts):
                yield relative


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    clang_format = shutil.which("clang-format")
    if clang_format is None:
        print("clang-format is not installed (Debian: clang-format)", file=sys.stderr)
        return 77
    files = list(sources(root))
    differing = []
    for path in files:
        result = subprocess.run([clang_format, "--dry-run", "--Werror", path], cwd=root,
                                capture_output=True, text=True, check=False)
        if result.returncode != 0:
            differing.append(path)
    for path in differing:
        print(f"{path}: does not follow .clang-format (clang-format -i {path})", file=sys.stderr)
    version = subprocess.run([clang_format, "--version"], capture_output=True, text=True,
                             check=False).stdout.strip()
    print(f"{len(files) - len(differing)} of {len(files)} sources follow .clang-format "
          f"({version})")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
