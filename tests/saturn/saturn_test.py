#!/usr/bin/env python3
"""Drawn by a Saturn: quarvo-art's sprite data, and quarvo's and quarvo-png's
words, drawn by an emulated VDP1, and quarvo-art's backgrounds (cells and
bitmaps) and levels (one character set for several maps) on VDP2's scroll
screens, each screen compared whole (320 x 240,
at 5 bits a component) with what it must show: the sprites' or the scroll
screen's pixels with the tool's preview and with the source image (its
pixels by the manual's rules, worked out here), everything else with the
back colour. Negative controls must differ. Every case runs on two
emulators, yabause-qt and Mednafen, and must show the same on both; two
controls run on Mednafen alone, which keeps rules of the hardware that
yabause does not, and show what those rules make of a scene that breaks
them. Where the emulators differ, the hardware manuals are the rule: a
case sets up what they ask, whichever emulator would let it pass without.

The fixtures are made here with Pillow; every number a scene programs for
quarvo-art's data (the size field, the mode word, the frame step, the frame
count, the palette's length; the VDP2 register fields, the character base,
the page and plane sizes, the palettes' base) is read from the header the
tool wrote; where the sprites and the screens stand and what each pixel
must be comes from this test alone.

    saturn_test.py --list               the runs, EMULATOR.CASE
    saturn_test.py [RUN...]             the runs (all by default), in parallel;
                                        a bare CASE on each of its emulators
    saturn_test.py --repeat N RUN...    each run N times (a soak)

The build under test and the tools, through the environment
(tests/CMakeLists.txt sets them for ctest):
    QUARVO_ART_EXE, QUARVO_EXE, QUARVO_PNG_EXE, QUARVO_PREVIEW_EXE
    QUARVO_SH_AS, QUARVO_SH_LD, QUARVO_SH_OBJCOPY   the SH binutils
    QUARVO_XVFB, QUARVO_XDPYINFO, QUARVO_YABAUSE     Xvfb, xdpyinfo, yabause-qt
    QUARVO_MEDNAFEN  mednafen (by default from PATH or /usr/games)
    QUARVO_SATURN_DEADLINE  seconds a case may wait for its picture (60)
A failing case keeps its folder (the disc or the ROM, the logs, the screen
it showed and the screens it had to show) and names it.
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
sys.path.insert(1, str(Path(__file__).resolve().parent.parent))  # tests/: the VDP2 model
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import saturn  # noqa: E402
import vdp2  # noqa: E402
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
    """quarvo-art run on a PNG: its data, palette, map (cells), header
    numbers and preview, read back. The files are STEM.bin, .pal, .map, .h
    and STEM.preview.png."""

    def __init__(self, folder, source_png, fmt, options=(), stem="sprite"):
        self.folder = Path(folder)
        self.name = stem.upper()
        run([ART, "-f", fmt, "-H", "-p", stem + ".preview.png", "-o", stem + ".bin", *options, source_png], folder)
        self.numbers = header_numbers((self.folder / (stem + ".h")).read_text(), self.name)
        self.data = (self.folder / (stem + ".bin")).read_bytes()
        self.palette = (self.folder / (stem + ".pal")).read_bytes() if fmt != "rgb" else b""
        map_file = self.folder / (stem + ".map")
        self.map = map_file.read_bytes() if map_file.exists() else b""
        self.preview = Picture.from_preview(self.folder / (stem + ".preview.png"))

    def n(self, key):
        if key not in self.numbers:
            raise Failure("the header has no %s_%s: %r" % (self.name, key, self.numbers))
        return self.numbers[key]

    def preview_frame(self, n):
        """Frame n of the preview, where the frames stand as in the sheet."""
        width, height = self.n("WIDTH"), self.n("HEIGHT")
        columns = self.preview.width // width
        return self.preview.crop(n % columns * width, n // columns * height, width, height)


# Colour RAM is in mode 1 (2048 words); a bank is a word offset in it.
BANK_COLOURS = {0: 16, 2: 64, 3: 128, 4: 256}


def draw(scene, art, places, mode=None, bank=0, hflip=False, vflip=False, data=None, pmod_clear=0, lead=b""):
    """Puts art's data (every frame, frame n at places[n]) in scene as VDP1
    sprites in the given colour mode (by default the header's), its palette
    as the mode needs it: a lookup table in VDP1 VRAM (mode 1) on a 32-byte
    boundary, or lead's bytes there and the table after them; or colour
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
    # The data on a 32-byte boundary, where the manual lets a character
    # pattern start (CMDSRCA's two low bits 0), as every frame after it.
    offset = scene.vdp1.put(data, align=32)  # (Vdp1Part.sprite)
    colr = 0
    if mode == 1:
        if entries != 16:
            raise Failure("a lookup table needs 16 entries, the header says %d" % entries)
        colr = (scene.vdp1.put(lead + art.palette[:32], align=32) + len(lead)) // 8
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
    """A scene, the screens it must show (label, Screen) and those it must
    not (unlike); a control's scene must show a screen other than each of
    screens."""

    def __init__(self, scene, screens, control=False, unlike=()):
        self.scene = scene
        self.screens = [] if control else list(screens)
        self.unlike = list(screens) if control else list(unlike)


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
                 key=None, places=None, change=None, pmod_clear=0, control=False, png=None, lead=b""):
    """The common case: source saved as a PNG (or png, which this test wrote
    itself with those pixels) and made into fmt data by quarvo-art with
    options, every frame drawn as a sprite (flipped as asked), to show the
    preview's frames and the source's frames (flipped over the padded width,
    as the manual says). A control changes the byte change(art) gives, or
    clears pmod_clear's bits in the mode word, and must differ; lead goes
    before a lookup table (draw)."""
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
    draw(scene, art, places, mode, bank, hflip, vflip, data, pmod_clear, lead)
    previews = [art.preview_frame(n).flipped(hflip, vflip) for n in range(frames)]
    sources = [source.frame(n, fw, fh, key).flipped(hflip, vflip) for n in range(frames)]
    scene.back = saturn.free_colour(*previews, *sources)
    screens = screens_for(scene.back, [("the preview", [(p, x, y) for p, (x, y) in zip(previews, places)]),
                                       ("the source", [(p, x, y) for p, (x, y) in zip(sources, places)])])
    return Check(scene, screens, control)


# --- The cases -----------------------------------------------------------------------------

CASES = {}  # name: (function of the case's folder that returns a Check, the emulators it runs on)


def case(name, emulators=saturn.EMULATORS):
    def add(function):
        CASES[name] = (function, tuple(emulators))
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
    # 62 colours, indices 1-62: yabause takes 63 in mode 2 as an end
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
    # bytes each, so each frame starts 32 bytes after the last.
    rnd = random.Random(7)
    palette = [(0, 0, 0)] + colours(14, 7)
    indices = [rnd.choice(range(15)) if rnd.random() > 0.2 else 0 for _ in range(20 * 9)]
    im = Image.new("P", (20, 9))
    im.putpalette([c for entry in palette for c in entry])
    im.putdata(indices)
    im.save(os.path.join(folder, "palette.png"), transparency=0)
    source = Source(20, 9, [palette[i] + (0 if i == 0 else 255,) for i in indices])
    return sprite_check(folder, source, "4bit", ["--frame=5x3"], frame=(5, 3), png="palette.png")


@case("vdp1.8bit.frames_of_272_bytes")
def _(folder):
    # Frames 16 x 17: 272 bytes each, stored at 288-byte steps so that each
    # starts on a 32-byte boundary (at 8-byte steps, frame 1 began 16 bytes
    # past one).
    source = Source(16 * 3, 17 * 2, sprite_pixels(48 * 34, colours(120, 10), 10))
    return sprite_check(folder, source, "8bit", ["--frame=16x17"], frame=(16, 17), bank=0x200)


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
    offset = scene.vdp1.put(data, align=16)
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


# --- VDP2 backgrounds: quarvo-art's cells and bitmaps on the NBG scroll screens ---------------
#
# Each case makes its art here, runs quarvo-art --layout=cells or
# --layout=bitmap with a header, and programs one scroll screen from the
# header's numbers: the characters at NAME_CHAR_BASE, the register fields
# NAME_VDP2_CHCN, _CHSZ, _PLSZ, _PNCN (cells) and _BMSZ (bitmaps), the
# planes' registers from NAME_PAGE_BYTES, NAME_PLANE_BYTES and NAME_PLANES
# (a map register counts pages: a plane's value is its VRAM address over
# the page size), the palettes at NAME_PALETTE_BASE in colour RAM, in the
# colour RAM mode their last colour needs. Where the map goes and where a
# bitmap goes (a multiple of 0x20000) is the case's choice. What the screen
# must show is the preview, and the source by the manual's rules, placed as
# VDP2 shows a scroll plane: its top left at the top left of plane A, the
# plane scrolled by the screen's scroll registers and repeating.

# Where each normal scroll screen's fields stand: the character control
# register and its bits (character size, bitmap enable, bitmap size, colour
# count and its width), the pattern name control register, the shifts of
# the plane size and map offset fields, the map registers (planes A and B
# in the first, C and D in the second, 6 bits each), the integer scroll and
# zoom registers, the priority field and the bitmap palette number field.
# NBG2 and NBG3 have no bitmaps, no zoom, and 16 or 256 colours only.
NBG = {
    0: dict(chctl="CHCTLA", chsz=0, bmen=1, bmsz=2, chcn=4, chcn_bits=3, pncn="PNCN0", plsz=0, mpof=0,
            maps=("MPABN0", "MPCDN0"), scroll=("SCXIN0", "SCYIN0"), zoom=("ZMXIN0", "ZMYIN0"),
            priority=("PRINA", 0), bmpn=0),
    1: dict(chctl="CHCTLA", chsz=8, bmen=9, bmsz=10, chcn=12, chcn_bits=2, pncn="PNCN1", plsz=2, mpof=4,
            maps=("MPABN1", "MPCDN1"), scroll=("SCXIN1", "SCYIN1"), zoom=("ZMXIN1", "ZMYIN1"),
            priority=("PRINA", 8), bmpn=8),
    2: dict(chctl="CHCTLB", chsz=0, bmen=None, chcn=1, chcn_bits=1, pncn="PNCN2", plsz=4, mpof=8,
            maps=("MPABN2", "MPCDN2"), scroll=("SCXN2", "SCYN2"), zoom=None, priority=("PRINB", 0)),
    3: dict(chctl="CHCTLB", chsz=4, bmen=None, chcn=5, chcn_bits=1, pncn="PNCN3", plsz=6, mpof=12,
            maps=("MPABN3", "MPCDN3"), scroll=("SCXN3", "SCYN3"), zoom=None, priority=("PRINB", 8)),
}
CHCN_RGB = 3
PLANE_PAGES = {0: (1, 1), 1: (2, 1), 3: (2, 2)}  # PLSZ: pages across, down
PAGE_DOTS = 512            # a page is 512 x 512 dots, of 1 x 1 or 2 x 2 characters
BITMAP_DOT_BITS = {0: 4, 1: 8, 3: 16}

# VRAM as four banks of 128 KiB, each with its own cycle pattern (RAMCTL
# bits 8 and 9 split banks A and B), eight access slots T0-T7 a bank. A
# screen's pattern name reads (code: its number) and character or bitmap
# reads (4 + its number) go in every bank that holds its map and its
# characters: 1, 2 or 4 character reads for 16, 256 and 32,768 colours. A
# cell screen's pattern name read is at T0 and its character reads after it,
# at T1, T2, T4 and T5 (T3 left free); a bitmap's reads from T0 on.
# yabause reads no cycle pattern; Mednafen draws a screen only when the
# patterns of the banks that hold its map and its characters have its reads
# (control.nbg0_no_character_read_in_its_characters_bank), but asks less
# than the manual (one character read draws a screen of 256 colours): the
# patterns are set for a Saturn all the same.
BANK_BYTES = 0x20000
BANK_NAMES = ("A0", "A1", "B0", "B1")
CHARACTER_READS = {0: 1, 1: 2, 3: 4}
CELL_READ_SLOTS = (1, 2, 4, 5)


def banks(start, length):
    return range(start // BANK_BYTES, (start + length - 1) // BANK_BYTES + 1)


def cycle_patterns(reads):
    """The cycle pattern registers from {bank: {slot: access code}}; every
    other slot is no access (0xF)."""
    registers = {}
    for bank, name in enumerate(BANK_NAMES):
        slots = [reads.get(bank, {}).get(t, 0xF) for t in range(8)]
        registers["CYC%sL" % name] = slots[0] << 12 | slots[1] << 8 | slots[2] << 4 | slots[3]
        registers["CYC%sU" % name] = slots[4] << 12 | slots[5] << 8 | slots[6] << 4 | slots[7]
    return registers


def screen_registers(nbg, scroll, chctl, priority=7, registers=None):
    """One scroll screen on, its character control bits, its scroll, zoom
    1.0 (ZMXIN, ZMYIN 1: left at 0 yabause draws a wrong picture) and its
    priority (7 unless said; at 0 a screen is not shown): into registers
    (a new dict by default), the fields that screens share (BGON, CHCTLA,
    the priority registers) added to those of the screens already there."""
    screen = NBG[nbg]
    registers = {} if registers is None else registers

    def add(name, value):
        registers[name] = registers.get(name, 0) | value
    add("BGON", 1 << nbg)
    add(screen["chctl"], chctl)
    registers[screen["scroll"][0]], registers[screen["scroll"][1]] = scroll
    for name in screen["zoom"] or ():
        registers[name] = 1
    name, shift = screen["priority"]
    add(name, priority << shift)
    return registers


def load_palette(part, art, first_word):
    """The palette file into colour RAM from word first_word on, and RAMCTL:
    written before colour RAM (the harness does), colour RAM mode 0 (1,024
    colours) when the palette ends within them, else mode 1 (2,048), and
    the banks split."""
    entries = art.n("PALETTE_ENTRIES")
    if len(art.palette) != entries * 2:
        raise Failure("the palette file holds %d bytes; the header says %d entries" % (len(art.palette), entries))
    end = first_word + entries
    if end > 2048:
        raise Failure("palette words %d to %d pass colour RAM's 2,048" % (first_word, end - 1))
    if entries:
        part.cram.append((first_word * 2, art.palette))
    part.registers["RAMCTL"] = (0 if end <= 1024 else 1) << 12 | 0x0300


def place_map(char_base, char_bytes, map_bytes, plane_bytes, page_bytes, taken=()):
    """Where the map goes: the first address that is a multiple of the
    plane's bytes, from the characters' end on (then from 0), where it meets
    neither the characters, nor what taken holds ((address, bytes) each:
    the maps placed before it), nor the back screen's word, and whose pages
    share the map offset register's bits (page number bits 8-6)."""
    end = char_base + char_bytes
    first = -(-end // plane_bytes) * plane_bytes
    kept = [(char_base, char_bytes), *taken]
    for at in [*range(first, saturn.VDP2_VRAM_SIZE, plane_bytes), *range(0, first, plane_bytes)]:
        if at + map_bytes > saturn.BACK_SLOT or any(at < a + n and a < at + map_bytes for a, n in kept):
            continue
        if at // page_bytes >> 6 == (at + map_bytes - 1) // page_bytes >> 6:
            return at
    raise Failure("no room in VRAM for a map of %d bytes beside the characters" % map_bytes)


def cells_part(art, nbg, scroll, map_data, character_reads=True):
    """The VDP2 part that shows art's cells on NBG nbg, scrolled by scroll:
    the characters at the header's base, the map (map_data: the map file,
    or a control's change of it) after them, the planes the map does not
    hold pointed at plane A; a control leaves out the character reads."""
    n = art.n
    page_bytes, plane_bytes, planes = n("PAGE_BYTES"), n("PLANE_BYTES"), n("PLANES")
    if not len(art.map) == len(map_data) == n("MAP_BYTES") == planes * plane_bytes:
        raise Failure("a map of %d bytes; the header says %d, %d planes of %d" %
                      (len(art.map), n("MAP_BYTES"), planes, plane_bytes))
    map_at = place_map(n("CHAR_BASE"), n("CHARACTERS") * n("CHARACTER_BYTES"), len(map_data), plane_bytes,
                       page_bytes)
    shown = Shown(nbg, map_at, len(map_data), n("VDP2_PLSZ"), planes, plane_bytes, page_bytes, scroll)
    return set_part(art, [shown], [(map_at, bytes(map_data))], character_reads)


class Shown:
    """A cell screen of a scene: NBG nbg showing the map at VRAM address
    map_at (map_bytes long), planes of plsz (a PLSZ value) and plane_bytes
    each, planes of them (the others pointed at plane A), pages of
    page_bytes (the map registers count pages), scrolled by scroll, at
    priority."""

    def __init__(self, nbg, map_at, map_bytes, plsz, planes, plane_bytes, page_bytes, scroll, priority=7):
        self.nbg, self.map_at, self.map_bytes, self.plsz = nbg, map_at, map_bytes, plsz
        self.planes, self.plane_bytes, self.page_bytes = planes, plane_bytes, page_bytes
        self.scroll, self.priority = scroll, priority


def set_part(art, shown, maps, character_reads=True):
    """The VDP2 part that shows one character set on the screens of shown
    (Shown each): art gives the header's fields (art.n), the characters
    (art.data, placed at the header's base) and the palette; maps are the
    maps' (VRAM address, bytes), loaded whether a screen shows them or
    not. The cycle patterns: each screen's pattern name read at T0 in the
    banks that hold its map (a bank has one T0: two screens' maps may not
    share one), and in the banks that hold the characters each screen's
    character reads, in the order of shown, at the slots of
    CELL_READ_SLOTS still free; without character_reads (a control),
    none."""
    n = art.n
    chcn, chsz, pncn = n("VDP2_CHCN"), n("VDP2_CHSZ"), n("VDP2_PNCN")
    char_base, char_bytes = n("CHAR_BASE"), n("CHARACTERS") * n("CHARACTER_BYTES")
    if len(art.data) != char_bytes:
        raise Failure("%d bytes of characters; the header says %d" % (len(art.data), char_bytes))
    registers, reads = {}, {}
    for s in shown:
        screen = NBG[s.nbg]
        if chcn >> screen["chcn_bits"]:
            raise Failure("NBG%d has no colour count %d" % (s.nbg, chcn))
        pages = [(s.map_at + p * s.plane_bytes) // s.page_bytes for p in range(s.planes)]
        pages += [pages[0]] * (4 - s.planes)
        screen_registers(s.nbg, s.scroll, chsz << screen["chsz"] | chcn << screen["chcn"], s.priority, registers)
        registers[screen["pncn"]] = pncn
        registers["PLSZ"] = registers.get("PLSZ", 0) | s.plsz << screen["plsz"]
        registers["MPOFN"] = registers.get("MPOFN", 0) | (pages[0] >> 6) << screen["mpof"]
        registers[screen["maps"][0]] = (pages[1] & 0x3F) << 8 | pages[0] & 0x3F
        registers[screen["maps"][1]] = (pages[3] & 0x3F) << 8 | pages[2] & 0x3F
        for bank in banks(s.map_at, s.map_bytes):
            if 0 in reads.get(bank, {}):
                raise Failure("the maps of NBG%d and NBG%d share bank %s" % (reads[bank][0], s.nbg, BANK_NAMES[bank]))
            reads.setdefault(bank, {})[0] = s.nbg
    for bank in banks(char_base, char_bytes) if character_reads else ():
        for s in shown:
            free = [t for t in CELL_READ_SLOTS if t not in reads.get(bank, {})]
            if len(free) < CHARACTER_READS[chcn]:
                raise Failure("bank %s has no slot left for NBG%d's character reads" % (BANK_NAMES[bank], s.nbg))
            for slot in free[:CHARACTER_READS[chcn]]:
                reads.setdefault(bank, {})[slot] = 4 + s.nbg
    registers.update(cycle_patterns(reads))
    part = Vdp2Part(**registers)
    part.vram += [(char_base, art.data)] + [(at, bytes(data)) for at, data in maps]
    # A 16-colour palette number counts 16 words, a 256-colour one (the
    # bank) 256.
    load_palette(part, art, n("PALETTE_BASE") * (16 if chcn == 0 else 256) if chcn != CHCN_RGB else 0)
    return part


def bitmap_bytes(art):
    return art.n("BITMAP_WIDTH") * art.n("BITMAP_HEIGHT") * BITMAP_DOT_BITS[art.n("VDP2_CHCN")] // 8


def bitmap_part(art, nbg, scroll, at, data):
    """The VDP2 part that shows art's bitmap (data: the file, or a
    control's change of it) on NBG nbg from VRAM address at (a multiple of
    0x20000, the map offset register's unit for bitmaps), scrolled by
    scroll; the palette in the 256-colour bank of the bitmap palette number
    register (its bits give palette number bits 6-4)."""
    n, screen = art.n, NBG[nbg]
    chcn, bmsz = n("VDP2_CHCN"), n("VDP2_BMSZ")
    if screen["bmen"] is None or chcn >> screen["chcn_bits"]:
        raise Failure("NBG%d has no bitmap of colour count %d" % (nbg, chcn))
    if not len(art.data) == len(data) == bitmap_bytes(art):
        raise Failure("a bitmap of %d bytes; the header says %d x %d" %
                      (len(art.data), n("BITMAP_WIDTH"), n("BITMAP_HEIGHT")))
    if at % BANK_BYTES or at + len(data) > saturn.VDP2_VRAM_SIZE:
        raise Failure("a bitmap at 0x%X" % at)
    registers = screen_registers(nbg, scroll, bmsz << screen["bmsz"] | 1 << screen["bmen"] | chcn << screen["chcn"])
    registers["MPOFN"] = (at // BANK_BYTES) << screen["mpof"]
    registers["BMPNA"] = (n("PALETTE_BASE") if chcn != CHCN_RGB else 0) << screen["bmpn"]
    registers.update(cycle_patterns({bank: {slot: 4 + nbg for slot in range(CHARACTER_READS[chcn])}
                                     for bank in banks(at, len(data))}))
    part = Vdp2Part(shares_back_slot=at + len(data) > saturn.BACK_SLOT, **registers)
    part.vram.append((at, bytes(data)))
    load_palette(part, art, n("PALETTE_BASE") * 256)
    return part


# --- What a scroll screen shows ---

def plane_point(art, x, y):
    """Where dot (x, y) of the scroll plane (2 x 2 planes, A B / C D)
    comes from in art's image, or None where the plane holds nothing: the
    planes the map does not hold show plane A, whose registers they have."""
    across, down = PLANE_PAGES[art.n("VDP2_PLSZ")]
    width, height = across * PAGE_DOTS, down * PAGE_DOTS
    x, y = x % (2 * width), y % (2 * height)
    if (y // height) * 2 + x // width >= art.n("PLANES"):
        x, y = x % width, y % height
    return x, y


def view(picture, point, scroll):
    """The 320 x 240 screen of a scroll screen scrolled by scroll, each dot
    from picture at point(x, y) of the scroll plane (None outside it:
    transparent)."""
    sx, sy = scroll
    pixels = []
    for y in range(saturn.SCREEN_HEIGHT):
        for x in range(saturn.SCREEN_WIDTH):
            px, py = point(x + sx, y + sy)
            pixels.append(picture.at(px, py) if px < picture.width and py < picture.height else None)
    return Picture(saturn.SCREEN_WIDTH, saturn.SCREEN_HEIGHT, pixels)


def source_picture(source):
    """The source as it must be drawn, 5 bits a component, None where
    transparent."""
    return Picture(source.width, source.height, [source.drawn(p) for p in source.pixels])


def characters_up_to_mirroring(picture, side, flips):
    """The characters that cells of side x side dots must store for
    picture (or for each picture of a list, stored as one set): its
    distinct blocks (the image padded with transparent dots), a block and
    its mirror images one when flips are on, all-transparent blocks
    character 0."""
    def code(p):
        return -1 if p is None else p[0] << 10 | p[1] << 5 | p[2]
    seen = set()
    for picture in picture if isinstance(picture, list) else [picture]:
        for cy in range(0, picture.height, side):
            for cx in range(0, picture.width, side):
                rows = tuple(tuple(code(picture.at(x, y)) if x < picture.width and y < picture.height else -1
                                   for x in range(cx, cx + side)) for y in range(cy, cy + side))
                if flips:
                    rows = min(rows, tuple(r[::-1] for r in rows), rows[::-1],
                               tuple(r[::-1] for r in rows[::-1]))
                seen.add(rows)
    blank = tuple((-1,) * side for _ in range(side))
    return len(seen - {blank}) + 1


# --- The art ---

OPAQUE_ALPHAS = (128, 129, 200, 254, 255, 255, 255, 255)
CLEAR_ALPHAS = (0, 0, 1, 64, 127)


def made_tiles(rnd, width, height, count, groups, clear=0.08, first=0):
    """count tiles of width x height dots, rows of (r, g, b, a), some dots
    transparent (alphas on both sides of 128, a dot in clear of them).
    Tile t takes its colours from groups[(first + t) % len(groups)], every
    colour of a group of 15 or fewer at least once (4bit: so that the
    group is the palette it needs)."""
    made = []
    for t in range(count):
        group = groups[(first + t) % len(groups)]
        every = list(group) if len(group) <= 15 else []
        dots = [c + (rnd.choice(OPAQUE_ALPHAS),) for c in every]
        for _ in range(width * height - len(every)):
            alpha = rnd.choice(CLEAR_ALPHAS) if rnd.random() < clear else rnd.choice(OPAQUE_ALPHAS)
            dots.append(rnd.choice(group) + (alpha,))
        rnd.shuffle(dots)
        made.append([dots[y * width:(y + 1) * width] for y in range(height)])
    return made


def tiled_source(seed, side, across, down, crop, tiles, groups, blank=0.12, clear=0.08, places=None):
    """Art as backgrounds are drawn: a few tiles of side x side dots
    (made_tiles) over across x down places, each tile as drawn or mirrored
    (horizontally, vertically or both), some places blank; then crop dots
    off the right and the bottom, so that the last column and row are part
    characters. The places are chosen by places (a Random) when given:
    images of one seed and other places' seeds share their tiles."""
    rnd = random.Random(seed)
    made = made_tiles(rnd, side, side, tiles, groups, clear)
    rnd = places or rnd
    width, height = across * side - crop[0], down * side - crop[1]
    pixels = [(0, 0, 0, 0)] * (width * height)
    for cy in range(down):
        for cx in range(across):
            if rnd.random() < blank:
                continue
            rows = rnd.choice(made)
            if rnd.random() < 0.5:
                rows = [r[::-1] for r in rows]
            if rnd.random() < 0.5:
                rows = rows[::-1]
            for y in range(side):
                py = cy * side + y
                if py >= height:
                    break
                for x in range(side):
                    px = cx * side + x
                    if px < width:
                        pixels[py * width + px] = rows[y][x]
    return Source(width, height, pixels)


def colour_groups(fmt, seed):
    """The colours of a format's art: 4bit four groups of 13 (four
    palettes), 8bit 200 colours, rgb 2,000."""
    if fmt == "4bit":
        every = colours(52, seed)
        return [every[k:k + 13] for k in range(0, 52, 13)]
    return [colours(200 if fmt == "8bit" else 2000, seed)]


# --- The checks ---

def cells_check(folder, source, fmt, options, nbg, scroll, flips, change=False, character_reads=True):
    """source as quarvo-art's cells (options for the layout) on NBG nbg,
    scrolled by scroll, to show the preview and the source there. The case
    shows what it says: the characters stored are those this test counts
    (mirrored repeats once when flips, fewer than without). A control
    (change) gives the entry under the middle of the screen the words of
    another entry, and must differ; one without character_reads leaves
    the screen's character reads out of the cycle patterns."""
    source.save(os.path.join(folder, "source.png"))
    art = Art(folder, "source.png", fmt, ["--layout=cells", *options], stem="bg")
    drawn = source_picture(source)
    side = 8 << art.n("VDP2_CHSZ")
    stored = characters_up_to_mirroring(drawn, side, flips)
    if art.n("CHARACTERS") != stored:
        raise Failure("%d characters stored; this art has %d%s" %
                      (art.n("CHARACTERS"), stored, " up to mirroring" if flips else ""))
    if flips and characters_up_to_mirroring(drawn, side, False) == stored:
        raise Failure("the case's art has no mirrored repeats")
    map_data = changed_entry(art, scroll) if change else art.map
    scene = Scene((0, 0, 0), vdp2=cells_part(art, nbg, scroll, map_data, character_reads))

    def point(x, y):
        return plane_point(art, x, y)
    return view_check(scene, view(art.preview, point, scroll), view(drawn, point, scroll), change)


def view_check(scene, preview, drawn, control, labels=("the preview", "the source")):
    scene.back = saturn.free_colour(preview, drawn)
    return Check(scene, screens_for(scene.back, [(labels[0], [(preview, 0, 0)]), (labels[1], [(drawn, 0, 0)])]),
                 control)


def middle_point(art, scroll, point):
    return point(saturn.SCREEN_WIDTH // 2 + scroll[0], saturn.SCREEN_HEIGHT // 2 + scroll[1])


def changed_entry(art, scroll):
    """The map with the entry under the middle of the screen given the
    words of the first entry (row by row) whose character shows other dots
    in the preview. An entry's place: planes A B / C D, a plane's pages
    top-left, top-right, bottom-left, bottom-right, a page's entries row by
    row, 1 or 2 words each (PNCN bit 15)."""
    n = art.n
    side = 8 << n("VDP2_CHSZ")
    page_entries = PAGE_DOTS // side
    across, down = PLANE_PAGES[n("VDP2_PLSZ")]
    entry_bytes = 2 if n("VDP2_PNCN") & 0x8000 else 4

    def offset(cx, cy):
        plane = (cy // (down * page_entries)) * 2 + cx // (across * page_entries)
        px, py = cx % (across * page_entries), cy % (down * page_entries)
        page = (py // page_entries) * across + px // page_entries
        return (plane * n("PLANE_BYTES") + page * n("PAGE_BYTES")
                + ((py % page_entries) * page_entries + px % page_entries) * entry_bytes)

    def block(cx, cy):
        return [art.preview.at(x, y) for y in range(cy * side, cy * side + side)
                for x in range(cx * side, cx * side + side)]
    x, y = middle_point(art, scroll, lambda x, y: plane_point(art, x, y))
    cx, cy = x // side, y // side
    if cx >= n("MAP_WIDTH") or cy >= n("MAP_HEIGHT"):
        raise Failure("the middle of the screen is not on the image")
    mine = block(cx, cy)
    other = next((ox, oy) for oy in range(n("MAP_HEIGHT")) for ox in range(n("MAP_WIDTH"))
                 if block(ox, oy) != mine)
    data = bytearray(art.map)
    at, take = offset(cx, cy), offset(*other)
    data[at:at + entry_bytes] = art.map[take:take + entry_bytes]
    return bytes(data)


def bitmap_check(folder, source, fmt, size, nbg, at, scroll, options=(), change=False):
    """source as quarvo-art's bitmap on NBG nbg from VRAM address at,
    scrolled by scroll, to show the preview (the image's area of the
    bitmap) and the source, the bitmap repeating and transparent past the
    image. A control changes one byte (the lowest bit of an opaque dot near
    the middle of the screen), and must differ."""
    source.save(os.path.join(folder, "source.png"))
    art = Art(folder, "source.png", fmt, ["--layout=bitmap", *options], stem="bg")
    width, height = art.n("BITMAP_WIDTH"), art.n("BITMAP_HEIGHT")
    if "%dx%d" % (width, height) != size:
        raise Failure("a bitmap of %d x %d, not %s" % (width, height, size))

    def point(x, y):
        return x % width, y % height
    bits = BITMAP_DOT_BITS[art.n("VDP2_CHCN")]
    if at + len(art.data) > saturn.BACK_SLOT and bits != 16:
        # The back screen's word holds dots of the bitmap: they must not be
        # on the screen (in an RGB bitmap its one dot shows the back colour).
        slot = (saturn.BACK_SLOT - at) * 8 // bits
        shown = {point(x + scroll[0], y + scroll[1]) for y in range(saturn.SCREEN_HEIGHT)
                 for x in range(saturn.SCREEN_WIDTH)}
        if any((d % width, d // width) in shown for d in range(slot, slot + 16 // bits)):
            raise Failure("the screen shows the back screen's word, which is the bitmap's last")
    data = bytearray(art.data)
    if change:
        x, y = middle_point(art, scroll, point)
        while art.preview.at(x, y) is None:
            x += 1
        dot = y * width + x
        data[dot * bits // 8 + (1 if bits == 16 else 0)] ^= 0x10 if bits == 4 and dot % 2 == 0 else 0x01
    scene = Scene((0, 0, 0), vdp2=bitmap_part(art, nbg, scroll, at, data))
    return view_check(scene, view(art.preview, point, scroll), view(source_picture(source), point, scroll), change)


# --- The cases ---

# Cells: every format x character size x pattern name data, each on a
# screen that takes its colours, with a character base and (palettised) a
# palette base other than 0 (past 63 or bank 3 the palettes need colour
# RAM mode 1); for 1-word 2 x 2 characters the base's units not a multiple
# of 4, so that supplement bits 1-0 count. Each image is 40 x 30 characters
# of 8 (20 x 15 of 16) less a few dots, placed on the screen a few dots
# from its corner (or scrolled a few dots into it).
CELL_MATRIX = [
    # format, cells a side, words, auxiliary mode, screen, character base, palette base
    ("4bit", 1, 1, 0, 2, 0x1A2E0, 0x23),
    ("4bit", 1, 1, 1, 3, 0x4C040, 0x75),
    ("4bit", 1, 2, 0, 0, 0x60020, 0x3E),
    ("4bit", 2, 1, 0, 1, 0x2A460, 0x09),
    ("4bit", 2, 1, 1, 0, 0x55540, 0x40),
    ("4bit", 2, 2, 0, 2, 0x08A00, 0x11),
    ("8bit", 1, 1, 0, 3, 0x38420, 2),
    ("8bit", 1, 1, 1, 0, 0x100E0, 6),
    ("8bit", 1, 2, 0, 1, 0x6D2A0, 1),
    ("8bit", 2, 1, 0, 0, 0x44C20, 3),
    ("8bit", 2, 1, 1, 2, 0x00020, 7),
    ("8bit", 2, 2, 0, 3, 0x5F000, 4),
    ("rgb", 1, 1, 0, 1, 0x20040, None),
    ("rgb", 1, 1, 1, 0, 0x61000, None),
    ("rgb", 1, 2, 0, 1, 0x0B3C0, None),
    ("rgb", 2, 1, 0, 0, 0x4E0A0, None),
    ("rgb", 2, 1, 1, 1, 0x12340, None),
    ("rgb", 2, 2, 0, 0, 0x30000, None),
]

# Maps of more than one page: images of 86 x 81 characters of 8 (43 x 41
# of 16), about 690 x 650 dots, seen where four pages meet, in the middle
# of the screen: four planes of one page (A B / C D), planes of 2 x 1 pages
# (A, and C below it; B blank), and one plane of 2 x 2 pages.
PAGE_CASES = [
    # name, format, cells a side, words, auxiliary mode, screen, character base, palette base, --plane
    ("four_planes", "4bit", 1, 1, 0, 0, 0x04000, 0x50, None),
    ("plane_2x1", "8bit", 1, 2, 0, 1, 0x50000, 5, "2x1"),
    ("plane_2x2", "rgb", 2, 1, 1, 0, 0x12000, None, "2x2"),
    ("four_planes", "8bit", 2, 1, 0, 3, 0x62000, 0, None),
]
PAGES_SCROLL = (PAGE_DOTS - 160, PAGE_DOTS - 120)


def map_name(words, aux):
    return "2_words" if words == 2 else "1_word_aux%d" % aux


def cells_options(cells, words, aux, char_base, palette_base, plane=None):
    options = ["--char=%dx%d" % (cells, cells), "--pnd=%d" % words, "--char-base=0x%X" % char_base]
    if words == 1:
        options.append("--aux=%d" % aux)
    if palette_base is not None:
        options.append("--palette-base=%d" % palette_base)
    if plane:
        options.append("--plane=" + plane)
    return options


def matrix_case(index, folder, change=False, character_reads=True):
    fmt, cells, words, aux, nbg, char_base, palette_base = CELL_MATRIX[index]
    side = 8 * cells
    source = tiled_source(100 + index, side, 40 // cells, 30 // cells, (index % 7 + 1, index % 5 + 1),
                          24 // cells + 2, colour_groups(fmt, 100 + index))
    # The image's corner at (x0, y0) on the screen: the scroll wraps.
    x0, y0 = index * 7 % 25 - 12, index * 5 % 17 - 8
    return cells_check(folder, source, fmt, cells_options(cells, words, aux, char_base, palette_base), nbg,
                       (-x0 % 2048, -y0 % 2048), flips=(words == 2 or aux == 0), change=change,
                       character_reads=character_reads)


for _index, (_fmt, _cells, _words, _aux, _nbg, _base, _pal) in enumerate(CELL_MATRIX):
    case("vdp2.cells.%s.%dx%d.%s.nbg%d" % (_fmt, _cells, _cells, map_name(_words, _aux), _nbg))(
        lambda folder, index=_index: matrix_case(index, folder))


def pages_case(index, folder, change=False):
    _, fmt, cells, words, aux, nbg, char_base, palette_base, plane = PAGE_CASES[index]
    side = 8 * cells
    across, down = (86, 81) if cells == 1 else (43, 41)
    source = tiled_source(200 + index, side, across, down, (3, 5), 24 // cells + 2, colour_groups(fmt, 200 + index))
    return cells_check(folder, source, fmt, cells_options(cells, words, aux, char_base, palette_base, plane), nbg,
                       PAGES_SCROLL, flips=(words == 2 or aux == 0), change=change)


for _index, (_name, _fmt, _cells, _words, _aux, _nbg, _base, _pal, _plane) in enumerate(PAGE_CASES):
    case("vdp2.cells.%s.%dx%d.%s.%s.nbg%d" % (_fmt, _cells, _cells, map_name(_words, _aux), _name, _nbg))(
        lambda folder, index=_index: pages_case(index, folder))


# Bitmaps: every format at every size it is allowed (an RGB bitmap of
# 1024 x 512 would pass 512 KiB), at a multiple of 0x20000 with room, its
# palette in a bank other than 0 but once; seen past the image's right and
# bottom edges and where the bitmap repeats. A bitmap of 512 KiB fills VRAM
# and holds the back screen's word: the screen keeps away from its dots
# (RGB: shows that its one dot, opaque, is drawn in the back colour).
BITMAP_CASES = [
    # format, size, screen, VRAM address, bank, image size
    ("4bit", "512x256", 0, 0x60000, 7, (300, 200)),
    ("4bit", "512x512", 1, 0x20000, 2, (400, 300)),
    ("4bit", "1024x256", 0, 0x40000, 0, (700, 200)),
    ("4bit", "1024x512", 1, 0x20000, 5, (700, 400)),
    ("8bit", "512x256", 1, 0x40000, 1, (333, 222)),
    ("8bit", "512x512", 0, 0x20000, 6, (450, 300)),
    ("8bit", "1024x256", 1, 0x00000, 3, (800, 250)),
    ("8bit", "1024x512", 0, 0x00000, 4, (900, 450)),
    ("rgb", "512x256", 1, 0x20000, None, (300, 250)),
    ("rgb", "512x512", 0, 0x00000, None, (500, 400)),
    ("rgb", "1024x256", 1, 0x00000, None, (1000, 240)),
]


def bitmap_case(index, folder, change=False):
    fmt, size, nbg, at, bank, (width, height) = BITMAP_CASES[index]
    count = {"4bit": 15, "8bit": 255, "rgb": 3000}[fmt]
    source = Source(width, height, sprite_pixels(width * height, colours(count, 300 + index), 300 + index,
                                                 every=True))
    options = ["--palette-base=%d" % bank] if bank is not None else []
    return bitmap_check(folder, source, fmt, size, nbg, at, (width - 200, height - 150), options, change)


for _index, (_fmt, _size, _nbg, _at, _bank, _image) in enumerate(BITMAP_CASES):
    case("vdp2.bitmap.%s.%s.nbg%d" % (_fmt, _size, _nbg))(lambda folder, index=_index: bitmap_case(index, folder))


# --- Levels: one character set for several maps, on the scroll screens ----------------------
#
# quarvo-art's levels (--layout=cells on a Tiled map, or on several images
# with -o SET.bin) write one character set, SET.bin and SET.pal, and a map
# of each tile layer or image, SET-NAME.map; the header gives the set's
# fields once (SET_CHAR_BASE, ...) and each map's after its name
# (SET_NAME_PLANES, ...). A game loads the set once and shows the maps on
# several screens at once (a Tiled map's layers), one after another (a
# set's levels), or copies the window it shows of a map of rows into a
# page as it scrolls.

class SetArt:
    """quarvo-art run on inputs (images, or one Tiled map) into one
    character set, STEM.bin, and a map of each name (STEM-NAME.map): the
    set's header numbers, characters and palette; each map, by name, as a
    MapArt; the preview of the whole level where there is one (a Tiled
    map's layers composed, look.png)."""

    def __init__(self, folder, inputs, fmt, options, names, stem="set"):
        self.folder = Path(folder)
        self.name = stem.upper()
        run([ART, "--layout=cells", "-f", fmt, "-H", "-p", "look.png", "-o", stem + ".bin", *options, *inputs],
            folder)
        self.numbers = header_numbers((self.folder / (stem + ".h")).read_text(), self.name)
        self.data = (self.folder / (stem + ".bin")).read_bytes()
        self.palette = (self.folder / (stem + ".pal")).read_bytes() if fmt != "rgb" else b""
        if self.n("MAPS") != len(names):
            raise Failure("the header says %d maps, not %d" % (self.n("MAPS"), len(names)))
        self.maps = {name: MapArt(self, stem, name) for name in names}
        composed = self.folder / "look.png"
        self.composed = Picture.from_preview(composed) if composed.exists() else None

    def n(self, key):
        if key not in self.numbers:
            raise Failure("the header has no %s_%s: %r" % (self.name, key, self.numbers))
        return self.numbers[key]


class MapArt:
    """One map of a SetArt, read as an Art of one image is: n() gives the
    map's field (SET_NAME_KEY) where the header has one, else the set's;
    the characters and the palette are the set's; the preview is the map's
    (look-NAME.png)."""

    def __init__(self, owner, stem, name):
        self.owner, self.key = owner, name.upper() + "_"
        self.data, self.palette = owner.data, owner.palette
        self.map = (owner.folder / ("%s-%s.map" % (stem, name))).read_bytes()
        self.preview = Picture.from_preview(owner.folder / ("look-%s.png" % name))

    def n(self, key):
        return self.owner.numbers.get(self.key + key) if self.key + key in self.owner.numbers else self.owner.n(key)


def map_shown(art, nbg, map_at, scroll, priority=7):
    """The Shown of art's map (pages and planes) at map_at on NBG nbg."""
    n = art.n
    if not len(art.map) == n("MAP_BYTES") == n("PLANES") * n("PLANE_BYTES"):
        raise Failure("a map of %d bytes; the header says %d, %d planes of %d" %
                      (len(art.map), n("MAP_BYTES"), n("PLANES"), n("PLANE_BYTES")))
    return Shown(nbg, map_at, len(art.map), n("VDP2_PLSZ"), n("PLANES"), n("PLANE_BYTES"), n("PAGE_BYTES"), scroll,
                 priority)


def shared_characters(items, side):
    """The characters that one set must store for items (a picture each,
    or a list of pictures), up to mirroring, and the sum of what each item
    would need alone: a set whose items share characters stores fewer."""
    every = [p for item in items for p in (item if isinstance(item, list) else [item])]
    alone = sum(characters_up_to_mirroring(item, side, True) - 1 for item in items) + 1
    return characters_up_to_mirroring(every, side, True), alone


# A Tiled map of four tile layers on NBG0-NBG3 at once, from one character
# set. Its format is one that all four screens take and that a Saturn's
# cycle patterns hold four of, reading one set of characters: NBG2 and NBG3
# draw 16 or 256 colours only (no 2,048 or 32,768), so not rgb; and a
# screen reads its characters once a cell at 16 colours, twice at 256. The
# characters stand in one bank, from which every screen reads them, and
# each screen's map in a bank of its own (NBGn's in bank n, the
# characters' bank holding NBG0's), its pattern name read at T0 there: the
# characters' bank has its T0 and, after it, T1, T2, T4 and T5 for the
# character reads (CELL_READ_SLOTS, T3 left free as for one screen): one
# each for four screens of 16 colours, where 256 colours would need eight.
# Character sizes, either size of pattern name data and planes of any
# size are every screen's. Each layer uses tiles as they are and flipped
# (H, V, and for square tiles diagonally, which the set stores as a tile
# of its own), and transparent dots (alpha below 128, and the tile set's
# key colour) and empty places, which show the layers below. Tiled draws
# the layers bottom to top in their document order; each stands on a
# screen other than its own number (LAYER_SCREENS) at a priority that
# stacks them as Tiled does (VDP2's order for screens of one priority,
# NBG0 in front, would show another picture). The screen must show the
# composed preview and the level as Tiled draws it, worked out here from
# the tile set and the layers.
LEVEL_CASES = [
    # name, tile width, tile height, cells a side, words, auxiliary mode, character base, palette base
    ("1x1.1_word_aux0", 16, 16, 1, 1, 0, 0x01400, 0x21),
    ("2x2.2_words", 32, 16, 2, 2, 0, 0x03A60, 0x45),
]
LAYER_NAMES = ("Ground", "Walls", "Props", "Over")
LAYER_EMPTY = (0.05, 0.45, 0.6, 0.7)   # each layer's share of empty places, bottom to top
LAYER_SCREENS = (2, 0, 3, 1)           # the screen of each layer, bottom to top
LAYER_PRIORITIES = (1, 3, 4, 6)
LEVEL_DOTS = (384, 272)                # the level's size: its view stays within it
LEVEL_TILES = 10                       # the last three mostly transparent
TILE_SET_COLUMNS, TILE_SET_MARGIN, TILE_SET_SPACING = 4, 1, 2
TILE_KEY = (255, 0, 255)
FLIP_H, FLIP_V, FLIP_D = 0x80000000, 0x40000000, 0x20000000  # a gid's flags


def tile_set_png(path, tiles, width, height):
    """The tile set's image: the tiles row by row, TILE_SET_COLUMNS a row,
    with Tiled's margin and spacing, which are opaque white (a tile cut in
    the wrong place shows it)."""
    rows = -(-len(tiles) // TILE_SET_COLUMNS)
    size = (2 * TILE_SET_MARGIN + TILE_SET_COLUMNS * width + (TILE_SET_COLUMNS - 1) * TILE_SET_SPACING,
            2 * TILE_SET_MARGIN + rows * height + (rows - 1) * TILE_SET_SPACING)
    im = Image.new("RGBA", size, (255, 255, 255, 255))
    for t, tile in enumerate(tiles):
        x0 = TILE_SET_MARGIN + t % TILE_SET_COLUMNS * (width + TILE_SET_SPACING)
        y0 = TILE_SET_MARGIN + t // TILE_SET_COLUMNS * (height + TILE_SET_SPACING)
        for y, row in enumerate(tile):
            for x, dot in enumerate(row):
                im.putpixel((x0 + x, y0 + y), dot)
    im.save(path)
    return size


def tmx_text(image, image_size, tiles, width, height, across, down, layers):
    """A Tiled map (TMX, CSV data) of across x down tiles of width x
    height: one tile set of the image (its key colour TILE_KEY), a tile
    layer of each (name, gids)."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<map version="1.10" orientation="orthogonal" renderorder="right-down" width="%d" height="%d" '
           'tilewidth="%d" tileheight="%d" infinite="0">' % (across, down, width, height),
           ' <tileset firstgid="1" name="level" tilewidth="%d" tileheight="%d" spacing="%d" margin="%d" '
           'tilecount="%d" columns="%d">' % (width, height, TILE_SET_SPACING, TILE_SET_MARGIN, tiles,
                                             TILE_SET_COLUMNS),
           '  <image source="%s" trans="%02x%02x%02x" width="%d" height="%d"/>' % ((image,) + TILE_KEY + image_size),
           ' </tileset>']
    for number, (name, gids) in enumerate(layers, 1):
        rows = [",".join(str(g) for g in gids[y * across:(y + 1) * across]) for y in range(down)]
        out += [' <layer id="%d" name="%s" width="%d" height="%d">' % (number, name, across, down),
                '  <data encoding="csv">', ",\n".join(rows), '</data>', ' </layer>']
    return "\n".join(out + ["</map>", ""])


def tile_as_placed(tile, gid):
    """A tile's dots as a place of gid shows it, by Tiled's rule: a
    diagonal flip first (x and y swapped), then the horizontal and the
    vertical ones."""
    rows = tile
    if gid & FLIP_D:
        rows = [list(column) for column in zip(*rows)]
    if gid & FLIP_H:
        rows = [row[::-1] for row in rows]
    if gid & FLIP_V:
        rows = rows[::-1]
    return rows


def tile_dot(dot):
    """What a dot of the tile set must show: None for alpha below 128 or
    the key colour."""
    r, g, b, a = dot
    return None if a < 128 or (r, g, b) == TILE_KEY else (r >> 3, g >> 3, b >> 3)


def tiled_picture(tiles, width, height, across, down, layers):
    """The level as Tiled draws it, the layers bottom to top, each over
    what the layers below show where its dots are opaque; and for each dot
    the layer it comes from (None where none) and whether a layer above
    that one has a tile there (the dot shows through it)."""
    pixels = [None] * (across * width * down * height)
    source = [None] * len(pixels)
    through = [False] * len(pixels)
    for number, (_, gids) in enumerate(layers):
        for place, gid in enumerate(gids):
            if not gid:
                continue
            rows = tile_as_placed(tiles[(gid & 0x0FFFFFFF) - 1], gid)
            x0, y0 = place % across * width, place // across * height
            for y in range(height):
                for x in range(width):
                    at = (y0 + y) * across * width + x0 + x
                    colour = tile_dot(rows[y][x])
                    if colour is not None:
                        pixels[at], source[at], through[at] = colour, number, False
                    elif source[at] is not None:
                        through[at] = True
    return Picture(across * width, down * height, pixels), source, through


def level_case(index, folder):
    name, width, height, cells, words, aux, char_base, palette_base = LEVEL_CASES[index]
    rnd = random.Random(500 + index)
    groups = colour_groups("4bit", 500 + index)
    if any(TILE_KEY == c for group in groups for c in group):
        raise Failure("a tile colour is the key colour")
    tiles = made_tiles(rnd, width, height, LEVEL_TILES - 3, groups, clear=0.06)
    tiles += made_tiles(rnd, width, height, 3, groups, clear=0.6, first=LEVEL_TILES - 3)
    for tile in tiles:
        for row in tile:
            for x in range(width):
                if rnd.random() < 0.03:
                    row[x] = TILE_KEY + (255,)
    across, down = LEVEL_DOTS[0] // width, LEVEL_DOTS[1] // height
    flags = [0, FLIP_H, FLIP_V, FLIP_H | FLIP_V] + ([FLIP_D, FLIP_D | FLIP_H] if width == height else [])
    layers = [(layer, [0 if rnd.random() < empty else (1 + rnd.randrange(LEVEL_TILES)) | rnd.choice(flags)
                       for _ in range(across * down)])
              for layer, empty in zip(LAYER_NAMES, LAYER_EMPTY)]
    size = tile_set_png(os.path.join(folder, "tiles.png"), tiles, width, height)
    Path(folder, "level.tmx").write_text(tmx_text("tiles.png", size, LEVEL_TILES, width, height, across, down, layers))
    art = SetArt(folder, ["level.tmx"], "4bit", cells_options(cells, words, aux, char_base, palette_base),
                 LAYER_NAMES)

    # The characters: those of every tile placed, as the set stores it
    # (diagonally flipped, a tile of its own), up to mirroring, shared by
    # the layers.
    def variants(gids):
        return [Picture(width, height, [tile_dot(d) for row in tile_as_placed(tiles[(g & 0x0FFFFFFF) - 1], g & FLIP_D)
                                        for d in row])
                for g in sorted({g & (0x0FFFFFFF | FLIP_D) for g in gids if g})]
    stored, alone = shared_characters([variants(gids) for _, gids in layers], 8 * cells)
    if art.n("CHARACTERS") != stored or stored >= alone:
        raise Failure("%d characters stored; the layers' tiles have %d up to mirroring, %d each alone" %
                      (art.n("CHARACTERS"), stored, alone))
    drawn, source, through = tiled_picture(tiles, width, height, across, down, layers)
    scroll = (37 - index * 26, 19 + index * 10)
    seen = [(x + scroll[0]) + (y + scroll[1]) * drawn.width for y in range(saturn.SCREEN_HEIGHT)
            for x in range(saturn.SCREEN_WIDTH)]
    # Every layer seen, and every one under the top seen through a tile
    # of a layer above it.
    for number in range(len(layers)):
        if sum(source[at] == number for at in seen) < 500 or \
                (number < len(layers) - 1 and not any(source[at] == number and through[at] for at in seen)):
            raise Failure("layer %s is not seen, or not through the layers above it" % LAYER_NAMES[number])

    maps, shown = [], []
    for number, layer in enumerate(LAYER_NAMES):
        m, nbg = art.maps[layer], LAYER_SCREENS[number]
        map_at = nbg * BANK_BYTES + 0x10000
        if map_at < char_base + len(art.data) and char_base < map_at + len(m.map):
            raise Failure("the characters reach NBG%d's map" % nbg)
        maps.append((map_at, m.map))
        shown.append(map_shown(m, nbg, map_at, scroll, LAYER_PRIORITIES[number]))
    if banks(char_base, len(art.data)) != range(0, 1):
        raise Failure("the characters are not in bank A0 alone")
    scene = Scene((0, 0, 0), vdp2=set_part(art, shown, maps))
    first = art.maps[LAYER_NAMES[0]]

    def point(x, y):
        return plane_point(first, x, y)
    return view_check(scene, view(art.composed, point, scroll), view(drawn, point, scroll), False,
                      ("the composed preview", "the level as Tiled draws it"))


for _index, _level in enumerate(LEVEL_CASES):
    case("vdp2.level.tiled_four_layers.4bit.%s" % _level[0])(lambda folder, index=_index: level_case(index, folder))


# A set of two levels (-o SET.bin first.png boss.png) of one set of tiles,
# placed as they are and mirrored: one character set, holding once what
# the two share. A game loads it and both maps once, then shows one level
# and then the other on one screen, by its map registers and its scroll:
# a case each, VRAM alike in both; each screen must show its map's
# preview and its image, past the image's edges too.
SET_LEVELS = [
    # name, seed of the tiles' places, characters across, down, crop, scroll
    ("first", 411, 47, 33, (3, 5), (70, 30)),
    ("boss", 412, 36, 26, (2, 1), (0, 0)),
]
SET_NBG = 1


def set_case(index, folder):
    sources = [tiled_source(410, 8, across, down, crop, 30, colour_groups("8bit", 410), places=random.Random(seed))
               for _, seed, across, down, crop, _ in SET_LEVELS]
    names = [level[0] for level in SET_LEVELS]
    for name, source in zip(names, sources):
        source.save(os.path.join(folder, name + ".png"))
    art = SetArt(folder, [name + ".png" for name in names], "8bit",
                 cells_options(1, 1, 0, 0x0C140, 3), names)
    stored, alone = shared_characters([source_picture(s) for s in sources], 8)
    if art.n("CHARACTERS") != stored or stored >= alone:
        raise Failure("%d characters stored; the levels have %d up to mirroring, %d alone" %
                      (art.n("CHARACTERS"), stored, alone))
    char_bytes = len(art.data)
    maps = []
    for name in names:
        m = art.maps[name]
        maps.append((place_map(art.n("CHAR_BASE"), char_bytes, len(m.map), m.n("PLANE_BYTES"), m.n("PAGE_BYTES"),
                               taken=[(at, len(data)) for at, data in maps]), m.map))
    name, scroll = SET_LEVELS[index][0], SET_LEVELS[index][5]
    m = art.maps[name]
    scene = Scene((0, 0, 0), vdp2=set_part(art, [map_shown(m, SET_NBG, maps[index][0], scroll)], maps))

    def point(x, y):
        return plane_point(m, x, y)
    return view_check(scene, view(m.preview, point, scroll), view(source_picture(sources[index]), point, scroll),
                      False)


for _index, _level in enumerate(SET_LEVELS):
    case("vdp2.level.set.8bit.1x1.1_word_aux0.%s" % _level[0])(lambda folder, index=_index: set_case(index, folder))


# A level longer than 2 x 2 planes hold (2,101 dots: they hold 2,048 of
# characters of 8) as a map of rows (--map=rows), drawn as a game draws
# it: as it scrolls it copies the window it shows into a page
# (vdp2.page_ring, the copy that levels_test.py draws through the model),
# which a screen of one plane of that one page shows, scrolled by the
# position modulo the page's 512 dots. At each position the screen must
# show that window of the preview and of the source.
ROWS_CASES = [
    # format, words, auxiliary mode, screen, character base, palette base, positions
    ("4bit", 1, 0, 1, 0x2A000, 0x35, [(0, 0), (1013, 9), (1781, 14)]),
    ("8bit", 2, 0, 3, 0x41E20, 5, [(517, 3), (1533, 14), (1781, 0)]),
]
ROWS_LEVEL = (263, 32, (3, 2))  # characters across, down; dots cropped off the right and the bottom


def rows_case(index, position, folder):
    fmt, words, aux, nbg, char_base, palette_base, _ = ROWS_CASES[index]
    across, down, crop = ROWS_LEVEL
    source = tiled_source(600 + index, 8, across, down, crop, 26, colour_groups(fmt, 600 + index))
    source.save(os.path.join(folder, "level.png"))
    art = Art(folder, "level.png", fmt, ["--layout=cells", "--map=rows",
                                         *cells_options(1, words, aux, char_base, palette_base)], stem="level")
    n = art.n
    if (n("MAP_WIDTH"), n("MAP_HEIGHT")) != (across, down) or not len(art.map) == n("MAP_BYTES") == across * down * 2 * words:
        raise Failure("a map of rows of %d x %d, %d bytes" % (n("MAP_WIDTH"), n("MAP_HEIGHT"), len(art.map)))
    if "PLANES" in art.numbers or "PAGE_BYTES" in art.numbers:
        raise Failure("a map of rows with page and plane fields")
    values = saturn.words_of(art.map)
    rows = [tuple(values[k:k + words]) for k in range(0, len(values), words)]
    x, y = position
    page = vdp2.page_ring(rows, across, words, x // 8, y // 8, 0)
    page_bytes = len(page) * 2
    ring_at = place_map(char_base, len(art.data), page_bytes, page_bytes, page_bytes)
    scroll = (x % PAGE_DOTS, y % PAGE_DOTS)
    shown = Shown(nbg, ring_at, page_bytes, 0, 1, page_bytes, page_bytes, scroll)
    scene = Scene((0, 0, 0), vdp2=set_part(art, [shown], [(ring_at, struct.pack(">%dH" % len(page), *page))]))

    def point(px, py):
        return px - scroll[0] + x, py - scroll[1] + y
    return view_check(scene, view(art.preview, point, scroll), view(source_picture(source), point, scroll), False)


for _index, (_fmt, _words, _aux, _nbg, _base, _pal, _positions) in enumerate(ROWS_CASES):
    for _position in _positions:
        case("vdp2.level.rows.%s.1x1.%s.nbg%d.at_%d_%d" % ((_fmt, map_name(_words, _aux), _nbg) + _position))(
            lambda folder, index=_index, position=_position: rows_case(index, position, folder))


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


# quarvo-art's backgrounds, one map entry (the one under the middle of the
# screen) given another's words: in each kind of pattern name data, and in
# plane D of a map of four planes; one byte of a bitmap changed.
@case("control.vdp2_cells_1_word_aux0_one_map_entry_changed")
def _(folder):
    return matrix_case(0, folder, change=True)


@case("control.vdp2_cells_1_word_aux1_one_map_entry_changed")
def _(folder):
    return matrix_case(13, folder, change=True)


@case("control.vdp2_cells_2_words_one_map_entry_changed")
def _(folder):
    return matrix_case(11, folder, change=True)


@case("control.vdp2_cells_plane_d_one_map_entry_changed")
def _(folder):
    return pages_case(0, folder, change=True)


@case("control.vdp2_bitmap_4bit_one_byte_changed")
def _(folder):
    return bitmap_case(0, folder, change=True)


@case("control.vdp2_bitmap_8bit_one_byte_changed")
def _(folder):
    return bitmap_case(4, folder, change=True)


@case("control.vdp2_bitmap_rgb_one_byte_changed")
def _(folder):
    return bitmap_case(8, folder, change=True)


# --- Negative controls of the rules that only Mednafen keeps ---------------------------------
#
# yabause draws both of these as if the rule were not there: they run on
# Mednafen alone, and its screen must be what the rule makes of the scene,
# which differs from the preview.

# Four RGB words (bit 15 set), each with a component of 31, which the back
# colour never has (free_colour).
TABLE_LEAD = [(31, 0, 0), (0, 31, 0), (0, 0, 31), (31, 31, 0)]


def rgb_word(colour):
    r, g, b = colour
    return 0x8000 | b << 10 | g << 5 | r


@case("control.lookup_table_8_bytes_past_a_32_byte_boundary", emulators=("mednafen",))
def _(folder):
    """The lookup table of vdp1.4bit.mode1_lookup_table placed 8 bytes past
    a 32-byte boundary, TABLE_LEAD's words in the 8 bytes before it. VDP1
    reads a table from a 32-byte boundary (CMDCOLR's bits 1-0 are not
    used), so it reads the 16 words from the one below: index i shows
    lead word i for i < 4, else the table's word i - 4; index 0 is
    transparent, and so is a word of 0 (palette code 0, which VDP2 does
    not show)."""
    source = four_bit_source()
    lead = b"".join(struct.pack(">H", rgb_word(c)) for c in TABLE_LEAD)
    check = sprite_check(folder, source, "4bit", lead=lead)
    art_data = Path(folder, "sprite.bin").read_bytes()
    table = saturn.words_of(lead + Path(folder, "sprite.pal").read_bytes()[:32])

    def shown(index):
        word = table[index]
        if index == 0 or word == 0:
            return None
        if not word & 0x8000:
            raise Failure("lookup table word %d is 0x%04X, a palette code" % (index, word))
        return (word & 31, word >> 5 & 31, word >> 10 & 31)
    width, height = -(-source.width // 8) * 8, source.height
    picture = Picture(width, height, [shown(b >> 4 if n % 2 == 0 else b & 15)
                                      for b in art_data for n in (0, 1)][:width * height])
    place = check.scene.vdp1.commands[0]
    screen = Screen(check.scene.back).paste(picture, place[saturn.CMDXA], place[saturn.CMDYA])
    return Check(check.scene, [("the table read from the 32-byte boundary before it", screen)],
                 unlike=check.screens)


@case("control.rgb_frame_8_bytes_past_a_16_byte_boundary", emulators=("mednafen",))
def _(folder):
    """A 16-bit sprite placed 8 bytes past a 16-byte boundary (CMDSRCA odd,
    where the manual allows no character pattern to start), TABLE_LEAD's
    words in the 8 bytes before it. Mednafen takes CMDSRCA's bit 0 as 0 in
    the 16-bit mode, so it draws from the boundary below: the lead's four
    words first, then the data without its last four. Frames at 8-byte
    steps would start there; at 32-byte steps none does."""
    source = rgb_source()
    check = sprite_check(folder, source, "rgb")
    art_data = Path(folder, "sprite.bin").read_bytes()
    lead = b"".join(struct.pack(">H", rgb_word(c)) for c in TABLE_LEAD)
    placed = check.scene.vdp1.commands[0]
    scene = Scene(check.scene.back)
    base = scene.vdp1.put(lead + art_data, align=32)
    scene.vdp1.command(CMDCTRL=saturn.COMMAND_NORMAL_SPRITE, CMDPMOD=placed[saturn.CMDPMOD],
                       CMDSRCA=(base + len(lead)) // 8, CMDSIZE=placed[saturn.CMDSIZE],
                       CMDXA=placed[saturn.CMDXA], CMDYA=placed[saturn.CMDYA])
    width, height = -(-source.width // 8) * 8, source.height
    words = saturn.words_of(lead + art_data)[:width * height]
    picture = Picture(width, height, [None if w == 0 else (w & 31, w >> 5 & 31, w >> 10 & 31) for w in words])
    screen = Screen(scene.back).paste(picture, placed[saturn.CMDXA], placed[saturn.CMDYA])
    return Check(scene, [("the sprite read from the 16-byte boundary below it", screen)], unlike=check.screens)


@case("control.nbg0_no_character_read_in_its_characters_bank", emulators=("mednafen",))
def _(folder):
    """vdp2.cells.4bit.1x1.2_words.nbg0 with the cycle patterns of the bank
    that holds its characters (and its map) giving it the pattern name read
    but no character read: VDP2 does not draw the screen, and the back
    colour fills it."""
    check = matrix_case(2, folder, character_reads=False)
    return Check(check.scene, [("the back colour alone", Screen(check.scene.back))], unlike=check.screens)


# --- Running -------------------------------------------------------------------------------

def runs_of(names):
    """The runs (emulator, case) that names ask for: EMULATOR.CASE, or CASE
    on every emulator it runs on; None for a name that is neither."""
    runs = []
    for name in names:
        emulator, _, rest = name.partition(".")
        if emulator in saturn.EMULATORS and emulator in CASES.get(rest, (None, ()))[1]:
            runs.append((emulator, rest))
        elif name in CASES:
            runs += [(emulator, name) for emulator in CASES[name][1]]
        else:
            return None
    return runs


def run_case(emulator, name, keep=False):
    """Runs one case on one emulator in a folder of its own; returns (ok,
    seconds, text). A failed case's folder is kept, and with keep every
    case's."""
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="quarvo-saturn-%s-%s-" % (emulator, name.replace(".", "-")))
    try:
        check = CASES[name][0](folder)
        for label, screen in check.screens + check.unlike:
            if check.scene.back not in screen.pixels:
                # The harness takes the screen once the back colour shows.
                raise Failure("%s leaves none of the back colour on the screen" % label)
        got = saturn.show(check.scene, folder, emulator)
        problems = []
        for label, screen in check.unlike:
            if not saturn.differences(got, screen):
                problems.append("the screen is %s, but this control must differ from it" % label)
        for label, screen in check.screens:
            diffs = saturn.differences(got, screen)
            if diffs:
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
    parser.add_argument("cases", nargs="*", help="EMULATOR.CASE, or CASE on each of its emulators (all by default)")
    parser.add_argument("--list", action="store_true", help="print the runs' names, EMULATOR.CASE")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="cases at once")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each case")
    parser.add_argument("--keep", action="store_true", help="keep every case's folder, not only a failed one's")
    args = parser.parse_args()
    if args.list:
        print("\n".join("%s.%s" % run for run in runs_of(CASES)))
        return 0
    unknown = [n for n in args.cases if runs_of([n]) is None]
    if unknown:
        parser.error("no such case: %s" % ", ".join(unknown))
    cases = runs_of(args.cases or list(CASES))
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
    runs = [run for _ in range(args.repeat) for run in cases]
    passed = failed = 0
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for run, (ok, seconds, text) in zip(runs, pool.map(lambda run: run_case(*run, args.keep), runs)):
            name = "%s.%s" % run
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
