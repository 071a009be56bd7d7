"""The desktop front end against the oldest C library headers of Debian 12.

The <sys/pidfd.h> of Debian 12's first point releases (libc6-dev
2.36-9+deb12u14) lacks __BEGIN_DECLS, so a C++ unit that calls pidfd_open
through it refers to a C++ function that no library defines, and the link
fails; later releases fixed the header, so a build on them proves nothing.
This check compiles every unit of the desktop front end (platform/desktop/
and the POSIX units it shares, platform/posix/) exactly as the build does
(its compile_commands.json), with a folder holding that old header first on
the include path, and fails when any object refers with C++ linkage to a
function that the C library defines.

The old header is the system's own when it is that old; otherwise it is
unpacked from the Debian package into the build folder once, and kept there.
Without either the check is skipped (exit code 77) and says why.

Usage: old_libc_headers.py BUILD_DIR SOURCE_DIR
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

OLD_PACKAGE = "libc6-dev=2.36-9+deb12u14"
HEADER = os.path.join("sys", "pidfd.h")
SKIP = 77


def system_header(compiler):
    """Where the compiler finds <sys/pidfd.h>, or None."""
    probe = subprocess.run([compiler, "-xc++", "-E", "-M", "-"], input="#include <sys/pidfd.h>\n",
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return None
    for word in probe.stdout.replace("\\\n", " ").split():
        if word.endswith("/" + HEADER.replace(os.sep, "/")):
            return word
    return None


def is_old(path):
    with open(path, encoding="utf-8", errors="replace") as header:
        return "__BEGIN_DECLS" not in header.read()


def unpack_old_header(target):
    """Fetches the old package with apt-get and copies its header to target."""
    with tempfile.TemporaryDirectory() as work:
        fetched = subprocess.run(["apt-get", "download", OLD_PACKAGE], cwd=work,
                                 capture_output=True, text=True)
        debs = [name for name in os.listdir(work) if name.endswith(".deb")]
        if fetched.returncode != 0 or not debs:
            print("apt-get download %s failed: %s" % (OLD_PACKAGE, fetched.stderr.strip()))
            return False
        tree = os.path.join(work, "tree")
        if subprocess.run(["dpkg-deb", "-x", os.path.join(work, debs[0]), tree]).returncode != 0:
            return False
        for root, _, files in os.walk(os.path.join(tree, "usr", "include")):
            if "pidfd.h" in files and root.endswith(os.sep + "sys"):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(os.path.join(root, "pidfd.h"), target)
                return True
    print("the package %s holds no %s" % (OLD_PACKAGE, HEADER))
    return False


def old_header_folder(build_dir, compiler):
    """A folder whose sys/pidfd.h is the old one, or None."""
    folder = os.path.join(build_dir, "old-libc-headers")
    target = os.path.join(folder, HEADER)
    if os.path.exists(target) and is_old(target):
        return folder
    found = system_header(compiler)
    if found is not None and is_old(found):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(found, target)
        return folder
    if unpack_old_header(target) and is_old(target):
        return folder
    return None


def c_library_functions():
    """The names of the functions the C library defines."""
    listing = subprocess.run(["c++", "-print-file-name=libc.so.6"], capture_output=True, text=True)
    library = listing.stdout.strip()
    if not os.path.isabs(library):
        library = "/lib/x86_64-linux-gnu/libc.so.6"
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True,
                             text=True, check=True).stdout
    names = set()
    for line in symbols.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtWiI":
            names.add(parts[2].split("@")[0])
    return names


def wrongly_linked(object_file, c_functions):
    """The C library functions the object refers to with C++ linkage."""
    undefined = subprocess.run(["nm", "-u", object_file], capture_output=True, text=True,
                               check=True).stdout.split()
    mangled = [name for name in undefined if name.startswith("_Z")]
    if not mangled:
        return []
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True,
                               text=True, check=True).stdout.splitlines()
    found = []
    for raw, readable in zip(mangled, demangled):
        # A function of the global namespace: name(arguments).
        match = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\(.*\)", readable)
        if match and match.group(1) in c_functions:
            found.append("%s (%s)" % (readable, raw))
    return found


def compile_with(entry, folder, output):
    """Compiles one unit as the build does, the old headers first."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    command = [words[0], "-I" + folder]
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        command.append(word)
    command += ["-o", output]
    return subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)


def main():
    build_dir, source_dir = (os.path.abspath(path) for path in sys.argv[1:3])
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as listing:
        entries = json.load(listing)
    folders = tuple(os.path.join(source_dir, "platform", name) + os.sep
                    for name in ("desktop", "posix"))
    units = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if path.startswith(folders) and path.endswith(".cpp"):
            units.setdefault(path, entry)
    if not units:
        print("no unit of platform/desktop/ or platform/posix/ in compile_commands.json")
        return 1
    compiler = shlex.split(next(iter(units.values())).get("command", "c++"))[0]

    folder = old_header_folder(build_dir, compiler)
    if folder is None:
        print("SKIPPED: no <sys/pidfd.h> without __BEGIN_DECLS here, and %s could not be "
              "fetched; the check needs one of them" % OLD_PACKAGE)
        return SKIP
    c_functions = c_library_functions()

    failures = []
    with tempfile.TemporaryDirectory() as work:
        # The check itself first: through the old header, pidfd_open must come
        # out with C++ linkage, or the header is not the one that breaks.
        probe_source = os.path.join(work, "probe.cpp")
        with open(probe_source, "w", encoding="utf-8") as probe:
            probe.write("#include <sys/pidfd.h>\nint probe() { return pidfd_open(1, 0); }\n")
        probe_object = os.path.join(work, "probe.o")
        subprocess.run([compiler, "-I" + folder, "-c", probe_source, "-o", probe_object],
                       check=True)
        if not any("pidfd_open" in found for found in wrongly_linked(probe_object, c_functions)):
            print("the header in %s does not show the fault; the check would prove nothing"
                  % folder)
            return 1

        for index, (path, entry) in enumerate(sorted(units.items())):
            output = os.path.join(work, "unit%d.o" % index)
            built = compile_with(entry, folder, output)
            name = os.path.relpath(path, source_dir)
            if built.returncode != 0:
                failures.append("%s does not compile:\n%s" % (name, built.stderr))
                continue
            for found in wrongly_linked(output, c_functions):
                failures.append("%s refers to the C library's %s with C++ linkage" % (name, found))
    for failure in failures:
        print(failure)
    print("%d units of the desktop front end compiled against the old %s, %d problems"
          % (len(units), HEADER, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
