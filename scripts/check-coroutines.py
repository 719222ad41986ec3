#!/usr/bin/env python3
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Finds what GCC 12 gets wrong inside a co_await: a lambda, a braced temporary, a conditional
choosing between tasks, or a future made in place there is destroyed twice. Name it first, then
await the name (CONTRIBUTING.md, "Coroutines"). Prints each place and exits 1 when there is one.

Usage: check-coroutines.py [FILE...]   (no files: every .cpp and .h under app, cli, host, server)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ("app", "cli", "host", "server", "xlsx", "bench")

LITERALS = re.compile(r'R"(?P<d>[^(]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
TRAPS = (
    (re.compile(r"\[[^\[\]]*\]\s*(\([^()]*\)\s*)?(mutable\s*)?(->[^{]*)?\{"), "a lambda"),
    (re.compile(r"[\w>]\s*\{|[(,]\s*\{"), "a braced temporary"),
    (re.compile(r"\?"), "a conditional"),
    (re.compile(r"QtConcurrent::run\s*\("), "a future made in place"),
)


def blank(match):
    # Keeps line numbers: a literal or comment becomes spaces, its line breaks stay.
    return re.sub(r"[^\n]", " ", match.group(0))


def operand(text, start):
    """The expression co_await applies to: up to a ';', or a ',' or closing bracket of its own level."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif c == ";" or (c == "," and depth == 0):
            break
        i += 1
    return text[start:i]


def check(path):
    source = path.read_text(encoding="utf-8")
    text = COMMENTS.sub(blank, LITERALS.sub(blank, source))
    found = []
    for match in re.finditer(r"\bco_await\b", text):
        expression = operand(text, match.end())
        for pattern, what in TRAPS:
            if pattern.search(expression):
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"{path}:{line}: {what} inside a co_await; name it first, then await the name")
                break
    return found


def main(arguments):
    files = [pathlib.Path(a) for a in arguments] or [
        p for folder in FOLDERS for p in sorted((ROOT / folder).rglob("*")) if p.suffix in (".cpp", ".h")
    ]
    problems = [problem for path in files for problem in check(path)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
