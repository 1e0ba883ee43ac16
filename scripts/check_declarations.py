#!/usr/bin/env python3
"""Fails when a function or a global is declared in more than one of the project's headers.

Each call that crosses from one folder to another is declared once, in the header of the folder
that provides it, and the file that defines it includes that header. A second declaration in
another header compiles and links even when the two drift apart, so it is refused here.

    python3 scripts/check_declarations.py [ROOT]
"""
import os
import re
import subprocess
import sys

# Top-level declarations: a line that starts at column 0 with a type and ends the declaration
# with ';' before any '{' (so inline definitions and records are not declarations here).
FUNCTION = re.compile(
    r"^(?!return\b|using\b|typedef\b|#)(?:\[\[\w+\]\]\s*)?[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]"
    r"([A-Za-z_]\w*)\s*\(([^;{}]*)\)\s*(?:noexcept\s*)?(?:__attribute__\(\(.*?\)\)\s*)?;",
    re.M | re.S)
GLOBAL = re.compile(r"^extern\s+(?!\"C\")[\w:<>,\s\*&]+?[\s\*&]([A-Za-z_]\w*)\s*(?:\[[^\]]*\])*\s*;",
                    re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def headers(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                                 "--exclude-standard", "*.h"], capture_output=True, text=True,
                                check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        listed = [os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root)
                  for f in fs if f.endswith(".h")]
    # Generated sources and the build folders are not the project's own headers.
    return sorted(h for h in listed if not h.startswith("build") and "/generated/" not in h)


def declarations(text):
    text = COMMENT.sub("", text)
    # Bodies of namespaces and records are not top level: keep only depth-0 text.
    flat, depth = [], 0
    for line in text.split("\n"):
        if depth == 0:
            flat.append(line)
        else:
            flat.append("")
        depth += line.count("{") - line.count("}")
        depth = max(depth, 0)
    text = "\n".join(flat)
    found = set()
    for m in FUNCTION.finditer(text):
        found.add(m.group(1))
    for m in GLOBAL.finditer(text):
        found.add(m.group(1))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    where = {}
    for header in headers(root):
        with open(os.path.join(root, header), encoding="utf-8", errors="replace") as f:
            for name in declarations(f.read()):
                where.setdefault(name, []).append(header)
    twice = {name: places for name, places in where.items() if len(places) > 1}
    for name in sorted(twice):
        print(f"{name} is declared in {', '.join(twice[name])}")
    if twice:
        print(f"{len(twice)} names declared in more than one header: keep the one in the "
              "header of the folder that defines it")
        return 1
    print(f"Every declaration stands in one header ({len(where)} names)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
