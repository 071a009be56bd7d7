#!/usr/bin/env python3
"""Turns a freshly built page folder into the served one, for scripts/web.sh.

Every file but index.html and sw.js gets a name made from its content
(page.3f2a9c81d0e4.js): a host or a browser may keep such a file for good,
and a page can never pair files of two builds, since index.html names the
very files of its own build (and, in its tarnvox-files meta element, the
program's files for the loader). sw.js, whose name must stay, gets the list
of the build's files to keep for working offline. Then the folder takes the
place of the served one in one step (the two are exchanged by renameat2), so
a server that serves the folder serves one build or the other, never half of
each.

    publish.py STAGED_FOLDER SERVED_FOLDER
"""

import ctypes
import errno
import hashlib
import json
import os
import re
import shutil
import sys

# In the order they are named: a file is named after the files it names.
NAMED_FILES = ["tarnvox.wasm", "tarnvox.js", "icon.svg",
               "manifest.webmanifest", "style.css", "loader.js", "keys.js", "reader.js",
               "page.js"]
# The files the loader reaches by their first names.
PROGRAM_FILES = ["tarnvox.js", "tarnvox.wasm"]
# A file whose first name another file names in quotes.
REFERENCES = {"manifest.webmanifest": ["icon.svg"]}


def content_name(name, content):
    stem, extension = name.rsplit(".", 1)
    return "%s.%s.%s" % (stem, hashlib.sha256(content).hexdigest()[:12], extension)


def name_in_quotes(text, names):
    for first, named in names.items():
        text = text.replace('"%s"' % first, '"%s"' % named)
    return text


def name_files(folder):
    names = {}
    for name in NAMED_FILES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        if name in REFERENCES:
            with open(path, encoding="utf-8") as source:
                text = name_in_quotes(source.read(), names)
            with open(path, "w", encoding="utf-8") as target:
                target.write(text)
        with open(path, "rb") as source:
            names[name] = content_name(name, source.read())
        os.rename(path, os.path.join(folder, names[name]))

    index = os.path.join(folder, "index.html")
    with open(index, encoding="utf-8") as source:
        text = name_in_quotes(source.read(), names)
    program = {name: names[name] for name in PROGRAM_FILES if name in names}
    text, count = re.subn(r'<meta name="tarnvox-files" content="[^"]*">',
                          "<meta name=\"tarnvox-files\" content='%s'>" % json.dumps(program),
                          text)
    if count != 1:
        sys.exit("publish.py: index.html has no tarnvox-files meta element")
    with open(index, "w", encoding="utf-8") as target:
        target.write(text)

    worker = os.path.join(folder, "sw.js")
    with open(worker, encoding="utf-8") as source:
        worker_text = source.read()
    # The page and the worker's own code make the build.
    build = hashlib.sha256((text + worker_text).encode("utf-8")).hexdigest()[:12]
    text = worker_text
    for placeholder, value in [("const BUILD = 'unpublished';", "const BUILD = '%s';" % build),
                               ("const FILES = [];", "const FILES = %s;" % json.dumps(
                                   sorted(names.values())))]:
        if placeholder not in text:
            sys.exit("publish.py: sw.js has no line " + placeholder)
        text = text.replace(placeholder, value)
    with open(worker, "w", encoding="utf-8") as target:
        target.write(text)
    return build


RENAME_EXCHANGE = 2
AT_FDCWD = -100


def put_in_place(staged, served):
    """Exchanges the two folders at once and removes the old one; where the
    file system cannot exchange, the old one is moved aside first."""
    if not os.path.exists(served):
        os.rename(staged, served)
        return
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.renameat2(AT_FDCWD, os.fsencode(staged), AT_FDCWD, os.fsencode(served),
                      RENAME_EXCHANGE) != 0:
        error = ctypes.get_errno()
        if error not in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
            raise OSError(error, os.strerror(error), served)
        aside = staged + ".old"
        os.rename(served, aside)
        os.rename(staged, served)
        staged = aside
    shutil.rmtree(staged)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: publish.py STAGED_FOLDER SERVED_FOLDER")
    staged, served = sys.argv[1:]
    build = name_files(staged)
    os.chmod(staged, 0o755)
    put_in_place(staged, served)
    print("built %s (build %s)" % (served, build))


if __name__ == "__main__":
    main()
