#!/usr/bin/env python3
"""Window benchmark: start-up time, memory at rest and the page's script size.

Runs the optimised launcher (`bench` preset, which keeps the development overrides) in a real
window on Xvfb with a window manager, in a sandbox of its own (HOME, XDG folders, a game-like
tree) with no servers: the page starts, fails its quick check fast and rests on the main screen.

- Start-up: the launcher prints the monotonic clock when the page asks to be shown (ui_ready)
  and when the first frame after that is painted (TARVEL_DEV_TIMINGS); both are taken against
  the clock read just before exec. One cold run is dropped; RUNS (default 7) warm runs follow;
  the median and the best are printed.
- The engine's floor: bench/window_floor.c, the smallest GTK + WebKit program that goes the same
  way to its first frame (hidden window, view, a page whose first script asks to be shown), runs
  in turn with the launcher under the same conditions and prints the same marks.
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
# The engine's floor: a minimal GTK + WebKit program (bench/window_floor.c) run beside the launcher.
FLOOR = Path(os.environ.get("FLOOR", ROOT / "target" / "bench" / "window-floor"))
RUNS = int(os.environ.get("RUNS", "7"))
# PRIORITY=1 (root, in a session of its own: window_start.sh starts it so) gives this session's
# scheduling group the highest weight, so that builds running beside the benchmark do not show in
# its figures. The figures say whether it was on.
PRIORITY = os.environ.get("PRIORITY") == "1"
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
    # A process group of its own (to end it with its web processes), in this session: with
    # PRIORITY set, the session's scheduling group is the one given the processor.
    proc = subprocess.Popen([str(exe)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, process_group=0)
    marks = {}
    while len(marks) < 2:
        line = proc.stderr.readline()
        if not line:
            raise RuntimeError(f"{exe.name} ended before its window was shown")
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
    for program in (LAUNCHER, FLOOR):
        if not program.exists():
            sys.exit(f"{program} is missing: run bench/window_start.sh, which builds it")
    if PRIORITY:
        Path("/proc/self/autogroup").write_text("-20")
        os.nice(-20)
    work_root = Path(tempfile.mkdtemp(prefix="tarvel-window-bench-"))
    display, servers = start_display(work_root)
    try:
        # The launcher and the floor take turns, so that both see the same machine.
        figures = {"launcher": ([], [], None), "floor": ([], [], None)}
        for i in range(RUNS + 1):
            for name in figures:
                work = work_root / f"{name}{i}"
                exe, env = sandbox(work, display)
                if name == "floor":
                    exe = FLOOR
                r, f, m = one_run(exe, env, measure_memory=(i == RUNS))
                ready, frame, memory = figures[name]
                if i > 0:  # the first run warms the page cache
                    ready.append(r)
                    frame.append(f)
                if m:
                    figures[name] = (ready, frame, m)
        raw, packed = script_size()
        (ready, frame, memory), (floor_ready, floor_frame, floor_memory) = figures.values()

        def cell(values):
            return f"{statistics.median(values):.0f} ms (best {min(values):.0f})"

        load = os.getloadavg()[0]
        print(f"Runs: {RUNS} warm each; priority {'on' if PRIORITY else 'off'}; "
              f"load average {load:.2f} at the end.\n")
        print("| figure | launcher | engine floor (window_floor.c) | target |")
        print("|---|---|---|---|")
        print(f"| exec to ui_ready | {cell(ready)} | {cell(floor_ready)} | ≤ 500 ms |")
        print(f"| exec to first visible frame | {cell(frame)} | {cell(floor_frame)} | ≤ 500 ms |")
        print(f"| PSS at rest | {memory[0]:.0f} MiB ({memory[1]} processes) | "
              f"{floor_memory[0]:.0f} MiB ({floor_memory[1]} processes) | ≤ 350 MB |")
        print(f"| page JavaScript | {packed / 1024:.1f} KiB gzipped ({raw / 1024:.0f} KiB raw) | | ≤ 80 KB |")
    finally:
        for p in servers:
            p.terminate()
            p.wait()
        shutil.rmtree(work_root, ignore_errors=True)


if __name__ == "__main__":
    main()
