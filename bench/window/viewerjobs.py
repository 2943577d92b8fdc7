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


def job_hexend(ctx, desk):
    path = os.path.join(ctx.home, FILE)
    if not os.path.exists(path) or os.path.getsize(path) != SIZE:
        with open(path, "wb") as f:
            f.truncate(SIZE)
    ctx.fresh_settings()
    settings = os.path.join(ctx.home, ".config/paneflux/Paneflux.json")
    with open(settings) as f:
        prefs = json.load(f)
    prefs["PanefluxViewerMode"] = 3  # every file in the hex view
    with open(settings, "w") as f:
        json.dump(prefs, f)
    n = len([x for x in os.listdir(ctx.home) if not x.startswith(".")])
    win, _, _ = desk.launch([ctx.app], ready=lambda w: any(r >= n for r in w.table_rows()), timeout=600)
    screen = _Screen(desk)
    time.sleep(1.2)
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


JOBS = {"hexend": job_hexend}

WHAT = {"hexend": "Ctrl+End in the hex view of a 100 GiB sparse file until the last page shows, vs Page Down"}

GOALS = {"hexend": 1.0}
