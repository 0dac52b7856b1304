#!/usr/bin/env python3
"""End-to-end tests of quarvo-art's VDP2 layouts, --layout=cells (characters,
pattern name data, palettes) and --layout=bitmap: the built executable run
on PNG files that Pillow makes here, what it wrote loaded into a model of
VDP2 (tests/vdp2.py: VRAM, colour RAM and the register fields from the
header) and the screen VDP2 would draw compared with the source, reduced to
Saturn colours, dot for dot. The numbers it must give (characters stored,
palettes, header fields) and, where the rules fix them, the very bytes are
worked out here by a plain encoder of the rules, independently of the code.

The build under test is told through the environment (tests/CMakeLists.txt
sets it for ctest), as for tests/art_test.py:
    QUARVO_ART_EXE      quarvo-art's absolute path
    QUARVO_LAUNCHER     a command put before it (wine, qemu-s390x), may be empty
    QUARVO_EOL          "lf", or "crlf" for a Windows build
    QUARVO_CC           a host C compiler, for the C file and the header
    QUARVO_CXX          a host C++ compiler, for the header's extern "C"
    QUARVO_SH_CC, QUARVO_SH_OBJCOPY   the SH compiler and objcopy, may be empty
    QUARVO_REQUIRE_ALL  "1": a missing tool fails the test instead of skipping it
    QUARVO_CELLS_CASES  "all" or "few": the whole matrix of layouts, or a subset
                        that still takes every value of every option (the
                        default is "few" under a launcher, where each run
                        costs a tenth of a second or more, else "all")

Run one class with `python3 tests/cells_test.py Model` (ctest runs each
class as a test of its own: e2e.cells.Model, ...).
"""

import os
import random
import struct
import sys
import unittest
import zlib
from pathlib import Path

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vdp2  # noqa: E402  (the model beside this file)
from runs import LAUNCHER, REQUIRE_ALL, TRY_HELP, FolderCase, Run, require_tool, run, snapshot, tool  # noqa: E402,F401
from vdp2 import PatternName  # noqa: E402

ART = os.environ.get("QUARVO_ART_EXE", "")
EOL = b"\r\n" if os.environ.get("QUARVO_EOL", "lf") == "crlf" else b"\n"
CC = os.environ.get("QUARVO_CC", "")
CXX = os.environ.get("QUARVO_CXX", "")
SH_CC = os.environ.get("QUARVO_SH_CC", "")
SH_OBJCOPY = os.environ.get("QUARVO_SH_OBJCOPY", "")
FEW = os.environ.get("QUARVO_CELLS_CASES", "few" if LAUNCHER else "all") == "few"

C89 = ["-std=c89", "-Wall", "-Wextra", "-pedantic", "-Werror"]
C99 = ["-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror"]
CXX_FLAGS = ["-std=c++11", "-Wall", "-Wextra", "-pedantic", "-Werror"]

FORMATS = ("4bit", "8bit", "rgb")
CHARS = (1, 2)                                  # --char=1x1, --char=2x2
MAPS = ((1, 0), (1, 1), (2, 0))                 # (--pnd, --aux)
PLANES = ("1x1", "2x1", "2x2")
MAP_LABEL = {(1, 0): "1 word aux 0", (1, 1): "1 word aux 1", (2, 0): "2 words"}


# --- The rules ---------------------------------------------------------------------------

def colour15(r, g, b):
    """An opaque pixel's colour as VDP2 shows it (the Saturn word without bit 15)."""
    return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10


def drawn(colour):
    """The 8-bit RGBA a preview draws for a colour."""
    def grow(c):
        return (c << 3) | (c >> 2)
    return (grow(colour & 31), grow(colour >> 5 & 31), grow(colour >> 10 & 31), 255)


def mirror(block, size, h, v):
    """A size x size block (row by row) mirrored horizontally and/or vertically."""
    return tuple(block[(size - 1 - y if v else y) * size + (size - 1 - x if h else x)]
                 for y in range(size) for x in range(size))


def ceil_div(a, b):
    return (a + b - 1) // b


class Picture:
    """An image as the test draws it, in 8 x 8 blocks (those not given are
    transparent, or the background colour of an RGB image): pixels (r, g, b, a)
    for "rgba", (r, g, b) for "rgb" (with --key or all opaque), palette
    indices for "p" (with palette, a list of (r, g, b, a)); key, the colour
    --key makes transparent, for "rgb" and "p"."""

    def __init__(self, width, height, kind="rgba", palette=None, background=(0, 0, 0), key=None):
        self.width, self.height, self.kind = width, height, kind
        self.palette, self.background, self.key = palette, background, key
        self.blocks = {}
        self.cache = {}  # char_block's, for pictures read many times; put() clears it
        self.empty = {"rgba": (0, 0, 0, 0), "rgb": background, "p": 0}[kind]

    def put(self, x0, y0, size, values):
        """A size x size square of pixel values (row by row) at pixel (x0, y0),
        a multiple of 8; what falls outside the image is not kept."""
        self.cache.clear()
        for by in range(size // 8):
            for bx in range(size // 8):
                if x0 + bx * 8 >= self.width or y0 + by * 8 >= self.height:
                    continue
                block = []
                for y in range(8):
                    for x in range(8):
                        inside = x0 + bx * 8 + x < self.width and y0 + by * 8 + y < self.height
                        block.append(values[(by * 8 + y) * size + bx * 8 + x] if inside else self.empty)
                self.blocks[((x0 >> 3) + bx, (y0 >> 3) + by)] = tuple(block)

    def cropped(self, width, height):
        """The picture cut to width x height."""
        out = Picture(width, height, self.kind, self.palette, self.background, self.key)
        for (bx, by), block in self.blocks.items():
            out.put(bx * 8, by * 8, 8, list(block))
        return out

    def colour(self, value):
        """What the pixel must show: None (transparent) or its colour."""
        if self.kind == "p":
            r, g, b, a = self.palette[value]
        elif self.kind == "rgb":
            (r, g, b), a = value, 255
        else:
            r, g, b, a = value
        if self.kind != "rgba" and self.key is not None and (r, g, b) == self.key:
            return None
        return None if a < 128 else colour15(r, g, b)

    def char_block(self, cx, cy, unit):
        """The colours of character (cx, cy) of unit x unit pixels, row by row."""
        key = (cx, cy, unit)
        if key not in self.cache:
            self.cache[key] = self.make_char_block(cx, cy, unit)
        return self.cache[key]

    def make_char_block(self, cx, cy, unit):
        n = unit // 8
        empty = self.colour(self.empty)
        if not any((cx * n + bx, cy * n + by) in self.blocks for by in range(n) for bx in range(n)):
            return (empty,) * (unit * unit)  # most of a large picture
        out = []
        for y in range(unit):
            for x in range(unit):
                block = self.blocks.get((cx * n + x // 8, cy * n + y // 8))
                out.append(empty if block is None else self.colour(block[(y % 8) * 8 + x % 8]))
        return tuple(out)

    def save(self, path):
        if self.kind == "p":
            im = Image.new("P", (self.width, self.height), 0)
            im.putpalette([c for entry in self.palette for c in entry[:3]])
            for (bx, by), block in self.blocks.items():
                im.paste(Image.frombytes("P", (8, 8), bytes(block)), (bx * 8, by * 8))
            alphas = bytes(entry[3] for entry in self.palette).rstrip(b"\xff")
            if alphas:
                im.save(path, format="PNG", transparency=alphas)
            else:
                im.save(path, format="PNG")
            return
        mode = "RGBA" if self.kind == "rgba" else "RGB"
        im = Image.new(mode, (self.width, self.height), self.empty)
        for (bx, by), block in self.blocks.items():
            im.paste(Image.frombytes(mode, (8, 8), bytes(c for p in block for c in p)), (bx * 8, by * 8))
        im.save(path, format="PNG")


class Opts:
    """One run's layout options, as the rules and as a command line."""

    def __init__(self, fmt, char=1, pnd=1, aux=0, flips=True, dedup=True, plane=None, char_base=0,
                 palette_base=0, max_palettes=None, spelling=0):
        self.fmt, self.char, self.pnd, self.aux = fmt, char, pnd, aux
        self.flips, self.dedup, self.plane = flips, dedup, plane
        self.char_base, self.palette_base, self.max_palettes = char_base, palette_base, max_palettes
        self.spelling = spelling  # picks among equivalent spellings, so that each is used

    def args(self):
        s = self.spelling
        out = ["-l", "cells"] if s % 2 else ["--layout=cells"]
        out += ["-f", self.fmt]
        if self.char == 2:
            out.append("--char=2x2")
        elif s % 3 == 1:
            out.append("--char=1x1")
        if self.pnd == 2:
            out.append("--pnd=2")
        else:
            if s % 3 == 2:
                out.append("--pnd=1")
            if self.aux:
                out.append("--aux=1")
            elif s % 2:
                out.append("--aux=0")
        if not self.flips:
            out.append("--no-flip")
        if not self.dedup:
            out.append("--no-dedup")
        if self.plane:
            out.append("--plane=" + self.plane)
        if self.char_base:
            out.append(("--char-base=0x%X" if s % 2 else "--char-base=%d") % self.char_base)
        if self.palette_base:
            out.append("--palette-base=%d" % self.palette_base)
        if self.max_palettes:
            out.append("--max-palettes=%d" % self.max_palettes)
        return out

    def __repr__(self):
        return " ".join(self.args())


class Expected:
    """What a run must write, as the rules give it."""


def plane_choice(width, height, plane):
    """The plane size (PLSZ) and the planes the map holds: by default the
    smallest plane whose planes, 2 x 2 at most, hold the image; None, None
    when they cannot."""
    for name in ([plane] if plane else PLANES):
        across, down = vdp2.PLANE_PAGES[vdp2.PLSZ[name]]
        cols, rows = ceil_div(width, across * 512), ceil_div(height, down * 512)
        if cols <= 2 and rows <= 2:
            return vdp2.PLSZ[name], (rows - 1) * 2 + cols
    return None, None


def expect_cells(pic, o):
    """The reference encoder: what --layout=cells writes for pic, by the rules
    alone. e.error names the rule broken, when one is."""
    e = Expected()
    e.error = None
    unit = 8 * o.char
    chcn = vdp2.CHCN[o.fmt]
    e.map_w, e.map_h = ceil_div(pic.width, unit), ceil_div(pic.height, unit)
    e.width, e.height = e.map_w * unit, e.map_h * unit
    flips = o.flips and not (o.pnd == 1 and o.aux == 1)  # --aux=1 implies --no-flip

    # The characters, in the order in which they first appear, row by row.
    blank = (None,) * (unit * unit)
    e.stored = [blank]
    found = {blank: 0}
    e.entries = {}
    for cy in range(e.map_h):
        for cx in range(e.map_w):
            block = pic.char_block(cx, cy, unit)
            if not o.dedup:
                e.entries[cx, cy] = (len(e.stored), 0, 0)
                e.stored.append(block)
                continue
            if block in found:
                e.entries[cx, cy] = (found[block], 0, 0)
                continue
            for h, v in ((1, 0), (0, 1), (1, 1)) if flips else ():
                k = found.get(mirror(block, unit, h, v))
                if k is not None:
                    e.entries[cx, cy] = (k, h, v)
                    break
            else:
                found[block] = len(e.stored)
                e.entries[cx, cy] = (len(e.stored), 0, 0)
                e.stored.append(block)
    e.characters = len(e.stored)

    # The characters' dots as written: cells upper-left, upper-right,
    # lower-left, lower-right, each row by row.
    def written(block):
        n = o.char
        return [block[(cy * 8 + y) * unit + cx * 8 + x]
                for cy in range(n) for cx in range(n) for y in range(8) for x in range(8)]

    # Palettes.
    e.char_palette = [0] * e.characters  # palette index of each character, from the first written
    first_seen = {}
    for block in e.stored:
        for c in written(block):
            if c is not None:
                first_seen.setdefault(c, len(first_seen))
    if o.fmt == "rgb":
        e.palettes = []
    elif o.fmt == "8bit":
        if len(first_seen) > 255:
            e.error = "colours"
            return e
        e.palettes = [sorted(first_seen, key=first_seen.get)]
    else:
        sets = [(k, frozenset(c for c in block if c is not None)) for k, block in enumerate(e.stored) if k]
        if any(len(s) > 15 for _, s in sets):
            e.error = "character colours"
            e.most_colours = max(len(s) for _, s in sets)
            return e
        palettes = []
        for k, s in sorted(sets, key=lambda ks: -len(ks[1])):  # the largest first
            for i, p in enumerate(palettes):
                if s <= p:
                    break
            else:
                for i, p in enumerate(palettes):
                    if len(p | s) <= 15:
                        p |= s
                        break
                else:
                    palettes.append(set(s))
                    i = len(palettes) - 1
            e.char_palette[k] = i
        palettes = palettes or [set()]
        e.palettes = [sorted(p, key=first_seen.get) for p in palettes]
        count = len(e.palettes)
        if count > (o.max_palettes or 128):
            e.error = "palettes"
        elif o.palette_base + count > 128:
            e.error = "palette numbers"
        elif o.pnd == 1 and o.palette_base >> 4 != (o.palette_base + count - 1) >> 4:
            e.error = "palette high bits"
        if e.error:
            e.palettes_needed = count
            return e

    # Character numbers, and the window of 1-word data.
    e.char_bytes = vdp2.CELL_BYTES[chcn] * o.char * o.char
    e.numbers = [o.char_base // vdp2.UNIT + k * e.char_bytes // vdp2.UNIT for k in range(e.characters)]
    if o.char_base + e.characters * e.char_bytes > vdp2.VRAM_BYTES:
        e.error = "vram"
        return e
    if o.pnd == 1:
        # What every number must share: the bits the supplement gives.
        shared = {(0, 1): lambda n: n >> 10, (1, 1): lambda n: n >> 12,
                  (0, 2): lambda n: (n >> 12, n & 3), (1, 2): lambda n: (n >> 14, n & 3)}[o.aux, o.char]
        if len({shared(n) for n in e.numbers}) > 1:
            e.error = "window"
            return e

    def palette_number(k):
        if o.fmt == "4bit":
            return o.palette_base + e.char_palette[k]
        if o.fmt == "8bit":
            return o.palette_base << 4
        return 0

    # The map: planes A B / C D up to the last one the image needs, each
    # plane's pages TL TR / BL BR, each page's entries row by row.
    e.plsz, e.planes = plane_choice(e.width, e.height, o.plane)
    if e.plsz is None:
        e.error = "too large"
        return e
    across, down = vdp2.PLANE_PAGES[e.plsz]
    page_n = 64 // o.char
    e.page_bytes = page_n * page_n * 2 * o.pnd
    e.plane_bytes = e.page_bytes * across * down
    e.map_bytes = e.plane_bytes * e.planes
    sups = set()
    words = []
    cache = {}
    for plane in range(e.planes):
        ox, oy = (plane % 2) * across * page_n, (plane // 2) * down * page_n
        for page in range(across * down):
            qx, qy = ox + (page % across) * page_n, oy + (page // across) * page_n
            for at in range(page_n * page_n):
                cx, cy = qx + at % page_n, qy + at // page_n
                k, h, v = e.entries.get((cx, cy), (0, 0, 0))
                key = (k, h, v)
                if key not in cache:
                    pn = PatternName(e.numbers[k], palette_number(k), h, v)
                    cache[key] = vdp2.encode_pattern_name(pn, chcn, o.char - 1, o.pnd, o.aux)
                entry, sup = cache[key]
                sups.add(sup)
                words.extend(entry)
    assert len(sups) == 1, "the model: one supplement for every entry"
    sup, palette_sup = sups.pop()
    e.sup, e.palette_sup = sup, palette_sup
    e.pncn = vdp2.pncn_value(o.pnd, o.aux, sup, palette_sup)
    e.map_data = struct.pack(">%dH" % len(words), *words)
    e.blank_entry = PatternName(e.numbers[0], palette_number(0), 0, 0)

    # The character data and the palettes, as written.
    data = bytearray()
    for k, block in enumerate(e.stored):
        dots = written(block)
        if o.fmt == "rgb":
            data += struct.pack(">%dH" % len(dots), *[0 if c is None else 0x8000 | c for c in dots])
            continue
        colours = e.palettes[e.char_palette[k]]
        index = [0 if c is None else 1 + colours.index(c) for c in dots]
        data += bytes(index) if o.fmt == "8bit" else bytes(a << 4 | b for a, b in zip(index[::2], index[1::2]))
    e.char_data = bytes(data)
    size = 16 if o.fmt == "4bit" else 256
    pal = []
    for colours in e.palettes:
        pal += [0] + [0x8000 | c for c in colours] + [0] * (size - 1 - len(colours))
    e.pal_data = struct.pack(">%dH" % len(pal), *pal)
    e.header = {
        "WIDTH": e.width, "HEIGHT": e.height, "MAP_WIDTH": e.map_w, "MAP_HEIGHT": e.map_h,
        "CHARACTERS": e.characters, "CHARACTER_BYTES": e.char_bytes, "PAGE_BYTES": e.page_bytes,
        "PLANES": e.planes, "PLANE_BYTES": e.plane_bytes, "MAP_BYTES": e.map_bytes,
        "PALETTES": len(e.palettes), "PALETTE_ENTRIES": len(pal), "CHAR_BASE": o.char_base,
        "PALETTE_BASE": o.palette_base, "VDP2_CHCN": chcn, "VDP2_CHSZ": o.char - 1,
        "VDP2_PLSZ": e.plsz, "VDP2_PNCN": e.pncn,
    }
    return e


CELL_FIELDS = ["WIDTH", "HEIGHT", "MAP_WIDTH", "MAP_HEIGHT", "CHARACTERS", "CHARACTER_BYTES", "PAGE_BYTES",
               "PLANES", "PLANE_BYTES", "MAP_BYTES", "PALETTES", "PALETTE_ENTRIES", "CHAR_BASE",
               "PALETTE_BASE", "VDP2_CHCN", "VDP2_CHSZ", "VDP2_PLSZ", "VDP2_PNCN"]
BITMAP_FIELDS = ["WIDTH", "HEIGHT", "BITMAP_WIDTH", "BITMAP_HEIGHT", "PALETTE_ENTRIES", "PALETTE_BASE",
                 "VDP2_CHCN", "VDP2_BMSZ"]
BITMAPS = ((512, 256), (512, 512), (1024, 256), (1024, 512))


def expect_bitmap(pic, fmt, size=None, palette_base=0):
    """What --layout=bitmap writes for pic, by the rules alone."""
    e = Expected()
    e.error = None
    fits = [s for s in ([size] if size else BITMAPS) if pic.width <= s[0] and pic.height <= s[1]]
    if not fits:
        e.error = "too large"
        return e
    e.bw, e.bh = fits[0]
    bytes_per = {"4bit": 0.5, "8bit": 1, "rgb": 2}[fmt]
    if e.bw * e.bh * bytes_per > vdp2.VRAM_BYTES:
        e.error = "bitmap bytes"
        return e
    e.colours = [[None] * e.bw for _ in range(e.bh)]
    for y in range(pic.height):
        for x in range(pic.width):
            block = pic.blocks.get((x >> 3, y >> 3))
            e.colours[y][x] = pic.colour(pic.empty if block is None else block[(y & 7) * 8 + (x & 7)])
    dots = [c for row in e.colours for c in row]
    if fmt == "rgb":
        e.data = struct.pack(">%dH" % len(dots), *[0 if c is None else 0x8000 | c for c in dots])
        e.pal_data = b""
    else:
        order = {}
        for c in dots:
            if c is not None:
                order.setdefault(c, len(order) + 1)
        room = 15 if fmt == "4bit" else 255
        if len(order) > room:
            e.error = "colours"
            return e
        index = [0 if c is None else order[c] for c in dots]
        e.data = bytes(index) if fmt == "8bit" else bytes(a << 4 | b for a, b in zip(index[::2], index[1::2]))
        pal = [0] * (16 if fmt == "4bit" else 256)
        for c, i in order.items():
            pal[i] = 0x8000 | c
        e.pal_data = struct.pack(">%dH" % len(pal), *pal)
    e.header = {"WIDTH": pic.width, "HEIGHT": pic.height, "BITMAP_WIDTH": e.bw, "BITMAP_HEIGHT": e.bh,
                "PALETTE_ENTRIES": len(e.pal_data) // 2, "PALETTE_BASE": palette_base,
                "VDP2_CHCN": vdp2.CHCN[fmt], "VDP2_BMSZ": vdp2.BMSZ[e.bw, e.bh]}
    return e


# --- Reading what was written back -------------------------------------------------------

def check_cells(pic, fmt, o_char, files, header, expected_count=None):
    """Loads files (the character data, the map and the palettes, bytes)
    as a game does with the header's numbers, and reads the screen back
    through the VDP2 model. Returns None when the screen is the source, dot
    for dot, and every rule of the data holds; else what differs."""
    data, map_data, pal = files
    h = header
    unit = 8 * o_char
    if expected_count is not None and h["CHARACTERS"] != expected_count:
        return "%d characters stored, not %d" % (h["CHARACTERS"], expected_count)
    if len(data) != h["CHARACTERS"] * h["CHARACTER_BYTES"]:
        return "the character data is %d bytes, not CHARACTERS x CHARACTER_BYTES" % len(data)
    if len(map_data) != h["MAP_BYTES"] or h["MAP_BYTES"] != h["PLANES"] * h["PLANE_BYTES"]:
        return "the map is %d bytes, MAP_BYTES %d, PLANES x PLANE_BYTES %d" % (
            len(map_data), h["MAP_BYTES"], h["PLANES"] * h["PLANE_BYTES"])
    if len(pal) != 2 * h["PALETTE_ENTRIES"]:
        return "the palette file is %d bytes, PALETTE_ENTRIES %d" % (len(pal), h["PALETTE_ENTRIES"])
    if any(data[:h["CHARACTER_BYTES"]]):
        return "character 0 is not all transparent"
    chcn, chsz, pncn = h["VDP2_CHCN"], h["VDP2_CHSZ"], h["VDP2_PNCN"]
    machine = vdp2.Vdp2()
    machine.load_vram(h["CHAR_BASE"], data)
    if fmt != "rgb":
        size = 16 if fmt == "4bit" else 256
        machine.load_cram(h["PALETTE_BASE"] * size, pal)
        words = struct.unpack(">%dH" % (len(pal) // 2), pal)
        for p in range(len(words) // size):
            if words[p * size]:
                return "palette %d: entry 0 is 0x%04X, not the transparent 0x0000" % (p, words[p * size])
        if any(w and not w & 0x8000 for w in words):
            return "a palette word of a colour without bit 15"
    map_words = struct.unpack(">%dH" % (len(map_data) // 2), map_data)
    screen = vdp2.CellScreen(machine, chcn, chsz, h["VDP2_PLSZ"], pncn, map_words, h["PLANES"])
    if screen.page_words * 2 != h["PAGE_BYTES"]:
        return "PAGE_BYTES %d for a page of %d words" % (h["PAGE_BYTES"], screen.page_words)
    width, height = h["MAP_WIDTH"], h["MAP_HEIGHT"]
    if (width, height) != (ceil_div(pic.width, unit), ceil_div(pic.height, unit)):
        return "MAP_WIDTH x MAP_HEIGHT %d x %d" % (width, height)
    first_palette = {"4bit": h["PALETTE_BASE"], "8bit": h["PALETTE_BASE"] << 4, "rgb": 0}[fmt]
    last_palette = first_palette + max(h["PALETTES"], 1) - 1 if fmt == "4bit" else first_palette
    blank = PatternName(h["CHAR_BASE"] // vdp2.UNIT, first_palette, 0, 0)
    stride = screen.entry_words
    inside = set()
    flat = {}
    # The image's characters, each drawn as VDP2 draws it.
    for cy in range(height):
        for cx in range(width):
            at = screen.entry_index(cx, cy)
            if at is None:
                return "entry %d,%d of the image is in a plane the map does not hold" % (cx, cy)
            inside.add(at)
            words = screen.entry_words_at(cx, cy)
            if words not in flat:
                flat[words] = tuple(c for row in screen.character_at(cx, cy) for c in row)
            got = flat[words]
            want = pic.char_block(cx, cy, unit)
            if got != want:
                first = next(i for i in range(len(got)) if got[i] != want[i])
                return "character %d,%d (%s): dot %d,%d is %r, not %r" % (
                    cx, cy, screen.pattern_name(cx, cy), cx * unit + first % unit, cy * unit + first // unit,
                    got[first], want[first])
    # Every entry: reserved bits clear, a character within the data, a
    # palette written; the entries outside the image are character 0 with
    # the first palette.
    numbers = range(h["CHAR_BASE"] // vdp2.UNIT, (h["CHAR_BASE"] + len(data)) // vdp2.UNIT,
                    h["CHARACTER_BYTES"] // vdp2.UNIT)
    seen = {}
    for at in range(0, len(map_words), stride):
        words = map_words[at:at + stride]
        if words not in seen:
            pn = vdp2.decode_pattern_name(words, chcn, chsz, pncn)
            problem = reserved_bits(words, fmt)
            if problem is None and pn.number not in numbers:
                problem = "%r is not a character written" % pn
            if problem is None and fmt == "4bit" and not first_palette <= pn.palette <= last_palette:
                problem = "%r: a palette not written" % pn
            seen[words] = (pn, problem, pn == blank)
        pn, problem, is_blank = seen[words]
        if problem:
            return "map word %d: %s" % (at, problem)
        if not is_blank and at not in inside:
            return "map word %d, outside the image: %r, not %r" % (at, pn, blank)
    return None


def reserved_bits(words, fmt):
    """The bits the layout keeps zero, beyond what VDP2 reads."""
    if len(words) == 2:
        first, second = words
        if first & 0x3F80:
            return "first word 0x%04X: bits 13-7 are not zero" % first
        if second & 0x8000:
            return "second word 0x%04X: bit 15 is not zero" % second
        if fmt == "8bit" and first & 0xF:
            return "first word 0x%04X: a 256-colour bank with bits 3-0 set" % first
        if fmt == "rgb" and first & 0x7F:
            return "first word 0x%04X: a palette for rgb" % first
    else:
        if fmt == "8bit" and words[0] & 0x8000:
            return "word 0x%04X: bit 15 set for 8bit" % words[0]
        if fmt == "rgb" and words[0] & 0xF000:
            return "word 0x%04X: a palette for rgb" % words[0]
    return None


def check_bitmap(pic, fmt, data, pal, header):
    """Loads a bitmap and its palette as a game does and reads it back."""
    h = header
    bw, bh = h["BITMAP_WIDTH"], h["BITMAP_HEIGHT"]
    if vdp2.BMSZ.get((bw, bh)) != h["VDP2_BMSZ"]:
        return "BITMAP_WIDTH x BITMAP_HEIGHT %d x %d, BMSZ %d" % (bw, bh, h["VDP2_BMSZ"])
    per = {"4bit": 1, "8bit": 2, "rgb": 4}[fmt]  # nibbles a dot
    if len(data) * 2 != bw * bh * per:
        return "the bitmap is %d bytes, not %d x %d dots" % (len(data), bw, bh)
    if len(pal) != 2 * h["PALETTE_ENTRIES"] or h["PALETTE_ENTRIES"] != {"4bit": 16, "8bit": 256, "rgb": 0}[fmt]:
        return "the palette file is %d bytes, PALETTE_ENTRIES %d" % (len(pal), h["PALETTE_ENTRIES"])
    machine = vdp2.Vdp2()
    address = 0x20000 if len(data) <= 0x60000 else 0  # a bitmap starts at a multiple of 0x20000
    machine.load_vram(address, data)
    if pal:
        machine.load_cram(h["PALETTE_BASE"] << 8, pal)
        words = struct.unpack(">%dH" % (len(pal) // 2), pal)
        if words[0] or any(w and not w & 0x8000 for w in words):
            return "palette words: entry 0 not 0x0000, or a colour without bit 15"
    screen = vdp2.BitmapScreen(machine, h["VDP2_CHCN"], h["VDP2_BMSZ"], address, h["PALETTE_BASE"])
    got = screen.draw(pic.width, pic.height)
    for y in range(pic.height):
        for x in range(pic.width):
            block = pic.blocks.get((x >> 3, y >> 3))
            want = pic.colour(pic.empty if block is None else block[(y & 7) * 8 + (x & 7)])
            if got[y][x] != want:
                return "dot %d,%d is %r, not %r" % (x, y, got[y][x], want)
    # Outside the image, every dot transparent: its bytes zero.
    row_bytes = bw * per // 2
    used = ceil_div(pic.width * per, 2)
    for y in range(bh):
        row = data[y * row_bytes:(y + 1) * row_bytes]
        if any(row[used:] if y < pic.height else row):
            return "row %d: a dot outside the image is not transparent" % y
        if fmt == "4bit" and pic.width % 2 and y < pic.height and row[used - 1] & 0xF:
            return "row %d: the dot after the image is not transparent" % y
    return None


# --- Fixtures ----------------------------------------------------------------------------

def colour_pool(count, seed):
    """count pixel makers of distinct Saturn colours; each call of one gives
    that colour with fresh noise in the low three bits of each component."""
    rnd = random.Random(seed)
    triples = rnd.sample(range(32 * 32 * 32), count)

    def maker(t):
        r5, g5, b5 = t & 31, t >> 5 & 31, t >> 10

        def make(rng):
            return (r5 * 8 + rng.randrange(8), g5 * 8 + rng.randrange(8), b5 * 8 + rng.randrange(8), 255)
        return make
    return [maker(t) for t in triples]


CLEAR_ALPHAS = (0, 1, 64, 127)


def random_block(rng, fmt, size, groups, full=None):
    """size x size random pixels of the format's colours, a fifth of them
    transparent; for 4bit all of one group (of 15), every one of its colours
    when full. For rgb any colour, opaque black included."""
    n = size * size
    out = []
    if fmt == "rgb":
        for _ in range(n):
            if rng.random() < 0.2:
                out.append((rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice(CLEAR_ALPHAS)))
            elif rng.random() < 0.03:
                out.append((rng.randrange(8), rng.randrange(8), rng.randrange(8), 255))  # opaque black
            else:
                out.append((rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice((128, 200, 255))))
        return out
    group = groups[full if full is not None else rng.randrange(len(groups))]
    for i in range(n):
        if full is not None and i < len(group):
            out.append(group[i](rng))
        elif rng.random() < 0.2:
            out.append((rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice(CLEAR_ALPHAS)))
        else:
            out.append(rng.choice(group)(rng))
    if full is not None:
        rng.shuffle(out)
    return out


def format_groups(fmt, seed):
    """The colours art of a format is drawn from: 4bit three groups of 15
    (so that exactly three palettes are needed: each group has a character
    of all its 15 colours), 8bit one of 200."""
    if fmt == "4bit":
        pool = colour_pool(45, seed)
        return [pool[0:15], pool[15:30], pool[30:45]]
    return [colour_pool(200, seed)]


def sparse_positions(map_w, map_h, page_n):
    """The characters that art across pages and planes fills: a block at
    the top left, both sides of every page edge, the last row and column
    (cut by the image's edge), less a few holes."""
    def coords(count):
        return sorted(set(range(min(6, count))) | {b + d for b in range(page_n, count, page_n) for d in (-1, 0)}
                      | {count - 1})
    return [(x, y) for y in coords(map_h) for x in coords(map_w) if (3 * x + y) % 7 != 3]


def asymmetric_tiles(rng, fmt, size, groups, count):
    """count tiles, none equal to another or to itself mirrored any way,
    the first len(groups) of them (4bit) each of all its group's colours."""
    tiles, seen = [], set()
    while len(tiles) < count:
        full = len(tiles) if fmt == "4bit" and len(tiles) < len(groups) else None
        px = tuple(random_block(rng, fmt, size, groups, full))
        # Compare as the tool does: by what the pixels show.
        shown = tuple(None if p[3] < 128 else colour15(*p[:3]) for p in px)
        forms = {mirror(shown, size, h, v) for h in (0, 1) for v in (0, 1)}
        if len(forms) == 4 and not forms & seen and any(c is not None for c in shown):
            tiles.append(px)
            seen |= forms
    return tiles


def matrix_picture(fmt, char, plane, kind, seed):
    """Art for the matrix: width and height such that the default plane size
    is plane and the image reaches planes A to D; random characters ("random")
    or twelve tiles placed as they are and mirrored ("tiles")."""
    width, height = {"1x1": (530, 521), "2x1": (1037, 515), "2x2": (1030, 1037)}[plane]
    unit = 8 * char
    rng = random.Random(seed)
    groups = format_groups(fmt, seed)
    pic = Picture(width, height)
    positions = sparse_positions(ceil_div(width, unit), ceil_div(height, unit), 64 // char)
    tiles = asymmetric_tiles(rng, fmt, unit, groups, 12) if kind == "tiles" else None
    for n, (cx, cy) in enumerate(positions):
        if kind == "random":
            full = n if fmt == "4bit" and n < 3 else None  # the top row, inside the image
            px = random_block(rng, fmt, unit, groups, full)
        else:
            t = n if n < 3 else rng.randrange(len(tiles))
            px = list(mirror(tiles[t], unit, rng.randrange(2), rng.randrange(2)) if n >= 3 else tiles[t])
        pic.put(cx * unit, cy * unit, unit, px)
    return pic


def tile_grid(fmt, char, layout, seed, groups=None):
    """A small picture of tiles placed by layout, rows of (tile, h, v) or None."""
    unit = 8 * char
    rng = random.Random(seed)
    groups = groups or ([colour_pool(15, seed)] if fmt == "4bit" else format_groups(fmt, seed))
    count = 1 + max(t for row in layout for cell in row if cell for t in cell[:1])
    tiles = asymmetric_tiles(rng, fmt, unit, groups, count)
    pic = Picture(len(layout[0]) * unit, len(layout) * unit)
    for cy, row in enumerate(layout):
        for cx, cell in enumerate(row):
            if cell:
                t, h, v = cell
                pic.put(cx * unit, cy * unit, unit, list(mirror(tiles[t], unit, h, v)))
    return pic


class CellsCase(FolderCase):
    executable = ART
    prefix = "quarvo-cells-test-"

    def png(self, name, pic):
        Path(self.path(name)).parent.mkdir(parents=True, exist_ok=True)
        pic.save(self.path(name))
        return name

    def art(self, *args, cwd=None):
        return run(ART, args, cwd or self.dir)

    def ok(self, *args, label="", warnings=False, cwd=None):
        """A run that must succeed, silent but for warnings when allowed."""
        r = self.art(*args, cwd=cwd)
        self.assertEqual(r.status, 0, "%s %s: %r" % (label, args, r))
        self.assertEqual(r.out, b"", "%s %s: nothing on standard output" % (label, args))
        if not warnings:
            self.assertEqual(r.err, b"", "%s %s: silent on success" % (label, args))
        return r

    def failed_on(self, source, args, label="", names=()):
        """An error about source (exit 1): the line names the file and every
        option in names."""
        line = self.failed(1, args, label)
        self.assertTrue(line.startswith("quarvo-art: %s: " % source), "%s: %s" % (label, line))
        for option in names:
            self.assertIn(option, line, "%s: the message names %s" % (label, option))
        return line

    def assert_eol(self, name, label):
        """Every line of a text file ends as the host's do: LF, or CR LF on Windows."""
        text = self.read(name)
        self.assertTrue(text.endswith(EOL), "%s: %s ends a line" % (label, name))
        if EOL == b"\n":
            self.assertNotIn(b"\r", text, "%s: %s has LF line ends" % (label, name))
        else:
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "%s: %s has CR LF line ends" % (label, name))

    def cc(self, *args, compiler=None, label="", cwd=None):
        code, text = tool([compiler or CC] + list(args), cwd or self.dir)
        self.assertEqual(code, 0, "%s: %s %s\n%s" % (label, compiler or CC, " ".join(args), text))

    def output_of(self, exe, label):
        code, text = tool([self.path(exe)], self.dir)
        self.assertEqual(code, 0, label + ": " + text)
        return text

    def headers(self, items, fields, flags=C99, label=""):
        """The numbers of each header (path from self.dir, NAME in capitals),
        compiled into one C program and printed: a list of {field: value},
        None for a field the header does not define."""
        require_tool(self, CC, "a host C compiler (QUARVO_CC)")
        lines = ["#include <stdio.h>"] + ['#include "%s"' % h for h, _ in items] + ["int main(void) {"]
        for i, (_, up) in enumerate(items):
            for f in fields:
                macro = "%s_%s" % (up, f)
                lines += ["#ifdef " + macro, '    printf("%d %s %%ld\\n", (long)(%s));' % (i, f, macro),
                          "#else", '    printf("%d %s none\\n");' % (i, f), "#endif"]
        lines += ["    return 0;", "}", ""]
        self.write("numbers.c", "\n".join(lines).encode())
        self.cc(*flags, "numbers.c", "-o", "numbers", label=label)
        found = [dict() for _ in items]
        for line in self.output_of("numbers", label).splitlines():
            i, f, v = line.split()
            found[int(i)][f] = None if v == "none" else int(v)
        return found

    def run_cases(self, cases, fields=CELL_FIELDS, flags=C99):
        """Runs each case, (label, arguments, PNG name in self.dir), in a folder
        of its own with -H -o caseN.bin, each run silent; then reads every
        header in one C program. Returns (folder, stem, header) for each."""
        items, out = [], []
        for label, args, name in cases:
            n = len(os.listdir(self.dir))
            folder, stem = "r%d" % n, "case%d" % n
            os.mkdir(self.path(folder))
            self.ok(*args, "-H", "-o", stem + ".bin", "../" + name, label=label, cwd=self.path(folder))
            items.append((folder + "/" + stem + ".h", stem.upper()))
            out.append((folder, stem))
        found = self.headers(items, fields, flags=flags, label=cases[0][0] if cases else "")
        return [(folder, stem, header) for (folder, stem), header in zip(out, found)]

    def assert_header(self, got, want, label):
        for field, value in want.items():
            self.assertEqual(got.get(field), value, "%s: NAME_%s" % (label, field))

    def cell_files(self, stem, fmt, folder=""):
        base = os.path.join(folder, stem)
        return (self.read(base + ".bin"), self.read(base + ".map"),
                self.read(base + ".pal") if fmt != "rgb" else b"")

    def assert_preview_is(self, name, colours, width, height, padded=None, scale=1, label=""):
        """The preview shows colours (rows of colour or None) of the image
        area: width x height, or (cells) the image padded to whole characters;
        each colour drawn (c << 3) | (c >> 2), transparent dots alpha 0."""
        with Image.open(self.path(name)) as im:
            self.assertEqual(im.mode, "RGBA", label + ": an RGBA PNG")
            w, h = im.size
            got = [p if p[3] else None for p in im.getdata()]
        sizes = [(width * scale, height * scale)]
        if padded:
            sizes.append((padded[0] * scale, padded[1] * scale))
        self.assertIn((w, h), sizes, label + ": the preview's size")
        want = []
        for row in colours[:h // scale]:
            line = [None if c is None else drawn(c) for c in row[:w // scale] for _ in range(scale)]
            want += line * scale
        if got != want:
            at = next(i for i in range(len(got)) if got[i] != want[i])
            self.fail("%s: preview pixel %d,%d is %r, not %r" % (label, at % w, at // w, got[at], want[at]))


# --- The model on its own ----------------------------------------------------------------

# Pattern name words worked out by hand from the bit layouts: format, char
# (1 or 2), pnd, aux, number, palette, hflip, vflip -> words, and SPCN
# (the character number supplement) and SPLT (the palette's), then PNCN.
GOLDEN = [
    # 2 words: VF 15, HF 14, palette 6-0; the number in the second word's 14-0.
    ("4bit", 1, 2, 0, 0x1234, 0x45, 0, 1, (0x8045, 0x1234), 0, 0, 0x0000),
    ("4bit", 2, 2, 0, 0x7FFF, 0x7F, 1, 0, (0x407F, 0x7FFF), 0, 0, 0x0000),
    ("rgb", 1, 2, 0, 0x0000, 0x00, 1, 1, (0xC000, 0x0000), 0, 0, 0x0000),
    ("8bit", 1, 2, 0, 0x0100, 0x30, 0, 0, (0x0030, 0x0100), 0, 0, 0x0000),  # bank 3
    ("rgb", 2, 2, 0, 0x3FF0, 0x00, 1, 0, (0x4000, 0x3FF0), 0, 0, 0x0000),
    # 1 word, auxiliary mode 0, 1 x 1: palette 15-12, VF 11, HF 10, number 9-0, SPCN its bits 14-10.
    ("4bit", 1, 1, 0, 0x0123, 0x05, 1, 0, (0x5523,), 0, 0, 0x8000),
    ("4bit", 1, 1, 0, 0x7FFF, 0x1F, 0, 1, (0xFBFF,), 0x1F, 1, 0x803F),
    ("8bit", 1, 1, 0, 0x0402, 0x70, 1, 1, (0x7C02,), 0x01, 0, 0x8001),      # bank 7 in 14-12
    ("rgb", 1, 1, 0, 0x00A4, 0x00, 0, 0, (0x00A4,), 0, 0, 0x8000),
    ("4bit", 1, 1, 0, 0x2C00, 0x60, 0, 0, (0x0000,), 0x0B, 6, 0x80CB),
    # 1 word, auxiliary mode 1, 1 x 1: palette 15-12, number 11-0, SPCN 4-2 its bits 14-12.
    ("4bit", 1, 1, 1, 0x5ABC, 0x2A, 0, 0, (0xAABC,), 0x14, 2, 0xC054),
    ("8bit", 1, 1, 1, 0x1001, 0x20, 0, 0, (0x2001,), 0x04, 0, 0xC004),      # bank 2
    ("rgb", 1, 1, 1, 0x0FFF, 0x00, 0, 0, (0x0FFF,), 0, 0, 0xC000),
    # 1 word, auxiliary mode 0, 2 x 2: the field 9-0 is number bits 11-2,
    # SPCN 1-0 its bits 1-0 and SPCN 4-2 its bits 14-12.
    ("4bit", 2, 1, 0, 0x0F04, 0x03, 1, 0, (0x37C1,), 0, 0, 0x8000),
    ("4bit", 2, 1, 0, 0x3003, 0x10, 0, 1, (0x0800,), 0x0F, 1, 0x802F),
    ("8bit", 2, 1, 0, 0x7FFF, 0x50, 1, 1, (0x5FFF,), 0x1F, 0, 0x801F),
    # 1 word, auxiliary mode 1, 2 x 2: the field 11-0 is number bits 13-2,
    # SPCN 1-0 its bits 1-0 and SPCN 4 its bit 14.
    ("8bit", 2, 1, 1, 0x4006, 0x50, 0, 0, (0x5001,), 0x12, 0, 0xC012),
    ("4bit", 2, 1, 1, 0x3FFC, 0x7F, 0, 0, (0xFFFF,), 0, 7, 0xC0E0),
    ("rgb", 2, 1, 1, 0x0011, 0x00, 0, 0, (0x0004,), 0x01, 0, 0xC001),
]

# Character k's number: ADDRESS / 0x20 + k x (character bytes) / 0x20.
NUMBERS = [  # format, char, char base, k -> number
    ("4bit", 1, 0x00000, 5, 0x0005), ("4bit", 1, 0x20000, 5, 0x1005), ("8bit", 1, 0x00000, 5, 0x000A),
    ("rgb", 1, 0x00020, 3, 0x000D), ("4bit", 2, 0x00000, 3, 0x000C), ("8bit", 2, 0x00400, 3, 0x0038),
    ("rgb", 2, 0x7FE00, 0, 0x3FF0), ("rgb", 2, 0x40000, 2, 0x2020),
]


class Model(CellsCase):
    """The VDP2 model and the reference encoder checked on their own, without
    the tool: words worked out by hand, a round trip for every layout, and
    negative controls that a changed entry is seen."""
    needs_tool = False

    def test_golden_words(self):
        for fmt, char, pnd, aux, number, palette, hflip, vflip, words, sup, palette_sup, pncn in GOLDEN:
            label = "%s %dx%d %s: number 0x%X palette 0x%X h%d v%d" % (
                fmt, char, char, MAP_LABEL[pnd, aux], number, palette, hflip, vflip)
            pn = PatternName(number, palette, hflip, vflip)
            chcn = vdp2.CHCN[fmt]
            got, sups = vdp2.encode_pattern_name(pn, chcn, char - 1, pnd, aux)
            self.assertEqual(["0x%04X" % w for w in got], ["0x%04X" % w for w in words], label + ": encoded")
            if pnd == 1:
                self.assertEqual(sups, (sup, palette_sup), label + ": supplements")
            self.assertEqual(vdp2.pncn_value(pnd, aux, sup, palette_sup), pncn, label + ": PNCN")
            back = vdp2.decode_pattern_name(words, chcn, char - 1, pncn)
            # VDP2 takes no palette for rgb.
            self.assertEqual(back, PatternName(number, palette if fmt != "rgb" else 0, hflip, vflip),
                             label + ": decoded")

    def test_pattern_names_that_do_not_fit(self):
        """The encoder refuses what the words cannot hold."""
        for pn, chcn, chsz, pnd, aux in [
            (PatternName(0x8000, 0), vdp2.CHCN_16, 0, 2, 0),           # 15 bits
            (PatternName(1, 0x80), vdp2.CHCN_16, 0, 2, 0),             # 7 bits of palette
            (PatternName(1, 0, 1, 0), vdp2.CHCN_16, 0, 1, 1),          # no flips in mode 1
            (PatternName(1, 0x31), vdp2.CHCN_256, 0, 1, 0),            # a bank has bits 3-0 zero
        ]:
            with self.assertRaises(ValueError, msg=repr(pn)):
                vdp2.encode_pattern_name(pn, chcn, chsz, pnd, aux)

    def test_character_numbers(self):
        for fmt, char, base, k, number in NUMBERS:
            pic = Picture(8 * char, 8 * char)
            e = expect_cells(pic, Opts(fmt, char, pnd=2, char_base=base))
            bytes_ = vdp2.CELL_BYTES[vdp2.CHCN[fmt]] * char * char
            self.assertEqual(e.char_bytes, bytes_)
            self.assertEqual(base // 0x20 + k * bytes_ // 0x20, number, "%s %dx%d base 0x%X k %d" % (
                fmt, char, char, base, k))

    def test_cells_read_back_for_every_layout(self):
        """The reference encoder's files, read back by the model, are the
        source: every format, character size, map kind, plane size, flips on
        and off, on random art and on mirrored tiles."""
        for fmt in FORMATS:
            for kind in ("random", "tiles"):
                for char in CHARS:
                    for plane in PLANES:
                        pic = matrix_picture(fmt, char, plane, kind, seed=hash((fmt, kind, char, plane)) & 0xFFFF)
                        for n, (pnd, aux) in enumerate(MAPS):
                            for flips in (True, False):
                                o = Opts(fmt, char, pnd, aux, flips, char_base=(0, 0x20, 0x8000)[n],
                                         palette_base=(0, 5, 0x31)[n] if fmt == "4bit" else 0)
                                label = "%s %s %s" % (kind, plane, o)
                                e = expect_cells(pic, o)
                                self.assertIsNone(e.error, label)
                                problem = check_cells(pic, fmt, char, (e.char_data, e.map_data, e.pal_data),
                                                      e.header)
                                self.assertIsNone(problem, label)
                                if fmt == "4bit":
                                    self.assertEqual(len(e.palettes), 3, label + ": three groups, three palettes")

    def test_changes_are_seen(self):
        """Negative controls: one entry's flip, character or palette changed,
        one dot or one palette word changed, an entry outside the image
        changed: the read-back differs."""
        pic = tile_grid("4bit", 2, [[(0, 0, 0), (1, 1, 0), None], [(1, 0, 1), (0, 1, 1), (2, 0, 0)]], seed=3,
                        groups=format_groups("4bit", 3))
        for pnd, aux in MAPS:
            o = Opts("4bit", 2, pnd, aux, palette_base=2)
            e = expect_cells(pic, o)
            files = (e.char_data, e.map_data, e.pal_data)
            self.assertIsNone(check_cells(pic, "4bit", 2, files, e.header), o)
            stride = 2 * pnd
            entry1 = stride  # the map's second entry: character 1,0

            def changed(data, at, xor):
                return data[:at] + bytes([data[at] ^ xor]) + data[at + 1:]
            controls = [
                ("another character", (e.char_data, changed(e.map_data, entry1 + stride - 1, 4), e.pal_data)),
                ("another palette", (e.char_data, changed(e.map_data, entry1, 0x10 if pnd == 1 else 0)
                                     if pnd == 1 else changed(e.map_data, entry1 + 1, 1), e.pal_data)),
                ("a dot", (changed(e.char_data, e.char_bytes + 5, 0x10), e.map_data, e.pal_data)),
                ("a palette word", (e.char_data, e.map_data, changed(e.pal_data, 3, 1))),
                ("an entry outside", (e.char_data, changed(e.map_data, 3 * stride + stride - 1, 4), e.pal_data)),
            ]
            if aux == 0:  # a flip bit: bit 14 of the first word for 2 words, bit 10 for one
                controls.append(("a flip", (e.char_data, changed(e.map_data, entry1, 0x40 if pnd == 2 else 0x04),
                                            e.pal_data)))
            for label, files in controls:
                self.assertIsNotNone(check_cells(pic, "4bit", 2, files, e.header), "%s: %s" % (o, label))
            header = dict(e.header, VDP2_PNCN=e.header["VDP2_PNCN"] ^ 1) if pnd == 1 else dict(
                e.header, CHAR_BASE=0x20)
            self.assertIsNotNone(check_cells(pic, "4bit", 2, files, header), "%s: a header field" % o)

    def test_bitmaps_read_back(self):
        rng = random.Random(5)
        for fmt in FORMATS:
            groups = [colour_pool(15, 5)] if fmt == "4bit" else format_groups(fmt, 5)
            for w, h in ((300, 200), (400, 300), (600, 200), (37, 9)) + (((600, 300),) if fmt != "rgb" else ()):
                pic = Picture(w, h)
                for by in range(ceil_div(h, 8)):
                    for bx in range(0, ceil_div(w, 8), 3):
                        pic.put(bx * 8, by * 8, 8, random_block(rng, fmt, 8, groups))
                for base in (0, 7):
                    e = expect_bitmap(pic, fmt, palette_base=base)
                    label = "%s %dx%d base %d" % (fmt, w, h, base)
                    self.assertIsNone(e.error, label)
                    self.assertIsNone(check_bitmap(pic, fmt, e.data, e.pal_data, e.header), label)
                    if e.pal_data:
                        pal = e.pal_data[:3] + bytes([e.pal_data[3] ^ 1]) + e.pal_data[4:]  # colour 1 changed
                        self.assertIsNotNone(check_bitmap(pic, fmt, e.data, pal, e.header), label + ": a colour")
                    flip = 0x80 if fmt == "rgb" else 0x11  # the first dot's opacity, or its index
                    self.assertIsNotNone(check_bitmap(pic, fmt, bytes([e.data[0] ^ flip]) + e.data[1:], e.pal_data,
                                                      e.header), label + ": negative control, a dot")

    def test_counts_of_the_reference(self):
        """The reference encoder's counts of a grid of four tiles, worked out
        by hand: 4 + 1 with flips; 16 + 1 kept apart by their flips; 24 + 1
        without removing repeats."""
        for fmt in FORMATS:
            for char in CHARS:
                pic = tile_grid(fmt, char, REPEATS_LAYOUT, seed=11)
                for o, count in [(Opts(fmt, char), 5), (Opts(fmt, char, flips=False), 17),
                                 (Opts(fmt, char, dedup=False), 25), (Opts(fmt, char, aux=1), 17),
                                 (Opts(fmt, char, pnd=2, flips=False, dedup=False), 25)]:
                    self.assertEqual(expect_cells(pic, o).characters, count, "%s %s" % (fmt, o))


# Four tiles T0-T3 placed as they are and mirrored: (tile, h, v), or blank.
REPEATS_LAYOUT = [
    [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (0, 1, 1), None],
    [(2, 0, 0), (1, 0, 0), (2, 1, 1), None, (3, 0, 0), (3, 1, 0)],
    [(0, 0, 0), (2, 0, 1), (1, 1, 1), (3, 0, 1), None, (1, 0, 1)],
    [None, (3, 1, 1), (0, 0, 0), (2, 1, 0), (1, 1, 0), (0, 1, 0)],
]


# --- The matrix: every layout, read back ---------------------------------------------------

class Matrix:
    """The matrix for one format: character size x map kind x plane size x
    flips on and off, on random art and on mirrored tiles; each run's files
    read back through the model and its header's numbers checked. Every
    other case gives --plane, the rest leave it to the default, which the
    picture's size makes the same plane size."""

    def cases(self, fmt, kind):
        """(options, plane size) of each case."""
        out = []
        art = ("random", "tiles").index(kind)
        i = 0
        for ci, char in enumerate(CHARS):
            for mi, (pnd, aux) in enumerate(MAPS):
                for pi, plane in enumerate(PLANES):
                    for flips in (True, False):
                        i += 1
                        if FEW and not (mi == pi and ci == (pi + art) % 2 and flips == (pi % 2 == 0)):
                            continue
                        palette_bases = {"4bit": (0, 5, 0x31), "8bit": (0, 3, 7), "rgb": (0, 0, 0)}[fmt]
                        o = Opts(fmt, char, pnd, aux, flips, char_base=(0, 0x20, 0x8000, 0x40000)[i % 4],
                                 palette_base=palette_bases[i % 3], plane=plane if i % 2 == 0 else None,
                                 spelling=i)
                        out.append((o, plane))
        return out

    def run_matrix(self, fmt, kind):
        pictures = {}
        cases, checks = [], []
        for o, plane in self.cases(fmt, kind):
            key = (o.char, plane)
            if key not in pictures:
                pic = matrix_picture(fmt, o.char, plane, kind, seed=sum(map(ord, fmt + kind + plane)) + o.char)
                name = "%s-%dx%d-%s.png" % (kind, o.char, o.char, plane)
                self.png(name, pic)
                pictures[key] = (pic, name)
            pic, name = pictures[key]
            label = "%s art, plane %s: %s" % (kind, plane, o)
            preview = plane == "1x1" and kind == "random"
            cases.append((label, o.args() + (["-p", "look.png"] if preview else []), name))
            checks.append((o, pic, label, preview))
        for (o, pic, label, preview), (folder, stem, header) in zip(checks, self.run_cases(cases)):
            e = expect_cells(pic, o)
            self.assertIsNone(e.error, label + ": the model")
            self.assert_header(header, e.header, label)
            files = self.cell_files(stem, o.fmt, folder)
            self.assertIsNone(check_cells(pic, o.fmt, o.char, files, header, e.characters), label)
            if preview:
                rows = screen_of(files, header).draw(e.width, e.height)
                self.assert_preview_is(folder + "/look.png", rows, pic.width, pic.height, (e.width, e.height),
                                       label=label + ": preview")


def screen_of(files, h):
    """The cell screen a game sets up from the files and the header."""
    data, map_data, pal = files
    machine = vdp2.Vdp2()
    machine.load_vram(h["CHAR_BASE"], data)
    if pal:
        machine.load_cram(h["PALETTE_BASE"] * (16 if h["VDP2_CHCN"] == vdp2.CHCN_16 else 256), pal)
    words = struct.unpack(">%dH" % (len(map_data) // 2), map_data)
    return vdp2.CellScreen(machine, h["VDP2_CHCN"], h["VDP2_CHSZ"], h["VDP2_PLSZ"], h["VDP2_PNCN"], words,
                           h["PLANES"])


class Cells4bit(Matrix, CellsCase):
    def test_random_art(self):
        self.run_matrix("4bit", "random")

    def test_mirrored_tiles(self):
        self.run_matrix("4bit", "tiles")


class Cells8bit(Matrix, CellsCase):
    def test_random_art(self):
        self.run_matrix("8bit", "random")

    def test_mirrored_tiles(self):
        self.run_matrix("8bit", "tiles")


class CellsRgb(Matrix, CellsCase):
    def test_random_art(self):
        self.run_matrix("rgb", "random")

    def test_mirrored_tiles(self):
        self.run_matrix("rgb", "tiles")


# --- Repeats -----------------------------------------------------------------------------

def solid(size, colours):
    """A size x size block whose pixels run through colours, not symmetric:
    the colours in order, then the first colour to the end."""
    out = [colours[i] if i < len(colours) else colours[0] for i in range(size * size)]
    out[-1] = colours[-1]
    return out


class Repeats(CellsCase):
    def test_characters_stored(self):
        """A grid of four tiles, placed as they are and mirrored: exact and
        mirrored repeats removed (5 characters with character 0), only exact
        ones with --no-flip or --aux=1 (17), none with --no-dedup (25, the
        blank entries too); every byte as the rules give it where they fix
        it (the map always; the characters and palette for 1 x 1 and for rgb)."""
        modes = [  # options, characters stored, counted by hand from REPEATS_LAYOUT
            (dict(), 5), (dict(flips=False), 17), (dict(dedup=False), 25), (dict(aux=1), 17),
            (dict(pnd=2), 5), (dict(pnd=2, flips=False), 17), (dict(pnd=2, dedup=False, flips=False), 25),
            (dict(aux=1, dedup=False), 25),
        ]
        for fmt in FORMATS:
            for char in CHARS:
                pic = tile_grid(fmt, char, REPEATS_LAYOUT, seed=11)
                name = self.png("tiles-%s-%d.png" % (fmt, char), pic)
                picked = modes[::3] if FEW else modes
                opts = [Opts(fmt, char, spelling=n, **kw) for n, (kw, _) in enumerate(picked)]
                results = self.run_cases([(repr(o), o.args(), name) for o in opts])
                for o, (_, count), (folder, stem, header) in zip(opts, picked, results):
                    label = repr(o)
                    e = expect_cells(pic, o)
                    self.assertEqual(e.characters, count, label + ": the model")
                    self.assert_header(header, e.header, label)
                    files = self.cell_files(stem, fmt, folder)
                    self.assertIsNone(check_cells(pic, fmt, char, files, header, count), label)
                    self.assertEqual(files[1].hex(), e.map_data.hex(), label + ": the map, word for word")
                    if char == 1 or fmt == "rgb":
                        self.assertEqual(files[0].hex(), e.char_data.hex(), label + ": the characters")
                        self.assertEqual(files[2].hex(), e.pal_data.hex(), label + ": the palette")

    def test_verbose_counts_the_repeats(self):
        """-v says how many places the map covers, how many characters are
        stored with character 0, and how many exact and mirrored repeats
        were removed, counted by hand from REPEATS_LAYOUT's 24 places, 4 of
        them blank (character 0, no repeat of a stored character): with
        flips 4 tiles stored, 3 exact and 13 mirrored repeats; without them
        (or with --aux=1, whose map entries have no flip bits) 16 stored,
        each tile once in each way it is placed, and 4 exact repeats; with
        --no-dedup every place stored, no repeat."""
        modes = [(dict(), 5, 3, 13), (dict(flips=False), 17, 4, 0), (dict(aux=1), 17, 4, 0),
                 (dict(dedup=False), 25, 0, 0)]
        for fmt in FORMATS:
            name = self.png("tiles-%s.png" % fmt, tile_grid(fmt, 1, REPEATS_LAYOUT, seed=11))
            for kw, stored, exact, mirrored in modes:
                o = Opts(fmt, **kw)
                r = self.ok(*(o.args() + ["-v", name]), warnings=True, label=repr(o))
                self.assertIn("24 characters of 8 x 8 covered, %d stored with character 0 (%d exact and %d mirrored "
                              "repeats removed); " % (stored, exact, mirrored), r.lines()[0], repr(o))

    def test_equal_when_they_draw_the_same(self):
        """Characters are equal when they draw the same dots, whatever the
        PNG says beyond that: two palette entries of one colour, hidden
        colours of transparent pixels, alpha 128-255, the low three bits."""
        rng = random.Random(21)
        # A palette PNG whose entries 1 and 4 are one colour.
        palette = [(0, 0, 0, 0), (200, 10, 10, 255), (10, 200, 10, 255), (10, 10, 200, 255), (205, 13, 12, 255),
                   (99, 99, 0, 0)]
        a = [rng.choice((0, 1, 2, 3)) for _ in range(64)]
        a[0], a[63] = 1, 3
        twin = [4 if i == 1 else 5 if i == 0 else i for i in a]  # other entries, the same colours
        indexed = Picture(24, 8, "p", palette=palette)
        indexed.put(0, 0, 8, a)
        indexed.put(8, 0, 8, twin)
        indexed.put(16, 0, 8, list(mirror(tuple(twin), 8, 1, 0)))
        # RGBA: the same colours told another way.
        b = random_block(rng, "rgb", 8, None)
        b[0] = (50, 60, 70, 255)

        def other(p):
            r, g, b_, al = p
            if al < 128:
                return (rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(128))
            return ((r & ~7) | rng.randrange(8), (g & ~7) | rng.randrange(8), (b_ & ~7) | rng.randrange(8),
                    rng.randrange(128, 256))
        rgba = Picture(16, 16)
        rgba.put(0, 0, 8, b)
        rgba.put(8, 8, 8, [other(p) for p in mirror(tuple(b), 8, 0, 1)])
        for pic, fmts in ((indexed, ("4bit", "8bit", "rgb")), (rgba, ("rgb", "8bit"))):
            name = self.png("same-%s.png" % pic.kind, pic)
            for fmt in fmts:
                o = Opts(fmt)
                e = expect_cells(pic, o)
                self.assertEqual(e.characters, 2, "%s %s: the model" % (pic.kind, fmt))
                (folder, stem, header), = self.run_cases([(repr(o), o.args(), name)])
                self.assertIsNone(check_cells(pic, fmt, 1, self.cell_files(stem, fmt, folder), header, 2),
                                  "%s %s" % (pic.kind, fmt))

    def test_keyed_background(self):
        """An RGB sheet on magenta with --key: the background is transparent,
        its characters character 0; --black-transparent likewise."""
        rng = random.Random(22)
        for key, args, background in (((255, 0, 255), ["--key=FF00FF"], (255, 0, 255)),
                                      (None, ["--black-transparent"], (3, 5, 7))):
            pic = Picture(40, 24, "rgb", background=background, key=key)
            colours = [(rng.randrange(8, 256), rng.randrange(256), rng.randrange(256)) for _ in range(6)]
            tile = [rng.choice(colours) for _ in range(64)]
            tile[0], tile[63] = colours[0], colours[1]
            tile[5] = background
            pic.put(8, 0, 8, tile)
            pic.put(24, 16, 8, list(mirror(tuple(tile), 8, 1, 1)))
            if key is None:  # --black-transparent: all three components below 8
                pic.colour = lambda v, c=pic.colour: None if max(v) < 8 else c(v)
            name = self.png("keyed.png", pic)
            for fmt in FORMATS:
                o = Opts(fmt, pnd=2)
                (folder, stem, header), = self.run_cases([(str(args), o.args() + args, name)])
                self.assertIsNone(check_cells(pic, fmt, 1, self.cell_files(stem, fmt, folder), header, 2),
                                  "%s %s" % (args, fmt))


# --- Palettes ----------------------------------------------------------------------------

def palette_art(sets, char=1, seed=0):
    """One character a colour set (lists of pixel makers), left to right."""
    rng = random.Random(seed)
    unit = 8 * char
    pic = Picture(unit * len(sets), unit)
    for n, colours in enumerate(sets):
        pic.put(n * unit, 0, unit, [make(rng) for make in solid(unit, colours)])
    return pic


class Palettes(CellsCase):
    def test_largest_sets_first(self):
        """4bit characters get palettes of at most 15 colours: five sets that
        in the order they appear would take three palettes, taken the largest
        first fit in two (the fewest: two sets are full)."""
        pool = colour_pool(35, 31)
        a, b, c, d, f = pool[0:5], pool[5:10], pool[10:15], pool[15:25], pool[25:30]
        sets = [a, b, c, a + d, b + c + f]  # 5, 5, 5, 15 and 15 colours
        for char in CHARS:
            pic = palette_art(sets, char, seed=char)
            cases = [(o, repr(o)) for o in (Opts("4bit", char), Opts("4bit", char, pnd=2, palette_base=70),
                                             Opts("4bit", char, aux=1, palette_base=7))]
            name = self.png("sets.png", pic)
            for (o, label), (folder, stem, header) in zip(cases, self.run_cases([(l, o.args(), name)
                                                                                 for o, l in cases])):
                e = expect_cells(pic, o)
                self.assertEqual(len(e.palettes), 2, label + ": the model")
                self.assertEqual((header["PALETTES"], header["PALETTE_ENTRIES"]), (2, 32), label)
                self.assertIsNone(check_cells(pic, "4bit", char, self.cell_files(stem, "4bit", folder), header, 6),
                                  label)

    def test_palette_limits(self):
        """Three characters of 15 colours each and none in common need three
        palettes: --max-palettes=3 is enough, 2 is an error that says 3 were
        needed; so is a --palette-base past which 128 palettes end, and in
        1-word data palettes whose numbers differ in their high three bits."""
        pool = colour_pool(45, 32)
        pic = palette_art([pool[0:15], pool[15:30], pool[30:45], pool[3:9]], seed=1)
        name = self.png("walls.png", pic)
        good = [Opts("4bit", max_palettes=3), Opts("4bit", pnd=2, palette_base=125),
                Opts("4bit", palette_base=13), Opts("4bit", aux=1, palette_base=0x70, max_palettes=128)]
        for o, (folder, stem, header) in zip(good, self.run_cases([(repr(o), o.args(), name) for o in good])):
            self.assertEqual(header["PALETTES"], 3, repr(o))
            self.assertIsNone(check_cells(pic, "4bit", 1, self.cell_files(stem, "4bit", folder), header, 5), repr(o))
        for o, kind in [(Opts("4bit", max_palettes=2), "palettes"), (Opts("4bit", pnd=2, palette_base=126), None),
                        (Opts("4bit", palette_base=14), None), (Opts("4bit", aux=1, palette_base=0x2F), None),
                        (Opts("4bit", max_palettes=1, pnd=2), "palettes")]:
            e = expect_cells(pic, o)
            self.assertIsNotNone(e.error, repr(o) + ": the model")
            line = self.failed_on("walls.png", o.args() + ["-H", "walls.png"], repr(o))
            if kind == "palettes":
                self.assertRegex(line, r"\b3\b", repr(o) + ": says how many palettes were needed")

    def test_a_character_of_sixteen_colours(self):
        """A 4bit character of 16 colours is an error that says 16; in a 2 x 2
        character the four cells together count. 8bit takes them."""
        pool = colour_pool(16, 33)
        rng = random.Random(3)
        one = palette_art([pool[:15], pool[1:16], pool], seed=2)
        big = Picture(16, 16)  # cells of 8, 8, 4 and 4 colours, the character 16
        for n, cell in enumerate((pool[0:8], pool[8:16], pool[0:4], pool[12:16])):
            big.put((n % 2) * 8, (n // 2) * 8, 8, [m(rng) for m in solid(8, cell)])
        for pic, char in ((one, 1), (big, 2)):
            self.png("walls.png", pic)
            for o in (Opts("4bit", char), Opts("4bit", char, pnd=2)):
                e = expect_cells(pic, o)
                self.assertEqual((e.error, e.most_colours), ("character colours", 16), repr(o) + ": the model")
                line = self.failed_on("walls.png", o.args() + ["walls.png"], repr(o))
                self.assertRegex(line, r"\b16\b", repr(o) + ": says how many colours")
            o = Opts("8bit", char)
            (folder, stem, header), = self.run_cases([(repr(o), o.args(), "walls.png")])
            self.assertIsNone(check_cells(pic, "8bit", char, self.cell_files(stem, "8bit", folder), header), repr(o))

    def test_8bit_colours(self):
        """8bit cells take 255 colours besides the transparent index (no end
        codes on VDP2); 256 are an error."""
        for count, fits in ((255, True), (256, False)):
            pool = colour_pool(count, 34)
            rng = random.Random(count)
            pic = Picture(8 * 8, 8)
            for n in range(8):
                colours = pool[n * 32:(n + 1) * 32] or pool[:1]
                pic.put(n * 8, 0, 8, [m(rng) for m in solid(8, colours)])
            self.png("many.png", pic)
            o = Opts("8bit", pnd=2)
            if fits:
                (folder, stem, header), = self.run_cases([(repr(o), o.args(), "many.png")])
                self.assertIsNone(check_cells(pic, "8bit", 1, self.cell_files(stem, "8bit", folder), header))
            else:
                self.failed_on("many.png", o.args() + ["many.png"], "256 colours")

    def test_palette_png_rows_kept(self):
        """A palette PNG whose characters each use one row of 16 entries
        (entry 16p transparent) keeps the artist's indices: character dots
        are the PNG's index less 16p, the entry's palette is the first
        palette plus p, palette p holds row p."""
        rng = random.Random(35)
        palette = []
        for p in range(3):
            palette.append((p, p, p, 0))
            palette += [(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255) for _ in range(15)]
        pic = Picture(6 * 8, 16, "p", palette=palette)
        rows = [0, 2, 1, 2, 0, 1, 1, 0, 2, 2, 0, 1]
        for n, row in enumerate(rows):
            idx = [16 * row + (rng.randrange(16) if rng.random() < 0.8 else 0) for _ in range(64)]
            idx[0] = 16 * row + 1 + n % 15
            pic.put((n % 6) * 8, (n // 6) * 8, 8, idx)
        name = self.png("rows.png", pic)
        for o in (Opts("4bit", palette_base=4), Opts("4bit", pnd=2, palette_base=100)):
            (folder, stem, header), = self.run_cases([(repr(o), o.args(), name)])
            files = self.cell_files(stem, "4bit", folder)
            self.assertIsNone(check_cells(pic, "4bit", 1, files, header, 13), repr(o))
            self.assertEqual(header["PALETTES"], 3, repr(o))
            words = struct.unpack(">48H", files[2])
            for i, entry in enumerate(palette):
                want = 0 if i % 16 == 0 else 0x8000 | colour15(*entry[:3])
                self.assertEqual(words[i], want, "%r: palette %d entry %d as drawn" % (o, i // 16, i % 16))
            screen = screen_of(files, header)
            for n, row in enumerate(rows):
                cx, cy = n % 6, n // 6
                pn = screen.pattern_name(cx, cy)
                self.assertEqual((pn.palette, pn.hflip, pn.vflip), (o.palette_base + row, 0, 0),
                                 "%r: %d,%d" % (o, cx, cy))
                block = pic.blocks[cx, cy]
                dots = [vdp2.read_dot(screen.vdp2, pn.number * vdp2.UNIT, x, y, vdp2.CHCN_16)
                        for y in range(8) for x in range(8)]
                self.assertEqual(dots, [i - 16 * row for i in block], "%r: character %d,%d's dots" % (o, cx, cy))
        # Rows are not kept when the first entry of a row is opaque, used or
        # not, nor when a character mixes rows: -v says which.
        for label, first, mix, want in (
                ("entry 16 opaque, unused", (9, 9, 9, 255), False, "entry 16, the first of a row of 16, is opaque"),
                ("a character of two rows", (1, 1, 1, 0), True, "a character uses entries of more than one row of 16")):
            changed = list(palette)
            changed[16] = first
            pic2 = Picture(16, 8, "p", palette=changed)
            pic2.put(0, 0, 8, [1 + i % 15 for i in range(64)])
            pic2.put(8, 0, 8, [17 + i % 7 if not mix or i % 2 else 2 for i in range(64)])
            name = self.png("rows2.png", pic2)
            r = self.ok("-f", "4bit", "-l", "cells", "-v", "-o", "rows2.bin", name, warnings=True, label=label)
            self.assertIn("4bit, a palette of its own colours (%s)" % want, r.lines()[0], label)

    def test_palette_png_transparent_entries(self):
        """A palette PNG's rows are kept only while its transparent pixels use
        entries 16p, each row's transparent index (of any row): a transparent
        pixel of any other entry, transparent in the PNG or made so by --key,
        makes a palette of the image's own colours, as for 8bit cells,
        sprites and bitmaps, and -v names the entry."""
        rng = random.Random(37)
        palette = []
        for p in range(3):
            palette.append((p, p, p, 0))
            palette += [(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255) for _ in range(15)]
        palette[6] = (6, 6, 6, 0)  # transparent, in row 0
        key = palette[21][:3]      # opaque, in row 1: --key makes it transparent

        def picture(hole, key=None):
            """Characters of rows 0, 1, 2 and 1; every fifth pixel a hole of
            the entry hole(n, row) gives, the others opaque entries of the
            row (never 6 or 21)."""
            pic = Picture(32, 8, "p", palette=palette, key=key)
            for n, row in enumerate((0, 1, 2, 1)):
                opaque = [16 * row + k for k in range(1, 16) if 16 * row + k not in (6, 21)]
                pic.put(n * 8, 0, 8, [hole(n, row) if i % 5 == 0 else opaque[(i * 7 + n) % len(opaque)]
                                      for i in range(64)])
            return pic
        own = "4bit, the PNG's own indices, 3 palettes"
        made = "4bit, a palette of its own colours (its transparent pixels use entry %d, not 0)"
        for label, hole, args, verdict in (
                ("holes of their row's entry 16p", lambda n, row: 16 * row, [], own),
                ("holes of another row's entry 16p", lambda n, row: 16 * ((row + 1) % 3), [], own),
                ("holes of entry 6", lambda n, row: 6 if n == 2 else 16 * row, [], made % 6),
                ("holes of entry 21, keyed", lambda n, row: 21 if n == 3 else 16 * row,
                 ["--key=%02X%02X%02X" % key], made % 21)):
            pic = picture(hole, key if args else None)
            name = self.png("holes.png", pic)
            o = Opts("4bit")
            r = self.ok(*o.args(), *args, "-v", "-o", "holes.bin", name, warnings=True, label=label)
            self.assertIn(verdict, r.lines()[0], label)
            (folder, stem, header), = self.run_cases([(label, o.args() + args, name)])
            files = self.cell_files(stem, "4bit", folder)
            self.assertIsNone(check_cells(pic, "4bit", 1, files, header, 5), label)
            if verdict == own:
                screen = screen_of(files, header)
                for n, row in enumerate((0, 1, 2, 1)):
                    pn = screen.pattern_name(n, 0)
                    self.assertEqual(pn.palette, row, "%s: character %d's palette" % (label, n))
                    dots = [vdp2.read_dot(screen.vdp2, pn.number * vdp2.UNIT, x, y, vdp2.CHCN_16)
                            for y in range(8) for x in range(8)]
                    self.assertEqual(dots, [i % 16 for i in pic.blocks[n, 0]],
                                     "%s: character %d's dots, the holes 0" % (label, n))
            else:
                e = expect_cells(pic, o)
                self.assertEqual((files[0].hex(), files[1].hex(), files[2].hex()),
                                 (e.char_data.hex(), e.map_data.hex(), e.pal_data.hex()),
                                 label + ": the characters, map and palettes of the image's colours")
            # Sprites, bitmaps and 8bit cells, which have one palette, allow
            # entry 0 alone: each names the lowest other entry of a hole.
            lowest = min(i for block in pic.blocks.values() for i in block if i and pic.colour(i) is None)
            for layout in (["-l", "cells", "-f", "8bit"], ["-l", "sprite", "-f", "8bit"],
                           ["-l", "bitmap", "-f", "8bit"]):
                r = self.ok(*layout, *args, "-v", "-o", "other.bin", name, warnings=True, label=label)
                self.assertIn("8bit" + made[4:] % lowest, r.lines()[0], "%s %s" % (label, layout))

    def test_8bit_palette_png_kept(self):
        """An 8bit palette PNG keeps its indices, 255 among them."""
        rng = random.Random(36)
        palette = [(0, 0, 0, 0)] + [(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255)
                                    for _ in range(255)]
        pic = Picture(32, 8, "p", palette=palette)
        for n in range(4):
            idx = [rng.randrange(256) for _ in range(64)]
            idx[n] = 255
            pic.put(n * 8, 0, 8, idx)
        name = self.png("bank.png", pic)
        o = Opts("8bit", palette_base=2)
        (folder, stem, header), = self.run_cases([(repr(o), o.args(), name)])
        files = self.cell_files(stem, "8bit", folder)
        self.assertIsNone(check_cells(pic, "8bit", 1, files, header, 5))
        self.assertEqual(files[0][64:], b"".join(bytes(pic.blocks[n, 0]) for n in range(4)), "the PNG's indices")
        self.assertEqual(struct.unpack(">256H", files[2])[255], 0x8000 | colour15(*palette[255][:3]))


# --- Character numbers: the base, VRAM's end, the 1-word window ---------------------------

def distinct_rgb(count, char, seed):
    """count random rgb characters, none a repeat of another, row by row
    from the top left of a picture 32 characters wide."""
    rng = random.Random(seed)
    unit = 8 * char
    tiles = asymmetric_tiles(rng, "rgb", unit, None, count)
    pic = Picture(32 * unit, ceil_div(count, 32) * unit)
    for n, tile in enumerate(tiles):
        pic.put((n % 32) * unit, (n // 32) * unit, unit, list(tile))
    return pic


class CharBase(CellsCase):
    def test_bases(self):
        """--char-base (decimal or hex) moves the numbers; --palette-base the
        palettes; the header gives both; the data ends at VRAM's end at most."""
        pic = tile_grid("4bit", 1, [[(0, 0, 0)]], seed=41)
        name = self.png("one.png", pic)
        cases = [Opts("4bit", pnd=2, char_base=0x7FFC0, spelling=0),   # two characters end at 0x80000
                 Opts("4bit", pnd=2, char_base=0x7FFC0, spelling=1),
                 Opts("4bit", char_base=64, palette_base=9, spelling=0),
                 Opts("8bit", char=2, char_base=0x40000, palette_base=7, spelling=1),
                 Opts("rgb", aux=1, char_base=0x1FF00, spelling=1)]   # 4088 and 4092: one window
        for o, (folder, stem, header) in zip(cases, self.run_cases([(repr(o), o.args(), name) for o in cases])):
            e = expect_cells(pic, o)
            self.assert_header(header, e.header, repr(o))
            self.assertEqual((header["CHAR_BASE"], header["PALETTE_BASE"]), (o.char_base, o.palette_base), repr(o))
            self.assertIsNone(check_cells(pic, o.fmt, o.char, self.cell_files(stem, o.fmt, folder), header, 2),
                              repr(o))
        for base in (0x7FFE0, 0x80000):
            o = Opts("4bit", pnd=2, char_base=base)
            self.assertEqual(expect_cells(pic, o).error, "vram", "the model")
            self.failed_on("one.png", o.args() + ["one.png"], repr(o))

    def test_window_of_one_word(self):
        """1-word data reaches the characters of one window: past it, an error
        that names the options of a wider one; at its edge, none."""
        two = tile_grid("4bit", 1, [[(0, 0, 0)]], seed=42)
        self.png("two.png", two)
        pictures = {"two.png": two}
        rgb = {}
        for count, char in ((255, 1), (256, 1), (1023, 1), (1024, 1), (255, 2), (256, 2)):
            name = "rgb%d-%d.png" % (count, char)
            pictures[name] = distinct_rgb(count, char, count + char)
            rgb[count, char] = self.png(name, pictures[name])
        cases = [  # png, picture, options, fits, options a message names
            ("two.png", two, Opts("4bit", char_base=0x7FE0), False, ("--pnd=2", "--aux=1", "--char=2x2")),
            ("two.png", two, Opts("4bit", aux=1, char_base=0x7FE0), True, ()),
            ("two.png", two, Opts("4bit", char_base=0x8000), True, ()),
            ("two.png", two, Opts("4bit", aux=1, char_base=0x1FFE0), False, ("--pnd=2", "--char=2x2")),
            ("two.png", two, Opts("4bit", pnd=2, char_base=0x1FFE0), True, ()),
            # 1 x 1, mode 0: 1,024 units, 256 rgb characters with character 0.
            (rgb[255, 1], None, Opts("rgb"), True, ()),
            (rgb[256, 1], None, Opts("rgb"), False, ("--pnd=2", "--aux=1", "--char=2x2")),
            # 1 x 1, mode 1: 4,096 units.
            (rgb[1023, 1], None, Opts("rgb", aux=1), True, ()),
            (rgb[1024, 1], None, Opts("rgb", aux=1), False, ("--pnd=2", "--char=2x2")),
            # 2 x 2, mode 0: 4,096 units, 256 characters of 16 units.
            (rgb[255, 2], None, Opts("rgb", 2), True, ()),
            (rgb[256, 2], None, Opts("rgb", 2), False, ("--pnd=2", "--aux=1")),
            (rgb[256, 2], None, Opts("rgb", 2, aux=1), True, ()),
            (rgb[1024, 1], None, Opts("rgb", pnd=2), True, ()),
        ]
        for name, _, o, fits, names in cases:
            pic = pictures[name]
            label = "%s %r" % (name, o)
            e = expect_cells(pic, o)
            self.assertEqual(e.error, None if fits else "window", label + ": the model")
            if fits:
                (folder, stem, header), = self.run_cases([(label, o.args(), name)])
                self.assertIsNone(check_cells(pic, o.fmt, o.char, self.cell_files(stem, o.fmt, folder), header,
                                              e.characters), label)
            else:
                line = self.failed_on(name, o.args() + ["-H", name], label, names)
                # The window in VRAM and in characters of this size: numbers
                # count 0x20 bytes.
                units = {(1, 0): 1024, (1, 1): 4096, (2, 0): 4096, (2, 1): 16384}[o.char, o.aux]
                size = {"4bit": 32, "8bit": 64, "rgb": 128}[o.fmt] * o.char * o.char
                self.assertIn("(%d KiB of VRAM, %d characters of %d bytes)" % (units * 32 // 1024, units * 32 // size, size),
                              line, label)


# --- The header --------------------------------------------------------------------------

def one_tile(width, height, fmt="4bit", char=1, seed=51):
    """A picture of width x height with one tile at its top left."""
    rng = random.Random(seed)
    unit = 8 * char
    pic = Picture(width, height)
    pic.put(0, 0, unit, list(asymmetric_tiles(rng, fmt, unit, [colour_pool(15, seed)], 1)[0]))
    return pic


# Fields worked out by hand for images across planes and pages.
HEADER_CASES = [  # label, width, height, options, fields
    ("one page", 8, 8, Opts("4bit"),
     dict(WIDTH=8, HEIGHT=8, MAP_WIDTH=1, MAP_HEIGHT=1, CHARACTERS=2, CHARACTER_BYTES=32, PAGE_BYTES=8192,
          PLANES=1, PLANE_BYTES=8192, MAP_BYTES=8192, PALETTES=1, PALETTE_ENTRIES=16, CHAR_BASE=0,
          PALETTE_BASE=0, VDP2_CHCN=0, VDP2_CHSZ=0, VDP2_PLSZ=0, VDP2_PNCN=0x8000)),
    ("planes A B", 520, 7, Opts("4bit", char_base=0x8000, palette_base=0x13),
     dict(WIDTH=520, HEIGHT=8, MAP_WIDTH=65, MAP_HEIGHT=1, PLANES=2, MAP_BYTES=16384, VDP2_PLSZ=0,
          CHAR_BASE=0x8000, PALETTE_BASE=0x13, VDP2_PNCN=0x8021)),
    ("planes A B C, 2 x 2 characters", 8, 520, Opts("8bit", 2, char_base=0x20, palette_base=5),
     dict(WIDTH=16, HEIGHT=528, MAP_WIDTH=1, MAP_HEIGHT=33, CHARACTER_BYTES=256, PAGE_BYTES=2048, PLANES=3,
          PLANE_BYTES=2048, MAP_BYTES=6144, PALETTES=1, PALETTE_ENTRIES=256, VDP2_CHCN=1, VDP2_CHSZ=1,
          VDP2_PLSZ=0, VDP2_PNCN=0x8001)),
    ("planes A to D, 2 words", 520, 520, Opts("rgb", pnd=2),
     dict(PAGE_BYTES=16384, PLANES=4, PLANE_BYTES=16384, MAP_BYTES=65536, CHARACTER_BYTES=128, PALETTES=0,
          PALETTE_ENTRIES=0, VDP2_CHCN=3, VDP2_PNCN=0)),
    ("planes of 2 x 1 pages", 1032, 8, Opts("4bit", aux=1, char_base=0x20000, palette_base=0x25),
     dict(MAP_WIDTH=129, PAGE_BYTES=8192, PLANES=2, PLANE_BYTES=16384, MAP_BYTES=32768, VDP2_PLSZ=1,
          VDP2_PNCN=0xC044)),
    ("planes of 2 x 2 pages", 8, 1032, Opts("4bit", 2, aux=1, char_base=0x20000, palette_base=0x25),
     dict(HEIGHT=1040, MAP_HEIGHT=65, PAGE_BYTES=2048, PLANES=3, PLANE_BYTES=8192, MAP_BYTES=24576,
          CHARACTER_BYTES=128, VDP2_CHSZ=1, VDP2_PLSZ=3, VDP2_PNCN=0xC040)),
    ("2 x 2 pages given", 8, 8, Opts("8bit", 2, pnd=2, plane="2x2", palette_base=3),
     dict(PAGE_BYTES=4096, PLANES=1, PLANE_BYTES=16384, MAP_BYTES=16384, VDP2_PLSZ=3, VDP2_PNCN=0,
          PALETTE_BASE=3)),
    ("2 x 1 pages given, 2 x 2 characters", 2048, 8, Opts("rgb", 2, aux=1, plane="2x1"),
     dict(MAP_WIDTH=128, PAGE_BYTES=2048, PLANES=2, PLANE_BYTES=4096, MAP_BYTES=8192, VDP2_PLSZ=1,
          VDP2_PNCN=0xC000, CHARACTER_BYTES=512)),
]

BITMAP_HEADER_CASES = [  # label, width, height, format, args, fields
    ("512 x 256", 37, 20, "4bit", [], dict(WIDTH=37, HEIGHT=20, BITMAP_WIDTH=512, BITMAP_HEIGHT=256,
                                          PALETTE_ENTRIES=16, PALETTE_BASE=0, VDP2_CHCN=0, VDP2_BMSZ=0)),
    ("512 x 512", 512, 257, "8bit", ["--palette-base=6"],
     dict(BITMAP_WIDTH=512, BITMAP_HEIGHT=512, PALETTE_ENTRIES=256, PALETTE_BASE=6, VDP2_CHCN=1, VDP2_BMSZ=1)),
    ("1024 x 256", 513, 8, "rgb", [], dict(BITMAP_WIDTH=1024, BITMAP_HEIGHT=256, PALETTE_ENTRIES=0, VDP2_CHCN=3,
                                          VDP2_BMSZ=2)),
    ("1024 x 512 given", 8, 8, "8bit", ["--bitmap=1024x512"], dict(WIDTH=8, HEIGHT=8, BITMAP_WIDTH=1024,
                                                                  BITMAP_HEIGHT=512, VDP2_BMSZ=3)),
    ("1024 x 512, 4bit bank 7", 1000, 300, "4bit", ["--palette-base=7"],
     dict(BITMAP_WIDTH=1024, BITMAP_HEIGHT=512, PALETTE_ENTRIES=16, PALETTE_BASE=7, VDP2_BMSZ=3)),
]


def c_printer(name, fmt, layout):
    """A C program that prints what a C file defines (the arrays in hex,
    the sizes), declared here as the layout says they are, and then the C
    file itself included, so that any other type is a compile error."""
    elem = "unsigned short" if fmt == "rgb" else "unsigned char"
    arrays = [(name, elem, "%04X" if fmt == "rgb" else "%02X")]
    if layout == "cells":
        arrays.append((name + "Map", "unsigned short", "%04X"))
    if fmt != "rgb":
        arrays.append((name + "Palette", "unsigned short", "%04X"))
    lines = ["#include <stdio.h>"]
    for array, kind, _ in arrays:
        lines += ["extern const %s %s[];" % (kind, array), "extern const unsigned long %sSize;" % array]
    lines += ['#include "%s.c"' % name, "int main(void) {", "    unsigned long i;"]
    for array, _, form in arrays:
        lines += ['    printf("%%lu\\n", %sSize);' % array, "    for (i = 0; i < %sSize; ++i)" % array,
                  '        printf("%s", (unsigned)%s[i]);' % (form, array), '    printf("\\n");']
    lines += ["    return 0;", "}", ""]
    return "\n".join(lines)


def c_expected(fmt, files):
    """What c_printer prints for the binary files (data, map or None, palette)."""
    text = ""
    for n, data in enumerate(files):
        if data is None or (n == len(files) - 1 and fmt == "rgb"):
            continue
        words = n > 0 or fmt == "rgb"
        text += "%d\n%s\n" % (len(data) // 2 if words else len(data), data.hex().upper())
    return text


class Header(CellsCase):
    def setUp(self):
        super().setUp()
        require_tool(self, CC, "a host C compiler (QUARVO_CC)")

    def test_cell_numbers(self):
        """-H with -e bin: the numbers, as worked out by hand, compiled as
        C89 (-pedantic), the header included twice."""
        cases = []
        for n, (label, w, h, o, fields) in enumerate(HEADER_CASES):
            pic = one_tile(w, h, o.fmt, o.char)
            e = expect_cells(pic, o)
            for field, value in fields.items():
                self.assertEqual(e.header[field], value, "%s: the model's %s" % (label, field))
            cases.append((label, o.args(), self.png("h%d.png" % n, pic), pic, o, e))
        results = self.run_cases([c[:3] for c in cases], flags=C89)
        for (label, _, _, pic, o, e), (folder, stem, header) in zip(cases, results):
            self.assert_header(header, e.header, label)
            self.assertIsNone(check_cells(pic, o.fmt, o.char, self.cell_files(stem, o.fmt, folder), header, 2), label)
            self.assert_eol(folder + "/" + stem + ".h", label)

    def test_bitmap_numbers(self):
        cases, pics = [], []
        for n, (label, w, h, fmt, args, fields) in enumerate(BITMAP_HEADER_CASES):
            pic = one_tile(w, h, fmt)
            e = expect_bitmap(pic, fmt, palette_base=int(args[0][15:]) if args and "palette" in args[0] else 0,
                              size=(1024, 512) if "--bitmap=1024x512" in args else None)
            for field, value in fields.items():
                self.assertEqual(e.header[field], value, "%s: the model's %s" % (label, field))
            cases.append((label, ["--layout=bitmap", "-f", fmt] + args, self.png("b%d.png" % n, pic)))
            pics.append((pic, fmt, e))
        for (label, _, _), (pic, fmt, e), (folder, stem, header) in zip(
                cases, pics, self.run_cases(cases, BITMAP_FIELDS, flags=C89)):
            self.assert_header(header, e.header, label)
            data = self.read(folder + "/" + stem + ".bin")
            pal = self.read(folder + "/" + stem + ".pal") if fmt != "rgb" else b""
            self.assertIsNone(check_bitmap(pic, fmt, data, pal, header), label)
            self.assertFalse(os.path.exists(self.path(folder + "/" + stem + ".map")), label + ": no map")

    def test_with_the_c_file(self):
        """-H with -e c: the header declares the C file's arrays; C89 and C99
        callers and the C file agree, a C++ caller links through extern "C"."""
        cases = [("cells 4bit", ["--layout=cells", "-f", "4bit"], "cells", "4bit"),
                 ("cells 8bit 2x2 2 words", ["-l", "cells", "-f", "8bit", "--char=2x2", "--pnd=2"], "cells", "8bit"),
                 ("cells rgb", ["--layout=cells", "-f", "rgb", "--aux=1"], "cells", "rgb"),
                 ("bitmap 4bit", ["--layout=bitmap", "-f", "4bit"], "bitmap", "4bit"),
                 ("bitmap rgb", ["-l", "bitmap", "-f", "rgb"], "bitmap", "rgb")]
        pic = one_tile(40, 24)
        self.png("hero.png", pic)
        for label, args, layout, fmt in cases:
            for name in os.listdir(self.dir):
                if name != "hero.png":
                    os.remove(self.path(name))
            self.ok(*args, "-o", "hero.bin", "hero.png", label=label)
            files = (self.read("hero.bin"), self.read("hero.map") if layout == "cells" else None,
                     self.read("hero.pal") if fmt != "rgb" else None)
            self.ok(*args, "-H", "-e", "c", "-o", "hero.c", "hero.png", label=label)
            text = self.read("hero.c").decode("utf-8")
            self.assertIn('#include "hero.h"', text, label + ": the C file includes its header")
            fields = CELL_FIELDS if layout == "cells" else BITMAP_FIELDS
            sizes = ["hero", "heroMap"] if layout == "cells" else ["hero"]
            sizes += ["heroPalette"] if fmt != "rgb" else []
            program = ['#include "hero.h"', '#include "hero.h"', "#include <stdio.h>", "int main(void) {"]
            program += ['    printf("%%ld\\n", (long)HERO_%s);' % f for f in fields]
            program += ['    printf("%%lu\\n", %sSize);' % a for a in sizes]
            program += ["    return 0;", "}", ""]
            self.write("check.c", "\n".join(program).encode())
            want = [str(self.headers([("hero.h", "HERO")], fields, flags=C89, label=label)[0][f]) for f in fields]
            want += [str(len(files[0]) // (2 if fmt == "rgb" else 1))]
            want += [str(len(files[1]) // 2)] if layout == "cells" else []
            want += [str(len(files[2]) // 2)] if fmt != "rgb" else []
            for flags in (C89, C99):
                self.cc(*flags, "check.c", "hero.c", "-o", "check", label=label)
                self.assertEqual(self.output_of("check", label).split(), want, "%s %s" % (label, flags[0]))
            self.write("print.c", c_printer("hero", fmt, layout).encode())
            self.cc(*C89, "print.c", "-o", "print", label=label)
            self.assertEqual(self.output_of("print", label), c_expected(fmt, files), label + ": the arrays")
            if CXX:
                self.cc(*C89, "-c", "hero.c", "-o", "hero.o", label=label)
                self.write("check.cpp", self.read("check.c"))
                self.cc(*CXX_FLAGS, "check.cpp", "hero.o", "-o", "checkpp", compiler=CXX, label=label)
                self.assertEqual(self.output_of("checkpp", label).split(), want, label + " (C++)")
        require_tool(self, CXX, "a host C++ compiler (QUARVO_CXX)")


# --- The C file --------------------------------------------------------------------------

C_CASES = [  # label, arguments, layout, format
    ("cells 4bit 1x1 1 word", ["--layout=cells", "-f", "4bit"], "cells", "4bit"),
    ("cells 4bit 2x2 2 words", ["--layout=cells", "-f", "4bit", "--char=2x2", "--pnd=2"], "cells", "4bit"),
    ("cells 8bit 1x1 aux 1", ["--layout=cells", "-f", "8bit", "--aux=1"], "cells", "8bit"),
    ("cells 8bit 2x2 2 words", ["--layout=cells", "-f", "8bit", "--char=2x2", "--pnd=2"], "cells", "8bit"),
    ("cells rgb 1x1 2 words", ["--layout=cells", "-f", "rgb", "--pnd=2"], "cells", "rgb"),
    ("cells rgb 2x2", ["--layout=cells", "-f", "rgb", "--char=2x2"], "cells", "rgb"),
    ("bitmap 4bit", ["--layout=bitmap", "-f", "4bit"], "bitmap", "4bit"),
    ("bitmap 8bit", ["--layout=bitmap", "-f", "8bit"], "bitmap", "8bit"),
    ("bitmap rgb", ["--layout=bitmap", "-f", "rgb"], "bitmap", "rgb"),
]
if FEW:
    C_CASES = C_CASES[::2]


class COutput(CellsCase):
    def setUp(self):
        super().setUp()
        self.pic = tile_grid("4bit", 1, [[(0, 0, 0), (1, 1, 0), None], [(1, 0, 1), (0, 1, 1), (2, 0, 0)]], seed=61)
        self.png("hero.png", self.pic)

    def binary_files(self, args, layout, fmt, label):
        for name in os.listdir(self.dir):
            if name != "hero.png":
                os.remove(self.path(name))
        self.ok(*args, "hero.png", label=label)
        return (self.read("hero.bin"), self.read("hero.map") if layout == "cells" else None,
                self.read("hero.pal") if fmt != "rgb" else None)

    def test_c_file_holds_the_binary_files(self):
        """-e c: one C file of NAME[], NAMESize, NAMEMap[], NAMEMapSize,
        NAMEPalette[], NAMEPaletteSize, of the types the layout gives, the
        same values as the binary files; clean C89 and C99 (-pedantic)."""
        require_tool(self, CC, "a host C compiler (QUARVO_CC)")
        for label, args, layout, fmt in C_CASES:
            files = self.binary_files(args, layout, fmt, label)
            for emit in (["-e", "c"], ["-o", "hero.c"]):
                self.ok(*args, *emit, "hero.png", label=label)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("hero.") and n != "hero.png"),
                                 sorted(["hero.bin", "hero.c"] + (["hero.map"] if layout == "cells" else [])
                                        + (["hero.pal"] if fmt != "rgb" else [])), label + ": the C file alone")
                self.assert_eol("hero.c", label)
                text = self.read("hero.c")
                self.assertIn(b"hero.png", text.splitlines()[0], label + ": a comment naming the input first")
                self.write("print.c", c_printer("hero", fmt, layout).encode())
                for flags in (C89, C99):
                    self.cc(*flags, "print.c", "-o", "print", label=label)
                    self.assertEqual(self.output_of("print", label), c_expected(fmt, files),
                                     "%s %s" % (label, flags[0]))

    def test_sh_compiler_sees_the_binary_files(self):
        """The SH compiler in the Saturn's big-endian mode lays every array out
        as the binary files hold it, and the sizes count the elements."""
        require_tool(self, SH_CC and SH_OBJCOPY, "sh4-linux-gnu-gcc or sh4-linux-gnu-objcopy (QUARVO_SH_CC)")
        for label, args, layout, fmt in C_CASES:
            files = self.binary_files(args, layout, fmt, label)
            for header in ([], ["-H"]):
                self.ok(*args, *header, "-e", "c", "hero.png", label=label)
                self.cc("-mb", *C89, "-fdata-sections", "-c", "hero.c", "-o", "hero.o", compiler=SH_CC, label=label)
                sections = [("hero", files[0], len(files[0]) // (2 if fmt == "rgb" else 1))]
                if files[1] is not None:
                    sections.append(("heroMap", files[1], len(files[1]) // 2))
                if files[2] is not None:
                    sections.append(("heroPalette", files[2], len(files[2]) // 2))
                for symbol, data, count in sections:
                    for section, want in ((symbol, data), (symbol + "Size", struct.pack(">I", count))):
                        self.cc("-O", "binary", "-j", ".rodata." + section, "hero.o", "section.bin",
                                compiler=SH_OBJCOPY, label=label)
                        self.assertEqual(self.read("section.bin").hex(), want.hex(),
                                         "%s %s: %s" % (label, header, section))


# --- The files of a run ------------------------------------------------------------------

class Files(CellsCase):
    def test_names(self):
        """-e bin: the characters in the output, the map and the palette beside
        it with .map and .pal (none for rgb), the header .h; a bitmap has no map."""
        pic = one_tile(16, 16)
        self.png("walls.png", pic)
        os.mkdir(self.path("out"))
        cases = [  # arguments, files written
            (["-l", "cells", "-f", "4bit", "walls.png"], ["walls.bin", "walls.map", "walls.pal"]),
            (["-l", "cells", "-f", "8bit", "-H", "walls.png"], ["walls.bin", "walls.h", "walls.map", "walls.pal"]),
            (["-l", "cells", "-f", "rgb", "-H", "walls.png"], ["walls.bin", "walls.h", "walls.map"]),
            (["-l", "cells", "-f", "4bit", "-o", "out/level.chr", "-H", "walls.png"],
             ["out/level.chr", "out/level.h", "out/level.map", "out/level.pal"]),
            (["-l", "cells", "-f", "8bit", "-o", "out/level.c", "walls.png"], ["out/level.c"]),
            (["-l", "cells", "-f", "rgb", "-e", "c", "-H", "walls.png"], ["walls.c", "walls.h"]),
            (["-l", "cells", "-f", "4bit", "-p", "look.png", "walls.png"],
             ["look.png", "walls.bin", "walls.map", "walls.pal"]),
            (["-l", "bitmap", "-f", "4bit", "-H", "walls.png"], ["walls.bin", "walls.h", "walls.pal"]),
            (["-l", "bitmap", "-f", "rgb", "walls.png"], ["walls.bin"]),
            (["-l", "bitmap", "-f", "8bit", "-e", "c", "walls.png"], ["walls.c"]),
        ]
        for args, files in cases:
            self.ok(*args, label=str(args))
            written = sorted(n for n in snapshot(self.dir) if n != "walls.png")
            self.assertEqual(written, sorted(files), str(args))
            for name in written:
                os.remove(self.path(name))


class LongNames(CellsCase):
    def test_names_that_would_share_their_temporary_names(self):
        """Two outputs of one run whose names are so long that they are cut,
        and alike at both ends, would share their eight temporary names: the
        run is refused for that before its input is read (it is missing
        here), one line naming both, nothing written."""
        first = "a" * 124 + "1" + "b" * 121 + ".bin"
        second = "a" * 124 + "2" + "b" * 121 + ".bin"
        line = self.failed(1, ["-o", first, "-p", second, "missing.png"], "alike names")
        self.assertEqual(line, "quarvo-art: %s: cannot be created: its name and that of %s are too long to keep "
                               "whole and alike where they are kept, so that they would share their temporary "
                               "names" % (second, first))

    def test_every_file_of_a_set_over_old_ones(self):
        """Names of 190 to 250 bytes (the longest file name is 255): a cells
        run writes its five files (.bin, .map, .pal, .h and the preview),
        and the same run again replaces all five, each old file kept under
        a temporary name of its own until the set is in place, so that no
        two files of the set share their eight. The bytes are those of a
        run with short names; no temporary name is left."""
        self.png("a.png", one_tile(16, 16, seed=61))
        self.png("b.png", one_tile(16, 16, seed=62))
        os.mkdir(self.path("out"))
        reference = {}
        for source in ("a.png", "b.png"):
            self.ok("-f", "4bit", "-l", "cells", "-H", "-n", "level", "-p", "out/ref.png", "-o", "out/ref.bin",
                    source, label=source)
            reference[source] = {ext: self.read("out/ref" + ext) for ext in (".bin", ".map", ".pal", ".h", ".png")}
            for ext in reference[source]:
                os.remove(self.path("out/ref" + ext))
        self.assertNotEqual(reference["a.png"][".bin"], reference["b.png"][".bin"], "two sets apart")
        # Multi-byte characters, so that a cut falls inside one: 3 bytes each.
        wide = "\u65e5" * 82
        for stem in ["s" * n for n in (190, 199, 200, 235, 240, 241, 242, 246, 250)] + ["a" + wide, wide + "z"]:
            label = "%d bytes" % len(stem.encode())
            for source in ("a.png", "b.png", "a.png"):  # new files, then twice over old ones
                self.ok("-f", "4bit", "-l", "cells", "-H", "-n", "level", "-p", "out/%s.png" % stem,
                        "-o", "out/%s.bin" % stem, source, label="%s, %s" % (label, source))
                written = {name[len(stem):]: data for name, data in snapshot(self.path("out")).items()}
                self.assertEqual(written, reference[source], "%s, %s: the set, and nothing else" % (label, source))
            for ext in reference["a.png"]:
                os.remove(self.path("out/" + stem + ext))


# --- Bitmaps -----------------------------------------------------------------------------

def bitmap_picture(width, height, fmt, seed):
    """Random art: every other 8 x 8 block, the rest transparent."""
    rng = random.Random(seed)
    groups = [colour_pool(15, seed)] if fmt == "4bit" else format_groups(fmt, seed)
    pic = Picture(width, height)
    for by in range(ceil_div(height, 8)):
        for bx in range((by % 2), ceil_div(width, 8), 2):
            pic.put(bx * 8, by * 8, 8, random_block(rng, fmt, 8, groups))
    return pic


class Bitmap(CellsCase):
    def test_sizes_and_formats(self):
        """Each bitmap size, by default the smallest that holds the image or
        as given; 4bit, 8bit and rgb; the palette in the bank --palette-base
        names; read back, every byte as the rules give it, the preview the
        image area."""
        cases = [  # width, height, format, arguments, bitmap size
            (300, 200, "4bit", [], (512, 256)), (512, 256, "8bit", ["--palette-base=3"], (512, 256)),
            (300, 300, "rgb", [], (512, 512)), (301, 257, "4bit", ["--palette-base=7"], (512, 512)),
            (600, 100, "8bit", [], (1024, 256)), (513, 256, "rgb", [], (1024, 256)),
            (600, 300, "4bit", [], (1024, 512)), (1024, 512, "8bit", ["--palette-base=1"], (1024, 512)),
            (40, 30, "8bit", ["--bitmap=1024x512"], (1024, 512)), (40, 30, "4bit", ["--bitmap=512x512"], (512, 512)),
            (40, 30, "rgb", ["--bitmap=1024x256"], (1024, 256)), (37, 9, "4bit", ["--bitmap=512x256"], (512, 256)),
        ]
        if FEW:
            cases = cases[::3]
        runs, checks = [], []
        for n, (w, h, fmt, args, size) in enumerate(cases):
            pic = bitmap_picture(w, h, fmt, n)
            base = int(args[0].split("=")[1]) if args and args[0].startswith("--palette-base") else 0
            e = expect_bitmap(pic, fmt, size=size if args and args[0].startswith("--bitmap") else None,
                              palette_base=base)
            label = "%dx%d %s %s" % (w, h, fmt, args)
            self.assertEqual((e.error, (e.bw, e.bh)), (None, size), label + ": the model")
            preview = ["-p", "look.png"] if w * h <= 100000 else []
            runs.append((label, ["-l" if n % 2 else "--layout", "bitmap", "-f", fmt] + args + preview,
                         self.png("b%d.png" % n, pic)))
            checks.append((pic, fmt, e, preview))
        for (label, _, _), (pic, fmt, e, preview), (folder, stem, header) in zip(
                runs, checks, self.run_cases(runs, BITMAP_FIELDS)):
            self.assert_header(header, e.header, label)
            data = self.read(folder + "/" + stem + ".bin")
            pal = self.read(folder + "/" + stem + ".pal") if fmt != "rgb" else b""
            self.assertIsNone(check_bitmap(pic, fmt, data, pal, header), label)
            self.assertEqual(data == e.data, True, label + ": the bitmap's bytes")
            self.assertEqual(pal.hex(), e.pal_data.hex(), label + ": the palette's")
            if preview:
                self.assert_preview_is(folder + "/look.png", e.colours, pic.width, pic.height, label=label)

    def test_errors(self):
        """An image no bitmap holds (the message names --layout=cells), one
        larger than the bitmap given, a bitmap past 512 KiB, 16 colours in
        4bit: exit 1, nothing written."""
        pool = colour_pool(16, 71)
        rng = random.Random(71)
        sixteen = Picture(16, 8)
        sixteen.put(0, 0, 8, [m(rng) for m in solid(8, pool[:8])])
        sixteen.put(8, 0, 8, [m(rng) for m in solid(8, pool[8:])])
        cases = [  # picture, arguments, options the message names
            (one_tile(1025, 8), ["-f", "4bit"], ["--layout=cells"]),
            (one_tile(8, 513), ["-f", "8bit"], ["--layout=cells"]),
            (one_tile(600, 8), ["-f", "4bit", "--bitmap=512x512"], []),
            (one_tile(8, 300), ["-f", "8bit", "--bitmap=1024x256"], []),
            (one_tile(600, 300), ["-f", "rgb"], []),
            (one_tile(8, 8), ["-f", "rgb", "--bitmap=1024x512"], []),
            (sixteen, ["-f", "4bit"], []),
        ]
        for pic, args, names in cases:
            self.png("walls.png", pic)
            for old in ("walls.bin", "walls.pal", "walls.h"):
                self.write(old, b"old " + old.encode())
            label = "%dx%d %s" % (pic.width, pic.height, args)
            self.failed_on("walls.png", ["--layout=bitmap", "-H"] + args + ["walls.png"], label, names)


# --- The preview -------------------------------------------------------------------------

class Preview(CellsCase):
    def test_the_screen_read_back(self):
        """-p draws the screen as VDP2 reads it from what was written: the
        source's colours at every dot, transparent where it is; --scale
        enlarges each dot exactly."""
        layout = [[(0, 0, 0), (1, 1, 0), None, (2, 1, 1)], [(1, 0, 1), (0, 1, 1), (2, 0, 0), (0, 0, 1)]]
        for fmt in FORMATS:
            for char in CHARS:
                pic = tile_grid(fmt, char, layout, seed=81, groups=format_groups(fmt, 81))
                pic = pic.cropped(pic.width - 3, pic.height)  # the last column cut short: padded
                name = self.png("walls-%s-%d.png" % (fmt, char), pic)
                for n, scale in enumerate((1, 3)):
                    o = Opts(fmt, char, pnd=1 + n, palette_base=2 if fmt != "rgb" else 0)
                    e = expect_cells(pic, o)
                    args = o.args() + ["-p", "look.png"] + (["--scale=%d" % scale] if scale > 1 else [])
                    (folder, stem, header), = self.run_cases([(repr(o), args, name)])
                    files = self.cell_files(stem, fmt, folder)
                    self.assertIsNone(check_cells(pic, fmt, char, files, header, e.characters), repr(o))
                    rows = screen_of(files, header).draw(e.width, e.height)
                    self.assert_preview_is(folder + "/look.png", rows, pic.width, pic.height, (e.width, e.height),
                                           scale, label="%r x%d" % (o, scale))


# --- VRAM --------------------------------------------------------------------------------

class Vram(CellsCase):
    def test_warning_past_512_kib(self):
        """Characters and map larger than VDP2's 512 KiB together: a warning,
        the files written all the same; exactly 512 KiB: silent."""
        # rgb 1 x 1 characters in 2 words on 2 x 2 planes of 2 x 2 pages: a
        # map of 4 x 4 x 16 KiB = 256 KiB; 2,048 characters of 128 bytes 256 KiB.
        rng = random.Random(91)
        tiles = asymmetric_tiles(rng, "rgb", 8, None, 2048)
        for count, warns in ((2047, False), (2048, True)):
            pic = Picture(1040, 1040)
            for n in range(count):
                pic.put((n % 128) * 8, (n // 128) * 8, 8, list(tiles[n]))
            self.png("big.png", pic)
            o = Opts("rgb", pnd=2, plane="2x2")
            e = expect_cells(pic, o)
            self.assertEqual(e.characters * e.char_bytes + e.map_bytes, 0x80000 + (128 if warns else 0), "the model")
            r = self.ok(*o.args(), "-H", "big.png", label="%d characters" % (count + 1), warnings=warns)
            if warns:
                lines = r.lines()
                self.assertEqual(len(lines), 1, repr(r))
                self.assertTrue(lines[0].startswith("quarvo-art: big.png: warning: "), lines[0])
            header = self.headers([("big.h", "BIG")], CELL_FIELDS)[0]
            self.assert_header(header, e.header, "%d characters" % (count + 1))
            self.assertIsNone(check_cells(pic, "rgb", 1, self.cell_files("big", "rgb"), header, count + 1))


# --- Errors and the command line ---------------------------------------------------------

class Errors(CellsCase):
    def test_image_too_large(self):
        """An image that 2 x 2 planes of the plane size cannot hold: exit 1,
        nothing written, old outputs as they were."""
        cases = [(one_tile(2056, 8), []), (one_tile(8, 2056), ["--char=2x2"]), (one_tile(1032, 8), ["--plane=1x1"]),
                 (one_tile(8, 1032), ["--plane=2x1"]), (one_tile(2049, 16), ["--plane=2x2", "--pnd=2"])]
        for pic, args in cases:
            o = Opts("4bit", 2 if "--char=2x2" in args else 1, plane=next(
                (a[8:] for a in args if a.startswith("--plane=")), None))
            self.assertEqual(expect_cells(pic, o).error, "too large", "%s: the model" % args)
            self.png("walls.png", pic)
            for old in ("walls.bin", "walls.map", "walls.pal", "walls.h"):
                self.write(old, b"old " + old.encode())
            self.failed_on("walls.png", ["-l", "cells", "-f", "4bit", "-H"] + args + ["walls.png"], str(args))

    def test_size_refused_first(self):
        """What the size alone decides is refused before the pixels are
        looked at: an image that the planes cannot hold, or whose --no-dedup
        characters pass VRAM or the window, is refused for that, though a
        character of 16 colours would refuse it too."""
        pool = colour_pool(16, 41)
        rng = random.Random(41)
        block = [m(rng) for m in solid(8, pool)]  # 16 colours, character 1's
        for label, width, height, args, phrase in (
                ("too large", 2056, 8, [], "2 x 2 planes cannot hold the image: give --map=rows"),
                ("past VRAM", 1024, 1024, ["--no-dedup", "--pnd=2"], "past VDP2's 512 KiB"),
                ("past the window", 64, 1024, ["--no-dedup"], "pass one window of 1-word pattern name data"),
                ("of a size that fits", 8, 8, ["--no-dedup"], "a character of 16 colours")):
            pic = Picture(width, height)
            pic.put(0, 0, 8, block)
            self.png("walls.png", pic)
            line = self.failed_on("walls.png", ["-l", "cells", "-f", "4bit"] + args + ["walls.png"], label)
            self.assertIn(phrase, line, label)

    def test_size_judged_before_the_pixels(self):
        """Every layout judges what the image's size decides before a pixel
        is decoded or memory is taken for them: a PNG whose chunks are whole
        (every CRC right) but whose image data is no deflate stream at all is
        refused for its size, never found damaged; one of a size that fits
        is found damaged. (A 16,000 x 16,000 image would take 2 GB to decode
        before its refusal.)"""
        def garbage_png(name, width, height):
            def chunk(kind, data):
                return (struct.pack(">I", len(data)) + kind + data +
                        struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
            # Enough bytes that the data could inflate to the image's rows.
            rows = height * (1 + 3 * width)
            self.write(name, b"\x89PNG\r\n\x1a\n" +
                       chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                       chunk(b"IDAT", bytes(range(256)) * (rows // 1000 // 256 + 2)) + chunk(b"IEND", b""))
        for label, width, height, args, phrase in (
                ("cells past the planes", 2056, 8, ["-l", "cells", "-f", "4bit"], "2 x 2 planes cannot hold the image"),
                ("cells past the planes asked for", 1100, 8, ["-l", "cells", "-f", "4bit", "--plane=1x1"],
                 "2 x 2 planes of the --plane given cannot hold the image: give a larger --plane, or --map=rows"),
                ("no-dedup cells past VRAM", 1024, 1024, ["-l", "cells", "-f", "rgb", "--no-dedup", "--pnd=2"],
                 "past VDP2's 512 KiB"),
                ("a bitmap too small", 600, 8, ["-l", "bitmap", "-f", "8bit", "--bitmap=512x256"],
                 "more than a bitmap of 512 x 256 holds"),
                ("no bitmap at all", 2000, 8, ["-l", "bitmap", "-f", "8bit"], "give --layout=cells"),
                ("frames not whole", 10, 8, ["--frame=3x3"], "not a whole number of 3 x 3 frames"),
                ("a size that fits", 16, 8, ["-l", "cells", "-f", "4bit"], "a damaged PNG image")):
            garbage_png("walls.png", width, height)
            line = self.failed_on("walls.png", args + ["walls.png"], label)
            self.assertIn(phrase, line, label)


class CommandLine(CellsCase):
    def setUp(self):
        super().setUp()
        self.pic = one_tile(16, 8)
        self.png("walls.png", self.pic)

    def test_options_of_another_layout(self):
        """Options of one layout given with another, --aux with 2 words, bad
        values: a wrong command line (exit 2), nothing written."""
        sprite_only = ["--frame=8x8", "--no-pad", "--no-end-codes"]
        cells_only = ["--char=1x1", "--char=2x2", "--pnd=1", "--pnd=2", "--aux=0", "--aux=1", "--no-flip",
                      "--no-dedup", "--char-base=0", "--char-base=0x20", "--max-palettes=4", "--plane=1x1"]
        cases = []
        for layout in ([], ["-l", "sprite"], ["--layout=sprite"]):
            cases += [layout + [a] for a in cells_only + ["--bitmap=512x256"]]
        cases += [["-l", "cells", "-f", "4bit", a] for a in sprite_only + ["--bitmap=512x256"]]
        cases += [["-l", "bitmap", "-f", "4bit", a] for a in sprite_only + cells_only]
        cases += [["-l", "cells", "--pnd=2", "--aux=0"], ["-l", "cells", "--aux=1", "--pnd=2"],
                  ["-l", "cells", "-f", "8bit", "--pnd=2", "--aux=1"]]
        for value in ["--layout=tiles", "--layout=", "--char=3x3", "--char=1x2", "--char=2",
                      "--pnd=0", "--pnd=3", "--aux=2", "--aux=", "--plane=1x2", "--plane=4x4", "--plane=2",
                      "--char-base=0x10", "--char-base=31", "--char-base=0x21", "--char-base=33",
                      "--char-base=-32", "--char-base=zz", "--palette-base=00",
                      "--char-base=0x", "--char-base=", "--max-palettes=0", "--max-palettes=129",
                      "--max-palettes=x", "--palette-base=-1", "--palette-base=128", "--palette-base=x"]:
            cases.append(["-l", "cells", "-f", "4bit", value])
        cases += [["-l", "cells", "-f", "8bit", "--palette-base=8"], ["-l", "bitmap", "-f", "4bit", "--palette-base=8"],
                  ["-l", "bitmap", "-f", "8bit", "--palette-base=8"], ["-l", "bitmap", "--bitmap=256x256"],
                  ["-l", "bitmap", "--bitmap=512x1024"], ["-l", "bitmap", "--bitmap=1024"], ["-l"]]
        self.write("walls.bin", b"old")
        for args in cases[::4] if FEW else cases:
            self.failed(2, args + ["walls.png"] if args != ["-l"] else ["walls.png", "-l"], "usage")

    def test_values_at_their_edges(self):
        """The least value an option takes, and its last of two: --palette-base=0
        is the default, --char-base a multiple of 0x20 from 0, the last
        --char given the one taken."""
        runs = {}
        for label, args in (("default", []), ("base 0", ["--palette-base=0"]), ("char base 0", ["--char-base=0"]),
                            ("2x2", ["--char=2x2"]), ("1x1 then 2x2", ["--char=1x1", "--char=2x2"])):
            self.ok("-l", "cells", "-f", "4bit", *args, "-o", "e.bin", "walls.png", label=label)
            runs[label] = (self.read("e.bin"), self.read("e.map"))
        self.assertEqual(runs["base 0"], runs["default"])
        self.assertEqual(runs["char base 0"], runs["default"])
        self.assertEqual(runs["1x1 then 2x2"], runs["2x2"])
        self.assertNotEqual(runs["2x2"], runs["default"])

    def test_sprite_layout_unchanged(self):
        """--layout=sprite, given or not, writes today's sprite data byte for byte."""
        sheet = tile_grid("4bit", 1, [[(0, 0, 0), (1, 1, 0)], [(1, 0, 1), (0, 1, 1)]], seed=95,
                          groups=[colour_pool(14, 95)])  # a 4bit sprite holds 14 colours
        self.png("walk.png", sheet)
        for args in (["-f", "4bit", "-H", "-p", "look.png", "--frame=8x8"], ["-f", "8bit", "-e", "c", "-H"], []):
            want = None
            for layout in ([], ["-l", "sprite"], ["--layout=sprite"], ["--layout", "sprite"], ["-lsprite"]):
                for name in os.listdir(self.dir):
                    if name not in ("walk.png", "walls.png"):
                        os.remove(self.path(name))
                self.ok(*layout, *args, "walk.png", label=str(layout + args))
                got = {k: v for k, v in snapshot(self.dir).items() if k not in ("walk.png", "walls.png")}
                if want is None:
                    want = got
                self.assertEqual(got, want, "%s: the same files" % (layout + args))

    def test_spellings(self):
        """-l cells, --layout=cells, --layout cells, -lcells, --layo=cells: one run. --lay names
        --layout and cells' --layer, so it is refused naming both, never taken for one."""
        r = self.art("--lay=cells", "walls.png")
        self.assertEqual((r.status, r.out), (2, b""), repr(r))
        self.assertEqual(r.err.decode().replace("\r\n", "\n"),
                         "quarvo-art: option '--lay=cells' is ambiguous; possibilities: '--layout' '--layer'\n"
                         "Try 'quarvo-art --help' for more information.\n")
        want = None
        for layout in (["-l", "cells"], ["--layout=cells"], ["--layout", "cells"], ["-lcells"], ["--layo=cells"]):
            for name in os.listdir(self.dir):
                if name != "walls.png":
                    os.remove(self.path(name))
            self.ok(*layout, "-f", "4bit", "-H", "--char-base", "0x40", "--palette-base", "2", "walls.png",
                    label=str(layout))
            got = {k: v for k, v in snapshot(self.dir).items() if k != "walls.png"}
            want = want or got
            self.assertEqual(got, want, str(layout))

    def test_help_names_the_options(self):
        r = self.art("--help")
        self.assertEqual(r.status, 0, repr(r))
        text = r.out.decode("utf-8")
        for option in ("--layout", "--char", "--pnd", "--aux", "--no-flip", "--no-dedup", "--char-base",
                       "--palette-base", "--max-palettes", "--plane", "--bitmap", "cells", "bitmap"):
            self.assertIn(option, text, "--help names " + option)

    def test_verbose(self):
        """-v: one line on standard error naming the input; the same files."""
        pic = tile_grid("4bit", 1, REPEATS_LAYOUT, seed=11)
        self.png("tiles.png", pic)
        self.ok("-l", "cells", "-f", "4bit", "tiles.png", label="quiet")
        quiet = snapshot(self.dir)
        r = self.ok("-l", "cells", "-f", "4bit", "-v", "tiles.png", label="-v", warnings=True)
        lines = r.lines()
        self.assertEqual(len(lines), 1, repr(r))
        self.assertTrue(lines[0].startswith("quarvo-art: tiles.png: "), lines[0])
        self.assertEqual(snapshot(self.dir), quiet, "-v changes no file")


if __name__ == "__main__":
    unittest.main(verbosity=2)
