#!/usr/bin/env python3
"""End-to-end tests of quarvo-art's colour options: --reduce (with
--colours and --dither), --palette and --make-palette, for sprites, cells
and bitmaps. The built executable runs on PNGs that Pillow and ImageMagick
make here (ImageMagick's built-in photograph "rose:" and a plasma fractal
among them); what it wrote is read back by the rules of the data (sprite
rows, VDP2 through tests/vdp2.py) and checked against what the test works
out itself: the colours, the palette files in each format (written here),
and the colour error in Oklab, computed here in floating point from the
published matrices, apart from the tool's fixed-point arithmetic.

The build under test is told through the environment, as for
tests/cells_test.py; besides:
    QUARVO_NATIVE_ART_EXE  the native quarvo-art, for a cross build's suite:
                           SameEverywhere compares every byte the two write
    QUARVO_CONVERT         ImageMagick's convert (default /usr/bin/convert)

Run one class with `python3 tests/colours_test.py Reduction`.
"""

import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cells_test  # noqa: E402  (the cell tests' runs and the VDP2 model)
from cells_test import ART, CC, CELL_FIELDS, BITMAP_FIELDS, CellsCase, require_tool, run, screen_of  # noqa: E402

NATIVE_ART = os.environ.get("QUARVO_NATIVE_ART_EXE", "")
CONVERT = os.environ.get("QUARVO_CONVERT", "") or "/usr/bin/convert"


# --- Colours, as the manual gives them ---------------------------------------------------

def colour15(r, g, b):
    return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10


def grow(c):
    return (c << 3) | (c >> 2)


def drawn(colour):
    """The 8-bit RGB a Saturn colour stands for, as the preview draws it."""
    return (grow(colour & 31), grow(colour >> 5 & 31), grow(colour >> 10 & 31))


def linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


OKLAB = {}


def oklab(colour):
    """Oklab (Ottosson 2020) of a Saturn colour, in floating point."""
    if colour not in OKLAB:
        r, g, b = (linear(c) for c in drawn(colour))
        l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b
        m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b
        s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b
        l, m, s = (math.copysign(abs(v) ** (1 / 3), v) for v in (l, m, s))
        OKLAB[colour] = (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                         1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                         0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)
    return OKLAB[colour]


def delta_e(x, y):
    """Oklab delta E x 100 of two Saturn colours."""
    p, q = oklab(x), oklab(y)
    return 100 * math.sqrt(sum((a - b) ** 2 for a, b in zip(p, q)))


def hue(colour):
    _, a, b = oklab(colour)
    return math.atan2(b, a) % (2 * math.pi)


def uniform_palette(n):
    """The simple reference: k levels of each component on the 5-bit grid,
    k^3 <= n colours."""
    k = max(2, int(round(n ** (1 / 3))))
    while k ** 3 > n:
        k -= 1
    levels = [round(i * 31 / (k - 1)) for i in range(k)] if k > 1 else [0]
    return [r | g << 5 | b << 10 for r in levels for g in levels for b in levels]


def mean_error(source, shown):
    """The mean error of the opaque pixels, source and shown colours."""
    errors = [delta_e(s, t) for s, t in zip(source, shown) if s is not None]
    return sum(errors) / len(errors), max(errors)


def nearest_error(source, palette):
    """The mean error of each opaque pixel given its nearest colour."""
    cache = {}
    total = n = 0
    for s in source:
        if s is None:
            continue
        if s not in cache:
            cache[s] = min(delta_e(s, p) for p in palette)
        total += cache[s]
        n += 1
    return total / n


# --- Pictures --------------------------------------------------------------------------

def pixels_of(image):
    """Each pixel of a Pillow image as its Saturn colour, None when
    transparent (alpha below 128)."""
    rgba = image.convert("RGBA")
    return [None if a < 128 else colour15(r, g, b) for r, g, b, a in rgba.getdata()]


def noise(width, height, seed, holes=True):
    rnd = random.Random(seed)
    im = Image.new("RGBA", (width, height))
    im.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256),
                 0 if holes and rnd.random() < 0.1 else 255) for _ in range(width * height)])
    return im


def gradient(width, height):
    """A smooth picture of many colours: hue across, lightness down."""
    im = Image.new("RGB", (width, height))
    data = []
    for y in range(height):
        for x in range(width):
            t = x / max(1, width - 1)
            v = y / max(1, height - 1)
            data.append((int(255 * t * (1 - v) + 40 * v), int(200 * (1 - t) * (1 - v) + 220 * v),
                         int(255 * v * (1 - t / 2))))
    im.putdata(data)
    return im


def grey_ramp(width, height):
    im = Image.new("RGB", (width, height))
    im.putdata([(round(255 * x / (width - 1)),) * 3 for y in range(height) for x in range(width)])
    return im


def few_colours(width, height, colours, seed):
    """A picture of exactly the colours given (8-bit RGB), each used."""
    rnd = random.Random(seed)
    data = list(colours) + [rnd.choice(colours) for _ in range(width * height - len(colours))]
    rnd.shuffle(data)
    im = Image.new("RGB", (width, height))
    im.putdata(data)
    return im


def distinct(n, seed):
    """n 8-bit colours of n distinct Saturn colours."""
    rnd = random.Random(seed)
    seen, out = set(), []
    while len(out) < n:
        c = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
        if colour15(*c) not in seen:
            seen.add(colour15(*c))
            out.append(c)
    return out


# --- What was written, read back ----------------------------------------------------------

LAYOUTS = {
    # label: (arguments, format, colours the palette holds)
    "4bit sprite": (["-f", "4bit"], "4bit", 14),
    "4bit sprite --no-end-codes": (["-f", "4bit", "--no-end-codes"], "4bit", 15),
    "8bit sprite": (["-f", "8bit"], "8bit", 254),
    "4bit cells": (["-f", "4bit", "-l", "cells"], "4bit", 15),
    "8bit cells": (["-f", "8bit", "-l", "cells"], "8bit", 255),
    "4bit bitmap": (["-f", "4bit", "-l", "bitmap"], "4bit", 15),
    "8bit bitmap": (["-f", "8bit", "-l", "bitmap"], "8bit", 255),
}


def words_of(data):
    return list(struct.unpack(">%dH" % (len(data) // 2), data))


def index_rows(data, fmt, row_pixels, width, height, start=0):
    """height rows of width indices from data, each row row_pixels wide."""
    rows = []
    for y in range(height):
        if fmt == "8bit":
            at = start + y * row_pixels
            rows.append(list(data[at:at + width]))
        else:
            at = start + y * row_pixels // 2
            row = []
            for x in range(width):
                byte = data[at + x // 2]
                row.append(byte >> 4 if x % 2 == 0 else byte & 15)
            rows.append(row)
    return rows


class Written:
    """A run's output read back: each pixel as shown (a Saturn colour or
    None), the palette words, and for sprites and bitmaps each pixel's index."""


class ColoursCase(CellsCase):
    def save(self, name, image):
        Path(self.path(name)).parent.mkdir(parents=True, exist_ok=True)
        image.save(self.path(name))
        return name

    def imagemagick(self, name, *args):
        require_tool(self, os.access(CONVERT, os.X_OK), "ImageMagick's convert")
        code, text = cells_test.tool([CONVERT] + list(args) + [self.path(name)], self.dir)
        self.assertEqual(code, 0, text)
        return name

    def written(self, layout, stem, width, height, frame=None):
        """Reads stem.bin and stem.pal (and for cells stem.map and stem.h) as
        the layout's rules say: frames (frame: (w, h), a sheet of frames side
        by side) one after another, rows padded to 8 pixels."""
        args, fmt, _ = LAYOUTS[layout]
        w = Written()
        data = self.read(stem + ".bin")
        w.palette = words_of(self.read(stem + ".pal"))
        w.indices = None
        if "cells" in layout:
            header = self.headers([(stem + ".h", stem.upper())], CELL_FIELDS)[0]
            screen = screen_of((data, self.read(stem + ".map"), self.read(stem + ".pal")), header)
            w.rows = screen.draw(width, height)
            w.header, w.screen = header, screen
        elif "bitmap" in layout:
            header = self.headers([(stem + ".h", stem.upper())], BITMAP_FIELDS)[0]
            w.indices = index_rows(data, fmt, header["BITMAP_WIDTH"], width, height)
        else:
            fw, fh = frame or (width, height)
            padded = (fw + 7) // 8 * 8
            frame_bytes = padded * fh if fmt == "8bit" else padded * fh // 2
            w.indices = [[None] * width for _ in range(height)]
            for f in range((width // fw) * (height // fh)):
                fx, fy = f % (width // fw), f // (width // fw)
                rows = index_rows(data, fmt, padded, fw, fh, f * frame_bytes)
                for y in range(fh):
                    for x in range(fw):
                        w.indices[fy * fh + y][fx * fw + x] = rows[y][x]
            w.frame_bytes = frame_bytes
        if w.indices is not None:
            w.rows = [[None if i == 0 else w.palette[i] & 0x7FFF for i in row] for row in w.indices]
        w.flat = [c for row in w.rows for c in row]
        w.data = data
        return w

    def convert(self, layout, name, stem, *extra, frame=None, label=""):
        """Runs quarvo-art on name with the layout's options and extra ones
        (-H for every layout: the tests read the header's numbers)."""
        args = LAYOUTS[layout][0] + list(extra) + ["-H", "-o", stem + ".bin", name]
        if frame:
            args += ["--frame=%dx%d" % frame]
        return self.ok(*args, label=label)

    def assert_preview_shows(self, preview, written, label):
        """The preview (of a sprite, its frame padded on the right) shows
        what the data holds."""
        with Image.open(self.path(preview)) as im:
            got = im.convert("RGBA")
            for y, row in enumerate(written.rows):
                for x, c in enumerate(row):
                    g = got.getpixel((x, y))
                    if c is None:
                        self.assertEqual(g[3], 0, "%s: preview pixel %d,%d transparent" % (label, x, y))
                    else:
                        self.assertEqual(g, drawn(c) + (255,), "%s: preview pixel %d,%d" % (label, x, y))

    def assert_reduced(self, label, source, written, most, palette_size):
        """The rules of a reduced image: transparent where the source is, at
        most `most` colours, all distinct Saturn colours of the palette, entry
        0 the transparent 0x0000."""
        for n, (s, c) in enumerate(zip(source, written.flat)):
            self.assertEqual(s is None, c is None, "%s: pixel %d transparent only where the source is" % (label, n))
        for p in range(0, len(written.palette), palette_size):
            self.assertEqual(written.palette[p], 0, "%s: entry 0 of palette %d" % (label, p // palette_size))
        entries = [w & 0x7FFF for w in written.palette if w]
        self.assertTrue(all(w & 0x8000 for w in written.palette if w), label + ": bit 15 of every colour")
        self.assertEqual(len(entries), len(set(entries)), label + ": palette entries are distinct colours")
        self.assertLessEqual(len(entries), most, label + ": at most %d colours" % most)
        used = {c for c in written.flat if c is not None}
        self.assertTrue(used <= set(entries), label + ": every pixel drawn with an entry of the palette")


# --- The tests --------------------------------------------------------------------------

class Exactness(ColoursCase):
    def test_what_fits_is_not_changed_by_reduce(self):
        # For each layout an image of as many colours as it holds (and for
        # 4bit cells more colours than one palette holds, each character
        # within 15): --reduce writes the very bytes written without it.
        rnd = random.Random(5)
        multi = Image.new("RGB", (32, 16))
        for cy in range(2):
            for cx in range(4):
                cols = distinct(15, 100 + cy * 4 + cx)
                for y in range(8):
                    for x in range(8):
                        multi.putpixel((cx * 8 + x, cy * 8 + y), rnd.choice(cols))
        palette_png = Image.new("P", (16, 8))
        palette_png.putpalette([c for e in distinct(12, 9) for c in e])
        palette_png.putdata([(x * 7 + y) % 12 for y in range(8) for x in range(16)])
        cases = []
        for layout, (_, fmt, room) in LAYOUTS.items():
            cases.append((layout, self.save("full-%s.png" % layout.replace(" ", "_"),
                                            few_colours(32, 16, distinct(room, len(cases)), 3))))
        cases += [("4bit cells", self.save("multi.png", multi)),
                  ("4bit sprite", self.save("indexed.png", palette_png)),
                  ("8bit cells", self.save("indexed2.png", palette_png))]
        for n, (layout, name) in enumerate(cases):
            label = "%s, %s" % (layout, name)
            plain = self.convert(layout, name, "plain%d" % n, label=label)
            for extra in (["--reduce"], ["--reduce", "--dither=diffusion"], ["--reduce", "--dither=ordered"]):
                self.convert(layout, name, "reduced%d" % n, *extra, label=label)
                for ext in (".bin", ".pal", ".h") + ((".map",) if "cells" in layout else ()):
                    self.assertEqual(self.read("reduced%d%s" % (n, ext)),
                                     self.read("plain%d%s" % (n, ext)).replace(
                                         b"plain%d" % n, b"reduced%d" % n).replace(
                                         b"PLAIN%d" % n, b"REDUCED%d" % n),
                                     "%s %s: %s as without --reduce" % (label, extra, ext))
            del plain

    def test_palette_that_holds_every_colour(self):
        # The palette written is the given one, entry for entry; the indices
        # draw the image exactly, each the lowest entry of its colour.
        colours = distinct(9, 21)
        entries = [(0, 0, 0)] + colours[:5] + [colours[2]] + colours[5:]  # entry 6 repeats entry 3
        image = few_colours(24, 16, colours, 4)
        gpl = "GIMP Palette\nName: shared\nColumns: 4\n# a comment\n" + "".join(
            "%3d %3d %3d\tentry %d\n" % (r, g, b, i) for i, (r, g, b) in enumerate(entries))
        self.write("shared.gpl", gpl.encode())
        source = pixels_of(image)
        self.save("art.png", image)
        want = [0] + [0x8000 | colour15(*c) for c in entries[1:]]
        for layout, (_, fmt, _) in LAYOUTS.items():
            size = 16 if fmt == "4bit" else 256
            label = layout
            self.convert(layout, "art.png", "out", "--palette=shared.gpl", label=label)
            w = self.written(layout, "out", 24, 16)
            self.assertEqual(w.palette, want + [0] * (size - len(want)), label + ": the given palette")
            self.assertEqual(w.flat, source, label + ": drawn exactly")
            if w.indices is not None:
                self.assertNotIn(6, {i for row in w.indices for i in row}, label + ": the lowest entry")
            self.assertIn(b"with the palette", self.read("out.h"), label + ": the header names the palette")
            self.assertIn(b"shared.gpl", self.read("out.h"), label)

    def test_each_palette_file_format(self):
        # The same palette as a GIMP palette, a JASC palette (CR LF), a
        # palette PNG written by Pillow (entry 0 transparent through tRNS)
        # and Saturn words: the same bytes out. A Saturn palette's bit 15
        # is ignored when read; its filling 0x0000 entries stay unused.
        colours = distinct(7, 33)
        image = few_colours(16, 8, colours, 2)
        self.save("art.png", image)
        self.write("p.gpl", ("GIMP Palette\n" + "255 0 255\n" +
                             "".join("%d %d %d\n" % c for c in colours)).encode())
        self.write("p.jasc.pal", ("JASC-PAL\r\n0100\r\n8\r\n255 0 255\r\n" +
                                  "".join("%d %d %d\r\n" % c for c in colours)).encode())
        png = Image.new("P", (8, 1))
        png.putpalette([255, 0, 255] + [v for c in colours for v in c])
        png.putdata(list(range(8)))
        png.save(self.path("p.png"), transparency=b"\x00")
        saturn = [0x7C1F] + [colour15(*c) | (0x8000 if i % 2 else 0) for i, c in enumerate(colours)]
        self.write("p.words.pal", struct.pack(">16H", *(saturn + [0] * 8)))
        outputs = []
        for name in ("p.gpl", "p.jasc.pal", "p.png", "p.words.pal"):
            self.ok("-f", "4bit", "--palette=" + name, "-o", "out.bin", "art.png", label=name)
            outputs.append((self.read("out.bin"), self.read("out.pal")))
            w = self.written("4bit sprite", "out", 16, 8)
            self.assertEqual(w.flat, pixels_of(image), name + ": drawn exactly")
            self.assertEqual(w.palette, [0] + [0x8000 | colour15(*c) for c in colours] + [0] * 8, name)
        self.assertEqual(outputs, [outputs[0]] * 4, "every format gives the same bytes")

    def test_end_code_entry_never_given(self):
        # A colour at entry 15 alone: the end code while end codes are on.
        colours = distinct(15, 41)
        entries = [(0, 0, 0)] + colours
        self.write("p.gpl", ("GIMP Palette\n" + "".join("%d %d %d\n" % c for c in entries)).encode())
        self.save("art.png", few_colours(16, 8, [colours[14], colours[0]], 1))
        line = self.failed_on("art.png", ["-f", "4bit", "--palette=p.gpl", "-o", "o.bin", "art.png"])
        self.assertIn("entry 15, the end code", line)
        self.ok("-f", "4bit", "--no-end-codes", "--palette=p.gpl", "-o", "o.bin", "art.png")
        w = self.written("4bit sprite --no-end-codes", "o", 16, 8)
        self.assertEqual({i for row in w.indices for i in row}, {1, 15})
        # With --reduce the colour takes the nearest entry that is not 15.
        self.ok("-f", "4bit", "--reduce", "--palette=p.gpl", "-o", "o.bin", "art.png")
        w = self.written("4bit sprite", "o", 16, 8)
        self.assertNotIn(15, {i for row in w.indices for i in row})

    def test_cells_take_the_first_palette_that_holds_them(self):
        # Three palettes of 16 in one file: each character takes the first
        # that holds all its colours; the palettes are written as given.
        sets = [distinct(15, 51), distinct(15, 52), distinct(15, 53)]
        sets[2][:5] = sets[0][:5]  # palette 2 shares five colours with palette 0
        entries = []
        for s in sets:
            entries += [(0, 0, 0)] + s
        self.write("p.gpl", ("GIMP Palette\n" + "".join("%d %d %d\n" % c for c in entries)).encode())
        image = Image.new("RGB", (32, 8))
        # Characters: set 0's, set 1's, set 2's shared five (palette 0 holds
        # them), set 2's own.
        choices = [sets[0], sets[1], sets[2][:5], sets[2][5:]]
        rnd = random.Random(3)
        for cx, cols in enumerate(choices):
            for y in range(8):
                for x in range(8):
                    image.putpixel((cx * 8 + x, y), rnd.choice(cols))
        self.save("art.png", image)
        self.convert("4bit cells", "art.png", "out", "--palette=p.gpl")
        w = self.written("4bit cells", "out", 32, 8)
        self.assertEqual(w.flat, pixels_of(image), "drawn exactly")
        self.assertEqual([w.screen.pattern_name(cx, 0).palette for cx in range(4)], [0, 1, 0, 2])
        self.assertEqual(w.header["PALETTES"], 3)
        self.assertEqual(w.palette, [0 if i % 16 == 0 else 0x8000 | colour15(*c) for i, c in enumerate(entries)])
    def test_the_last_entry_of_a_full_palette(self):
        # A palette of every entry the format holds, the image's colours
        # among its last ones (the very last too): written whole, entry for
        # entry, and drawn exactly; the last entry taken by its pixels.
        for fmt, size in (("4bit", 16), ("8bit", 256)):
            colours = distinct(size - 1, 95 + size)
            self.write("full.gpl", ("GIMP Palette\n0 0 0\n" + "".join("%d %d %d\n" % c for c in colours)).encode())
            image = few_colours(24, 16, colours[-3:], 6)
            self.save("art.png", image)
            want = [0] + [0x8000 | colour15(*c) for c in colours]
            for layout in ("%s sprite" % fmt, "%s cells" % fmt, "%s bitmap" % fmt):
                label = "%s, %d entries" % (layout, size)
                # (A sprite's last entry is the end code unless they are off.)
                extra = ["--no-end-codes"] if "sprite" in layout else []
                self.convert(layout, "art.png", "out", "--palette=full.gpl", *extra, label=label)
                w = self.written(layout, "out", 24, 16)
                self.assertEqual(w.palette, want, label + ": the given palette, whole")
                self.assertEqual(w.flat, pixels_of(image), label + ": drawn exactly")
                if w.indices is not None:
                    self.assertIn(size - 1, {i for row in w.indices for i in row}, label + ": the last entry taken")

    def test_transparent_pixels_need_no_entry(self):
        # Transparent pixels (alpha 0, black or any colour beneath) take
        # entry 0 and need no entry of their colour: a palette of the opaque
        # colours alone, without black, draws the image exactly; in cells a
        # character's transparent pixels keep it from no palette, so that
        # each character takes the palette that holds its colours.
        colours = [c for c in distinct(8, 97) if colour15(*c)][:6]
        rnd = random.Random(8)
        image = Image.new("RGBA", (16, 8))
        for y in range(8):
            for x in range(16):
                hidden = rnd.choice([(0, 0, 0), (255, 255, 255), (12, 200, 40)])
                clear = (x + 3 * y) % 4 == 0
                image.putpixel((x, y), hidden + (0,) if clear else rnd.choice(colours[:3] if x < 8 else colours[3:]) + (255,))
        self.save("holes.png", image)
        source = pixels_of(image)
        self.write("one.gpl", ("GIMP Palette\n255 0 255\n" + "".join("%d %d %d\n" % c for c in colours)).encode())
        # Two palettes of 16: the left character's colours in the first, the
        # right one's in the second.
        rows = [(255, 0, 255)] + colours[:3] + [colours[0]] * 12 + [(255, 0, 255)] + colours[3:]
        self.write("two.gpl", ("GIMP Palette\n" + "".join("%d %d %d\n" % c for c in rows)).encode())
        for layout, palette in (("4bit sprite", "one.gpl"), ("8bit sprite", "one.gpl"), ("4bit bitmap", "one.gpl"),
                                ("8bit bitmap", "one.gpl"), ("8bit cells", "one.gpl"), ("4bit cells", "one.gpl"),
                                ("4bit cells", "two.gpl")):
            label = "%s, %s" % (layout, palette)
            self.convert(layout, "holes.png", "out", "--palette=" + palette, label=label)
            w = self.written(layout, "out", 16, 8)
            self.assertEqual(w.flat, source, label + ": drawn exactly")
            if palette == "two.gpl":
                self.assertEqual([w.screen.pattern_name(cx, 0).palette for cx in range(2)], [0, 1], label)


    def test_palettes_of_every_size_in_every_kind(self):
        # 4bit cells take up to 128 palettes of 16 from one file: a palette
        # of 256, 257, 300 or 2,048 entries, as Saturn words, GIMP and JASC
        # text, each entry its own colour. Two characters use the colours of
        # a high entry each; every entry is written back as given, entry 16p
        # of each palette 0x0000, and each character's entry names the
        # palette and the index of its colour, with and without --reduce,
        # the same bytes whatever the file's kind (and on every host: this
        # class runs under Wine and qemu too).
        for n in (256, 257, 300, 2048):
            colours = [((i % 32) * 8, (i // 32 % 32) * 8, (i // 1024) * 8 + 8) for i in range(n)]
            high = [e for e in range(n) if e % 16][-2:]  # the last two entries a pixel may take
            image = Image.new("RGB", (16, 8))
            for x in range(16):
                for y in range(8):
                    image.putpixel((x, y), colours[high[x // 8]])
            self.save("art.png", image)
            files = {
                "p.pal": struct.pack(">%dH" % n, *(0x8000 | colour15(*c) for c in colours)),
                "p.gpl": ("GIMP Palette\n" + "".join("%d %d %d\n" % c for c in colours)).encode(),
                "p.jasc": ("JASC-PAL\r\n0100\r\n%d\r\n" % n + "".join("%d %d %d\r\n" % c for c in colours)).encode(),
            }
            expected = [0 if e % 16 == 0 or e >= n else 0x8000 | colour15(*colours[e])
                        for e in range((n + 15) // 16 * 16)]
            outputs = set()
            for name, data in files.items():
                self.write(name, data)
                for extra in ([], ["--reduce"]):
                    label = "%d entries, %s %s" % (n, name, " ".join(extra))
                    self.convert("4bit cells", "art.png", "out", "--pnd=2", "--max-palettes=128",
                                 "--palette=" + name, *extra, label=label)
                    w = self.written("4bit cells", "out", 16, 8)
                    self.assertEqual(w.palette, expected, label + ": the palette as given")
                    self.assertEqual(w.flat, pixels_of(image), label + ": drawn exactly")
                    self.assertEqual([w.screen.pattern_name(cx, 0).palette for cx in range(2)],
                                     [e // 16 for e in high], label + ": each character's palette")
                    self.assertEqual(w.header["PALETTES"], (n + 15) // 16, label)
                    outputs.add((self.read("out.bin"), self.read("out.map"), self.read("out.pal")))
            self.assertEqual(len(outputs), 1, "%d entries: the same bytes from every kind" % n)


class Reduction(ColoursCase):
    def pictures(self):
        return [
            ("rose", self.imagemagick("rose.png", "rose:")),
            ("plasma", self.imagemagick("plasma.png", "-size", "48x40", "-seed", "7", "plasma:fractal")),
            ("noise", self.save("noise.png", noise(40, 24, 1))),
            ("gradient", self.save("gradient.png", gradient(48, 32))),
        ]

    def test_reduced_images_keep_the_rules(self):
        # Every layout, at the most colours it holds and at 5: the rules of
        # the palette, every pixel its nearest entry (without dither), the
        # preview showing the data, and an error well below a uniform palette
        # of as many colours.
        for picture, name in self.pictures():
            with Image.open(self.path(name)) as im:
                source = pixels_of(im)
                width, height = im.size
            for layout, (_, fmt, room) in LAYOUTS.items():
                for most in (room, 5):
                    label = "%s, %s, %d colours" % (picture, layout, most)
                    extra = ["--reduce", "-p", "look.png"] + (["--colours=%d" % most] if most != room else [])
                    self.convert(layout, name, "out", *extra, label=label)
                    w = self.written(layout, "out", width, height)
                    self.assert_reduced(label, source, w, most, 16 if fmt == "4bit" else 256)
                    self.assert_preview_shows("look.png", w, label)
                    if "cells" in layout:
                        self.assertEqual(w.header["PALETTES"], 1, label + ": one palette")
                    entries = [p & 0x7FFF for p in w.palette if p]
                    cache = {}
                    for n, (s, c) in enumerate(zip(source, w.flat)):
                        if s is None or s in cache:
                            continue
                        cache[s] = True
                        best = min(delta_e(s, e) for e in entries)
                        self.assertLessEqual(delta_e(s, c), best + 0.05,
                                             "%s: pixel %d takes its nearest entry" % (label, n))
                    ours, _ = mean_error(source, w.flat)
                    reference = nearest_error(source, uniform_palette(most))
                    self.assertLess(ours, 0.8 * reference,
                                    "%s: mean error %.2f, a uniform palette's %.2f" % (label, ours, reference))

    def test_verbose_tells_the_error(self):
        # -v: the colours before and after, and the mean and largest error,
        # as the test measures them from what was written.
        for picture, name in self.pictures():
            with Image.open(self.path(name)) as im:
                source = pixels_of(im)
                width, height = im.size
            label = picture
            r = self.ok("-f", "8bit", "--reduce", "--colours=40", "-v", "-H", "-o", "out.bin", name,
                        warnings=True, label=label)
            line = r.lines()[0]
            w = self.written("8bit sprite", "out", width, height)
            before = len({s for s in source if s is not None})
            after = len({c for c in w.flat if c is not None})
            mean, largest = mean_error(source, w.flat)
            found = re.search(r"; (\d+) colours reduced to (\d+) \(Oklab delta E x 100: mean (\d+\.\d\d), "
                              r"largest (\d+\.\d\d)\);", line)
            self.assertIsNotNone(found, label + ": " + line)
            self.assertEqual(int(found.group(1)), before, label + ": colours before")
            self.assertEqual(int(found.group(2)), after, label + ": colours after")
            self.assertAlmostEqual(float(found.group(3)), mean, delta=0.05, msg=label + ": mean error")
            self.assertAlmostEqual(float(found.group(4)), largest, delta=0.1, msg=label + ": largest error")

    def test_dither_stays_within_each_frame_and_character(self):
        # Two identical frames (and identical characters) are dithered
        # alike: no error passes from one to the next.
        tile = gradient(16, 16)
        sheet = Image.new("RGB", (48, 16))
        for f in range(3):
            sheet.paste(tile, (16 * f, 0))
        self.save("sheet.png", sheet)
        for dither in ("ordered", "diffusion"):
            for fmt, layout in (("4bit", "4bit sprite"), ("8bit", "8bit sprite")):
                label = "%s, %s" % (layout, dither)
                self.convert(layout, "sheet.png", "out", "--reduce", "--colours=6", "--dither=" + dither,
                             frame=(16, 16), label=label)
                w = self.written(layout, "out", 48, 16, frame=(16, 16))
                frames = [w.data[f * w.frame_bytes:(f + 1) * w.frame_bytes] for f in range(3)]
                self.assertEqual(frames, [frames[0]] * 3, label + ": the frames alike")
            for layout in ("4bit cells", "8bit cells"):
                label = "%s, %s" % (layout, dither)
                self.convert(layout, "sheet.png", "out", "--reduce", "--colours=6", "--dither=" + dither,
                             "--no-flip", label=label)
                w = self.written(layout, "out", 48, 16)
                # 2 x 2 characters of the tile, stored once, and character 0.
                self.assertEqual(w.header["CHARACTERS"], 5, label + ": repeats stored once")

    def test_dither_draws_what_lies_between(self):
        # A grey ramp in 4 colours: blurred, the dithered pictures are nearer
        # the ramp than the one without dither (the measure: the mean
        # difference in linear light over 4 x 4 blocks).
        ramp = grey_ramp(64, 16)
        self.save("ramp.png", ramp)
        original = [linear(p[0]) for p in ramp.getdata()]

        def blurred_error(flat):
            shown = [linear(drawn(c)[0]) for c in flat]
            total = 0
            for by in range(0, 16, 4):
                for bx in range(0, 64, 4):
                    at = [(by + y) * 64 + bx + x for y in range(4) for x in range(4)]
                    total += abs(sum(shown[i] for i in at) - sum(original[i] for i in at)) / 16
            return total / 64

        errors = {}
        for dither in ("none", "ordered", "diffusion"):
            self.convert("8bit sprite", "ramp.png", "out", "--reduce", "--colours=4", "--dither=" + dither)
            w = self.written("8bit sprite", "out", 64, 16)
            self.assertLessEqual(len({c for c in w.flat}), 4, dither)
            errors[dither] = blurred_error(w.flat)
        self.assertLess(errors["ordered"], 0.6 * errors["none"], errors)
        self.assertLess(errors["diffusion"], 0.6 * errors["none"], errors)

    def test_reduced_to_a_given_palette(self):
        # --reduce with --palette: each pixel its nearest usable entry; the
        # palette written is the given one.
        colours = distinct(12, 61)
        self.write("p.gpl", ("GIMP Palette\n0 0 0\n" + "".join("%d %d %d\n" % c for c in colours)).encode())
        self.save("noise.png", noise(24, 16, 2))
        source = pixels_of(Image.open(self.path("noise.png")))
        r = self.ok("-f", "4bit", "--palette=p.gpl", "--reduce", "-v", "-H", "-o", "out.bin", "noise.png",
                    warnings=True)
        w = self.written("4bit sprite", "out", 24, 16)
        entries = [colour15(*c) for c in colours]
        self.assertEqual(w.palette, [0] + [0x8000 | e for e in entries] + [0] * 3)
        # -v's first count is the colours the data uses, as for a palette made.
        used = len({c for c in w.flat if c is not None})
        self.assertIn("; %d colours; 4bit, the palette p.gpl; %d colours mapped to %d of the palette's entries"
                      % (used, len({c for c in source if c is not None}), used), r.lines()[0])
        for n, (s, c) in enumerate(zip(source, w.flat)):
            if s is not None:
                self.assertLessEqual(delta_e(s, c), min(delta_e(s, e) for e in entries) + 0.05, n)


    def test_a_palette_png_reduced_keeps_none_of_its_entries(self):
        # A palette PNG whose own indices could be kept, of more colours than
        # --colours: the palette written holds the colours chosen and nothing
        # left of the PNG's own entries.
        for layout, (_, fmt, _) in LAYOUTS.items():
            count = 12 if fmt == "4bit" else 40
            colours = distinct(count, 110 + count)
            png = Image.new("P", (16, 16))
            png.putpalette([0, 0, 0] + [v for c in colours for v in c])  # entry 0 unused
            png.putdata([1 + (x * 5 + y * 3) % count for y in range(16) for x in range(16)])
            name = self.save("indexed%d.png" % count, png)
            source = pixels_of(png)
            label = layout
            self.convert(layout, name, "plain", label=label + ", as it is")
            self.assertEqual(len([p for p in self.written(layout, "plain", 16, 16).palette if p]), count, label)
            self.convert(layout, name, "out", "--reduce", "--colours=5", label=label)
            w = self.written(layout, "out", 16, 16)
            self.assert_reduced(label, source, w, 5, 16 if fmt == "4bit" else 256)
            self.assertEqual({p & 0x7FFF for p in w.palette if p}, {c for c in w.flat if c is not None},
                             label + ": the palette holds the colours drawn, nothing else")

    def test_verbose_counts_for_every_layout(self):
        # -v after a reduction, in every layout and for --make-palette: the
        # colours before and after, the data's colours, and the mean and
        # largest error, as the test counts and measures them.
        self.save("noise.png", noise(40, 24, 1))
        source = pixels_of(Image.open(self.path("noise.png")))
        said = re.compile(r"; (\d+) colours; [^;]*; (\d+) colours reduced to (\d+) \(Oklab delta E x 100: "
                          r"mean (\d+\.\d\d), largest (\d+\.\d\d)\);")
        for layout in LAYOUTS:
            label = layout
            r = self.ok(*(LAYOUTS[layout][0] + ["--reduce", "--colours=5", "-v", "-H", "-o", "out.bin", "noise.png"]),
                        warnings=True, label=label)
            w = self.written(layout, "out", 40, 24)
            found = said.search(r.lines()[0])
            self.assertIsNotNone(found, label + ": " + r.lines()[0])
            used = len({c for c in w.flat if c is not None})
            mean, largest = mean_error(source, w.flat)
            self.assertEqual(int(found.group(1)), used, label + ": the data's colours")
            self.assertEqual(int(found.group(2)), len({s for s in source if s is not None}), label + ": before")
            self.assertEqual(int(found.group(3)), used, label + ": after")
            self.assertAlmostEqual(float(found.group(4)), mean, delta=0.05, msg=label + ": mean error")
            self.assertAlmostEqual(float(found.group(5)), largest, delta=0.1, msg=label + ": largest error")
        # A palette for two images, one of a few colours of many pixels each,
        # one of many colours of a pixel or so: the mean is over the pixels,
        # not over the colours.
        images = [self.save("few.png", few_colours(16, 16, distinct(8, 101), 1)), "noise.png"]
        pixels = [p for name in images for p in pixels_of(Image.open(self.path(name))) if p is not None]
        r = self.ok("--make-palette", "-f", "8bit", "--reduce", "--colours=6", "-v", "-o", "set.pal", *images,
                    warnings=True)
        palette = [p & 0x7FFF for p in words_of(self.read("set.pal")) if p]
        self.assertEqual(len(palette), 6)
        nearest = {c: min(palette, key=lambda p: delta_e(c, p)) for c in set(pixels)}
        errors = [delta_e(c, nearest[c]) for c in pixels]
        found = re.search(r"^quarvo-art: set.pal: a palette of 6 colours for 2 images; 8bit, 256 entries; "
                          r"(\d+) colours reduced to (\d+) \(Oklab delta E x 100: mean (\d+\.\d\d), "
                          r"largest (\d+\.\d\d)\)$", r.lines()[0])
        self.assertIsNotNone(found, r.lines()[0])
        self.assertEqual(int(found.group(1)), len(set(pixels)), "--make-palette: before")
        self.assertEqual(int(found.group(2)), len(set(nearest.values())), "--make-palette: after")
        self.assertAlmostEqual(float(found.group(3)), sum(errors) / len(errors), delta=0.05, msg="--make-palette: mean")
        self.assertAlmostEqual(float(found.group(4)), max(errors), delta=0.1, msg="--make-palette: largest")

    def test_one_palette_allowed_for_cells_of_two(self):
        # 4bit cells of two characters of 15 colours each, none shared: two
        # palettes as they are, refused with --max-palettes=1 alone; with
        # --reduce too, one palette of at most 15 colours.
        colours = distinct(30, 120)
        image = few_colours(8, 8, colours[:15], 1)
        both = Image.new("RGB", (16, 8))
        both.paste(image, (0, 0))
        both.paste(few_colours(8, 8, colours[15:], 2), (8, 0))
        self.save("two.png", both)
        self.convert("4bit cells", "two.png", "out", label="as it is")
        self.assertEqual(self.written("4bit cells", "out", 16, 8).header["PALETTES"], 2)
        line = self.failed_on("two.png", ["-f", "4bit", "-l", "cells", "--max-palettes=1", "two.png"],
                              names=("--reduce",))
        self.assertIn("need 2 palettes of 16; --max-palettes allows 1", line)
        self.convert("4bit cells", "two.png", "out", "--max-palettes=1", "--reduce", label="--reduce")
        w = self.written("4bit cells", "out", 16, 8)
        self.assertEqual(w.header["PALETTES"], 1, "one palette")
        self.assert_reduced("--max-palettes=1 --reduce", pixels_of(both), w, 15, 16)

class MakePalette(ColoursCase):
    def images(self):
        a = few_colours(16, 8, distinct(6, 71), 1)
        b = few_colours(16, 8, distinct(5, 72), 2)
        c = noise(16, 16, 3)
        return [self.save("a.png", a), self.save("b.png", b), self.save("c.png", c)]

    def test_one_palette_for_a_set(self):
        # Without reduction: every colour of the images, so that each then
        # converts with --palette exactly, writing the same palette.
        a, b, _ = self.images()
        self.ok("--make-palette", "-f", "4bit", "-o", "set.pal", a, b)
        words = words_of(self.read("set.pal"))
        self.assertEqual(len(words), 16)
        want = {colour15(*c) for c in distinct(6, 71) + distinct(5, 72)}
        self.assertEqual({w & 0x7FFF for w in words if w}, want)
        self.assertEqual(words[0], 0)
        self.assertEqual(words[12:], [0] * 4, "entries past the colours, and the end code, are 0x0000")
        for name in (a, b):
            self.ok("-f", "4bit", "--palette=set.pal", "-o", "out.bin", name, label=name)
            self.assertEqual(self.read("out.pal"), self.read("set.pal"), name)
            w = self.written("4bit sprite", "out", 16, 8)
            self.assertEqual(w.flat, pixels_of(Image.open(self.path(name))), name + ": drawn exactly")

    def test_the_order_of_the_inputs_does_not_matter(self):
        names = self.images()
        results = []
        for order in (names, names[::-1], [names[1], names[2], names[0]]):
            self.ok("--make-palette", "-f", "8bit", "--reduce", "--colours=30", "-o", "set.pal", *order)
            self.ok("--make-palette", "-f", "8bit", "--reduce", "--colours=30", "-o", "set.c", *order)
            results.append((self.read("set.pal"), self.read("set.c").split(b"*/", 1)[1]))
        self.assertEqual(results, [results[0]] * 3)
        words = words_of(results[0][0])
        colours = [w & 0x7FFF for w in words[1:] if w]
        self.assertEqual(len(colours), 30)
        # Ordered by lightness, then hue.
        keys = [(round(oklab(c)[0], 3), hue(c)) for c in colours]
        for k in range(len(keys) - 1):
            self.assertLessEqual(keys[k][0], keys[k + 1][0] + 0.002, "lightness ascends at %d" % k)

    def test_c_form_swatch_and_standard_output(self):
        names = self.images()
        self.ok("--make-palette", "-f", "4bit", "--reduce", "-o", "set.pal", "-p", "swatch.png", *names)
        words = words_of(self.read("set.pal"))
        with Image.open(self.path("swatch.png")) as im:
            self.assertEqual(im.size, (128, 8))
            got = im.convert("RGBA")
            for e in range(16):
                pixel = got.getpixel((e * 8 + 3, 4))
                if words[e]:
                    self.assertEqual(pixel, drawn(words[e] & 0x7FFF) + (255,), e)
                else:
                    self.assertEqual(pixel[3], 0, e)
        r = run(ART, ["--make-palette", "-f", "4bit", "--reduce", "-o", "-"] + names, self.dir)
        self.assertEqual((r.status, r.out), (0, self.read("set.pal")))
        self.ok("--make-palette", "-f", "4bit", "--reduce", "-o", "set.c", "-n", "shared", *names)
        require_tool(self, CC, "a host C compiler (QUARVO_CC)")
        self.write("print.c", b'#include <stdio.h>\n#include "set.c"\nint main(void) {\n'
                   b'    unsigned long i;\n    for (i = 0; i < sharedSize; ++i)\n'
                   b'        printf("%u\\n", shared[i]);\n    return 0;\n}\n')
        self.cc("-std=c89", "-Wall", "-Wextra", "-pedantic", "-Werror", "print.c", "-o", "print")
        self.assertEqual([int(v) for v in self.output_of("print", "C").split()], words)
        self.assertIn(b"a.png and 2 other images", self.read("set.c"))

    def test_too_many_colours_and_the_transparent_pixels(self):
        names = self.images()
        line = self.failed_on("set.pal", ["--make-palette", "-f", "4bit", "-o", "set.pal"] + names)
        self.assertIn("give --reduce", line)
        # The key colour is transparent: no entry of it.
        key = distinct(6, 71)[0]
        self.ok("--make-palette", "-f", "4bit", "--key=%02X%02X%02X" % key, "-o", "set.pal", names[0])
        words = words_of(self.read("set.pal"))
        self.assertNotIn(0x8000 | colour15(*key), words)
        self.assertEqual(len([w for w in words if w]), 5)
        r = self.ok("--make-palette", "-f", "8bit", "-v", "-o", "set.pal", *names, warnings=True)
        self.assertRegex(r.lines()[0], r"^quarvo-art: set.pal: a palette of \d+ colours for 3 images; 8bit, "
                                       r"256 entries$")

    def test_a_cell_palette(self):
        # A palette for 4bit cells: 15 colours, its entry 15 a colour.
        names = self.images()
        self.ok("--make-palette", "-f", "4bit", "-l", "cells", "--reduce", "-o", "set.pal", *names)
        words = words_of(self.read("set.pal"))
        self.assertEqual(len([w for w in words if w]), 15)
        self.convert("4bit cells", names[2], "out", "--palette=set.pal", "--reduce")
        self.assertEqual(self.read("out.pal"), self.read("set.pal"))


class Errors(ColoursCase):
    def setUp(self):
        super().setUp()
        self.save("art.png", few_colours(16, 8, distinct(4, 81), 1))
        self.save("rgb.png", gradient(8, 8))

    def test_missing_colour(self):
        colours = distinct(4, 81)
        self.write("p.gpl", ("GIMP Palette\n0 0 0\n" + "".join("%d %d %d\n" % c for c in colours[:3])).encode())
        image = Image.open(self.path("art.png")).convert("RGB")
        first = next(n for n, p in enumerate(image.getdata()) if p == colours[3])
        x, y = first % 16, first // 16
        line = self.failed_on("art.png", ["-f", "4bit", "--palette=p.gpl", "-o", "o.bin", "art.png"])
        self.assertEqual(line, "quarvo-art: art.png: the pixel at (%d, %d), #%02X%02X%02X (Saturn colour "
                               "0x%04X), has a colour that the palette p.gpl lacks: give --reduce to take "
                               "the nearest entry" % ((x, y) + colours[3] + (0x8000 | colour15(*colours[3]),)))

    def test_missing_colour_past_the_first_block(self):
        # The pixel is named by its place in the image, not in its frame or
        # character: its one pixel of a colour the palette lacks lies in the
        # block at the right of the lower row (of frames of 8 x 8 or 8 x 16,
        # of characters of 8 x 8 or 16 x 16).
        colours = distinct(4, 81)
        self.write("p.gpl", ("GIMP Palette\n0 0 0\n" + "".join("%d %d %d\n" % c for c in colours[:3])).encode())
        image = few_colours(32, 32, colours[:3], 9)
        x, y = 29, 21
        image.putpixel((x, y), colours[3])
        self.save("blocks.png", image)
        want = ("quarvo-art: blocks.png: the pixel at (%d, %d), #%02X%02X%02X (Saturn colour 0x%04X), has a colour "
                "that the palette p.gpl lacks: give --reduce to take the nearest entry"
                % ((x, y) + colours[3] + (0x8000 | colour15(*colours[3]),)))
        for args in (["-f", "4bit", "--frame=8x8"], ["-f", "8bit", "--frame=8x16"], ["-f", "4bit", "-l", "cells"],
                     ["-f", "8bit", "-l", "cells", "--char=2x2"]):
            line = self.failed_on("blocks.png", args + ["--palette=p.gpl", "-o", "o.bin", "blocks.png"], " ".join(args))
            self.assertEqual(line, want, " ".join(args))

    def test_palette_files_that_cannot_be_used(self):
        cases = [
            ("other text", "p.txt", b"FF0000\n00FF00\n", "p.txt: text, but not a GIMP palette"),
            ("an odd size", "p.pal", b"\x80\x00\x80", "p.pal: a palette of Saturn words has an even number"),
            ("17 entries for 4bit", "p.gpl", ("GIMP Palette\n" + "1 2 3\n" * 17).encode(),
             "p.gpl: a palette of 17 entries, more than 4bit's 16"),
            ("a bad line", "p.gpl", b"GIMP Palette\n1 2 3\n1 2\n", "p.gpl:3: not a colour of three numbers"),
            ("an RGB PNG", "p.png", None, "p.png: a PNG image without a palette"),
            ("missing", "none.gpl", None, "none.gpl: cannot be opened"),
            ("empty", "e.pal", b"", "e.pal: empty"),
            ("a C palette", "p.c", b"/* Palette made by quarvo-art from a.png */\n\nconst unsigned short p[] = {0};\n",
             "p.c: C text, which --palette does not read"),
        ]
        for label, name, data, want in cases:
            if data is not None:
                self.write(name, data)
            elif name.endswith(".png"):
                self.save(name, gradient(4, 4))
            line = self.failed(1, ["-f", "4bit", "--palette=" + name, "-o", "o.bin", "art.png"], label)
            self.assertTrue(line.startswith("quarvo-art: " + want), "%s: %s" % (label, line))
        self.write("p256.pal", struct.pack(">257H", *([0] + [0x8000 | i for i in range(256)])))
        line = self.failed(1, ["-f", "8bit", "--palette=p256.pal", "-o", "o.bin", "art.png"])
        self.assertIn("a palette of 257 entries, more than 8bit's 256", line)
        # 4bit cells: what --max-palettes allows, and how to allow more
        # where it is 16 palettes or fewer.
        for most, held in (("1", "4bit's 16 (give --max-palettes for more palettes of 16)"),
                           ("16", "4bit's 256 (give --max-palettes for more palettes of 16)"),
                           ("17", None), ("8", "4bit's 128 (give --max-palettes for more palettes of 16)")):
            args = ["-f", "4bit", "-l", "cells", "--pnd=2", "--max-palettes=" + most, "--palette=p256.pal",
                    "-o", "o.bin", "art.png"]
            if held is None:
                self.ok("--reduce", *args, label="257 entries in 17 palettes")
                continue
            line = self.failed(1, args, most)
            self.assertEqual(line, "quarvo-art: p256.pal: a palette of 257 entries, more than " + held, most)
        self.write("p300.pal", struct.pack(">300H", *([0] + [0x8000 | i for i in range(299)])))
        line = self.failed(1, ["-f", "4bit", "-l", "cells", "--pnd=2", "--max-palettes=17", "--palette=p300.pal",
                               "-o", "o.bin", "art.png"])
        self.assertEqual(line, "quarvo-art: p300.pal: a palette of 300 entries, more than --max-palettes=17 "
                               "palettes of 16 hold")

    def test_opaque_black_is_a_colour_of_a_saturn_palette(self):
        # In a palette of Saturn words 0x0000 is an empty entry, 0x8000 opaque
        # black: a black pixel takes it, and it is written back.
        image = Image.new("RGB", (8, 8), (0, 0, 0))
        image.putpixel((3, 3), (255, 0, 0))
        self.save("black.png", image)
        self.write("p.pal", struct.pack(">16H", *([0, 0x0000, 0x8000, 0x801F] + [0] * 12)))
        for fmt_layout in (["-f", "4bit"], ["-f", "4bit", "-l", "cells"], ["-f", "4bit", "-l", "bitmap"]):
            self.ok(*fmt_layout, "--palette=p.pal", "-o", "b.bin", "black.png", label=str(fmt_layout))
            self.assertEqual(words_of(self.read("b.pal"))[:4], [0, 0, 0x8000, 0x801F], str(fmt_layout))

    def test_palette_without_an_entry_to_take(self):
        # One colour in a GIMP palette is its entry 0, the transparent index:
        # nothing to map to, with --reduce or without.
        self.write("one.gpl", b"GIMP Palette\n255 0 0\n")
        for extra in ([], ["--reduce"]):
            line = self.failed_on("art.png", ["-f", "4bit", "--palette=one.gpl", "-o", "o.bin", "art.png"] + extra)
            self.assertIn("has no entry to take in the palette one.gpl", line, extra)
            self.assertNotIn("give --reduce", line, extra)

    def test_palette_file_that_is_an_output(self):
        self.write("o.pal", struct.pack(">16H", *([0] + [0x8000 | i for i in range(15)])))
        line = self.failed(1, ["-f", "4bit", "--palette=o.pal", "-o", "o.bin", "art.png"])
        self.assertEqual(line, "quarvo-art: o.pal: this output is the palette file, which it would replace")

    def test_wrong_command_lines(self):
        cases = [
            (["--dither=ordered", "-f", "4bit", "art.png"], "'--dither' is for --reduce"),
            (["--colours=5", "-f", "4bit", "art.png"], "'--colours' is for --reduce"),
            (["--reduce", "--colours=15", "-f", "4bit", "art.png"], "from 1 to 14"),
            # The range is the palette's room, whatever the value and
            # wherever -f stands.
            (["--reduce", "--colours=0", "-f", "4bit", "art.png"], "'0' for '--colours': give a number from 1 to 14"),
            (["--reduce", "--colours=300", "-f", "8bit", "art.png"], "give a number from 1 to 254"),
            (["--reduce", "--colours=abc", "-f", "4bit", "-l", "cells", "art.png"], "give a number from 1 to 15"),
            (["--reduce", "--dither=random", "-f", "4bit", "art.png"], "none, ordered or diffusion"),
            (["--reduce", "art.png"], "rgb data holds every Saturn colour"),
            (["--palette=p.gpl", "art.png"], "rgb data holds every Saturn colour"),
            (["--make-palette", "-f", "4bit", "-o", "p.pal"], "missing input files"),
            (["--make-palette", "-f", "4bit", "art.png"], "give '-o FILE'"),
            (["--make-palette", "-f", "4bit", "-H", "-o", "p.pal", "art.png"], "no '-H'"),
            (["--make-palette", "-f", "4bit", "--palette=x.gpl", "-o", "p.pal", "art.png"], "no '--palette'"),
            (["--make-palette", "-o", "p.pal", "art.png"], "give -f 4bit or -f 8bit"),
            (["--make-palette", "-f", "4bit", "--reduce", "--dither=ordered", "-o", "p.pal", "art.png"],
             "'--dither' is for the images' own runs"),
        ]
        for args, want in cases:
            line = self.failed(2, args, " ".join(args))
            self.assertIn(want, line, " ".join(args))
        # --reduce takes no value: the input after it stays the input.
        self.ok("--reduce", "art.png", "-f", "4bit", "-o", "o.bin")
        self.ok("-f", "4bit", "--reduce", "--colours", "3", "art.png", "-o", "o.bin")


class SameEverywhere(ColoursCase):
    """A cross build (Windows under Wine, s390x under qemu) writes the bytes
    the native build writes, reduction and dither included."""

    def test_same_bytes_as_the_native_build(self):
        if not NATIVE_ART or not cells_test.LAUNCHER:
            self.skipTest("the native build itself (QUARVO_NATIVE_ART_EXE compares a cross build with it)")
        names = [self.imagemagick("rose.png", "rose:"), self.save("noise.png", noise(40, 24, 1)),
                 self.save("gradient.png", gradient(48, 32))]
        self.write("p.gpl", ("GIMP Palette\n0 0 0\n" + "".join("%d %d %d\n" % c for c in distinct(11, 3))).encode())
        runs = []
        for name in names:
            for layout in ("4bit sprite", "8bit sprite", "4bit cells", "8bit bitmap"):
                for dither in ("none", "ordered", "diffusion"):
                    runs.append(LAYOUTS[layout][0] + ["--reduce", "--dither=" + dither, "-p", "run/look.png", name])
            runs.append(["-f", "4bit", "--palette=p.gpl", "--reduce", "--dither=diffusion", name])
            runs.append(["-f", "8bit", "--reduce", "--colours=17", name])
        runs.append(["--make-palette", "-f", "8bit", "--reduce", "--colours=60"] + names)
        for n, args in enumerate(runs):
            label = " ".join(args)
            mine = self.outputs_of(ART, cells_test.LAUNCHER, args, label)
            native = self.outputs_of(NATIVE_ART, [], args, label)
            self.assertEqual(mine.keys(), native.keys(), label)
            for ext in mine:
                self.assertEqual(mine[ext], native[ext], "%s: %s" % (label, ext))

    def outputs_of(self, exe, launcher, args, label):
        folder = Path(self.dir) / "run"
        folder.mkdir(exist_ok=True)
        for f in folder.iterdir():
            f.unlink()
        # Errors into a file, not a pipe (a Wine server may hold it); a Wine
        # client that lost its server is started again, as runs.run does.
        for attempt in range(4):
            with tempfile.TemporaryFile() as err:
                status = subprocess.run(launcher + [exe, "-o", "run/out.bin"] + args, cwd=self.dir,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=err).returncode
                err.seek(0)
                text = err.read()
            if b"wine client error" not in text:
                break
        self.assertEqual(status, 0, "%s: %r" % (label, text[:400]))
        return {f.name: f.read_bytes() for f in folder.iterdir()}


if __name__ == "__main__":
    unittest.main()
