"""Archives opened as folders, timed in the real window: Return on an
archive in the panel until the panel shows its rows, against the tool a
user would list it with, run as a whole process (exec to exit) in the same
rounds. The archives hold 100,000 entries with names shaped as users have
them (20-60 bytes: photos, reports, sources in folders).

run.py takes these jobs into its table (JOBS, WHAT, GOALS)."""

import os
import random
import shutil
import struct
import tarfile
import time
import zipfile
import zlib

import winbench as wb

UP_ROW = 1
ENTRIES = 100_000
TOP = [f"{w.replace(' ', '-')}-{y}" for w, y in zip(["report", "holiday", "invoice", "project", "meeting notes",
                                                      "draft", "IMG", "scan", "budget", "presentation", "thesis",
                                                      "backup"], range(2013, 2025))]


def _names(n, tree):
    """n file names; as a tree, in about 1,600 folders two to four deep
    under 12 top folders, so the panel's first rows are those 12."""
    rnd = random.Random(1)
    words = ["report", "holiday", "invoice", "project", "meeting notes", "draft", "IMG", "scan", "budget",
             "presentation", "thesis", "backup", "module", "widget", "parser", "render"]
    exts = ["jpg", "pdf", "txt", "docx", "png", "c", "h", "py", "md", "xlsx"]
    top = TOP
    out = []
    for i in range(n):
        base = f"{rnd.choice(words)} {2010 + i % 15}-{1 + i % 12:02d}-{1 + i % 28:02d} {i:06d}.{rnd.choice(exts)}"
        if tree:
            d = i % 1600
            parts = [top[d % 12], f"part {d // 12:03d}"]
            if d % 3:
                parts.append(f"section-{d % 7}")
            base = "/".join(parts + [base])
        out.append(base)
    return out, (len(top) if tree else n)


def _marker(path):
    return os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".complete")


def _made(path):
    return os.path.exists(_marker(path))


def _mark(path):
    os.close(os.open(_marker(path), os.O_WRONLY | os.O_CREAT, 0o644))


def make_tar(path, tree):
    if _made(path):
        return _names(ENTRIES, tree)[1]
    names, top = _names(ENTRIES, tree)
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as t:
        for i, name in enumerate(names):
            info = tarfile.TarInfo(name)
            info.mtime = 1_600_000_000 + i
            info.mode = 0o644
            t.addfile(info)
    _mark(path)
    return top


def make_zip(path):
    if _made(path):
        return ENTRIES
    names, top = _names(ENTRIES, False)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i, name in enumerate(names):
            z.writestr(zipfile.ZipInfo(name, (2020, 1 + i % 12, 1 + i % 28, 12, 0, 0)), b"")
    _mark(path)
    return top


def _rar_block(kind, flags, rest):
    h = struct.pack("<BHH", kind, flags, 7 + len(rest)) + rest
    return struct.pack("<H", zlib.crc32(h) & 0xFFFF) + h


def make_rar(path):
    """A RAR 4 archive of stored, empty entries (the format's block walk is
    what a listing reads)."""
    if _made(path):
        return ENTRIES
    names, top = _names(ENTRIES, False)
    dos = (44 << 25) | (1 << 21) | (2 << 16) | (3 << 11) | (4 << 5)
    with open(path, "wb") as f:
        f.write(b"Rar!\x1a\x07\x00")
        f.write(_rar_block(0x73, 0, struct.pack("<HI", 0, 0)))
        for name in names:
            n = name.encode()
            rest = struct.pack("<IIBIIBBHI", 0, 0, 2, 0, dos, 29, 0x30, len(n), 0x20) + n
            f.write(_rar_block(0x74, 0x8000, rest))
        f.write(_rar_block(0x7B, 0x4000, b""))
    _mark(path)
    return top


def shows_archive(win, rows):
    """The number of entries a panel shows when it shows the archive's
    first level: its row count, and for a tree its first row after ".."
    one of the top folders (the home folder may have as many rows)."""
    for t in win.panels():
        n = win.table_rows(t)
        if n != rows + UP_ROW:
            continue
        if rows == ENTRIES or win.cell_text(t, UP_ROW, 0) in TOP:
            return n - UP_ROW
    return None


def archive_job(ctx, desk, job, file_name, make, ref_argvs, count_lines):
    """Return on the archive `file_name` in the home folder until the panel
    shows its first level; against each reference listing (the fastest
    counts)."""
    path = os.path.join(ctx.home, file_name)
    rows = make(path)
    win, _, _ = ctx.launch(desk)
    home_rows = max(win.table_rows())

    def ours():
        return ctx.enter(desk, win, file_name[:7], job, home_rows, timeout=600, desc=f"{rows} rows",
                         shown=lambda w: shows_archive(w, rows))

    def ref():
        best = None
        for argv in ref_argvs:
            t, out = wb.run_process(argv + [path])
            lines = count_lines(out)
            if lines != ENTRIES:
                raise RuntimeError(f"{argv[0]} listed {lines} entries, not {ENTRIES}")
            best = t if best is None else min(best, t)
        return wb.Sample(best, rows)

    try:
        return wb.compare(job, ours, ref, ctx.rounds)
    finally:
        desk.quit(win)


def _files(out):
    """Lines of a listing that name files (tar lists implied folders only
    when they were stored)."""
    return sum(1 for line in out.splitlines() if line and not line.endswith(b"/"))


def _unzip_lines(out):
    # unzip -l: a header of three lines, then one line per entry, then two.
    return len(out.splitlines()) - 5


def job_tarflat(ctx, desk):
    return archive_job(ctx, desk, "tarflat", "tarflat100k.tar", lambda p: make_tar(p, False), [["tar", "-tf"]],
                       _files)


def job_tartree(ctx, desk):
    return archive_job(ctx, desk, "tartree", "tartree100k.tar", lambda p: make_tar(p, True), [["tar", "-tf"]],
                       _files)


def job_zipflat(ctx, desk):
    # The faster of the two tools each round.
    return archive_job(ctx, desk, "zipflat", "zipflat100k.zip", make_zip, [["unzip", "-l"], ["bsdtar", "-tf"]],
                       lambda out: _unzip_lines(out) if out.lstrip().startswith(b"Archive:") else _files(out))


def job_rarflat(ctx, desk):
    return archive_job(ctx, desk, "rarflat", "rarflat100k.rar", make_rar, [["bsdtar", "-tf"]], _files)


JOBS = {"tarflat": job_tarflat, "tartree": job_tartree, "zipflat": job_zipflat, "rarflat": job_rarflat}

WHAT = {
    "tarflat": "Return on a flat tar of 100,000 files until its rows are in the panel, vs tar -tf",
    "tartree": "Return on a tar of 100,000 files in 1,600 folders until its top folders show, vs tar -tf",
    "zipflat": "Return on a flat ZIP of 100,000 files until its rows are in the panel, "
               "vs the faster of unzip -l and bsdtar -tf",
    "rarflat": "Return on a flat RAR of 100,000 files until its rows are in the panel, vs bsdtar -tf",
}

GOALS = {"tarflat": 1.0, "tartree": 1.0, "zipflat": 0.5, "rarflat": 1.0}
