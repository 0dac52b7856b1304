"""PNG fixtures for the tests of quarvo-png and quarvo-preview, made at test
time with Pillow and ImageMagick, with the words each must give computed
here from the pixels chosen, independently of the code under test.

    python3 png_fixtures.py make FOLDER [CONVERT]
        writes, for every case NAME listed in FOLDER/cases.txt (one
        "NAME WIDTH HEIGHT" a line): NAME.png, and the binary images it
        must give, NAME.sprite.bin (Sprite TRUE) and NAME.plain.bin
        (anything else). CONVERT is ImageMagick's convert (default:
        /usr/bin/convert). FOLDER/variants.txt lists ("NAME OF" a line)
        the cases that are case OF's file with chunks a decoder must pass
        over or join: they must give OF's words.
    python3 png_fixtures.py bad FOLDER
        writes damaged PNGs and lists them in FOLDER/bad.txt, each with
        the words its message must hold.
    python3 png_fixtures.py palettes FOLDER
        writes palette PNGs for the decoder's own tests, for every case
        NAME listed in FOLDER/palettes.txt (one "NAME WIDTH HEIGHT ENTRIES"
        a line): NAME.png, NAME.indices (each pixel's index into the
        file's palette, one byte a pixel, as Pillow reads them) and
        NAME.palette (the palette's ENTRIES entries as RGBA bytes, alpha
        from tRNS, 255 where it has none). FOLDER/past.txt lists, in the
        same form, palette PNGs that are damaged: one pixel's index is past
        the end of the palette.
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

from PIL import Image, ImageFile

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
        self.variants = []  # "NAME OF": a file made from case OF that must give its words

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

    def variant(self, name, of, change):
        """NAME.png: case OF's file with its chunks changed by change,
        which must leave the image as it was: the same words."""
        parts = change(read_chunks((self.folder / f"{of}.png").read_bytes()))
        (self.folder / f"{name}.png").write_bytes(assemble(parts))
        for mode in ("sprite", "plain"):
            (self.folder / f"{name}.{mode}.bin").write_bytes(
                (self.folder / f"{of}.{mode}.bin").read_bytes())
        # Pillow, told to pass over notes with a bad CRC, reads the same image.
        ImageFile.LOAD_TRUNCATED_IMAGES = True
        try:
            with Image.open(self.folder / f"{name}.png") as im, \
                    Image.open(self.folder / f"{of}.png") as original:
                assert (im.mode, im.tobytes()) == (original.mode, original.tobytes()), name
        finally:
            ImageFile.LOAD_TRUNCATED_IMAGES = False
        size = next(line for line in self.cases if line.split()[0] == of).split()[1:]
        self.cases.append(f"{name} {size[0]} {size[1]}")
        self.variants.append(f"{name} {of}")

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

    # Files that hold the same image with chunks a decoder must pass over
    # or join: notes whose CRC does not match (a colour profile, text, a
    # private chunk, before and after the image data), and image data in
    # consecutive IDAT chunks of every size, an empty one among them. They
    # must give the words of the file they were made from.
    profile = b"icc\x00\x00" + zlib.compress(b"not a real profile" * 4)
    m.variant("rgba8_bad_iccp", "rgba8", lambda parts: insert_after(
        parts, b"IHDR", [(b"iCCP", profile, BAD_CRC)]))
    m.variant("palette2_trns_bad_notes", "palette2_trns", lambda parts: insert_after(
        insert_after(parts, b"IHDR", [(b"tEXt", b"Title\x00hero", BAD_CRC)]),
        b"IDAT", [(b"tIME", bytes(7), BAD_CRC), (b"prVW", b"preview", BAD_CRC)]))
    m.variant("grey16_bad_gama", "grey16", lambda parts: insert_after(
        parts, b"IHDR", [(b"gAMA", struct.pack(">I", 45455), BAD_CRC)]))
    # The notes of physical size, colour space, background and
    # international or compressed text; one between PLTE and tRNS, and one
    # before the tRNS of a colour key, which must still count.
    m.variant("palette8_trns_bad_phys", "palette8_trns", lambda parts: insert_after(
        parts, b"PLTE", [(b"pHYs", struct.pack(">IIB", 2835, 2835, 1), BAD_CRC)]))
    m.variant("rgb8_key_bad_notes", "rgb8_key", lambda parts: insert_after(
        insert_after(parts, b"IHDR", [(b"sRGB", b"\x00", BAD_CRC),
                                      (b"bKGD", struct.pack(">3H", 1, 2, 3), BAD_CRC)]),
        b"IDAT",
        [(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"drawn by hand"), BAD_CRC),
         (b"iTXt", b"Author\x00\x00\x00en\x00\x00someone", BAD_CRC)]))
    m.variant("rgb8_idat_pieces", "rgb8", split_idat)
    m.variant("palette4_idat_pieces", "palette4", split_idat)

    (m.folder / "cases.txt").write_text("\n".join(m.cases) + "\n")
    (m.folder / "variants.txt").write_text("\n".join(m.variants) + "\n")


# A CRC that does not match its chunk: the right one with a bit changed.
BAD_CRC = 0x00010000


def chunk(kind, data, crc_change=0):
    crc = zlib.crc32(kind + data) ^ crc_change
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def read_chunks(data):
    """The chunks of a PNG file as (name, data, 0), in order."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    parts, at = [], 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        parts.append((data[at + 4:at + 8], data[at + 8:at + 8 + length], 0))
        at += 12 + length
    return parts


def assemble(parts):
    """A PNG file of chunks (name, data, change of its CRC)."""
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunk(*part) for part in parts)


def insert_after(parts, name, more):
    """parts with more inserted after the last chunk called name."""
    at = max(i for i, part in enumerate(parts) if part[0] == name) + 1
    return parts[:at] + more + parts[at:]


def split_idat(parts):
    """The image data in IDAT chunks of 1, 0, 2, 3, ... bytes, one after
    the other."""
    data = b"".join(part[1] for part in parts if part[0] == b"IDAT")
    at = next(i for i, part in enumerate(parts) if part[0] == b"IDAT")
    pieces, size = [data[:1], b""], 2
    data = data[1:]
    while data:
        pieces.append(data[:size])
        data, size = data[size:], size + 1
    rest = [part for part in parts[at:] if part[0] != b"IDAT"]
    return parts[:at] + [(b"IDAT", piece, 0) for piece in pieces] + rest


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

    # The order of the chunks: image data in one run of IDAT chunks, and
    # PLTE and tRNS once each, before it.
    damaged = "is a damaged PNG image: "
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 1, 8, 2, 0, 0, 0))
    data = zlib.compress(good_row)
    signature = b"\x89PNG\r\n\x1a\n"
    gama = chunk(b"gAMA", struct.pack(">I", 45455))
    iend = chunk(b"IEND", b"")
    add("idat_split.png", signature + ihdr + chunk(b"IDAT", data[:5]) + gama
        + chunk(b"IDAT", data[5:]) + iend, damaged + "its IDAT chunks are not consecutive")
    # A note passed over for its bad CRC parts them all the same.
    add("idat_split_by_bad_note.png", signature + ihdr + chunk(b"IDAT", data[:5])
        + chunk(b"tEXt", b"a\x00b", BAD_CRC) + chunk(b"IDAT", data[5:]) + iend,
        damaged + "its IDAT chunks are not consecutive")
    add("ihdr_twice.png", png(4, 1, 8, 2, data, ihdr), damaged + "it has more than one IHDR chunk")

    # Palette images: 2 bits, four pixels of indices 0, 1, 2, 1.
    plte = chunk(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0]))
    trns = chunk(b"tRNS", b"\x00\x80")
    indexed = zlib.compress(b"\x00\x19")

    def palette(*extra, after=b""):
        return (signature + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 1, 2, 3, 0, 0, 0))
                + b"".join(extra) + chunk(b"IDAT", indexed) + after + iend)

    add("plte_twice.png", palette(plte, plte), damaged + "it has more than one PLTE chunk")
    add("trns_twice.png", palette(plte, trns, trns), damaged + "it has more than one tRNS chunk")
    add("plte_after_idat.png", palette(after=plte), damaged + "its PLTE chunk comes after")
    add("trns_after_idat.png", palette(plte, after=trns), damaged + "its tRNS chunk comes after")
    add("trns_before_plte.png", palette(trns, plte), damaged + "its tRNS chunk comes before")
    add("trns_too_long.png", palette(plte, chunk(b"tRNS", bytes(4))),
        damaged + "its tRNS chunk is longer than its palette")
    add("no_plte.png", palette(), damaged + "it has no palette (PLTE)")
    add("plte_of_no_entries.png", palette(chunk(b"PLTE", b"")),
        damaged + "its PLTE chunk does not hold 1 to 256 whole entries")
    add("plte_of_part_entries.png", palette(chunk(b"PLTE", bytes(10))),
        damaged + "its PLTE chunk does not hold 1 to 256 whole entries")
    add("trns_wrong_size.png", png(4, 1, 8, 2, data, chunk(b"tRNS", bytes(2))),
        damaged + "its tRNS chunk has the wrong size for its colour type")
    add("trns_with_alpha.png", png(1, 1, 8, 6, zlib.compress(bytes(5)), chunk(b"tRNS", bytes(2))),
        damaged + "it has a tRNS chunk beside an alpha channel")
    # Index 3 of a palette of three entries.
    add("index_past_palette.png", palette(plte).replace(
        chunk(b"IDAT", indexed), chunk(b"IDAT", zlib.compress(b"\x00\x1b"))),
        damaged + "a pixel's index is past the end of its palette")

    # A bad CRC is an error in every chunk the pixels and their
    # transparency come from, in CgBI, which changes how the image data is
    # read, and in a chunk whose damaged name hides one of those (its data
    # and CRC as they were).
    add("plte_crc.png", palette(chunk(b"PLTE", bytes(9), BAD_CRC)),
        damaged + "CRC error in chunk PLTE")
    add("trns_crc.png", palette(plte, chunk(b"tRNS", b"\x00", BAD_CRC)),
        damaged + "CRC error in chunk tRNS")
    add("iend_crc.png", palette(plte)[:-12] + chunk(b"IEND", b"", BAD_CRC),
        damaged + "CRC error in chunk IEND")
    add("cgbi_crc.png", png(4, 1, 8, 2, data, chunk(b"CgBI", b"\x50\x00\x20\x06", BAD_CRC)),
        damaged + "CRC error in chunk CgBI")
    add("ihdr_crc.png", signature + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 1, 8, 2, 0, 0, 0),
                                          BAD_CRC) + chunk(b"IDAT", data) + iend,
        damaged + "CRC error in chunk IHDR")
    add("idat_second_crc.png", signature + ihdr + chunk(b"IDAT", data[:5])
        + chunk(b"IDAT", data[5:], BAD_CRC) + iend, damaged + "CRC error in chunk IDAT")
    add("key_trns_crc.png", png(4, 1, 8, 2, data, chunk(b"tRNS", bytes(6), BAD_CRC)),
        damaged + "CRC error in chunk tRNS")
    add("trns_renamed.png", palette(plte, trns.replace(b"tRNS", b"tRNC")),
        damaged + "CRC error in chunk tRNC")
    add("idat_renamed.png", png(4, 1, 8, 2, data).replace(b"IDAT", b"iDAT"),
        damaged + "CRC error in chunk iDAT")

    # What the decoder itself cannot take, told by the tool's own checks: a
    # critical chunk it does not know, a side longer than its limit, and
    # more samples than it holds (a palette index counting as four).
    add("unknown_critical.png", png(4, 1, 8, 2, data, chunk(b"QuIK", b"new")),
        damaged + "it has an unknown critical chunk, QuIK")
    add("side_too_long.png",
        png((1 << 24) + 1, 1, 1, 0, zlib.compress(bytes(2 + (1 << 21)), 1)),
        "is too large to convert: 16777217 x 1 pixels, more than the decoder takes")
    add("palette_too_large.png",
        png(20000, 14000, 1, 3, zlib.compress(bytes(14000 * 2501), 1), plte),
        "is too large to convert: 20000 x 14000 pixels, more than the decoder takes")
    (folder / "bad.txt").write_text("\n".join(cases) + "\n")


# Adam7: each pass's first column and row, and its steps across and down.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def pack(values, depth):
    """One row of samples of depth bits, packed as a PNG packs them: the
    first sample in the highest bits, the last byte filled with zeros."""
    per_byte = 8 // depth
    row = bytearray()
    for at in range(0, len(values), per_byte):
        byte = 0
        for i, v in enumerate(values[at:at + per_byte]):
            byte |= v << (8 - depth * (i + 1))
        row.append(byte)
    return bytes(row)


def exact_palette(path, colours):
    """Rewrites the palette PNG at path with a PLTE of these colours alone
    (Pillow fills it up to all the entries the depth allows)."""
    parts = [(b"PLTE", bytes(c for rgb in colours for c in rgb), 0) if part[0] == b"PLTE" else part
             for part in read_chunks(Path(path).read_bytes())]
    Path(path).write_bytes(assemble(parts))


def interlace(path, indices, width, height):
    """Rewrites the palette PNG at path with its pixels in Adam7's seven
    passes (no filter), every other chunk kept as it was."""
    parts = read_chunks(Path(path).read_bytes())
    header = bytearray(parts[0][1])
    depth, header[12] = header[8], 1
    data = bytearray()
    for x0, y0, dx, dy in ADAM7:
        for y in range(y0, height, dy):
            row = [indices[y * width + x] for x in range(x0, width, dx)]
            if row:  # a pass narrower than the image may have no pixel at all
                data += b"\x00" + pack(row, depth)
    first = next(i for i, part in enumerate(parts) if part[0] == b"IDAT")
    parts = ([(b"IHDR", bytes(header), 0)] + parts[1:first] + [(b"IDAT", zlib.compress(data), 0)]
             + [part for part in parts[first:] if part[0] != b"IDAT"])
    Path(path).write_bytes(assemble(parts))


def palettes(folder):
    """Palette images whose indices must come out exactly: every depth,
    rows that end inside a byte, palettes shorter than the depth allows,
    entries that share a colour (the pixels use both), unused black entries,
    tRNS covering some entries, and each of them interlaced too."""
    folder = Path(folder)
    cases = []
    black = (0, 0, 0)
    red = (200, 16, 16)
    specs = [
        # name, depth, width, height, palette, alphas (tRNS) or None
        ("pal1", 1, 13, 5, [black, black], None),
        ("pal2_trns", 2, 11, 6, [red, (16, 200, 16), red], [0, 128]),
        ("pal4", 4, 9, 7, [black, red, black, (1, 2, 3), red, black, (250, 250, 250)]
         + [black] * 9, None),
        ("pal8_trns", 8, 17, 9, [black, red, (3, 4, 5), red] + [(i, 255 - i, i // 2)
                                                               for i in range(4, 100)]
         + [black] * 156, [255, 0, 127, 128, 1, 254, 0, 0, 0, 200]),
        ("pal4_tiny", 4, 3, 2, [red, black, red, black, red], None),
    ]
    for name, depth, width, height, colours, alphas in specs:
        used = min(len(colours), 1 << depth, 100)
        indices = [(i * 7 + i // 3) % used for i in range(width * height)]
        indices[:used] = range(used)  # every entry in use, duplicates included
        im = Image.new("P", (width, height))
        im.putpalette([c for rgb in colours for c in rgb])
        im.putdata(indices)
        options = {"bits": depth}
        if alphas is not None:
            options["transparency"] = bytes(alphas)
        for interlaced in (False, True):
            case = name + ("_interlaced" if interlaced else "")
            path = folder / f"{case}.png"
            im.save(path, **options)
            exact_palette(path, colours)
            if interlaced:
                interlace(path, indices, width, height)
            write_palette_case(folder, case, path, indices, colours, alphas, depth, interlaced)
            cases.append(f"{case} {width} {height} {len(colours)}")
    (folder / "palettes.txt").write_text("\n".join(cases) + "\n")

    # Damaged: one pixel names the entry just past the end of a palette
    # shorter than the depth allows (the last entry that 8 bits can name,
    # at 8 bits), in a row of its own that interlacing puts in the last
    # pass; every other pixel is in the palette. Listed in past.txt.
    past = []
    for depth, entries, width, height in [(1, 1, 10, 3), (2, 3, 7, 4), (4, 9, 5, 3),
                                          (8, 255, 6, 5), (8, 40, 3, 3)]:
        indices = [(i * 5) % entries for i in range(width * height)]
        indices[width + width - 1] = entries  # row 1, the last column
        colours = [(i, 255 - i, 100) for i in range(entries)]
        im = Image.new("P", (width, height))
        im.putpalette([c for rgb in colours for c in rgb] + [0, 0, 0] * (256 - entries))
        im.putdata(indices)
        for interlaced in (False, True):
            case = f"past{depth}_{entries}" + ("_interlaced" if interlaced else "")
            path = folder / f"{case}.png"
            im.save(path, bits=depth)
            exact_palette(path, colours)
            if interlaced:
                interlace(path, indices, width, height)
            parts = read_chunks(path.read_bytes())
            header = parts[0][1]
            assert (header[8], header[9], header[12]) == (depth, 3, int(interlaced)), case
            assert len(next(part[1] for part in parts if part[0] == b"PLTE")) == 3 * entries
            assert not any(part[0] == b"tRNS" for part in parts), case
            with Image.open(path) as back:
                assert list(back.getdata()) == indices, case
            past.append(f"{case} {width} {height} {entries}")
    (folder / "past.txt").write_text("\n".join(past) + "\n")


def write_palette_case(folder, case, path, indices, colours, alphas, depth, interlaced):
    """Checks that the file holds what it was made to hold, read back by
    Pillow and from its own chunks, and writes what the decoder must give."""
    parts = read_chunks(path.read_bytes())
    header = parts[0][1]
    assert (header[8], header[9], header[12]) == (depth, 3, int(interlaced)), case
    plte = next(part[1] for part in parts if part[0] == b"PLTE")
    assert plte == bytes(c for rgb in colours for c in rgb), case
    trns = next((part[1] for part in parts if part[0] == b"tRNS"), b"")
    assert trns == bytes(alphas or b""), case
    with Image.open(path) as im:
        assert im.mode == "P" and im.info.get("interlace", 0) == int(interlaced), case
        assert list(im.getdata()) == indices, case  # a "P" image's data are its indices
    entries = len(plte) // 3
    palette = [tuple(plte[3 * i:3 * i + 3]) + (trns[i] if i < len(trns) else 255,)
               for i in range(entries)]
    shared = {palette[i][:3] for i in set(indices)
              if [palette[j][:3] for j in set(indices)].count(palette[i][:3]) > 1}
    assert shared, f"{case}: no two entries in use share a colour"
    (folder / f"{case}.indices").write_bytes(bytes(indices))
    (folder / f"{case}.palette").write_bytes(bytes(c for entry in palette for c in entry))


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
    {"make": make, "bad": bad, "palettes": palettes, "rgba": rgba,
     "expand": expand}[command](*sys.argv[2:])
