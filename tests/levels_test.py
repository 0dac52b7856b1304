#!/usr/bin/env python3
"""End-to-end tests of quarvo-art's levels: one character set for several
images (-l cells -o SET.bin A.png B.png: SET.bin, SET.pal, SET.h and a map
of each, SET-A.map), maps laid out in rows at the level's own size
(--map=rows), and Tiled maps read into a set. What the program wrote is
loaded as a game would and drawn through tests/vdp2.py, the model of how
VDP2 reads VRAM, colour RAM and the register fields, and compared dot for
dot with the source; what the rules fix (the characters' order, their
count) is worked out here by the reference encoder of tests/cells_test.py
on a picture of the inputs stacked.

    python3 tests/levels_test.py [CLASS[.test]]
(tests/CMakeLists.txt sets QUARVO_ART_EXE and the rest, as for cells_test.)
"""

import os
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cells_test  # noqa: E402  (the cell tests' runs, fixtures and the reference encoder)
import vdp2  # noqa: E402
from cells_test import (CC, CELL_FIELDS, FEW, Opts, Picture, REPEATS_LAYOUT, CellsCase, check_cells,  # noqa: E402
                        colour_pool, expect_cells, format_groups, require_tool, tile_grid)

SET_FIELDS = ["CHARACTERS", "CHARACTER_BYTES", "PALETTES", "PALETTE_ENTRIES", "CHAR_BASE", "PALETTE_BASE",
              "VDP2_CHCN", "VDP2_CHSZ", "VDP2_PNCN", "MAPS"]
MAP_FIELDS = ["WIDTH", "HEIGHT", "MAP_WIDTH", "MAP_HEIGHT", "PAGE_BYTES", "PLANES", "PLANE_BYTES", "MAP_BYTES",
              "VDP2_PLSZ", "LAYER_ORIGIN_X", "LAYER_ORIGIN_Y"]


def colour_at(pic, x, y):
    """What pixel (x, y) of a picture must show: None or its Saturn colour."""
    block = pic.blocks.get((x >> 3, y >> 3))
    return pic.colour(pic.empty if block is None else block[(y & 7) * 8 + (x & 7)])


def stacked(pics, char):
    """The inputs of a set one under the other, each in whole characters, at
    the left: the picture whose characters, row by row, are the set's in the
    order the rules number them."""
    unit = 8 * char
    heights = [-(-p.height // unit) * unit for p in pics]
    width = max(-(-p.width // unit) * unit for p in pics)
    out = Picture(width, sum(heights), pics[0].kind, pics[0].palette, pics[0].background, pics[0].key)
    top = 0
    for p, h in zip(pics, heights):
        for (bx, by), block in p.blocks.items():
            out.put(bx * 8, top + by * 8, 8, list(block))
        top += h
    return out


class LevelCase(CellsCase):
    def set_header(self, stem, names):
        """The set's fields and each map's, read by compiling the header: one
        {field: value} for the set and one for each map, the map's merged
        with the set's as a run of one image names them."""
        items = [(stem + ".h", stem.upper())]
        found = self.headers(items, SET_FIELDS + [n.upper() + "_" + f for n in names for f in MAP_FIELDS])[0]
        common = {f: found[f] for f in SET_FIELDS}
        maps = []
        for n in names:
            h = dict(common)
            for f in MAP_FIELDS:
                h[f] = found[n.upper() + "_" + f]
            maps.append(h)
        return common, maps


class Sets(LevelCase):
    LAYOUTS = [  # three levels sharing tiles, placed as they are and mirrored
        REPEATS_LAYOUT,
        [[(1, 1, 0), (4, 0, 0), None], [(0, 0, 1), (4, 1, 1), (2, 0, 0)]],
        [[(4, 0, 0)], [(3, 1, 1)], [None], [(5, 0, 0)]],
    ]

    def levels(self, fmt, char, seed):
        """The three levels' pictures, of one set of tiles."""
        big = tile_grid(fmt, char, [[(t, 0, 0) for t in range(6)]], seed=seed)
        unit = 8 * char
        pics = []
        for layout in self.LAYOUTS:
            pic = Picture(len(layout[0]) * unit, len(layout) * unit)
            for cy, row in enumerate(layout):
                for cx, cell in enumerate(row):
                    if cell:
                        t, h, v = cell
                        # The tile as tile_grid drew it, mirrored as placed.
                        px = cells_test.mirror(list(big_pixels(big, t, unit)), unit, h, v)
                        pic.put(cx * unit, cy * unit, unit, list(px))
            pics.append(pic)
        return pics

    def test_one_character_set_for_every_input(self):
        """Three levels of one set of tiles, every format and character size:
        one character set whose characters are those of the levels stacked,
        numbered as they first appear (inputs in order, each row by row), a
        repeat stored once across the inputs, mirrored ones too unless
        --no-flip; each map, loaded with the set as a game loads it, shows
        its level dot for dot."""
        for fmt in cells_test.FORMATS:
            for char in cells_test.CHARS:
                pics = self.levels(fmt, char, seed=70 + char)
                names = ["Level1", "level_2", "boss"]
                files = [self.png(n + ".png", p) for n, p in zip(names, pics)]
                for opts in (Opts(fmt, char), Opts(fmt, char, flips=False), Opts(fmt, char, pnd=2)):
                    label = "%s %r" % (fmt, opts.args())
                    for f in os.listdir(self.dir):
                        if f.startswith("SET"):
                            os.remove(self.path(f))
                    self.ok(*opts.args(), "-H", "-o", "SET.bin", *files, label=label)
                    written = sorted(f for f in os.listdir(self.dir) if f.startswith("SET"))
                    want = ["SET-%s.map" % n for n in names] + ["SET.bin", "SET.h"] + (
                        ["SET.pal"] if fmt != "rgb" else [])
                    self.assertEqual(written, sorted(want), label)
                    common, maps = self.set_header("SET", names)
                    e = expect_cells(stacked(pics, char), opts)
                    self.assertEqual(common["CHARACTERS"], e.characters, label + ": the characters of the stack")
                    self.assertEqual(common["MAPS"], 3, label)
                    data = self.read("SET.bin")
                    if char == 1 or fmt == "rgb":
                        self.assertEqual(data.hex(), e.char_data.hex(), label + ": the characters, in order")
                    pal = self.read("SET.pal") if fmt != "rgb" else b""
                    for n, pic, h in zip(names, pics, maps):
                        self.assertIsNone(check_cells(pic, fmt, char, (data, self.read("SET-%s.map" % n), pal), h),
                                          "%s: map %s" % (label, n))

    def test_names_and_forms(self):
        """Maps named by the set and each input's stem made a name (bytes
        outside A-Z, a-z, 0-9 and _ as _); the C form holds every array,
        each map's as NAME_STEMMap[], and compiles with its header as C89
        and C++; a preview of each map, FILE-STEM.png; -v one line for the
        set."""
        pics = self.levels("4bit", 1, seed=81)
        self.png("in/first-level.png", pics[0])
        self.png("in/2nd.png", pics[1])
        os.mkdir(self.path("out"))
        r = self.ok("-l", "cells", "-f", "4bit", "-H", "-v", "-p", "look.png", "-o", "out/world.bin",
                    "in/first-level.png", "in/2nd.png", label="names", warnings=True)
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         ["world-2nd.map", "world-first_level.map", "world.bin", "world.h", "world.pal"])
        self.assertTrue(os.path.exists(self.path("look-first_level.png")))
        self.assertTrue(os.path.exists(self.path("look-2nd.png")))
        lines = r.lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("quarvo-art: out/world.bin: a set of 2 maps: first_level (48 x 32 pixels, "
                                            "a map of 6 x 4 in 1 plane of 1 x 1 pages), 2nd ("), lines[0])
        for n, pic in (("first_level", pics[0]), ("2nd", pics[1])):
            self.assert_preview_is("look-%s.png" % n, [[colour_at(pic, x, y) for x in range(pic.width)]
                                                       for y in range(pic.height)], pic.width, pic.height,
                                   label="preview " + n)
        self.ok("-l", "cells", "-f", "4bit", "-H", "-e", "c", "-o", "world.c", "in/first-level.png", "in/2nd.png")
        text = self.read("world.c").decode()
        for array in ("world[]", "world_first_levelMap[]", "world_2ndMap[]", "worldPalette[]"):
            self.assertIn("const unsigned %s %s =" % ("char" if array == "world[]" else "short", array), text)
        require_tool(self, CC, "a host C compiler (QUARVO_CC)")
        self.write("use.c", b'#include "world.h"\nint main(void) { return world_2ndMapSize == WORLD_2ND_MAP_BYTES / 2'
                            b' && WORLD_FIRST_LEVEL_MAP_WIDTH == 6 ? 0 : 1; }\n')
        for flags in (["-std=c89", "-pedantic", "-Wall", "-Werror"], ["-x", "c++", "-Wall", "-Werror"]):
            r = cells_test.tool([CC] + flags + ["use.c", "world.c", "-o", "use"], self.dir)
            self.assertEqual(r[0], 0, r[1])
            self.assertEqual(cells_test.tool([os.path.join(self.dir, "use")], self.dir)[0], 0, flags)

    def test_refused(self):
        """A set without -o, two inputs of one map name (ignoring case, or
        through the rule), a map too large, and characters past the window
        of 1-word data: each refused in one line, nothing written; a wrong
        command line with status 2."""
        pics = self.levels("8bit", 1, seed=90)
        for n in ("a", "A", "x-y", "x_y", "b"):
            self.png(n + ".png", pics[0])
        big = Picture(2056, 8)
        big.put(0, 0, 8, list(pics[0].blocks[(0, 0)]))
        self.png("wide.png", big)
        for args, status, phrase in (
                (["a.png", "b.png"], 2, "a set of inputs writes one character set, named by -o"),
                (["-o", "S.bin", "a.png", "A.png"], 2, "inputs a.png and A.png give one map name, 'A'"),
                (["-o", "S.bin", "x-y.png", "x_y.png"], 2, "inputs x-y.png and x_y.png give one map name, 'x_y'"),
                (["-o", "S.bin", "a.png", "wide.png"], 1, "wide.png: 2056 x 8 pixels: 2 x 2 planes cannot hold"),
                (["--char-base=0x7FE0", "-o", "S.bin", "a.png", "b.png"], 1,
                 "S.bin: its 5 characters from --char-base=0x7FE0 pass one window")):
            line = self.failed(status, ["-l", "cells", "-f", "8bit"] + args, str(args))
            self.assertIn(phrase, line, args)
        # Rows hold the wide one.
        self.ok("-l", "cells", "-f", "8bit", "--map=rows", "-o", "S.bin", "a.png", "wide.png")


def big_pixels(big, t, unit):
    """Tile t of a row of tiles, as pixel values (r, g, b, a)."""
    out = []
    for y in range(unit):
        for x in range(unit):
            block = big.blocks.get(((t * unit + x) // 8, y // 8))
            out.append(big.empty if block is None else block[(y % 8) * 8 + x % 8])
    return out


def page_ring(rows, width, pnd, left, top, chsz):
    """What a game's copy loop puts into one plane of one page (64 x 64
    entries, 32 x 32 of 2 x 2 characters) as it scrolls to (left, top) in
    characters: entry (x mod N, y mod N) of the page for every place (x, y)
    of the window, taken from the map of rows (a list of entries, each a
    tuple of pnd words, row by row, width a row). The page's words."""
    n = 64 if chsz == 0 else 32
    page = [(0,) * pnd] * (n * n)
    for y in range(top, top + n):
        for x in range(left, left + n):
            if 0 <= y < len(rows) // width and 0 <= x < width:
                page[(y % n) * n + x % n] = rows[y * width + x]
    return [w for entry in page for w in entry]


class Rows(LevelCase):
    def test_a_map_of_rows(self):
        """--map=rows: the entries row by row at the image's own size, as
        many bytes as the header's MAP_BYTES, no page or plane field; a game
        copies the window it shows into a page as it scrolls (page_ring): at
        each scroll position the page, drawn through the model, shows that
        window of the image, for 1-word and 2-word data."""
        pic = tile_grid("4bit", 1, [[(t % 6, t % 2, (t // 3) % 2) for t in range(300)] for _ in range(3)],
                        seed=95, groups=[colour_pool(15, 95)])
        self.png("level.png", pic)
        for pnd in (1, 2):
            label = "pnd %d" % pnd
            self.ok("-l", "cells", "-f", "4bit", "--pnd=%d" % pnd, "--map=rows", "-H", "-o", "level.bin", "level.png",
                    label=label)
            h = self.headers([("level.h", "LEVEL")], CELL_FIELDS + ["MAP_BYTES"])[0]
            self.assertEqual((h["MAP_WIDTH"], h["MAP_HEIGHT"]), (300, 3), label)
            self.assertIsNone(h["PAGE_BYTES"], label)
            self.assertIsNone(h["PLANES"], label)
            self.assertIsNone(h["VDP2_PLSZ"], label)
            data, rows_data, pal = self.read("level.bin"), self.read("level.map"), self.read("level.pal")
            self.assertEqual(len(rows_data), h["MAP_BYTES"], label)
            self.assertEqual(len(rows_data), 300 * 3 * 2 * pnd, label)
            words = struct.unpack(">%dH" % (len(rows_data) // 2), rows_data)
            entries = [tuple(words[i:i + pnd]) for i in range(0, len(words), pnd)]
            for left in (0, 1, 64, 235, 236):
                page = page_ring(entries, 300, pnd, left, 0, 0)
                machine = vdp2.Vdp2()
                machine.load_vram(h["CHAR_BASE"], data)
                machine.load_cram(h["PALETTE_BASE"] * 16, pal)
                screen = vdp2.CellScreen(machine, h["VDP2_CHCN"], h["VDP2_CHSZ"], 0, h["VDP2_PNCN"], page, 1)
                n = 64 * 8
                got = screen.draw(n, 24)
                for y in range(24):
                    for x in range(n):
                        sx = left * 8 + x
                        want = colour_at(pic, sx, y) if sx < pic.width else None
                        at = got[y][(sx % n)]
                        self.assertEqual(at, want, "%s, scrolled to %d: dot %d,%d" % (label, left, sx, y))


class MapMessages(LevelCase):
    def test_a_map_that_does_not_parse(self):
        """A Tiled map whose XML does not parse: the message names the
        fault's line and column in the file as it is, where the parser
        changes the bytes it has read before the fault (CR LF line ends, an
        attribute of two lines, an entity), alone and in a set of levels."""
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 '<map orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8"',
                 '     class="one',
                 'two &amp; three">',
                 ' <layer name="a" width="2" height="1">',
                 '  <data encoding="csv">1,2</data>',
                 '</map>']
        self.write("broken.tmx", "\r\n".join(lines).encode() + b"\r\n")
        self.write("good.tmx", "\n".join(lines[:2] + ['>', lines[4], '<data encoding="csv">0,0</data>', '</layer>',
                                                     '</map>']).encode())
        # The end tag that does not match: its name, past "</", on the last line.
        where = "broken.tmx:%d:3: the XML does not parse: an end tag does not match its start tag" % len(lines)
        for args in (["broken.tmx"], ["-o", "SET.bin", "good.tmx", "broken.tmx"]):
            line = self.failed(1, ["-l", "cells", "-f", "8bit"] + args, str(args))
            self.assertEqual(line, "quarvo-art: " + where, args)


if __name__ == "__main__":
    unittest.main()
