#!/usr/bin/env bash
# Builds the optimised launcher (bench preset) and the engine-floor program (bench/window_floor.c),
# then runs the window benchmark (bench/window_start.py).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target tarvel-launcher
# shellcheck disable=SC2046
cc -O2 -Wall -Wextra -Werror bench/window_floor.c -o target/bench/window-floor \
  $(pkg-config --cflags --libs webkit2gtk-4.1)
# A session of its own: with PRIORITY=1 the benchmark raises its own scheduling group.
exec setsid --wait python3 bench/window_start.py "$@"
