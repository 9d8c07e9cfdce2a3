#!/usr/bin/env python3
"""Update run benchmark: the launcher's verified update beside curl-then-verify and aria2c.

Serves one published tree with nginx on loopback and downloads the whole file list three ways,
then measures resumption, a partial update against zsync, cancel latency on a stalled
connection and the speed limit. Run it through bench/update_run.sh, which installs the peers and
builds the optimised launcher first. Prints a Markdown table of the figures.

Sizes: TREE_MIB (default 1024) spread over FILES (default 3000) files. DOWNLOAD_ONLY=1 measures
the download of the whole file list only, without aria2c (no resume, partial update, cancel or
speed limit).
The launcher is target/bench-headless/tarvel-launcher when that exists (built without its
window, as bench/run-check-bench builds it), else target/bench/tarvel-launcher.
"""

import hashlib
import json
import os
import random
import resource
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "target" / "bench"
LAUNCHER = (ROOT / "target" / "bench-headless" / "tarvel-launcher"
            if (ROOT / "target" / "bench-headless" / "tarvel-launcher").exists()
            else BUILD / "tarvel-launcher")
PUBLISH = BUILD / "tarvel-publish"
WORK = Path(os.environ.get("BENCH_DIR", "/tmp/tarvel-bench-run"))
PORT = int(os.environ.get("BENCH_PORT", "18473"))
TREE_MIB = int(os.environ.get("TREE_MIB", "1024"))
FILES = int(os.environ.get("FILES", "3000"))
MIB = 1024 * 1024


def run(args, **kw):
    return subprocess.run([str(a) for a in args], check=True, **kw)


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(args, **kw):
    """Wall seconds and CPU seconds (user + system) of one command and its children."""
    cpu0, t0 = children_cpu(), time.monotonic()
    run(args, **kw)
    return time.monotonic() - t0, children_cpu() - cpu0


# ---- the tree and the release ----------------------------------------------------------------

def write_random(path, size, rng):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 4 * MIB)
            f.write(rng.randbytes(n))
            left -= n


def make_tree(tree):
    """A few large files (chunked) and many small ones, TREE_MIB in total, deterministic."""
    rng = random.Random(20261215)
    large = 10
    large_size = TREE_MIB * MIB * 45 // 100 // large
    small_total = TREE_MIB * MIB - large * large_size
    small = FILES - large
    sizes = [rng.randint(1, 100) for _ in range(small)]
    scale = small_total / sum(sizes)
    sizes = [max(1, int(s * scale)) for s in sizes]
    sizes[-1] += small_total - sum(sizes)
    for i in range(large):
        write_random(tree / "tidal" / "big" / f"pack{i:02}.pck", large_size, rng)
    for i, size in enumerate(sizes):
        write_random(tree / "tidal" / f"d{i % 40:02}" / f"f{i:05}.dat", size, rng)


def publish(tree, out, key, version="1.0"):
    if out.exists():
        shutil.rmtree(out)
    run([PUBLISH, "build", tree, out, "--key", key, "--version", version, "--generated",
         "2026-12-01T10:00:00Z", "--link"], stdout=subprocess.DEVNULL)


def manifest_files(out):
    return json.loads((out / "manifest.json").read_text())["files"]


# ---- nginx ---------------------------------------------------------------------------------

class Nginx:
    def __init__(self, root, work):
        self.work = work
        self.log = work / "access.log"
        conf = work / "nginx.conf"
        user = "user root;\n" if os.geteuid() == 0 else ""
        conf.write_text(f"""{user}worker_processes 2;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log {self.log} combined;
  client_body_temp_path {work}/body;
  proxy_temp_path {work}/proxy;
  fastcgi_temp_path {work}/fastcgi;
  uwsgi_temp_path {work}/uwsgi;
  scgi_temp_path {work}/scgi;
  sendfile on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  server {{ listen 127.0.0.1:{PORT}; root {root}; }}
}}
""")
        run(["nginx", "-c", conf, "-p", work])

    def bytes_sent(self, prefix="/files/"):
        """Body bytes nginx sent for requests below `prefix` since the log was last cleared."""
        total = 0
        for line in self.log.read_text().splitlines():
            parts = line.split('"')
            if len(parts) < 3 or prefix not in parts[1]:
                continue
            fields = parts[2].split()
            if len(fields) >= 2 and fields[1].isdigit():
                total += int(fields[1])
        return total

    def clear_log(self):
        self.log.write_text("")
        run(["nginx", "-c", self.work / "nginx.conf", "-p", self.work, "-s", "reopen"])
        time.sleep(0.2)

    def stop(self):
        subprocess.run(["nginx", "-c", str(self.work / "nginx.conf"), "-p", str(self.work),
                        "-s", "quit"], check=False)


# ---- the launcher through its headless shell -----------------------------------------------

class Launcher:
    """One launcher process in its own HOME, installed in `game`/launcher."""

    def __init__(self, game, home, server_config, public_key, config=None):
        self.game = game
        exe = game / "launcher" / "tarvel-launcher"
        exe.parent.mkdir(parents=True, exist_ok=True)
        (game / "tidal").mkdir(parents=True, exist_ok=True)
        shutil.copy2(LAUNCHER, exe)
        if config is not None:
            cfg = game / "launcher" / "data" / "config.json"
            cfg.parent.mkdir(parents=True, exist_ok=True)
            cfg.write_text(json.dumps(config))
        env = {"HOME": str(home), "XDG_DATA_HOME": str(home / "data"),
               "XDG_STATE_HOME": str(home / "state"), "XDG_CONFIG_HOME": str(home / "config"),
               "XDG_RUNTIME_DIR": str(home / "run"), "PATH": os.environ.get("PATH", ""),
               "LANG": "C.UTF-8", "TARVEL_DEV_SERVER_CONFIG": str(server_config),
               "TARVEL_DEV_MANIFEST_KEY": public_key}
        (home / "run").mkdir(parents=True, exist_ok=True)
        os.chmod(home / "run", 0o700)
        self.proc = subprocess.Popen([str(exe), "--stdio"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env, cwd=str(home))
        self.next_id = 0
        self.answers = {}
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            msg = json.loads(line)
            if "id" in msg:
                with self.cond:
                    self.answers[msg["id"]] = msg
                    self.cond.notify_all()

    def send(self, cmd, args=None):
        self.next_id += 1
        line = json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}}) + "\n"
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        return self.next_id

    def wait(self, ident, timeout=3600):
        with self.cond:
            self.cond.wait_for(lambda: ident in self.answers, timeout)
            return self.answers.get(ident)

    def call(self, cmd, args=None):
        answer = self.wait(self.send(cmd, args))
        if answer is None or "err" in answer:
            raise RuntimeError(f"{cmd}: {answer}")
        return answer["ok"]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()


def fresh_dir(path):
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)
    return path


# ---- the measurements ------------------------------------------------------------------------

def bench_full(ctx):
    """The whole file list three ways: wall and CPU seconds, and CPU seconds per GiB."""
    files, base = ctx["files"], ctx["base"]
    total = sum(f["size"] for f in files)
    gib = total / (1024 ** 3)
    rows = []

    # Each download starts with nothing dirty in the page cache: the write-back of the previous
    # one's 1.5 GB would otherwise land in the next one's time.
    game = fresh_dir(WORK / "game-launcher")
    os.sync()
    cpu0, t0 = children_cpu(), time.monotonic()
    launcher = Launcher(game, fresh_dir(WORK / "home-launcher"), ctx["server_config"], ctx["key"])
    plan = launcher.call("check_updates", {"mode": "normal"})
    result = launcher.call("start_update")
    launcher.close()
    wall, cpu = time.monotonic() - t0, children_cpu() - cpu0
    assert result["updated"] == len(files), result
    rows.append(("launcher check + verified update (concurrency 6)", wall, cpu,
                 result["elapsedMs"] / 1000))

    dl = fresh_dir(WORK / "dl-curl")
    cfg = WORK / "curl.cfg"
    with open(cfg, "w") as f:
        for e in files:
            f.write(f'url = "{base}/{e["path"]}"\noutput = "{dl / e["path"]}"\n')
    os.sync()
    t_curl, c_curl = timed(["curl", "--parallel", "--parallel-max", "6", "--create-dirs", "-sSf", "--no-progress-meter",
                            "-K", cfg])
    rows.append(("curl --parallel --parallel-max 6 alone (no verification)", t_curl, c_curl, None))
    paths = [str(dl / e["path"]) for e in files]
    cpu0, t0 = children_cpu(), time.monotonic()
    for i in range(0, len(paths), 500):
        subprocess.run(["openssl", "dgst", "-sha256"] + paths[i:i + 500], check=True,
                       stdout=subprocess.DEVNULL)
    t_sha, c_sha = time.monotonic() - t0, children_cpu() - cpu0
    rows.append(("curl --parallel --parallel-max 6, then openssl dgst -sha256", t_curl + t_sha,
                 c_curl + c_sha, None))

    if os.environ.get("DOWNLOAD_ONLY") == "1":
        return total, gib, rows
    dl = fresh_dir(WORK / "dl-aria2")
    lst = WORK / "aria2.txt"
    with open(lst, "w") as f:
        for e in files:
            f.write(f'{base}/{e["path"]}\n  out={e["path"]}\n  checksum=sha-256={e["sha256"]}\n')
    t_aria, c_aria = timed(["aria2c", "-j6", "-q", "--dir", dl, "-i", lst,
                            "--allow-overwrite=true", "--auto-file-renaming=false",
                            "--file-allocation=none"])
    rows.append(("aria2c -j6 (checksum per file)", t_aria, c_aria, None))
    return total, gib, rows


def bench_resume(ctx):
    """A 256 MiB download killed at 50 % and run again: bytes the second run transfers."""
    nginx, big = ctx["nginx"], ctx["resume_file"]
    game = fresh_dir(WORK / "game-resume")
    home = fresh_dir(WORK / "home-resume")
    config = {"update": {"speedLimit": 65536}}  # 64 MiB/s: time to catch the half-way point
    launcher = Launcher(game, home, ctx["server_config_resume"], ctx["key"], config)
    launcher.call("check_updates", {"mode": "normal"})
    launcher.send("start_update")
    ghdl = game / (big["path"] + ".ghdl")
    while not ghdl.exists() or ghdl.stat().st_size < big["size"] // 2:
        time.sleep(0.01)
    launcher.kill()
    kept = ghdl.stat().st_size
    nginx.clear_log()
    launcher = Launcher(game, home, ctx["server_config_resume"], ctx["key"])
    launcher.call("check_updates", {"mode": "normal"})
    launcher.call("start_update")
    launcher.close()
    return kept, nginx.bytes_sent("/resume/files/"), big["size"]


def bench_partial(ctx):
    """A 256 MiB file with three changed 4 MiB chunks: the launcher's partial update and zsync."""
    nginx = ctx["nginx"]
    old_tree, new_tree = WORK / "partial-old", WORK / "partial-new"
    for t in (old_tree, new_tree):
        fresh_dir(t)
    rng = random.Random(7)
    write_random(old_tree / "tidal" / "big.pck", 256 * MIB, rng)
    data = bytearray((old_tree / "tidal" / "big.pck").read_bytes())
    for chunk in (5, 31, 60):
        data[chunk * 4 * MIB:(chunk + 1) * 4 * MIB] = rng.randbytes(4 * MIB)
    (new_tree / "tidal").mkdir()
    (new_tree / "tidal" / "big.pck").write_bytes(data)
    out = WORK / "www" / "partial"
    publish(old_tree, out, ctx["key_file"])
    game = fresh_dir(WORK / "game-partial")
    home = fresh_dir(WORK / "home-partial")
    launcher = Launcher(game, home, ctx["server_config_partial"], ctx["key"])
    launcher.call("check_updates", {"mode": "normal"})
    launcher.call("start_update")
    launcher.close()
    publish(new_tree, out, ctx["key_file"], "2.0")
    shutil.copy(game / "tidal" / "big.pck", WORK / "zsync-old.pck")
    nginx.clear_log()
    launcher = Launcher(game, home, ctx["server_config_partial"], ctx["key"])
    launcher.call("check_updates", {"mode": "normal"})
    t0 = time.monotonic()
    launcher.call("start_update")
    t_launcher = time.monotonic() - t0
    launcher.close()
    sent = nginx.bytes_sent("/partial/files/")
    assert (game / "tidal" / "big.pck").read_bytes() == bytes(data)

    zdir = out / "files" / "tidal"
    run(["zsyncmake", "-o", zdir / "big.pck.zsync", "-u", "big.pck", zdir / "big.pck"],
        stdout=subprocess.DEVNULL, cwd=zdir)
    zout = fresh_dir(WORK / "zsync-out")
    t0 = time.monotonic()
    run(["zsync", "-q", "-i", WORK / "zsync-old.pck", "-o", zout / "big.pck",
         f"http://127.0.0.1:{PORT}/partial/files/tidal/big.pck.zsync"],
        stdout=subprocess.DEVNULL, cwd=zout)
    t_zsync = time.monotonic() - t0
    return sent, t_launcher, t_zsync


def stalled_server():
    """A server that sends headers and 1 KiB of every body, then goes silent."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    held = []

    def serve():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            conn.recv(65536)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n" + b"x" * 1024)
            held.append(conn)

    threading.Thread(target=serve, daemon=True).start()
    return srv, srv.getsockname()[1]


def bench_cancel(ctx):
    """Seconds from cancel_update to the run's answer while the connection delivers nothing."""
    srv, port = stalled_server()
    tree = fresh_dir(WORK / "cancel-tree")
    write_random(tree / "tidal" / "a.pck", 10 * MIB, random.Random(3))
    out = WORK / "www" / "cancel"
    if out.exists():
        shutil.rmtree(out)
    # The manifest comes from nginx; its file base is the stalled server.
    run([PUBLISH, "build", tree, out, "--key", ctx["key_file"], "--version", "1.0",
         "--generated", "2026-12-01T10:00:00Z", "--base-url", f"http://127.0.0.1:{port}/files"],
        stdout=subprocess.DEVNULL)
    game = fresh_dir(WORK / "game-cancel")
    launcher = Launcher(game, fresh_dir(WORK / "home-cancel"), ctx["server_config_cancel"],
                        ctx["key"])
    launcher.call("check_updates", {"mode": "normal"})
    run_id = launcher.send("start_update")
    time.sleep(1.5)
    t0 = time.monotonic()
    launcher.call("cancel_update")
    answer = launcher.wait(run_id, 120)
    latency = time.monotonic() - t0
    launcher.close()
    srv.close()
    return latency, answer.get("err")


def bench_limit(ctx):
    """update.speedLimit 100 KiB/s with three parallel files: the rate after the first second."""
    tree = fresh_dir(WORK / "limit-tree")
    rng = random.Random(4)
    for name in ("a", "b", "c"):
        write_random(tree / "tidal" / f"{name}.pck", 600 * 1024, rng)
    out = WORK / "www" / "limit"
    publish(tree, out, ctx["key_file"])
    game = fresh_dir(WORK / "game-limit")
    launcher = Launcher(game, fresh_dir(WORK / "home-limit"), ctx["server_config_limit"],
                        ctx["key"], {"update": {"speedLimit": 100, "concurrency": 3}})
    launcher.call("check_updates", {"mode": "normal"})
    result = launcher.call("start_update")
    launcher.close()
    seconds = result["elapsedMs"] / 1000
    total = 3 * 600 * 1024
    # The limiter lets one second's worth through at once; the rest flows at the limit.
    return (total - 102400) / seconds, total / seconds, seconds


def server_config(path, manifest_url):
    members = {k: "" for k in ("manifestUrl", "contentUrl", "siteUrl", "registerUrl", "authUrl")}
    members.update({"allowHttpAuth": False, "headers": [], "routes": [],
                    "manifestUrl": manifest_url})
    path.write_text(json.dumps(members, indent=2))
    return path


def print_download(ctx, total, gib, rows):
    print(f"Tree: {len(ctx['files'])} files, {total / MIB:.0f} MiB ({gib:.2f} GiB), "
          f"nginx on loopback, {os.cpu_count()} cores.\n")
    print("| download of the whole file list | wall s | CPU s | CPU s per GiB |")
    print("|---|---|---|---|")
    for name, wall, cpu, transfer in rows:
        extra = f" (run itself {transfer:.2f} s)" if transfer else ""
        print(f"| {name} | {wall:.2f}{extra} | {cpu:.1f} | {cpu / gib:.2f} |")
    bare = next(wall for name, wall, _, _ in rows if name.startswith("curl") and "alone" in name)
    print(f"\nLauncher against the bare curl download: {rows[0][1] / bare:.2f}x")


def main():
    for tool in (LAUNCHER, PUBLISH):
        if not tool.exists():
            sys.exit(f"{tool} is missing: run bench/update_run.sh")
    WORK.mkdir(parents=True, exist_ok=True)
    www = WORK / "www"
    www.mkdir(exist_ok=True)
    key_file = WORK / "keys" / "private.key"
    if key_file.exists():
        key_file.unlink()
    key_file.parent.mkdir(parents=True, exist_ok=True)
    key = subprocess.run([str(PUBLISH), "keygen", str(key_file)], check=True,
                         capture_output=True, text=True).stdout.strip()

    tree = WORK / "tree"
    marker = WORK / f"tree-{TREE_MIB}-{FILES}.done"
    if not marker.exists():
        fresh_dir(tree)
        make_tree(tree)
        marker.write_text("")
    main_out = www / "main"
    publish(tree, main_out, key_file)

    resume_tree = fresh_dir(WORK / "resume-tree")
    write_random(resume_tree / "tidal" / "resume.pck", 256 * MIB, random.Random(9))
    publish(resume_tree, www / "resume", key_file)

    url = f"http://127.0.0.1:{PORT}"
    ctx = {"key": key, "key_file": key_file, "base": f"{url}/main/files",
           "files": manifest_files(main_out),
           "resume_file": manifest_files(www / "resume")[0]}
    for name in ("", "_resume", "_partial", "_cancel", "_limit"):
        sub = {"": "main"}.get(name, name[1:])
        ctx["server_config" + name] = server_config(WORK / f"server{name}.json",
                                                    f"{url}/{sub}/manifest.json")
    nginx = Nginx(www, fresh_dir(WORK / "nginx"))
    ctx["nginx"] = nginx
    only_download = os.environ.get("DOWNLOAD_ONLY") == "1"
    try:
        total, gib, rows = bench_full(ctx)
        if only_download:
            print_download(ctx, total, gib, rows)
            return
        kept, resent, resume_size = bench_resume(ctx)
        sent, t_partial, t_zsync = bench_partial(ctx)
        latency, cancel_err = bench_cancel(ctx)
        limited, overall, limit_seconds = bench_limit(ctx)
    finally:
        nginx.stop()

    print_download(ctx, total, gib, rows)
    print()
    print("| other figure | value |")
    print("|---|---|")
    print(f"| resume after a kill at {kept / MIB:.0f} of {resume_size / MIB:.0f} MiB: bytes sent "
          f"on the second run | {resent / MIB:.1f} MiB |")
    print(f"| 256 MiB file, three changed 4 MiB chunks: bytes sent | {sent / MIB:.1f} MiB |")
    print(f"| same change, launcher update run / zsync | {t_partial:.2f} s / {t_zsync:.2f} s "
          f"({t_zsync / max(t_partial, 1e-9):.1f}x) |")
    print(f"| cancel latency on a stalled connection | {latency * 1000:.0f} ms ({cancel_err}) |")
    print(f"| speed limit 100 KiB/s, three files: rate after the burst / overall | "
          f"{limited / 1024:.1f} / {overall / 1024:.1f} KiB/s over {limit_seconds:.1f} s |")


if __name__ == "__main__":
    main()
