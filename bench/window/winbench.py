"""Times the real application from outside, as a user meets it.

A private X display (Xvfb, with openbox when installed), a private D-Bus
session with its accessibility bus, and a private HOME. Keys go in through
XTest; "done" is what the user sees or gets: the window's text and rows read
through the accessibility interface Qt exposes (AT-SPI), a window closing, a
file complete under its final name. Nothing inside the application tells
the harness anything.

    with Desktop(home) as desk:
        app = desk.launch([paneflux])          # waits until its window shows
        t0 = desk.key("Return")
        w = app.wait(lambda a: a.table_rows() == 100001)
        print(w.done - t0, w.stall)            # seconds, longest silence

While it waits, a probe of its own (window_stall_probe) sends the window
a window manager's ping every 10 ms, which only the program's main thread
answers; the longest time between two answers is the longest the window
was unresponsive ("stall"). The accessibility reader is not part of that
figure, and jobs whose end shows on disk or in the window list ask it
nothing while they are timed.

Runs under Debian's /usr/bin/python3 (python3-gi, gir1.2-atspi-2.0).
"""

import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

now = time.monotonic

_Atspi = None


def _atspi():
    global _Atspi
    if _Atspi is None:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        Atspi.init()
        # A busy window answers late; a late answer is a measurement, not an error.
        Atspi.set_timeout(120000, 120000)
        _Atspi = Atspi
    return _Atspi


def _free_display():
    n = 90
    while os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
        n += 1
    return n


class _XTest:
    """Key presses through the XTest extension (what xdotool does), without
    starting a process per key."""

    MODS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}
    CHARS = {".": "period", "-": "minus", "_": "underscore", " ": "space", "/": "slash", "*": "asterisk",
             "[": "bracketleft", "]": "bracketright", "#": "numbersign", "=": "equal", ",": "comma"}

    def __init__(self, display):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def _code(self, name):
        sym = self.x11.XStringToKeysym(name.encode())
        code = self.x11.XKeysymToKeycode(self.dpy, sym) if sym else 0
        if not code:
            raise ValueError("no key for " + name)
        return code

    def combo(self, spec):
        """spec: xdotool-style "ctrl+shift+h", "Return", "F5". Returns the
        time the press was sent."""
        parts = spec.split("+")
        mods = [self._code(self.MODS[p.lower()]) for p in parts[:-1]]
        key = parts[-1]
        shifted = len(key) == 1 and (key.isupper() or key in "_*#")
        if shifted:
            mods.append(self._code("Shift_L"))
        code = self._code(self.CHARS.get(key, key.lower() if shifted and key.isalpha() else key))
        for m in mods:
            self.xtst.XTestFakeKeyEvent(self.dpy, m, 1, 0)
        t = now()
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        for m in reversed(mods):
            self.xtst.XTestFakeKeyEvent(self.dpy, m, 0, 0)
        self.x11.XSync(self.dpy, 0)
        return t

    def click(self, x, y, button=1):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XSync(self.dpy, 0)
        time.sleep(0.05)
        t = now()
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self.x11.XSync(self.dpy, 0)
        return t

    def _setup_properties(self):
        x = self.x11
        if hasattr(self, "_atoms"):
            return
        self._atoms = {}
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        # A window that closes between the list and the question about it
        # is an error reply, not the end of the harness (Xlib's default
        # handler exits).
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self._error_handler = handler
        x.XSetErrorHandler.argtypes = [handler.__class__]
        x.XSetErrorHandler(handler)

    def _property(self, window, name, kind):
        """A window's property as bytes (format 8) or a list of ids
        (format 32), or None."""
        x = self.x11
        self._setup_properties()
        for a in (name, kind):
            if a not in self._atoms:
                self._atoms[a] = x.XInternAtom(self.dpy, a.encode(), 0)
        real_type, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x.XGetWindowProperty(self.dpy, window, self._atoms[name], 0, 1 << 20, 0, self._atoms[kind],
                                ctypes.byref(real_type), ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if fmt.value == 32:
                return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:n.value])
            return ctypes.string_at(data, n.value)
        finally:
            x.XFree(data)

    def client_windows(self):
        """(window id, process id, title) of every window the window
        manager lists: one round trip to the display server a window, none
        to the programs."""
        self._setup_properties()
        root = self.x11.XDefaultRootWindow(self.dpy)
        out = []
        for w in self._property(root, "_NET_CLIENT_LIST", "WINDOW") or []:
            pid = self._property(w, "_NET_WM_PID", "CARDINAL")
            title = self._property(w, "_NET_WM_NAME", "UTF8_STRING")
            out.append((w, pid[0] if pid else None, title.decode(errors="replace") if title else ""))
        return out

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


class StallProbe:
    """window_stall_probe on one window: mark() when a timed part starts,
    read() the longest time (s) the window's main thread left a ping
    unanswered since."""

    def __init__(self, path, window_id, env):
        self.proc = subprocess.Popen([path, str(window_id)], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def mark(self):
        self.proc.stdin.write(b"mark\n")
        self.proc.stdin.flush()

    def read(self):
        self.proc.stdin.write(b"read\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().split()
        if not line:
            raise RuntimeError("the stall probe ended")
        return float(line[0]) / 1000.0

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Waited:
    def __init__(self, done, stall, value, cpu_stall=None):
        self.done = done    # monotonic time of the answer that showed it
        self.stall = stall  # longest time between two answers of the window (s)
        self.value = value  # what the predicate returned
        # The most processor time the program's main thread used between two
        # answers (s): a busy machine stretches the stall, not this.
        self.cpu_stall = cpu_stall


def _main_thread_seconds(pid):
    """Processor time the program's main thread has had, or None."""
    try:
        with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        return None


class Timeout(RuntimeError):
    pass


def _is_table(acc):
    """Whether acc is a list or table the harness reads rows from."""
    Atspi = _atspi()
    try:
        return acc.get_role() in (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.TREE, Atspi.Role.LIST) \
            and acc.get_table_iface() is not None
    except Exception:
        return False


def _never_descend(role):
    """Rows, and the menus (no job reads them; they are most of a main
    window's elements, and every element read is a question its main
    thread answers while the job is timed)."""
    Atspi = _atspi()
    return role in (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.TREE, Atspi.Role.LIST,
                    Atspi.Role.TABLE_CELL, Atspi.Role.LIST_ITEM, Atspi.Role.TERMINAL, Atspi.Role.MENU_BAR,
                    Atspi.Role.MENU, Atspi.Role.POPUP_MENU)


class Window:
    """The accessibility side of one running program (all of its windows)."""

    def __init__(self, desktop, proc, acc):
        self.desktop = desktop
        self.proc = proc
        self.acc = acc
        self._panels = None
        self._path_tried = 0.0
        self.probe = None  # a StallProbe on the main window, once it shows

    # -- reading what is shown ------------------------------------------
    def _walk(self, acc):
        """Every accessible under acc, without the rows of lists and tables."""
        for c, _ in self._walk_paths(acc):
            yield c

    def _walk_paths(self, acc, path=(), depth=0):
        """Every accessible under acc (rows excluded), each with its path of
        child indices from acc."""
        try:
            n = acc.get_child_count()
        except Exception:
            return
        for i in range(n):
            try:
                c = acc.get_child_at_index(i)
            except Exception:
                continue
            if c is None:
                continue
            yield c, path + (i,)
            try:
                role = c.get_role()
            except Exception:
                continue
            if depth < 40 and not _never_descend(role):
                yield from self._walk_paths(c, path + (i,), depth + 1)

    def frames(self):
        """The program's windows shown now (a closed window may stay
        among its children, hidden)."""
        Atspi = _atspi()
        out = []
        for i in range(self.acc.get_child_count()):
            c = self.acc.get_child_at_index(i)
            if c is not None and c.get_state_set().contains(Atspi.StateType.SHOWING):
                out.append(c)
        return out

    def frame_names(self):
        return [f.get_name() for f in self.frames()]

    def texts(self, under=None):
        """Names and text contents of every element shown (rows excluded)."""
        Atspi = _atspi()
        out = []
        for c in self._walk(under or self.acc):
            try:
                name = c.get_name()
                if name:
                    out.append(name)
                ti = c.get_text_iface()
                if ti is not None:
                    n = Atspi.Text.get_character_count(c)
                    if n:
                        out.append(Atspi.Text.get_text(c, 0, min(n, 4096)))
            except Exception:
                continue
        return out

    def shows(self, text, under=None):
        return any(text in t for t in self.texts(under))

    def find(self, pred, under=None):
        """The first element shown (rows excluded) for which pred(element) holds."""
        for c in self._walk(under or self.acc):
            try:
                if pred(c):
                    return c
            except Exception:
                continue
        return None

    def button(self, name, under=None):
        Atspi = _atspi()
        return self.find(lambda c: c.get_role() == Atspi.Role.PUSH_BUTTON and c.get_name() == name, under)

    def frame(self, title):
        for f in self.frames():
            if f.get_name() == title:
                return f
        return None

    def tables(self, under=None):
        return [c for c, _ in self._table_paths(under or self.acc)]

    def _table_paths(self, frame):
        """The tables under frame (rows excluded), each with its path of
        child indices from frame."""
        return [(c, path) for c, path in self._walk_paths(frame) if _is_table(c)]

    def _follow(self, frame, paths):
        """The elements at the given child-index paths under frame, or None
        when one is missing or is no table."""
        found = []
        for path in paths:
            acc = frame
            try:
                for i in path:
                    acc = acc.get_child_at_index(i)
                    if acc is None:
                        return None
                if not _is_table(acc):
                    return None
            except Exception:
                return None
            found.append(acc)
        return found

    def panels(self):
        """The main window's tables (found once: asking for them walks
        the whole window, which costs the window more than a glance).
        Where earlier starts of the same program found them is tried
        first: walking the window again at every start would have a window
        of many elements answer the harness (a walk of the main window is
        about 90 elements, 80 ms of its processor time) where a window of
        one table answers one question, which is no like-for-like timing."""
        if self._panels is None:
            self.fresh()
            frame = self.frames()[0]
            key = tuple(self.proc.args) if self.proc is not None else None
            known = self.desktop.table_paths.get(key) if key else None
            if known:
                # Not there yet (a window still being built): asked again
                # 20 ms later at most, and walked only if it stays missing.
                if now() - self._path_tried < 0.02:
                    return []
                self._path_tried = now()
                found = self._follow(frame, known)
                if found is not None:
                    self._panels = found
                    self.desktop.path_misses.pop(key, None)
                    return self._panels
                first = self.desktop.path_misses.setdefault(key, now())
                if now() - first < 2.0:
                    return []
            tables = self._table_paths(frame)
            self._panels = [c for c, _ in tables]
            if key and tables:
                self.desktop.table_paths[key] = [p for _, p in tables]
                self.desktop.path_misses.pop(key, None)
        return self._panels

    def table_rows(self, table=None):
        """Rows of the main window's tables (a list), or of the one given
        (a number): one question to the window per table."""
        Atspi = _atspi()
        if table is not None:
            return Atspi.Table.get_n_rows(table)
        return [Atspi.Table.get_n_rows(t) for t in self.panels()]

    def ping(self):
        """One cheap question the window's main thread answers."""
        Atspi = _atspi()
        t = self.panels()
        if t:
            Atspi.Table.get_n_rows(t[0])
        else:
            self.acc.get_process_id()

    def cell_text(self, table, row, col):
        Atspi = _atspi()
        c = Atspi.Table.get_accessible_at(table, row, col)
        return c.get_name() if c is not None else None

    def fresh(self):
        """Drops what the accessibility library remembers of the window, so
        the next reads ask the window itself."""
        try:
            self.acc.clear_cache()
        except Exception:
            pass

    # -- waiting ---------------------------------------------------------
    def wait(self, pred, timeout=300, poll=0.005, desc="", fresh=False, stall_until=None):
        """Asks pred(self) until it returns something true. The stall is
        the stall probe's longest unanswered ping over the wait (with no
        probe yet, before the window shows: the longest time between two
        answers to one cheap accessibility question asked each round).
        fresh: forget what the accessibility library remembers before each
        round (for windows that come and go). stall_until(self): once pred
        holds, the stall is read only when this holds too (for work the
        window still does after the result is there), asked every 20 ms."""
        start = last = now()
        stall = 0.0
        pid = self.proc.pid if self.proc is not None else None
        last_cpu = _main_thread_seconds(pid) if pid else None
        cpu_stall = 0.0 if last_cpu is not None else None
        probe = self.probe
        if probe is not None:
            probe.mark()
        while True:
            if probe is None:
                try:
                    self.ping()
                except Exception:
                    pass
                t = now()
                stall = max(stall, t - last)
                last = t
            if last_cpu is not None:
                c = _main_thread_seconds(pid)
                if c is not None:
                    cpu_stall = max(cpu_stall, c - last_cpu)
                    last_cpu = c
            if fresh:
                self.fresh()
            try:
                v = pred(self)
            except Exception:
                v = None
            t = now()
            if v:
                if stall_until is not None:
                    while True:
                        try:
                            if stall_until(self):
                                break
                        except Exception:
                            pass
                        if now() - start > timeout:
                            raise Timeout(f"no end of {desc or pred} after {timeout} s")
                        time.sleep(0.02)
                if probe is not None:
                    stall = probe.read()
                return Waited(t, stall, v, cpu_stall)
            if self.proc is not None and self.proc.poll() is not None:
                raise RuntimeError(f"program ended while waiting for {desc or pred}")
            if t - start > timeout:
                raise Timeout(f"no {desc or pred} after {timeout} s")
            time.sleep(poll)

    def x_titles(self):
        """Titles of the program's windows as the window manager lists
        them (no question to the program)."""
        pid = self.proc.pid if self.proc is not None else None
        return [t for _, p, t in self.desktop.xt.client_windows() if p == pid]

    def wait_frame(self, pred, timeout=60, desc="window"):
        """Waits for a window of the program whose title satisfies pred."""
        def find(w):
            for f in w.frames():
                if pred(f.get_name() or ""):
                    return f
            return None
        return self.wait(find, timeout, desc=desc, fresh=True)

    def wait_frame_gone(self, frame_name, timeout=600):
        return self.wait(lambda w: frame_name not in w.frame_names(), timeout, desc=f"{frame_name!r} closed",
                         fresh=True)


class Desktop:
    """A private display, D-Bus session (with its accessibility bus) and
    HOME. Processes it starts are ended by their ids when it closes."""

    def __init__(self, home, size="1280x800", probe=None):
        self.home = home
        self.size = size
        self.probe_path = probe  # window_stall_probe, or None for the old reader-based stall
        self.procs = []
        self.state = tempfile.mkdtemp(prefix="winbench-")
        self.env = None
        self.xt = None
        # Where each program's tables were found (child-index paths from
        # its window), and since when a known path has been missing.
        self.table_paths = {}
        self.path_misses = {}
        self._probes = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, argv, env=None, log=None, nice=None):
        out = open(os.path.join(self.state, log), "wb") if log else subprocess.DEVNULL
        p = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, preexec_fn=(lambda: os.nice(nice)) if nice else None)
        self.procs.append(p)
        return p

    def start(self):
        n = _free_display()
        self.display = f":{n}"
        env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS", "XDG_SESSION_TYPE"):
            env.pop(k, None)
        run = os.path.join(self.state, "run")
        os.makedirs(run, mode=0o700)
        env.update(HOME=self.home, DISPLAY=self.display, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=run,
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   NO_AT_BRIDGE="0", LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env = env
        self._spawn(["Xvfb", self.display, "-screen", "0", self.size + "x24", "-nolisten", "tcp"], log="xvfb.log")
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                break
            time.sleep(0.05)
        time.sleep(0.1)
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nosyslog"],
                                env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.state, "dbus.log"), "wb"))
        self.procs.append(dbus)
        env["DBUS_SESSION_BUS_ADDRESS"] = dbus.stdout.readline().decode().strip()
        if shutil.which("openbox"):
            self._spawn(["openbox"], log="openbox.log")
        # The harness itself reads the window through the same buses.
        for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[k] = env[k]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self.xt = _XTest(self.display)
        _atspi()
        time.sleep(0.3)

    def close(self):
        for probe in self._probes:
            probe.close()
        if self.xt:
            self.xt.close()
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    p.terminate()
                    p.wait(5)
                except Exception:
                    p.kill()
        shutil.rmtree(self.state, ignore_errors=True)

    # -- input -----------------------------------------------------------
    def key(self, *combos, gap=0.03):
        """Presses each key combination in turn; returns the time the last was sent."""
        t = None
        for i, c in enumerate(combos):
            if i:
                time.sleep(gap)
            t = self.xt.combo(c)
        return t

    def click(self, acc, button=1):
        """Clicks the middle of an element shown (through XTest, as a
        pointer would); returns the time of the press."""
        Atspi = _atspi()
        e = acc.get_extents(Atspi.CoordType.SCREEN)
        return self.xt.click(e.x + e.width // 2, e.y + e.height // 2, button)

    def type(self, text, gap=0.01):
        t = None
        for ch in text:
            t = self.xt.combo(ch)
            time.sleep(gap)
        return t

    def shot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], env=self.env,
                       stderr=subprocess.DEVNULL)
        return path

    # -- programs --------------------------------------------------------
    def find_app(self, pid):
        Atspi = _atspi()
        desk = Atspi.get_desktop(0)
        desk.clear_cache()
        for i in range(desk.get_child_count()):
            a = desk.get_child_at_index(i)
            try:
                if a is not None and a.get_process_id() == pid:
                    return a
            except Exception:
                continue
        return None

    def launch(self, argv, env=None, ready=None, timeout=60):
        """Starts a program on this desktop; returns (Window, start time,
        Waited) once it has a window (and ready(window) holds)."""
        e = dict(self.env)
        e.update(env or {})
        t0 = now()
        p = subprocess.Popen(argv, env=e, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(self.state, os.path.basename(argv[0]) + ".log"), "ab"))
        self.procs.append(p)
        start = last = t0
        stall = 0.0
        while True:
            a = self.find_app(p.pid)
            if a is not None:
                break
            if p.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended ({p.returncode}) before showing a window")
            if now() - t0 > timeout:
                raise Timeout(f"{argv[0]} showed no window")
            time.sleep(0.005)
        w = Window(self, p, a)
        walked = [0.0]

        def shown(w):
            if not w.frames():
                return False
            if ready is None:
                return True
            # The window's tables come with its contents: looked for again
            # while it is not ready, but at most once a second. Finding them
            # walks every element of the window, each a question its main
            # thread answers: walked at every poll, a window of many
            # elements would be timed mostly answering the harness.
            t = now()
            if w._panels is None or (not w._panels and t - walked[0] > 0.2) or t - walked[0] > 1.0:
                w._panels = None
                walked[0] = t
            return ready(w)
        got = w.wait(shown, timeout, desc="window shown", fresh=True)
        if self.probe_path:
            wid = next((wid for wid, pid, _ in self.xt.client_windows() if pid == p.pid), None)
            if wid is not None:
                w.probe = StallProbe(self.probe_path, wid, self.env)
                self._probes.append(w.probe)
        return w, t0, got

    def quit(self, window, timeout=20):
        p = window.proc
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def fill_ftp_connect(desk, win, port, user, password):
    """Opens FTP Connect from the toolbar and types server, port, user and
    password into it as a user does; answers the dialog, for its Connect."""
    Atspi = _atspi()
    button = win.button("FTP Connect")
    if button is None:
        raise RuntimeError("no FTP Connect button on the toolbar")
    desk.click(button)
    dialog = win.wait_frame(lambda t: t == "FTP Connect", desc="FTP Connect window").value
    fields = [c for c in win._walk(dialog)
              if c.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT)]
    for acc, text in zip(fields[:4], ["127.0.0.1", str(port), user, password]):
        desk.click(acc)
        time.sleep(0.1)
        desk.key("ctrl+a", "BackSpace")
        desk.type(text)
    time.sleep(0.5)
    return dialog


class Load:
    """The standard background load: one busy process per core, at the
    same priority as the application."""

    def __init__(self, n=None):
        self.n = n or os.cpu_count()
        self.procs = []

    def __enter__(self):
        for _ in range(self.n):
            self.procs.append(subprocess.Popen(["sh", "-c", "while :; do :; done"], stdin=subprocess.DEVNULL))
        time.sleep(1.0)
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()
        self.procs = []


def process_cpu(pid):
    """Processor time (user + system, seconds) a running process has used."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run_process(argv, env=None, cwd=None):
    """Runs a reference tool as a whole process: seconds from exec to exit,
    and its standard output."""
    t0 = now()
    r = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    t = now() - t0
    if r.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed ({r.returncode}): {r.stderr.decode(errors='replace')[:300]}")
    return t, r.stdout


def drop_caches():
    """Cold caches: only as root; returns False when not allowed."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


class Sample:
    def __init__(self, seconds, result=None, stall=None):
        self.seconds = seconds
        self.result = result
        self.stall = stall


def compare(name, ours, ref, rounds=5, equal=None, log=print):
    """Times ours() and ref() alternately (ours first in even rounds), each
    returning a Sample; checks the results agree each round. Returns a
    record with the medians, ranges, ratio, stalls and load."""
    o, r = [], []
    load0 = loadavg()
    for i in range(rounds):
        order = (("ours", ours), ("ref", ref)) if i % 2 == 0 else (("ref", ref), ("ours", ours))
        got = {}
        for side, fn in order:
            got[side] = fn()
        if equal is not None:
            ok = equal(got["ours"].result, got["ref"].result)
        else:
            ok = got["ours"].result == got["ref"].result
        if not ok:
            raise RuntimeError(f"{name}: results differ in round {i + 1}: ours {got['ours'].result!r}, "
                               f"reference {got['ref'].result!r}")
        o.append(got["ours"])
        r.append(got["ref"])
        log(f"  {name} round {i + 1}: ours {got['ours'].seconds:.3f} s, reference {got['ref'].seconds:.3f} s"
            + (f", stall {got['ours'].stall * 1000:.0f} ms" if got["ours"].stall is not None else ""))
    load1 = loadavg()
    os_ = [s.seconds for s in o]
    rs = [s.seconds for s in r]
    ratios = [a / b for a, b in zip(os_, rs)]
    stalls = [s.stall for s in o if s.stall is not None]
    rec = dict(job=name, rounds=rounds, ours_median=statistics.median(os_), ours_min=min(os_), ours_max=max(os_),
               ref_median=statistics.median(rs), ref_min=min(rs), ref_max=max(rs),
               ratio=statistics.median(os_) / statistics.median(rs), ratio_min=min(ratios), ratio_max=max(ratios),
               stall_max=max(stalls) if stalls else None, stall_median=statistics.median(stalls) if stalls else None,
               load_start=load0, load_end=load1)
    log(f"{name}: ours {rec['ours_median']:.3f} s [{rec['ours_min']:.3f}-{rec['ours_max']:.3f}], reference "
        f"{rec['ref_median']:.3f} s [{rec['ref_min']:.3f}-{rec['ref_max']:.3f}], ratio {rec['ratio']:.2f} "
        f"[{rec['ratio_min']:.2f}-{rec['ratio_max']:.2f}], "
        + (f"longest stall {rec['stall_max'] * 1000:.0f} ms, " if stalls else "")
        + f"load {load0:.1f}->{load1:.1f}, {rounds} rounds")
    return rec


class Profile:
    """perf attached to a running program while a block runs:

        with Profile(window.proc.pid, "out.data"):
            ...press keys and wait...

    what: "cpu" (call graphs of where time goes), "sched" (every switch
    and wake-up: where threads wait, and on whom) or "syscalls" (strace of
    every thread's folder reads and opens, each with the path of its
    descriptor; the reads are counted by folder when the block ends)."""

    def __init__(self, pid, path, what="cpu"):
        self.pid, self.path, self.what = pid, path, what
        self.proc = None

    def __enter__(self):
        if self.what == "syscalls":
            argv = ["strace", "-f", "-qq", "-y", "-e", "trace=getdents64,openat,open", "-p", str(self.pid),
                    "-o", self.path]
        elif self.what == "sched":
            argv = ["perf", "record", "-q", "-e", "sched:sched_switch", "-e", "sched:sched_wakeup", "-a", "-g",
                    "-o", self.path]
        else:
            argv = ["perf", "record", "-q", "-e", "task-clock", "-F", "2000", "-g", "-p", str(self.pid), "-o", self.path]
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # perf first reads every running program's maps (all of them, for
        # "sched"), which takes seconds on a busy machine.
        time.sleep(3.0 if self.what == "sched" else 0.5)
        return self

    def __exit__(self, *exc):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait()
        if self.what == "syscalls":
            print("  " + folder_reads(self.path), flush=True)


def folder_reads(path):
    """The getdents64 calls of an strace -y log, counted by folder (the
    last call of each folder's read answers 0)."""
    import re
    calls = {}
    with open(path, errors="replace") as f:
        for line in f:
            m = re.search(r"getdents64\(\d+<(.*?)>,", line)
            if m:
                calls[m.group(1)] = calls.get(m.group(1), 0) + 1
    top = sorted(calls.items(), key=lambda kv: -kv[1])
    total = sum(calls.values())
    return f"getdents64: {total} calls in {len(calls)} folders" + "".join(
        f"; {n} in {folder}" for folder, n in top[:6])
