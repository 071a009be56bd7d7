#!/usr/bin/env python3
"""Checks the include graph of the core against its layers.

Each area may include only itself and the areas below it; the console may
reach the OS only through platform/platform.h; no SDL, X11 or GL header
appears outside platform/. Run by the build (target check_layers) and by
hand: tools/check_layers.py [source root]. Exits 1 and names every include
that breaks a rule.
"""
import pathlib
import re
import sys

# Lowest first. The file map decides each file's area: the first prefix that
# matches. console/window_events.h, the window's calls into the console, sits
# with the keyboard: its own includes are the keyboard's key codes, and the
# display above implements the rest of it.
ORDER = ["runcontrol", "critical", "screen", "keyboard", "display", "statement",
         "linevalue", "lineinput", "codes", "dialogue", "process", "companion"]
AREA_OF_PREFIX = [
    ("console/runcontrol/", "runcontrol"),
    ("console/critical/", "critical"),
    ("console/screen/", "screen"),
    ("console/keyboard/", "keyboard"),
    ("console/window_events.h", "keyboard"),
    ("console/display/", "display"),
    ("console/statement/", "statement"),
    ("console/lineinput/line_value.", "linevalue"),
    ("console/lineinput/line_step.", "linevalue"),
    ("console/lineinput/", "lineinput"),
    ("dialogue/codes.", "codes"),
    ("dialogue/", "dialogue"),
    ("console/process/", "process"),
    ("companion/", "companion"),
]
PLATFORM_BOUNDARY = "platform/platform.h"
FORBIDDEN_SYSTEM = re.compile(r"^(SDL|X11/|GL/|GLFW/)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def area_of(path):
    for prefix, area in AREA_OF_PREFIX:
        if path.startswith(prefix):
            return area
    return None


def problems_of(root, path):
    area = area_of(path)
    found = []
    for number, text in enumerate((root / path).read_text().splitlines(), 1):
        match = INCLUDE.match(text)
        if not match:
            continue
        quoted, target = match.group(1) == '"', match.group(2)
        where = f"{path}:{number}: {target}"
        if not quoted:
            if FORBIDDEN_SYSTEM.match(target):
                found.append(f"{where}: SDL, X11 and GL belong to platform/")
            continue
        if target.startswith("platform/"):
            if target != PLATFORM_BOUNDARY:
                found.append(f"{where}: the core reaches the OS through {PLATFORM_BOUNDARY} only")
            continue
        below = area_of(target)
        if below is None:
            found.append(f"{where}: not in any area")
        elif ORDER.index(below) > ORDER.index(area):
            found.append(f"{where}: {area} includes {below}, which lies above it")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    sources = sorted(p for folder in ("console", "dialogue", "companion")
                     for p in (root / folder).rglob("*") if p.suffix in (".h", ".cpp"))
    problems = []
    for source in sources:
        path = source.relative_to(root).as_posix()
        if area_of(path) is None:
            problems.append(f"{path}: not in any area; add it to tools/check_layers.py")
            continue
        problems += problems_of(root, path)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
