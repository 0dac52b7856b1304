#!/usr/bin/env python3
"""End-to-end tests of quarvo-art: the built executable run on real PNG
files in a temporary folder, the PNGs made here by Pillow and ImageMagick,
and every byte it must write computed here from the pixels chosen, by the
rules of its manual page, independently of its code.

The build under test is told through the environment (tests/CMakeLists.txt
sets it for ctest):
    QUARVO_ART_EXE      quarvo-art's absolute path
    QUARVO_PNG_EXE      quarvo-png of the same build (for the 16-bit words)
    QUARVO_LAUNCHER     a command put before them (wine, qemu-s390x), may be empty
    QUARVO_EOL          "lf", or "crlf" for a Windows build
    QUARVO_CC           a host C compiler, for the C file and the header
    QUARVO_CXX          a host C++ compiler, for the header's extern "C"
    QUARVO_SH_CC, QUARVO_SH_OBJCOPY   the SH compiler and objcopy, may be empty
    QUARVO_CONVERT      ImageMagick's convert (default /usr/bin/convert)
    QUARVO_REQUIRE_ALL  "1": a missing tool fails the test instead of skipping it
"""

import errno
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from runs import LAUNCHER, REQUIRE_ALL, TRY_HELP, FolderCase, Run, require_tool, run, snapshot, tool  # noqa: E402,F401

ART = os.environ.get("QUARVO_ART_EXE", "")
PNG_EXE = os.environ.get("QUARVO_PNG_EXE", "")
EOL = b"\r\n" if os.environ.get("QUARVO_EOL", "lf") == "crlf" else b"\n"
CC = os.environ.get("QUARVO_CC", "")
CXX = os.environ.get("QUARVO_CXX", "")
SH_CC = os.environ.get("QUARVO_SH_CC", "")
SH_OBJCOPY = os.environ.get("QUARVO_SH_OBJCOPY", "")
CONVERT = os.environ.get("QUARVO_CONVERT", "") or "/usr/bin/convert"

C_FLAGS = ["-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror"]
# quarvo-art's C files and headers are C89 too: /* */ comments only.
C89_FLAGS = ["-std=c89", "-Wall", "-Wextra", "-pedantic", "-Werror"]
CXX_FLAGS = ["-std=c++11", "-Wall", "-Wextra", "-pedantic", "-Werror"]


# --- The rules, as the manual gives them ----------------------------------------------

def saturn(r, g, b):
    """The word of an opaque pixel."""
    return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | 0x8000


def drawn(word):
    """The 8-bit RGB the preview draws for an opaque word."""
    def grow(c):
        return (c << 3) | (c >> 2)
    return (grow(word & 31), grow(word >> 5 & 31), grow(word >> 10 & 31))


def c_name(stem):
    """The C name made from a file stem (a str; its UTF-8 bytes count)."""
    name = "".join(chr(b) if (chr(b).isascii() and (chr(b).isalnum() or chr(b) == "_")) else "_"
                   for b in stem.encode("utf-8"))
    return "_" + name if name[:1].isdigit() else name


class Art:
    """A picture as the test draws it: pixels row by row as (r, g, b, a);
    for a palette PNG also its palette of (r, g, b, a) and the indices.
    has_alpha: whether the PNG has alpha (an alpha channel or tRNS)."""

    def __init__(self, width, height, pixels, has_alpha, palette=None, indices=None):
        assert len(pixels) == width * height
        self.width, self.height = width, height
        self.pixels, self.has_alpha = pixels, has_alpha
        self.palette, self.indices = palette, indices

    @staticmethod
    def rgba(width, height, pixels):
        return Art(width, height, [tuple(p) for p in pixels], True)

    @staticmethod
    def rgb(width, height, pixels):
        return Art(width, height, [tuple(p[:3]) + (255,) for p in pixels], False)

    @staticmethod
    def indexed(width, height, palette, indices):
        palette = [tuple(e) if len(e) == 4 else tuple(e) + (255,) for e in palette]
        has_alpha = any(e[3] != 255 for e in palette)
        return Art(width, height, [palette[i] for i in indices], has_alpha, palette, list(indices))


class Expected:
    """What a run must write: data and palette bytes, the header's numbers,
    the preview's pixels, and what -v tells."""


def expect(art, fmt="rgb", frame=None, pad=True, key=None, black=False, end_codes=True):
    fw, fh = frame or (art.width, art.height)
    assert art.width % fw == 0 and art.height % fh == 0
    cols, rows = art.width // fw, art.height // fh
    wp = (fw + 7) // 8 * 8 if pad else fw

    partial = nearblack = 0
    state = []  # per pixel: None (transparent) or its word
    for (r, g, b, a) in art.pixels:
        if art.has_alpha and a < 128:
            state.append(None)
            partial += 1 <= a <= 127
        elif (key is not None and (r, g, b) == key) or (black and max(r, g, b) < 8):
            state.append(None)
            nearblack += max(r, g, b) < 8
        else:
            state.append(saturn(r, g, b))

    # The frames, in order, each a list of rows of pixel numbers.
    order = []
    for fr in range(rows):
        for fc in range(cols):
            order.append([[(fr * fh + y) * art.width + fc * fw + x for x in range(fw)]
                          for y in range(fh)])

    e = Expected()
    e.width, e.source_width, e.height, e.frames = wp, fw, fh, cols * rows
    e.cols, e.rows = cols, rows
    e.partial, e.nearblack = partial, nearblack
    e.colours = len({w for w in state if w is not None})
    e.kept = None
    e.too_many = None
    palette = None
    if fmt == "rgb":
        value = state[:]
        e.palette_entries, e.mode = 0, 5
    else:
        size, end = (16, 15) if fmt == "4bit" else (256, 255)
        e.palette_entries, e.mode = size, 1 if fmt == "4bit" else 4
        kept = False
        if art.palette is not None:
            # The manual's rule: transparent pixels only at entry 0, opaque
            # ones never there (so entry 0 is no colour), every index in
            # the format, no end code while end codes are on.
            used = set(art.indices)
            kept = (all((i == 0) == (w is None) for i, w in zip(art.indices, state))
                    and max(used) < size
                    and not (end_codes and end in used))
        e.kept = kept
        if kept:
            value = art.indices[:]
            palette = [0] * size
            for i, entry in enumerate(art.palette[:size]):
                if i and entry[3] >= 128:
                    palette[i] = saturn(*entry[:3])
        else:
            index = {}
            for f in order:
                for row in f:
                    for p in row:
                        if state[p] is not None and state[p] not in index:
                            index[state[p]] = len(index) + 1
            room = size - 1 - (1 if end_codes else 0)
            if len(index) > room:
                e.too_many = (len(index), room)
                return e
            value = [0 if w is None else index[w] for w in state]
            palette = [0] * size
            for w, i in index.items():
                palette[i] = w

    data = bytearray()
    e.frame_words = []  # per frame, rows of what the preview shows: a word, or None
    for f in order:
        chunk = bytearray()
        shown = []
        for row in f:
            vals = [value[p] for p in row] + [0] * (wp - fw)
            if fmt == "rgb":
                chunk += b"".join(struct.pack(">H", v or 0) for v in vals)
                shown.append([v if v else None for v in vals])
            else:
                if fmt == "8bit":
                    chunk += bytes(vals)
                else:
                    if len(vals) % 2:
                        vals = vals + [0]
                    chunk += bytes(vals[i] << 4 | vals[i + 1] for i in range(0, len(vals), 2))
                    vals = vals[:wp]
                shown.append([palette[v] if v else None for v in vals])
        # A frame of a sheet (--frame) starts on a 32-byte boundary, where
        # VDP1's manual lets a character pattern start; a whole image as its
        # one frame is filled to 8 bytes.
        chunk += bytes(-len(chunk) % (32 if frame else 8))
        e.frame_bytes = len(chunk)
        data += chunk
        e.frame_words.append(shown)
    e.data = bytes(data)
    e.palette = None if palette is None else b"".join(struct.pack(">H", w) for w in palette)
    e.palette_words = palette
    e.vdp1_size = ((wp // 8) << 8 | fh) if wp % 8 == 0 and fw <= 504 and fh <= 255 else None
    # The sprite command's mode word: colour mode in bits 5-3, ECD (bit 7)
    # exactly when end codes are off.
    e.pmod = e.mode << 3 | (0 if end_codes else 0x80)
    return e


def preview_pixels(e, scale=1):
    """The preview's RGBA pixels, row by row, None for a transparent one."""
    width, height = e.cols * e.width * scale, e.rows * e.height * scale
    out = [None] * (width * height)
    for n, frame in enumerate(e.frame_words):
        x0, y0 = (n % e.cols) * e.width, (n // e.cols) * e.height
        for y, row in enumerate(frame):
            for x, w in enumerate(row):
                if w is None:
                    continue
                for dy in range(scale):
                    base = ((y0 + y) * scale + dy) * width + (x0 + x) * scale
                    for dx in range(scale):
                        out[base + dx] = drawn(w) + (255,)
    return width, height, out


# --- Fixtures ----------------------------------------------------------------------------

def png_chunks(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind.decode("latin-1"), data[at + 8:at + 8 + length])
        at += 12 + length
    return chunks


def save_png(art, path):
    """Writes art with Pillow: a palette PNG (tRNS only as long as it must
    be), RGBA, or RGB; and checks what Pillow wrote."""
    if art.palette is not None:
        im = Image.new("P", (art.width, art.height))
        im.putpalette([c for entry in art.palette for c in entry[:3]])
        im.putdata(art.indices)
        alphas = bytes(entry[3] for entry in art.palette).rstrip(b"\xff")
        if alphas:
            im.save(path, format="PNG", transparency=alphas)
        else:
            im.save(path, format="PNG")
        chunks = png_chunks(path)
        assert chunks["IHDR"][9] == 3 and len(chunks["PLTE"]) == 3 * len(art.palette), path
        assert chunks.get("tRNS", b"") == alphas, path
        assert list(Image.open(path).getdata()) == art.indices, path
    elif art.has_alpha:
        im = Image.new("RGBA", (art.width, art.height))
        im.putdata(art.pixels)
        im.save(path, format="PNG")
        assert png_chunks(path)["IHDR"][9] == 6, path
    else:
        im = Image.new("RGB", (art.width, art.height))
        im.putdata([p[:3] for p in art.pixels])
        im.save(path, format="PNG")
        assert png_chunks(path)["IHDR"][9] == 2, path


def spread(count, seed, alpha=False):
    """count pixels of random colours (and alphas around 128)."""
    rnd = random.Random(seed)
    out = []
    for _ in range(count):
        a = rnd.choice([0, 1, 64, 127, 128, 200, 255, 255, 255]) if alpha else 255
        out.append((rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), a))
    return out


def distinct_colours(count, twins=True):
    """count colours of distinct Saturn words, each followed by a twin that
    differs only below 5 bits (so one colour)."""
    out = []
    for n in range(count):
        r, g, b = (n % 8) * 32 + 8, (n // 8 % 8) * 32 + 8, (n // 64) * 32 + 8
        out.append((r, g, b, 255))
        if twins:
            out.append((r + 7, g + 3, b + 5, 255))
    return out


def have_convert():
    return os.access(CONVERT, os.X_OK)


# --- Runs (tests/runs.py) ----------------------------------------------------------------

class ArtCase(FolderCase):
    executable = ART
    prefix = "quarvo-art-test-"

    def png(self, name, art):
        Path(self.path(name)).parent.mkdir(parents=True, exist_ok=True)
        save_png(art, self.path(name))
        return name

    def art(self, *args):
        return run(ART, args, self.dir)

    def ok(self, *args, label="", warnings=0):
        """A run that must succeed silently (but for warning lines) and leave
        no temporary file."""
        r = self.art(*args)
        self.assertEqual(r.status, 0, "%s %s: %r" % (label, args, r))
        self.assertEqual(r.out, b"", "%s %s: nothing on standard output" % (label, args))
        if warnings == 0:
            self.assertEqual(r.err, b"", "%s %s: silent on success" % (label, args))
        self.assertEqual([n for n in snapshot(self.dir) if ".quarvo-" in n], [],
                         "%s: temporary files left" % label)
        return r

    def assert_outputs(self, e, bin_name, pal_name=None, label=""):
        self.assertEqual(self.read(bin_name).hex(), e.data.hex(), label + ": data")
        if pal_name:
            self.assertEqual(self.read(pal_name).hex(), e.palette.hex(), label + ": palette")

    def assert_preview(self, e, name, scale=1, label=""):
        chunks = png_chunks(self.path(name))
        self.assertEqual((chunks["IHDR"][8], chunks["IHDR"][9]), (8, 6), label + ": an 8-bit RGBA PNG")
        width, height, want = preview_pixels(e, scale)
        with Image.open(self.path(name)) as im:
            self.assertEqual(im.size, (width, height), label + ": preview size")
            got = list(im.convert("RGBA").getdata())
        for n, (g, w) in enumerate(zip(got, want)):
            if w is None:
                self.assertEqual(g[3], 0, "%s: pixel %d,%d is transparent" % (label, n % width, n // width))
            else:
                self.assertEqual(g, w, "%s: pixel %d,%d" % (label, n % width, n // width))


# --- The files of a run, together -------------------------------------------------------

STRACE = shutil.which("strace") or ""


def wait_until(condition, what, seconds=60):
    """Polls until condition() holds; fails the test with what after the
    deadline. A state the test needs, never a sleep taken for one."""
    import time
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never reached: " + what)
        time.sleep(0.001)


class Sets(ArtCase):
    """The files of one run are put in place together: a caught signal
    leaves the old set or the new one, a rename that fails part way puts
    back what was replaced, two runs at once each leave a whole set."""

    ARGS = ["-f", "4bit", "-H", "-p", "look.png", "-o", "o.bin"]
    FILES = ["o.h", "o.bin", "o.pal", "look.png"]

    def setUp(self):
        super().setUp()
        if LAUNCHER:
            self.skipTest("the set is traced by the host's strace and signals")
        require_tool(self, STRACE, "strace (to hold a run inside its placement)")
        self.png("old.png", Art.rgba(8, 2, [(200, 10, 10, 255)] * 16))
        self.png("new.png", Art.rgba(8, 2, [(10, 10, 200, 255)] * 8 + [(10, 200, 10, 255)] * 8))
        self.old = self.made("old.png")
        self.new = self.made("new.png")

    def made(self, source):
        """The files a run makes of source, as bytes."""
        self.ok(*self.ARGS, source, label=source)
        return {name: self.read(name) for name in self.FILES}

    def files(self):
        return {name: self.read(name) if os.path.exists(self.path(name)) else None for name in self.FILES}

    def traced_env(self, named):
        """The environment of a traced run: LeakSanitizer cannot look at a
        traced process (a sanitized build's run would fail at its end for
        that alone); named, the temporary files have names from the start."""
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = (env["ASAN_OPTIONS"] + ":" if env.get("ASAN_OPTIONS") else "") + "detect_leaks=0"
        env.pop("QUARVO_TEST_NAMED_TEMPORARIES", None)
        if named:
            env["QUARVO_TEST_NAMED_TEMPORARIES"] = "1"
        return env

    def traced(self, source, inject, named=False):
        """Starts a run of source under strace, whose injection holds it in
        one system call; returns strace's process, its log and the run's
        process id."""
        log = self.path("strace.log")
        if os.path.exists(log):
            os.remove(log)
        tracer = subprocess.Popen([STRACE, "-o", log, "-e", "trace=rename", "-e", "inject=" + inject,
                                   ART] + self.ARGS + [source], cwd=self.dir, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=self.traced_env(named))
        def child():
            r = subprocess.run(["pgrep", "-P", str(tracer.pid)], capture_output=True, text=True)
            return r.stdout.split()[0] if r.stdout.split() else None
        wait_until(lambda: child() is not None, "the traced run started")
        return tracer, log, int(child())

    def entered(self, log, count):
        """Whether the traced run has entered its count-th rename (strace
        writes a call's name as the call begins)."""
        if not os.path.exists(log):
            return False
        return Path(log).read_text(errors="replace").count("rename(") >= count

    # --- Calls that fail, injected by strace --------------------------------------------

    MODE = 0o640  # the old files' permission bits, which the new ones take
    PUT_BACK = re.compile(r"; (\S+) could not be put back(?:: [^,]*)?, and its old content is kept in ([^\s;]+)")
    NEW_KEPT = re.compile(r"; (\S+), which was not there before, could not be taken away(?:: [^,]*)?, "
                          r"and is this run's new file")
    LEFT = re.compile(r"^quarvo-art: (\S+): warning: (\S+), a temporary name of its old file, "
                      r"could not be removed")

    absent = ()  # files of the old set that are not there: the run makes them

    def put_old(self):
        """The old set in place, as its owner left it, and no temporary name."""
        for name in os.listdir(self.dir):
            if ".quarvo-" in name:
                os.remove(self.path(name))
        for name in self.FILES:
            if name in self.absent:
                if os.path.exists(self.path(name)):
                    os.remove(self.path(name))
                continue
            self.write(name, self.old[name])
            os.chmod(self.path(name), self.MODE)

    def strace_run(self, options, named):
        """A run of new.png over the old set under strace with options; what
        it said, and strace's log."""
        self.put_old()
        log = os.path.join(self.logs, "strace.log")
        r = subprocess.run([STRACE, "-o", log] + options + [ART] + self.ARGS + ["new.png"], cwd=self.dir,
                           stdin=subprocess.DEVNULL, capture_output=True, env=self.traced_env(named))
        return Run(r.returncode, r.stdout, r.stderr), Path(log).read_text(errors="replace")

    def calls(self, syscall, named, also=""):
        """How many times a run over the old set makes the call (with the
        calls also, traced and failed as options say)."""
        options = []
        if also:
            options = ["-e", "trace=%s,%s" % (syscall, also), "-e", "inject=%s:error=EPERM" % also]
        r, log = self.strace_run(options or ["-e", "trace=" + syscall], named)
        self.assertEqual(r.status, 0, repr(r))
        return sum(1 for line in log.splitlines() if line.startswith(syscall + "("))

    def judge(self, r, label):
        """What a run left is what it said: after success the whole new set
        with the old permission bits; after a failure the whole old set,
        but for each old file it said it could not put back, whose output
        has its new file (or none, where the old file was renamed away) and
        whose temporary name named holds the old file; after either, a
        temporary name left only where a warning names it, holding the old
        file of its output."""
        lines = r.lines()
        self.assertEqual(r.out, b"", label)
        warned = {m.group(2): m.group(1) for m in (self.LEFT.match(line) for line in lines) if m}
        kept, new_kept = {}, set()
        if r.status != 0:
            self.assertEqual(r.status, 1, "%s: %r" % (label, r))
            self.assertTrue(lines and lines[0].startswith("quarvo-art: ") and lines[0] not in warned,
                            "%s: %r" % (label, r))
            kept = {name: output for output, name in self.PUT_BACK.findall(lines[0])}
            new_kept = set(self.NEW_KEPT.findall(lines[0]))
        self.assertEqual(len(lines), len(warned) + (r.status != 0), "%s: %r" % (label, r))
        left = sorted(n for n in os.listdir(self.dir) if ".quarvo-" in n)
        self.assertEqual(left, sorted(list(warned) + list(kept)), "%s: the temporary names left, %r" % (label, r))
        for name, output in list(warned.items()) + list(kept.items()):
            self.assertEqual(self.read(name), self.old[output], "%s: %s holds the old %s" % (label, name, output))
        files = self.files()
        if r.status == 0:
            self.assertEqual(files, self.new, "%s: the new set" % label)
            for name in self.FILES:
                if name not in self.absent:
                    self.assertEqual(os.stat(self.path(name)).st_mode & 0o7777, self.MODE, "%s: %s" % (label, name))
        else:
            for name in self.FILES:
                if name in kept.values():
                    self.assertIn(files[name], (self.new[name], None), "%s: %s" % (label, name))
                elif name in new_kept:
                    self.assertEqual(files[name], self.new[name], "%s: the new %s, said" % (label, name))
                else:
                    self.assertEqual(files[name], None if name in self.absent else self.old[name],
                                     "%s: the old %s" % (label, name))
        return lines

    def test_every_call_that_fails_leaves_what_the_run_says(self):
        """Each call of the set's making and placement that can fail, made to
        fail in turn, one at a time: the new set, or the old one with what
        the run said it could not put back, never a mix it did not name;
        and the same with no second link to be had, the old files renamed
        away."""
        self.logs = self.make_logs()
        for named in (False, True):
            mode = "named" if named else "unnamed"
            for syscall, error in (("rename", "EIO"), ("link", "EIO"), ("link", "EPERM"), ("linkat", "EIO"),
                                   ("unlink", "EIO"), ("flock", "ENOLCK"), ("fchmod", "EPERM")):
                count = self.calls(syscall, named)
                # A named temporary file is never given a name by linkat.
                self.assertEqual(count == 0, named and syscall == "linkat", "%s: %s" % (mode, syscall))
                for n in range(1, count + 1):
                    label = "%s, %s call %d of %d fails with %s" % (mode, syscall, n, count, error)
                    r, _ = self.strace_run(["-e", "trace=" + syscall,
                                            "-e", "inject=%s:error=%s:when=%d" % (syscall, error, n)], named)
                    self.judge(r, label)
            no_links = ["-e", "inject=link:error=EPERM"]
            count = self.calls("rename", named, "link")
            self.assertEqual(count, 2 * len(self.FILES) - 1, "%s: each old file but the last renamed away" % mode)
            for n in range(1, count + 1):
                r, _ = self.strace_run(["-e", "trace=rename,link"] + no_links +
                                       ["-e", "inject=rename:error=EIO:when=%d" % n], named)
                self.judge(r, "%s, no links, rename %d of %d fails" % (mode, n, count))
            # A set of which the first two files are new: a failure takes
            # away those already placed, as there was none.
            self.absent = ("o.h", "o.bin")
            try:
                count = self.calls("rename", named)
                for n in range(1, count + 1):
                    r, _ = self.strace_run(["-e", "trace=rename", "-e", "inject=rename:error=EIO:when=%d" % n],
                                           named)
                    self.judge(r, "%s, o.h and o.bin new, rename %d of %d fails" % (mode, n, count))
            finally:
                self.absent = ()

    def make_logs(self):
        logs = tempfile.mkdtemp(prefix="quarvo-art-strace-")
        self.addCleanup(shutil.rmtree, logs, True)
        return logs

    def test_what_a_failed_call_says(self):
        """The message of each fault: an old file that cannot be put back is
        named with where its content is, and stays there; a lock or a
        permission bit that cannot be had, or a kept old file that cannot
        be opened to be locked, is the run's error (a named temporary file
        left unlocked would be taken for a stray, by this run too); a kept
        name that cannot be removed after success is a warning."""
        self.logs = self.make_logs()
        eio = "Input/output error"
        cases = [  # label, named, strace options, lines
            ("the third file's rename and the second's restore fail", False,
             ["-e", "trace=rename", "-e", "inject=rename:error=EIO:when=3..4"],
             ["quarvo-art: o.pal: cannot be written: %s; o.bin could not be put back: %s, and its old "
              "content is kept in .o.bin.quarvo-1" % (eio, eio)]),
            ("no links: the third file's rename and its own old file's return fail", False,
             ["-e", "trace=rename,link", "-e", "inject=link:error=EPERM", "-e", "inject=rename:error=EIO:when=6..7"],
             ["quarvo-art: o.pal: cannot be written: %s; o.pal could not be put back: %s, and its old "
              "content is kept in .o.pal.quarvo-1" % (eio, eio)]),
            ("every restore fails", True,
             ["-e", "trace=rename", "-e", "inject=rename:error=EIO:when=3+"],
             ["quarvo-art: o.pal: cannot be written: %s; o.h could not be put back: %s, and its old content "
              "is kept in .o.h.quarvo-1; o.bin could not be put back: %s, and its old content is kept in "
              ".o.bin.quarvo-1" % (eio, eio, eio)]),
            ("named: the first file's lock", True, ["-e", "trace=flock", "-e", "inject=flock:error=ENOLCK:when=2"],
             ["quarvo-art: o.h: cannot be created: No locks available"]),
            ("unnamed: the first file's lock", False, ["-e", "trace=flock", "-e", "inject=flock:error=ENOLCK:when=1"],
             ["quarvo-art: o.h: cannot be created: No locks available"]),
            ("the first file's permission bits", False, ["-e", "inject=fchmod:error=EPERM:when=1"],
             ["quarvo-art: o.h: cannot be created: Operation not permitted"]),
            ("the folder's lock", False,  # after the four new files' own; it waits, theirs do not
             ["-e", "trace=flock", "-e", "inject=flock:error=ENOLCK:when=5"],
             ["quarvo-art: o.h: cannot be written: No locks available"], "LOCK_EX) "),
            ("the kept old file's lock", False,  # after the four new files' and the folder's, o.h's
             ["-e", "trace=flock", "-e", "inject=flock:error=ENOLCK:when=7"],
             ["quarvo-art: o.bin: cannot be written: No locks available"]),
            ("the kept old file's open", True,
             ["-P", ".o.bin.quarvo-1", "-e", "trace=openat", "-e", "inject=openat:error=EACCES"],
             ["quarvo-art: o.bin: cannot be written: Permission denied"]),
            ("a kept name that cannot be removed", False,
             ["-e", "trace=unlink", "-e", "inject=unlink:error=EIO:when=1"],
             ["quarvo-art: o.h: warning: .o.h.quarvo-1, a temporary name of its old file, could not be "
              "removed: %s" % eio]),
        ]
        for label, named, options, lines, *call in cases:
            r, log = self.strace_run(options, named)
            self.assertIn("INJECTED", log, label)
            for spelled in call:  # the call the injection met
                self.assertIn(spelled, [line for line in log.splitlines() if "INJECTED" in line][0], label)
            self.assertEqual(self.judge(r, label), lines, label)
        # A set whose first two files are new: when the third's rename fails
        # and the second, placed, cannot be taken away again, the set is
        # partly new, and the run says which file is.
        self.absent = ("o.h", "o.bin")
        try:
            label = "a new file that cannot be taken away"
            r, log = self.strace_run(["-e", "trace=rename,unlink", "-e", "inject=rename:error=EIO:when=3",
                                      "-e", "inject=unlink:error=EIO:when=1"], False)
            self.assertEqual(self.judge(r, label),
                             ["quarvo-art: o.pal: cannot be written: %s; o.bin, which was not there before, could "
                              "not be taken away: %s, and is this run's new file" % (eio, eio)], label)
        finally:
            self.absent = ()

    def test_a_lock_another_process_holds_on_an_old_file(self):
        """An old file that another process holds locked (flock, shared or
        not) is kept from every run's sweep by that lock as well as by the
        run's own: the set is placed."""
        import fcntl
        for lock in (fcntl.LOCK_EX, fcntl.LOCK_SH):
            self.put_old()
            with open(self.path("o.bin"), "rb") as held:
                fcntl.flock(held, lock | fcntl.LOCK_NB)
                r = self.art(*self.ARGS, "new.png")
            self.assertEqual((r.status, r.err), (0, b""), repr(r))
            self.assertEqual(self.files(), self.new)

    def test_an_old_file_that_its_owner_may_write_but_not_read(self):
        """An old file of mode 0200 may be replaced by its owner (as the
        ordinary user who owns it): it is kept, and locked, all the same,
        and the new set takes its permission bits."""
        if os.geteuid() != 0:
            require_tool(self, False, "root, to run as another user who owns the files")
        self.put_old()
        os.chmod(self.path("o.bin"), 0o200)
        os.chmod(self.dir, 0o755)
        for name in [""] + os.listdir(self.dir):
            os.chown(self.path(name), 65534, 65534)
        done = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ART] + self.ARGS +
                              ["new.png"], cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(self.files(), self.new)
        self.assertEqual(os.stat(self.path("o.bin")).st_mode & 0o7777, 0o200)
        self.assertEqual([n for n in os.listdir(self.dir) if ".quarvo-" in n], [])

    def test_the_next_free_name(self):
        """Temporary names held by live runs (locked, with bytes in them) are
        passed over for the next free one: a file needs one name for its new
        file and, but for the last file of the set, one to keep its old file;
        with fewer free the set is not placed and the old one stays. The
        names held are left as they were."""
        import fcntl
        cases = [  # the output, the names of it held, whether the run succeeds
            ("o.bin", [0], True), ("o.bin", range(6), True), ("o.bin", range(7), False),
            ("look.png", range(7), True), ("look.png", range(8), False),
        ]
        for named in (False, True):
            for output, held, placed in cases:
                label = "%s, %s with names %s held" % ("named" if named else "unnamed", output, list(held))
                self.put_old()
                holders = []
                for k in held:
                    name = self.path(".%s.quarvo-%d" % (output, k))
                    Path(name).write_bytes(b"live run")
                    holders.append(open(name, "rb"))
                    fcntl.flock(holders[-1], fcntl.LOCK_EX | fcntl.LOCK_NB)
                done = subprocess.run([ART] + self.ARGS + ["new.png"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                      capture_output=True, env=self.traced_env(named))
                r = Run(done.returncode, done.stdout, done.stderr)
                for holder in holders:
                    holder.close()
                self.assertEqual(r.status, 0 if placed else 1, "%s: %r" % (label, r))
                if not placed:
                    self.assertEqual(r.lines(), ["quarvo-art: %s: cannot be %s: File exists" %
                                                 (output, "created" if named and output == "look.png" else
                                                  "written")], label)
                self.assertEqual(self.files(), self.new if placed else self.old, label)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if ".quarvo-" in n),
                                 sorted(".%s.quarvo-%d" % (output, k) for k in held), label)
                for k in held:
                    self.assertEqual(self.read(".%s.quarvo-%d" % (output, k)), b"live run", label)

    def test_a_stray_of_another_user_is_left(self):
        """A file under a temporary name that another user owns is no stray of
        this user's runs, even unlocked and with bytes in it: it is left as
        it is, and the run takes the next free name."""
        if os.geteuid() != 0:
            require_tool(self, False, "root, to give a file to another user")
        for named in (False, True):
            self.put_old()
            self.write(".o.bin.quarvo-0", b"another user's")
            os.chown(self.path(".o.bin.quarvo-0"), 65534, 65534)
            done = subprocess.run([ART] + self.ARGS + ["new.png"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                  capture_output=True, env=self.traced_env(named))
            self.assertEqual((done.returncode, done.stderr), (0, b""))
            self.assertEqual(self.files(), self.new)
            self.assertEqual(self.read(".o.bin.quarvo-0"), b"another user's")
            self.assertEqual([n for n in os.listdir(self.dir) if ".quarvo-" in n], [".o.bin.quarvo-0"])

    def test_the_run_holds_its_names_locked(self):
        """Every temporary name of a run in its placement (held there by
        strace) is locked by the run, its new files and the old ones it
        keeps: no other run takes one for a stray."""
        for named in (False, True):
            self.put_old()
            tracer, log, pid = self.traced("new.png", "rename:delay_enter=1500000:when=2", named)
            wait_until(lambda: self.entered(log, 2), "the run in its second rename")
            locked = set()
            for line in Path("/proc/locks").read_text().splitlines():
                fields = line.split()
                if "->" in fields:
                    continue
                if fields[1] == "FLOCK" and fields[4] == str(pid):
                    locked.add(int(fields[5].split(":")[-1]))
            names = {n: os.stat(self.path(n)).st_ino for n in os.listdir(self.dir) if ".quarvo-" in n}
            tracer.wait()
            self.assertEqual(tracer.returncode, 0)
            # o.h is in place: its new file's name is gone, its old one kept.
            self.assertEqual(len(names), 2 * len(self.FILES) - 2, names)
            for name, inode in names.items():
                self.assertIn(inode, locked, "%s: %s" % ("named" if named else "unnamed", name))
            self.assertEqual(self.files(), self.new)

    def test_a_signal_during_placement_leaves_a_whole_set(self):
        """SIGTERM while the run is between two renames of its placement
        (held in the second by strace): the ending signals wait for the
        placement, so the whole new set is in place, the run ends by the
        signal and leaves no temporary file."""
        for signal_number, name in ((15, "TERM"), (2, "INT"), (1, "HUP")):
            for name_ in self.FILES:
                self.write(name_, self.old[name_])
            tracer, log, pid = self.traced("new.png", "rename:delay_enter=1500000:when=2")
            wait_until(lambda: self.entered(log, 2), "the run in its second rename")
            os.kill(pid, signal_number)
            tracer.wait()
            self.assertIn("+++ killed by SIG%s +++" % name, Path(log).read_text(), name)
            self.assertEqual(self.files(), self.new, "SIG%s: the whole new set" % name)
            self.assertEqual([n for n in snapshot(self.dir) if ".quarvo-" in n], [], name)

    def test_a_rename_that_fails_puts_back_the_set(self):
        """The last file cannot be renamed into place (a mount point, busy):
        status 1 naming it, and every file that was already replaced put
        back as it was; no temporary file left."""
        if os.geteuid() != 0:
            require_tool(self, False, "root, to bind-mount over an output")
        for name_ in self.FILES:
            self.write(name_, self.old[name_])
        self.write("elsewhere.png", b"mounted over")
        if subprocess.run(["mount", "--bind", self.path("elsewhere.png"), self.path("look.png")]).returncode:
            require_tool(self, False, "mount --bind")
        self.addCleanup(subprocess.run, ["umount", self.path("look.png")])
        r = self.art(*self.ARGS, "new.png")
        subprocess.run(["umount", self.path("look.png")])
        self.assertEqual(r.status, 1, repr(r))
        self.assertEqual(r.lines(), ["quarvo-art: look.png: cannot be written: Device or resource busy"])
        self.assertEqual(self.files(), self.old, "every old file as it was")
        self.assertEqual([n for n in snapshot(self.dir) if ".quarvo-" in n], [])

    def test_two_runs_at_once_each_leave_a_whole_set(self):
        """A second run on the same files while the first is in its
        placement (held there by strace) waits for it: the first's set goes
        in whole, then the second's, never a mix."""
        for name_ in self.FILES:
            self.write(name_, self.old[name_])
        tracer, log, pid = self.traced("new.png", "rename:delay_enter=1500000:when=2")
        wait_until(lambda: self.entered(log, 2), "the first run in its second rename")
        second = self.art(*self.ARGS, "old.png")
        tracer.wait()
        self.assertEqual((second.status, tracer.returncode), (0, 0), repr(second))
        self.assertEqual(self.files(), self.old, "the later run's whole set")
        self.assertEqual([n for n in snapshot(self.dir) if ".quarvo-" in n], [])
        # And four at once, without a tracer: each set whole.
        sources = ["old.png", "new.png"]
        for round_ in range(10):
            runs = [subprocess.Popen([ART] + self.ARGS + [sources[i % 2]], cwd=self.dir,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    for i in range(4)]
            self.assertEqual([run_.wait() for run_ in runs], [0] * 4, "round %d" % round_)
            self.assertIn(self.files(), (self.old, self.new), "round %d: a mixed set" % round_)

    def test_a_read_only_file_system(self):
        """On a file system mounted read-only, an output that is there and one
        that is not are refused with the system's own reason, not a
        permission that was never asked."""
        if os.geteuid() != 0:
            require_tool(self, False, "root, to mount a file system read-only")
        fs = self.path("fs")
        os.mkdir(fs)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "quarvo-test", fs]).returncode:
            require_tool(self, False, "mount -t tmpfs")
        self.addCleanup(subprocess.run, ["umount", "-l", fs])
        self.write("fs/o.bin", b"old")
        if subprocess.run(["mount", "-o", "remount,ro", fs]).returncode:
            require_tool(self, False, "mount -o remount,ro")
        for output in ("fs/o.bin", "fs/new.bin"):
            r = self.art("-o", output, "old.png")
            self.assertEqual((r.status, r.lines()), (1, ["quarvo-art: %s: cannot be created: Read-only file system" %
                                                         output]), output)
        self.assertEqual(self.read("fs/o.bin"), b"old")
        self.assertEqual(sorted(os.listdir(fs)), ["o.bin"])

    def test_the_real_reason(self):
        """An output that cannot be made says the system's own reason."""
        long_name = "n" * 256 + ".bin"
        os.symlink("loop.bin", self.path("loop.bin"))
        cases = [  # output, reason
            (long_name, "File name too long"),
            ("loop.bin", "Too many levels of symbolic links"),
            ("dir/", "Is a directory"),
            ("o.bin/", "Not a directory"),
        ]
        for output, reason in cases:
            line = self.failed(1, ["-o", output, "old.png"], output[:20])
            self.assertTrue(line.endswith(": cannot be created: " + reason), "%s: %s" % (output[:20], line))


# --- 16-bit words ------------------------------------------------------------------------

def sprite16():
    """An RGBA sprite 16 wide with every alpha edge, opaque black, near black."""
    px = spread(16 * 5, 1, alpha=True)
    px[:6] = [(0, 0, 0, 255), (5, 5, 5, 255), (255, 0, 0, 127), (1, 2, 3, 128), (0, 0, 0, 0),
              (255, 255, 255, 1)]
    return Art.rgba(16, 5, px)


class Rgb(ArtCase):
    def test_same_words_as_quarvo_png(self):
        """An image with alpha 8k wide gives exactly the words of quarvo-png
        ... TRUE BIN, padded or not; and so does an RGB image with
        --black-transparent."""
        require_tool(self, PNG_EXE, "quarvo-png of the build under test (QUARVO_PNG_EXE)")
        near = spread(8 * 3, 2)
        near[:5] = [(0, 0, 0, 255), (7, 7, 7, 255), (8, 0, 0, 255), (0, 0, 8, 255), (7, 0, 7, 255)]
        cases = [
            ("rgba", sprite16(), []),
            ("palette with tRNS", Art.indexed(8, 3, [(1, 2, 3, 0), (250, 0, 3), (0, 0, 0), (9, 9, 9, 100),
                                                     (40, 80, 120, 200)],
                                              [0, 1, 2, 3, 4, 1, 2, 3] * 3), []),
            ("rgb", Art.rgb(8, 3, near), ["--black-transparent"]),
        ]
        for label, art, extra in cases:
            self.png("in.png", art)
            code, text = tool(LAUNCHER + [PNG_EXE, "in.png", "png.bin", "TRUE", "BIN"], self.dir)
            self.assertEqual(code, 0, text)
            e = expect(art, black=bool(extra))
            self.assertEqual(self.read("png.bin").hex(), e.data.hex(), label + ": quarvo-png as the rules say")
            for pad in ([], ["--no-pad"]):
                self.ok("-o", "art.bin", "in.png", *extra, *pad, label=label)
                self.assertEqual(self.read("art.bin"), self.read("png.bin"), "%s %s" % (label, pad))

    def test_padding_and_frames(self):
        """Each frame padded with 0x0000 on the right to 8k pixels, or kept
        with --no-pad; each frame of a sheet filled to a multiple of 32 bytes,
        where VDP1 lets a character pattern start, and a whole image (no
        --frame) to one of 8."""
        odd = Art.rgba(5, 3, spread(15, 3, alpha=True)[:13] + [(0, 0, 0, 255), (255, 255, 255, 255)])
        sheet = Art.rgba(15, 6, spread(90, 4, alpha=True))
        tiny = Art.rgba(1, 1, [(10, 20, 30, 255)])
        cases = [  # label, art, frame, pad, frame bytes
            ("5x3 padded", odd, None, True, 48),
            ("5x3 unpadded", odd, None, False, 32),  # 30 bytes and 2 of fill
            ("sheet of 5x3 padded", sheet, (5, 3), True, 64),  # 48 bytes and 16 of fill
            ("sheet of 5x3 unpadded", sheet, (5, 3), False, 32),  # 30 bytes and 2 of fill
            ("sheet of 15x2 padded", sheet, (15, 2), True, 64),
            ("1x1 unpadded", tiny, None, False, 8),
            ("1x1 padded", tiny, None, True, 16),
            ("1x1 as one frame of a sheet", tiny, (1, 1), False, 32),
        ]
        for label, art, frame, pad, frame_bytes in cases:
            self.png("in.png", art)
            args = (["--frame=%dx%d" % frame] if frame else []) + ([] if pad else ["--no-pad"])
            self.ok(*args, "in.png", label=label)
            e = expect(art, frame=frame, pad=pad)
            self.assertEqual(e.frame_bytes, frame_bytes, label)  # the model's own check
            self.assertEqual(len(e.data), e.frames * frame_bytes, label)
            self.assert_outputs(e, "in.bin", label=label)
            self.assertFalse(os.path.exists(self.path("in.pal")), label + ": no palette for rgb")


# --- Palettes ----------------------------------------------------------------------------

RED, GREEN, BLUE, WHITE = (248, 0, 0), (0, 248, 0), (0, 0, 248), (255, 255, 255)
CLEAR = (10, 20, 30, 0)


def scrambled(used, count, seed):
    """count indices drawn from used, each at least once, the first ones out
    of numeric order."""
    rnd = random.Random(seed)
    used = sorted(used)
    out = list(reversed(used)) + [rnd.choice(used) for _ in range(count - len(used))]
    return out[:count]


class Palettes(ArtCase):
    def test_palette_pngs(self):
        """A palette PNG keeps its indices when the manual says so, and has its
        palette made from its colours in first-appearance order otherwise."""
        pal256 = [CLEAR] + [((n * 7) % 256, (n * 13) % 256, (n * 29) % 256) for n in range(1, 256)]
        pal40 = [CLEAR] + [((n * 37) % 256, (n * 11) % 256, (255 - n * 5) % 256) for n in range(1, 40)]
        pal16 = [CLEAR] + [(n * 16, 255 - n * 16, n * 8) for n in range(1, 16)]
        cases = [  # label, format, palette, used indices, extra args, kept
            ("transparent entry first, a colour twice", "4bit",
             [CLEAR, RED, GREEN, RED, BLUE, WHITE], {0, 1, 2, 3, 4, 5}, [], True),
            ("transparent entry first, 8bit", "8bit",
             [CLEAR, RED, GREEN, RED, BLUE, WHITE], {0, 1, 3, 5}, [], True),
            ("transparent entry elsewhere", "4bit",
             [RED, GREEN, (0, 0, 0, 0), BLUE, GREEN, WHITE], {0, 1, 2, 3, 4, 5}, [], False),
            ("transparent entry elsewhere, 8bit", "8bit",
             [RED, GREEN, (0, 0, 0, 0), BLUE, GREEN, WHITE], {1, 2, 4, 5}, [], False),
            ("no transparent entry, entry 0 unused", "4bit",
             [WHITE, RED, GREEN, BLUE], {1, 2, 3}, [], True),
            ("no transparent entry, entry 0 used", "4bit",
             [WHITE, RED, GREEN, BLUE], {0, 1, 2, 3}, [], False),
            ("no transparent entry, entry 0 used, 8bit", "8bit",
             [WHITE, RED, GREEN, BLUE], {0, 3}, [], False),
            ("an unused transparent entry besides 0", "4bit",
             [WHITE, RED, GREEN, (1, 1, 1, 0), BLUE], {1, 2, 4}, [], True),
            ("two transparent entries, only 0 used", "4bit",
             [CLEAR, RED, (0, 0, 0, 0), GREEN], {0, 1, 3}, [], True),
            ("two transparent entries, both used", "4bit",
             [CLEAR, RED, (0, 0, 0, 0), GREEN], {0, 1, 2, 3}, [], False),
            ("entry 0 partial alpha, another at 128", "4bit",
             [(9, 9, 9, 50), RED, GREEN, (30, 60, 90, 128), BLUE], {0, 1, 2, 3, 4}, [], True),
            ("an entry of alpha 127 used", "4bit",
             [CLEAR, RED, (30, 60, 90, 127), GREEN], {0, 1, 2, 3}, [], False),
            ("4bit index 15 used", "4bit", pal16, {0, 3, 9, 15}, [], False),
            ("4bit index 15 used, --no-end-codes", "4bit", pal16, {0, 3, 9, 15}, ["--no-end-codes"], True),
            ("4bit indices past 15", "4bit", pal40, {0, 2, 17, 33}, [], False),
            ("8bit indices past 15", "8bit", pal40, {0, 2, 17, 33, 39}, [], True),
            ("8bit index 255 used", "8bit", pal256, {0, 1, 200, 255}, [], False),
            ("8bit index 255 used, --no-end-codes", "8bit", pal256, {0, 1, 200, 255},
             ["--no-end-codes"], True),
            ("a 1-bit palette PNG", "4bit", [CLEAR, BLUE], {0, 1}, [], True),
            ("transparent entry elsewhere, opaque black", "4bit", [RED, (0, 0, 0, 0), (0, 0, 0), GREEN],
             {0, 1, 2, 3}, [], False),
            ("transparent entry elsewhere, near black, 8bit", "8bit", [(10, 20, 30), (255, 0, 255, 0), RED, (3, 3, 3)],
             {1, 2, 3}, [], False),
            ("keyed entry used, near black", "8bit", [(10, 20, 30), MAGENTA, RED, (3, 3, 3)], {1, 2, 3},
             ["--key=FF00FF"], False),
            ("keyed entry used, opaque black", "4bit", [(10, 20, 30), MAGENTA, RED, (0, 0, 0)], {1, 2, 3},
             ["--key=FF00FF"], False),
            ("keyed entry 0", "4bit", [MAGENTA, RED, GREEN, (0, 0, 0)], {0, 1, 2, 3}, ["--key=FF00FF"], True),
            ("--black-transparent, black at entry 0", "4bit", [(0, 0, 0), RED, GREEN], {0, 1, 2},
             ["--black-transparent"], True),
            ("--black-transparent, near black elsewhere", "8bit", [WHITE, (5, 5, 5), GREEN, (0, 0, 0)], {1, 2, 3},
             ["--black-transparent"], False),
            ("a 1-bit palette PNG, entry 0 opaque", "8bit", [BLUE, RED], {0, 1}, [], False),
        ]
        for n, (label, fmt, palette, used, extra, kept) in enumerate(cases):
            for width in (8, 7):
                with self.subTest(label, width=width):
                    art = Art.indexed(width, 3, palette, scrambled(used, width * 3, n))
                    self.png("hero.png", art)
                    key = [bytes.fromhex(a[6:]) for a in extra if a.startswith("--key=")]
                    e = expect(art, fmt, end_codes="--no-end-codes" not in extra, key=tuple(key[0]) if key else None,
                               black="--black-transparent" in extra)
                    self.assertEqual(e.kept, kept, label + ": the model")
                    case = "%s (%d wide)" % (label, width)
                    self.ok("-f", fmt, *extra, "hero.png", label=case)
                    self.assert_outputs(e, "hero.bin", "hero.pal", case)
                    if not kept:
                        end = 15 if fmt == "4bit" else 255
                        if "--no-end-codes" not in extra:
                            self.assertNotIn(end, set(self.read("hero.bin")) if fmt == "8bit" else
                                             {v for b in self.read("hero.bin") for v in (b >> 4, b & 15)},
                                             case + ": the end code never a colour")

    def test_images_with_alpha_and_without(self):
        """RGBA and RGB images get a palette of their colours: partial alpha
        1-127 transparent, 128 and more opaque, colours alike in their top 5
        bits one colour, indices in order of first appearance frame by frame."""
        rgba = [(200, 100, 50, 255), (207, 103, 55, 128), (208, 100, 50, 255), (0, 0, 0, 255),
                (1, 1, 1, 200), (255, 0, 0, 127), (255, 0, 0, 1), (9, 9, 9, 0), (0, 0, 255, 255),
                (0, 0, 0, 255), (200, 100, 50, 255), (16, 32, 64, 255), (17, 33, 65, 129),
                (248, 248, 248, 255), (3, 3, 3, 64)]
        sheet = [rgba[(n * 7) % len(rgba)] for n in range(15 * 6)]
        rgb = distinct_colours(7)
        cases = [  # label, art, format, frame, pad
            ("rgba 5x3 4bit", Art.rgba(5, 3, rgba), "4bit", None, True),
            ("rgba 5x3 4bit unpadded", Art.rgba(5, 3, rgba), "4bit", None, False),
            ("rgba 5x3 8bit unpadded", Art.rgba(5, 3, rgba), "8bit", None, False),
            ("rgba sheet 4bit", Art.rgba(15, 6, sheet), "4bit", (5, 3), True),
            ("rgba sheet 4bit unpadded", Art.rgba(15, 6, sheet), "4bit", (5, 3), False),
            ("rgba sheet 8bit", Art.rgba(15, 6, sheet), "8bit", (5, 2), True),
            ("rgb 7x2 4bit", Art.rgb(7, 2, rgb), "4bit", None, True),
            ("rgb 7x2 8bit unpadded", Art.rgb(7, 2, rgb), "8bit", None, False),
        ]
        for label, art, fmt, frame, pad in cases:
            self.png("in.png", art)
            args = ["-f", fmt] + (["--frame=%dx%d" % frame] if frame else []) + ([] if pad else ["--no-pad"])
            self.ok(*args, "in.png", label=label)
            e = expect(art, fmt, frame=frame, pad=pad)
            self.assert_outputs(e, "in.bin", "in.pal", label)
            self.assertEqual(len(self.read("in.pal")), 32 if fmt == "4bit" else 512, label)
        # The model's own checks of what these cases must show.
        e = expect(Art.rgba(5, 3, rgba), "4bit", pad=False)
        self.assertEqual(e.colours, 6)
        self.assertEqual(e.data[:3], bytes([0x11, 0x23, 0x30]))  # 5 wide: the row's last low nibble 0
        self.assertEqual(e.frame_bytes, 16)

    def test_too_many_colours(self):
        """More colours than the format holds: exit 1, the count and the room
        said, nothing written; the count is of Saturn colours."""
        cases = [  # format, colours, --no-end-codes, room or None when it fits
            ("4bit", 14, False, None), ("4bit", 15, False, 14), ("4bit", 15, True, None),
            ("4bit", 16, True, 15), ("4bit", 37, False, 14),
            ("8bit", 254, False, None), ("8bit", 255, False, 254), ("8bit", 255, True, None),
            ("8bit", 256, True, 255), ("8bit", 300, False, 254),
            ("4bit", 15, False, 14, (8, 1)),  # frames of 8 colours or fewer: one palette for them all
            ("4bit", 14, False, None, (8, 1)),
        ]
        for fmt, count, nec, room, *frame in cases:
            frame = frame[0] if frame else None
            px = distinct_colours(count) + [CLEAR]
            px += [CLEAR] * (-len(px) % 16)
            art = Art.rgba(16, len(px) // 16, px)
            self.png("hero.png", art)
            args = ["-f", fmt] + (["--no-end-codes"] if nec else []) + ["-H", "-p", "look.png", "hero.png"]
            args += ["--frame=%dx%d" % frame] if frame else []
            label = "%s, %d colours%s%s" % (fmt, count, " --no-end-codes" if nec else "", " in frames" if frame else "")
            e = expect(art, fmt, frame=frame, end_codes=not nec)
            if room is None:
                self.assertIsNone(e.too_many, label)
                self.ok(*args, label=label)
                self.assert_outputs(e, "hero.bin", "hero.pal", label)
                for name in ("hero.bin", "hero.pal", "hero.h", "look.png"):
                    os.remove(self.path(name))
            else:
                self.assertEqual(e.too_many, (count, room), label)
                for name in ("hero.bin", "hero.pal", "hero.h", "look.png"):
                    self.write(name, b"old " + name.encode())
                line = self.failed(1, args, label)
                expected = ("quarvo-art: hero.png: %d colours; %s holds %d besides the "
                            "transparent pixel" % (count, fmt, room))
                # Where the end code's entry would make room, the message says so.
                without = 15 if fmt == "4bit" else 255
                if not nec and count <= without:
                    expected += (", or %d with --no-end-codes (for sprites drawn with end codes "
                                 "disabled)" % without)
                self.assertEqual(line, expected + ": give --reduce to reduce them", label)


# --- Transparency and frames -------------------------------------------------------------

MAGENTA = (255, 0, 255)


class Transparency(ArtCase):
    def test_rules(self):
        """Alpha below 128, --key's exact colour, --black-transparent's all
        three below 8; without them an image without alpha is all opaque."""
        edge = [(0, 0, 0), (7, 7, 7), (7, 0, 7), (8, 0, 0), (0, 8, 0), (0, 0, 8), MAGENTA, (250, 0, 255),
                (255, 0, 254), (255, 1, 255), (255, 255, 255), (100, 150, 200)]
        rgb = Art.rgb(6, 2, [p + (255,) for p in edge])
        alpha = Art.rgba(6, 3, [p + (255,) for p in edge] + [MAGENTA + (127,), MAGENTA + (128,),
                                                           (0, 0, 0, 128), (5, 5, 5, 0), (50, 60, 70, 1),
                                                           (50, 60, 70, 254)])
        cases = [  # label, art, args, key, black
            ("rgb, no option: all opaque", rgb, [], None, False),
            ("rgb --key", rgb, ["--key=FF00FF"], MAGENTA, False),
            ("rgb --key lower case", rgb, ["--key", "ff00ff"], MAGENTA, False),
            ("rgb --key black", rgb, ["--key=000000"], (0, 0, 0), False),
            ("rgb --black-transparent", rgb, ["--black-transparent"], None, True),
            ("rgb --key and --black-transparent", rgb, ["--key=FF00FF", "--black-transparent"], MAGENTA, True),
            ("rgba, no option", alpha, [], None, False),
            ("rgba --key", alpha, ["--key=FF00FF"], MAGENTA, False),
            ("rgba --black-transparent", alpha, ["--black-transparent"], None, True),
        ]
        for label, art, args, key, black in cases:
            self.png("in.png", art)
            for fmt in ("rgb", "4bit"):
                case = "%s, %s" % (label, fmt)
                self.ok("-f", fmt, *args, "in.png", label=case)
                e = expect(art, fmt, key=key, black=black)
                self.assert_outputs(e, "in.bin", "in.pal" if fmt != "rgb" else None, case)
        # The model's own check: the near-magentas stay, as magenta's word.
        e = expect(rgb, key=MAGENTA, pad=False)
        self.assertEqual(e.data[12:20].hex(), "0000fc1ffc1ffc1f")

    def test_grey_and_rgb_with_trns(self):
        """A tRNS chunk is alpha: its colour is transparent, in grey and RGB."""
        cases = []
        grey = Image.new("L", (6, 2))
        grey.putdata([0, 7, 8, 100, 100, 255, 128, 100, 3, 77, 200, 100])
        grey.save(self.path("grey.png"), transparency=100)
        cases.append(("grey.png", Art(6, 2, [(v, v, v, 0 if v == 100 else 255) for v in grey.getdata()], True)))
        colour = Image.new("RGB", (5, 2))
        colour.putdata([(1, 2, 3), (200, 0, 9), (1, 2, 3), (0, 0, 0), (201, 0, 9), (1, 2, 3), (9, 9, 9),
                        (1, 2, 4), (255, 255, 255), (1, 2, 3)])
        colour.save(self.path("rgb.png"), transparency=(1, 2, 3))
        cases.append(("rgb.png", Art(5, 2, [p + (0 if p == (1, 2, 3) else 255,) for p in colour.getdata()], True)))
        for name, art in cases:
            self.assertIn("tRNS", png_chunks(self.path(name)), name)
            for fmt in ("rgb", "8bit"):
                self.ok("-f", fmt, "-o", "out.bin", name, label=name)
                self.assert_outputs(expect(art, fmt), "out.bin", "out.pal" if fmt != "rgb" else None,
                                    "%s %s" % (name, fmt))


def magenta_sheet():
    """A 3 x 2 sheet of 5 x 3 frames on magenta, whose colours come in
    another order frame by frame than row by row across the sheet."""
    W, H = 15, 6
    px = [MAGENTA + (255,)] * (W * H)

    def put(x, y, c):
        px[y * W + x] = c + (255,)
    put(2, 2, (200, 10, 10))      # frame 0, its last row
    put(6, 0, (10, 200, 10))      # frame 1, its first row: first across the sheet
    put(7, 1, (200, 10, 10))
    put(12, 1, (10, 10, 200))     # frame 2
    put(13, 1, (250, 0, 255))     # near magenta: stays, a colour of its own
    put(0, 3, (0, 0, 0))          # frame 3: opaque black
    put(4, 5, (255, 255, 255))
    put(9, 4, (10, 200, 10))      # frame 4
    put(14, 5, (128, 64, 32))     # frame 5
    return Art.rgb(W, H, px)


class Frames(ArtCase):
    def test_sheet_on_magenta(self):
        """--frame cuts row by row, left to right; one palette for the whole
        sheet in frame order; each frame padded and at 32k bytes."""
        art = magenta_sheet()
        self.png("walk.png", art)
        frame_order = expect(art, "8bit", frame=(5, 3), key=MAGENTA).palette_words[1:3]
        sheet_order = expect(art, "8bit", key=MAGENTA).palette_words[1:3]
        self.assertNotEqual(frame_order, sheet_order, "the fixture tells the two orders apart")
        for fmt in ("rgb", "4bit", "8bit"):
            for pad in (True, False):
                label = "%s%s" % (fmt, "" if pad else " unpadded")
                args = ["-f", fmt, "--frame=5x3", "--key=FF00FF"] + ([] if pad else ["--no-pad"])
                self.ok(*args, "walk.png", label=label)
                e = expect(art, fmt, frame=(5, 3), pad=pad, key=MAGENTA)
                self.assertEqual(e.frames, 6)
                self.assert_outputs(e, "walk.bin", "walk.pal" if fmt != "rgb" else None, label)

    def test_frames_start_on_32_byte_boundaries(self):
        """VDP1 reads a character pattern from CMDSRCA x 8, whose two low bits
        are 0: every frame of a sheet starts at a multiple of 32 bytes, each,
        the last too, filled with the transparent pixel's bytes (0) to
        NAME_FRAME_BYTES, a multiple of 32, and the data NAME_FRAMES of them.
        Sizes worked out by hand: an 8-bit sheet of 16 x 17 frames (272 bytes
        a frame, 288 stored), a 4-bit one of 8 x 3 (12, 32), 16-bit ones of
        8 x 2 (32, 32) and 3 x 3 padded to 8 (48, 64)."""
        for fmt, frame, across, down, stored in (("8bit", (16, 17), 3, 2, 288), ("4bit", (8, 3), 5, 1, 32),
                                                   ("rgb", (8, 2), 2, 3, 32), ("rgb", (3, 3), 2, 2, 64)):
            label = "%s %dx%d" % (fmt, *frame)
            fw, fh = frame
            rng = random.Random(fw * 100 + fh)
            art = Art.rgba(fw * across, fh * down, [(rng.choice((40, 120, 200)), rng.choice((0, 248)), 8, 255)
                                                     for _ in range(fw * across * fh * down)])
            self.png("hero.png", art)
            self.ok("-f", fmt, "--frame=%dx%d" % frame, "-H", "hero.png", label=label)
            header = self.read("hero.h").decode()
            frames = int(re.search(r"#define HERO_FRAMES (\d+)", header).group(1))
            step = int(re.search(r"#define HERO_FRAME_BYTES (\d+)", header).group(1))
            self.assertEqual((frames, step), (across * down, stored), label)
            data = self.read("hero.bin")
            self.assertEqual(len(data), frames * step, label)
            # Each frame's pixels, then zeros to its step.
            width = (fw + 7) // 8 * 8
            used = width * fh * 2 if fmt == "rgb" else width * fh // (2 if fmt == "4bit" else 1)
            for f in range(frames):
                self.assertEqual(data[f * step + used:(f + 1) * step], bytes(step - used), "%s: frame %d's fill"
                                 % (label, f))
            self.assert_outputs(expect(art, fmt, frame=frame), "hero.bin", label=label)

    def test_sheets_with_margin_and_spacing(self):
        """--margin and --spacing cut a sheet as Tiled cuts a tile set's image:
        frames M pixels in from the top and left edges, S apart, as many whole
        ones as fit, the pixels after them ignored (here magenta, which
        would be a colour more); --frame-count takes the first N, for a
        sheet whose last row is not full. The data is that of the same
        frames side by side cut by --frame alone, in every format, a palette
        PNG's own indices kept too."""
        rng = random.Random(11)
        fw, fh = 5, 3
        colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(12)]
        for fmt, cols, rows, margin, spacing, count in (("rgb", 3, 2, 2, 1, None), ("4bit", 4, 3, 0, 3, 10),
                                                         ("8bit", 2, 2, 5, 0, 3), ("4bit", 1, 1, 1, 2, None)):
            label = "%s %dx%d margin %d spacing %d count %s" % (fmt, cols, rows, margin, spacing, count)
            n = count or cols * rows
            frames = [[colours[rng.randrange(len(colours))] + (255,) if rng.random() > 0.25 else (0, 0, 0, 0)
                       for _ in range(fw * fh)] for _ in range(n)]
            width = margin + cols * fw + (cols - 1) * spacing + 4   # 4 and 2 pixels left over
            height = margin + rows * fh + (rows - 1) * spacing + 2
            sheet = [(255, 0, 255, 255)] * (width * height)
            row = [(0, 0, 0, 0)] * (n * fw * fh)
            for f, px in enumerate(frames):
                c, r = f % cols, f // cols
                for i, p in enumerate(px):
                    x, y = i % fw, i // fw
                    sheet[(margin + r * (fh + spacing) + y) * width + margin + c * (fw + spacing) + x] = p
                    row[y * n * fw + f * fw + x] = p
            self.png("sheet.png", Art.rgba(width, height, sheet))
            args = ["-f", fmt, "--frame=%dx%d" % (fw, fh), "--margin=%d" % margin, "--spacing=%d" % spacing]
            self.ok(*args, *(["--frame-count=%d" % count] if count else []), "sheet.png", label=label)
            e = expect(Art.rgba(n * fw, fh, row), fmt, frame=(fw, fh))
            self.assertEqual(e.frames, n, label)
            self.assert_outputs(e, "sheet.bin", "sheet.pal" if fmt != "rgb" else None, label)
        # A palette PNG whose margins and gaps are entry 15, 4bit's end code:
        # the frames alone use entries 0 to 5, so their own indices are kept.
        palette = [(0, 0, 0, 0)] + [colours[i] for i in range(5)] + [(1, 2, 3)] * 9 + [(255, 0, 255)]
        cols, rows, margin, spacing = 3, 2, 1, 2
        width, height = margin + cols * fw + (cols - 1) * spacing + 3, margin + rows * fh + (rows - 1) * spacing
        sheet, row = [15] * (width * height), [0] * (cols * rows * fw * fh)
        for f in range(cols * rows):
            for i in range(fw * fh):
                x, y, v = i % fw, i // fw, rng.randrange(6)
                sheet[(margin + f // cols * (fh + spacing) + y) * width + margin + f % cols * (fw + spacing) + x] = v
                row[y * cols * rows * fw + f * fw + x] = v
        self.png("sheet.png", Art.indexed(width, height, palette, sheet))
        self.ok("-f", "4bit", "--frame=%dx%d" % (fw, fh), "--margin=1", "--spacing=2", "sheet.png", label="palette PNG")
        e = expect(Art.indexed(cols * rows * fw, fh, palette, row), "4bit", frame=(fw, fh))
        self.assertTrue(e.kept, "the frames' own indices are kept")
        self.assert_outputs(e, "sheet.bin", "sheet.pal", "palette PNG")
        # -v names the sheet's size and the cut; a pixel whose colour a given
        # palette lacks is named by its place in the sheet.
        r = self.ok("-f", "4bit", "--frame=%dx%d" % (fw, fh), "--margin=1", "--spacing=2", "-v", "sheet.png",
                    label="-v", warnings=True)
        self.assertTrue(r.lines()[0].startswith(
            "quarvo-art: sheet.png: %d x %d pixels cut with a margin of 1 and a spacing of 2, each frame padded to "
            "8 x 3; 6 frames of 5 x 3; " % (width, height)), r.lines())
        self.write("few.gpl", ("GIMP Palette\n0 0 0\n" + "".join("%d %d %d\n" % c for c in colours[:4])).encode())
        x, y = margin + 2 * (fw + spacing) + 3, margin + 1 * (fh + spacing) + 2  # in frame 6, at 3, 2
        sheet[y * width + x] = 5  # colours[4], which few.gpl lacks
        self.png("sheet.png", Art.indexed(width, height, palette, [v if v != 5 else 1 for v in sheet[:y * width + x]]
                                          + [5] + [v if v != 5 else 1 for v in sheet[y * width + x + 1:]]))
        line = self.failed(1, ["-f", "4bit", "--frame=%dx%d" % (fw, fh), "--margin=1", "--spacing=2",
                               "--palette=few.gpl", "sheet.png"])
        self.assertIn("sheet.png: the pixel at (%d, %d), " % (x, y), line)
        # Too few frames for the count ((12 - 1 + 1) // 6 = 2 across, (7 - 1 + 1) // 4 = 1 down), no
        # whole frame, the options without a sheet.
        self.png("sheet.png", Art.rgba(12, 7, [(9, 9, 9, 255)] * 84))
        for args, line in (
                (["--frame=5x3", "--margin=1", "--spacing=1", "--frame-count=5"],
                 "quarvo-art: sheet.png: 12 x 7 pixels hold 2 whole frames of 5 x 3 after a margin of 1 and a "
                 "spacing of 1, fewer than --frame-count=5"),
                (["--frame=5x3", "--margin=8"],
                 "quarvo-art: sheet.png: 12 x 7 pixels hold 0 whole frames of 5 x 3 after a margin of 8 and a "
                 "spacing of 0")):
            self.assertEqual(self.failed(1, args + ["sheet.png"], str(args)), line)
        # --fram now names two options.
        self.assertEqual(self.failed(2, ["--fram=5x3", "sheet.png"]),
                         "quarvo-art: option '--fram=5x3' is ambiguous; possibilities: '--frame' '--frame-count'")
        for option in ("--margin=1", "--spacing=2", "--frame-count=3"):
            self.assertEqual(self.failed(2, [option, "sheet.png"], option),
                             "quarvo-art: option '%s' is for a sheet of frames: not without '--frame'"
                             % option.split("=")[0])

    def test_palette_sheet(self):
        """A palette PNG sheet whose palette is made anew: the colours in
        frame order; one whose indices are kept: the indices as drawn."""
        sheet = magenta_sheet()
        colours = [MAGENTA]
        for p in sheet.pixels:
            c = (60, 60, 60) if p[:3] == (0, 0, 0) else p[:3]
            if c not in colours:
                colours.append(c)
        indices = [colours.index((60, 60, 60) if p[:3] == (0, 0, 0) else p[:3]) for p in sheet.pixels]
        for label, palette, index in [
            ("transparent entry elsewhere", colours[1:3] + [(255, 0, 255, 0)] + colours[3:],
             [{0: 2, 1: 0, 2: 1}.get(i, i) for i in indices]),
            ("transparent entry first", [(255, 0, 255, 0)] + colours[1:], indices),
        ]:
            art = Art.indexed(15, 6, palette, index)
            self.png("walk.png", art)
            for fmt in ("4bit", "8bit"):
                with self.subTest(label, fmt=fmt):
                    e = expect(art, fmt, frame=(5, 3))
                    self.assertEqual(e.kept, label.endswith("first"))
                    self.ok("-f", fmt, "--frame=5x3", "walk.png", label=label)
                    self.assert_outputs(e, "walk.bin", "walk.pal", "%s %s" % (label, fmt))

    def test_not_a_whole_number_of_frames(self):
        art = magenta_sheet()
        self.png("walk.png", art)
        for frame in ("4x3", "5x4", "15x4", "30x3", "5x12", "16x6"):
            self.write("walk.bin", b"old")
            line = self.failed(1, ["--frame=" + frame, "-f", "4bit", "walk.png"], frame)
            self.assertTrue(line.startswith("quarvo-art: walk.png: "), "%s: %s" % (frame, line))
        self.ok("--frame=15x6", "-f", "4bit", "walk.png", label="one frame of the whole image")
        # One frame given by --frame is a sheet's: filled to 32 bytes.
        self.assert_outputs(expect(art, "4bit", frame=(15, 6)), "walk.bin", "walk.pal", "--frame=15x6")


# --- The C file and the header -----------------------------------------------------------

def c_program(name, kind, header=None, declare=True):
    """A C program that prints what the C file defines."""
    elem = "unsigned short" if kind == "rgb" else "unsigned char"
    fmt = "%04X" if kind == "rgb" else "%02X"
    lines = ["#include <stdio.h>"]
    if header:
        lines += ['#include "%s"' % header, '#include "%s"' % header]
    if declare:
        lines += ["extern const %s %s[];" % (elem, name), "extern const unsigned long %sSize;" % name]
        if kind != "rgb":
            lines += ["extern const unsigned short %sPalette[];" % name,
                      "extern const unsigned long %sPaletteSize;" % name]
    lines += ["int main(void) {", "    unsigned long i;",
              '    printf("%%lu\\n", %sSize);' % name,
              "    for (i = 0; i < %sSize; ++i)" % name,
              '        printf("%s", (unsigned)%s[i]);' % (fmt, name),
              '    printf("\\n");']
    if kind != "rgb":
        lines += ['    printf("%%lu\\n", %sPaletteSize);' % name,
                  "    for (i = 0; i < %sPaletteSize; ++i)" % name,
                  '        printf("%%04X", (unsigned)%sPalette[i]);' % name,
                  '    printf("\\n");']
    lines += ["    return 0;", "}", ""]
    return "\n".join(lines)


def c_expected(e, kind):
    if kind == "rgb":
        words = e.data.hex().upper()
        text = "%d\n%s\n" % (len(e.data) // 2, words)
    else:
        text = "%d\n%s\n%d\n%s\n" % (len(e.data), e.data.hex().upper(), len(e.palette) // 2,
                                     e.palette.hex().upper())
    return text


def header_program(name, e, numbers_only):
    up = name.upper()
    lines = ['#include "%s.h"' % name, '#include "%s.h"' % name, "#include <stdio.h>"]
    if numbers_only:  # the header declares nothing that clashes with these
        lines += ["int %s, %sSize, %sPalette, %sPaletteSize;" % ((name,) * 4)]
    lines += ["int main(void) {",
              '    printf("%%ld %%ld %%ld %%ld %%ld %%ld %%ld %%ld\\n", (long)%s_WIDTH, (long)%s_SOURCE_WIDTH, '
              "(long)%s_HEIGHT, (long)%s_FRAMES, (long)%s_FRAME_BYTES, (long)%s_PALETTE_ENTRIES, "
              "(long)%s_VDP1_MODE, (long)%s_VDP1_PMOD);" % ((up,) * 8),
              "#ifdef %s_VDP1_SIZE" % up,
              '    printf("%%ld\\n", (long)%s_VDP1_SIZE);' % up,
              "#else",
              '    printf("none\\n");',
              "#endif"]
    if not numbers_only:
        lines += ['    printf("%%lu %%u\\n", %sSize, (unsigned)%s[0]);' % (name, name)]
    lines += ["    return 0;", "}", ""]
    return "\n".join(lines)


def header_expected(e, numbers_only):
    text = "%d %d %d %d %d %d %d %d\n%s\n" % (e.width, e.source_width, e.height, e.frames, e.frame_bytes,
                                               e.palette_entries, e.mode, e.pmod,
                                            "none" if e.vdp1_size is None else e.vdp1_size)
    if not numbers_only:
        count = len(e.data) // 2 if e.palette is None else len(e.data)
        text += "%d %d\n" % (count, struct.unpack(">H", e.data[:2])[0] if e.palette is None else e.data[0])
    return text


C_CASES = [  # label, art, format, args, frame, pad
    ("rgb 13x5", Art.rgba(13, 5, spread(65, 10, alpha=True)), "rgb", [], None, True),
    ("rgb 5x3 unpadded", Art.rgba(5, 3, spread(15, 11, alpha=True)), "rgb", ["--no-pad"], None, False),
    ("4bit 8x3", Art.rgba(8, 3, [(n % 5 * 60, n % 3 * 100, 40, 255 if n % 4 else 0) for n in range(24)]),
     "4bit", [], None, True),
    ("4bit 5x3 unpadded", Art.rgba(5, 3, [(n % 6 * 50, 10, 200, 255) for n in range(15)]), "4bit",
     ["--no-pad"], None, False),
    ("8bit sheet", magenta_sheet(), "8bit", ["--frame=5x3", "--key=FF00FF"], (5, 3), True),
    ("8bit palette png", Art.indexed(16, 2, [CLEAR, RED, GREEN, RED, BLUE], [0, 1, 2, 3, 4, 1, 2, 3] * 4),
     "8bit", [], None, True),
    ("4bit 8x2 without end codes", Art.rgba(8, 2, [(n * 16, 255 - n * 16, 60, 255 if n else 0) for n in range(16)]), "4bit",
     ["--no-end-codes"], None, True),
]


class COutput(ArtCase):
    def setUp(self):
        super().setUp()
        require_tool(self, CC, "a host C compiler (QUARVO_CC)")

    def clean(self, *keep):
        for name in snapshot(self.dir):
            if name not in keep:
                os.remove(self.path(name))

    def cc(self, *args, compiler=None, label=""):
        code, text = tool([compiler or CC] + list(args), self.dir)
        self.assertEqual(code, 0, "%s: %s %s\n%s" % (label, compiler or CC, " ".join(args), text))

    def output_of(self, exe, label):
        code, text = tool([self.path(exe)], self.dir)
        self.assertEqual(code, 0, label + ": " + text)
        return text

    def assert_eol(self, name, label):
        text = self.read(name)
        self.assertTrue(text.endswith(EOL), "%s: %s ends a line" % (label, name))
        if EOL == b"\n":
            self.assertNotIn(b"\r", text, "%s: %s has LF line ends" % (label, name))
        else:
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "%s: %s has CRLF line ends" % (label, name))

    def test_c_file_holds_the_data(self):
        """-e c: the arrays and sizes as the binary files hold them, compiled
        clean with -std=c99 -Wall -Wextra -pedantic."""
        for label, art, fmt, args, frame, pad in C_CASES:
            self.png("hero.png", art)
            e = expect(art, fmt, frame=frame, pad=pad, key=MAGENTA if "--key=FF00FF" in args else None,
                       end_codes="--no-end-codes" not in args)
            for emit in (["-e", "c"], ["-o", "hero.c"], ["--emit=c", "-o", "hero.c"]):
                self.clean("hero.png")
                self.ok("-f", fmt, *args, *emit, "hero.png", label=label)
                self.assertEqual(sorted(snapshot(self.dir)), ["hero.c", "hero.png"], label + ": one C file")
                self.assert_eol("hero.c", label)
                text = self.read("hero.c").decode("utf-8")
                self.assertIn("hero.png", text.splitlines()[0], label + ": a comment naming the input first")
                self.assertNotIn("#include", text, label + ": no header, no #include")
                self.write("main.c", c_program("hero", fmt).encode())
                self.cc(*C_FLAGS, "main.c", "hero.c", "-o", "print", label=label)
                self.assertEqual(self.output_of("print", label), c_expected(e, fmt), "%s %s" % (label, emit))
                self.cc(*C89_FLAGS, "main.c", "hero.c", "-o", "print89", label=label + " (C89)")
                # Eight words or sixteen bytes a line.
                per_line = 8 if fmt == "rgb" else 16
                start = re.search(r"\bhero\s*\[\]\s*=", text).end()
                body = text[text.index("{", start) + 1:text.index("}", start)]
                counts = [len(re.findall(r"0[xX][0-9A-Fa-f]+|\b\d+\b", ln)) for ln in body.splitlines()]
                counts = [c for c in counts if c]
                self.assertEqual(counts[:-1], [per_line] * (len(counts) - 1), label + ": values a line")
                self.assertLessEqual(counts[-1], per_line, label)

    def test_header(self):
        """-H: the numbers, the declarations, the include guard, extern "C",
        with either emit; VDP1's size field only for one sprite 8k wide."""
        have_cxx = bool(CXX)
        cases = [(label, art, fmt, args, frame, pad) for label, art, fmt, args, frame, pad in C_CASES]
        cases += [
            ("rgb 504x255", Art.rgba(504, 255, [(1, 2, 3, 255)] * (504 * 255)), "rgb", [], None, True),
            ("rgb 505x2", Art.rgba(505, 2, [(1, 2, 3, 255)] * 1010), "rgb", [], None, True),
            ("4bit 8x256", Art.rgba(8, 256, [(1, 2, 3, 255)] * 2048), "4bit", [], None, True),
        ]
        for label, art, fmt, args, frame, pad in cases:
            self.png("hero.png", art)
            e = expect(art, fmt, frame=frame, pad=pad, key=MAGENTA if "--key=FF00FF" in args else None,
                       end_codes="--no-end-codes" not in args)
            big = e.width > 504 or e.height > 255
            small = art.width * art.height < 5000
            for emit in (["bin"] + (["c"] if small else [])):
                case = "%s, -e %s" % (label, emit)
                self.clean("hero.png")
                self.ok("-f", fmt, *args, "-e", emit, "-H", "hero.png", label=case, warnings=big)
                self.assert_eol("hero.h", case)
                numbers_only = emit == "bin"
                self.write("check.c", header_program("hero", e, numbers_only).encode())
                sources = ["check.c"] if numbers_only else ["check.c", "hero.c"]
                self.cc(*C_FLAGS, *sources, "-o", "check", label=case)
                self.assertEqual(self.output_of("check", case), header_expected(e, numbers_only), case)
                self.cc(*C89_FLAGS, *sources, "-o", "check89", label=case + " (C89)")
                if numbers_only:
                    continue
                text = self.read("hero.c").decode("utf-8")
                self.assertIn('#include "hero.h"', text, case + ": the C file includes its header")
                # The C file's definitions checked against the header's declarations.
                self.write("main.c", c_program("hero", fmt, header="hero.h").encode())
                self.cc(*C_FLAGS, "main.c", "hero.c", "-o", "print", label=case)
                self.assertEqual(self.output_of("print", case), c_expected(e, fmt), case)
                # A C++ caller links with the C object only through extern "C".
                if have_cxx:
                    self.cc(*C_FLAGS, "-c", "hero.c", "-o", "hero.o", label=case)
                    self.write("check.cpp", self.read("check.c"))
                    self.cc(*CXX_FLAGS, "check.cpp", "hero.o", "-o", "checkpp", compiler=CXX, label=case)
                    self.assertEqual(self.output_of("checkpp", case), header_expected(e, False), case + " (C++)")
        require_tool(self, have_cxx, "a host C++ compiler (QUARVO_CXX)")

    def test_sh_compiler_sees_the_binary_files(self):
        """The SH compiler (big-endian) lays the arrays out as the binary files
        hold them, and the sizes count the elements."""
        require_tool(self, SH_CC and SH_OBJCOPY, "sh4-linux-gnu-gcc or sh4-linux-gnu-objcopy (QUARVO_SH_CC)")
        for label, art, fmt, args, frame, pad in C_CASES:
            self.png("hero.png", art)
            for header in ([], ["-H"]):
                case = label + (" with header" if header else "")
                self.ok("-f", fmt, *args, "hero.png", label=case)
                self.ok("-f", fmt, *args, *header, "-e", "c", "hero.png", label=case)
                self.cc("-mb", *C_FLAGS, "-fdata-sections", "-c", "hero.c", "-o", "hero.o",
                        compiler=SH_CC, label=case)
                sections = [("hero", self.read("hero.bin")),
                            ("heroSize", struct.pack(">I", len(self.read("hero.bin")) // (2 if fmt == "rgb" else 1)))]
                if fmt != "rgb":
                    sections += [("heroPalette", self.read("hero.pal")),
                                 ("heroPaletteSize", struct.pack(">I", 16 if fmt == "4bit" else 256))]
                for symbol, want in sections:
                    self.cc("-O", "binary", "-j", ".rodata." + symbol, "hero.o", "section.bin",
                            compiler=SH_OBJCOPY, label=case)
                    self.assertEqual(self.read("section.bin").hex(), want.hex(), "%s: %s" % (case, symbol))

    def test_comments_that_c89_takes(self):
        """The C file's and the header's comments are /* */, as C89 (gcc -ansi,
        and the SH compiler so) takes them: a path holding */ or /*, a line
        break or a final backslash stays inside its comment; the guard of a
        name made of a file beginning with a digit has no doubled underscore."""
        self.png("hero.png", Art.rgba(8, 2, spread(16, 20, alpha=True)))
        names = ["2nd-boss.png"]
        if EOL == b"\n":  # Windows names hold no '*', line break or backslash
            names += ["a*/b.png", "a/*b.png", "line\nbreak.png", "ends\\"]
        os.makedirs(self.path("a"), exist_ok=True)
        os.makedirs(self.path("a*"), exist_ok=True)
        compilers = [(CC, [])] + ([(SH_CC, ["-mb"])] if SH_CC else [])
        for source in names:
            shutil.copy(self.path("hero.png"), self.path(source))
            for emit in ("c", "bin"):
                case = "%s, -e %s" % (source.replace("\n", "\\n"), emit)
                self.ok("-H", "-e", emit, "-n", "boss", "-o", "out." + emit, source, label=case)
                header = self.read("out.h")
                self.assertNotIn(b"//", header, case + ": a // comment in the header")
                guard = re.search(rb"#ifndef (\w+)", header).group(1)
                self.assertNotIn(b"__", guard, case + ": a guard that C++ reserves")
                self.write("use.c", b'#include "out.h"\n#include "out.h"\n'
                           b'int main(void) { return BOSS_WIDTH == 8 ? 0 : 1; }\n')
                sources = ["use.c"] + (["out.c"] if emit == "c" else [])
                for compiler, extra in compilers:
                    for flags in (["-ansi"] + C89_FLAGS[1:], C89_FLAGS):
                        self.cc(*extra, *flags, "-c", *sources, compiler=compiler, label="%s %s" % (case, flags[0]))
        # The default name of a stem that begins with a digit, and its guard.
        shutil.copy(self.path("hero.png"), self.path("2nd-boss.png"))
        self.ok("-H", "-e", "c", "2nd-boss.png", label="2nd-boss")
        header = self.read("2nd-boss.h").decode()
        self.assertIn("#ifndef QUARVO_ART_2ND_BOSS_H", header)
        self.assertIn("#define _2ND_BOSS_WIDTH 8", header)

    def test_names(self):
        """The default name is the output's stem made a C identifier; -n gives
        it; the header's macros are the name in capitals."""
        art = Art.rgba(8, 1, spread(8, 12, alpha=True))
        cases = [  # input, args, C file, name
            ("hero-walk.png", [], "hero-walk.c", "hero_walk"),
            ("8ball.png", [], "8ball.c", "_8ball"),
            ("h\u00e9ro.png", [], "h\u00e9ro.c", "h__ro"),
            ("hero.png", ["-o", "out/My Sprite.v2.c"], "out/My Sprite.v2.c", "My_Sprite_v2"),
            ("hero.png", ["-n", "Custom_1"], "hero.c", "Custom_1"),
            ("hero.png", ["--name=heroArt", "-o", "x-y.c"], "x-y.c", "heroArt"),
            ("hero.tar.png", [], "hero.tar.c", "hero_tar"),
        ]
        headers = []
        os.makedirs(self.path("out"))
        for source, args, c_file, name in cases:
            self.png(source, art)
            self.ok("-e", "c", "-H", "-f", "4bit", *args, source, label=source)
            folder = os.path.dirname(c_file)
            base = os.path.join(folder, os.path.splitext(os.path.basename(c_file))[0])
            self.assertTrue(os.path.exists(self.path(base + ".h")), "%s: %s.h" % (source, base))
            up = name.upper()
            program = ('#include "%s.h"\n#include <stdio.h>\nint main(void) {\n'
                       '    printf("%%lu %%lu %%d\\n", %sSize, %sPaletteSize, (int)%s_WIDTH);\n'
                       '    return %s[0] == 0 && %sPalette[0] != 0;\n}\n') % (base, name, name, up, name, name)
            self.write("names.c", program.encode())
            self.cc(*C_FLAGS, "-I.", "names.c", c_file, "-o", "names", label=source)
            self.assertEqual(self.output_of("names", source), "%d 16 8\n" % len(expect(art, "4bit").data), source)
            headers.append((base + ".h", up))
        # The headers of several sprites go into one program: guards of their own.
        program = "".join('#include "%s"\n' % h for h, _ in headers) + "#include <stdio.h>\nint main(void) {\n"
        program += "".join('    printf("%%d\\n", (int)%s_HEIGHT);\n' % up for _, up in headers) + "    return 0;\n}\n"
        self.write("all.c", program.encode())
        self.cc(*C_FLAGS, "-I.", "all.c", "-o", "all", label="all headers")
        self.assertEqual(self.output_of("all", "all headers"), "1\n" * len(headers))


# --- The preview -------------------------------------------------------------------------

class Preview(ArtCase):
    def test_preview_shows_what_was_written(self):
        """--preview: the palette applied, each component (c << 3) | (c >> 2),
        transparent pixels and padding alpha 0, frames as in the sheet,
        --scale enlarging each pixel exactly."""
        sheet = magenta_sheet()
        rgba = Art.rgba(5, 3, [(200, 100, 50, 255), (207, 103, 55, 128), (0, 0, 0, 255), (255, 0, 0, 127),
                               (255, 255, 255, 255), (8, 16, 24, 200), (1, 1, 1, 0), (0, 0, 0, 255),
                               (100, 0, 0, 255), (0, 100, 0, 255), (0, 0, 100, 255), (7, 7, 7, 255),
                               (250, 250, 250, 255), (128, 128, 128, 129), (3, 200, 7, 255)])
        palette = Art.indexed(7, 2, [CLEAR, RED, (30, 60, 90), RED, WHITE], [0, 1, 2, 3, 4, 0, 1] * 2)
        rebuilt = Art.indexed(7, 2, [RED, (1, 1, 1, 0), (0, 0, 0), WHITE], [0, 1, 2, 3, 1, 1, 0] * 2)
        cases = [  # label, art, format, args, frame, pad, scale, key, black
            ("4bit sheet", sheet, "4bit", ["--frame=5x3", "--key=FF00FF"], (5, 3), True, 1, MAGENTA, False),
            ("4bit sheet x3", sheet, "4bit", ["--frame=5x3", "--key=FF00FF"], (5, 3), True, 3, MAGENTA, False),
            ("8bit sheet unpadded x2", sheet, "8bit", ["--frame=5x3", "--key=FF00FF", "--no-pad"], (5, 3),
             False, 2, MAGENTA, False),
            ("rgb sheet", sheet, "rgb", ["--frame=5x2", "--key=FF00FF"], (5, 2), True, 1, MAGENTA, False),
            ("rgb x16", rgba, "rgb", [], None, True, 16, None, False),
            ("rgb unpadded", rgba, "rgb", ["--no-pad"], None, False, 1, None, False),
            ("8bit --black-transparent", rgba, "8bit", ["--black-transparent"], None, True, 1, None, True),
            ("4bit palette png x5", palette, "4bit", [], None, True, 5, None, False),
            ("8bit palette png rebuilt, with black", rebuilt, "8bit", [], None, True, 2, None, False),
            ("rgb palette png, with black", rebuilt, "rgb", [], None, True, 1, None, False),
        ]
        for label, art, fmt, args, frame, pad, scale, key, black in cases:
            with self.subTest(label):
                self.png("in.png", art)
                scale_args = [] if scale == 1 else ["--scale=%d" % scale]
                self.ok("-f", fmt, *args, *scale_args, "-p", "look.png", "in.png", label=label)
                e = expect(art, fmt, frame=frame, pad=pad, key=key, black=black)
                self.assert_outputs(e, "in.bin", "in.pal" if fmt != "rgb" else None, label)
                self.assert_preview(e, "look.png", scale, label)
        # The model's own check of the colours drawn.
        self.assertEqual(drawn(saturn(200, 100, 50)), (206, 99, 49))
        self.assertEqual(drawn(saturn(255, 255, 255)), (255, 255, 255))


# --- The command line --------------------------------------------------------------------

LONG_OPTIONS = ["--output", "--emit", "--format", "--name", "--header", "--key", "--black-transparent",
                "--frame", "--no-pad", "--no-end-codes", "--preview", "--scale", "--deps", "--verbose",
                "--help", "--version"]


class CommandLine(ArtCase):
    def setUp(self):
        super().setUp()
        self.hero = Art.rgba(5, 3, [(n * 17 % 256, 40, 200, 255 if n % 3 else 0) for n in range(15)])
        self.png("hero.png", self.hero)

    def test_spellings(self):
        """Options before or after the input, -oFILE, --output FILE,
        abbreviations, bundles, --: all one run."""
        canonical = ["-f", "4bit", "-H", "-o", "out.bin", "-p", "look.png", "--scale=2", "hero.png"]
        self.ok(*canonical, label="canonical")
        want = snapshot(self.dir)
        self.assertEqual(sorted(want), ["hero.png", "look.png", "out.bin", "out.h", "out.pal"])
        e = expect(self.hero, "4bit")
        self.assert_outputs(e, "out.bin", "out.pal")
        self.assert_preview(e, "look.png", 2)
        spellings = [
            ["hero.png", "-f", "4bit", "-H", "-o", "out.bin", "-p", "look.png", "--scale=2"],
            ["-f", "4bit", "hero.png", "-H", "--output=out.bin", "--preview=look.png", "--scale", "2"],
            ["-Hf4bit", "-oout.bin", "-plook.png", "--scale=2", "hero.png"],
            ["-Hvf", "4bit", "-o", "out.bin", "-p", "look.png", "--scale=2", "hero.png"],
            ["-vH", "--format", "4bit", "--output", "out.bin", "--preview", "look.png", "--scale=2", "hero.png"],
            ["--form=4bit", "--head", "--out", "out.bin", "--pre=look.png", "--sc=2", "--verb", "hero.png"],
            ["--header", "-f4bit", "-o", "out.bin", "-p", "look.png", "--scale=2", "--emit=bin", "--", "hero.png"],
        ]
        for args in spellings:
            for name in ("out.bin", "out.h", "out.pal", "look.png"):
                os.remove(self.path(name))
            verbose = any(a in ("-vH", "-Hvf", "--verb") for a in args)
            r = self.ok(*args, label=str(args), warnings=verbose)
            if verbose:
                self.assertEqual(len(r.lines()), 1, "%s: one line: %r" % (args, r.lines()))
            self.assertEqual(snapshot(self.dir), want, str(args))

    def test_double_dash(self):
        """-- ends the options: an input whose name begins with -."""
        shutil.copy(self.path("hero.png"), self.path("-hero.png"))
        self.ok("-f", "8bit", "--", "-hero.png", label="--")
        self.assert_outputs(expect(self.hero, "8bit"), "-hero.bin", "-hero.pal", "--")

    def test_usage_errors(self):
        """A wrong command line: exit 2, one line and the hint, nothing written."""
        self.write("hero.bin", b"old")
        cases = [
            [], ["-f", "4bit"], ["--bogus", "hero.png"], ["-x", "hero.png"], ["hero.png", "--bogus"],
            ["hero.png", "other.png"], ["--scale=0", "hero.png"], ["--scale=17", "hero.png"],
            ["--scale=two", "hero.png"], ["--scale=", "hero.png"], ["--frame=0x8", "hero.png"],
            ["--frame=8x0", "hero.png"], ["--frame=8", "hero.png"], ["--frame=x8", "hero.png"],
            ["--frame=8x8x8", "hero.png"], ["--key=GG0000", "hero.png"], ["--key=FF00F", "hero.png"],
            ["--key=FF00FF0", "hero.png"], ["-f", "5bit", "hero.png"], ["-e", "txt", "hero.png"],
            ["--format=RGB16", "hero.png"], ["-n", "9lives", "hero.png"], ["-n", "a-b", "hero.png"],
            ["hero.png", "-o"], ["--no", "hero.png"], ["--f=4bit", "hero.png"], ["--no-pad=1", "hero.png"],
            ["--scale=4", "hero.png", "-e"], ["--scale=2", "hero.png"], ["-n", "int", "hero.png"],
        ]
        for args in cases:
            self.failed(2, args, "usage")

    def test_ambiguous_prefixes_and_repeated_options(self):
        """A prefix of several options names each once, in the help's order,
        an option two layouts take too; an option given twice takes its last
        value."""
        for prefix, names in (("--pal", ["palette-base", "palette"]),
                              ("--no", ["no-pad", "no-end-codes", "no-flip", "no-dedup"]),
                              ("--p", ["pnd", "palette-base", "plane", "palette", "preview"]),
                              ("--d", ["dither", "deps"])):
            line = self.failed(2, [prefix + "=1", "hero.png"], prefix)
            self.assertEqual(line, "quarvo-art: option '%s=1' is ambiguous; possibilities: %s"
                             % (prefix, " ".join("'--%s'" % n for n in names)), prefix)
        self.ok("-f", "8bit", "--frame=1x1", "--frame=5x3", "-o", "twice.bin", "hero.png", label="--frame twice")
        self.ok("-f", "8bit", "--frame=5x3", "-o", "once.bin", "hero.png", label="--frame once")
        self.assertEqual(self.read("twice.bin"), self.read("once.bin"), "the last --frame is the one taken")

    def test_help_text(self):
        """The help's usage lines: a run of an image, cells of a set or a Tiled map, and a
        palette of a set, and --layout's line naming every layout."""
        text = self.art("--help").out.decode("utf-8").replace("\r\n", "\n")
        self.assertEqual(text.split("\n")[:3],
                         ["Usage: quarvo-art [OPTION]... INPUT.png",
                          "  or:  quarvo-art -l cells [OPTION]... -o SET.bin INPUT.png... | MAP.tmx...",
                          "  or:  quarvo-art --make-palette -f 4bit|8bit -o FILE [OPTION]... IMAGE.png..."])
        self.assertIn("  -l, --layout=sprite|cells|bitmap\n"
                      "                         VDP1 sprites (default), VDP2 cells and a map, or a\n"
                      "                         VDP2 bitmap\n", text)
        self.assertTrue(all(len(line) <= 79 for line in text.split("\n")), "every line within 79 columns")

    def test_help_and_version(self):
        for args in (["-h"], ["--help"], ["--hel"], ["hero.png", "-h"], ["-V"], ["--version"],
                     ["--vers"], ["-V", "hero.png"]):
            before = snapshot(self.dir)
            r = self.art(*args)
            self.assertEqual(r.status, 0, "%s: %r" % (args, r))
            self.assertEqual(r.err, b"", str(args))
            self.assertEqual(snapshot(self.dir), before, "%s: nothing written" % args)
            text = r.out.decode("utf-8").replace("\r\n", "\n")
            self.assertTrue(text.endswith("\n"), str(args))
            if "-h" in args or any(a.startswith("--he") for a in args):
                for option in LONG_OPTIONS:
                    self.assertIn(option, text, "%s: the summary names %s" % (args, option))
            else:
                self.assertRegex(text, r"\d+\.\d+", str(args))
                self.assertIn("quarvo-art", text.lower(), str(args))

    def test_default_output_names(self):
        """The outputs' names from the input's path and from -o."""
        os.makedirs(self.path("dir.d"))
        self.png("art/sub.png", self.hero)
        self.png("dir.d/noext", self.hero)
        self.png("HERO.PNG", self.hero)
        cases = [  # args, files written (beside the inputs), C file or None
            (["hero.png"], ["hero.bin"], None),
            (["-f", "4bit", "hero.png"], ["hero.bin", "hero.pal"], None),
            (["-f", "8bit", "-H", "hero.png"], ["hero.bin", "hero.h", "hero.pal"], None),
            (["-e", "c", "hero.png"], ["hero.c"], "hero.c"),
            (["-e", "c", "-H", "-f", "4bit", "hero.png"], ["hero.c", "hero.h"], "hero.c"),
            (["-o", "out.c", "hero.png"], ["out.c"], "out.c"),
            (["-o", "out.c", "-H", "-f", "8bit", "hero.png"], ["out.c", "out.h"], "out.c"),
            (["-o", "out.bin", "-e", "c", "hero.png"], ["out.bin"], "out.bin"),
            (["-o", "out.c", "-e", "bin", "-f", "4bit", "hero.png"], ["out.c", "out.pal"], None),
            (["-o", "dir.d/sprite", "-f", "4bit", "-H", "hero.png"],
             ["dir.d/sprite", "dir.d/sprite.h", "dir.d/sprite.pal"], None),
            (["art/sub.png", "-f", "4bit"], ["art/sub.bin", "art/sub.pal"], None),
            (["-o", "a.b.bin", "-f", "4bit", "-H", "hero.png"], ["a.b.bin", "a.b.h", "a.b.pal"], None),
            (["hero.png", "-p", "look.png"], ["hero.bin", "look.png"], None),
            (["dir.d/noext", "-f", "4bit"], ["dir.d/noext.bin", "dir.d/noext.pal"], None),
            (["HERO.PNG", "-e", "c"], ["HERO.c"], "HERO.c"),
        ]
        inputs = set(snapshot(self.dir))
        for args, files, c_file in cases:
            self.ok(*args, label=str(args))
            written = sorted(set(snapshot(self.dir)) - inputs)
            self.assertEqual(written, sorted(files), str(args))
            fmt = args[args.index("-f") + 1] if "-f" in args else "rgb"
            art = self.hero
            e = expect(art, fmt)
            if c_file:
                text = self.read(c_file).decode("utf-8")
                stem = os.path.splitext(os.path.basename(c_file))[0]
                elem = "unsigned short" if fmt == "rgb" else "unsigned char"
                self.assertRegex(text, r"const %s %s ?\[\]" % (elem, stem), str(args))
            else:
                main = files[0]
                self.assertEqual(self.read(main).hex(), e.data.hex(), str(args))
                if fmt != "rgb":
                    self.assertEqual(self.read([f for f in files if f.endswith(".pal")][0]).hex(),
                                     e.palette.hex(), str(args))
            for name in written:
                os.remove(self.path(name))


# --- Errors, refusals and messages -------------------------------------------------------

class Errors(ArtCase):
    def setUp(self):
        super().setUp()
        self.hero = Art.rgba(8, 2, spread(16, 20, alpha=True))
        self.png("hero.png", self.hero)

    def old_outputs(self, names=("hero.bin", "hero.pal", "hero.h", "hero.c", "look.png")):
        for name in names:
            self.write(name, b"old " + name.encode())

    def test_unreadable_inputs(self):
        """Not a PNG, a damaged one, a missing one: exit 1, one line naming
        the input, old outputs intact, no temporary file."""
        good = self.read("hero.png")
        cases = [  # label, input bytes (None: no file)
            ("not a PNG", b"This is not a PNG image.\n"),
            ("empty", b""),
            ("cut short", good[:len(good) // 2]),
            ("bad IHDR CRC", good[:29] + bytes([good[29] ^ 0xFF]) + good[30:]),
            ("missing", None),
        ]
        for label, data in cases:
            os.remove(self.path("hero.png"))
            if data is not None:
                self.write("hero.png", data)
            self.old_outputs()
            for args in (["-f", "4bit", "-H", "-p", "look.png", "hero.png"], ["-e", "c", "hero.png"]):
                line = self.failed(1, args, label)
                self.assertTrue(line.startswith("quarvo-art: hero.png: "), "%s: %s" % (label, line))
                self.assertGreater(len(line), len("quarvo-art: hero.png: "), label)
        self.write("hero.png", good)

    def test_missing_input_says_why(self):
        """A missing input: the system's reason, on every host (Windows too)."""
        line = self.failed(1, ["-f", "8bit", "nothere.png"], "missing")
        self.assertEqual(line, "quarvo-art: nothere.png: cannot be opened: No such file or directory")
        os.makedirs(self.path("art"))
        line = self.failed(1, ["art" + os.sep + "nothere.png"] if EOL == b"\n" else ["art\\nothere.png"],
                           "missing in a folder")
        self.assertTrue(line.endswith(": cannot be opened: No such file or directory"), line)

    def test_outputs_that_cannot_be_written(self):
        """An output in a folder that does not exist: exit 1, the message
        names it, nothing written. An output that is a folder: exit 1, the
        message names it, every file either as it was or whole and new, the
        folder as it was, no temporary file left."""
        e = expect(self.hero, "4bit")
        new = {"hero.bin": e.data, "hero.pal": e.palette}
        cases = [  # label, args, file named, folder in the way, all old
            ("preview's folder missing", ["-f", "4bit", "-H", "-p", "nodir/look.png", "hero.png"],
             "nodir/look.png", None, True),
            ("output's folder missing", ["-f", "4bit", "-o", "nodir/x.bin", "-p", "look.png", "hero.png"],
             "nodir/x.bin", None, True),
            ("header is a folder", ["-f", "4bit", "-H", "hero.png"], "hero.h", "hero.h", False),
            ("palette is a folder", ["-f", "4bit", "-H", "hero.png"], "hero.pal", "hero.pal", False),
            ("output is a folder", ["-f", "4bit", "-H", "hero.png"], "hero.bin", "hero.bin", False),
        ]
        for label, args, named, folder, all_old in cases:
            for name in os.listdir(self.dir):
                if name != "hero.png":
                    shutil.rmtree(self.path(name)) if os.path.isdir(self.path(name)) else os.remove(self.path(name))
            self.old_outputs(tuple(n for n in ("hero.bin", "hero.pal", "hero.h", "look.png") if n != folder))
            if folder:
                os.makedirs(self.path(folder + "/inside"))
                self.write(folder + "/inside/file", b"kept")
            before = snapshot(self.dir)
            r = self.art(*args)
            self.assertEqual(r.status, 1, "%s: %r" % (label, r))
            lines = r.lines()
            self.assertEqual(len(lines), 1, "%s: %r" % (label, lines))
            self.assertTrue(lines[0].startswith("quarvo-art: %s: " % named), "%s: %s" % (label, lines[0]))
            after = snapshot(self.dir)
            if all_old:
                self.assertEqual(after, before, label + ": nothing written")
                continue
            self.assertEqual(sorted(after), sorted(before), label + ": no file made, none left behind")
            for name, data in after.items():
                if data != before[name] and name == "hero.h":
                    self.assertIn(b"HERO_FRAME_BYTES", data, "%s: %s whole" % (label, name))
                elif data != before[name]:
                    self.assertIn(name, new, "%s: %s changed" % (label, name))
                    self.assertEqual(data, new[name], "%s: %s whole" % (label, name))

    def test_refused_outputs(self):
        """An output that is the input (also through a link) or two outputs
        that are one file: exit 1, nothing written."""
        self.old_outputs(("hero.bin",))
        shutil.copy(self.path("hero.png"), self.path("hero.pal"))
        shutil.copy(self.path("hero.png"), self.path("hero.h"))
        os.symlink("hero.png", self.path("link.bin"))
        os.symlink("hero.bin", self.path("link.png"))
        os.link(self.path("hero.bin"), self.path("hard.png"))
        os.link(self.path("hero.png"), self.path("input.bin"))
        cases = [  # label, args
            ("output is the input", ["-o", "hero.png", "hero.png"]),
            ("output is the input through a link", ["-o", "link.bin", "hero.png"]),
            ("output is the input through ./", ["-o", "./hero.png", "hero.png"]),
            ("preview is the input", ["-p", "hero.png", "hero.png"]),
            ("palette is the input", ["-f", "4bit", "-o", "hero.bin", "hero.pal"]),
            ("header is the input", ["-H", "-o", "hero.bin", "hero.h"]),
            ("preview is the output", ["-p", "hero.bin", "hero.png"]),
            ("preview is the palette", ["-f", "8bit", "-p", "x.pal", "-o", "x.bin", "hero.png"]),
            ("output is the palette", ["-f", "4bit", "-o", "x.pal", "hero.png"]),
            ("output is the header", ["-H", "-o", "x.h", "hero.png"]),
            ("preview is the header", ["-H", "-e", "c", "-p", "hero.h", "hero.png"]),
            ("preview is the output through a link", ["-p", "link.png", "hero.png"]),
            ("preview is the output through a hard link", ["-p", "hard.png", "hero.png"]),
            ("output is the input through a hard link", ["-o", "input.bin", "hero.png"]),
            # Outputs that do not exist yet, spelt two ways.
            ("new preview is the new output through ./", ["-o", "new.bin", "-p", "./new.bin", "hero.png"]),
            ("new preview is the new output through a folder and ..",
             ["-o", "new.bin", "-p", "sub/../new.bin", "hero.png"]),
        ]
        if EOL != b"\r\n":  # a link Wine follows by itself, unseen by the Windows build
            cases.append(("new output is the new palette through a link",
                          ["-f", "4bit", "-o", "new.bin", "-p", "to-new.pal", "hero.png"]))
        os.mkdir(self.path("sub"))
        os.symlink("new.pal", self.path("to-new.pal")) # a link to a file not made yet
        for label, args in cases:
            self.failed(1, args, label)
        if EOL == b"\r\n":  # Windows names ignore case
            self.failed(1, ["-f", "4bit", "-o", "X.PAL", "hero.png"], "the output is the palette in capitals")

    def test_names_compared_as_windows_compares_them(self):
        """On Windows two names are one file when the file system takes them
        for one: case folded by the system's table (\u00c4 and \u00e4, \u03c3
        and \u03a3, \u0561 and \u0531 are one name; \u00df and \u1e9e, \u03c2
        and \u03a3, \U00010428 and \U00010400 are two), and trailing dots and
        spaces dropped. Such pairs are refused before anything is written;
        elsewhere every byte counts."""
        one = [  # label, args
            ("A-umlaut in two cases", ["-f", "4bit", "-o", "\u00c4.bin", "-H", "-p", "\u00e4.h"]),
            ("sigma in two cases", ["-o", "\u03c3.bin", "-H", "-p", "\u03a3.h"]),
            ("Armenian ayb in two cases", ["-o", "\u0561.bin", "-p", "\u0531.BIN"]),
            ("a trailing dot", ["-o", "o.bin", "-p", "O.BIN."]),
            ("a trailing space", ["-o", "o.bin", "-p", "O.BIN "]),
            ("trailing dots and spaces", ["-f", "8bit", "-o", "o.bin", "-p", "o.pal. . "]),
        ]
        two = [
            ("sharp s and capital sharp s", ["-o", "\u00df.bin", "-p", "\u1e9e.bin"]),
            ("final sigma and capital sigma", ["-o", "\u03c2.bin", "-p", "\u03a3.bin"]),
            ("Deseret in two cases", ["-o", "\U00010428.bin", "-p", "\U00010400.bin"]),
        ]
        if EOL == b"\r\n":
            for label, args in one:
                line = self.failed(1, args + ["hero.png"], label)
                self.assertTrue(line.endswith(": two of the outputs would be this one file"), label)
        else:
            two += one[:3] # every byte counts
        for label, args in two:
            self.ok(*args, "hero.png", label=label)
            self.assertTrue(os.path.exists(self.path(args[args.index("-p") + 1])), label)
            for name in list(snapshot(self.dir)):
                if name != "hero.png":
                    os.remove(self.path(name))

    def test_colours_counted_alike_either_way(self):
        """-v counts Saturn colours whether the palette keeps the PNG's
        indices or is made anew: two entries of one colour are one colour."""
        palette = [(0, 0, 0, 0), (200, 10, 10), (200, 10, 10), (100, 100, 100), (10, 200, 10)]
        self.png("twins.png", Art.indexed(8, 1, palette, [0, 1, 2, 3, 4, 1, 2, 0]))
        for args, how, colours in ((["-v", "-f", "4bit", "twins.png"], "the PNG's own indices", 3),
                                   (["-v", "-f", "4bit", "--key=0AC80A", "twins.png"],
                                    "a palette of its own colours", 2)):
            line = self.ok(*args, label="twins", warnings=1).lines()[0]
            self.assertIn(how, line, args)
            self.assertIn("; %d colours;" % colours, line, args)

    def test_preview_too_large_to_encode(self):
        """A preview whose bytes the encoder cannot count is refused with a
        message, before anything is written."""
        self.png("tall.png", Art.rgb(8, 261900, [(10, 20, 30)] * (8 * 261900)))
        before = snapshot(self.dir)
        r = self.art("-o", "tall.bin", "-p", "tall-look.png", "--scale=16", "tall.png")
        self.assertEqual(r.status, 1, repr(r))
        self.assertIn("preview would be too large", r.lines()[-1])
        self.assertEqual(snapshot(self.dir), before, "nothing written")

    def test_names_that_c_cannot_take(self):
        """A keyword of C or C++ as the C name: given with -n, a wrong
        command line; from the output's stem, an error when the name is
        used (C, a header), and no matter for binary files alone."""
        for args in (["-n", "int", "-e", "c", "hero.png"], ["-n", "class", "hero.png"]):
            self.failed(2, args, "keyword")
        self.failed(1, ["-e", "c", "-o", "int.c", "hero.png"], "a keyword from the stem")
        self.failed(1, ["-H", "-o", "static.bin", "hero.png"], "a keyword from the stem, header")
        self.ok("-o", "int.bin", "hero.png", label="a keyword stem, binary file alone")
        # C23's keywords, and GCC's and Clang's own, which their compilers
        # refuse as names in some mode; names the standards reserve but
        # compilers take (a doubled underscore, as an accented letter gives)
        # stay allowed.
        refused = ["typeof", "typeof_unqual", "_BitInt", "_Decimal64", "_Float16", "__int128",
                   "_Pragma", "__func__", "__attribute__", "__thread", "__label__", "__typeof__",
                   "__asm__", "__extension__", "constexpr", "nullptr", "co_await"]
        for name in refused:
            self.failed(2, ["-n", name, "-e", "c", "hero.png"], name)
        shutil.copy(self.path("hero.png"), self.path("typeof.png"))
        self.failed(1, ["-e", "c", "typeof.png"], "typeof from the stem")
        for name in ("h__ro", "_Hero", "__", "my__name"):
            self.ok("-n", name, "-e", "c", "-H", "-o", "reserved.c", "hero.png", label=name)
        # Each refused name is refused by a compiler, too: the list names no
        # name that every compiler takes.
        if CC:
            # (C23's typeof_unqual and _BitInt are newer than some compilers
            # still in use, GCC 12 among them.)
            for name in [n for n in refused if n not in ("typeof_unqual", "_BitInt")]:
                accepted = True
                for flags in (["-std=gnu17"], ["-std=c89"], ["-std=c2x"], ["-x", "c++", "-std=c++20"]):
                    self.write("k.c", ("const unsigned char %s[] = { 0 };\n" % name).encode())
                    code, _ = tool([CC] + flags + ["-c", "k.c", "-o", "k.o"], self.dir)
                    accepted = accepted and code == 0
                self.assertFalse(accepted, "%s: every mode of %s takes it" % (name, CC))

    def test_write_errors_say_why(self):
        """A write that fails says the system's reason, binary or C."""
        if not os.path.exists("/dev/full") or EOL == b"\r\n":
            self.skipTest("needs /dev/full")
        for args in (["-o", "/dev/full", "hero.png"], ["-e", "c", "-o", "/dev/full", "hero.png"]):
            r = self.art(*args)
            self.assertEqual(r.status, 1, "%s: %r" % (args, r))
            self.assertEqual(r.lines(), ["quarvo-art: /dev/full: cannot be written: %s" %
                                         os.strerror(errno.ENOSPC)], args)

    def test_header_of_an_input_whose_name_ends_in_a_backslash(self):
        """The input's name is a comment in the header: a backslash at its
        end must not carry the comment on over the include guard."""
        if EOL == b"\r\n":
            self.skipTest("a backslash is a folder separator on Windows")
        if not CC:
            require_tool(self, False, "a C compiler (QUARVO_CC)")
        shutil.copy(self.path("hero.png"), self.path("in\\"))
        self.ok("-H", "-e", "c", "-o", "bs.c", "in\\", label="a name ending in a backslash")
        self.write("use.c", b'#include "bs.h"\n#include "bs.h"\nint main(void) { return BS_WIDTH == 8 ? 0 : 1; }\n')
        r = subprocess.run([CC, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-Wno-comment",
                            "use.c", "bs.c", "-o", "use"], cwd=self.dir, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(subprocess.run([os.path.join(self.dir, "use")]).returncode, 0)

    def test_header_name_an_include_cannot_hold(self):
        """The C file would include its header by a name with a quote in it,
        which no #include line can hold: refused, nothing written. (Windows
        takes no quote in a name.)"""
        if EOL != b"\n":
            self.skipTest("a name with a quote, which Windows file names cannot have")
        line = self.failed(1, ["-e", "c", "-H", "-o", 'a"b.c', "hero.png"], "a quote")
        self.assertEqual(line, 'quarvo-art: a"b.h: a name that an #include line cannot hold')

    def test_names_made_of_a_device(self):
        """A palette or header whose name would be made of an output that is
        no regular file (/dev/stdout, /dev/null, NUL on Windows) is refused,
        saying which file needs a name; nothing is written. One file alone
        to a device is written there."""
        devices = ["/dev/null", "/dev/stdout"] if EOL == b"\n" else ["NUL", "nul.bin", "CON"]
        for device in devices:
            for args, file in ((["-f", "8bit"], "palette (.pal)"), (["-H"], "header (.h)"),
                               (["-e", "c", "-H"], "header (.h)")):
                label = "%s %s" % (device, args)
                line = self.failed(1, args + ["-o", device, "hero.png"], label)
                # Only the palette, which one C file would hold, has the
                # other way out; a header comes with -e c too.
                hint = ", or -e c for one C file" if file.startswith("palette") else ""
                self.assertEqual(line, "quarvo-art: %s: not a regular file, so its %s cannot be "
                                       "named after it: give -o a file name%s" % (device, file, hint),
                                 label)
        if EOL == b"\n":
            r = self.art("-o", "/dev/null", "hero.png")
            self.assertEqual((r.status, r.err), (0, b""), "one file to /dev/null")
            self.assertFalse(os.path.exists("/dev/null.pal") or os.path.exists("/dev/stdout.pal"))
            # A link to a regular file is a file like any other.
            self.write("real.bin", b"old")
            os.symlink("real.bin", self.path("link.bin"))
            self.ok("-f", "8bit", "-o", "link.bin", "hero.png", label="a link to a file")
            self.assertTrue(os.path.exists(self.path("link.pal")))

    def test_standard_output(self):
        """-o - writes the data to standard output when it is the run's only
        file (binary bytes untouched, on Windows too), and is a usage error
        when the run writes more than one."""
        e = expect(self.hero, "rgb")
        r = self.art("-o", "-", "hero.png")
        self.assertEqual((r.status, r.err), (0, b""), repr(r))
        self.assertEqual(r.out.hex(), e.data.hex(), "the words on standard output")
        r = self.art("-e", "c", "-o", "-", "hero.png")
        self.assertEqual(r.status, 0, repr(r))
        self.assertIn(b"const unsigned short _[] =" + EOL, r.out)
        self.assertEqual(sorted(snapshot(self.dir)), ["hero.png"], "no file named -")
        for args, files in ((["-f", "8bit"], "2 (the data and its palette (.pal))"),
                            (["-H"], "2 (its header (.h) and the data)"),
                            (["-p", "look.png"], "2 (the data and the preview)")):
            line = self.failed(2, args + ["-o", "-", "hero.png"], " ".join(args))
            self.assertEqual(line, "quarvo-art: '-o -' writes standard output, which takes one file, "
                             "and this run writes %s: give -o a file name" % files, args)
        self.assertEqual(sorted(snapshot(self.dir)), ["hero.png"])

    def test_vanished_frames_and_the_alpha_threshold(self):
        """Frames that the alpha threshold made wholly transparent are warned
        about in one line (frames counted from 1); a frame empty in the PNG is
        none of it; --alpha-threshold=N moves the threshold."""
        # Four frames of 4 x 1: faint (alpha 60), empty, opaque, faint.
        px = [(200, 10, 10, 60)] * 4 + [(0, 0, 0, 0)] * 4 + [(10, 200, 10, 255)] * 4 + [(9, 9, 200, 100)] * 4
        self.png("smoke.png", Art.rgba(16, 1, px))
        r = self.art("--frame=4x1", "-f", "4bit", "smoke.png")
        self.assertEqual(r.status, 0, repr(r))
        self.assertEqual(r.lines(), ["quarvo-art: smoke.png: warning: frames 1 and 4 of 4 are wholly "
                                     "transparent: their alpha is below 128"])
        r = self.art("--frame=4x1", "--alpha-threshold=80", "smoke.png")
        self.assertEqual(r.lines(), ["quarvo-art: smoke.png: warning: frame 1 of 4 is wholly "
                                     "transparent: its alpha is below 80"])
        r = self.art("--frame=4x1", "--alpha-threshold=50", "-f", "8bit", "smoke.png")
        self.assertEqual((r.status, r.err), (0, b""), "nothing cut")
        self.assertEqual(self.read("smoke.bin")[0:4], b"\x01" * 4, "alpha 60 is opaque at 50")
        r = self.art("--frame=4x1", "--alpha-threshold=255", "smoke.png")
        self.assertEqual(r.lines(), ["quarvo-art: smoke.png: warning: frames 1 and 4 of 4 are wholly "
                                     "transparent: their alpha is below 255"], "alpha 255 stays opaque")
        # One frame: the image.
        self.png("faint.png", Art.rgba(8, 1, [(90, 90, 90, 30)] * 8))
        r = self.art("faint.png")
        self.assertEqual(r.lines(), ["quarvo-art: faint.png: warning: the image is wholly transparent: "
                                     "its alpha is below 128"])
        # A palette PNG's faint entries, and a run of frames as a range.
        self.png("pal.png", Art.indexed(20, 1, [(0, 0, 0, 0), (50, 50, 50, 40), (250, 0, 0, 255)],
                                        [1] * 12 + [2] * 4 + [0] * 4))
        r = self.art("--frame=4x1", "-f", "8bit", "pal.png")
        self.assertEqual(r.lines(), ["quarvo-art: pal.png: warning: frames 1 to 3 of 5 are wholly "
                                     "transparent: their alpha is below 128"])
        for bad in ("0", "256", "x", ""):
            self.failed(2, ["--alpha-threshold=" + bad, "smoke.png"], bad)

    def test_data_larger_than_vdp1_memory(self):
        """Data larger than VDP1's 512 KiB of video memory is warned about
        once; -v gives the bytes."""
        self.png("big.png", Art.rgb(512, 513, [(200, 100, 50)] * (512 * 513)))
        r = self.art("--frame=512x1", "-v", "big.png")
        self.assertEqual(r.status, 0)
        lines = r.lines()
        self.assertEqual(lines[0], "quarvo-art: big.png: warning: frames of 512 x 1 pixels cannot be one "
                         "VDP1 sprite (at most 504 x 255)")
        self.assertEqual(lines[1], "quarvo-art: big.png: warning: its data is 525312 bytes, more than "
                         "VDP1's 512 KiB of video memory")
        self.assertTrue(lines[2].endswith("; 525312 bytes of data"), lines[2])
        self.png("fits.png", Art.rgb(512, 512, [(200, 100, 50)] * (512 * 512)))
        r = self.art("--frame=256x128", "fits.png")
        self.assertEqual((r.status, r.err), (0, b""), "exactly 512 KiB")

    def test_help_fits_a_console(self):
        """Every line of the help within 79 columns; on Windows /? is the
        help, as Windows programs take it."""
        r = self.art("--help")
        self.assertEqual(r.status, 0)
        for line in r.out.decode().splitlines():
            self.assertLessEqual(len(line), 79, line)
        if EOL == b"\r\n":
            self.assertEqual(self.art("/?").out, r.out)

    def test_verbose(self):
        """-v: one line on standard error with the pieces the manual lists."""
        # 37 x 20, 12 colours, the PNG's indices, 3 pixels whose partial alpha
        # (entry 0 at 50) made them transparent: the manual's example.
        palette = [(9, 9, 9, 50)] + [((n * 20) % 256, 255 - n * 20, n * 10) for n in range(1, 13)]
        indices = [(n % 12) + 1 for n in range(37 * 20)]
        for at in (5, 200, 700):
            indices[at] = 0
        self.png("hero.png", Art.indexed(37, 20, palette, indices))
        sheet = magenta_sheet()
        self.png("walk.png", sheet)
        near = Art.rgba(6, 2, [(0, 0, 0, 255), (7, 7, 7, 255), (8, 8, 8, 255), (1, 2, 3, 100), (4, 4, 4, 127),
                               (200, 0, 0, 255), (0, 0, 0, 255), (9, 0, 0, 1), (20, 20, 20, 255),
                               (5, 5, 5, 255), (0, 0, 1, 128), (250, 5, 5, 255)])
        self.png("near.png", near)
        cases = [  # label, args, pieces that must be in the line
            ("the manual's example", ["-v", "-f", "4bit", "hero.png"], "hero.png",
             ["37 x 20 pixels", "padded to 40 x 20", "1 frame of 37 x 20", "12 colours", "4bit",
              "the PNG's own indices", "3 pixels of partial alpha made transparent",
              "0 near-black pixels made transparent"]),
            ("a keyed sheet", ["--verbose", "-f", "8bit", "--frame=5x3", "--key=FF00FF", "walk.png"], "walk.png",
             ["15 x 6 pixels", "6 frames of 5 x 3", "%d colours" % expect(sheet, "8bit", (5, 3), key=MAGENTA).colours,
              "8bit", "0 pixels of partial alpha made transparent", "0 near-black pixels made transparent"]),
            ("near black", ["-v", "--black-transparent", "-f", "4bit", "--no-pad", "near.png"], "near.png",
             ["6 x 2 pixels", "1 frame of 6 x 2", "%d colours" % expect(near, "4bit", black=True).colours,
              "3 pixels of partial alpha made transparent", "5 near-black pixels made transparent"]),
            ("near black, 16-bit", ["-v", "--black-transparent", "near.png"], "near.png",
             ["6 x 2 pixels", "padded to 8 x 2", "1 frame of 6 x 2",
              "%d colours" % expect(near, black=True).colours,
              "3 pixels of partial alpha made transparent", "5 near-black pixels made transparent"]),
        ]
        self.assertEqual(expect(near, black=True).nearblack, 5)
        self.assertEqual(expect(near, black=True).partial, 3)
        for label, args, source, pieces in cases:
            r = self.ok(*args, label=label, warnings=1)
            lines = r.lines()
            self.assertEqual(len(lines), 1, "%s: one line: %r" % (label, lines))
            self.assertTrue(lines[0].startswith("quarvo-art: %s: " % source), "%s: %s" % (label, lines[0]))
            for piece in pieces:
                self.assertIn(piece, lines[0], label)
        self.ok("-f", "8bit", "--frame=5x3", "--key=FF00FF", "walk.png", label="silent without -v")

    def test_oversize_frames_warn(self):
        """A frame wider than 504 or taller than 255: a warning on standard
        error, the files written all the same, exit 0."""
        cases = [  # label, width, height, frame, format, warns
            ("505 wide", 505, 2, None, "rgb", True),
            ("256 high", 8, 256, None, "4bit", True),
            ("sheet of 505-wide frames", 1010, 2, (505, 2), "8bit", True),
            ("sheet of 256-high frames", 16, 512, (8, 256), "rgb", True),
            ("504 x 255", 504, 255, None, "8bit", False),
            ("497 wide, padded to 504", 497, 3, None, "4bit", False),
            ("sheet of 504 x 255 frames", 1008, 255, (504, 255), "4bit", False),
        ]
        for label, width, height, frame, fmt, warns in cases:
            px = [(n % 3 * 30, n % 4 * 40, 90, 255) for n in range(width * height)]
            art = Art.rgba(width, height, px)
            self.png("big.png", art)
            args = ["-f", fmt, "-H", "big.png"] + (["--frame=%dx%d" % frame] if frame else [])
            r = self.ok(*args, label=label, warnings=warns)
            e = expect(art, fmt, frame=frame)
            self.assert_outputs(e, "big.bin", "big.pal" if fmt != "rgb" else None, label)
            if warns:
                lines = r.lines()
                self.assertGreaterEqual(len(lines), 1, label)
                for line in lines:
                    self.assertTrue(line.startswith("quarvo-art: big.png: warning: "), "%s: %s" % (label, line))
                self.assertIsNone(e.vdp1_size)
            header = self.read("big.h").decode("utf-8")
            self.assertEqual("BIG_VDP1_SIZE" in re.sub(r"/\*.*?\*/|//[^\n]*", "", header, flags=re.S),
                             not warns, label + ": VDP1_SIZE only for one sprite")


# --- Other PNG kinds ---------------------------------------------------------------------

class Depths(ArtCase):
    def setUp(self):
        super().setUp()
        require_tool(self, have_convert(), "ImageMagick's convert (%s)" % CONVERT)

    def convert(self, source, target):
        code, text = tool([CONVERT, source, target], self.dir)
        self.assertEqual(code, 0, text)

    def test_16_bit_and_grey(self):
        """16-bit channels give their high byte; grey gives r = g = b."""
        rnd = random.Random(30)
        # High bytes at the edges of >> 3 and 128, low bytes that would round
        # them up.
        highs = [0x17, 0x18, 0x7F, 0x80, 0x00, 0x07, 0x08, 0xFF, 0x3C, 0xC3]
        w, h = 5, 4
        samples = [(rnd.choice(highs) << 8) | rnd.choice([0x00, 0x80, 0xFF]) for _ in range(w * h * 4)]
        samples[3], samples[7] = 0x7FFF, 0x8000  # alpha just below and at 128 in the high byte
        rgb48 = samples[:w * h * 3]
        grey16 = samples[:w * h]

        def pack(values):
            return b"".join(struct.pack(">H", v) for v in values)

        self.write("rgba.pam", b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                   % (w, h) + pack(samples))
        self.write("rgb.ppm", b"P6\n%d %d\n65535\n" % (w, h) + pack(rgb48))
        self.write("grey.pgm", b"P5\n%d %d\n65535\n" % (w, h) + pack(grey16))
        self.write("grey8.pgm", b"P5\n%d %d\n255\n" % (w, h) + bytes(v >> 8 for v in grey16))
        self.convert("rgba.pam", "PNG64:rgba16.png")
        # Few colours, for 4bit too: 0x17FF and 0x1800 are two Saturn levels by their high bytes.
        few = [rnd.choice([0x17FF, 0x1800]) if n % 4 != 3 else rnd.choice([0x7FFF, 0x8000, 0xFFFF])
               for n in range(w * h * 4)]
        self.write("few.pam", b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                   % (w, h) + pack(few))
        self.convert("few.pam", "PNG64:few16.png")
        few = [v >> 8 for v in few]
        self.convert("rgb.ppm", "PNG48:rgb16.png")
        self.convert("grey.pgm", "grey16.png")
        self.convert("grey8.pgm", "grey8.png")
        self.write("grey2.pgm", b"P5\n%d %d\n3\n" % (w, h) + bytes(v >> 14 for v in grey16))
        code, text = tool([CONVERT, "grey2.pgm", "-depth", "2", "-define", "png:bit-depth=2",
                           "-define", "png:color-type=0", "grey2.png"], self.dir)
        self.assertEqual(code, 0, text)
        code, text = tool([CONVERT, "rgba16.png", "-interlace", "PNG", "PNG64:interlaced.png"], self.dir)
        self.assertEqual(code, 0, text)
        hi = [v >> 8 for v in samples]
        cases = [  # file, (bit depth, colour type), art
            ("rgba16.png", (16, 6), Art.rgba(w, h, [tuple(hi[i * 4:i * 4 + 4]) for i in range(w * h)])),
            ("few16.png", (16, 6), Art.rgba(w, h, [tuple(few[i * 4:i * 4 + 4]) for i in range(w * h)])),
            ("rgb16.png", (16, 2), Art.rgb(w, h, [tuple(hi[i * 3:i * 3 + 3]) for i in range(w * h)])),
            ("grey16.png", (16, 0), Art.rgb(w, h, [(v >> 8,) * 3 for v in grey16])),
            ("grey8.png", (8, 0), Art.rgb(w, h, [(v >> 8,) * 3 for v in grey16])),
            ("grey2.png", (2, 0), Art.rgb(w, h, [((v >> 14) * 0x55,) * 3 for v in grey16])),
            ("interlaced.png", (16, 6), Art.rgba(w, h, [tuple(hi[i * 4:i * 4 + 4]) for i in range(w * h)])),
        ]
        la = Image.new("LA", (w, h))
        la.putdata([(v >> 8, a >> 8) for v, a in zip(grey16, samples[w * h:2 * w * h])])
        la.save(self.path("greyalpha.png"))
        cases.append(("greyalpha.png", (8, 4), Art.rgba(w, h, [(g, g, g, a) for g, a in la.getdata()])))
        for name, kind, art in cases:
            ihdr = png_chunks(self.path(name))["IHDR"]
            self.assertEqual((ihdr[8], ihdr[9]), kind, name + ": the fixture's kind")
            self.assertEqual(ihdr[12], 1 if name == "interlaced.png" else 0, name + ": interlaced or not")
            if kind[0] == 16 and kind[1] != 0:
                with Image.open(self.path(name)) as im:  # Pillow shows the high byte too
                    self.assertEqual([p[:3] for p in im.convert("RGBA").getdata()], [p[:3] for p in art.pixels], name)
            for fmt in ("rgb", "8bit", "4bit"):
                e = expect(art, fmt)
                if e.too_many:
                    self.assertNotEqual(name, "few16.png", "the fixture fits 4bit")
                    continue
                self.ok("-f", fmt, "-o", "out.bin", "-p", "look.png", name, label=name)
                self.assert_outputs(e, "out.bin", "out.pal" if fmt != "rgb" else None, "%s %s" % (name, fmt))
                self.assert_preview(e, "look.png", 1, "%s %s" % (name, fmt))
            if PNG_EXE and art.has_alpha:
                code, text = tool(LAUNCHER + [PNG_EXE, name, "png.bin", "TRUE", "BIN"], self.dir)
                self.assertEqual(code, 0, text)
                self.ok("--no-pad", "-o", "out.bin", name, label=name)
                self.assertEqual(self.read("out.bin"), self.read("png.bin"), name + ": as quarvo-png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
