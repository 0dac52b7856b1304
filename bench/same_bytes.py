#!/usr/bin/python3
"""Two builds of quarvo-art on the same inputs: every file each run wrote,
its messages and its exit status must be the same. For a change that must
not change what the tool makes (a restructuring, a faster loop).

    python3 bench/same_bytes.py OLD_BUILD NEW_BUILD [--keep DIR]

OLD_BUILD and NEW_BUILD are build folders holding quarvo-art. The inputs are
made here with Pillow: photographs of many colours, palette PNGs (by rows of
16 and not), art with alpha and a key colour, odd sizes, sheets of frames,
palette files of every kind; each is run through a table of command lines
(every layout, format, character and map choice, colour option, form, the
preview and -v). A run's messages name its files, which are the same
relative names in both runs' folders. Prints the runs that differ and ends
with status 1 if any does.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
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
