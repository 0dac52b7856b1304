"""How VDP2 reads back a scroll screen: a model for the tests, written from
the register and data layouts of the hardware, not from quarvo-art's code.

It holds what a game loads, a 512 KiB VRAM image and colour RAM, and the
register fields it sets (character colour count CHCN, character size CHSZ,
plane size PLSZ, pattern name control PNCN, bitmap size BMSZ), and draws
from them what the screen shows: a cell screen through its map of pattern
name data, or a bitmap screen. A colour is returned as VDP2 shows it, the
15 bits of blue, green and red (bits 14-10, 9-5, 4-0); a transparent dot as
None. Colour RAM is taken in mode 1 (2,048 words of 5:5:5), the colour RAM
address offset as 0, and transparent dots as enabled.

The pattern name bit fields are written out both ways, decode_pattern_name
(what VDP2 reads) and encode_pattern_name (what a converter must write), so
that a table of words worked out by hand checks each on its own.
"""

import struct

VRAM_BYTES = 0x80000          # VDP2 VRAM: 4 banks of 128 KiB
CRAM_WORDS = 2048             # colour RAM mode 1: 2,048 colours of 16 bits
UNIT = 0x20                   # the character number counts 0x20-byte units

# CHCN, the character colour count of a scroll screen.
CHCN_16, CHCN_256, CHCN_32768 = 0, 1, 3
CHCN = {"4bit": CHCN_16, "8bit": CHCN_256, "rgb": CHCN_32768}

# Bytes of one 8 x 8 cell in each colour count: 4 bits, a byte or a word a dot.
CELL_BYTES = {CHCN_16: 32, CHCN_256: 64, CHCN_32768: 128}

# PLSZ: a plane of 1 x 1, 2 x 1 or 2 x 2 pages (value 2 is not used).
PLSZ = {"1x1": 0, "2x1": 1, "2x2": 3}
PLANE_PAGES = {0: (1, 1), 1: (2, 1), 3: (2, 2)}  # PLSZ -> pages across, down

# BMSZ: the bitmap's size.
BMSZ = {(512, 256): 0, (512, 512): 1, (1024, 256): 2, (1024, 512): 3}
BITMAP_SIZE = {v: k for k, v in BMSZ.items()}


# --- What the game loads ---------------------------------------------------------------

class Vdp2:
    """VRAM and colour RAM as the game leaves them."""

    def __init__(self):
        self.vram = bytearray(VRAM_BYTES)
        self.cram = [0] * CRAM_WORDS

    def load_vram(self, address, data):
        """Copies data (bytes) into VRAM at a byte address; it must fit."""
        if address < 0 or address + len(data) > VRAM_BYTES:
            raise ValueError("0x%X + %d bytes is past VRAM" % (address, len(data)))
        self.vram[address:address + len(data)] = data

    def load_cram(self, index, data):
        """Copies big-endian words (bytes) into colour RAM from word index."""
        words = struct.unpack(">%dH" % (len(data) // 2), data)
        if index < 0 or index + len(words) > CRAM_WORDS:
            raise ValueError("colour RAM words %d + %d are past its end" % (index, len(words)))
        self.cram[index:index + len(words)] = words

    def vram_word(self, address):
        return self.vram[address] << 8 | self.vram[address + 1]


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


# --- Pattern name data -----------------------------------------------------------------

class PatternName:
    """One map entry as VDP2 understands it."""

    def __init__(self, number, palette=0, hflip=0, vflip=0):
        self.number = number      # character number, in 0x20-byte units of VRAM
        self.palette = palette    # palette number, 7 bits
        self.hflip, self.vflip = hflip, vflip

    def fields(self):
        return (self.number, self.palette, self.hflip, self.vflip)

    def __eq__(self, other):
        return self.fields() == other.fields()

    def __repr__(self):
        return "PatternName(number=0x%X, palette=0x%X, hflip=%d, vflip=%d)" % self.fields()


def pncn_fields(pncn):
    """The pattern name control register (PNCNA and the others):
       bit 15     PNB: 1 = 1-word pattern name data, 0 = 2 words
       bit 14     CNSM: the character number supplement mode (auxiliary
                  mode), 0 = the word has flip bits and a 10-bit field,
                  1 = no flip bits and a 12-bit field
       bits 9-8   special priority and colour calculation bits (not modelled)
       bits 7-5   SPLT: supplementary palette number, palette bits 6-4
       bits 4-0   SPCN: supplementary character number bits 4-0"""
    return {"one_word": pncn >> 15 & 1, "aux": pncn >> 14 & 1,
            "palette_sup": pncn >> 5 & 7, "sup": pncn & 0x1F}


def decode_pattern_name(words, chcn, chsz, pncn):
    """The entry VDP2 reads from one or two map words (a tuple), for a
    screen of colour count chcn, character size chsz (0: 1 x 1 cell,
    1: 2 x 2 cells) and pattern name control pncn."""
    reg = pncn_fields(pncn)
    if not reg["one_word"]:
        first, second = words
        # First word: bit 15 vertical flip, bit 14 horizontal flip, bits 13
        # and 12 special priority and colour calculation, bits 6-0 palette
        # number (for 256 colours bits 6-4 the bank, bits 3-0 unused).
        # Second word: bits 14-0 the character number.
        return PatternName(number=second & 0x7FFF, palette=first & 0x7F,
                           hflip=first >> 14 & 1, vflip=first >> 15 & 1)
    (word,) = words
    sup = reg["sup"]
    # Palette: for 16 colours bits 15-12 are palette bits 3-0 and the
    # register's SPLT gives bits 6-4; for 256 colours bits 14-12 are palette
    # bits 6-4 (the bank) and bit 15 is not read; other colour counts take
    # no palette.
    if chcn == CHCN_16:
        palette = (word >> 12 & 0xF) | reg["palette_sup"] << 4
    elif chcn == CHCN_256:
        palette = (word >> 12 & 0x7) << 4
    else:
        palette = 0
    if reg["aux"] == 0:
        # Auxiliary mode 0: bit 11 vertical flip, bit 10 horizontal flip,
        # bits 9-0 the character number field.
        vflip, hflip, field = word >> 11 & 1, word >> 10 & 1, word & 0x3FF
        if chsz == 0:
            number = field | sup << 10                                # F: 9-0, SPCN 4-0: 14-10
        else:
            number = field << 2 | (sup & 3) | (sup >> 2 & 7) << 12    # F: 11-2, SPCN 1-0: 1-0, 4-2: 14-12
    else:
        # Auxiliary mode 1: no flip bits, bits 11-0 the field.
        vflip = hflip = 0
        field = word & 0xFFF
        if chsz == 0:
            number = field | (sup >> 2 & 7) << 12                     # F: 11-0, SPCN 4-2: 14-12
        else:
            number = field << 2 | (sup & 3) | (sup >> 4 & 1) << 14    # F: 13-2, SPCN 1-0: 1-0, 4: 14
    return PatternName(number=number, palette=palette, hflip=hflip, vflip=vflip)


def encode_pattern_name(pn, chcn, chsz, pnd, aux=0):
    """The words (a tuple) and the supplement (SPCN, SPLT) that make VDP2
    read pn back; raises ValueError when the fields do not fit."""
    if pnd == 2:
        if pn.number >> 15 or pn.palette >> 7:
            raise ValueError(repr(pn))
        return (pn.vflip << 15 | pn.hflip << 14 | pn.palette, pn.number), (0, 0)
    n = pn.number
    if chcn == CHCN_16:
        top, palette_sup = pn.palette & 0xF, pn.palette >> 4
    elif chcn == CHCN_256:
        if pn.palette & 0xF:
            raise ValueError("a 256-colour palette number has bits 3-0 zero: " + repr(pn))
        top, palette_sup = pn.palette >> 4, 0
    else:
        top, palette_sup = 0, 0
    if aux == 0:
        if chsz == 0:
            field, sup = n & 0x3FF, n >> 10
        else:
            field, sup = n >> 2 & 0x3FF, (n >> 12 & 7) << 2 | (n & 3)
        word = top << 12 | pn.vflip << 11 | pn.hflip << 10 | field
    else:
        if pn.hflip or pn.vflip:
            raise ValueError("auxiliary mode 1 has no flip bits: " + repr(pn))
        if chsz == 0:
            field, sup = n & 0xFFF, (n >> 12 & 7) << 2
        else:
            field, sup = n >> 2 & 0xFFF, (n >> 14 & 1) << 4 | (n & 3)
        word = top << 12 | field
    if sup >> 5 or palette_sup >> 3:
        raise ValueError(repr(pn))
    return (word,), (sup, palette_sup)


def pncn_value(pnd, aux, sup, palette_sup):
    """The pattern name control value a game sets (0 for 2 words)."""
    if pnd == 2:
        return 0
    return 0x8000 | aux << 14 | palette_sup << 5 | sup


# --- Cells -----------------------------------------------------------------------------

def read_dot(vdp2, cell, x, y, chcn):
    """Dot (x, y) of the 8 x 8 cell at byte address cell: a palette index
    (4bit: 4 bytes a row, the left dot in the high nibble; 8bit: a byte a
    dot) or, for 32,768 colours, the big-endian word."""
    if chcn == CHCN_16:
        byte = vdp2.vram[cell + y * 4 + x // 2]
        return byte >> 4 if x % 2 == 0 else byte & 0xF
    if chcn == CHCN_256:
        return vdp2.vram[cell + y * 8 + x]
    return vdp2.vram_word(cell + (y * 8 + x) * 2)


def dot_colour(vdp2, dot, palette, chcn):
    """What a dot shows: index 0 (or an RGB word with bit 15 clear) is
    transparent; an index is looked up in colour RAM at palette x 16 + dot
    (16 colours) or at bank x 256 + dot (256 colours, the bank the palette
    number's bits 6-4), whose bit 15 is no part of the colour."""
    if chcn == CHCN_32768:
        return dot & 0x7FFF if dot & 0x8000 else None
    if dot == 0:
        return None
    if chcn == CHCN_16:
        return vdp2.cram[palette << 4 | dot] & 0x7FFF
    return vdp2.cram[(palette >> 4 & 7) << 8 | dot] & 0x7FFF


def draw_character(vdp2, pn, chcn, chsz):
    """The character an entry shows, flipped as it says: rows of colours
    (None transparent), 8 x 8 or 16 x 16. A 2 x 2 character is four cells
    one after another from its number's address, upper-left, upper-right,
    lower-left, lower-right; a flip mirrors the whole character, so the
    cells change places too."""
    cells = 1 + chsz
    size = 8 * cells
    rows = [[None] * size for _ in range(size)]
    start = pn.number * UNIT
    for cy in range(cells):
        for cx in range(cells):
            cell = start + (cy * cells + cx) * CELL_BYTES[chcn]
            for y in range(8):
                for x in range(8):
                    sx, sy = cx * 8 + x, cy * 8 + y
                    if pn.hflip:
                        sx = size - 1 - sx
                    if pn.vflip:
                        sy = size - 1 - sy
                    dot = read_dot(vdp2, cell, x, y, chcn)
                    rows[sy][sx] = dot_colour(vdp2, dot, pn.palette, chcn)
    return rows


class CellScreen:
    """A scroll screen of cells: the register fields, the map's words (the
    planes one after another, as the map registers point at them) and VDP2."""

    def __init__(self, vdp2, chcn, chsz, plsz, pncn, map_words, planes):
        self.vdp2, self.chcn, self.chsz, self.plsz, self.pncn = vdp2, chcn, chsz, plsz, pncn
        self.map_words, self.planes = map_words, planes
        self.entry_words = 1 if pncn >> 15 & 1 else 2
        # A page is 64 x 64 entries of 1 x 1 characters, 32 x 32 of 2 x 2:
        # 512 x 512 dots either way.
        self.page_entries = 64 if chsz == 0 else 32
        self.pages_across, self.pages_down = PLANE_PAGES[plsz]
        self.plane_across = self.pages_across * self.page_entries
        self.plane_down = self.pages_down * self.page_entries
        self.page_words = self.page_entries ** 2 * self.entry_words
        self.plane_words = self.page_words * self.pages_across * self.pages_down
        self.character_dots = 8 * (1 + chsz)
        self._drawn = {}

    def width(self):
        """Entries across the screen's 2 x 2 planes."""
        return 2 * self.plane_across

    def height(self):
        return 2 * self.plane_down

    def entry_index(self, cx, cy):
        """Where entry (cx, cy) of the screen stands in the map, in words, or
        None for a plane the map does not hold. Planes A B / C D; in a plane
        its pages top-left, top-right, bottom-left, bottom-right; in a page
        its entries row by row."""
        plane = (cy // self.plane_down) * 2 + cx // self.plane_across
        if plane >= self.planes:
            return None
        px, py = cx % self.plane_across, cy % self.plane_down
        page = (py // self.page_entries) * self.pages_across + px // self.page_entries
        entry = (py % self.page_entries) * self.page_entries + px % self.page_entries
        return plane * self.plane_words + page * self.page_words + entry * self.entry_words

    def entry_words_at(self, cx, cy):
        at = self.entry_index(cx, cy)
        if at is None:
            return None
        return tuple(self.map_words[at:at + self.entry_words])

    def pattern_name(self, cx, cy):
        words = self.entry_words_at(cx, cy)
        return None if words is None else decode_pattern_name(words, self.chcn, self.chsz, self.pncn)

    def character_at(self, cx, cy):
        """The dots of entry (cx, cy), rows of colours; None where no plane is."""
        words = self.entry_words_at(cx, cy)
        if words is None:
            return None
        if words not in self._drawn:  # a map repeats its entries: each drawn once
            pn = decode_pattern_name(words, self.chcn, self.chsz, self.pncn)
            self._drawn[words] = draw_character(self.vdp2, pn, self.chcn, self.chsz)
        return self._drawn[words]

    def draw(self, width, height):
        """The screen's top-left width x height dots, rows of colours."""
        size = self.character_dots
        out = [[None] * width for _ in range(height)]
        for cy in range((height + size - 1) // size):
            for cx in range((width + size - 1) // size):
                rows = self.character_at(cx, cy)
                if rows is None:
                    continue
                for y in range(size):
                    if cy * size + y >= height:
                        break
                    row = out[cy * size + y]
                    for x in range(size):
                        if cx * size + x < width:
                            row[cx * size + x] = rows[y][x]
        return out


# --- Bitmaps ---------------------------------------------------------------------------

class BitmapScreen:
    """A bitmap screen: its data at a VRAM address (a multiple of 0x20000),
    every row at the bitmap's width; the bitmap palette number register
    (BMPNA) gives palette bits 6-4, so that dots are looked up in the
    256-colour bank it names, in 16 colours too."""

    def __init__(self, vdp2, chcn, bmsz, address, bank):
        self.vdp2, self.chcn, self.address, self.bank = vdp2, chcn, address, bank
        self.width, self.height = BITMAP_SIZE[bmsz]

    def dot(self, x, y):
        at = y * self.width + x
        if self.chcn == CHCN_16:
            byte = self.vdp2.vram[self.address + at // 2]
            dot = byte >> 4 if at % 2 == 0 else byte & 0xF
        elif self.chcn == CHCN_256:
            dot = self.vdp2.vram[self.address + at]
        else:
            dot = self.vdp2.vram_word(self.address + at * 2)
        if self.chcn == CHCN_32768:
            return dot & 0x7FFF if dot & 0x8000 else None
        if dot == 0:
            return None
        return self.vdp2.cram[self.bank << 8 | dot] & 0x7FFF

    def draw(self, width, height):
        return [[self.dot(x, y) for x in range(width)] for y in range(height)]
