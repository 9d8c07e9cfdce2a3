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
    """(VmRSS, VmHWM, RssAnon, RssFile) in KiB; None where the process is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile"):
                    values[key] = int(rest.split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return (values.get("VmRSS"), values.get("VmHWM"), values.get("RssAnon", 0),
            values.get("RssFile", 0))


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
        rss, hwm, anon, mapped = read_status(proc.pid)
        now = (time.monotonic() - start) * 1000
        if rss is not None:
            samples.append((now, rss, anon, mapped))
        if hwm is not None:
            peak_kib = max(peak_kib, hwm)
        time.sleep(args.every / 1000)
    end = (time.monotonic() - start) * 1000
    if not samples:
        print("no samples (the command ended at once)", file=sys.stderr)
        return 1
    at_peak = max(samples, key=lambda s: s[1])
    print(f"exit {proc.returncode}, {end:.0f} ms, peak {peak_kib / 1024:.1f} MiB (VmHWM), "
          f"highest sample {at_peak[1] / 1024:.1f} MiB at {at_peak[0]:.0f} ms "
          f"({at_peak[2] / 1024:.1f} MiB anonymous, {at_peak[3] / 1024:.1f} MiB of files)")
    step_max = {}
    for sample in samples:
        k = int(sample[0] // args.step)
        if k not in step_max or sample[1] > step_max[k][1]:
            step_max[k] = sample
    print("  time       RSS  anonymous  files")
    for k in sorted(step_max):
        _, rss, anon, mapped = step_max[k]
        print(f"{k * args.step:6.0f} ms {rss / 1024:6.1f} MiB {anon / 1024:6.1f} MiB "
              f"{mapped / 1024:5.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
