#!/usr/bin/python3
"""The application's jobs timed from outside, each against the tool a user
would use instead, on the quiet machine and under the standard background
load (one busy process per core). See winbench.py for how.

    run.py --build build-bench [--jobs folder100k,rename10k] [--modes quiet,loaded]
           [--rounds 5] [--data DIR] [--doc docs/performance.md]

Every job prints each round, then the medians, ranges, ratio, the longest
time the window did not answer and the load; --doc writes the table of the
run with the machine it ran on.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winbench as wb  # noqa: E402
import archivejobs  # noqa: E402
import viewerjobs  # noqa: E402

# A panel in a folder shows a ".." row above the folder's entries.
UP_ROW = 1
HOME_ENTRIES = ["Documents", "Downloads", "Music", "Pictures"]


class Context:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.app = os.path.join(self.build, "paneflux")
        self.bare = os.path.join(self.build, "bench", "window_bare_list")
        self.plain = os.path.join(self.build, "bench", "window_plain_tree")
        self.probe = os.path.join(self.build, "bench", "window_stall_probe")
        self.data = os.path.abspath(args.data or os.path.join(self.build, "window-data"))
        self.home = os.path.join(self.data, "home")
        self.rounds = args.rounds
        self.shots = args.shots
        self.perf = args.perf
        self.perf_round = 0
        os.makedirs(self.home, exist_ok=True)
        for d in HOME_ENTRIES:
            os.makedirs(os.path.join(self.home, d), exist_ok=True)

    def profile(self, win, job):
        """With --perf what:DIR, the program's side of every round under perf."""
        if not self.perf:
            import contextlib
            return contextlib.nullcontext()
        what, folder = self.perf.split(":", 1)
        os.makedirs(folder, exist_ok=True)
        self.perf_round += 1
        return wb.Profile(win.proc.pid, os.path.join(folder, f"{job}-{what}-{self.perf_round}.data"), what)

    def enter(self, desk, win, prefix, job, home_rows, shown, timeout, desc):
        """Type-ahead to `prefix` in the focused panel and Return, timed
        until shown(window) gives what the panel shows; then Backspace back
        to the home folder. The round's Sample."""
        time.sleep(1.2)  # the type-ahead prefix of the previous round has ended
        desk.type(prefix)
        time.sleep(0.3)
        with self.profile(win, job):
            t0 = desk.key("Return")
            got = win.wait(shown, timeout=timeout, desc=desc)
        if self.shots:
            desk.shot(os.path.join(self.shots, f"{job}.png"))
        desk.key("BackSpace")
        win.wait(lambda w: max(w.table_rows()) <= home_rows + 1, timeout=120, desc="home again")
        return wb.Sample(got.done - t0, got.value, got.stall)

    def fresh_settings(self):
        """First-start settings, but with both panels on the home folder
        (a first start shows the drives). The media framework's registry
        stays: a user's machine has it, and rebuilt at every start its
        scan of every media plug-in (several processor-seconds, in a
        process of its own) would run beside the job being timed."""
        keep = {".cache": {"gstreamer-1.0"}}
        for d in (".config", ".local/share", ".cache"):
            path = os.path.join(self.home, d)
            os.makedirs(path, exist_ok=True)
            for entry in os.listdir(path):
                if entry in keep.get(d, ()):
                    continue
                full = os.path.join(path, entry)
                if os.path.isdir(full) and not os.path.islink(full):
                    shutil.rmtree(full, ignore_errors=True)
                else:
                    os.unlink(full)
        os.makedirs(os.path.join(self.home, ".config/paneflux"))
        tab = {"TabTitle": "home", "IsLocked": False, "RepresentedObject": self.home, "ListMode": 1, "Sizes": {},
               "SelectorName": "displayLocation:"}
        with open(os.path.join(self.home, ".config/paneflux/Paneflux.json"), "w") as f:
            json.dump({"LeftTabs": [tab, 0], "RightTabs": [tab, 0]}, f)

    def launch(self, desk, ready_rows=None):
        """The application on the desktop, its panels showing HOME."""
        self.fresh_settings()
        n = ready_rows if ready_rows is not None else len(visible(self.home))
        win, t0, got = desk.launch([self.app], ready=lambda w: any(r >= n for r in w.table_rows()), timeout=600)
        return win, t0, got


def visible(folder):
    return [n for n in os.listdir(folder) if not n.startswith(".")]


# -- data -------------------------------------------------------------------

def marker(folder):
    """Made beside a data folder once it is complete (hidden in the panel)."""
    return os.path.join(os.path.dirname(folder), "." + os.path.basename(folder) + ".complete")


def make_flat(folder, n):
    """n empty files named as cameras and downloads name them."""
    mark = marker(folder)
    if os.path.exists(mark):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(n):
        name = f"IMG_{i:07d}.jpg" if i % 3 == 0 else (f"report {i}.pdf" if i % 3 == 1 else f"notes-{i}.txt")
        os.close(os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT, 0o644))
    os.close(os.open(mark, os.O_WRONLY | os.O_CREAT, 0o644))


# -- jobs -------------------------------------------------------------------

def folder_job(ctx, desk, name, entries):
    """Return on a folder of `entries` files, until the panel shows all its
    rows; against the bare readdir+statx loop run as its own process."""
    folder = os.path.join(ctx.home, name)
    win, _, _ = ctx.launch(desk)
    home_rows = max(win.table_rows())

    def ours():
        return ctx.enter(desk, win, name[:6], name, home_rows, timeout=900, desc=f"{entries} rows",
                         shown=lambda w: max(w.table_rows()) if max(w.table_rows()) >= entries + UP_ROW else None)

    def ref():
        t, out = wb.run_process([ctx.bare, folder])
        return wb.Sample(t, int(out.split()[0]))

    try:
        return wb.compare(name, ours, ref, ctx.rounds, equal=lambda o, r: o == r + UP_ROW)
    finally:
        desk.quit(win)


def job_folder100k(ctx, desk):
    make_flat(os.path.join(ctx.home, "hundredk"), 100_000)
    return folder_job(ctx, desk, "hundredk", 100_000)


def job_folder200k(ctx, desk):
    make_flat(os.path.join(ctx.home, "twohundredk"), 200_000)
    return folder_job(ctx, desk, "twohundredk", 200_000)


def job_folder1m(ctx, desk):
    make_flat(os.path.join(ctx.home, "million"), 1_000_000)
    return folder_job(ctx, desk, "million", 1_000_000)


def job_startup(ctx, desk):
    """Start to the main window showing the home folder, against a plain Qt
    window with a tree view of the home folder, started the same way."""
    n = len(visible(ctx.home))
    cpu = {"ours": [], "plain": []}

    def ours():
        win, t0, got = ctx.launch(desk, ready_rows=n)
        cpu["ours"].append(wb.process_cpu(win.proc.pid))
        rows = max(win.table_rows())
        desk.quit(win)
        return wb.Sample(got.done - t0, rows >= n, got.stall)

    def ref():
        win, t0, got = desk.launch([ctx.plain], ready=lambda w: any(r >= n for r in w.table_rows()), timeout=600)
        cpu["plain"].append(wb.process_cpu(win.proc.pid))
        rows = max(win.table_rows())
        desk.quit(win)
        return wb.Sample(got.done - t0, rows >= n)

    rec = wb.compare("startup", ours, ref, ctx.rounds)
    # Processor time of the process from exec to the rows shown (its own
    # threads, user and system): less at the mercy of the machine's load.
    o, p = statistics.median(cpu["ours"]), statistics.median(cpu["plain"])
    print(f"startup processor time: ours {o:.2f} s [{min(cpu['ours']):.2f}-{max(cpu['ours']):.2f}], "
          f"plain {p:.2f} s [{min(cpu['plain']):.2f}-{max(cpu['plain']):.2f}], ratio {o / p:.2f}", flush=True)
    return rec


def make_names(folder, n, prefix="photo"):
    """n small files with distinct contents."""
    mark = marker(folder)
    if os.path.exists(mark):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(n):
        with open(os.path.join(folder, f"{prefix} {i:05d}.jpg"), "wb") as f:
            f.write(b"%d\n" % i)
    os.close(os.open(mark, os.O_WRONLY | os.O_CREAT, 0o644))


def make_tree(root, files, text_bytes=0):
    """A tree shaped like a home folder: one folder per 62.5 files, most
    small, a few big, about ten deep; files of 0-4 KiB (or text files
    filling text_bytes)."""
    mark = marker(root)
    if os.path.exists(mark):
        return
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    folders = max(1, files * 2 // 125)
    paths = [root]
    for d in range(1, folders):
        parent = paths[(d * 7919) % len(paths)] if d % 10 else paths[d // 10]
        depth = parent.count("/") - root.count("/")
        if depth >= 10:
            parent = paths[d % min(len(paths), 50)]
        p = os.path.join(parent, f"dir{d:05d}")
        os.mkdir(p)
        paths.append(p)
    # A few big folders take a third of the files, the rest spread out.
    big = paths[1:6] if len(paths) > 6 else paths
    chunk = os.urandom(4096) if not text_bytes else None
    line = b"the quick brown fox jumps over the lazy dog 0123456789\n"
    per_file = text_bytes // files if text_bytes else 0
    text = (line * (per_file // len(line) + 1))[:per_file] if text_bytes else None
    for i in range(files):
        folder = big[i % len(big)] if i % 3 == 0 else paths[(i * 31) % len(paths)]
        name = f"file{i:07d}.txt" if text_bytes else (f"IMG_{i:07d}.jpg" if i % 4 == 0 else f"doc {i}.txt")
        with open(os.path.join(folder, name), "wb") as f:
            if text_bytes:
                f.write(text if i != files // 2 else text[:-64] + b"needle-in-the-haystack\n")
            else:
                f.write(chunk[: (i * 37) % 4096])
    os.close(os.open(mark, os.O_WRONLY | os.O_CREAT, 0o644))


def file_sizes(root):
    total = 0
    for dirpath, dirs, files in os.walk(root):
        for f in files:
            total += os.lstat(os.path.join(dirpath, f)).st_size
    return total


def open_in_panel(ctx, desk, win, folder):
    """Type-ahead to a folder's row in the focused panel and Return into
    it; waits until a panel shows its rows (and the ".." row)."""
    name = os.path.basename(folder)
    rows = len(visible(folder)) + UP_ROW
    time.sleep(1.2)
    desk.type(name[:6])
    time.sleep(0.3)
    desk.key("Return")
    win.wait(lambda w: rows in w.table_rows(), timeout=300, desc=f"{name} listed")
    time.sleep(0.5)


def panel_shows_names(w, n, first, last):
    """A panel shows n entries (and "..") sorted by name, from `first` to
    `last`: with names sorted, a row left of another set of names (a
    "new-..." name sorts before "photo ...") cannot hide between them."""
    Atspi = wb._atspi()
    for t in w.panels():
        if w.table_rows(t) != n + UP_ROW:
            continue
        cols = min(Atspi.Table.get_n_columns(t), 4)
        row_first = [w.cell_text(t, UP_ROW, c) for c in range(cols)]
        row_last = [w.cell_text(t, n - 1 + UP_ROW, c) for c in range(cols)]
        if first in row_first and last in row_last:
            return True
    return False


def job_rename10k(ctx, desk):
    """Multi-rename of 10,000 files: the click on Start until every new
    name is on disk; against perl rename on a copy of the folder."""
    n = 10_000
    mine = os.path.join(ctx.home, "renames")
    theirs = os.path.join(ctx.data, "renames-ref")
    make_names(mine, n)
    make_names(theirs, n)

    def restore(folder):
        for name in os.listdir(folder):
            if name.startswith("new-"):
                os.rename(os.path.join(folder, name), os.path.join(folder, name[4:]))

    restore(mine)
    restore(theirs)
    names = sorted(x for x in os.listdir(mine) if not x.startswith("."))
    first, last = names[0], names[-1]
    win, _, _ = ctx.launch(desk)
    open_in_panel(ctx, desk, win, mine)
    win.wait(lambda w: panel_shows_names(w, n, first, last), timeout=300, poll=0.05, desc="the folder's names")

    def renamed(folder):
        return sum(1 for x in os.listdir(folder) if x.startswith("new-"))

    def ours():
        desk.key("ctrl+a")
        time.sleep(0.3)
        desk.key("ctrl+m")
        got = win.wait_frame(lambda t: t == "Multi-Rename", desc="Multi-Rename window")
        tool = got.value
        win.wait(lambda w: any(w.table_rows(t) >= n for t in w.tables(tool)), desc="items in the tool")
        desk.key("ctrl+a")
        desk.type("new-[N]")
        time.sleep(0.5)
        start = win.button("Start", tool)

        # Timed until every name is on disk (asking the program nothing);
        # its stall until the window says the run is done, since the list
        # it updates after the names are on disk is part of the job. The
        # run's sheet ("Renaming...") goes once the list is updated.
        def done(w):
            w.fresh()
            return w.shows("items successfully renamed", tool)
        with ctx.profile(win, "rename10k"):
            t0 = desk.click(start)
            got = win.wait(lambda w: renamed(mine) == n, timeout=600, poll=0.01,
                           desc="every name on disk", stall_until=done)
        if ctx.shots:
            desk.shot(os.path.join(ctx.shots, "rename10k.png"))
        time.sleep(0.3)
        desk.click(win.button("Close", tool))
        win.wait_frame_gone("Multi-Rename")
        result = sorted(os.listdir(mine))
        restore(mine)
        # The next round's Ctrl+A must select the names put back, not the
        # new ones still shown: wait until the panel shows exactly those.
        win.wait(lambda w: panel_shows_names(w, n, first, last), timeout=300, poll=0.05,
                 desc="the names put back in the panel")
        time.sleep(0.3)
        return wb.Sample(got.done - t0, result, got.stall)

    def ref():
        names = sorted(x for x in os.listdir(theirs) if not x.startswith("."))
        t, _ = wb.run_process(["rename", "s/^/new-/", "--"] + names, cwd=theirs)
        result = sorted(os.listdir(theirs))
        restore(theirs)
        return wb.Sample(t, result)

    try:
        return wb.compare("rename10k", ours, ref, ctx.rounds)
    finally:
        desk.quit(win)


def crowded(folder, n):
    """A destination folder that already holds n names (empty files named
    as cameras and downloads name them); left between runs."""
    make_flat(folder, n)
    return folder


def copy_job(ctx, desk, job, name, check, crowd=0, poll=0.01):
    """F5 on `name` in the left panel into the folder the right panel
    shows, until it is complete under its final name and the operation's
    window has closed; against cp -a (then sync of a single big file).
    With crowd, both copies go into folders that already hold that many
    names."""
    src = os.path.join(ctx.home, "copysrc")
    if crowd:
        dst = crowded(os.path.join(ctx.home, f"crowded{crowd // 1000}k"), crowd)
        refdst = crowded(os.path.join(ctx.data, f"crowded{crowd // 1000}k-ref"), crowd)
    else:
        dst = os.path.join(ctx.home, "copydst")
        refdst = os.path.join(ctx.data, "copyref")
        for d in (dst, refdst):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
    win, _, _ = ctx.launch(desk)
    # The right panel into the destination, the left into the source.
    desk.key("Tab")
    open_in_panel(ctx, desk, win, dst)
    desk.key("Tab")
    open_in_panel(ctx, desk, win, src)
    out_ours = copy_round(ctx, desk, win, job, src, dst, name, check, poll)

    def ref():
        out = os.path.join(refdst, name)
        clear(out)
        single = os.path.isfile(os.path.join(src, name))
        argv = ["sh", "-c", 'cp -a -- "$1" "$2" && sync -- "$2"', "sh", os.path.join(src, name), out] if single \
            else ["cp", "-a", "--", os.path.join(src, name), out]
        t, _ = wb.run_process(argv)
        return wb.Sample(t, check(out, False))

    try:
        return wb.compare(job, out_ours, ref, ctx.rounds)
    finally:
        desk.quit(win)


def clear(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.unlink(path)
    os.sync()


def copy_round(ctx, desk, win, job, src, dst, name, check, poll=0.01, before_round=None):
    """One timed F5 of `name` (the left panel shows src, focused) into the
    folder the right panel shows (dst): from the Return that confirms the
    copy until the copy is complete under its final name and the window of
    the operation is gone from the window list. A function returning the
    round's Sample."""
    target = os.path.join(dst, name)

    def ours():
        if before_round:
            before_round()
        clear(target)
        time.sleep(1.5)
        time.sleep(1.2)
        desk.type(name[:6])
        time.sleep(0.3)
        before = set(win.frame_names())
        desk.key("F5")
        got = win.wait(lambda w: [f for f in w.frames() if f.get_name() not in before], desc="the copy window")
        op = got.value[0]
        op_name = op.get_name()
        time.sleep(0.3)
        if ctx.shots:
            desk.shot(os.path.join(ctx.shots, f"{job}-asked.png"))
        with ctx.profile(win, job):
            t0 = desk.key("Return")
            # Done: the window gone from the window manager's list and the
            # copy complete on disk; the program is asked nothing meanwhile.
            got = win.wait(lambda w: op_name not in w.x_titles() and check(target, True), timeout=900, poll=poll,
                           desc="the copy complete")
        if ctx.shots:
            desk.shot(os.path.join(ctx.shots, f"{job}.png"))
        return wb.Sample(got.done - t0, check(target, False), got.stall)
    return ours


def job_copy2g(ctx, desk):
    src = os.path.join(ctx.home, "copysrc")
    os.makedirs(src, exist_ok=True)
    big = os.path.join(src, "movie.bin")
    size = 2 << 30
    if not os.path.exists(big) or os.path.getsize(big) != size:
        subprocess.run(["sh", "-c", f'head -c {size} /dev/urandom > "$1"', "sh", big], check=True)
    make_names(os.path.join(src, "smallfiles"), 20_000)

    def check(path, quick):
        if not os.path.exists(path) or os.path.getsize(path) != size:
            return False if quick else None
        if quick:
            return True
        r = subprocess.run(["cmp", "--", big, path])
        return r.returncode == 0

    return copy_job(ctx, desk, "copy2g", "movie.bin", check)


def copy20k_job(ctx, desk, job, crowd):
    src = os.path.join(ctx.home, "copysrc")
    os.makedirs(src, exist_ok=True)
    folder = os.path.join(src, "smallfiles")
    make_names(folder, 20_000)
    want = sorted(os.listdir(folder))

    def check(path, quick):
        if quick:
            return os.path.isdir(path) and len(os.listdir(path)) == len(want)
        return subprocess.run(["diff", "-r", "--", folder, path], stdout=subprocess.DEVNULL).returncode == 0

    return copy_job(ctx, desk, job, "smallfiles", check, crowd=crowd)


def job_copy20k(ctx, desk):
    return copy20k_job(ctx, desk, "copy20k", 0)


def job_copy20k_into100k(ctx, desk):
    """copy20k into a folder that already holds 100,000 names, and cp -a
    into a folder of the same shape."""
    return copy20k_job(ctx, desk, "copy20k-into100k", 100_000)


def job_copy1_into100k(ctx, desk):
    """F5 of one 11-byte file into a folder that holds 100,000 names,
    against the same F5 into an empty folder: what a copy pays for the
    names already in its destination. The right panel goes to the folder
    of each side before its round (untimed)."""
    src = os.path.join(ctx.home, "copysrc")
    os.makedirs(src, exist_ok=True)
    name = "letter.txt"
    body = b"hello world"
    with open(os.path.join(src, name), "wb") as f:
        f.write(body)
    full = crowded(os.path.join(ctx.home, "crowded100k"), 100_000)
    empty = os.path.join(ctx.home, "copydst")
    shutil.rmtree(empty, ignore_errors=True)
    os.makedirs(empty)

    def check(path, quick):
        try:
            with open(path, "rb") as f:
                return f.read() == body
        except OSError:
            return False

    win, _, _ = ctx.launch(desk)
    home_rows = len(visible(ctx.home)) + UP_ROW
    desk.key("Tab")
    open_in_panel(ctx, desk, win, full)
    desk.key("Tab")
    open_in_panel(ctx, desk, win, src)
    right = [full]

    def show(folder):
        if right[0] == folder:
            return
        clear(os.path.join(right[0], name))
        desk.key("Tab")
        time.sleep(0.3)
        desk.key("BackSpace")
        win.wait(lambda w: home_rows in w.table_rows(), timeout=120, desc="home in the right panel")
        open_in_panel(ctx, desk, win, folder)
        desk.key("Tab")
        right[0] = folder
        time.sleep(0.5)

    # A finer poll: the job takes tens of milliseconds.
    ours = copy_round(ctx, desk, win, "copy1-into100k", src, full, name, check, poll=0.002,
                      before_round=lambda: show(full))
    ref = copy_round(ctx, desk, win, "copy1-into100k", src, empty, name, check, poll=0.002,
                     before_round=lambda: show(empty))
    try:
        return wb.compare("copy1-into100k", ours, ref, ctx.rounds)
    finally:
        desk.quit(win)


def info_job(ctx, desk, cold):
    """Get Info of a folder of 1,000,000 files: Ctrl+I until the window
    shows the size; against du -sb."""
    tree = os.path.join(ctx.home, "tree")
    make_tree(tree, 1_000_000)
    want = file_sizes(tree)
    win, _, _ = ctx.launch(desk)
    if cold and not wb.drop_caches():
        raise RuntimeError("cold caches need root (drop_caches)")

    def shown_size(w, frame):
        import re
        for t in w.texts(frame):
            m = re.search(r"\(([\d,. \u00a0\u202f]+) bytes\)", t)
            if m:
                return int(re.sub(r"\D", "", m.group(1)))
        return None

    def ours():
        time.sleep(1.2)
        desk.type("tree")
        time.sleep(0.3)
        before = set(win.frame_names())
        if cold:
            wb.drop_caches()
        t0 = desk.key("ctrl+i")
        got = win.wait(lambda w: [f for f in w.frames() if f.get_name() not in before], desc="the info window")
        frame = got.value[0]
        got = win.wait(lambda w: shown_size(w, frame), timeout=900, poll=0.01, desc="the size shown")
        if ctx.shots:
            desk.shot(os.path.join(ctx.shots, "getinfo-cold.png" if cold else "getinfo.png"))
        desk.key("ctrl+w")
        time.sleep(0.5)
        if frame.get_name() in win.frame_names():
            desk.key("Escape")
        return wb.Sample(got.done - t0, got.value, got.stall)

    def ref():
        if cold:
            wb.drop_caches()
        t, out = wb.run_process(["du", "-sb", "--", tree])
        return wb.Sample(t, int(out.split()[0]))

    dirs = 0
    for dirpath, ds, fs in os.walk(tree):
        dirs += os.lstat(dirpath).st_size
    try:
        # du counts the folders' own sizes; the window counts files.
        return wb.compare("getinfo-cold" if cold else "getinfo", ours, ref, ctx.rounds,
                          equal=lambda o, r: o == want and r == want + dirs)
    finally:
        desk.quit(win)


def job_getinfo(ctx, desk):
    return info_job(ctx, desk, False)


def job_getinfo_cold(ctx, desk):
    return info_job(ctx, desk, True)


def search_job(ctx, desk, job, folder, pattern, text, ref_argv, expect):
    """The search window (Ctrl+F in the panel showing `folder`): its Search
    button until the window says the search has ended with every result in
    its list; against fd or grep run as a whole process."""
    win, _, _ = ctx.launch(desk)
    open_in_panel(ctx, desk, win, folder)
    Atspi = wb._atspi()
    desk.key("ctrl+f")
    got = win.wait_frame(lambda t: t == "Search", desc="the search window")
    frame = got.value
    time.sleep(0.5)
    combos = [c for c in win._walk(frame) if c.get_role() == Atspi.Role.COMBO_BOX]
    # The file name field is the first of the window's fields.
    name_field = win.find(lambda c: c.get_role() == Atspi.Role.TEXT, frame)
    desk.click(name_field)
    desk.key("ctrl+a")
    desk.type(pattern)
    if text is not None:
        tab = win.find(lambda c: c.get_role() == Atspi.Role.PAGE_TAB and c.get_name() == "Content", frame)
        desk.click(tab)
        time.sleep(0.3)
        check = win.find(lambda c: c.get_role() == Atspi.Role.CHECK_BOX and c.get_name() == "With text:", frame)
        if not check.get_state_set().contains(Atspi.StateType.CHECKED):
            desk.click(check)
        time.sleep(0.2)
        field = [c for c in win._walk(frame) if c.get_role() == Atspi.Role.TEXT
                 and c.get_state_set().contains(Atspi.StateType.SHOWING)]
        desk.key("Tab")
        desk.key("ctrl+a")
        desk.type(text)
    time.sleep(0.5)

    # The results list; not the lists of the fields' drop-downs (a field
    # that remembers four texts has a list of four rows).
    found = [t for t in win.tables(frame) if t.get_role() != Atspi.Role.LIST]
    button = win.button("Search", frame)

    def results(w):
        return max(w.table_rows(t) for t in found)

    def label(acc):
        acc.clear_cache()
        return acc.get_name()

    def ours():
        before = results(win)
        with ctx.profile(win, job):
            t0 = desk.click(button)
            # Started: the button says Stop, or the list let go of the last
            # round's results (which would otherwise pass for this round's).
            win.wait(lambda w: label(button) == "Stop" or results(w) < before, timeout=60, poll=0.002,
                     desc="the search running")
            got = win.wait(lambda w: label(button) == "Search", timeout=900, poll=0.01, desc="the search ended")
        n = results(win)
        if ctx.shots:
            desk.shot(os.path.join(ctx.shots, f"{job}.png"))
        time.sleep(0.5)
        return wb.Sample(got.done - t0, n, got.stall)

    def ref():
        t, out = wb.run_process(ref_argv)
        return wb.Sample(t, len(out.splitlines()))

    try:
        return wb.compare(job, ours, ref, ctx.rounds)
    finally:
        desk.quit(win)


def job_namesearch(ctx, desk):
    tree = os.path.join(ctx.home, "tree")
    make_tree(tree, 1_000_000)
    fd = shutil.which("fdfind") or shutil.which("fd")
    pattern = "IMG_*8.jpg"
    expect = sum(1 for i in range(0, 1_000_000, 4) if i % 10 == 8)
    return search_job(ctx, desk, "namesearch", tree, pattern, None,
                      [fd, "-u", "--glob", pattern, tree], expect)


def job_textsearch(ctx, desk):
    texts = os.path.join(ctx.home, "texts")
    make_tree(texts, 20_000, text_bytes=2 << 30)
    return search_job(ctx, desk, "textsearch", texts, "*", "needle-in-the-haystack",
                      ["grep", "-rFl", "--", "needle-in-the-haystack", texts], 1)


JOBS = {
    "startup": job_startup,
    "folder100k": job_folder100k,
    "folder200k": job_folder200k,
    "folder1m": job_folder1m,
    "rename10k": job_rename10k,
    "copy2g": job_copy2g,
    "copy20k": job_copy20k,
    "copy20k-into100k": job_copy20k_into100k,
    "copy1-into100k": job_copy1_into100k,
    "getinfo": job_getinfo,
    "getinfo-cold": job_getinfo_cold,
    "namesearch": job_namesearch,
    "textsearch": job_textsearch,
    **archivejobs.JOBS,
    **viewerjobs.JOBS,
}


# -- the report -------------------------------------------------------------

def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                mem = int(line.split()[1]) // (1024 * 1024)
    fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", "/"], stdout=subprocess.PIPE, text=True).stdout.strip()
    return f"{cpu}, {os.cpu_count()} cores, {mem} GiB, Linux {platform.release()}, {fs}"


def fmt(rec):
    s = f"{rec['ours_median']:.3f} s [{rec['ours_min']:.3f}–{rec['ours_max']:.3f}]"
    r = f"{rec['ref_median']:.3f} s [{rec['ref_min']:.3f}–{rec['ref_max']:.3f}]"
    ratio = f"**{rec['ratio']:.2f}×** [{rec['ratio_min']:.2f}–{rec['ratio_max']:.2f}]"
    stall = f"{rec['stall_max'] * 1000:.0f} ms" if rec.get("stall_max") is not None else "—"
    return s, r, ratio, stall


# The goals: ratio to the reference on the quiet machine; under the load each
# is at most 1.5 times its own quiet value (and the goal).
GOALS = {"startup": 1.3, "folder100k": 1.5, "folder1m": 2.0, "rename10k": 1.2, "copy2g": 1.0, "copy20k": 1.2,
         "getinfo": 1.2, "getinfo-cold": 1.2, "namesearch": 0.5, "textsearch": 1.5, **archivejobs.GOALS,
         **viewerjobs.GOALS}

NOTES = "<!-- notes: kept when the table is written again -->"


def build_type(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return "?"


def write_doc(path, results, started, build="?"):
    lines = [
        "# Performance, timed where the user is",
        "",
        "Figures of the last full run of `scripts/bench` (bench/window/): the real application with its",
        "plug-ins, on a private X display, driven by key presses (XTest) and judged done by what its",
        "window shows (read through the accessibility interface) or what lands on disk, against the tool a",
        "user would use instead, run as a whole process in the same rounds, alternated. Each cell: median",
        "[range] of the rounds. *Stall*: the longest the window took to answer while the job ran. *Load*:",
        "the 1-minute load average at the start and end of the job. *Loaded*: with one busy process per core",
        "started by the harness, at the application's priority.",
        "",
        f"Run {started}; {build} build; machine: {machine()}.",
        "",
        "| job | mode | ours | reference | ratio | goal | stall | load | rounds |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    quiet = {rec["job"]: rec for rec in results if rec["mode"] == "quiet"}
    for rec in results:
        s, r, ratio, stall = fmt(rec)
        goal = GOALS.get(rec["job"])
        if goal is None:
            verdict = "—"
        elif rec["mode"] == "quiet":
            verdict = f"≤ {goal:g}× " + ("met" if rec["ratio"] <= goal else "**missed**")
        else:
            q = quiet.get(rec["job"])
            if q:
                limit = 1.5 * q["ratio"]
                verdict = f"≤ {limit:.2f}× (1.5× quiet) " + ("met" if rec["ratio"] <= limit else "**missed**")
            else:
                verdict = "—"
        lines.append(f"| {rec['job']} ({rec['what']}) | {rec['mode']} | {s} | {r} | {ratio} | {verdict} | {stall} | "
                     f"{rec['load_start']:.1f}→{rec['load_end']:.1f} | {rec['rounds']} |")
    by = {(rec["job"], rec["mode"]): rec for rec in results}
    for mode in ("quiet", "loaded"):
        a, b = by.get(("folder100k", mode)), by.get(("folder200k", mode))
        if a and b:
            lines.append("")
            lines.append(f"200,000 against 100,000 entries ({mode}): {b['ours_median'] / a['ours_median']:.2f}× "
                         f"(goal ≤ 2.1×; the bare loop: {b['ref_median'] / a['ref_median']:.2f}×).")
    lines.append("")
    # What the last run's reader wrote below the table (goals, profiles) stays.
    notes = ""
    if os.path.exists(path):
        with open(path) as f:
            old = f.read()
        at = old.find(NOTES)
        if at >= 0:
            notes = old[at:]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n" + (notes or NOTES + "\n"))


WHAT = {
    "startup": "start to the window showing home, vs a plain Qt window with a tree view of home",
    "folder100k": "Return on a 100,000-file folder until all rows are in the panel, vs readdir+statx",
    "folder200k": "the same with 200,000 files",
    "folder1m": "the same with 1,000,000 files",
    "rename10k": "Multi-Rename of 10,000 files, Start until every name is on disk, vs perl rename",
    "copy2g": "F5 of a 2 GiB file until complete under its name, vs cp -a + sync",
    "copy20k": "F5 of a folder of 20,000 small files, vs cp -a",
    "copy20k-into100k": "the same into a folder that holds 100,000 names, vs cp -a into the same shape",
    "copy1-into100k": "F5 of one 11-byte file into a folder of 100,000 names, vs the same F5 into an empty folder",
    "getinfo": "Get Info of a 1,000,000-file tree (warm caches) until the size shows, vs du -sb",
    "getinfo-cold": "the same with cold caches",
    "namesearch": "name search (IMG_*8.jpg) in 1,000,000 files until the window says done, vs fd -u",
    "textsearch": "content search of 2 GiB of text until the window says done, vs grep -rFl",
    **archivejobs.WHAT,
    **viewerjobs.WHAT,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--jobs", default=",".join(JOBS))
    ap.add_argument("--modes", default="quiet,loaded")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--data")
    ap.add_argument("--doc")
    ap.add_argument("--json")
    ap.add_argument("--perf", help="cpu:DIR or sched:DIR: record the program's side of each round with perf; "
                    "syscalls:DIR: its folder reads and opens with strace (slows it: for causes, not figures)")
    ap.add_argument("--shots", help="a folder for screenshots of what the window showed")
    args = ap.parse_args()
    # Ended by a signal: the displays, buses, programs and busy processes
    # started go with it (the with-blocks close them).
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    ctx = Context(args)
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    print(f"machine: {machine()}; load {wb.loadavg():.1f}")
    results = []
    pairs = [(job, mode) for job in args.jobs.split(",") for mode in args.modes.split(",")]
    for job, mode in pairs:
        if len(pairs) > 1:
            # Each job in a process of its own: the accessibility library
            # stays on the buses of the first display it was started on.
            import tempfile
            with tempfile.NamedTemporaryFile(suffix=".json") as one:
                argv = [sys.executable, os.path.abspath(__file__), "--build", args.build, "--jobs", job,
                        "--modes", mode, "--rounds", str(args.rounds), "--json", one.name]
                for opt in ("data", "perf", "shots"):
                    if getattr(args, opt):
                        argv += [f"--{opt}", getattr(args, opt)]
                child = subprocess.Popen(argv)
                try:
                    child.wait()
                finally:
                    # Stopped: the child ends its displays and busy processes itself.
                    if child.poll() is None:
                        child.terminate()
                        child.wait()
                try:
                    with open(one.name) as f:
                        results += json.load(f)
                except (OSError, ValueError):
                    pass
        else:
            print(f"== {job} ({mode})", flush=True)
            try:
                with wb.Desktop(ctx.home, probe=ctx.probe) as desk:
                    if mode == "loaded":
                        with wb.Load():
                            rec = JOBS[job](ctx, desk)
                    else:
                        rec = JOBS[job](ctx, desk)
            except Exception as e:  # one job's failure does not end the run
                print(f"{job} ({mode}) FAILED: {e}", flush=True)
                continue
            rec.update(job=job, mode=mode, what=WHAT.get(job, job))
            results.append(rec)
        sys.stdout.flush()
        # Written after every job: a run cut short keeps what it measured.
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
        if args.doc:
            write_doc(args.doc, results, started, build_type(ctx.build))

if __name__ == "__main__":
    main()
