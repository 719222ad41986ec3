#!/usr/bin/env bash
# The host's Windows layer, cross-built with mingw-w64 and run under Wine: the theme setting, the
# title bar call, the console and the resources Korvane.exe gets. No Windows Qt exists here, so the
# program itself is built on Windows (README, "Building on Windows").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset windows-layer > /dev/null
cmake --build --preset windows-layer -j4
ctest --preset windows-layer -j4
