#!/usr/bin/env python3
"""The Windows build under wine beside the Linux build, in one run (see bench/README.md).

Two measurements, each with both launchers driven through their headless shell (--stdio):
  - a full check of a 1 GiB tree (every file hashed: libgcrypt under wine, OpenSSL on Linux);
  - a verified install of the same tree from nginx on loopback into an empty game folder
    (check, then start_update: WinHTTP under wine, libcurl on Linux);
and the floor under the second: the same files fetched and dropped by curl on Linux and by a
bare WinHTTP program (bench/winhttp_fetch.c) under wine.
Each is timed inside one launcher process (the time of the command, not of the process start,
which is measured apart). Run it through bench/run-wine-bench, which builds both launchers.

Sizes: TREE_MIB (default 1024) over FILES (default 3000) files, the tree of bench/update_run.py.
Work folder: BENCH_DIR (default /tmp/tarvel-wine-bench); nginx port: BENCH_PORT (18475).
RUNS (default 3): measured runs of each step after one warm-up run; best and median reported.
PREPARE_ONLY=1 makes and publishes the tree, and stops there (outside a quiet window); STEPS
(default "start,check,install,fetch") picks the steps.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

os.environ.setdefault("BENCH_DIR", "/tmp/tarvel-wine-bench")
os.environ.setdefault("BENCH_PORT", "18475")
sys.path.insert(0, str(Path(__file__).resolve().parent))
import update_run as ur  # noqa: E402  (the tree, the release and nginx)

ROOT = ur.ROOT
LINUX_LAUNCHER = ur.LAUNCHER
WINDOWS_BUILD = ROOT / "target" / "windows-bench"
WINDOWS_LAUNCHER = WINDOWS_BUILD / "Tarvel Launcher.exe"
FETCH_EXE = WINDOWS_BUILD / "winhttp_fetch.exe"
WINE_PREFIX = ROOT / "target" / "wine"
RUNS = int(os.environ.get("RUNS", "3"))


def windows_path(path):
    """The name wine gives a Linux path: drive Z: is the root folder."""
    return "Z:" + str(path).replace("/", "\\")


def wine_env():
    env = dict(os.environ)
    env.update({"WINEPREFIX": str(WINE_PREFIX), "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree,mshtml="})
    return env


class Shell:
    """One launcher process of either build, installed in `game`/launcher, in its own folders."""

    def __init__(self, windows, game, home, server_config, public_key, log=None):
        launcher_dir = game / "launcher"
        launcher_dir.mkdir(parents=True, exist_ok=True)
        (game / "tidal").mkdir(parents=True, exist_ok=True)
        home.mkdir(parents=True, exist_ok=True)
        if windows:
            exe = launcher_dir / "Tarvel Launcher.exe"
            shutil.copy2(WINDOWS_LAUNCHER, exe)
            for dll in WINDOWS_BUILD.glob("*.dll"):
                shutil.copy2(dll, launcher_dir / dll.name)
            env = wine_env()
            env.update({"APPDATA": windows_path(home / "AppData" / "Roaming"),
                        "LOCALAPPDATA": windows_path(home / "AppData" / "Local"),
                        "USERPROFILE": windows_path(home),
                        "TARVEL_DEV_REGISTRY_KEY": "Software\\Tarvel\\WineBench",
                        "TARVEL_DEV_INSTANCE_ID": "wine-bench",
                        "TARVEL_DEV_SERVER_CONFIG": windows_path(server_config),
                        "TARVEL_DEV_MANIFEST_KEY": public_key})
            args = ["wine", str(exe), "--stdio"]
        else:
            exe = launcher_dir / "tarvel-launcher"
            shutil.copy2(LINUX_LAUNCHER, exe)
            env = {"HOME": str(home), "XDG_DATA_HOME": str(home / "data"),
                   "XDG_STATE_HOME": str(home / "state"), "XDG_CONFIG_HOME": str(home / "config"),
                   "XDG_RUNTIME_DIR": str(home / "run"), "PATH": os.environ.get("PATH", ""),
                   "LANG": "C.UTF-8", "TARVEL_DEV_SERVER_CONFIG": str(server_config),
                   "TARVEL_DEV_MANIFEST_KEY": public_key}
            (home / "run").mkdir(parents=True, exist_ok=True)
            os.chmod(home / "run", 0o700)
            args = [str(exe), "--stdio"]
        # The launcher's own lines go to a log beside the work folder (a failure names itself).
        self.log = open(log or (ur.WORK / "launcher.log"), "ab")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, env=env, cwd=str(home))
        self.next_id = 0
        self.answers = {}
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if not line.startswith(b"{"):
                continue
            msg = json.loads(line)
            if "id" in msg:
                with self.cond:
                    self.answers[msg["id"]] = msg
                    self.cond.notify_all()

    def call(self, cmd, args=None, timeout=1800):
        self.next_id += 1
        ident = self.next_id
        self.proc.stdin.write((json.dumps({"id": ident, "cmd": cmd, "args": args or {}}) +
                               "\n").encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        with self.cond:
            # A launcher that dies answers nothing: fail then, not at the deadline.
            while ident not in self.answers and time.monotonic() < deadline:
                if self.proc.poll() is not None:
                    raise RuntimeError(f"{cmd}: the launcher ended ({self.proc.returncode}); "
                                       f"see {self.log.name}")
                self.cond.wait(0.2)
            answer = self.answers.get(ident)
        if answer is None or "err" in answer:
            raise RuntimeError(f"{cmd}: {answer}")
        return answer["ok"]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=120)
        self.log.close()


def best_median(times):
    return min(times), statistics.median(times)


def full_check(windows, ctx):
    """Full checks of the installed tree in one process: a warm-up, then RUNS timed."""
    game = ctx["tree"]
    name = "windows" if windows else "linux"
    shell = Shell(windows, game, ur.fresh_dir(ur.WORK / f"home-check-{name}"),
                  ctx["server_config"], ctx["key"])
    times = []
    try:
        for run in range(RUNS + 1):
            t0 = time.monotonic()
            plan = shell.call("check_updates", {"mode": "full"})
            elapsed = time.monotonic() - t0
            if not plan.get("upToDate"):
                raise RuntimeError(f"{name} full check: not up to date: {json.dumps(plan)[:400]}")
            if run > 0:
                times.append(elapsed)
    finally:
        shell.close()
    return best_median(times)


def install(windows, ctx):
    """Verified installs into an empty game folder (check + start_update), RUNS + 1 times."""
    name = "windows" if windows else "linux"
    times = []
    for run in range(RUNS + 1):
        game = ur.fresh_dir(ur.WORK / f"game-{name}")
        os.sync()  # the previous install's write-back stays out of this one's time
        shell = Shell(windows, game, ur.fresh_dir(ur.WORK / f"home-install-{name}"),
                      ctx["server_config"], ctx["key"])
        try:
            t0 = time.monotonic()
            shell.call("check_updates", {"mode": "normal"})
            result = shell.call("start_update")
            elapsed = time.monotonic() - t0
        finally:
            shell.close()
        if result.get("updated") != len(ctx["files"]):
            raise RuntimeError(f"{name} install: {result}")
        if run > 0:
            times.append(elapsed)
    shutil.rmtree(ur.WORK / f"game-{name}", ignore_errors=True)
    return best_median(times)


def start_up(windows, ctx):
    """A launcher process that answers one quick command and ends: the cost of starting."""
    name = "windows" if windows else "linux"
    game = ur.fresh_dir(ur.WORK / f"game-start-{name}")
    times = []
    for run in range(RUNS + 1):
        t0 = time.monotonic()
        shell = Shell(windows, game, ur.WORK / f"home-start-{name}", ctx["server_config"],
                      ctx["key"])
        shell.call("accounts_list")
        shell.close()
        if run > 0:
            times.append(time.monotonic() - t0)
    return best_median(times)


def bare_fetch(windows, ctx):
    """The same files fetched 6 at once and dropped, nothing verified or written: curl on Linux,
    bench/winhttp_fetch.c (synchronous WinHTTP) under wine. The floor under the install step."""
    urls = [f"http://127.0.0.1:{ur.PORT}/main/files/{e['path']}" for e in ctx["files"]]
    times = []
    for run in range(RUNS + 1):
        if windows:
            listing = ur.WORK / "urls.txt"
            listing.write_text("".join(u + "\n" for u in urls))
            out = subprocess.run(["wine", str(FETCH_EXE), windows_path(listing), "6"],
                                 env=wine_env(), check=True, capture_output=True, text=True)
            got, elapsed = out.stdout.split()
            if int(got) != ctx["total"]:
                raise RuntimeError(f"winhttp_fetch: {got} bytes of {ctx['total']}")
            elapsed = float(elapsed)
        else:
            cfg = ur.WORK / "curl-fetch.cfg"
            cfg.write_text("".join(f'url = "{u}"\noutput = "/dev/null"\n' for u in urls))
            t0 = time.monotonic()
            subprocess.run(["curl", "--parallel", "--parallel-max", "6", "-sSf", "-K", str(cfg)],
                           check=True)
            elapsed = time.monotonic() - t0
        if run > 0:
            times.append(elapsed)
    return best_median(times)


def main():
    for exe in (LINUX_LAUNCHER, WINDOWS_LAUNCHER, FETCH_EXE, ur.PUBLISH):
        if not Path(exe).exists():
            sys.exit(f"missing {exe}: run bench/run-wine-bench")
    ur.WORK.mkdir(parents=True, exist_ok=True)
    www = ur.WORK / "www"
    www.mkdir(exist_ok=True)
    key_file = ur.WORK / "key"
    if key_file.exists():
        key_file.unlink()
    key = subprocess.run([str(ur.PUBLISH), "keygen", str(key_file)], check=True,
                         capture_output=True, text=True).stdout.strip()
    tree = ur.WORK / "tree"
    marker = ur.WORK / f"tree-{ur.TREE_MIB}-{ur.FILES}.done"
    if not marker.exists():
        ur.fresh_dir(tree)
        ur.make_tree(tree)
        marker.write_text("")
    release = www / "main"
    ur.publish(tree, release, key_file)
    files = ur.manifest_files(release)
    total = sum(f["size"] for f in files)
    if os.environ.get("PREPARE_ONLY") == "1":
        print(f"prepared: {len(files)} files, {total / ur.MIB:.0f} MiB in {tree}", file=sys.stderr)
        return
    ctx = {"key": key, "tree": tree, "files": files, "total": total,
           "server_config": ur.server_config(ur.WORK / "server.json",
                                             f"http://127.0.0.1:{ur.PORT}/main/manifest.json")}
    nginx = ur.Nginx(www, ur.fresh_dir(ur.WORK / "nginx"))
    rows = []
    steps = os.environ.get("STEPS", "start,check,install,fetch").split(",")
    try:
        for name, label, step in (
                ("start", "launcher start, one quick command, exit", start_up),
                ("check", f"full check, {len(files)} files, {total / ur.MIB:.0f} MiB",
                 full_check),
                ("install", "verified install from nginx on loopback (check + start_update)",
                 install),
                ("fetch", "bare download of the same files, 6 at once, dropped (curl / WinHTTP)",
                 bare_fetch)):
            if name not in steps:
                continue
            linux = step(False, ctx)
            windows = step(True, ctx)
            rows.append((label, linux, windows))
            print(f"{label}: linux {linux[0]:.2f} s, wine {windows[0]:.2f} s", file=sys.stderr)
    finally:
        nginx.stop()
        shutil.rmtree(tree / "launcher", ignore_errors=True)

    print(f"Tree: {len(files)} files, {total / ur.MIB:.0f} MiB; best and median of {RUNS} runs "
          f"after one warm-up run, {os.cpu_count()} cores.\n")
    print("| step | Linux best / median s | wine best / median s | wine / Linux (best) |")
    print("|---|---|---|---|")
    for label, linux, windows in rows:
        print(f"| {label} | {linux[0]:.2f} / {linux[1]:.2f} | {windows[0]:.2f} / "
              f"{windows[1]:.2f} | {windows[0] / linux[0]:.2f}x |")
    for label, linux, windows in rows:
        if label.startswith("launcher start"):
            continue
        rate_l = total / ur.MIB / linux[0]
        rate_w = total / ur.MIB / windows[0]
        print(f"\n{label}: {rate_l:.0f} MiB/s on Linux, {rate_w:.0f} MiB/s under wine", end="")
    print()


if __name__ == "__main__":
    main()
