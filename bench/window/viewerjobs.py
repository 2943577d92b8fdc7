"""The byte viewer in the real window: on a 100 GiB sparse file shown in
the hex view, Ctrl+End (to the file's last page) against Page Down (to the
next page), each from the key press until the screen shows the new page.
There is no text to read here (the view is painted), so "shown" is the
screen's pixels changing, read through XGetImage at a few milliseconds
apart on both sides.

run.py takes these jobs into its table (JOBS, WHAT, GOALS)."""

import ctypes
import hashlib
import json
import os
import subprocess
import time

import winbench as wb

SIZE = 100 << 30
FILE = "sparse100g.bin"


class _Screen:
    """The root window's pixels, through the harness's own X connection."""

    def __init__(self, desk):
        self.x11 = desk.xt.x11
        self.dpy = desk.xt.dpy
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        w, h = (int(v) for v in desk.size.split("x"))
        self.x, self.y, self.w, self.h = 0, 0, w, h

    def watch(self, x, y, w, h):
        """Only this part of the screen from now on (a smaller grab is a
        finer clock)."""
        self.x, self.y, self.w, self.h = max(0, x), max(0, y), max(1, w), max(1, h)

    def digest(self):
        img = self.x11.XGetImage(self.dpy, self.root, self.x, self.y, self.w, self.h, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return None
        # struct XImage: width, height, xoffset, format (ints), then char *data;
        # bytes_per_line after five more ints.
        data = ctypes.c_void_p.from_address(img + 16).value
        bpl = ctypes.c_int.from_address(img + 24 + 5 * 4).value
        digest = hashlib.blake2b(ctypes.string_at(data, bpl * self.h), digest_size=16).digest()
        self.x11.XFree(data)
        self.x11.XFree(img)
        return digest


def launch_in_hex_view(ctx, desk):
    """The application with first-start settings but every file viewed in
    the hex view, its panel showing the home folder; and the screen."""
    ctx.fresh_settings()
    settings = os.path.join(ctx.home, ".config/paneflux/Paneflux.json")
    with open(settings) as f:
        prefs = json.load(f)
    prefs["PanefluxViewerMode"] = 3
    with open(settings, "w") as f:
        json.dump(prefs, f)
    n = len([x for x in os.listdir(ctx.home) if not x.startswith(".")])
    win, _, _ = desk.launch([ctx.app], ready=lambda w: any(r >= n for r in w.table_rows()), timeout=600)
    screen = _Screen(desk)
    time.sleep(1.2)
    return win, screen


def job_hexend(ctx, desk):
    path = os.path.join(ctx.home, FILE)
    if not os.path.exists(path) or os.path.getsize(path) != SIZE:
        with open(path, "wb") as f:
            f.truncate(SIZE)
    win, screen = launch_in_hex_view(ctx, desk)
    desk.type(FILE[:8])
    time.sleep(0.3)
    desk.key("F3")
    viewer = win.wait_frame(lambda t: FILE in t, desc="the viewer").value
    time.sleep(2.0)
    # The viewer's left part, where the rows' offsets are: every page shows
    # other offsets there.
    Atspi = wb._atspi()
    e = viewer.get_extents(Atspi.CoordType.SCREEN)
    screen.watch(e.x, e.y, min(e.width, 240), e.height)
    if ctx.shots:
        desk.shot(os.path.join(ctx.shots, "hexend-start.png"))

    def changed(key):
        """Seconds from the key press until the screen differs, and the
        longest the window took to answer meanwhile."""
        before = screen.digest()
        t0 = desk.key(key)
        got = win.wait(lambda w: screen.digest() != before, timeout=120, poll=0.002, desc=f"{key} shown")
        time.sleep(0.5)  # the page is whole before the next key
        return got.done - t0, got.stall

    def ours():
        t, stall = changed("ctrl+End")
        if ctx.shots:
            desk.shot(os.path.join(ctx.shots, "hexend-end.png"))
        changed("ctrl+Home")
        return wb.Sample(t, True, stall)

    def ref():
        t, _ = changed("Next")
        changed("ctrl+Home")
        return wb.Sample(t, True)

    try:
        return wb.compare("hexend", ours, ref, ctx.rounds)
    finally:
        desk.quit(win)


TEXT = "server2g.log"
TEXT_SIZE = 2 << 30
NEEDLE = b"QX7-unmatched-request-id"


def make_log(path):
    """2 GiB of a server log, the needle once at 97% of it; its offset."""
    at = int(TEXT_SIZE * 0.97)
    mark = path + ".offset"
    if os.path.exists(path) and os.path.getsize(path) == TEXT_SIZE and os.path.exists(mark):
        with open(mark) as f:
            return int(f.read())
    lines = []
    for i in range(4096):
        lines.append(f"2026-12-{1 + i % 28:02d} 10:{i % 60:02d}:{(i * 7) % 60:02d} host{i % 13} GET "
                     f"/api/v2/items/{i * 7919 % 100000}?page={i % 50} 200 {512 + i * 37 % 9000} "
                     f"\"agent/{i % 9}.{i % 4}\"\n".encode())
    block = b"".join(lines)
    with open(path, "wb") as f:
        written = 0
        while written < TEXT_SIZE:
            chunk = block[:TEXT_SIZE - written]
            if written <= at < written + len(chunk):
                # At the start of the line holding that offset.
                cut = chunk.rfind(b"\n", 0, at - written) + 1
                chunk = chunk[:cut] + NEEDLE + chunk[cut + len(NEEDLE):]
                at = written + cut
            f.write(chunk)
            written += len(chunk)
    with open(mark, "w") as f:
        f.write(str(at))
    return at


def job_bytesearch(ctx, desk):
    """Find in the hex view of a 2 GiB log, the text at 97% of it: Return
    in the find panel until the view shows the match (the screen of the
    viewer's offsets reaching the calibrated one); against grep -F -b -m1
    finding the same offset. The stall covers the search's start, when
    the window must stay able to take Stop."""
    path = os.path.join(ctx.home, TEXT)
    at = make_log(path)
    win, screen = launch_in_hex_view(ctx, desk)
    desk.type(TEXT[:8])
    time.sleep(0.3)

    def open_and_ask():
        """The viewer opened on the log and the find panel holding the
        text, ready for Return."""
        desk.key("F3")
        viewer = win.wait_frame(lambda t: TEXT in t, desc="the viewer").value
        time.sleep(1.0)
        desk.key("ctrl+f")
        time.sleep(0.5)
        desk.type(NEEDLE.decode())
        time.sleep(0.5)
        return viewer

    def close():
        desk.key("Escape")
        time.sleep(0.3)
        desk.key("ctrl+w")
        win.wait(lambda w: not any(TEXT in t for t in w.x_titles()), timeout=60, desc="the viewer closed")
        time.sleep(0.5)

    # Calibration (untimed): where the view's offsets column is, and what
    # it shows once the match is selected.
    viewer = open_and_ask()
    Atspi = wb._atspi()
    e = viewer.get_extents(Atspi.CoordType.SCREEN)
    screen.watch(e.x, e.y + 60, min(e.width, 200), max(1, e.height - 120))
    desk.key("Return")
    time.sleep(15.0)
    final = screen.digest()
    if ctx.shots:
        desk.shot(os.path.join(ctx.shots, "bytesearch-found.png"))
    close()

    def ours():
        open_and_ask()
        t0 = desk.key("Return")
        got = win.wait(lambda w: screen.digest() == final, timeout=300, poll=0.002, desc="the match shown")
        close()
        return wb.Sample(got.done - t0, at, got.stall)

    def ref():
        t, out = wb.run_process(["grep", "-F", "-b", "-o", "-m1", "--", NEEDLE.decode(), path])
        return wb.Sample(t, int(out.split(b":")[0]))

    try:
        return wb.compare("bytesearch", ours, ref, ctx.rounds)
    finally:
        desk.quit(win)


JOBS = {"hexend": job_hexend, "bytesearch": job_bytesearch}

WHAT = {"hexend": "Ctrl+End in the hex view of a 100 GiB sparse file until the last page shows, vs Page Down",
        "bytesearch": "Find in the hex view of a 2 GiB log, the text at 97%, until the match shows, vs grep -F -b -m1"}

# The byte search's figure that matters is its stall (the window takes Stop
# from the start); its time is shown against grep's for the same offset.
GOALS = {"hexend": 1.0, "bytesearch": 1.5}
