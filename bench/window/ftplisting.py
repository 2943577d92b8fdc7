#!/usr/bin/python3
"""A server folder of many entries in the real window: memory and stalls.

The test FTP server (tests/filesystems/ftp/ftpserver.py, its scripted
listing mode) lists a file of N lines shaped as a server lists files; the
program is started on a private display (winbench.Desktop), FTP Connect is
opened from its toolbar and filled in through the keyboard, and Return on
Connect starts the clock. Then, from outside:

- the window's answers are timed the whole time until the panel shows N
  rows and the ".." row (or, for a listing past the entry cap, until the
  window says the listing is too long): the longest silence is the stall;
- /proc/<pid>/status is read every 20 ms: resident memory before Connect,
  the high-water mark during the listing, and what stays 3 s after it shows.

Per row = (held - before) / N, the figure to set beside a local folder's.
Rounds run in fresh processes; median and range are printed with the load.

    bench/window/ftplisting.py --build build --lines 500000 --rounds 3
    bench/window/ftplisting.py --build build --lines 1000000 --rounds 1
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winbench as wb  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tests/filesystems/ftp/ftpserver.py")
MAX_ENTRIES = 500_000


def make_listing(path, n):
    """n lines as a UNIX server lists a folder of files, names varied."""
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(b"total %d\r\n" % n)
        buf = []
        for i in range(n):
            name = (f"IMG_{i:07d}.jpg" if i % 3 == 0 else f"report {i}.pdf" if i % 3 == 1 else f"notes-{i}.txt")
            buf.append(b"-rw-r--r--    1 ftp      ftp      %8d Jan 0%d  2024 %s\r\n"
                       % (1000 + i % 100000, 1 + i % 9, name.encode()))
            if len(buf) >= 10000:
                f.write(b"".join(buf))
                buf = []
        f.write(b"".join(buf))
    os.rename(tmp, path)


class Memory:
    """Reads VmRSS and VmHWM of a process every 20 ms on a thread."""

    def __init__(self, pid):
        self.pid = pid
        self.rss = 0
        self.peak_rss = 0
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def read(self):
        out = {}
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(("VmRSS:", "VmHWM:")):
                    k, v = line.split(":")
                    out[k] = int(v.split()[0]) * 1024
        return out

    def _run(self):
        while self.running:
            try:
                r = self.read()["VmRSS"]
            except (OSError, KeyError):
                return
            self.rss = r
            self.peak_rss = max(self.peak_rss, r)
            time.sleep(0.02)

    def reset_peak(self):
        self.peak_rss = self.rss

    def stop(self):
        self.running = False
        self.thread.join()


def wait(win, pred, timeout, fresh=False):
    """The window's wait: when it held, the longest silence (wall) and the
    most processor time the main thread used between two answers."""
    got = win.wait(pred, timeout, fresh=fresh)
    return got.done, got.stall, got.cpu_stall


def fresh_home(home):
    shutil.rmtree(home, ignore_errors=True)
    for d in (".config/paneflux", ".local/share", ".cache", "Documents"):
        os.makedirs(os.path.join(home, d))
    import json
    tab = {"TabTitle": "home", "IsLocked": False, "RepresentedObject": home, "ListMode": 1, "Sizes": {},
           "SelectorName": "displayLocation:"}
    with open(os.path.join(home, ".config/paneflux/Paneflux.json"), "w") as f:
        json.dump({"LeftTabs": [tab, 0], "RightTabs": [tab, 0]}, f)


def one_round(app, listing, n, shots, rnd, perf=None):
    server = subprocess.Popen([sys.executable, SERVER, "--raw", "listing", "--listing", listing],
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    port = int(server.stdout.readline().split()[1])
    home = f"/tmp/paneflux-bench-ftplisting/home"
    fresh_home(home)
    try:
        with wb.Desktop(home) as desk:
            win, _, _ = desk.launch([app], ready=lambda w: len(w.table_rows()) >= 2, timeout=120)
            time.sleep(1.5)
            mem = Memory(win.proc.pid)
            dialog = wb.fill_ftp_connect(desk, win, port, "bench", "pw")
            before = mem.read()
            mem.reset_peak()
            connect = win.button("Connect", under=dialog)
            profiler = None
            if perf:
                # The main thread only, with its call stacks.
                profiler = subprocess.Popen(["perf", "record", "-q", "-F", "1000", "--call-graph", "dwarf,32768",
                                             "-t", str(win.proc.pid), "-o", f"{perf}-{rnd}.data"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1)
            t0 = desk.click(connect)
            if n > MAX_ENTRIES:
                # Only windows other than the main one and the protocol log
                # are read through (walking the main window would be the
                # harness's time, counted as the window's silence).
                known = {"Protocol Log"}
                main = win.frames()[0]

                def refused(w):
                    for f in w.frames():
                        if f.get_name() not in known and f != main:
                            if w.shows("too long", under=f):
                                return True
                    return False
                done, stall, cpu_stall = wait(win, refused, 900, fresh=True)
            else:
                done, stall, cpu_stall = wait(win, lambda w: any(r >= n + 1 for r in w.table_rows()), 900)
            shown_at = done - t0
            if profiler:
                profiler.send_signal(2)
                profiler.wait()
            if shots:
                desk.shot(os.path.join(shots, f"ftplisting-{n}-{rnd}.png"))
            time.sleep(3)
            after = mem.read()
            mem.stop()
            if os.environ.get("PF_BENCH_MALLOC_STATS"):
                # The heaps' own account (in use against taken from the
                # system) on the program's standard error.
                subprocess.run(["gdb", "-p", str(win.proc.pid), "-batch", "-ex", "call (void)malloc_stats()"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.5)
                with open(os.path.join(desk.state, os.path.basename(app) + ".log"), errors="replace") as f:
                    print("".join(f.readlines()[-60:]), flush=True)
            # The window still answers and still shows them after the wait.
            rows = max(win.table_rows()) if n <= MAX_ENTRIES else None
            desk.quit(win)
            return dict(seconds=shown_at, stall=stall, cpu_stall=cpu_stall, before=before["VmRSS"], hwm=after["VmHWM"],
                        peak=mem.peak_rss, held=after["VmRSS"], rows=rows)
    finally:
        server.terminate()
        server.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--lines", type=int, default=500_000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--app", help="the program (default BUILD/paneflux)")
    ap.add_argument("--shots")
    ap.add_argument("--perf", help="perf record the program during each listing into PREFIX-<round>.data")
    a = ap.parse_args()
    app = os.path.abspath(a.app or os.path.join(a.build, "paneflux"))
    data = "/tmp/paneflux-bench-ftplisting"
    os.makedirs(data, exist_ok=True)
    listing = os.path.join(data, f"listing-{a.lines}")
    make_listing(listing, a.lines)
    if a.shots:
        os.makedirs(a.shots, exist_ok=True)
    print(f"{a.lines} lines ({os.path.getsize(listing) / 1e6:.1f} MB), load {wb.loadavg():.1f}", flush=True)
    res = []
    for rnd in range(a.rounds):
        r = one_round(app, listing, a.lines, a.shots, rnd, a.perf)
        res.append(r)
        mib = 1 << 20
        print(f"round {rnd + 1}: shown in {r['seconds']:.2f} s, longest stall {r['stall'] * 1000:.0f} ms "
              f"(main thread's own time in a gap at most {r['cpu_stall'] * 1000:.0f} ms), "
              f"rows {r['rows']}, RSS before {r['before'] / mib:.0f} MiB, high-water {r['hwm'] / mib:.0f} MiB, "
              f"held {r['held'] / mib:.0f} MiB, per row {(r['held'] - r['before']) / a.lines:.0f} B "
              f"(peak over before {(r['hwm'] - r['before']) / a.lines:.0f} B); load {wb.loadavg():.1f}", flush=True)

    def line(key, scale, unit):
        v = [r[key] * scale for r in res]
        return f"{key} median {statistics.median(v):.2f} {unit} (range {min(v):.2f}-{max(v):.2f})"
    per_row = [(r["held"] - r["before"]) / a.lines for r in res]
    print(line("seconds", 1, "s") + "; " + line("stall", 1000, "ms") + "; " + line("cpu_stall", 1000, "ms") + "; " + line("hwm", 1 / (1 << 20), "MiB")
          + "; " + line("held", 1 / (1 << 20), "MiB")
          + f"; per row median {statistics.median(per_row):.0f} B (range {min(per_row):.0f}-{max(per_row):.0f}),"
          f" {len(res)} rounds, load {wb.loadavg():.1f}")


if __name__ == "__main__":
    main()
