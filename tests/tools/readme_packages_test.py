#!/usr/bin/env python3
"""The README's package table against the tree.

Every folder under src/ that holds a CMakeLists.txt is a library (or a program) and must be
named in the first column of a row of the table under "Packages so far"; every folder a row
names must be such a folder. Run with no arguments it checks this repository; with a README and
a source root it checks those (the self-test below feeds it fixtures that must fail).
"""
import os
import re
import sys
import tempfile


def table_folders(readme_text):
    """The folders named in the first column of the package table, as 'kio', 'kui/sdl'."""
    lines = readme_text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith("Packages so far"))
    except StopIteration:
        raise SystemExit("README: no \"Packages so far\" table")
    folders = []
    in_table = False
    for line in lines[start + 1:]:
        if line.startswith("|"):
            in_table = True
            cells = line.split("|")
            first = cells[1] if len(cells) > 2 else ""
            if set(first.strip()) <= set("-") or first.strip() == "folder":
                continue
            for name in re.findall(r"`([^`]+)`", first):
                folders.append(name.rstrip("/"))
        elif in_table:
            break
    return folders


def library_folders(src_root):
    found = set()
    for dirpath, _dirs, files in os.walk(src_root):
        if "CMakeLists.txt" in files and os.path.normpath(dirpath) != os.path.normpath(src_root):
            found.add(os.path.relpath(dirpath, src_root).replace(os.sep, "/"))
    return found


def check(readme_path, src_root):
    """The faults found, as lines of text (none when the table and the tree agree)."""
    with open(readme_path, encoding="utf-8") as f:
        named = table_folders(f.read())
    libraries = library_folders(src_root)
    faults = []
    for folder in sorted(libraries - set(named)):
        faults.append(f"src/{folder}/ holds a CMakeLists.txt but has no row in the package table")
    for folder in sorted(set(named) - libraries):
        faults.append(f"the package table names `{folder}/`, which is no library folder under src/")
    seen = set()
    for folder in named:
        if folder in seen:
            faults.append(f"the package table names `{folder}/` twice")
        seen.add(folder)
    return faults


def self_test():
    """The check must fail on a missing row, on a row that names no folder, and pass when they agree."""
    table = "Packages so far:\n\n| folder | namespace | what |\n|---|---|---|\n{rows}\nAfter.\n"
    cases = [
        ("agree", ["a", "a/b"], "| `a/` | `a` | x |\n| `a/b/` | `b` | y |", 0),
        ("missing row", ["a", "a/b"], "| `a/` | `a` | x |", 1),
        ("row without folder", ["a"], "| `a/`, `c/` | same | x |", 1),
        ("folder without library", ["a"], "| `a/` | `a` | x |\n| `d/` | `d` | y |", 1),
    ]
    failures = []
    for name, libs, rows, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, "src")
            for lib in libs:
                os.makedirs(os.path.join(src, lib), exist_ok=True)
                open(os.path.join(src, lib, "CMakeLists.txt"), "w").close()
            os.makedirs(os.path.join(src, "d"), exist_ok=True)  # a folder, but no library
            readme = os.path.join(root, "README.md")
            with open(readme, "w", encoding="utf-8") as f:
                f.write(table.format(rows=rows))
            got = len(check(readme, src))
            if (got > 0) != (expected > 0):
                failures.append(f"fixture '{name}': {got} faults, expected {'some' if expected else 'none'}")
    return failures


def main():
    if len(sys.argv) == 3:
        faults = check(sys.argv[1], sys.argv[2])
    else:
        faults = self_test()
        root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
        faults += check(os.path.join(root, "README.md"), os.path.join(root, "src"))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
