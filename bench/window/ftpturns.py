#!/usr/bin/python3
"""Two panels on one server session: the window while one lists a big folder
and the other opens a small one.

A private vsftpd on loopback (anonymous, read-only) serves a folder made
under /tmp/paneflux-bench-ftpturns: pub/big holds N empty files named as
users name them, pub/small a few. vsftpd's anon_max_rate throttles its data
connections, so the big listing takes seconds (about 65 bytes a name: 60,000
names at 1,000,000 bytes/s is about 4 s).

Each round starts the program afresh on a private display (winbench.Desktop)
with a private HOME, both panels on it, and connects the left panel through
FTP Connect (anonymous). Then, from outside, as a user does it:

- ours: Go > "Show This Folder in the Other Panel" puts the right panel on
  the same session's folder (the harness clicks the menu item; the program's
  control connections to the server are counted before and after);
  reference: the right panel stays on the local home folder, which holds a
  folder "small" of the same names as pub/small;
- the left panel goes to pub/big (Go to Folder, Return starts the clock);
  --gap seconds later (1 s) Tab, and the right panel goes to pub/small
  (ours) or to the local "small" (reference), through Go to Folder too;
- the clock runs until the left panel shows N + 1 rows and the right one
  the small folder's rows (".." included): the longest time the main window
  left a ping unanswered in that time (window_stall_probe) is the stall.

The panels' row counts are read through the accessibility interface every
50 ms while timed (each read is a question the main thread answers); the Go
to the Folder window is waited for in the window manager's list, which asks
the program nothing. Rounds alternate which kind goes first.

    bench/window/ftpturns.py --build build --rounds 3
    bench/window/ftpturns.py --build build --rounds 1 --names 5000 --shots /tmp/ftpturns-shots

Without BUILD/bench/window_stall_probe (a build without PF_BUILD_BENCH), the
probe is compiled once from bench/window/stall_probe.cpp into the data folder.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winbench as wb  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = "/tmp/paneflux-bench-ftpturns"
ROOT = os.path.join(DATA, "root")          # the server's folder (its anonymous root)
HOME = os.path.join(DATA, "home")
UP_ROW = 1                                 # the ".." row
SMALL = ["README.md", "photo 1.jpg", "photo 2.jpg", "Budget 2024.xlsx", "notes.txt", "IMG_0001.JPG",
         "Übersicht.pdf", "song - live.mp3", "archive.tar.gz", "draft (copy).docx", "index.html", "todo"]
DUPLICATE = "Show This Folder in the Other Panel"
GO_TITLE = "Go to the Folder:"
TARGET = 0.100


def user_name(i):
    """The i-th of the big folder's names: the shapes of a camera's,
    a download folder's and a music folder's names, all different."""
    k = i % 8
    if k == 0:
        return f"IMG_{20240101 + i % 28}_{i:06d}.jpg"
    if k == 1:
        return f"Report {i} (final).pdf"
    if k == 2:
        return f"notes-{i}.txt"
    if k == 3:
        return f"Screenshot 2024-{1 + i % 12:02d}-{1 + i % 28:02d} at {i % 24:02d}.{i % 60:02d}.{i:05d}.png"
    if k == 4:
        return f"DSC{i:06d}.NEF"
    if k == 5:
        return f"Übersicht Q{1 + i % 4} {i}.xlsx"
    if k == 6:
        return f"{i:05d} - Track {i % 20 + 1}.mp3"
    return f"invoice_{i}_copy.PDF"


def make_tree(n):
    """ROOT/pub/big (n files), ROOT/pub/small; made again only when n changed."""
    big = os.path.join(ROOT, "pub", "big")
    mark = os.path.join(DATA, f"made-{n}")
    if not os.path.exists(mark):
        shutil.rmtree(ROOT, ignore_errors=True)
        for f in os.listdir(DATA):
            if f.startswith("made-"):
                os.unlink(os.path.join(DATA, f))
        os.makedirs(big)
        for i in range(n):
            open(os.path.join(big, user_name(i)), "wb").close()
        small = os.path.join(ROOT, "pub", "small")
        os.makedirs(small)
        for name in SMALL:
            open(os.path.join(small, name), "wb").close()
        open(mark, "wb").close()
    names = os.listdir(big)
    if len(names) != n:
        raise RuntimeError(f"{big} holds {len(names)} names, not {n}")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Vsftpd:
    """A private vsftpd on loopback: anonymous, read-only, its data
    connections throttled to rate bytes/s. It runs as the launching user
    and does not change its root: the server's paths are ROOT's own, and a
    session starts in ROOT."""

    def __init__(self, rate):
        self.dir = os.path.join(DATA, "vsftpd")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(os.path.join(self.dir, "empty"))
        self.port = free_port()
        conf = os.path.join(self.dir, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write(f"""listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port={self.port}
anonymous_enable=YES
local_enable=NO
write_enable=NO
no_anon_password=YES
anon_root={ROOT}
allow_writeable_chroot=YES
run_as_launching_user=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
pasv_enable=YES
port_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
xferlog_enable=NO
syslog_enable=NO
use_localtime=YES
hide_ids=NO
secure_chroot_dir={self.dir}/empty
anon_max_rate={rate}
""")
        self.proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "log"), "wb"))
        deadline = time.monotonic() + 10
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=2) as s:
                    if s.recv(64).startswith(b"220"):
                        return
            except OSError:
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("vsftpd did not start (see " + os.path.join(self.dir, "log") + ")")
            time.sleep(0.1)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def clients(port):
    """Established connections to the server's control port (the clients' ends)."""
    n = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "01" and int(fields[2].rsplit(":", 1)[1], 16) == port:
                        n += 1
        except OSError:
            continue
    return n


def stall_probe(build):
    """BUILD/bench/window_stall_probe, or one compiled from its source."""
    built = os.path.join(build, "bench", "window_stall_probe")
    if os.path.exists(built):
        return built
    src = os.path.join(HERE, "stall_probe.cpp")
    out = os.path.join(DATA, "window_stall_probe")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(src):
        subprocess.run(["nice", "-n", "19", "c++", "-std=c++20", "-O2", src, "-o", out, "-lxcb"], check=True)
    return out


def fresh_home(home):
    """First-start settings with both panels on home and no protocol log
    window at login (it would take the keyboard from the main window); home
    holds "small", the local folder of pub/small's names."""
    shutil.rmtree(home, ignore_errors=True)
    for d in (".config/paneflux", ".local/share", ".cache", "Documents", "small"):
        os.makedirs(os.path.join(home, d))
    for name in SMALL:
        open(os.path.join(home, "small", name), "wb").close()
    tab = {"TabTitle": "home", "IsLocked": False, "RepresentedObject": home, "ListMode": 1, "Sizes": {},
           "SelectorName": "displayLocation:"}
    with open(os.path.join(home, ".config/paneflux/Paneflux.json"), "w") as f:
        json.dump({"LeftTabs": [tab, 0], "RightTabs": [tab, 0], "PanefluxShowsLogOnLogin": 0}, f)


def shows_row(win, side, name, limit=20):
    """Whether one of the first rows of the side-th panel shows name (in its
    first columns). Asked off the clock: the tables are looked up afresh."""
    Atspi = wb._atspi()
    try:
        win._panels = None
        table = win.panels()[side]
        rows = min(win.table_rows(table), limit)
        cols = min(Atspi.Table.get_n_columns(table), 3)
    except Exception:
        return False
    for r in range(rows):
        for c in range(cols):
            try:
                if win.cell_text(table, r, c) == name:
                    return True
            except Exception:
                continue
    return False


def sides(win):
    """The main window's two panels' tables as (index of the left one, index
    of the right one) in win.panels(), by where they are on the screen, and
    their extents. The panels are the tables of several columns (the
    sidebar of devices and places has one)."""
    Atspi = wb._atspi()
    win._panels = None
    tables = win.panels()
    found = []
    for i, t in enumerate(tables):
        e = t.get_extents(Atspi.CoordType.SCREEN)
        if e.width > 0 and e.height > 0 and Atspi.Table.get_n_columns(t) >= 3:
            found.append((e.x, i, e))
    if len(found) != 2:
        raise RuntimeError(f"the window shows {len(found)} tables of several columns, not two panels")
    found.sort()
    return found[0][1], found[-1][1], found[0][2], found[-1][2]


def click_at(desk, e, where=0.85):
    """A click on a panel's own area below its rows (it gets the focus, no row is hit)."""
    return desk.xt.click(e.x + e.width // 2, e.y + int(e.height * where))


def wait_title(desk, win, title, present, timeout=60):
    """Waits until a window of the program with this title is (or is no
    longer) in the window manager's list: the program is asked nothing."""
    t0 = time.monotonic()
    while (title in win.x_titles()) != present:
        if win.proc.poll() is not None:
            raise RuntimeError(f"the program ended while waiting for {title!r}")
        if time.monotonic() - t0 > timeout:
            raise wb.Timeout(f"{title!r} {'not shown' if present else 'still shown'} after {timeout} s")
        time.sleep(0.01)


def open_go(desk, win, rec, panel=None, tries=3, wait=5):
    """Ctrl+Shift+G until the Go to the Folder window shows (a click on the
    panel first, when given). A press that shows nothing is noted in rec
    with where the keyboard went, and Escape is pressed before the next."""
    for n in range(1, tries + 1):
        if panel is not None:
            click_at(desk, panel)
            time.sleep(0.3)
        desk.key("ctrl+shift+g")
        try:
            wait_title(desk, win, GO_TITLE, True, timeout=wait)
            return
        except wb.Timeout:
            lost = f"Ctrl+Shift+G showed no {GO_TITLE!r} window ({focus(desk, win)})"
            if n == tries:
                raise wb.Timeout(f"{lost}, {n} presses")
            rec.setdefault("keys_lost", []).append(lost)
            desk.key("Escape")
            time.sleep(0.3)


def focus(desk, win):
    """Where the keyboard goes: the active window (window manager) and the
    program's focused element (accessibility)."""
    Atspi = wb._atspi()
    xt = desk.xt
    xt._setup_properties()
    root = xt.x11.XDefaultRootWindow(xt.dpy)
    active = (xt._property(root, "_NET_ACTIVE_WINDOW", "WINDOW") or [None])[0]
    titles = {w: t for w, _, t in xt.client_windows()}
    found = []

    def walk(acc, depth):
        try:
            if acc.get_state_set().contains(Atspi.StateType.FOCUSED):
                found.append(f"{acc.get_role_name()} {acc.get_name()!r}")
            if depth < 30:
                for i in range(acc.get_child_count()):
                    c = acc.get_child_at_index(i)
                    if c is not None and c.get_role() not in (Atspi.Role.TABLE_CELL, Atspi.Role.LIST_ITEM):
                        walk(c, depth + 1)
        except Exception:
            pass
    win.fresh()
    walk(win.acc, 0)
    return f"active window {titles.get(active, active)!r}, focused: {', '.join(found) or 'nothing'}"


def connect(desk, win, port):
    """FTP Connect from the toolbar, anonymous, filled in through the keyboard."""
    # The password empty: the anonymous one.
    dialog = wb.fill_ftp_connect(desk, win, port, "anonymous", "")
    desk.click(win.button("Connect", under=dialog))
    win.wait_frame_gone("FTP Connect", timeout=60)


def menu_item(win, menu, item):
    """The item of the menu bar's menu (found through the accessibility
    interface, which shows menus' items whether open or not)."""
    Atspi = wb._atspi()
    bar = win.find(lambda c: c.get_role() == Atspi.Role.MENU_BAR)
    if bar is None:
        return None
    stack = [(bar, 0)]
    while stack:
        acc, depth = stack.pop()
        try:
            n = acc.get_child_count()
        except Exception:
            continue
        for i in range(n):
            c = acc.get_child_at_index(i)
            if c is None:
                continue
            try:
                name = (c.get_name() or "").replace("&", "")
                role = c.get_role()
            except Exception:
                continue
            if role == Atspi.Role.MENU_ITEM and name == item and depth >= 1:
                return c
            if depth < 3 and (depth == 0 and name == menu or depth > 0):
                stack.append((c, depth + 1))
    return None


def duplicate_panel(desk, win, panel, rec):
    """Go > "Show This Folder in the Other Panel" as a user picks it: a click
    on the panel, Alt+G opens the menu, the item is clicked where it shows.
    Returns how the item was reached."""
    Atspi = wb._atspi()
    item = None
    for attempt in range(3):
        click_at(desk, panel)
        time.sleep(0.5)
        desk.key("alt+g")
        deadline = wb.now() + 3
        while wb.now() < deadline:
            time.sleep(0.2)
            win.fresh()
            item = menu_item(win, "Go", DUPLICATE)
            if item is None:
                continue
            e = item.get_extents(Atspi.CoordType.SCREEN)
            if item.get_state_set().contains(Atspi.StateType.SHOWING) and e.width > 0 and e.height > 0:
                desk.xt.click(e.x + e.width // 2, e.y + e.height // 2)
                return "Alt+G, click on the item" + (f" (Alt+G pressed {attempt + 1} times, Escape between)"
                                                     if attempt else "")
        rec.setdefault("keys_lost", []).append(f"Alt+G opened no menu ({focus(desk, win)})")
        desk.key("Escape")
        time.sleep(0.3)
    if item is None:
        raise RuntimeError(f"no {DUPLICATE!r} item in the Go menu")
    # The menu never opened: the item's action, as a click on it does.
    Atspi.Action.do_action(item, 0)
    return "the item's accessible action (Alt+G opened no menu)"


def one_round(kind, app, probe, port, a, rnd):
    """One fresh start of the program; kind "ours" (right panel on the same
    session) or "ref" (right panel local). The round's record."""
    fresh_home(HOME)
    n_big = a.names + UP_ROW
    n_small = len(SMALL) + UP_ROW
    rec = dict(kind=kind, round=rnd + 1)
    with wb.Desktop(HOME, probe=probe) as desk:
        try:
            win, _, _ = desk.launch([app], ready=lambda w: len(w.table_rows()) >= 2, timeout=120)
            if win.probe is None:
                raise RuntimeError("no stall probe on the main window")
            time.sleep(1.5)
            L, R, eL, eR = sides(win)
            before = clients(port)
            connect(desk, win, port)
            win.wait(lambda w: shows_row(w, L, "pub"), timeout=60, poll=0.1, desc="the server in the left panel")
            rec["clients_connected"] = clients(port) - before
            if kind == "ours":
                rec["how"] = duplicate_panel(desk, win, eL, rec)
                win.wait(lambda w: shows_row(w, R, "pub"), timeout=60, poll=0.1,
                         desc="the server's folder in the right panel")
                rec["clients_after_duplicate"] = clients(port) - before
                right_path = "pub/small"
            else:
                win.wait(lambda w: shows_row(w, R, "small"), timeout=60, poll=0.1, desc="home in the right panel")
                right_path = "small"
            time.sleep(0.5)
            # The left panel's Go to Folder, filled in off the clock.
            open_go(desk, win, rec, eL)
            time.sleep(0.3)
            desk.type("pub/big")
            time.sleep(0.3)
            load0 = wb.loadavg()
            win.probe.mark()
            t0 = desk.key("Return")
            wait_title(desk, win, GO_TITLE, False)
            time.sleep(max(0.0, t0 + a.gap - wb.now()))
            desk.key("Tab")
            time.sleep(0.1)
            open_go(desk, win, rec, None, tries=1, wait=30)
            desk.type(right_path)
            t1 = desk.key("Return")
            done_left = done_right = None
            rows = [0, 0]
            while done_left is None or done_right is None:
                try:
                    counts = win.table_rows()
                    rows = [counts[L], counts[R]]
                except Exception:
                    win._panels = None
                t = wb.now()
                if done_left is None and rows[0] == n_big:
                    done_left = t
                if done_right is None and rows[1] == n_small:
                    done_right = t
                if win.proc.poll() is not None:
                    raise RuntimeError(f"the program ended (status {win.proc.returncode}) while the panels "
                                       f"listed: rows left {rows[0]}, right {rows[1]}")
                if t - t0 > a.timeout:
                    raise wb.Timeout(f"after {a.timeout} s the left panel shows {rows[0]} rows (of {n_big}), "
                                     f"the right {rows[1]} (of {n_small})")
                time.sleep(0.05)
            rec["stall"] = win.probe.read()
            rec.update(left=done_left - t0, right=done_right - t1, right_from_start=done_right - t0, load=load0,
                       clients_end=clients(port) - before)
            # Still there a moment later: both panels ended on the folder asked.
            time.sleep(0.5)
            win._panels = None
            counts = win.table_rows()
            rec["rows"] = (counts[L], counts[R])
            rec["ok"] = rec["rows"] == (n_big, n_small)
        except Exception as e:
            rec["error"] = str(e)
        if a.shots:
            rec["shot"] = desk.shot(os.path.join(a.shots, f"ftpturns-{kind}-{rnd + 1}.png"))
        try:
            desk.quit(win)
        except Exception:
            pass
    return rec


def child_round(kind, rnd, port, probe, a):
    """One round in a harness process of its own; its record."""
    argv = [sys.executable, os.path.abspath(__file__), "--build", a.build, "--names", str(a.names),
            "--gap", str(a.gap), "--timeout", str(a.timeout), "--one", kind, str(rnd), str(port), probe]
    if a.app:
        argv += ["--app", a.app]
    if a.shots:
        argv += ["--shots", a.shots]
    r = subprocess.run(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    for line in r.stdout.decode(errors="replace").splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[len("RESULT "):])
    return dict(kind=kind, round=rnd + 1, error=f"the round's harness ended ({r.returncode}) without a result")


def show(rec):
    if "error" in rec:
        return f"round {rec['round']} {rec['kind']}: FAILED: {rec['error']}" + (
            f" (screenshot {rec['shot']})" if "shot" in rec else "") + "".join(
            f"\n    keys lost before the clock: {lost}; Escape, then again" for lost in rec.get("keys_lost", []))
    extra = ""
    if rec["kind"] == "ours":
        extra += (f"; right panel by {rec['how']}; the program's control connections: {rec['clients_connected']} "
                  f"after Connect, {rec['clients_after_duplicate']} with both panels on the server, "
                  f"{rec['clients_end']} at the end")
    return (f"round {rec['round']} {rec['kind']:4}: longest stall {rec['stall'] * 1000:.0f} ms; left shown "
            f"{rec['left']:.2f} s after its Return, right {rec['right']:.2f} s after its own "
            f"({rec['right_from_start']:.2f} s after the left's); rows left/right "
            f"{rec['rows'][0]}/{rec['rows'][1]} ({'the folders asked' if rec['ok'] else 'NOT the folders asked'})"
            f"; load {rec['load']:.1f}" + extra + "".join(
                f"\n    keys lost before the clock: {lost}; Escape, then again" for lost in rec.get("keys_lost", [])))


def main():
    ap = argparse.ArgumentParser(description="The window's longest stall while one panel lists a big server folder "
                                             "and the other opens a small folder of the same session.")
    ap.add_argument("--build", default="build")
    ap.add_argument("--app", help="the program (default BUILD/paneflux)")
    ap.add_argument("--probe", help="window_stall_probe (default BUILD/bench/window_stall_probe, else compiled)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--rate", type=int, default=1_000_000, help="the server's data rate, bytes/s")
    ap.add_argument("--names", type=int, default=60_000, help="files in pub/big")
    ap.add_argument("--gap", type=float, default=1.0, help="seconds from the left panel's Return to the right's start")
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--shots", help="a screenshot at the end of each round into this folder")
    ap.add_argument("--one", nargs=4, metavar=("KIND", "ROUND", "PORT", "PROBE"), help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.one:
        # One round in this process: the accessibility library stays on the
        # buses of the first display it meets.
        kind, rnd, port, probe = a.one
        rec = one_round(kind, os.path.abspath(a.app or os.path.join(a.build, "paneflux")), probe, int(port), a,
                        int(rnd))
        print("RESULT " + json.dumps(rec), flush=True)
        return 0
    app = os.path.abspath(a.app or os.path.join(a.build, "paneflux"))
    if not os.access(app, os.X_OK):
        sys.exit(f"no program at {app} (--build or --app)")
    os.makedirs(DATA, exist_ok=True)
    probe = os.path.abspath(a.probe) if a.probe else stall_probe(os.path.abspath(a.build))
    if a.shots:
        a.shots = os.path.abspath(a.shots)
        os.makedirs(a.shots, exist_ok=True)
    make_tree(a.names)
    server = Vsftpd(a.rate)
    print(f"pub/big: {a.names} names, server at {a.rate} bytes/s, right panel {a.gap:.1f} s after the left; "
          f"load {wb.loadavg():.1f}", flush=True)
    recs = {"ours": [], "ref": []}
    try:
        for rnd in range(a.rounds):
            for kind in (("ours", "ref") if rnd % 2 == 0 else ("ref", "ours")):
                rec = child_round(kind, rnd, server.port, probe, a)
                recs[kind].append(rec)
                print(show(rec), flush=True)
    finally:
        server.close()

    def summary(kind):
        s = [r["stall"] * 1000 for r in recs[kind] if "stall" in r]
        if not s:
            return None, f"{kind}: no round completed"
        return statistics.median(s), (f"{kind} longest stall median {statistics.median(s):.0f} ms "
                                      f"(range {min(s):.0f}-{max(s):.0f}, {len(s)} rounds)")
    mo, lo = summary("ours")
    mr, lr = summary("ref")
    print(lo + "; " + lr, flush=True)
    if mo is not None and mr is not None:
        print(f"ratio ours/reference {mo / mr:.2f}", flush=True)
    stalls = [r["stall"] for r in recs["ours"] if "stall" in r]
    ok = [r.get("ok", False) for k in recs for r in recs[k]]
    met = bool(stalls) and len(stalls) == len(recs["ours"]) and max(stalls) < TARGET
    print(f"target (longest stall under {TARGET * 1000:.0f} ms in every round with both panels on the server): "
          f"{'met' if met else 'NOT met'}; both panels on the folders asked in {sum(ok)} of {len(ok)} runs; "
          f"load now {wb.loadavg():.1f}", flush=True)
    return 0 if all(ok) else 1


if __name__ == "__main__":
    sys.exit(main())
