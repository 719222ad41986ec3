#!/usr/bin/env bash
# Builds the workbook reader's fuzz target with clang and runs it briefly from the kept corpus.
# A crash, a leak or a hang fails the check; the input that caused it is left in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${KORVANE_FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_xlsx_reader
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/artifacts
# New inputs go to the scratch folder; the kept corpus is only read.
build/fuzz/xlsx/fuzz/fuzz_xlsx_reader -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$work" xlsx/fuzz/corpus
