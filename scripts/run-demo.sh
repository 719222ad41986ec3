#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev --target Korvane
exec build/dev/host/Korvane "$@"
