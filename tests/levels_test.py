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
import random
import re
import shutil
import struct
import sys
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cells_test  # noqa: E402  (the cell tests' runs, fixtures and the reference encoder)
import vdp2  # noqa: E402
from runs import tool  # noqa: E402
from cells_test import (CC, CELL_FIELDS, EOL, FEW, Opts, Picture, REPEATS_LAYOUT, CellsCase, check_cells,  # noqa: E402
                        colour_pool, expect_cells, format_groups, require_tool, snapshot, tile_grid)

SET_FIELDS = ["CHARACTERS", "CHARACTER_BYTES", "PALETTES", "PALETTE_ENTRIES", "CHAR_BASE", "PALETTE_BASE",
              "VDP2_CHCN", "VDP2_CHSZ", "VDP2_PNCN", "MAPS"]
MAP_FIELDS = ["WIDTH", "HEIGHT", "MAP_WIDTH", "MAP_HEIGHT", "PAGE_BYTES", "PLANES", "PLANE_BYTES", "MAP_BYTES",
              "VDP2_PLSZ", "ORIGIN_X", "ORIGIN_Y"]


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

    def test_many_files_replaced(self):
        """A set of twelve inputs with previews writes 26 files; run again over
        them (each old file kept until the new set is in place), every file is
        replaced by the new run's, none left under a temporary name. (Under
        the sanitizers: the names a signal handler reads grow past their
        first table without losing it.)"""
        pics = self.levels("8bit", 1, seed=93)
        names = ["lv%02d" % i for i in range(12)]
        for i, n in enumerate(names):
            self.png(n + ".png", pics[i % 3])
        args = ["-l", "cells", "-f", "8bit", "-p", "look.png", "-o", "SET.bin"] + [n + ".png" for n in names]
        self.ok(*args)
        first = snapshot(self.dir)
        self.assertEqual(len([f for f in first if f.startswith(("SET", "look"))]), 26)
        for f in first:
            if f.startswith(("SET", "look")):
                self.write(f, b"old")
        self.ok(*args, label="again")
        self.assertEqual(snapshot(self.dir), first, "every file replaced by the new run's, nothing else left")

    def test_a_colour_the_palette_lacks(self):
        """A colour that the palette given lacks is named in the input that
        has it, at its place there, on any row of it (its top row, where
        the set's picture passes from one input to the next, included);
        nothing written."""
        Image.new("RGB", (16, 8), (248, 0, 0)).save(self.path("a.png"))
        self.write("p.gpl", b"GIMP Palette\n0 0 0\n248 0 0\n")
        for x, y in ((0, 0), (3, 9)):
            im = Image.new("RGB", (8, 16), (248, 0, 0))
            im.putpixel((x, y), (0, 0, 248))
            im.save(self.path("b.png"))
            args = ["-l", "cells", "-f", "4bit", "--palette=p.gpl", "-o", "S.bin", "a.png", "b.png"]
            self.assertEqual(self.failed(1, args, str((x, y))),
                             "quarvo-art: b.png: the pixel at (%d, %d), #0000F8 (Saturn colour 0xFC00), has a colour "
                             "that the palette p.gpl lacks: give --reduce to take the nearest entry" % (x, y))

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


class Rows(LevelCase):
    def test_video_memory(self):
        """What VDP2's video memory must hold is the characters and the maps of
        pages: a map of rows stays in work RAM. A level of few characters and a
        map of rows of 2 MiB is no warning, -v counting the characters' bytes
        alone; characters within 512 KiB with a map of pages past it are
        warned about, with a map of rows not."""
        Image.new("RGB", (4096, 1024), (200, 40, 40)).save(self.path("wide.png"))
        r = self.ok("-l", "cells", "-f", "4bit", "--pnd=2", "--map=rows", "-v", "wide.png", warnings=True)
        # Character 0 and the one red character, 32 bytes each.
        self.assertEqual(r.lines(), ["quarvo-art: wide.png: 4096 x 1024 pixels, padded to 4096 x 1024; 65536 "
                                     "characters of 8 x 8 covered, 2 stored with character 0 (65535 exact and 0 "
                                     "mirrored repeats removed); 1 colour; 4bit, a palette of its own colours (not a "
                                     "palette PNG), 1 palette; a map of 512 x 128 in rows; 64 bytes of VRAM"])
        # 16,256 characters of their own and character 0, 520,224 bytes: within
        # 512 KiB alone, past it with a map of pages (its bytes as the header
        # gives them), not with a map of rows.
        rng = random.Random(7)
        noise = Image.new("P", (1024, 1016))
        noise.putpalette([c for i in range(15) for c in (i * 16, 255 - i * 16, i * 8)])
        noise.putdata([rng.randrange(15) for _ in range(1024 * 1016)])
        noise.save(self.path("noise.png"))
        r = self.ok("-l", "cells", "-f", "4bit", "--pnd=2", "--no-flip", "-H", "noise.png", warnings=True)
        map_bytes = int(re.search(rb"#define NOISE_MAP_BYTES (\d+)", self.read("noise.h")).group(1))
        self.assertEqual(r.lines(), ["quarvo-art: noise.png: warning: its characters and map are %d bytes, more than "
                                     "VDP2's 512 KiB of video memory" % (16257 * 32 + map_bytes)])
        self.ok("-l", "cells", "-f", "4bit", "--pnd=2", "--no-flip", "--map=rows", "noise.png")

    def test_a_map_of_rows(self):
        """--map=rows: the entries row by row at the image's own size, as
        many bytes as the header's MAP_BYTES, no page or plane field; a game
        copies the window it shows into a page as it scrolls (vdp2.page_ring): at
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
                page = vdp2.page_ring(entries, 300, pnd, left, 0, 0)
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


FLIP_H, FLIP_D = 0x80000000, 0x20000000  # a gid's flags: horizontal, diagonal


class Tiled(LevelCase):
    def level(self, tile, layers, seed):
        """level.tmx (CSV data): one row of as many tiles as the layers give,
        of tile = (width, height) dots, from a tile set of two (tiles.png,
        opaque dots, no margin); a tile layer of each (name, gids)."""
        width, height = tile
        rng = random.Random(seed)
        sheet = Picture(2 * width, height)
        for y in range(0, height, 8):
            for x in range(0, 2 * width, 8):
                sheet.put(x, y, 8, [(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255)
                                    for _ in range(64)])
        self.png("tiles.png", sheet)
        across = len(layers[0][1])
        text = ['<?xml version="1.0" encoding="UTF-8"?>',
                '<map version="1.10" orientation="orthogonal" renderorder="right-down" width="%d" height="1" '
                'tilewidth="%d" tileheight="%d" infinite="0">' % (across, width, height),
                ' <tileset firstgid="1" name="two" tilewidth="%d" tileheight="%d" tilecount="2" columns="2">'
                % (width, height),
                '  <image source="tiles.png" width="%d" height="%d"/>' % (2 * width, height), ' </tileset>']
        for number, (name, gids) in enumerate(layers, 1):
            text += [' <layer id="%d" name="%s" width="%d" height="1">' % (number, name, across),
                     '  <data encoding="csv">%s</data>' % ",".join(map(str, gids)), ' </layer>']
        self.write("level.tmx", "\n".join(text + ["</map>", ""]).encode())

    def test_diagonal_flips(self):
        """A diagonal flip turns a tile, its width and height swapped: a tile
        that is not square, turned, does not fit its place (and its pixels
        would be read from past its own rows), so a layer written that turns
        one is refused in one line naming the first such tile, nothing
        written; square tiles turn, and a layer not written (--layer) may
        turn any."""
        for label, tile, layers, options, line in (
                ("32 x 16 turned", (32, 16), [("Ground", [1, 2 | FLIP_D, 1 | FLIP_D])], [],
                 "level.tmx layer 'Ground': the tile at 1, 0 is flipped diagonally: a tile of 32 x 16 pixels "
                 "turned is 16 x 32, which its place cannot hold (only square tiles turn in place)"),
                ("16 x 32 turned in the second layer", (16, 32),
                 [("Ground", [1, 2, 1]), ("Over", [0, 0, 1 | FLIP_D | FLIP_H])], [],
                 "level.tmx layer 'Over': the tile at 2, 0 is flipped diagonally: a tile of 16 x 32 pixels "
                 "turned is 32 x 16, which its place cannot hold (only square tiles turn in place)"),
                ("32 x 16 turned in a layer not written", (32, 16),
                 [("Ground", [1, 2, 1]), ("Over", [2 | FLIP_D, 0, 0])], ["--layer=Ground"], None),
                ("16 x 16 turned", (16, 16), [("Ground", [1, 2 | FLIP_D, 1 | FLIP_D | FLIP_H])], [], None)):
            for f in os.listdir(self.dir):
                if f.startswith("SET"):
                    os.remove(self.path(f))
            self.level(tile, layers, seed=len(label))
            args = ["-l", "cells", "-f", "rgb", *options, "-o", "SET.bin", "level.tmx"]
            if line is None:
                self.ok(*args, label=label)
                self.assertTrue(os.path.exists(self.path("SET-Ground.map")), label)
            else:
                self.assertEqual(self.failed(1, args, label), "quarvo-art: " + line, label)

    def test_tiles_in_the_order_the_layers_show_them(self):
        """The tiles are stored in the order the layers first show them, the
        layers in order and each row by row: so are their characters, after
        character 0, in RGB each pixel's colour as a word."""
        def colour(t, x, y):
            return (32 * x, 32 * y, 80 * t)
        sheet = Image.new("RGB", (24, 8))
        for t in range(3):
            for y in range(8):
                for x in range(8):
                    sheet.putpixel((8 * t + x, y), colour(t, x, y))
        sheet.save(self.path("tiles.png"))
        text = ['<?xml version="1.0" encoding="UTF-8"?>',
                '<map version="1.10" orientation="orthogonal" width="2" height="2" tilewidth="8" tileheight="8" '
                'infinite="0">',
                ' <tileset firstgid="1" name="three" tilewidth="8" tileheight="8" tilecount="3" columns="3">',
                '  <image source="tiles.png" width="24" height="8"/>', ' </tileset>',
                ' <layer id="1" name="Ground" width="2" height="2"><data encoding="csv">0,3,2,0</data></layer>',
                ' <layer id="2" name="Over" width="2" height="2"><data encoding="csv">1,0,3,2</data></layer>',
                '</map>', '']
        self.write("level.tmx", "\n".join(text).encode())
        self.ok("-l", "cells", "-f", "rgb", "-o", "SET.bin", "level.tmx")
        words = [0] * 64
        for t in (2, 1, 0):  # gids 3, 2, 1
            for y in range(8):
                for x in range(8):
                    r, g, b = colour(t, x, y)
                    words.append(0x8000 | r >> 3 | g >> 3 << 5 | b >> 3 << 10)
        self.assertEqual(self.read("SET.bin"), struct.pack(">%dH" % len(words), *words))

    def test_a_layer_of_no_tile(self):
        """A layer of a map that is not infinite but is 0 tiles wide (or
        high) is taken as an infinite map's layer of no chunk: a blank map
        of its level's box, not a map of no column."""
        Image.new("RGB", (8, 8), (248, 0, 0)).save(self.path("t.png"))
        for width, height in ((0, 3), (3, 0)):
            text = ['<?xml version="1.0" encoding="UTF-8"?>',
                    '<map version="1.10" orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8" '
                    'infinite="0">',
                    ' <tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="1" columns="1">',
                    '  <image source="t.png" width="8" height="8"/>', ' </tileset>',
                    ' <layer id="1" name="Ground" width="2" height="1"><data encoding="csv">1,1</data></layer>',
                    ' <layer id="2" name="Thin" width="%d" height="%d"><data encoding="csv"></data></layer>'
                    % (width, height), '</map>', '']
            self.write("level.tmx", "\n".join(text).encode())
            self.ok("-l", "cells", "-f", "rgb", "-H", "-o", "SET.bin", "level.tmx")
            _, maps = self.set_header("SET", ["Thin"])
            self.assertEqual([maps[0][f] for f in ("WIDTH", "HEIGHT", "MAP_WIDTH", "MAP_HEIGHT")], [16, 8, 2, 1],
                             (width, height))

    def map_text(self, sets, layers, infinite=False, across=2):
        """A TMX map of 8 x 8 tiles: the tile sets' and layers' XML given."""
        return "\n".join(['<?xml version="1.0" encoding="UTF-8"?>',
                          '<map version="1.10" orientation="orthogonal" width="%d" height="1" tilewidth="8" '
                          'tileheight="8" infinite="%d">' % (across, infinite)] + sets + layers + ["</map>", ""])

    def test_sizes_that_do_not_fit(self):
        """Maps whose numbers pass what the sizes can hold refused, one line
        each, nothing written (each read past an image, wrote wrong bytes
        with exit 0, or took memory without end): tile sets whose gids
        overlap (one first gid twice, or a set reaching into the next);
        spacing and columns whose image would be wider than 2^64 pixels;
        a layer of more characters a side than a map holds; a layer of no
        chunk whose level's box, between chunks far apart, is larger than a
        layer may be. A collection of no tile with --all-tiles is none."""
        Image.new("RGB", (8, 8), (248, 0, 0)).save(self.path("a.png"))
        Image.new("RGB", (8, 16), (0, 248, 0)).save(self.path("b.png"))
        Image.new("RGB", (8, 80), (0, 0, 248)).save(self.path("c.png"))

        def tile_set(name, first, count, image, height, extra=""):
            return ['<tileset firstgid="%d" name="%s" tilewidth="8" tileheight="8" tilecount="%d" columns="1"%s>'
                    % (first, name, count, extra), '<image source="%s" width="8" height="%d"/>' % (image, height),
                    '</tileset>']

        def layer(name, gids, width=None):
            return ['<layer id="1" name="%s" width="%d" height="1"><data encoding="csv">%s</data></layer>'
                    % (name, width or len(gids), ",".join(map(str, gids)))]

        def chunk(x, y, gid):
            return '<chunk x="%d" y="%d" width="1" height="1">%d</chunk>' % (x, y, gid)

        far = ['<layer id="%d" name="%s" width="1" height="1"><data encoding="csv">%s</data></layer>'
               % (i, n, c) for i, (n, c) in enumerate((("A", chunk(-2147483648, -2147483648, 1)),
                                                      ("B", chunk(2147483646, 2147483646, 1)), ("C", "")), 1)]
        cases = [  # label, map text, options, the line after "quarvo-art: " (None: it is made)
            ("one first gid twice", self.map_text(tile_set("A", 1, 1, "a.png", 8) + tile_set("B", 1, 2, "b.png", 16),
                                                   layer("G", [1, 2])), [],
             "level.tmx: tile sets 'A' (gids 1 to 1) and 'B' (from gid 1) overlap: each gid must be one set's tile"),
            ("a set reaching into the next", self.map_text(tile_set("C", 1, 10, "c.png", 80) +
                                                           tile_set("B", 5, 2, "b.png", 16), layer("G", [1, 2])),
             ["--all-tiles"],
             "level.tmx: tile sets 'C' (gids 1 to 10) and 'B' (from gid 5) overlap: each gid must be one set's tile"),
            ("spacing past 2^64", self.map_text(
                ['<tileset firstgid="1" name="W" tilewidth="8" tileheight="8" tilecount="2" columns="4294967295" '
                 'spacing="4294967290">', '<image source="a.png" width="8" height="8"/>', '</tileset>'],
                layer("G", [1, 2])), [],
             "a.png: an image of 8 x 8 pixels does not hold the 2 tiles of tile set 'W'"),
            ("a layer of 65,536 characters", self.map_text(tile_set("A", 1, 1, "a.png", 8),
                                                           layer("G", [1] * 65536), across=65536), [],
             "level.tmx layer 'G': 65536 x 1 tiles, 65536 x 1 characters: a map holds at most 65535 x 65535 "
             "characters"),
            ("chunks far apart", self.map_text(tile_set("A", 1, 1, "a.png", 8), far, infinite=True), ["--layer=A"],
             "level.tmx: layer 'C' has no tile, and its level's box (that of every layer's chunks) is larger than "
             "the 16777216 tiles a layer may have"),
            ("a collection of no tile", self.map_text(tile_set("A", 1, 1, "a.png", 8) +
                                                      ['<tileset firstgid="2" name="E" tilewidth="8" tileheight="8" '
                                                       'tilecount="3" columns="0"></tileset>'], layer("G", [1, 1])),
             ["--all-tiles"], None),
        ]
        for label, text, options, line in cases:
            with self.subTest(label):
                self.write("level.tmx", text.encode())
                args = ["-l", "cells", "-f", "rgb", *options, "-o", "SET.bin", "level.tmx"]
                if line is None:
                    self.ok(*args, label=label)
                    for f in os.listdir(self.dir):
                        if f.startswith("SET"):
                            os.remove(self.path(f))
                else:
                    self.assertEqual(self.failed(1, args, label), "quarvo-art: " + line, label)

    def test_an_animated_tile_shown_only_turned(self):
        """An animated tile that the layers show only turned (or, without
        flip bits, only mirrored) is stored as its set draws it, with its
        frames, so that the animations hold it and the game can cycle it
        from the tile table."""
        Image.new("RGB", (24, 8)).save(self.path("t.png"))
        im = Image.open(self.path("t.png"))
        for x in range(24):
            for y in range(8):
                im.putpixel((x, y), ((x * 37 + y * 11) % 256, (x // 8) * 100, (x * y) % 256))
        im.save(self.path("t.png"))
        sets = ['<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="3" columns="3">',
                '<image source="t.png" width="24" height="8"/>',
                '<tile id="0"><animation><frame tileid="1" duration="100"/><frame tileid="2" duration="50"/>'
                '</animation></tile>', '</tileset>']
        for label, gid, options in (("turned", 1 | FLIP_D, []), ("turned and mirrored", 1 | FLIP_D | FLIP_H, []),
                                    ("mirrored without flip bits", 1 | FLIP_H, ["--no-flip"])):
            self.write("level.tmx", self.map_text(sets, ['<layer id="1" name="G" width="2" height="1">'
                                                          '<data encoding="csv">%d,0</data></layer>' % gid]).encode())
            self.ok("-l", "cells", "-f", "rgb", *options, "-o", "SET.bin", "level.tmx", label=label)
            # One animated tile, tile 0: 2 frames, tile 1 for 100 ms, tile 2 for 50.
            self.assertEqual(struct.unpack(">7H", self.read("SET.anim")), (1, 0, 2, 1, 100, 2, 50), label)

    def test_a_collections_id_given_twice(self):
        """A collection that gives one id two images draws the tile with
        the last one given, which takes the first's place."""
        Image.new("RGB", (8, 8), (248, 0, 0)).save(self.path("first.png"))
        Image.new("RGB", (8, 8), (0, 248, 0)).save(self.path("last.png"))
        text = ['<?xml version="1.0" encoding="UTF-8"?>',
                '<map version="1.10" orientation="orthogonal" width="1" height="1" tilewidth="8" tileheight="8" '
                'infinite="0">',
                ' <tileset firstgid="1" name="c" tilewidth="8" tileheight="8" tilecount="1" columns="0">',
                '  <tile id="0"><image width="8" height="8" source="first.png"/></tile>',
                '  <tile id="0"><image width="8" height="8" source="last.png"/></tile>', ' </tileset>',
                ' <layer id="1" name="Ground" width="1" height="1"><data encoding="csv">1</data></layer>',
                '</map>', '']
        self.write("level.tmx", "\n".join(text).encode())
        self.ok("-l", "cells", "-f", "rgb", "-o", "SET.bin", "level.tmx")
        self.assertEqual(self.read("SET.bin"), struct.pack(">128H", *([0] * 64 + [0x8000 | 31 << 5] * 64)))

    def test_a_colour_the_palette_lacks(self):
        """A colour of a tile that the palette given lacks is named by the
        tile, as the tile table numbers it (gid - 1), whichever layer shows
        it first; nothing written."""
        sheet = Image.new("RGB", (24, 8), (248, 0, 0))
        sheet.paste((0, 0, 248), (16, 0, 24, 8))
        sheet.save(self.path("tiles.png"))
        self.write("p.gpl", b"GIMP Palette\n0 0 0\n248 0 0\n")
        text = ['<?xml version="1.0" encoding="UTF-8"?>',
                '<map version="1.10" orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8" '
                'infinite="0">',
                ' <tileset firstgid="1" name="three" tilewidth="8" tileheight="8" tilecount="3" columns="3">',
                '  <image source="tiles.png" width="24" height="8"/>', ' </tileset>',
                ' <layer id="1" name="Ground" width="2" height="1"><data encoding="csv">1,2</data></layer>',
                ' <layer id="2" name="Over" width="2" height="1"><data encoding="csv">0,3</data></layer>',
                '</map>', '']
        self.write("level.tmx", "\n".join(text).encode())
        self.assertEqual(self.failed(1, ["-l", "cells", "-f", "4bit", "--palette=p.gpl", "-o", "SET.bin",
                                         "level.tmx"]),
                         "quarvo-art: level.tmx: tile 2 has a colour (Saturn colour 0xFC00) that the palette p.gpl "
                         "lacks: give --reduce to take the nearest entry")


# --- Dependency files (--deps) --------------------------------------------------------

TSX_ONE_IMAGE = """<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" name="ground" tilewidth="8" tileheight="8" tilecount="2" columns="2">
 <image source="{image}" width="16" height="8"/>{animation}
</tileset>
"""
TSX_COLLECTION = """<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" name="props" tilewidth="8" tileheight="8" tilecount="2" columns="0">
 <tile id="0"><image width="8" height="8" source="{a}"/></tile>
 <tile id="1"><image width="8" height="8" source="{b}"/></tile>
</tileset>
"""
TMX = """<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="2" height="2" tilewidth="8" tileheight="8" infinite="0">
{tilesets}
 <layer id="1" name="Ground" width="2" height="2"><data encoding="csv">1,2,2,1</data></layer>
 <layer id="2" name="Over" width="2" height="2"><data encoding="csv">0,{over},0,0</data></layer>
</map>
"""
ANIMATION = '\n <tile id="1"><animation><frame tileid="1" duration="100"/><frame tileid="0" duration="50"/></animation></tile>'
WINDOWS = EOL == b"\r\n"
# The colours of the pictures of these tests: the images' and the tiles'.
HERO_COLOURS = [(248, 0, 0), (0, 248, 0), (0, 0, 248), (248, 248, 0)]
TILE_COLOURS = [(255, 0, 0), (0, 0, 255), (0, 255, 0)]


def make_escaped(name):
    """A name as a rule of GNU Make reads it: a blank after a backslash, the
    backslashes before it doubled; # after a backslash; $ as $$."""
    out, slashes = "", 0
    for c in name:
        if c == "\\":
            slashes += 1
            out += c
            continue
        if c == " ":
            out += "\\" * (slashes + 1)
        elif c == "#":
            out += "\\"
        elif c == "$":
            out += "$"
        slashes = 0
        out += c
    return out


def rule_text(targets, prerequisites, inputs):
    """The dependency file a run must write: one rule of the targets and the
    prerequisites, its lines of at most 79 columns (the " \\" that continues
    one included), each after the first begun with a blank, then an empty
    rule for each prerequisite that is not an input."""
    words = [make_escaped(t) for t in targets]
    words[-1] += ":"
    words += [make_escaped(p) for p in prerequisites]
    lines = [words[0]]
    for w in words[1:]:
        if len(lines[-1]) + 1 + len(w) + 2 > 79:
            lines.append(" " + w)
        else:
            lines[-1] += " " + w
    text = " \\\n".join(lines) + "\n"
    text += "".join(make_escaped(p) + ":\n" for p in prerequisites if p not in inputs)
    return text.replace("\n", EOL.decode())


class Dependencies(LevelCase):
    """--deps=FILE: a rule of Make, as a compiler's -MD -MP writes one, whose
    targets are every file the run writes and whose prerequisites are what
    it reads, written and placed with the outputs."""

    def tiles(self, name, colours):
        """A PNG of two 8 x 8 tiles side by side, of the colours given."""
        im = Image.new("RGBA", (16, 8))
        for x in range(16):
            for y in range(8):
                im.putpixel((x, y), colours[(x // 8 + (x + y) % 2) % len(colours)] + (255,))
        Path(self.path(name)).parent.mkdir(parents=True, exist_ok=True)
        im.save(self.path(name))

    def tile(self, name, colour):
        Path(self.path(name)).parent.mkdir(parents=True, exist_ok=True)
        Image.new("RGBA", (8, 8), colour + (255,)).save(self.path(name))

    def level(self, tmx="level.tmx", tsx="sets/ground.tsx", image="ground.png", animated=False, over=2,
              props=None):
        """A map whose tile set of one image is the external tsx (its image
        relative to it), with the collection props (a tsx of two images)
        after it where given."""
        self.tiles(os.path.join(os.path.dirname(tsx), image), TILE_COLOURS)
        self.write(tsx, TSX_ONE_IMAGE.format(image=image.replace("\t", "&#9;"), animation=ANIMATION if animated else "").encode())
        # (A tab in an attribute is a blank to XML, but for a reference.)
        sets = ' <tileset firstgid="1" source="%s"/>' % os.path.relpath(tsx, os.path.dirname(tmx) or ".").replace(
            "\t", "&#9;")
        if props:
            self.tile(os.path.join(os.path.dirname(props), "img/a.png"), (255, 255, 0))
            self.tile(os.path.join(os.path.dirname(props), "img/b.png"), (0, 255, 255))
            self.write(props, TSX_COLLECTION.format(a="img/a.png", b="img/b.png").encode())
            sets += '\n <tileset firstgid="3" source="%s"/>' % os.path.relpath(props, os.path.dirname(tmx) or ".")
        self.write(tmx, TMX.format(tilesets=sets, over=over).encode())

    def assert_rule(self, name, targets, prerequisites, inputs, label):
        self.assertEqual(self.read(name).decode(), rule_text(targets, prerequisites, inputs), label)

    def test_the_rule_of_each_kind_of_run(self):
        """Every layout's run: the main output first, then the form's other
        files (the header, the maps, the palette, the tile table, the
        animations) and the previews; the inputs, the files a Tiled map
        names (its external tile sets, their images; each once, though two
        levels name them), the palette file; an empty rule for each of
        those but the inputs. The files of the rule are those the run
        wrote."""
        hero = Image.new("RGB", (12, 10))
        hero.putdata([HERO_COLOURS[(x + y) % 4] for y in range(10) for x in range(12)])
        hero.save(self.path("hero.png"))
        hero.save(self.path("other.png"))
        self.write("hero.gpl", ("GIMP Palette\n0 0 0\n" + "".join("%d %d %d\n" % c for c in HERO_COLOURS + TILE_COLOURS))
                   .encode())
        self.level(props="sets/props.tsx")
        self.level(tmx="town.tmx", over=3, props="sets/props.tsx")
        self.level(tmx="anim.tmx", tsx="sets/anim.tsx", image="anim.png", animated=True)
        props = ["sets/props.tsx", "sets/img/a.png", "sets/img/b.png"]
        cases = [  # label, args, targets, prerequisites
            ("a sprite, its header, palette and preview",
             ["-f", "4bit", "-H", "-o", "out/hero.bin", "-p", "out/look.png", "--palette=hero.gpl", "hero.png"],
             ["out/hero.bin", "out/hero.h", "out/hero.pal", "out/look.png"], ["hero.png", "hero.gpl"]),
            ("cells of one image, in C",
             ["-l", "cells", "-f", "8bit", "-e", "c", "-H", "-o", "out/bg.c", "hero.png"],
             ["out/bg.c", "out/bg.h"], ["hero.png"]),
            ("a bitmap", ["-l", "bitmap", "-f", "8bit", "-o", "out/bm.bin", "hero.png"],
             ["out/bm.bin", "out/bm.pal"], ["hero.png"]),
            ("a set of images and their previews",
             ["-l", "cells", "-f", "4bit", "-o", "out/set.bin", "-p", "out/set.png", "hero.png", "other.png"],
             ["out/set.bin", "out/set-hero.map", "out/set-other.map", "out/set.pal", "out/set-hero.png",
              "out/set-other.png"], ["hero.png", "other.png"]),
            ("a palette for a set", ["--make-palette", "-f", "4bit", "-o", "out/shared.pal", "hero.png", "other.png"],
             ["out/shared.pal"], ["hero.png", "other.png"]),
            ("a level of an external tile set and a collection, two layers",
             ["-l", "cells", "-f", "4bit", "-H", "-o", "out/level.bin", "level.tmx"],
             ["out/level.bin", "out/level.h", "out/level-Ground.map", "out/level-Over.map", "out/level.pal",
              "out/level.tiles"], ["level.tmx", "sets/ground.tsx", "sets/ground.png"] + props),
            ("a layer of a level with animations, the palette given",
             ["-l", "cells", "-f", "4bit", "--layer=Over", "-o", "out/anim.bin", "--palette=hero.gpl", "anim.tmx"],
             ["out/anim.bin", "out/anim-Over.map", "out/anim.pal", "out/anim.tiles", "out/anim.anim"],
             ["anim.tmx", "sets/anim.tsx", "sets/anim.png", "hero.gpl"]),
            ("two levels of one tile set",
             ["-l", "cells", "-f", "4bit", "-o", "out/two.bin", "--layer=Ground", "level.tmx", "town.tmx"],
             ["out/two.bin", "out/two-level_Ground.map", "out/two-town_Ground.map", "out/two.pal",
              "out/two.tiles"], ["level.tmx", "town.tmx", "sets/ground.tsx", "sets/ground.png"] + props),
        ]
        os.makedirs(self.path("out"))
        for label, args, targets, prerequisites in cases:
            with self.subTest(label):
                shutil.rmtree(self.path("out"))
                os.makedirs(self.path("out"))
                self.ok("--deps=out/rule.d", *args, label=label)
                self.assert_rule("out/rule.d", targets, prerequisites, [a for a in args if a in prerequisites
                                 and not a.endswith(".gpl")], label)
                self.assertEqual(sorted(os.listdir(self.path("out"))),
                                 sorted([os.path.basename(t) for t in targets] + ["rule.d"]), label)
        # The text itself, once, for the level: two lines and the empty rules.
        shutil.rmtree(self.path("out"))
        os.makedirs(self.path("out"))
        self.ok("-l", "cells", "-f", "4bit", "-H", "-o", "out/level.bin", "--deps", "out/level.d", "level.tmx")
        self.assertEqual(self.read("out/level.d").decode().replace(EOL.decode(), "\n"),
                         "out/level.bin out/level.h out/level-Ground.map out/level-Over.map \\\n"
                         " out/level.pal out/level.tiles: level.tmx sets/ground.tsx sets/ground.png \\\n"
                         " sets/props.tsx sets/img/a.png sets/img/b.png\n"
                         "sets/ground.tsx:\nsets/ground.png:\nsets/props.tsx:\nsets/img/a.png:\nsets/img/b.png:\n")
        self.assert_eol("out/level.d", "the level's rule")


    def test_names_as_make_reads_them(self):
        """Blanks, # and $ escaped as Make reads them (and on POSIX a tab and
        backslashes before a blank), and lines continued within 79 columns
        however long the names; GNU Make reading the rule finds the targets
        up to date, out of date once any prerequisite is newer, and a tile
        set that is gone no stop of the build (its empty rule)."""
        names = ["sp ace", "h#sh", "d$llar"] + ([] if WINDOWS else ["b\\ lank", "b\\\\  two"])
        for name in names:
            self.level(tmx="%s.tmx" % name, tsx="%s/%s.tsx" % (name, name), image="%s.png" % name)
        long = ["a_long_map_name_that_takes_a_line_of_its_own_" * 2 + "%d.tmx" % i for i in range(2)]
        for tmx in long:
            self.level(tmx=tmx, tsx="sets/ground.tsx")
        cases = [("%s.tmx" % n, "%s-out.bin" % n, ["%s/%s.tsx" % (n, n), "%s/%s.png" % (n, n)]) for n in names]
        for tmx, out, files in cases + [(long[0], "x" * 90 + ".bin", ["sets/ground.tsx", "sets/ground.png"])]:
            stem = out[:-4]
            with self.subTest(tmx):
                self.ok("-l", "cells", "--layer=Over", "-o", out, "--deps=rule.d", tmx, label=tmx)
                self.assert_rule("rule.d", [out, stem + "-Over.map", stem + ".tiles"], [tmx] + files, [tmx], tmx)
                for line in self.read("rule.d").decode().splitlines():
                    self.assertTrue(len(line) <= 79 or " " not in line.strip(" \\"), "%s: %r" % (tmx, line))
        with self.subTest("two long names"):
            self.ok("-l", "cells", "--layer=Ground", "-o", "two.bin", "--deps=two.d", *long, label="two long names")
            self.assert_rule("two.d", ["two.bin", "two-%s_Ground.map" % long[0][:-4],
                                       "two-%s_Ground.map" % long[1][:-4], "two.tiles"],
                             long + ["sets/ground.tsx", "sets/ground.png"], long, "two long names")
        # A line of 79 columns and one of 80, " \\" included: outputs of
        # 69 and 70 characters, the last to fit and the first to move the
        # input to a line of its own.
        self.png("in.png", Picture(8, 8))
        for n in (65, 66):
            out = "o" * n + ".bin"
            with self.subTest(out):
                self.ok("-f", "rgb", "-o", out, "--deps=rule.d", "in.png", label=out)
                self.assert_rule("rule.d", [out], ["in.png"], ["in.png"], out)
                self.assertEqual(len(self.read("rule.d").splitlines()), 1 if n == 65 else 2, out)
                os.remove(self.path(out))
        # The dependency file's own name is no name of its rule.
        self.ok("-f", "rgb", "-o", "odd.bin", "--deps=50%:.d", "in.png", label="50%:.d")
        self.assert_rule("50%:.d", ["odd.bin"], ["in.png"], ["in.png"], "50%:.d")
        if WINDOWS:
            return
        make = shutil.which("make")
        require_tool(self, make, "GNU Make")
        self.write("Makefile", b"include rule.d\n%.bin:\n\t@echo remade $@\n")
        for tmx, out, files in cases:
            with self.subTest("make, " + tmx):
                self.ok("-l", "cells", "--layer=Over", "-o", out, "--deps=rule.d", tmx, label=tmx)
                old = os.stat(self.path(out)).st_mtime - 100
                for f in os.listdir(self.dir):
                    if f.startswith(out[:-4]):
                        os.utime(self.path(f), (old, old))
                for prerequisite in [tmx] + files:
                    os.utime(self.path(prerequisite), (old - 10, old - 10))
                self.assertEqual(tool([make, "-q"], self.dir)[0], 0, tmx + ": up to date")
                for prerequisite in [tmx] + files:
                    os.utime(self.path(prerequisite), None)
                    self.assertEqual(tool([make, "-q"], self.dir)[0], 1, "%s: %s is newer" % (tmx, prerequisite))
                    os.utime(self.path(prerequisite), (old - 10, old - 10))
                os.rename(self.path(files[0]), self.path("gone"))
                self.assertEqual(tool([make, "-q"], self.dir)[0], 1, tmx + ": its tile set is gone")
                os.rename(self.path("gone"), self.path(files[0]))

    def test_runs_refused(self):
        """A dependency file on standard output, or with the data there, is a
        wrong command line; one that is an input, an output, the palette, a
        tile set or one of its images is refused as another output would
        be; on POSIX, a name that no rule of Make can hold (a line feed, a
        carriage return, a backslash at its end) is refused, before
        anything is written."""
        self.level()
        Image.new("RGB", (8, 8), (248, 0, 0)).save(self.path("hero.png"))
        self.write("p.gpl", b"GIMP Palette\n0 0 0\n248 0 0\n")
        self.write("level.d", b"old rule\n")
        usage = [
            (["-o", "-", "--deps=x.d", "hero.png"],
             "quarvo-art: '--deps' writes a rule of Make whose targets are the files the run writes, and '-o -' "
             "writes the data to standard output, which no rule can name: give -o a file name"),
            (["--deps=-", "hero.png"],
             "quarvo-art: '--deps=-': standard output takes the data alone: give the dependency file a name"),
            (["--deps", "-", "-l", "cells", "level.tmx"],
             "quarvo-art: '--deps=-': standard output takes the data alone: give the dependency file a name"),
            (["--deps=", "hero.png"], "quarvo-art: invalid argument '' for '--deps': give a file name"),
            (["hero.png", "--deps"], "quarvo-art: option '--deps' requires an argument"),
            (["--d=x.d", "hero.png"], "quarvo-art: option '--d=x.d' is ambiguous; possibilities: '--dither' '--deps'"),
        ]
        for args, line in usage:
            self.assertEqual(self.failed(2, args, str(args)), line, str(args))
        files = [  # the dependency file, the run, what the line says
            ("hero.png", ["hero.png"], "hero.png: this output is the input file, which it would replace"),
            ("hero.bin", ["hero.png"], "hero.bin: two of the outputs would be this one file"),
            ("p.gpl", ["-f", "4bit", "--palette=p.gpl", "hero.png"],
             "p.gpl: this output is the palette file, which it would replace"),
            ("level.tmx", ["-l", "cells", "level.tmx"], "level.tmx: this output is the input file, which it would replace"),
            ("sets/ground.tsx", ["-l", "cells", "level.tmx"],
             "sets/ground.tsx: this output is the input file, which it would replace"),
            ("sets/ground.png", ["-l", "cells", "-o", "lv.bin", "level.tmx"],
             "sets/ground.png: this output is the input file, which it would replace"),
        ]
        for deps, args, line in files:
            self.assertEqual(self.failed(1, ["--deps=" + deps] + args, deps), "quarvo-art: " + line, deps)
        if WINDOWS:
            # A drive's colon is the name's own, which Make on Windows reads
            # as such: an input named by its drive (Wine's Z: is /) is in
            # the rule as it was given.
            drive = "Z:" + self.path("hero.png").replace("\\", "/")
            self.ok("--deps=level.d", "-o", "ok.bin", drive, label=drive)
            rule = self.read("level.d").decode().replace("\\\r\n", "").replace("\r\n", "\n")
            self.assertEqual(rule.split("\n")[0].split(": ", 1)[1].split(), [drive], rule)
            return
        shutil.copy(self.path("hero.png"), self.path("he\nro.png"))
        shutil.copy(self.path("hero.png"), self.path("C:x.png"))
        os.makedirs(self.path("C:"))
        shutil.copy(self.path("hero.png"), self.path("C:/x.png"))
        self.level(tmx="colon.tmx", tsx="co:lon/ground.tsx")
        odd = [  # the name no rule can hold, the run
            ("he\nro.png", ["-o", "ok.bin", "he\nro.png"]),
            ("out\r.bin", ["-o", "out\r.bin", "hero.png"]),
            ("out\\", ["-o", "out\\", "-e", "c", "hero.png"]),
            ("look\\", ["-o", "ok.bin", "-p", "look\\", "hero.png"]),
            ("co:lon/ground.tsx", ["-l", "cells", "-o", "ok.bin", "colon.tmx"]),
            ("co:lon.bin", ["-o", "co:lon.bin", "hero.png"]),
            ("50%.bin", ["-o", "50%.bin", "hero.png"]),
            ("t\tab.bin", ["-o", "t\tab.bin", "hero.png"]),
            ("semi;colon.bin", ["-o", "semi;colon.bin", "hero.png"]),
            ("x=1.bin", ["-o", "x=1.bin", "hero.png"]),
            ("C:x.png", ["-o", "ok.bin", "C:x.png"]),
            # Not a drive but a folder "C:" here, whose colon Make takes for
            # the end of the targets (a drive's only on Windows).
            ("C:/x.png", ["-o", "ok.bin", "C:/x.png"]),
        ]
        for name, args in odd:
            with self.subTest(repr(name)):
                before = snapshot(self.dir)
                r = self.art("--deps=level.d", *args)
                self.assertEqual((r.status, r.out), (1, b""), repr(name))
                self.assertEqual(r.err.decode(), "quarvo-art: level.d: a rule of Make cannot name '" + name +
                                 "' (a tab, a line feed, a carriage return, %, ;, =, a colon but a drive's, or a backslash "
                                 "at the end of a name): rename it, or give no --deps\n", repr(name))
                self.assertEqual(snapshot(self.dir), before, repr(name) + ": nothing written")
                self.ok(*args, label=repr(name) + " without --deps")

    def test_a_failed_run_leaves_the_old_rule(self):
        """The dependency file is one of the run's set: not written when the
        run fails, before or after the work (an old one stays as it was, and
        so do the other outputs), and a dependency file that cannot be
        written fails the run, whose other outputs are then not written."""
        self.level()
        self.ok("-l", "cells", "-o", "out.bin", "--deps=out.d", "level.tmx", label="first")
        before = snapshot(self.dir)
        # A tile set's image that no longer holds its tiles; a map that is
        # no map; a character past VDP2's window.
        self.write("sets/ground.png", b"not a PNG")
        self.failed(1, ["-l", "cells", "-o", "out.bin", "--deps=out.d", "level.tmx"], "a damaged image",
                    untouched=snapshot(self.dir))
        self.assertEqual(self.read("out.d"), before["out.d"])
        self.write("sets/ground.png", before["sets/ground.png"])
        self.failed(1, ["-l", "cells", "-o", "out.bin", "--deps=out.d", "--char-base=0x7FFE0", "level.tmx"],
                    "characters past VRAM", untouched=before)
        os.makedirs(self.path("folder.d"))
        self.failed(1, ["-l", "cells", "-o", "out.bin", "--deps=folder.d", "level.tmx"], "a folder", untouched=snapshot(self.dir))
        self.failed(1, ["-l", "cells", "-o", "out.bin", "--deps=no/such/folder.d", "level.tmx"], "no folder",
                    untouched=snapshot(self.dir))
        for name in ("out.bin", "out-Ground.map", "out-Over.map", "out.tiles", "out.d"):
            self.assertEqual(self.read(name), before[name], name + " as it was")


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
