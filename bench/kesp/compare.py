#!/usr/bin/env python3
"""Times each command on the same input (median of N runs) and reports peak memory.
usage: compare.py INPUT_BYTES RUNS NAME=COMMAND ...  (COMMAND is run by sh, output to /dev/null)"""
import os
import statistics
import subprocess
import sys
import time


TIME = "/usr/bin/time"  # reports the command's own peak memory


def run_once(cmd, measure_peak):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        r = subprocess.run(["sh", "-c", "exec " + cmd], stdout=null, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        peak = 0
        if measure_peak and os.path.exists(TIME):
            m = subprocess.run([TIME, "-f", "%M", "sh", "-c", "exec " + cmd], stdout=null,
                               stderr=subprocess.PIPE, text=True)
            peak = int(m.stderr.strip().splitlines()[-1] or 0)
    return elapsed, peak, r.returncode


def main():
    size = int(sys.argv[1])
    runs = int(sys.argv[2])
    rows = []
    for arg in sys.argv[3:]:
        name, _, cmd = arg.partition("=")
        times, peak, code = [], 0, 0
        for i in range(runs):
            t, rss, code = run_once(cmd, i == 0)
            times.append(t)
            peak = max(peak, rss)
        rows.append((name, statistics.median(times), min(times), peak, code))
    base, base_min = rows[0][1], rows[0][2]
    print("%-10s %10s %10s %10s %10s %8s %8s" % (
        "program", "median s", "best s", "MB/s", "peak MiB", "ratio", "best"))
    for name, med, best, peak, code in rows:
        note = "" if code == 0 else "(exit %d)" % code
        print("%-10s %10.3f %10.3f %10.1f %10.1f %8.2f %8.2f %s" % (
            name, med, best, size / med / 1e6, peak / 1024.0, med / base, best / base_min, note))
    print("ratio = time / time of %s (median, and best run; best is steadier on a busy machine)"
          % rows[0][0])


main()
