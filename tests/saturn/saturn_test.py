#!/usr/bin/env python3
"""Drawn by a Saturn: quarvo-art's sprite data, and quarvo's and quarvo-png's
words, drawn by an emulated VDP1, and a VDP2 scroll screen, each screen
compared whole (320 x 240, at 5 bits a component) with what it must show:
the sprites' pixels with the tool's preview and with the source image (its
pixels by the manual's rules, worked out here), everything else with the
back colour. Negative controls must differ.

The fixtures are made here with Pillow; every number a scene programs for
quarvo-art's data (the size field, the mode word, the frame step, the frame
count, the palette's length) is read from the header the tool wrote; where
the sprites stand and what each pixel must be comes from this test alone.

    saturn_test.py --list               the cases
    saturn_test.py [CASE...]            the cases (all by default), in parallel
    saturn_test.py --repeat N CASE...   each case N times (a soak)

The build under test and the tools, through the environment
(tests/CMakeLists.txt sets them for ctest):
    QUARVO_ART_EXE, QUARVO_EXE, QUARVO_PNG_EXE, QUARVO_PREVIEW_EXE
    QUARVO_SH_AS, QUARVO_SH_LD, QUARVO_SH_OBJCOPY   the SH binutils
    QUARVO_XVFB, QUARVO_XDPYINFO, QUARVO_YABAUSE     Xvfb, xdpyinfo, yabause-qt
    QUARVO_SATURN_DEADLINE  seconds a case may wait for its picture (60)
A failing case keeps its folder (the disc, the logs, the screen it showed
and the screens it had to show) and names it.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
import saturn  # noqa: E402
from saturn import Picture, Scene, Screen, Vdp2Part  # noqa: E402

ART = os.environ.get("QUARVO_ART_EXE", "")
QUARVO = os.environ.get("QUARVO_EXE", "")
PNG_EXE = os.environ.get("QUARVO_PNG_EXE", "")
PREVIEW_EXE = os.environ.get("QUARVO_PREVIEW_EXE", "")


class Failure(Exception):
    pass


# --- Fixtures and the manual's rules -------------------------------------------------------

class Source:
    """An image as this test made it: width x height (r, g, b, a) pixels,
    and whether its PNG has alpha."""

    def __init__(self, width, height, pixels, has_alpha=True):
        assert len(pixels) == width * height
        self.width, self.height, self.pixels, self.has_alpha = width, height, list(pixels), has_alpha

    def save(self, path):
        if self.has_alpha:
            im = Image.new("RGBA", (self.width, self.height))
            im.putdata(self.pixels)
        else:
            im = Image.new("RGB", (self.width, self.height))
            im.putdata([p[:3] for p in self.pixels])
        im.save(path)

    def drawn(self, pixel, key=None, black=False):
        """The 5-bit colour a pixel must show, or None where it is
        transparent: alpha below 128, the key colour, or with the black
        rule all three components below 8."""
        r, g, b, a = pixel
        if (self.has_alpha and a < 128) or (key is not None and (r, g, b) == key) or \
                (black and max(r, g, b) < 8):
            return None
        return (r >> 3, g >> 3, b >> 3)

    def frame(self, n, frame_width, frame_height, key=None, black=False):
        """Frame n (row by row through the sheet) padded on the right to a
        multiple of 8 with transparent pixels, as the manual says."""
        padded = -(-frame_width // 8) * 8
        columns = self.width // frame_width
        x0, y0 = n % columns * frame_width, n // columns * frame_height
        pixels = []
        for y in range(frame_height):
            row = self.pixels[(y0 + y) * self.width + x0:(y0 + y) * self.width + x0 + frame_width]
            pixels += [self.drawn(p, key, black) for p in row] + [None] * (padded - frame_width)
        return Picture(padded, frame_height, pixels)


def colours(count, seed):
    """count 8-bit colours of distinct Saturn colours, none black or near
    it, their low 3 bits random (which the word drops)."""
    rnd = random.Random(seed)
    fives = rnd.sample(range(1, 32768), count + 64)
    out = []
    for v in fives:
        c = (v & 31, v >> 5 & 31, v >> 10 & 31)
        if max(c) == 0:
            continue
        out.append(tuple(x << 3 | rnd.randrange(8) for x in c))
        if len(out) == count:
            return out
    raise AssertionError("too few colours")


ALPHAS = [0, 1, 64, 127, 128, 129, 200, 254] + [255] * 8


def sprite_pixels(count, palette, seed, alpha=True, every=False):
    """count pixels drawn from palette, with alphas on both sides of 128
    (with every, each colour of the palette opaque at least once)."""
    rnd = random.Random(seed)
    out = [palette[n] + (255,) if every and n < len(palette) else
           rnd.choice(palette) + ((rnd.choice(ALPHAS) if alpha else 255),) for n in range(count)]
    rnd.shuffle(out)
    return out


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise Failure("%s: status %d: %s" % (" ".join(map(str, args)), done.returncode,
                                              done.stdout.decode(errors="replace")))
    return done.stdout


def header_numbers(text, name):
    """The header's `#define NAME_KEY value` lines, comments of either
    style taken out first, as {KEY: int}."""
    text = re.sub(r"/\*.*?\*/|//[^\n]*", "", text, flags=re.S)
    numbers = {}
    for line in text.splitlines():
        m = re.fullmatch(r"\s*#\s*define\s+%s_([A-Z0-9_]+)\s+(\S+)\s*" % name, line)
        if m:
            numbers[m.group(1)] = int(m.group(2), 0)
    return numbers


class Art:
    """quarvo-art run on a PNG: its data, palette, header numbers and
    preview, read back."""

    def __init__(self, folder, source_png, fmt, options=()):
        self.folder = Path(folder)
        run([ART, "-f", fmt, "-H", "-p", "sprite.preview.png", "-o", "sprite.bin", *options, source_png], folder)
        self.numbers = header_numbers((self.folder / "sprite.h").read_text(), "SPRITE")
        self.data = (self.folder / "sprite.bin").read_bytes()
        self.palette = (self.folder / "sprite.pal").read_bytes() if fmt != "rgb" else b""
        self.preview = Picture.from_preview(self.folder / "sprite.preview.png")

    def n(self, key):
        if key not in self.numbers:
            raise Failure("the header has no SPRITE_%s: %r" % (key, self.numbers))
        return self.numbers[key]

    def preview_frame(self, n):
        """Frame n of the preview, where the frames stand as in the sheet."""
        width, height = self.n("WIDTH"), self.n("HEIGHT")
        columns = self.preview.width // width
        return self.preview.crop(n % columns * width, n // columns * height, width, height)


# Colour RAM is in mode 1 (2048 words); a bank is a word offset in it.
BANK_COLOURS = {0: 16, 2: 64, 3: 128, 4: 256}


def draw(scene, art, places, mode=None, bank=0, hflip=False, vflip=False, data=None, pmod_clear=0):
    """Puts art's data (every frame, frame n at places[n]) in scene as VDP1
    sprites in the given colour mode (by default the header's), its palette
    as the mode needs it: a lookup table in VDP1 VRAM (mode 1), or colour
    RAM from bank on (modes 0, 2, 3, 4). Every number from the header."""
    pmod, size = art.n("VDP1_PMOD"), art.n("VDP1_SIZE")
    frame_bytes, frames, entries = art.n("FRAME_BYTES"), art.n("FRAMES"), art.n("PALETTE_ENTRIES")
    if len(places) != frames:
        raise Failure("the header says %d frames; the case places %d" % (frames, len(places)))
    if mode is None:
        mode = pmod >> 3 & 7
    pmod = (pmod & ~0x38 | mode << 3) & ~pmod_clear
    data = art.data if data is None else data
    if len(data) != frames * frame_bytes:
        raise Failure("%d bytes of data for %d frames of %d" % (len(data), frames, frame_bytes))
    offset = scene.vdp1.put(data, align=8)
    colr = 0
    if mode == 1:
        if entries != 16:
            raise Failure("a lookup table needs 16 entries, the header says %d" % entries)
        colr = scene.vdp1.put(art.palette[:32]) // 8
    elif mode in BANK_COLOURS:
        count = BANK_COLOURS[mode]
        if entries < count or bank % count:
            raise Failure("mode %d: bank 0x%X of %d colours from %d entries" % (mode, bank, count, entries))
        if mode in (2, 3) and max(data) >= count:
            raise Failure("mode %d masks the pixel to %d colours: the data must not hold %d" % (mode, count, max(data)))
        scene.vdp2.cram.append((bank * 2, art.palette[:count * 2]))
        colr = bank
    for n, (x, y) in enumerate(places):
        scene.vdp1.sprite(x, y, pmod, size, offset + n * frame_bytes, colr, hflip, vflip)


def grid(count, width, height, x0=6, y0=6, gap=3):
    """Places for count frames of width x height on the screen, row by row."""
    per_row = max(1, (saturn.SCREEN_WIDTH - x0) // (width + gap))
    places = [(x0 + n % per_row * (width + gap), y0 + n // per_row * (height + gap)) for n in range(count)]
    assert all(x + width <= saturn.SCREEN_WIDTH and y + height <= saturn.SCREEN_HEIGHT for x, y in places)
    return places


class Check:
    """A scene and the screens it must show (label, Screen); a control's
    scene must show a screen other than each."""

    def __init__(self, scene, screens, control=False):
        self.scene, self.screens, self.control = scene, screens, control


def screens_for(back, placed):
    """For each label, a screen of the back colour with its pictures placed:
    placed is [(label, [(picture, x, y), ...]), ...]."""
    out = []
    for label, pictures in placed:
        screen = Screen(back)
        for picture, x, y in pictures:
            screen.paste(picture, x, y)
        out.append((label, screen))
    return out


def sprite_check(folder, source, fmt, options=(), frame=None, mode=None, bank=0, hflip=False, vflip=False,
                 key=None, places=None, change=None, pmod_clear=0, control=False, png=None):
    """The common case: source saved as a PNG (or png, which this test wrote
    itself with those pixels) and made into fmt data by quarvo-art with
    options, every frame drawn as a sprite (flipped as asked), to show the
    preview's frames and the source's frames (flipped over the padded width,
    as the manual says). A control changes the byte change(art) gives, or
    clears pmod_clear's bits in the mode word, and must differ."""
    if png is None:
        png = "source.png"
        source.save(os.path.join(folder, png))
    art = Art(folder, png, fmt, options)
    fw, fh = frame or (source.width, source.height)
    frames = (source.width // fw) * (source.height // fh)
    padded = -(-fw // 8) * 8
    places = places or grid(frames, padded, fh)
    data = art.data
    if change is not None:
        data = bytearray(data)
        at = change(art)
        data[at] ^= 0x01
        data = bytes(data)
    scene = Scene((0, 0, 0))
    draw(scene, art, places, mode, bank, hflip, vflip, data, pmod_clear)
    previews = [art.preview_frame(n).flipped(hflip, vflip) for n in range(frames)]
    sources = [source.frame(n, fw, fh, key).flipped(hflip, vflip) for n in range(frames)]
    scene.back = saturn.free_colour(*previews, *sources)
    screens = screens_for(scene.back, [("the preview", [(p, x, y) for p, (x, y) in zip(previews, places)]),
                                       ("the source", [(p, x, y) for p, (x, y) in zip(sources, places)])])
    return Check(scene, screens, control)


# --- The cases -----------------------------------------------------------------------------

CASES = {}


def case(name):
    def add(function):
        CASES[name] = function
        return function
    return add


def rgb_source():
    """An RGBA sprite 37 wide (padded to 40) with every alpha edge, opaque
    black and near black."""
    pixels = sprite_pixels(37 * 21, colours(300, 1), 1)
    pixels[:5] = [(0, 0, 0, 255), (5, 5, 5, 255), (7, 7, 7, 128), (250, 250, 250, 127), (8, 0, 0, 255)]
    return Source(37, 21, pixels)


@case("vdp1.rgb.mode5")
def _(folder):
    return sprite_check(folder, rgb_source(), "rgb")


def four_bit_source(count=14, seed=2):
    return Source(29, 13, sprite_pixels(29 * 13, colours(count, seed), seed, every=True))


@case("vdp1.4bit.mode1_lookup_table")
def _(folder):
    return sprite_check(folder, four_bit_source(), "4bit")


@case("vdp1.4bit.mode0_colour_bank")
def _(folder):
    return sprite_check(folder, four_bit_source(), "4bit", mode=0, bank=0x230)


def eight_bit_source(count, seed, width=45, height=30):
    return Source(width, height, sprite_pixels(width * height, colours(count, seed), seed, every=True))


@case("vdp1.8bit.mode4_bank_0x100")
def _(folder):
    return sprite_check(folder, eight_bit_source(254, 3, 61, 40), "8bit", bank=0x100)


@case("vdp1.8bit.mode2_64_colours")
def _(folder):
    # 62 colours, indices 1-62: the emulator takes 63 in mode 2 as an end
    # code (it skips the pixel unless ECD is set), as it takes no value in
    # mode 3 and 255 in mode 4; the VDP1 manual gives 255 as the end code of
    # every 8-bit mode.
    return sprite_check(folder, eight_bit_source(62, 4), "8bit", mode=2, bank=0x1C0)


@case("vdp1.8bit.mode3_128_colours")
def _(folder):
    return sprite_check(folder, eight_bit_source(127, 5), "8bit", mode=3, bank=0x280)


@case("vdp1.rgb.frames")
def _(folder):
    # Frames 13 x 9, padded to 16: 288 bytes each.
    source = Source(13 * 4, 9 * 3, sprite_pixels(52 * 27, colours(500, 6), 6))
    return sprite_check(folder, source, "rgb", ["--frame=13x9"], frame=(13, 9))


@case("vdp1.4bit.frames_with_fill")
def _(folder):
    # A palette PNG, its own indices kept; frames 5 x 3 padded to 8: 12
    # bytes each, so each frame starts 16 bytes after the last.
    rnd = random.Random(7)
    palette = [(0, 0, 0)] + colours(14, 7)
    indices = [rnd.choice(range(15)) if rnd.random() > 0.2 else 0 for _ in range(20 * 9)]
    im = Image.new("P", (20, 9))
    im.putpalette([c for entry in palette for c in entry])
    im.putdata(indices)
    im.save(os.path.join(folder, "palette.png"), transparency=0)
    source = Source(20, 9, [palette[i] + (0 if i == 0 else 255,) for i in indices])
    return sprite_check(folder, source, "4bit", ["--frame=5x3"], frame=(5, 3), png="palette.png")


@case("vdp1.8bit.frames_mode4_bank_0")
def _(folder):
    source = Source(11 * 5, 6 * 4, sprite_pixels(55 * 24, colours(200, 8), 8, every=True))
    return sprite_check(folder, source, "8bit", ["--frame=11x6"], frame=(11, 6), bank=0)


def end_code_source(fmt):
    # Every colour the format holds with end codes off: 15 and 255 are used.
    count = 15 if fmt == "4bit" else 255
    width, height = (23, 9) if fmt == "4bit" else (37, 19)
    return Source(width, height, sprite_pixels(width * height, colours(count, 9), 9, every=True))


def no_end_codes(folder, fmt, pmod_clear=0):
    source = end_code_source(fmt)
    check = sprite_check(folder, source, fmt, ["--no-end-codes"], pmod_clear=pmod_clear, control=bool(pmod_clear))
    art_data = Path(folder, "sprite.bin").read_bytes()
    end = 15 if fmt == "4bit" else 255
    values = [v for b in art_data for v in ((b >> 4, b & 15) if fmt == "4bit" else (b,))]
    if end not in values:
        raise Failure("the data holds no %d: the case shows nothing" % end)
    return check


@case("vdp1.4bit.no_end_codes")
def _(folder):
    return no_end_codes(folder, "4bit")


@case("vdp1.8bit.no_end_codes")
def _(folder):
    return no_end_codes(folder, "8bit")


@case("vdp1.rgb.key")
def _(folder):
    # An RGB sheet without alpha on a magenta background.
    rnd = random.Random(10)
    palette = colours(40, 10)
    pixels = [(255, 0, 255, 255) if rnd.random() < 0.4 else rnd.choice(palette) + (255,) for _ in range(27 * 14)]
    source = Source(27, 14, pixels, has_alpha=False)
    return sprite_check(folder, source, "rgb", ["--key=FF00FF"], key=(255, 0, 255))


@case("vdp1.4bit.flip_horizontal")
def _(folder):
    # 21 wide, padded to 24: flipped, the padding stands on the left.
    source = Source(21, 11, sprite_pixels(21 * 11, colours(14, 11), 11, every=True))
    return sprite_check(folder, source, "4bit", hflip=True)


@case("vdp1.rgb.flip_vertical")
def _(folder):
    source = Source(19, 13, sprite_pixels(19 * 13, colours(100, 12), 12))
    return sprite_check(folder, source, "rgb", vflip=True)


@case("vdp1.8bit.flip_both")
def _(folder):
    source = Source(3 * 10, 7, sprite_pixels(30 * 7, colours(90, 13), 13, every=True))
    return sprite_check(folder, source, "8bit", ["--frame=10x7"], frame=(10, 7), hflip=True, vflip=True,
                        bank=0x300)


def words_sprite(folder, words_file, width, height, source, black):
    """16-bit words that quarvo or quarvo-png wrote, drawn as one mode-5
    sprite of width (a multiple of 8), to show quarvo-preview's picture of
    them and the source by quarvo's rules."""
    assert width % 8 == 0
    run([PREVIEW_EXE, words_file, str(width), "preview.png"], folder)
    preview = Picture.from_preview(os.path.join(folder, "preview.png"))
    data = Path(folder, words_file).read_bytes()
    if len(data) != width * height * 2:
        raise Failure("%s holds %d bytes, not %d" % (words_file, len(data), width * height * 2))
    scene = Scene((0, 0, 0))
    offset = scene.vdp1.put(data, align=8)
    scene.vdp1.sprite(41, 27, 5 << 3, (width // 8) << 8 | height, offset)
    expected = source.frame(0, width, height, black=black)
    scene.back = saturn.free_colour(preview, expected)
    return Check(scene, screens_for(scene.back, [("quarvo-preview's picture", [(preview, 41, 27)]),
                                                 ("the source", [(expected, 41, 27)])]))


@case("vdp1.quarvo_words")
def _(folder):
    pixels = sprite_pixels(24 * 10, colours(80, 14) + [(0, 0, 0), (5, 6, 7), (8, 0, 0), (0, 7, 9)], 14,
                           alpha=False)
    source = Source(24, 10, pixels, has_alpha=False)
    Path(folder, "in.raw").write_bytes(bytes(c for p in pixels for c in p[:3]))
    run([QUARVO, "in.raw", "words.bin", "TRUE", "BIN"], folder)
    return words_sprite(folder, "words.bin", 24, 10, source, black=True)


@case("vdp1.quarvo_png_words")
def _(folder):
    source = Source(32, 12, sprite_pixels(32 * 12, colours(120, 15) + [(0, 0, 0)], 15))
    source.save(os.path.join(folder, "in.png"))
    run([PNG_EXE, "in.png", "words.bin", "TRUE", "BIN"], folder)
    return words_sprite(folder, "words.bin", 32, 12, source, black=False)


# A 640 x 480 image, as four frames of 320 x 240 (each one sprite), drawn
# where the image would stand at four offsets: its top left corner in view,
# its middle, its bottom right corner just past the screen's, and in view;
# every frame in part, clipped on every side, and the back colour through
# its transparent pixels.
LARGE_OFFSETS = [(5, 3), (-160, -120), (-313, -235), (-327, -243)]


def large_source():
    rnd = random.Random(16)
    palette = colours(250, 16)
    return Source(640, 480, [(0, 0, 0, 0) if rnd.random() < 0.03 else rnd.choice(palette) + (255,)
                             for _ in range(640 * 480)])


def large(folder, offset):
    x0, y0 = offset
    places = [(x0 + n % 2 * 320, y0 + n // 2 * 240) for n in range(4)]
    return sprite_check(folder, large_source(), "8bit", ["--frame=320x240"], frame=(320, 240), places=places,
                        bank=0x500)


for _offset in LARGE_OFFSETS:
    case("vdp1.8bit.640x480_at_%d_%d" % _offset)(lambda folder, offset=_offset: large(folder, offset))


# --- VDP2 ----------------------------------------------------------------------------------

def nbg0_bitmap(folder, change=False):
    """NBG0 as a 512 x 256 bitmap of 256 colours made here byte by byte, at
    MPOFN 1 (VRAM 0x20000), palette number 3 (colour RAM words 0x300 on),
    scrolled by 37, 11; dot 0 transparent. The control changes one dot."""
    rnd = random.Random(17)
    width, height, scroll_x, scroll_y = 512, 256, 37, 11
    dots = bytes(rnd.randrange(1, 256) if rnd.random() > 0.05 else 0 for _ in range(width * height))
    palette = [(rnd.randrange(32), rnd.randrange(32), rnd.randrange(32)) for _ in range(256)]
    shown = Picture(saturn.SCREEN_WIDTH, saturn.SCREEN_HEIGHT,
                    [None if d == 0 else palette[d] for d in
                     (dots[(y + scroll_y) * width + x + scroll_x]
                      for y in range(saturn.SCREEN_HEIGHT) for x in range(saturn.SCREEN_WIDTH))])
    written = bytearray(dots)
    if change:
        at = (scroll_y + 100) * width + scroll_x + 100
        written[at] = written[at] % 255 + 1
    vdp2 = Vdp2Part(BGON=0x0001,    # NBG0 on
                    CHCTLA=0x0012,  # 256 colours, 512 x 256, a bitmap
                    BMPNA=0x0003,   # palette number bits 6-4: 3
                    MPOFN=0x0001,   # the bitmap at 1 x 0x20000
                    CYCA0L=0x44FF,  # NBG0's character fetches in bank A
                    SCXIN0=scroll_x, SCYIN0=scroll_y, ZMXIN0=1, ZMYIN0=1,
                    PRINA=0x0007)
    vdp2.vram.append((0x20000, bytes(written)))
    vdp2.cram.append((0x300 * 2, b"".join(struct.pack(">H", b << 10 | g << 5 | r) for r, g, b in palette)))
    back = saturn.free_colour(shown)
    return Check(Scene(back, vdp2=vdp2), screens_for(back, [("the bitmap's dots", [(shown, 0, 0)])]),
                 control=change)


@case("vdp2.nbg0_bitmap_256_colours")
def _(folder):
    return nbg0_bitmap(folder)


# --- Negative controls: each must differ from what it would show unchanged ---------------------

def opaque_word_byte(art):
    """The low byte of an opaque word in the middle of 16-bit data."""
    words = saturn.words_of(art.data)
    k = next(k for k in range(len(words) // 2, len(words)) if words[k] & 0x8000)
    return 2 * k + 1


def opaque_index_byte(art):
    """A byte of palettised data in the middle whose low pixel is opaque."""
    mask = 0x0F if len(art.palette) == 32 else 0xFF
    return next(k for k in range(len(art.data) // 2, len(art.data)) if art.data[k] & mask)


@case("control.rgb_one_byte_changed")
def _(folder):
    return sprite_check(folder, rgb_source(), "rgb", change=opaque_word_byte, control=True)


@case("control.4bit_one_byte_changed")
def _(folder):
    return sprite_check(folder, four_bit_source(), "4bit", change=opaque_index_byte, control=True)


@case("control.8bit_one_byte_changed")
def _(folder):
    return sprite_check(folder, eight_bit_source(254, 3, 61, 40), "8bit", bank=0x100, change=opaque_index_byte,
                        control=True)


@case("control.4bit_no_end_codes_drawn_with_end_codes")
def _(folder):
    return no_end_codes(folder, "4bit", pmod_clear=0x80)


@case("control.8bit_no_end_codes_drawn_with_end_codes")
def _(folder):
    return no_end_codes(folder, "8bit", pmod_clear=0x80)


@case("control.vdp2_bitmap_one_byte_changed")
def _(folder):
    return nbg0_bitmap(folder, change=True)


# --- Running -------------------------------------------------------------------------------

def run_case(name, keep=False):
    """Runs one case in a folder of its own; returns (ok, seconds, text). A
    failed case's folder is kept, and with keep every case's."""
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="quarvo-saturn-%s-" % name.replace(".", "-"))
    try:
        check = CASES[name](folder)
        got = saturn.show(check.scene, folder)
        problems = []
        for label, screen in check.screens:
            diffs = saturn.differences(got, screen)
            if check.control and not diffs:
                problems.append("the screen is %s, but this control must differ from it" % label)
            elif not check.control and diffs:
                screen.save(os.path.join(folder, "expected-%s.png" % re.sub(r"\W+", "-", label).strip("-")))
                problems.append("the screen is not %s: %s" % (label, saturn.describe(diffs)))
        if problems:
            raise Failure("; ".join(problems))
    except (Failure, saturn.SaturnError, ValueError, AssertionError) as e:
        return False, time.monotonic() - started, "%s (its files: %s)" % (e, folder)
    except Exception:
        return False, time.monotonic() - started, "%s(its files: %s)" % (traceback.format_exc(), folder)
    if keep:
        return True, time.monotonic() - started, "its files: %s" % folder
    shutil.rmtree(folder, ignore_errors=True)
    return True, time.monotonic() - started, ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cases", nargs="*", help="cases to run (all by default)")
    parser.add_argument("--list", action="store_true", help="print the cases' names")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="cases at once")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each case")
    parser.add_argument("--keep", action="store_true", help="keep every case's folder, not only a failed one's")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    names = args.cases or list(CASES)
    unknown = [n for n in names if n not in CASES]
    if unknown:
        parser.error("no such case: %s" % ", ".join(unknown))
    missing = [v for v, value in (("QUARVO_ART_EXE", ART), ("QUARVO_EXE", QUARVO), ("QUARVO_PNG_EXE", PNG_EXE),
                                  ("QUARVO_PREVIEW_EXE", PREVIEW_EXE)) if not value]
    if missing:
        parser.error("%s not set: run the tests through ctest" % ", ".join(missing))
    # Stopped (by ctest's timeout, a closed terminal, kill), the run takes
    # the X servers and emulators of its cases with it.
    def stopped(number, _frame):
        saturn.end_all()
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, stopped)
    runs = [n for _ in range(args.repeat) for n in names]
    passed = failed = 0
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name, (ok, seconds, text) in zip(runs, pool.map(lambda n: run_case(n, args.keep), runs)):
            if ok:
                passed += 1
                print("ok    %s (%.2f s)%s" % (name, seconds, ": " + text if text else ""), flush=True)
            else:
                failed += 1
                print("FAIL  %s (%.2f s): %s" % (name, seconds, text), flush=True)
    print("%d case runs in %.1f s" % (len(runs), time.monotonic() - started))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
