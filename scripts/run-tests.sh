#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
# Usage: scripts/run-tests.sh [ci|asan|dev]   (default: ci, warnings as errors)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
# No more tests at once than there are cores (at most 8): the crash and timing tests of the service
# starve when eight sanitizer builds share two cores.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
ctest --preset "$preset" -j "$jobs"
