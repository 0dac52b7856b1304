"""The asset build of bench/make_build.sh: its art, the same build as one
Pillow + numpy process, and the race between the builds.

    python3 make_build.py assets ART SPRITES SHEETS BACKGROUNDS
        PNG art made with Pillow: SPRITES small RGBA sprites in ART/sprites
        (converted to C arrays), SHEETS 256 x 256 RGBA sheets in ART/sheets
        and BACKGROUNDS 320 x 224 RGB backgrounds in ART/backgrounds
        (binary images, the backgrounds without transparency).
    python3 make_build.py convert ART OUT
        the build as a Python script would do it: the same files as the
        Make rules write into OUT (run from ART's parent, so that the C
        comments name the same paths).
    python3 make_build.py names NAMES.mk
        a Make function c_name for the hand-tuned Makefile: a $(subst) for
        every byte that cannot stand in a C identifier, and a _ before a
        leading digit.
    python3 make_build.py race ROUNDS CLEAN -- LABEL COMMAND... -- LABEL COMMAND...
        runs each command ROUNDS times after a warm-up, removing the folder
        CLEAN before each run (untimed), the order of the sides rotated
        every round; prints each side's median wall time and the medians of
        the ratios of each pair of sides within a round.
"""
import os
import re
import sys


def make_assets(art, sprites, sheets, backgrounds):
    import random

    import numpy as np
    from PIL import Image

    rng = random.Random(7)
    kinds = ["hero-walk", "hero-run", "enemy.bat", "enemy.slime", "coin", "2up-icon",
             "fx_spark", "npc-shop.keeper", "Boss", "item-key"]

    def art_of(w, h, alpha):
        # Pixel art: a banded gradient, flat shapes, a dither here and
        # there.
        y, x = np.mgrid[0:h, 0:w]
        img = np.zeros((h, w, 3), np.uint8)
        img[..., 0] = (x * 255 // max(w - 1, 1)).astype(np.uint8) & 0xF0
        img[..., 1] = (y * 255 // max(h - 1, 1)).astype(np.uint8) & 0xF0
        img[..., 2] = rng.randrange(256)
        for _ in range(max(6, w * h // 2048)):
            x0, y0 = rng.randrange(w), rng.randrange(h)
            x1, y1 = x0 + rng.randrange(1, w // 4 + 2), y0 + rng.randrange(1, h // 4 + 2)
            colour = [rng.randrange(256) for _ in range(3)]
            if rng.random() < 0.3:
                img[y0:y1, x0:x1][(x[y0:y1, x0:x1] + y[y0:y1, x0:x1]) % 2 == 0] = colour
            else:
                img[y0:y1, x0:x1] = colour
        if not alpha:
            return Image.fromarray(img, "RGB")
        a = np.full((h, w), 255, np.uint8)
        a[(x - w / 2) ** 2 + (y - h / 2) ** 2 > (min(w, h) / 2 - 1) ** 2] = 0
        img[(x - w / 2) ** 2 + (y - h / 2) ** 2 > (min(w, h) / 2 - 2) ** 2] = 0  # outline
        return Image.fromarray(np.dstack([img, a]), "RGBA")

    for folder in ("sprites", "sheets", "backgrounds"):
        os.makedirs(os.path.join(art, folder), exist_ok=True)
    for i in range(sprites):
        size = rng.choice([16, 24, 32, 32, 48, 64])
        art_of(size, size, True).save(os.path.join(art, "sprites", "%s-%02d.png" % (kinds[i % len(kinds)], i)))
    for i in range(sheets):
        art_of(256, 256, True).save(os.path.join(art, "sheets", "sheet-%02d.png" % i))
    for i in range(backgrounds):
        art_of(320, 224, False).save(os.path.join(art, "backgrounds", "stage%d.bg.png" % i))


def c_identifier(stem):
    name = re.sub(rb"[^A-Za-z0-9_]", b"_", stem)
    return b"_" + name if name[:1].isdigit() else name


def convert(art, out):
    import numpy as np
    from PIL import Image

    hexdigits = np.frombuffer(b"0123456789ABCDEF", np.uint8)

    def words_of(path, sprite):
        im = Image.open(path)
        if im.mode not in ("RGB", "RGBA"):
            im = im.convert("RGBA" if "transparency" in im.info or "A" in im.mode else "RGB")
        px = np.asarray(im)
        r, g, b = (px[..., i].ravel().astype(np.uint16) for i in range(3))
        w = 0x8000 | (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3)
        if sprite:
            if im.mode == "RGBA":
                w[px[..., 3].ravel() < 128] = 0
            else:
                w[(r < 8) & (g < 8) & (b < 8)] = 0
        return w

    def c_text(path, name, w):
        n = w.size
        cells = np.empty((n, 8), np.uint8)
        cells[:, 0:2] = np.frombuffer(b"0x", np.uint8)
        for i, shift in enumerate((12, 8, 4, 0)):
            cells[:, 2 + i] = hexdigits[(w >> shift) & 15]
        cells[:, 6:8] = np.frombuffer(b", ", np.uint8)
        full = (n - 1) // 8  # lines of eight that another line follows
        body = cells[:full * 8].reshape(full, 64)
        lines = np.empty((full, 66), np.uint8)
        lines[:, :64] = body
        lines[:, 64:] = np.frombuffer(b"\n\t", np.uint8)
        tail = cells[full * 8:].tobytes()[:-2]
        return (b"// Source File: " + path.encode() + b"\n\nunsigned short " + name + b"[]\t=\n{\n\t" +
                lines.tobytes() + tail + b"\n};\n\nunsigned long\t" + name + b"Size\t= " +
                str(n).encode() + b";\n")

    for folder, sprite, kind in (("sprites", True, "c"), ("sheets", True, "bin"),
                                 ("backgrounds", False, "bin")):
        src = os.path.join(art, folder)
        dst = os.path.join(out, folder)
        os.makedirs(dst, exist_ok=True)
        for entry in sorted(os.listdir(src)):
            if not entry.endswith(".png"):
                continue
            path = os.path.join(src, entry)
            w = words_of(path, sprite)
            stem = entry[:-4]
            with open(os.path.join(dst, stem + "." + kind), "wb") as f:
                if kind == "c":
                    f.write(c_text(path, c_identifier(os.fsencode(stem)), w))
                else:
                    f.write(w.astype(">u2").tobytes())


def write_names(target):
    # Every byte from 1 to 255 but letters, digits, _ and the line feed,
    # which no name in a Makefile holds, each replaced in a variable of its
    # own that refers to the one before (a chain Make expands much faster
    # than the same $(subst)s nested in one line); those Make reads
    # specially come from variables, and a control byte follows an empty
    # one, so that Make does not take it for the blank before the argument.
    # A shorter chain first deletes letters, digits, _, - and . (blanks
    # made ! before): a name of those alone needs only - and . replaced.
    special = {9: b"$(tab)", 32: b"$(space)", 35: b"$(hash)", 36: b"$$", 40: b"$(open)",
               41: b"$(close)", 44: b"$(comma)"}
    keep = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"

    def text(byte):
        return special.get(byte, (b"$(empty)" if byte < 32 or byte == 127 else b"") + bytes([byte]))

    def chain(prefix, steps):
        lines, previous = [], b"$(1)"
        for byte, by in steps:
            lines.append(b"%s%d = $(subst %s,%s,%s)\n" % (prefix, len(lines) + 1, text(byte), by, previous))
            previous = b"$(%s%d)" % (prefix, len(lines))
        return b"".join(lines), previous

    every, every_last = chain(b"c_", [(b, b"_") for b in range(1, 256) if b not in keep and b != 10])
    rest, rest_last = chain(b"r_", [(b, b"!") for b in (9, 11, 12, 13, 32)] +
                            [(b, b"") for b in sorted(set(keep + b"-."))])
    digits = b" ".join(b"%d%%" % d for d in range(10))
    with open(target, "wb") as f:
        f.write(b"empty :=\nspace := $(empty) $(empty)\ntab := $(empty)\t$(empty)\nhash := \\#\n"
                b"open := (\nclose := )\ncomma := ,\n" + every + rest +
                b"c_bytes = $(if " + rest_last + b"," + every_last + b",$(subst -,_,$(subst .,_,$(1))))\n"
                b"c_digit = $(if $(filter " + digits + b",$(1)),_)$(1)\n"
                b"c_name = $(call c_digit,$(call c_bytes,$(1)))\n")


def race(rounds, clean, sides):
    import shutil
    import statistics
    import subprocess
    import time

    def run(cmd):
        shutil.rmtree(clean, ignore_errors=True)
        start = time.perf_counter()
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL)
        took = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("%s failed with status %d" % (" ".join(cmd), done.returncode))
        return took

    for _, cmd in sides:
        run(cmd)
    times = [[] for _ in sides]
    for r in range(rounds):
        order = list(range(len(sides)))
        order = order[r % len(order):] + order[:r % len(order)]
        for i in order:
            times[i].append(run(sides[i][1]))
    width = max(len(label) for label, _ in sides)
    print("medians of %d rounds, each side from clean, the order rotated every round:" % rounds)
    for (label, _), t in zip(sides, times):
        print("  %-*s  %7.1f ms  (%.1f to %.1f)" % (width, label, 1000 * statistics.median(t),
                                                   1000 * min(t), 1000 * max(t)))
    for i in range(len(sides)):
        for j in range(i + 1, len(sides)):
            ratios = [a / b for a, b in zip(times[i], times[j])]
            print("  %s / %s: %.2f" % (sides[i][0], sides[j][0], statistics.median(ratios)))


def main(argv):
    if argv[:1] == ["assets"] and len(argv) == 5:
        make_assets(argv[1], *map(int, argv[2:]))
    elif argv[:1] == ["convert"] and len(argv) == 3:
        convert(argv[1], argv[2])
    elif argv[:1] == ["names"] and len(argv) == 2:
        write_names(argv[1])
    elif argv[:1] == ["race"] and len(argv) > 4 and argv[3] == "--":
        sides, rest = [], argv[4:]
        while rest:
            end = rest.index("--") if "--" in rest else len(rest)
            sides.append((rest[0], rest[1:end]))
            rest = rest[end + 1:]
        race(int(argv[1]), argv[2], sides)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
