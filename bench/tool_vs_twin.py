#!/usr/bin/env python3
"""treebrace-json against its RapidJSON twin, each as a whole process.

Usage: bench/tool_vs_twin.py BUILD_DIR [--runs N] FILE...

For every file and layout (compact, tabbed) the two programs run in turn N times (which goes first
alternates), each writing the document to a file under /tmp from its standard output:
    treebrace-json --layout=LAYOUT FILE > out
    rapidjson-twin LAYOUT FILE > out
Reported per program: the median wall time (measured here), the median processor time (user +
system, from wait4) and the median peak resident set (/usr/bin/time's %M), and
the ratios twin / ours (above 1: we are faster). The float texts of the two differ by design, so the
outputs are not compared.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd, out_path, time_path):
    # /usr/bin/time reports the program's own peak: a child forked from this interpreter would count
    # the interpreter's pages until its exec.
    # The processor time comes from wait4 (microseconds; it includes the program, which /usr/bin/time
    # waits for, and the few instructions of /usr/bin/time itself).
    with open(out_path, "wb") as out, open(os.devnull, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", time_path] + cmd, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(cmd)} failed")
    with open(time_path) as f:
        peak_kb = f.read().split()[-1]
    return wall, usage.ru_utime + usage.ru_stime, int(peak_kb) * 1024, os.path.getsize(out_path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--twin", help="the rapidjson-twin executable (default: BUILD_DIR/bench/rapidjson-twin)")
    args = parser.parse_args()
    tool = os.path.join(args.build_dir, "treebrace-json")
    twin = args.twin or os.path.join(args.build_dir, "bench", "rapidjson-twin")
    out_dir = tempfile.mkdtemp(prefix="tool-vs-twin-")
    out_path = os.path.join(out_dir, "out.json")
    time_path = os.path.join(out_dir, "time.txt")
    print("| File | Layout | ours wall | twin wall | ratio wall | ours cpu | twin cpu | ratio cpu "
          "| ours peak | twin peak | peak / file (ours, twin) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    try:
        for path in args.files:
            size = os.path.getsize(path)
            for layout in ("compact", "tabbed"):
                ours, theirs = [], []
                for i in range(args.runs):
                    order = [("ours", [tool, f"--layout={layout}", path]), ("twin", [twin, layout, path])]
                    if i % 2:
                        order.reverse()
                    for who, cmd in order:
                        (ours if who == "ours" else theirs).append(run(cmd, out_path, time_path))
                med = lambda rows, k: statistics.median(r[k] for r in rows)
                ow, tw = med(ours, 0), med(theirs, 0)
                oc, tc = med(ours, 1), med(theirs, 1)
                om, tm = med(ours, 2), med(theirs, 2)
                print(f"| {os.path.basename(path)} | {layout} | {ow*1000:.1f} ms | {tw*1000:.1f} ms | {tw/ow:.2f} "
                      f"| {oc*1000:.1f} ms | {tc*1000:.1f} ms | {tc/oc if oc else float('nan'):.2f} "
                      f"| {om/1e6:.1f} MB | {tm/1e6:.1f} MB | {om/size:.2f}, {tm/size:.2f} |", flush=True)
    finally:
        for leftover in (out_path, time_path):
            if os.path.exists(leftover):
                os.remove(leftover)
        os.rmdir(out_dir)


if __name__ == "__main__":
    main()
