#!/usr/bin/env python3
"""Window benchmark: start-up time, memory at rest and the page's script size.

Runs the optimised launcher (`bench` preset, which keeps the development overrides) in a real
window on Xvfb with a window manager, in a sandbox of its own (HOME, XDG folders, a game-like
tree) with no servers: the page starts, fails its quick check fast and rests on the main screen.

- Start-up: the launcher prints the monotonic clock when the page asks to be shown (ui_ready)
  and when the first frame after that is painted (TARVEL_DEV_TIMINGS); both are taken against
  the clock read just before exec. One cold run is dropped; RUNS (default 7) warm runs follow;
  the median and the best are printed.
- Memory: PSS summed over the launcher and every process below it (the web processes), read
  from /proc/PID/smaps_rollup after REST seconds (default 5) on the main screen.
- Script size: the page build's JavaScript (ui/dist/assets/*.js), gzip -9.

Prints a Markdown table. Run it through bench/window_start.sh, which builds the preset first.
"""

import gzip
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LAUNCHER = Path(os.environ.get("LAUNCHER", ROOT / "target" / "bench" / "tarvel-launcher"))
RUNS = int(os.environ.get("RUNS", "7"))
REST = float(os.environ.get("REST", "5"))


def start_display(work):
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    display = ":" + xvfb.stdout.readline().strip()
    wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", "echo ready"],
                          env={**os.environ, "DISPLAY": display},
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    wm.stdout.readline()
    return display, [wm, xvfb]


def sandbox(work, display):
    home = work / "home"
    game = work / "Game"
    (game / "launcher").mkdir(parents=True)
    (game / "tidal").mkdir()
    runtime = work / "run"
    runtime.mkdir(mode=0o700)
    exe = game / "launcher" / "tarvel-launcher"
    shutil.copy2(LAUNCHER, exe)
    server = work / "server.json"
    # No patch or account server: the quick check fails at once and the screen stays at rest.
    server.write_text('{"manifestUrl":"","contentUrl":"","siteUrl":"","registerUrl":"",'
                      '"authUrl":"","allowHttpAuth":false,"headers":[],"routes":[]}')
    env = {
        "PATH": os.environ["PATH"], "LANG": "C.UTF-8", "HOME": str(home), "DISPLAY": display,
        "XDG_DATA_HOME": str(home / ".local/share"), "XDG_STATE_HOME": str(home / ".local/state"),
        "XDG_CONFIG_HOME": str(home / ".config"), "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_RUNTIME_DIR": str(runtime), "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
        "TARVEL_DEV_SERVER_CONFIG": str(server), "TARVEL_DEV_TIMINGS": "1",
        "ASAN_OPTIONS": "detect_leaks=0",  # only matters for a sanitizer build given in LAUNCHER
    }
    return exe, env


def descendants(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def pss_kib(pid):
    try:
        for line in (Path("/proc") / str(pid) / "smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(exe, env, measure_memory):
    before = time.monotonic_ns() // 1000
    proc = subprocess.Popen([str(exe)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    marks = {}
    while len(marks) < 2:
        line = proc.stderr.readline()
        if not line:
            raise RuntimeError("the launcher ended before its window was shown")
        if line.startswith("timing: "):
            name, value = line.split()[1:3]
            marks[name] = (int(value) - before) / 1000.0
    memory = None
    if measure_memory:
        time.sleep(REST)
        processes = descendants(proc.pid)
        memory = (sum(pss_kib(p) for p in processes) / 1024.0, len(processes))
    os.killpg(proc.pid, signal.SIGTERM)
    proc.wait()
    return marks["ui-ready"], marks["first-frame"], memory


def script_size():
    assets = ROOT / "ui" / "dist" / "assets"
    raw = packed = 0
    for js in sorted(assets.glob("*.js")):
        data = js.read_bytes()
        raw += len(data)
        packed += len(gzip.compress(data, 9))
    return raw, packed


def main():
    if not LAUNCHER.exists():
        sys.exit(f"{LAUNCHER} is missing: build the bench preset first")
    work_root = Path(tempfile.mkdtemp(prefix="tarvel-window-bench-"))
    display, servers = start_display(work_root)
    try:
        ready, frame, memory = [], [], None
        for i in range(RUNS + 1):
            work = work_root / f"run{i}"
            exe, env = sandbox(work, display)
            r, f, m = one_run(exe, env, measure_memory=(i == RUNS))
            if i > 0:  # the first run warms the page cache
                ready.append(r)
                frame.append(f)
            if m:
                memory = m
        raw, packed = script_size()
        print("| figure | median | best | target |")
        print("|---|---|---|---|")
        print(f"| exec to ui_ready | {statistics.median(ready):.0f} ms | {min(ready):.0f} ms | ≤ 500 ms |")
        print(f"| exec to first visible frame | {statistics.median(frame):.0f} ms | {min(frame):.0f} ms | ≤ 500 ms |")
        print(f"| PSS at rest ({memory[1]} processes) | {memory[0]:.0f} MiB | | ≤ 350 MB |")
        print(f"| page JavaScript | {packed / 1024:.1f} KiB gzipped ({raw / 1024:.0f} KiB raw) | | ≤ 80 KB |")
    finally:
        for p in servers:
            p.terminate()
            p.wait()
        shutil.rmtree(work_root, ignore_errors=True)


if __name__ == "__main__":
    main()
