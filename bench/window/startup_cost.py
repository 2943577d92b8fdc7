#!/usr/bin/python3
"""The start-up's cost as whole processes, without a reader of the window:
the application and the plain Qt window (window_plain_tree) each started on
a private display with a private HOME (both panels on it, first-start
settings), leaving once a list has been painted with the home folder's rows
(PANEFLUX_EXIT_AFTER_ROWS), where each holds still to be read from /proc
(PANEFLUX_HOLD_AFTER_PAINT) and is then ended: its ending is not timed.
Alternated rounds; prints the median and range of processor time (every
thread, user + system), wall time from just before exec to the paint and
page faults, and the load.

    startup_cost.py --build build [--rounds 20] [--perf DIR]

With --perf, one more start of each under `perf record -g` (DIR/ours.data,
DIR/plain.data) for a differential profile.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winbench as wb  # noqa: E402

HOME_ENTRIES = ["Documents", "Downloads", "Music", "Pictures"]


def fresh_settings(home):
    for d in (".config", ".local/share", ".cache"):
        shutil.rmtree(os.path.join(home, d), ignore_errors=True)
        os.makedirs(os.path.join(home, d))
    os.makedirs(os.path.join(home, ".config/paneflux"))
    tab = {"TabTitle": "home", "IsLocked": False, "RepresentedObject": home, "ListMode": 1, "Sizes": {},
           "SelectorName": "displayLocation:"}
    with open(os.path.join(home, ".config/paneflux/Paneflux.json"), "w") as f:
        json.dump({"LeftTabs": [tab, 0], "RightTabs": [tab, 0]}, f)


def _process_seconds(pid):
    """Processor time every thread of a running process has had (user and
    system, nanosecond counts from the scheduler)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9


def _minor_faults(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[7])


def start(argv, env):
    """One start, up to the moment its rows were painted (the process then
    holds still; its ending is not counted): (processor seconds, wall
    seconds, minor page faults)."""
    env = dict(env, PANEFLUX_HOLD_AFTER_PAINT="1")
    t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    try:
        line = p.stdout.readline()
        if not line.startswith(b"painted "):
            raise RuntimeError(f"{argv[0]} ended ({p.wait()}) before its rows were painted")
        # The probe's clock is the monotonic clock time.monotonic() reads.
        wall = int(line.split()[1]) / 1e9 - t0
        # Read once the main thread holds: the other threads' work up to
        # now belongs to the start as well.
        cpu = _process_seconds(p.pid)
        faults = _minor_faults(p.pid)
    finally:
        p.kill()
        p.wait()
    return cpu, wall, faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--perf")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    sides = {"ours": [os.path.join(build, "paneflux")],
             "plain": [os.path.join(build, "bench", "window_plain_tree")]}
    home = tempfile.mkdtemp(prefix="startup-cost-")
    for d in HOME_ENTRIES:
        os.makedirs(os.path.join(home, d))
    try:
        with wb.Desktop(home) as desk:
            env = dict(desk.env)
            # No reader of the window: what a start costs a user without one.
            for k in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
                env.pop(k, None)
            env["PANEFLUX_EXIT_AFTER_ROWS"] = str(len(HOME_ENTRIES))
            got = {k: [] for k in sides}
            load0 = wb.loadavg()
            for i in range(args.rounds):
                for side in (("ours", "plain") if i % 2 == 0 else ("plain", "ours")):
                    fresh_settings(home)
                    got[side].append(start(sides[side], env))
            load1 = wb.loadavg()
            med = {}
            for side, rows in got.items():
                cpu, wall, flt = ([r[j] for r in rows] for j in range(3))
                med[side] = (statistics.median(cpu), statistics.median(wall), statistics.median(flt))
                print(f"{side:5s}: processor {med[side][0] * 1000:.0f} ms [{min(cpu) * 1000:.0f}-{max(cpu) * 1000:.0f}], "
                      f"wall {med[side][1] * 1000:.0f} ms [{min(wall) * 1000:.0f}-{max(wall) * 1000:.0f}], "
                      f"page faults {med[side][2]:.0f} [{min(flt)}-{max(flt)}]")
            print(f"ratio: processor {med['ours'][0] / med['plain'][0]:.2f}, wall {med['ours'][1] / med['plain'][1]:.2f}, "
                  f"page faults {med['ours'][2] / med['plain'][2]:.2f}; load {load0:.1f}->{load1:.1f}, "
                  f"{args.rounds} rounds", flush=True)
            if args.perf:
                os.makedirs(args.perf, exist_ok=True)
                for side, argv in sides.items():
                    fresh_settings(home)
                    subprocess.run(["perf", "record", "-q", "-g", "-o", os.path.join(args.perf, side + ".data"), "--"]
                                   + argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                print(f"profiles: {args.perf}/ours.data, {args.perf}/plain.data")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
