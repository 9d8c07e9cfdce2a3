#!/usr/bin/env python3
"""The course of resident memory over one run of a command.

    bench/rss_course.py [--every MS] [--step MS] -- COMMAND [ARGS...]

Starts COMMAND (its output is discarded), reads VmRSS of /proc/PID/status every MS milliseconds
(default 2) until it ends, and prints the peak (VmHWM as last read), the time it was reached and
the largest RSS seen in each STEP milliseconds (default 50). Used for the memory figures of the
normal check in bench/README.md: where the peaks of a check lie, and what is held at each.
"""

import argparse
import subprocess
import sys
import time


def read_status(pid):
    rss = hwm = None
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("VmHWM:"):
                    hwm = int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return rss, hwm


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--every", type=float, default=2.0)
    parser.add_argument("--step", type=float, default=50.0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    samples = []
    peak_kib = 0
    while proc.poll() is None:
        rss, hwm = read_status(proc.pid)
        now = (time.monotonic() - start) * 1000
        if rss is not None:
            samples.append((now, rss))
        if hwm is not None:
            peak_kib = max(peak_kib, hwm)
        time.sleep(args.every / 1000)
    end = (time.monotonic() - start) * 1000
    if not samples:
        print("no samples (the command ended at once)", file=sys.stderr)
        return 1
    at_peak = max(samples, key=lambda s: s[1])
    print(f"exit {proc.returncode}, {end:.0f} ms, peak {peak_kib / 1024:.1f} MiB (VmHWM), "
          f"highest sample {at_peak[1] / 1024:.1f} MiB at {at_peak[0]:.0f} ms")
    step_max = {}
    for t, rss in samples:
        k = int(t // args.step)
        step_max[k] = max(step_max.get(k, 0), rss)
    for k in sorted(step_max):
        print(f"{k * args.step:6.0f} ms  {step_max[k] / 1024:6.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
