#!/usr/bin/env python3
"""Checks the include graph of the core and the front ends against their layers.

The core (rules/, console/, dialogue/, companion/): each area may include
only itself and the areas below it, reaches the OS only through
platform/platform.h, and includes no window, browser or OS library header.

The front ends (platform/desktop/, platform/web/): each may include its own
files, the files of platform/posix/ (shared by both), and of the core only
the headers of FRONT_END_HEADERS; no front end includes another's files or
its library's headers. platform/platform.h includes nothing of the project.

Run by every build (the target check_layers, part of ALL; scripts/web.sh
runs it too) and by hand: tools/check_layers.py [source root]. Exits 1 and
names every include that breaks a rule.
"""
import pathlib
import re
import sys

# Lowest first. The file map decides each file's area: the first prefix that
# matches. rules/ holds the pure rules that the console's line input and the
# companion both stand on; the console lies wholly below the dialogue, the
# program it runs, which a front end's entry hands to consoleMain.
ORDER = ["rules", "runcontrol", "critical", "screen", "keyboard", "display", "statement",
         "linestep", "lineinput", "process", "codes", "dialogue", "companion"]
AREA_OF_PREFIX = [
    ("rules/", "rules"),
    ("console/runcontrol/", "runcontrol"),
    ("console/critical/", "critical"),
    ("console/screen/", "screen"),
    ("console/keyboard/", "keyboard"),
    ("console/display/", "display"),
    ("console/statement/", "statement"),
    ("console/lineinput/line_step.", "linestep"),
    ("console/lineinput/", "lineinput"),
    ("console/process/", "process"),
    ("dialogue/codes.", "codes"),
    ("dialogue/", "dialogue"),
    ("companion/", "companion"),
]
PLATFORM_BOUNDARY = "platform/platform.h"

# The one list of the core headers a front end may include, and why it needs
# each. A front end that needs more of the core asks for it here, in review.
FRONT_END_HEADERS = {
    PLATFORM_BOUNDARY: "the way down: what the console asks of a front end",
    "console/keyboard/key_events.h": "the way up: keys, key batches, lock states",
    "console/keyboard/key_codes.h": "the key language of key_events.h",
    "console/display/window_events.h": "the way up: size, uncovering, close, drawing",
    "console/critical/critical_error.h": "a window that fails, a thread that cannot start",
    "console/screen/screen_characters.h": "a key's text as the bytes the page shows",
    "console/screen/font_8x16.h": "the glyphs, for a front end that reads its page back as text",
    "console/process/process.h": "the console's entry, consoleMain",
    "dialogue/naming_dialogue.h": "the program the entry hands to consoleMain",
}

# The front ends, and the library headers that belong to each alone.
FRONT_ENDS = {
    "platform/desktop/": re.compile(r"^(SDL|X11/|GL/|GLFW/|xcb/|xkbcommon/)"),
    "platform/web/": re.compile(r"^emscripten"),
}
SHARED_PLATFORM = "platform/posix/"
ANY_FRONT_END_LIBRARY = re.compile(
    "|".join(f"(?:{pattern.pattern})" for pattern in FRONT_ENDS.values()))
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def area_of(path):
    for prefix, area in AREA_OF_PREFIX:
        if path.startswith(prefix):
            return area
    return None


def folder_of(path):
    """The platform folder a platform file belongs to, or None."""
    for folder in (*FRONT_ENDS, SHARED_PLATFORM):
        if path.startswith(folder):
            return folder
    return None


def includes_of(root, path):
    for number, text in enumerate((root / path).read_text().splitlines(), 1):
        match = INCLUDE.match(text)
        if match:
            yield f"{path}:{number}: {match.group(2)}", match.group(1) == '"', match.group(2)


def core_problems(root, path):
    area = area_of(path)
    found = []
    for where, quoted, target in includes_of(root, path):
        if not quoted:
            if ANY_FRONT_END_LIBRARY.match(target):
                found.append(f"{where}: window and browser libraries belong to platform/")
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


def platform_problems(root, path):
    if path == PLATFORM_BOUNDARY:
        return [f"{where}: {PLATFORM_BOUNDARY} includes nothing of the project"
                for where, quoted, _ in includes_of(root, path) if quoted]
    folder = folder_of(path)
    if folder is None:
        return [f"{path}: in no front end; add its folder to tools/check_layers.py"]
    own_library = FRONT_ENDS.get(folder)
    found = []
    for where, quoted, target in includes_of(root, path):
        if not quoted:
            if ANY_FRONT_END_LIBRARY.match(target) and not (own_library and
                                                            own_library.match(target)):
                found.append(f"{where}: another front end's library")
            continue
        if target in FRONT_END_HEADERS or target.startswith((folder, SHARED_PLATFORM)):
            continue
        if target.startswith("platform/"):
            found.append(f"{where}: a front end includes no other front end's files")
        else:
            found.append(f"{where}: not a core header a front end may include "
                         "(FRONT_END_HEADERS in tools/check_layers.py)")
    return found


def sources_of(root, folders):
    return sorted(p.relative_to(root).as_posix() for folder in folders
                  for p in (root / folder).rglob("*") if p.suffix in (".h", ".cpp"))


def problems_of_tree(root):
    problems = []
    for path in sources_of(root, ("rules", "console", "dialogue", "companion")):
        if area_of(path) is None:
            problems.append(f"{path}: not in any area; add it to tools/check_layers.py")
        else:
            problems += core_problems(root, path)
    for path in sources_of(root, ("platform",)):
        problems += platform_problems(root, path)
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = problems_of_tree(root)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
