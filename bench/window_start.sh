#!/usr/bin/env bash
# Builds the optimised launcher (bench preset) and runs the window benchmark (bench/window_start.py).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target tarvel-launcher
exec python3 bench/window_start.py "$@"
