"""PNG fixtures for the tests of quarvo-png and quarvo-preview, made at test
time with Pillow and ImageMagick, with the words each must give computed
here from the pixels chosen, independently of the code under test.

    python3 png_fixtures.py make FOLDER [CONVERT]
        writes, for every case NAME listed in FOLDER/cases.txt (one
        "NAME WIDTH HEIGHT" a line): NAME.png, and the binary images it
        must give, NAME.sprite.bin (Sprite TRUE) and NAME.plain.bin
        (anything else). CONVERT is ImageMagick's convert (default:
        /usr/bin/convert).
    python3 png_fixtures.py bad FOLDER
        writes damaged PNGs and lists them in FOLDER/bad.txt.
    python3 png_fixtures.py rgba PICTURE.png OUT
        decodes a picture with Pillow and writes "WIDTH HEIGHT" and then
        its pixels as RGBA bytes to OUT.
    python3 png_fixtures.py expand IMAGE.bin OUT
        writes the RGBA bytes a preview of the binary image must show.
"""

import struct
import subprocess
import sys
import zlib
from pathlib import Path

from PIL import Image

# Pixels with every edge the rules have: black, near black (5,5,5 and
# 7,7,7, both black after >> 3), the first step (8), white, and a spread of
# colours. (r, g, b) in 8 bits.
COLOURS = [(0, 0, 0), (5, 5, 5), (7, 7, 7), (8, 0, 0), (0, 8, 0), (0, 0, 8), (255, 255, 255),
           (248, 0, 0), (0, 248, 0), (0, 0, 248), (16, 32, 48), (128, 128, 128), (200, 100, 50),
           (255, 0, 255), (3, 250, 9), (77, 77, 77)]
# Alpha values around the edge at 128, and the ends.
ALPHAS = [0, 1, 127, 128, 129, 254, 255]


def word(r, g, b, a, has_alpha, sprite):
    colour = (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3)
    if not sprite:
        return 0x8000 | colour
    if has_alpha:
        return 0 if a < 128 else 0x8000 | colour
    return 0 if colour == 0 else 0x8000 | colour


def image_bytes(rgba, has_alpha, sprite):
    return b"".join(struct.pack(">H", word(*p, has_alpha, sprite)) for p in rgba)


def png_header(path):
    """(bit depth, colour type, interlace) from IHDR, and whether a tRNS
    chunk is present."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    depth, colour, interlace = data[24], data[25], data[28]
    return depth, colour, interlace, b"tRNS" in data


def rgba_pixels(width, height):
    """Every colour with every alpha, and some more, for width x height."""
    pixels = []
    for i in range(width * height):
        r, g, b = COLOURS[i % len(COLOURS)]
        a = ALPHAS[(i // len(COLOURS)) % len(ALPHAS)]
        pixels.append((r, g, b, a))
    # A transparent pixel that hides a colour that is not black, opaque
    # black, and opaque near-black shading.
    pixels[0] = (255, 0, 255, 0)
    pixels[1] = (0, 0, 0, 255)
    pixels[2] = (5, 5, 5, 255)
    return pixels


class Maker:
    def __init__(self, folder, convert):
        self.folder = Path(folder)
        self.convert = convert
        self.cases = []

    def add(self, name, width, height, rgba, has_alpha, depth, colour, interlace=0):
        path = self.folder / f"{name}.png"
        if depth <= 8:
            self.check_with_pillow(name, rgba)
        got = png_header(path)
        want = (depth, colour, interlace, got[3])
        assert got == want, f"{name}: made {got}, meant {want}"
        assert has_alpha == (colour in (4, 6) or got[3]), name
        assert len(rgba) == width * height, name
        (self.folder / f"{name}.sprite.bin").write_bytes(image_bytes(rgba, has_alpha, True))
        (self.folder / f"{name}.plain.bin").write_bytes(image_bytes(rgba, has_alpha, False))
        self.cases.append(f"{name} {width} {height}")

    def magick(self, raw_format, width, height, depth, data, name, *options):
        raw = self.folder / f"{name}.source"
        raw.write_bytes(data)
        # Raw samples of 16 bits are big-endian here, as in a PNG.
        subprocess.run([self.convert, "-size", f"{width}x{height}", "-depth", str(depth),
                        "-endian", "MSB", f"{raw_format}:{raw}", *options,
                        str(self.folder / f"{name}.png")], check=True)
        raw.unlink()

    def check_with_pillow(self, name, rgba):
        """Pillow, a decoder independent of the tool's, reads back the
        pixels the fixture was made from (8-bit fixtures)."""
        with Image.open(self.folder / f"{name}.png") as im:
            assert [tuple(p) for p in im.convert("RGBA").getdata()] == rgba, name


def make(folder, convert="/usr/bin/convert"):
    m = Maker(folder, convert)
    w, h = 16, 7  # 112 pixels: every colour with every alpha
    rgba = rgba_pixels(w, h)
    opaque = [(r, g, b, 255) for r, g, b, _ in rgba]

    # RGB and RGBA, 8 bits.
    im = Image.new("RGB", (w, h))
    im.putdata([p[:3] for p in opaque])
    im.save(m.folder / "rgb8.png")
    m.add("rgb8", w, h, opaque, False, 8, 2)
    im = Image.new("RGBA", (w, h))
    im.putdata(rgba)
    im.save(m.folder / "rgba8.png")
    m.check_with_pillow("rgba8", rgba)
    m.add("rgba8", w, h, rgba, True, 8, 6)

    # Grey and grey with alpha, 8 bits.
    greys = [(i * 37) % 256 for i in range(w * h)]
    greys[:4] = [0, 5, 7, 8]
    im = Image.new("L", (w, h))
    im.putdata(greys)
    im.save(m.folder / "grey8.png")
    m.add("grey8", w, h, [(v, v, v, 255) for v in greys], False, 8, 0)
    im = Image.new("LA", (w, h))
    grey_alpha = [(v, a) for v, (_, _, _, a) in zip(greys, rgba)]
    im.putdata(grey_alpha)
    im.save(m.folder / "greya8.png")
    m.add("greya8", w, h, [(v, v, v, a) for v, a in grey_alpha], True, 8, 4)

    # Grey at 1, 2 and 4 bits: each level v of d bits is v * 255 / (2^d - 1).
    for depth in (1, 2, 4):
        top = (1 << depth) - 1
        levels = [(i * 5 + i // 3) % (top + 1) for i in range(w * h)]
        values = [v * 255 // top for v in levels]
        pgm = bytes(values)
        m.magick("gray", w, h, 8, pgm, f"grey{depth}", "-define", f"png:bit-depth={depth}",
                 "-define", "png:color-type=0")
        m.add(f"grey{depth}", w, h, [(v, v, v, 255) for v in values], False, depth, 0)

    # 16 bits a channel: values whose high byte differs from the rounded
    # 8-bit value (0x12FF is 0x12 by its high byte, 0x13 rounded).
    def wide(v8, i):
        return v8 << 8 | (0xFF if i % 2 else 0x80)

    grey16 = [wide(v, i) for i, v in enumerate(greys)]
    m.magick("gray", w, h, 16, b"".join(struct.pack(">H", v) for v in grey16), "grey16",
             "-define", "png:bit-depth=16", "-define", "png:color-type=0")
    with Image.open(m.folder / "grey16.png") as im:  # Pillow reads all 16 bits of grey
        assert list(im.getdata()) == grey16
    m.add("grey16", w, h, [(v >> 8,) * 3 + (255,) for v in grey16], False, 16, 0)
    rgb16 = [tuple(wide(c, i + k) for k, c in enumerate(p[:3])) for i, p in enumerate(opaque)]
    m.magick("rgb", w, h, 16, b"".join(struct.pack(">3H", *p) for p in rgb16), "rgb16",
             "-define", "png:bit-depth=16", "-define", "png:color-type=2")
    m.check_with_pillow("rgb16", [tuple(c >> 8 for c in p) + (255,) for p in rgb16])
    m.add("rgb16", w, h, [tuple(c >> 8 for c in p) + (255,) for p in rgb16], False, 16, 2)
    rgba16 = [tuple(wide(c, i + k) for k, c in enumerate(p)) for i, p in enumerate(rgba)]
    m.magick("rgba", w, h, 16, b"".join(struct.pack(">4H", *p) for p in rgba16), "rgba16",
             "-define", "png:bit-depth=16", "-define", "png:color-type=6")
    m.check_with_pillow("rgba16", [tuple(c >> 8 for c in p) for p in rgba16])
    m.add("rgba16", w, h, [tuple(c >> 8 for c in p) for p in rgba16], True, 16, 6)
    greya16 = [(wide(v, i), wide(a, i + 1)) for i, (v, a) in enumerate(grey_alpha)]
    m.magick("rgba", w, h, 16, b"".join(struct.pack(">4H", g, g, g, a) for g, a in greya16),
             "greya16", "-define", "png:bit-depth=16", "-define", "png:color-type=4")
    m.check_with_pillow("greya16", [(g >> 8,) * 3 + (a >> 8,) for g, a in greya16])
    m.add("greya16", w, h, [(g >> 8,) * 3 + (a >> 8,) for g, a in greya16], True, 16, 4)

    # Palettes of 1, 2, 4 and 8 bits, without and with tRNS.
    for depth in (1, 2, 4, 8):
        colours = COLOURS[: min(len(COLOURS), 1 << depth)]
        if depth == 8:
            colours = colours + [(i, 255 - i, (i * 7) % 256) for i in range(240)]
        indices = [(i * 3 + i // 5) % len(colours) for i in range(w * h)]
        im = Image.new("P", (w, h))
        im.putpalette([c for rgb in colours for c in rgb])
        im.putdata(indices)
        im.save(m.folder / f"palette{depth}.png", bits=depth)
        m.add(f"palette{depth}", w, h, [colours[i] + (255,) for i in indices], False, depth, 3)
        if depth in (2, 8):
            # Alpha for the first entries only; the rest stay opaque.
            alphas = [0, 127, 128, 255, 1, 254][: len(colours)]
            im.save(m.folder / f"palette{depth}_trns.png", bits=depth, transparency=bytes(alphas))
            full = alphas + [255] * (len(colours) - len(alphas))
            m.check_with_pillow(f"palette{depth}_trns", [colours[i] + (full[i],) for i in indices])
            m.add(f"palette{depth}_trns", w, h, [colours[i] + (full[i],) for i in indices], True,
                  depth, 3)

    # A colour key (tRNS in an RGB or grey image): that colour transparent,
    # everything else opaque, black included.
    key = (200, 100, 50)
    im = Image.new("RGB", (w, h))
    im.putdata([p[:3] for p in opaque])
    im.save(m.folder / "rgb8_key.png", transparency=key)
    m.add("rgb8_key", w, h, [p[:3] + (0 if p[:3] == key else 255,) for p in opaque], True, 8, 2)
    im = Image.new("L", (w, h))
    im.putdata(greys)
    im.save(m.folder / "grey8_key.png", transparency=greys[5])
    m.add("grey8_key", w, h, [(v, v, v, 0 if v == greys[5] else 255) for v in greys], True, 8, 0)

    # Interlaced (Adam7).
    m.magick("rgba", w, h, 8, bytes(c for p in rgba for c in p), "rgba8_interlaced",
             "-interlace", "PNG", "-define", "png:color-type=6")
    m.add("rgba8_interlaced", w, h, rgba, True, 8, 6, interlace=1)
    m.magick("gray", w, h, 8, bytes(greys), "grey8_interlaced", "-interlace", "PNG",
             "-define", "png:color-type=0", "-define", "png:bit-depth=8")
    m.add("grey8_interlaced", w, h, [(v, v, v, 255) for v in greys], False, 8, 0, interlace=1)

    # A larger image, odd in both directions.
    bw, bh = 123, 77
    big = [((x * 7) % 256, (y * 13) % 256, (x * y) % 256, 255 if (x + y) % 5 else 0)
           for y in range(bh) for x in range(bw)]
    im = Image.new("RGBA", (bw, bh))
    im.putdata(big)
    im.save(m.folder / "big_rgba8.png")
    m.add("big_rgba8", bw, bh, big, True, 8, 6)

    (m.folder / "cases.txt").write_text("\n".join(m.cases) + "\n")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, idat, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", idat)
            + chunk(b"IEND", b""))


def bad(folder):
    """PNGs that must be refused, each with the words its message must hold."""
    folder = Path(folder)
    cases = []

    def add(name, data, words):
        (folder / name).write_bytes(data)
        cases.append(f"{name}\t{words}")

    good_row = b"\x00" + b"\x10\x20\x30" * 4
    good = png(4, 1, 8, 2, zlib.compress(good_row))
    at = good.index(b"IDAT") + 6  # a byte of the image data: its chunk's CRC no longer fits
    add("crc.png", good[:at] + bytes([good[at] ^ 0x40]) + good[at + 1:], "CRC error in chunk IDAT")
    # 900 million pixels declared, a few bytes of data to make them from.
    add("huge.png", png(30000, 30000, 8, 6, zlib.compress(b"\x00" * 1000)), "far too short")
    add("too_many_pixels.png", png(70000, 70000, 8, 2, zlib.compress(b"\x00" * 1000)),
        "too large")
    add("zero_width.png", png(0, 10, 8, 2, zlib.compress(b"\x00")), "damaged")
    add("bad_depth.png", png(4, 1, 3, 2, zlib.compress(good_row)), "damaged")
    add("no_idat.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 1, 8, 2,
                                                                          0, 0, 0))
        + chunk(b"IEND", b""), "damaged")
    add("short_idat.png", png(40, 40, 8, 2, zlib.compress(good_row)), "damaged")
    add("bomb.png", png(64, 64, 8, 6, zlib.compress(b"\x00" * (64 << 20), 9)), "damaged")
    add("not_deflate.png", png(4, 1, 8, 2, b"\x12\x34\x56\x78" * 8), "damaged")
    add("iend_first.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IEND", b""), "damaged")
    add("text.png", b"this is not a picture\n", "not a PNG")
    (folder / "bad.txt").write_text("\n".join(cases) + "\n")


def rgba(picture, out):
    with Image.open(picture) as im:
        assert im.mode == "RGBA", im.mode
        header = f"{im.width} {im.height}\n".encode()
        Path(out).write_bytes(header + im.tobytes())


def expand(binary, out):
    data = Path(binary).read_bytes()
    pixels = bytearray()
    for i in range(0, len(data), 2):
        w = data[i] << 8 | data[i + 1]
        if w == 0:
            pixels += b"\x00\x00\x00\x00"
        else:
            pixels += bytes(((c << 3) | (c >> 2)) for c in (w & 31, w >> 5 & 31, w >> 10 & 31))
            pixels += b"\xff"
    Path(out).write_bytes(bytes(pixels))


if __name__ == "__main__":
    command = sys.argv[1]
    {"make": make, "bad": bad, "rgba": rgba, "expand": expand}[command](*sys.argv[2:])
