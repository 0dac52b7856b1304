#!/usr/bin/python3
"""Two builds of quarvo-art on the same inputs: every file each run wrote,
its messages and its exit status must be the same. For a change that must
not change what the tool makes (a restructuring, a faster loop).

    python3 bench/same_bytes.py OLD_BUILD NEW_BUILD [--keep DIR]

OLD_BUILD and NEW_BUILD are build folders holding quarvo-art. The inputs are
made here with Pillow: photographs of many colours, palette PNGs (by rows of
16 and not), art with alpha and a key colour, odd sizes, sheets of frames,
palette files of every kind, and Tiled levels (maps in every encoding,
TMX and JSON, layers in groups, hidden and flipped every way, an infinite
one, tile sets of one image with a margin, spacing and key colour and of a
collection, animations, sets of levels, and maps that are refused); each is
run through a table of command lines (every layout, format, character and
map choice, colour option, form, the preview and -v; for levels --layer
and --all-tiles too). A run's messages name its files, which are the same
relative names in both runs' folders. Prints the runs that differ and ends
with status 1 if any does.
"""

import base64
import os
import random
import shutil
import subprocess
import struct
import sys
import tempfile
import zlib
from pathlib import Path

from PIL import Image


def photo(w, h, seed):
    """Smooth gradients with noise: many colours."""
    rnd = random.Random(seed)
    im = Image.new("RGB", (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            px.append(((x * 255 // max(w - 1, 1) + rnd.randrange(24)) % 256,
                       (y * 255 // max(h - 1, 1) + rnd.randrange(24)) % 256,
                       ((x + y) * 127 // max(w + h, 1) + rnd.randrange(40)) % 256))
    im.putdata(px)
    return im


def tiles(w, h, colours, seed, alpha=False, tile=8):
    """Tiled art of few colours, repeats and mirrored repeats among its
    characters, transparent holes."""
    rnd = random.Random(seed)
    pal = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(colours)]
    motifs = []
    for _ in range(5):
        motifs.append([[rnd.randrange(colours + 1) for _ in range(tile)] for _ in range(tile)])
    im = Image.new("RGBA", (w, h))
    px = []
    choice = {}
    for y in range(h):
        for x in range(w):
            key = (x // tile, y // tile)
            if key not in choice:
                choice[key] = (rnd.randrange(len(motifs)), rnd.randrange(4))
            m, flip = choice[key]
            lx, ly = x % tile, y % tile
            if flip & 1:
                lx = tile - 1 - lx
            if flip & 2:
                ly = tile - 1 - ly
            c = motifs[m][ly][lx]
            if c == colours:
                px.append((0, 0, 0, 0) if alpha else (0, 0, 0, 255))
            else:
                a = 255 if not alpha or (x + y) % 11 else 100
                px.append(pal[c] + (a,))
    im.putdata(px)
    return im


def palette_png(w, h, entries, seed, rows=False, transparent_entry=0):
    """A palette PNG; by rows: each 8 x 8 character keeps to one row of 16."""
    rnd = random.Random(seed)
    im = Image.new("P", (w, h))
    pal = []
    for _ in range(entries):
        pal += [rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)]
    im.putpalette(pal)
    data = []
    for y in range(h):
        for x in range(w):
            if rows:
                row = ((x // 8) + (y // 8)) % max(entries // 16, 1)
                e = 16 * row + 1 + (x * 7 + y * 3) % 14
                if (x + 2 * y) % 13 == 0:
                    e = transparent_entry
            else:
                e = (x * 5 + y * 3) % entries
            data.append(min(e, entries - 1))
    im.putdata(data)
    im.info["transparency"] = transparent_entry
    return im


def make_inputs(d):
    d = Path(d)
    d.mkdir(parents=True, exist_ok=True)
    photo(64, 48, 1).save(d / "photo.png")
    photo(37, 20, 2).save(d / "odd.png")
    photo(200, 120, 3).save(d / "big.png")
    tiles(64, 64, 12, 4).convert("RGB").save(d / "tiles12.png")
    tiles(80, 48, 40, 5, alpha=True).save(d / "tiles40a.png")
    tiles(64, 32, 6, 6, alpha=True, tile=16).save(d / "tiles2x2.png")
    tiles(96, 32, 14, 7).convert("RGB").save(d / "sheet.png")  # 6 x 2 frames of 16 x 16
    palette_png(64, 32, 16, 8).save(d / "pal16.png", transparency=0)
    palette_png(64, 32, 200, 9).save(d / "pal200.png", transparency=0)
    palette_png(64, 64, 64, 10, rows=True).save(d / "rows.png", transparency=0)
    palette_png(64, 64, 64, 11, rows=True, transparent_entry=6).save(d / "rows6.png", transparency=6)
    # Palette files: Saturn words, GIMP, JASC.
    rnd = random.Random(12)
    words = [0] + [0x8000 | rnd.randrange(0x8000) for _ in range(255)]
    (d / "p256.pal").write_bytes(b"".join(w.to_bytes(2, "big") for w in words))
    (d / "p16.pal").write_bytes(b"".join(w.to_bytes(2, "big") for w in words[:16]))
    words64 = [0 if i % 16 == 0 else 0x8000 | rnd.randrange(0x8000) for i in range(64)]
    (d / "p64.pal").write_bytes(b"".join(w.to_bytes(2, "big") for w in words64))
    (d / "p.gpl").write_text("GIMP Palette\nName: t\n#\n" +
                             "".join("%d %d %d\tc\n" % (rnd.randrange(256), rnd.randrange(256),
                                                         rnd.randrange(256)) for _ in range(16)))
    (d / "p.jasc").write_text("JASC-PAL\r\n0100\r\n16\r\n" +
                              "".join("%d %d %d\r\n" % (rnd.randrange(256), rnd.randrange(256),
                                                         rnd.randrange(256)) for _ in range(16)))
    make_levels(d)


LEVEL_FLIPS = (0, 0x80000000, 0x40000000, 0xC0000000, 0x20000000, 0xA0000000, 0x60000000, 0xE0000000)


def tile_sheet(columns, rows, side, margin, spacing, seed, alpha=True, key=None):
    """A tile set's image: tiles of few colours (12 a tile at most, so
    that 4bit takes them), some pixels transparent or of the key colour,
    tile 3 tile 0 mirrored (a repeat to find)."""
    rnd = random.Random(seed)
    pool = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), 255) for _ in range(12)]
    w = 2 * margin + columns * side + (columns - 1) * spacing
    h = 2 * margin + rows * side + (rows - 1) * spacing
    im = Image.new("RGBA" if alpha else "RGB", (w, h), (9, 9, 9, 255) if alpha else (9, 9, 9))
    tiles = []
    for t in range(columns * rows):
        if t == 3:
            px = [tiles[0][y * side + (side - 1 - x)] for y in range(side) for x in range(side)]
        else:
            px = []
            for _ in range(side * side):
                r = rnd.random()
                px.append((0, 0, 0, 0) if alpha and r < 0.1 else key if key and r < 0.2 else rnd.choice(pool))
        tiles.append(px)
        x0 = margin + (t % columns) * (side + spacing)
        y0 = margin + (t // columns) * (side + spacing)
        for i, c in enumerate(px):
            im.putpixel((x0 + i % side, y0 + i // side), c if alpha else c[:3])
    return im


def level_gids(w, h, ids, seed, flips=True):
    rnd = random.Random(seed)
    return [0 if rnd.random() < 0.15 else rnd.choice(ids) | (rnd.choice(LEVEL_FLIPS) if flips else 0)
            for _ in range(w * h)]


def tmx_data(gids, w, encoding):
    if encoding == "xml":
        return "<data>" + "".join('<tile gid="%d"/>' % g for g in gids) + "</data>"
    if encoding == "csv":
        return '<data encoding="csv">\n' + ",\n".join(
            ",".join(str(g) for g in gids[i:i + w]) for i in range(0, len(gids), w)) + "\n</data>"
    raw = struct.pack("<%dI" % len(gids), *gids)
    if encoding == "base64":
        return '<data encoding="base64">' + base64.b64encode(raw).decode() + "</data>"
    return '<data encoding="base64" compression="zlib">' + base64.b64encode(zlib.compress(raw)).decode() + "</data>"


def tmx_map(w, h, side, sets, layers, extra=""):
    """layers: (name, gids, encoding, attributes), or a group: (name, [layers], attributes)."""
    def layer(item):
        if isinstance(item[1], list) and item[1] and isinstance(item[1][0], tuple):
            return '<group name="%s" %s>%s</group>' % (item[0], item[2], "".join(layer(i) for i in item[1]))
        name, gids, encoding, attributes = item
        return '<layer name="%s" width="%d" height="%d" %s>%s</layer>\n' % (
            name, w, h, attributes, tmx_data(gids, w, encoding))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.8" orientation="orthogonal" '
            'renderorder="right-down" width="%d" height="%d" tilewidth="%d" tileheight="%d" infinite="0">\n'
            % (w, h, side, side) + sets + "".join(layer(l) for l in layers) + extra + "</map>\n")


def make_levels(d):
    """Tiled levels: tile sets, maps and sets of maps, and maps refused."""
    tile_sheet(4, 3, 8, 1, 1, 20).save(d / "t8.png")
    tile_sheet(3, 2, 16, 0, 0, 21, alpha=False, key=(255, 0, 255)).save(d / "t16.png")
    for n in range(3):
        tile_sheet(1, 1, 8, 0, 0, 22 + n).save(d / ("c%d.png" % n))
    (d / "tiles.tsx").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<tileset name="t8" tilewidth="8" tileheight="8" '
        'spacing="1" margin="1" tilecount="12" columns="4">\n <image source="t8.png" width="36" height="27"/>\n'
        ' <tile id="1"><animation><frame tileid="1" duration="100"/><frame tileid="5" duration="250"/>'
        '</animation></tile>\n</tileset>\n')
    (d / "coll.tsx").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<tileset name="props" tilewidth="8" tileheight="8" '
        'tilecount="3" columns="0">\n' + "".join(
            ' <tile id="%d"><image source="c%d.png" width="8" height="8"/></tile>\n' % (n * 2, n)
            for n in range(3)) + "</tileset>\n")
    sets = '<tileset firstgid="1" source="tiles.tsx"/>\n<tileset firstgid="13" source="coll.tsx"/>\n'
    ids = list(range(1, 13)) + [13, 15, 17]
    w, h = 9, 7
    ground = level_gids(w, h, ids, 30)
    layers = [("Ground", ground, "csv", ""),
              ("Deco", [("Top", level_gids(w, h, ids, 31), "zlib", 'opacity="0.5"')], 'visible="0"'),
              ("Over", level_gids(w, h, ids[:6], 32), "base64", ""),
              ("Tiles", level_gids(w, h, ids, 33, flips=False), "xml", "")]
    (d / "a.tmx").write_text(tmx_map(w, h, 8, sets, layers, '<objectgroup name="Marks"/>\n'))
    import json
    (d / "t8.tsj").write_text(json.dumps({
        "name": "t8", "tilewidth": 8, "tileheight": 8, "spacing": 1, "margin": 1, "tilecount": 12,
        "columns": 4, "image": "t8.png", "imagewidth": 36, "imageheight": 27}))
    (d / "b.tmj").write_text(json.dumps({
        "type": "map", "orientation": "orthogonal", "width": w, "height": h, "tilewidth": 8, "tileheight": 8,
        "infinite": False, "tilesets": [{"firstgid": 1, "source": "t8.tsj"}],
        "layers": [{"type": "tilelayer", "name": "Ground", "width": w, "height": h, "x": 0, "y": 0,
                    "visible": True, "opacity": 1, "data": level_gids(w, h, list(range(1, 13)), 34)}]}))
    # An infinite map: chunks at negative places.
    chunks = "".join('<chunk x="%d" y="%d" width="16" height="16">%s</chunk>' % (
        x, y, tmx_data(level_gids(16, 16, list(range(1, 13)), 35 + x + y), 16, "csv")[len('<data encoding="csv">'):-7])
        for x, y in ((-16, -16), (16, 0)))
    (d / "inf.tmx").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.8" orientation="orthogonal" width="10" '
        'height="10" tilewidth="8" tileheight="8" infinite="1">\n<tileset firstgid="1" source="tiles.tsx"/>\n'
        '<layer name="Near" width="10" height="10"><data encoding="csv">' + chunks + "</data></layer>\n</map>\n")
    # Tiles of 16 x 16 with a key colour.
    sets16 = ('<tileset firstgid="1" name="t16" tilewidth="16" tileheight="16" tilecount="6" columns="3">'
              '<image source="t16.png" trans="ff00ff" width="48" height="32"/></tileset>\n')
    (d / "m16.tmx").write_text(tmx_map(6, 5, 16, sets16, [("Ground", level_gids(6, 5, list(range(1, 7)), 36), "csv", ""),
                                                      ("Up", level_gids(6, 5, [1, 2], 37), "zlib", "")]))
    # A set of levels of one tile set, and one of another.
    for n in range(1, 4):
        (d / ("l%d.tmx" % n)).write_text(tmx_map(5 + n, 4, 8, sets, [
            ("Ground", level_gids(5 + n, 4, ids, 40 + n), "csv" if n % 2 else "zlib", ""),
            ("Top", level_gids(5 + n, 4, ids[:4], 50 + n), "csv", "")]))
    (d / "other.tmx").write_text(tmx_map(4, 4, 16, sets16, [("Ground", level_gids(4, 4, [1, 2], 60), "csv", "")]))
    # Refused: XML that breaks off on its sixth line (CRLF line ends, an
    # attribute of two lines and an entity before it, all of which the
    # parser changes where it reads), a gid past every tile set, two layers
    # of one map name.
    broken = tmx_map(w, h, 8, sets, [("Ground", ground, "csv", "")]).replace(
        'infinite="0">', 'infinite="0" class="one\ntwo &amp; three">').replace("\n", "\r\n")
    lines = broken.split("\r\n")
    lines[4] = lines[4][:3] + "<<" + lines[4][3:]
    (d / "bad-xml.tmx").write_text("\r\n".join(lines), newline="")
    (d / "bad-gid.tmx").write_text(tmx_map(3, 2, 8, sets, [("Ground", [1, 2, 3, 99, 0, 0], "csv", "")]))
    (d / "clash.tmx").write_text(tmx_map(3, 2, 8, sets, [("Ground", [1, 2, 3, 4, 0, 0], "csv", ""),
                                                         ("x", [1] * 6, "csv", ""),
                                                         ("ground", [5, 0, 0, 0, 0, 1], "csv", "")]))


LEVEL = [
    ["-f", "4bit"], ["-f", "8bit"], ["-f", "rgb"], ["-f", "4bit", "--pnd=2"], ["-f", "8bit", "--map=rows"],
    ["-f", "4bit", "--aux=1"], ["-f", "4bit", "--no-flip"], ["-f", "8bit", "--no-dedup"],
    ["-f", "4bit", "--all-tiles"], ["-f", "8bit", "--layer=Ground"], ["-f", "4bit", "--layer=Deco/Top", "--layer=Over"],
    ["-f", "4bit", "--char-base=0x4000", "--plane=2x2"], ["-f", "4bit", "--reduce", "--colours=7"],
    ["-f", "8bit", "--palette=p256.pal", "--reduce"], ["-f", "8bit", "--map=rows", "--pnd=2", "--all-tiles"],
    ["-f", "4bit", "--layer=Nowhere"],
]
LEVEL16 = [["-f", "4bit", "--char=2x2"], ["-f", "8bit", "--char=2x2", "--pnd=2", "--map=rows"],
           ["-f", "rgb", "--char=2x2", "--aux=1"]]
LEVELS = ["a.tmx", "b.tmj", "inf.tmx", "m16.tmx"]
REFUSED_LEVELS = ["bad-xml.tmx", "bad-gid.tmx", "clash.tmx"]


SPRITE = [
    [], ["-f", "4bit"], ["-f", "8bit"], ["-f", "4bit", "--reduce"], ["-f", "8bit", "--reduce"],
    ["-f", "4bit", "--reduce", "--dither=ordered"], ["-f", "4bit", "--reduce", "--dither=diffusion"],
    ["-f", "8bit", "--reduce", "--colours=40", "--dither=diffusion"],
    ["-f", "4bit", "--no-end-codes"], ["-f", "8bit", "--no-pad"], ["--frame=16x16", "-f", "8bit"],
    ["--frame=16x16", "-f", "4bit", "--reduce"], ["--key=000000"], ["--black-transparent", "-f", "8bit"],
    ["--alpha-threshold=200", "-f", "8bit"], ["-f", "4bit", "--palette=p16.pal", "--reduce"],
    ["-f", "8bit", "--palette=p256.pal", "--reduce", "--dither=ordered"],
    ["-f", "4bit", "--palette=p.gpl", "--reduce"], ["-f", "4bit", "--palette=p.jasc", "--reduce"],
    ["-f", "8bit", "--palette=pal200.png"],
]
CELLS = [
    ["-f", "4bit"], ["-f", "8bit"], ["-f", "rgb"], ["-f", "4bit", "--reduce"],
    ["-f", "4bit", "--reduce", "--dither=diffusion"], ["-f", "8bit", "--reduce", "--colours=30"],
    ["-f", "4bit", "--char=2x2"], ["-f", "8bit", "--pnd=2"], ["-f", "4bit", "--aux=1"],
    ["-f", "4bit", "--no-flip"], ["-f", "8bit", "--no-dedup"], ["-f", "4bit", "--char-base=0x4000"],
    ["-f", "4bit", "--palette-base=20"], ["-f", "4bit", "--pnd=2", "--palette-base=100"],
    ["-f", "4bit", "--plane=2x2"], ["-f", "4bit", "--max-palettes=2"],
    ["-f", "4bit", "--palette=p64.pal", "--reduce"], ["-f", "8bit", "--palette=p256.pal", "--reduce"],
    ["-f", "4bit", "--palette=p64.pal"], ["-f", "rgb", "--char=2x2", "--pnd=2", "--aux=1"],
]
BITMAP = [
    ["-f", "8bit"], ["-f", "4bit", "--reduce"], ["-f", "rgb"], ["-f", "8bit", "--bitmap=1024x512"],
    ["-f", "8bit", "--palette-base=3", "--reduce"], ["-f", "8bit", "--palette=p256.pal", "--reduce"],
]
INPUTS = ["photo.png", "odd.png", "big.png", "tiles12.png", "tiles40a.png", "tiles2x2.png", "sheet.png",
          "pal16.png", "pal200.png", "rows.png", "rows6.png"]
FORMS = [["-H"], ["-e", "c", "-H"], ["-e", "c"], ["-p", "look.png", "--scale=2", "-v"]]


def commands():
    for image in INPUTS:
        for layout, table in (("sprite", SPRITE), ("cells", CELLS), ("bitmap", BITMAP)):
            for i, args in enumerate(table):
                form = FORMS[i % len(FORMS)]
                yield ["-l", layout] + args + form + ["-o", "out.bin" if "c" not in form else "out.c",
                                                     image]
    for level in LEVELS:
        for i, args in enumerate(LEVEL + (LEVEL16 if level == "m16.tmx" else [])):
            form = FORMS[i % len(FORMS)]
            yield ["-l", "cells"] + args + form + ["-o", "lv.bin" if "c" not in form else "lv.c", level]
    for level in REFUSED_LEVELS:
        for args in LEVEL[:3]:
            yield ["-l", "cells"] + args + ["-v", "-o", "lv.bin", level]
    for i, args in enumerate(LEVEL):
        form = FORMS[i % len(FORMS)]
        yield ["-l", "cells"] + args + form + ["-o", "SET.bin" if "c" not in form else "SET.c",
                                               "l1.tmx", "l2.tmx", "l3.tmx"]
    yield ["-l", "cells", "-f", "4bit", "-o", "SET.bin", "l1.tmx", "other.tmx"]
    yield ["-l", "cells", "-f", "4bit", "l1.tmx", "l2.tmx"]
    for fmt in ("4bit", "8bit"):
        for extra in ([], ["--reduce"], ["--reduce", "--colours=9"], ["-l", "cells", "--reduce"]):
            for form in ([], ["-e", "c"], ["-p", "sw.png", "-v"]):
                yield ["--make-palette", "-f", fmt] + extra + form + ["-o", "made.pal", "tiles12.png",
                                                                     "photo.png", "pal16.png"]
    # Wrong command lines and refused images: the messages and statuses.
    for args in (["--char=3x3", "photo.png"], ["-l", "sprite", "--pnd=2", "photo.png"],
                 ["-f", "rgb", "--reduce", "photo.png"], ["--colours=300", "--reduce", "-f", "8bit", "x.png"],
                 ["-f", "4bit", "photo.png"], ["-l", "cells", "-f", "4bit", "--max-palettes=1", "big.png"],
                 ["-l", "bitmap", "--bitmap=512x256", "-f", "8bit", "--reduce", "big.png"],
                 ["--help"], ["--version"], [], ["-l", "cells", "-f", "4bit", "--palette=p16.pal", "photo.png"],
                 ["--frame=10x10", "photo.png"], ["-o", "-", "-H", "photo.png"]):
        yield args


def run(exe, args, cwd):
    p = subprocess.run([exe] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)
    files = {}
    for f in sorted(Path(cwd).iterdir()):
        files[f.name] = f.read_bytes()
    return p.returncode, p.stdout, p.stderr, files


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old = str(Path(sys.argv[1]).resolve() / "quarvo-art")
    new = str(Path(sys.argv[2]).resolve() / "quarvo-art")
    work = Path(tempfile.mkdtemp(prefix="quarvo-same-"))
    try:
        make_inputs(work / "inputs")
        differ = 0
        count = 0
        written = 0
        for args in commands():
            results = []
            for exe, side in ((old, "a"), (new, "b")):
                d = work / side
                if d.exists():
                    shutil.rmtree(d)
                shutil.copytree(work / "inputs", d)
                results.append(run(exe, args, d))
            count += 1
            written += results[1][0] == 0
            if results[0] != results[1]:
                differ += 1
                a, b = results
                what = []
                if a[0] != b[0]:
                    what.append("status %d / %d" % (a[0], b[0]))
                if a[1] != b[1]:
                    what.append("stdout")
                if a[2] != b[2]:
                    what.append("stderr %r / %r" % (a[2][:300], b[2][:300]))
                names = set(a[3]) | set(b[3])
                what += ["file " + n for n in sorted(names) if a[3].get(n) != b[3].get(n)]
                print("DIFFER: quarvo-art " + " ".join(args) + ": " + "; ".join(what))
        print("%d runs (%d of them wrote their files), %d differ" % (count, written, differ))
        return 1 if differ else 0
    finally:
        if "--keep" not in sys.argv:
            shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
