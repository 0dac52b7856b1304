#!/usr/bin/python3
"""The inputs of bench/levels.sh: a tile set, Tiled maps drawn from it and
the same levels drawn as PNGs.

    python3 bench/make_levels.py DIR big TILES        a level of TILES x TILES tiles:
        tiles.png, big-csv.tmx, big-zlib.tmx (the same layer in two
        encodings) and big.png (the level drawn, TILES x 16 pixels a side)
    python3 bench/make_levels.py DIR set COUNT W H     COUNT levels of W x H tiles:
        tiles.png and l1.tmx ... lCOUNT.tmx (CSV and zlib in turn)

The tile set is 64 tiles of 16 x 16 in 8 columns, a palette PNG of 200
colours whose entry 0 is transparent (a tenth of the pixels); a level places
a tile (a set's level one of its own 40 of the 64) in each place but one in
twenty, each as it is or mirrored across, down or both (the gid's flip
bits). The picture of a level is a palette PNG of the same entries.
"""

import base64
import os
import random
import struct
import sys
import zlib

from PIL import Image

TILE = 16
COUNT = 64
COLUMNS = 8
FLIP_H, FLIP_V = 0x80000000, 0x40000000


def tile_set(rng):
    """The 64 tiles, each a palette image, and the palette (entry 0 clear)."""
    palette = [0, 0, 0]
    for _ in range(200):
        palette += [rng.randrange(256) for _ in range(3)]
    tiles = []
    for _ in range(COUNT):
        tile = Image.new("P", (TILE, TILE))
        tile.putpalette(palette)
        tile.putdata([0 if rng.random() < 0.1 else rng.randrange(1, 201) for _ in range(TILE * TILE)])
        tiles.append(tile)
    return tiles, palette


def save_tile_set(tiles, palette, path):
    rows = (len(tiles) + COLUMNS - 1) // COLUMNS
    sheet = Image.new("P", (COLUMNS * TILE, rows * TILE))
    sheet.putpalette(palette)
    for i, tile in enumerate(tiles):
        sheet.paste(tile, ((i % COLUMNS) * TILE, (i // COLUMNS) * TILE))
    sheet.save(path, transparency=0)


def level_gids(rng, width, height, ids):
    """A layer's gids, row by row: 0 in one place in twenty, else a tile of
    ids (gid = id + 1) with a random pair of flip bits."""
    flips = (0, FLIP_H, FLIP_V, FLIP_H | FLIP_V)
    return [0 if rng.random() < 0.05 else (rng.choice(ids) + 1) | rng.choice(flips)
            for _ in range(width * height)]


def write_tmx(path, width, height, gids, encoding):
    if encoding == "csv":
        rows = [",".join(str(g) for g in gids[y * width:(y + 1) * width]) for y in range(height)]
        data = '  <data encoding="csv">\n' + ",\n".join(rows) + "\n</data>\n"
    else:
        raw = struct.pack("<%dI" % len(gids), *gids)
        data = ('  <data encoding="base64" compression="zlib">\n   ' +
                base64.b64encode(zlib.compress(raw)).decode("ascii") + "\n  </data>\n")
    rows = (COUNT + COLUMNS - 1) // COLUMNS
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" '
                  'width="%d" height="%d" tilewidth="%d" tileheight="%d" infinite="0" nextlayerid="2" '
                  'nextobjectid="1">\n' % (width, height, TILE, TILE))
        out.write(' <tileset firstgid="1" name="tiles" tilewidth="%d" tileheight="%d" tilecount="%d" '
                  'columns="%d">\n  <image source="tiles.png" width="%d" height="%d"/>\n </tileset>\n'
                  % (TILE, TILE, COUNT, COLUMNS, COLUMNS * TILE, rows * TILE))
        out.write(' <layer id="1" name="Ground" width="%d" height="%d">\n' % (width, height))
        out.write(data)
        out.write(" </layer>\n</map>\n")


def draw_level(path, width, height, gids, tiles, palette):
    """The level as one picture: each place's tile, mirrored as its flip
    bits say; entry 0 (transparent) where there is none."""
    drawn = []
    for tile in tiles:
        across = tile.transpose(Image.FLIP_LEFT_RIGHT)
        drawn.append({0: tile, FLIP_H: across, FLIP_V: tile.transpose(Image.FLIP_TOP_BOTTOM),
                      FLIP_H | FLIP_V: tile.transpose(Image.ROTATE_180)})
    picture = Image.new("P", (width * TILE, height * TILE))
    picture.putpalette(palette)
    row = Image.new("P", (width * TILE, TILE))
    row.putpalette(palette)
    for y in range(height):
        row.paste(0, (0, 0, width * TILE, TILE))
        for x in range(width):
            g = gids[y * width + x]
            if g:
                row.paste(drawn[(g & 0xFFFFFFF) - 1][g & (FLIP_H | FLIP_V)], (x * TILE, 0))
        picture.paste(row, (0, y * TILE))
    picture.save(path, transparency=0)


def main():
    folder, what = sys.argv[1], sys.argv[2]
    rng = random.Random(2027)
    tiles, palette = tile_set(rng)
    save_tile_set(tiles, palette, os.path.join(folder, "tiles.png"))
    if what == "big":
        side = int(sys.argv[3])
        gids = level_gids(rng, side, side, list(range(COUNT)))
        for encoding in ("csv", "zlib"):
            write_tmx(os.path.join(folder, "big-%s.tmx" % encoding), side, side, gids, encoding)
        draw_level(os.path.join(folder, "big.png"), side, side, gids, tiles, palette)
    else:
        count, width, height = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        for n in range(1, count + 1):
            ids = rng.sample(range(COUNT), 40)
            gids = level_gids(rng, width, height, ids)
            write_tmx(os.path.join(folder, "l%d.tmx" % n), width, height, gids, "csv" if n % 2 else "zlib")


if __name__ == "__main__":
    main()
