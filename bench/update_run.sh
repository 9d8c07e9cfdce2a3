#!/usr/bin/env bash
# The update run benchmark (see bench/README.md): installs nginx, aria2 and zsync when missing,
# builds the optimised launcher and publishing tool (preset "bench"), then runs
# bench/update_run.py, which starts and stops its own nginx on loopback.
# Sizes: TREE_MIB (default 1024) and FILES (default 3000); work folder: BENCH_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
missing=()
command -v nginx >/dev/null || missing+=(nginx)
command -v aria2c >/dev/null || missing+=(aria2)
command -v zsync >/dev/null || missing+=(zsync)
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" curl openssl >/dev/null
fi
# Only our own nginx runs: the package's service is not needed.
cmake --preset bench -B "$root/target/bench" >/dev/null
cmake --build "$root/target/bench" -j2 --target tarvel-launcher tarvel-publish
exec python3 "$root/bench/update_run.py"
