#!/usr/bin/env bash
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
# clang-tidy (.clang-tidy: the bugprone and performance checks) over the project's own sources, as
# the ci preset compiles them; any finding fails. Run after the ci build (it reads the build's
# compile commands and its generated headers).
# Usage: scripts/check-tidy.sh [FILE...]   (no files: every source of the ci build)
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$tidy" ]; then
  echo "check-tidy: clang-tidy 14 is missing (package clang-tidy)" >&2
  exit 1
fi
database=build/ci/compile_commands.json
if [ ! -f "$database" ]; then
  echo "check-tidy: $database is missing; build the ci preset first" >&2
  exit 1
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(python3 -c '
import json, os, sys
root = os.getcwd() + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(root + "build/") and path not in seen:
        seen.add(path)
        print(path)
' "$database")
fi
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# Asio turns its coroutine support on only for the compilers it knows to have it; clang 14 has it.
printf '%s\0' "${files[@]}" |
  xargs -0 -n 4 -P "$jobs" "$tidy" -p build/ci --quiet \
    --extra-arg=-DBOOST_ASIO_HAS_CO_AWAIT=1 --extra-arg=-DBOOST_ASIO_HAS_STD_COROUTINE=1 \
    >"$report" 2>/dev/null || true
if grep -q ': \(warning\|error\): ' "$report"; then
  grep -A3 ': \(warning\|error\): ' "$report" >&2
  echo "check-tidy: $(grep -c ': \(warning\|error\): ' "$report") findings" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} files clean"
