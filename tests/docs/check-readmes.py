#!/usr/bin/env python3
"""Checks the project's READMEs: every relative link and picture in every README.md names a file or folder that
exists, and a link to a heading (#anchor) names a heading of that file; the front page stays short (at most
12,000 characters) and shows the two commands in its first screen.

Usage: check-readmes.py SOURCE_DIR
"""

import os
import re
import sys

FRONT_PAGE_LIMIT = 12000
FIRST_SCREEN_LINES = 25
FIRST_SCREEN_COMMANDS = ("scripts/run-player", "scripts/run-tests")

# [text](target) and ![alt](target); the target ends at the first space or closing parenthesis.
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def readmes(root):
    for folder, dirs, files in os.walk(root):
        # Build folders and git's own are no part of the sources.
        dirs[:] = sorted(d for d in dirs
                         if not d.startswith((".", "build"))
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        if "README.md" in files:
            yield os.path.join(folder, "README.md")


def prose_lines(text):
    """The lines outside fenced code blocks, with inline code taken out, as (line number, text)."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, re.sub(r"`[^`]*`", "", line)


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"[`*_]", "", heading.strip()).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = set()
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,6} ", line):
            name = anchor(line.lstrip("#"))
            n, unique = 0, name
            while unique in found:
                n += 1
                unique = f"{name}-{n}"
            found.add(unique)
    return found


def check_links(path, root):
    problems = []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    folder = os.path.dirname(path)
    for number, line in prose_lines(text):
        for target in LINK.findall(line):
            if re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # a URL: not this check's business
            file_part, _, fragment = target.partition("#")
            resolved = os.path.normpath(os.path.join(folder, file_part)) if file_part else path
            where = f"{os.path.relpath(path, root)}:{number}: {target}"
            if not os.path.realpath(resolved).startswith(os.path.realpath(root) + os.sep):
                problems.append(f"{where}: leads out of the source tree")
            elif not os.path.exists(resolved):
                problems.append(f"{where}: no such file or folder")
            elif fragment and (not resolved.endswith(".md") or fragment not in anchors(resolved)):
                problems.append(f"{where}: no heading with that anchor")
    return problems


def check_front_page(root):
    path = os.path.join(root, "README.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    problems = []
    if len(text) > FRONT_PAGE_LIMIT:
        problems.append(f"README.md: {len(text)} characters, more than {FRONT_PAGE_LIMIT}")
    first_screen = "\n".join(text.splitlines()[:FIRST_SCREEN_LINES])
    for command in FIRST_SCREEN_COMMANDS:
        if command not in first_screen:
            problems.append(f"README.md: {command} is not in its first {FIRST_SCREEN_LINES} lines")
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    problems = check_front_page(root)
    checked = 0
    for path in readmes(root):
        checked += 1
        problems += check_links(path, root)
    for problem in problems:
        print(problem)
    print(f"{checked} READMEs checked, {len(problems)} problems")
    sys.exit(1 if problems or checked == 0 else 0)


if __name__ == "__main__":
    main()
