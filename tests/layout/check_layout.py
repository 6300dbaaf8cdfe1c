#!/usr/bin/env python3
"""Keeps the source tree's layout true.

  check_layout.py includes ROOT   fails when a file includes a header from a
                                  folder above its own layer
  check_layout.py names ROOT      fails when a file or folder name carries a
                                  number that names nothing (a round, a
                                  version, a copy)

Both print one line per offence and exit 1 when there is any.
"""
import os
import re
import subprocess
import sys

# The layers, bottom first: a folder may include from its own layer and the
# ones listed before it, never from one listed after it. A file belongs to the
# longest listed folder that holds it, so a sub-folder that is not listed
# shares its parent's layer (gba/audio and gba/ppu are the machine, as gba
# is). README's layout table states the same order.
LAYERS = [
    "src/common",
    "src/platform",
    "src/armv4t",
    "src/gba",
    "src/runtime",
    "src/widescreen",
    "src/finder",
    "src/emitter",
    "src/heal",
    "src/host",
    "src/debug",
    "src/app",
    "launcher",
    "launcher/consoles",
    "launcher/ui",
    "program",
    "tools",
    "tests",
]

# Where a quoted include is looked for, after the including file's own
# folder: the include directories every target has.
INCLUDE_ROOTS = ["src", ".", "tests"]

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")

# Name parts whose number belongs to the thing named: start-up code, a host
# or guest architecture, a console, save-state section tags, display modes,
# save chip sizes, digests and vector extensions.
# Outside files kept exactly as they came, names included.
OUTSIDE_FILES = ("tests/conformance/",)

NUMBERED_TERMS = {
    "crt0", "x86", "x64", "n64", "aud0", "bus0", "io0", "ppu0", "sav0",
    "bitmap3", "bitmap4", "eeprom512", "flash64", "flash128",
    "sha1", "sha256", "crc32", "sse2", "avx2", "avx512", "utf8",
}

INCLUDE_LINE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def project_files(root):
    """The project's files relative to ROOT: git's list when ROOT is a
    checkout, else every file outside build and cache folders."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], check=True,
                             capture_output=True).stdout
        files = [f for f in out.decode().split("\0") if f and "__pycache__/" not in f]
        if files:
            return sorted(f for f in files if os.path.exists(os.path.join(root, f)))
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs
                   if not d.startswith((".", "build")) and d != "__pycache__"]
        for name in names:
            files.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(files)


def layer_of(path):
    """(index, folder) of the layer that holds PATH, or None outside them."""
    best = None
    for index, folder in enumerate(LAYERS):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best[1]):
                best = (index, folder)
    return best


def resolve(root, including, name):
    """The project file a quoted include names, relative to ROOT, or None for
    a generated or system header."""
    folders = [os.path.dirname(including)] + INCLUDE_ROOTS
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def include_offences(root):
    offences = []
    for path in project_files(root):
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        own = layer_of(path)
        if own is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1))
                theirs = layer_of(target) if target else None
                if theirs and theirs[0] > own[0]:
                    offences.append(f"{path}:{number}: includes {target}: {theirs[1]}/ is "
                                    f"above {own[1]}/")
    return offences


def numbered_part(name):
    """The part of a file or folder name that carries a number naming
    nothing, or None."""
    stem = name.split(".")[0] if not name.startswith(".") else name
    for part in re.split(r"[_\-.]", stem):
        if re.search(r"\d$", part) and part.lower() not in NUMBERED_TERMS:
            return part
    return None


def name_offences(root):
    offences = []
    seen = set()
    for path in project_files(root):
        if path.startswith(OUTSIDE_FILES):
            continue
        parts = path.split("/")
        for depth in range(len(parts)):
            prefix = "/".join(parts[: depth + 1])
            if prefix in seen:
                continue
            seen.add(prefix)
            part = numbered_part(parts[depth])
            if part:
                offences.append(f"{prefix}: '{part}' carries a number; name the file for "
                                f"what it holds")
    return offences


def main(argv):
    if len(argv) != 3 or argv[1] not in ("includes", "names"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    check = include_offences if argv[1] == "includes" else name_offences
    offences = check(argv[2])
    for offence in offences:
        print(offence)
    print(f"{argv[1]}: {len(offences)} offence(s)")
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
