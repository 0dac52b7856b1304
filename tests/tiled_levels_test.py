#!/usr/bin/env python3
"""End-to-end tests of quarvo-art's Tiled levels (-l cells MAP.tmx): the
built executable run on maps and tile-set images that this file makes (and
on the example maps the tiled package installs), what it wrote read back
here by a decoder of its own (SET.bin, SET.pal, each layer's .map of pages
or rows, SET.tiles and SET.anim; VDP2's pattern name fields and dots through
tests/vdp2.py) and compared dot for dot with the level drawn here straight
from the map and the tile sets' images (flips, margins, spacing, key
colours, several tile sets), and with Tiled's own renderer, tmxrasterizer.

One level written in every encoding Tiled knows (XML <tile> elements, CSV,
base64, zlib, gzip, zstd; JSON arrays and base64 strings; tile sets embedded
and external, TSX and TSJ; by hand and saved by Tiled itself, tiled
--export-map) gives the same bytes; infinite maps, --layer, the maps'
names, sets of levels, and every refusal are checked as a user meets them.

    python3 tests/tiled_levels_test.py [CLASS[.test]]
(tests/CMakeLists.txt sets QUARVO_ART_EXE and the rest, as for cells_test;
QUARVO_TILED_EXAMPLES names the folder of Tiled's example maps, by default
/usr/share/doc/tiled/examples.) Tiled, tmxrasterizer and zstd come from
Debian's tiled and zstd packages (scripts/provision native).
"""

import base64
import gzip
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cells_test  # noqa: E402  (the cell tests' runs and checks)
import vdp2  # noqa: E402  (the model of how VDP2 reads VRAM)
from cells_test import LAUNCHER, CellsCase, require_tool  # noqa: E402

TILED = shutil.which("tiled") or ""
TMXRASTERIZER = shutil.which("tmxrasterizer") or ""
ZSTD = shutil.which("zstd") or ""
EXAMPLES = os.environ.get("QUARVO_TILED_EXAMPLES", "/usr/share/doc/tiled/examples")
# Under a launcher every run costs a tenth of a second or more: the matrix
# of layouts is cut to a subset that still takes every value of every option.
FEW = os.environ.get("QUARVO_CELLS_CASES", "few" if LAUNCHER else "all") == "few"

FLIP_H, FLIP_V, FLIP_D, HEX_BIT = 0x80000000, 0x40000000, 0x20000000, 0x10000000
FLIPS = [h | v | d for h in (0, FLIP_H) for v in (0, FLIP_V) for d in (0, FLIP_D)]  # every combination


# --- Tiled's own programs ------------------------------------------------------------------

def qt_tool(args, cwd):
    """Runs Tiled's programs without a display: status, standard output and
    standard error (Qt's notes among them)."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.setdefault("XDG_RUNTIME_DIR", tempfile.gettempdir())
    r = subprocess.run(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    return r.returncode, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")


def rasterize(test, folder, map_name, out, layers=(), hidden=False, advance=None):
    """Tiled's render of a map (tmxrasterizer): of some layers only (by their
    own names, --show-layer), hidden ones too (--ignore-visibility), its
    animations advanced by so many milliseconds. The picture, RGBA."""
    require_tool(test, TMXRASTERIZER, "tmxrasterizer (Debian's tiled)")
    args = [TMXRASTERIZER]
    for name in layers:
        args += ["--show-layer", name]
    if hidden:
        args.append("--ignore-visibility")
    if advance is not None:
        args += ["--advance-animations", str(advance)]
    status, text = qt_tool(args + [map_name, out], folder)
    test.assertEqual(status, 0, "tmxrasterizer %s: %s" % (map_name, text))
    with Image.open(os.path.join(folder, out)) as im:
        return im.convert("RGBA")


def export_map(test, folder, source, target, *options):
    """Has Tiled read a map and save it again (tiled --export-map), in the
    format of the target's extension."""
    require_tool(test, TILED, "tiled (Debian's tiled)")
    fmt = "json" if target.endswith((".json", ".tmj")) else "tmx"
    status, text = qt_tool([TILED, "--export-map"] + list(options) + [fmt, source, target], folder)
    test.assertEqual(status, 0, "tiled --export-map %s %s: %s" % (source, target, text))
    test.assertTrue(os.path.exists(os.path.join(folder, target)), "tiled wrote %s: %s" % (target, text))


def zstd_compress(test, raw):
    require_tool(test, ZSTD, "zstd (Debian's zstd)")
    return subprocess.run([ZSTD, "-q", "-c"], input=raw, stdout=subprocess.PIPE, check=True).stdout


# --- Pictures compared at the Saturn's 5 bits a component ----------------------------------

def saturn_picture(im):
    """A picture as VDP2 can show it: each opaque pixel (alpha 128 or more)
    its components' top 5 bits, alpha 255; each other pixel (0, 0, 0, 0).
    A preview's colours, drawn (c << 3) | (c >> 2), come back as they were."""
    im = im.convert("RGBA")
    r, g, b, a = im.split()
    mask = a.point(lambda v: 255 if v >= 128 else 0)
    top = Image.merge("RGBA", [c.point(lambda v: v >> 3) for c in (r, g, b)] + [mask])
    return Image.composite(top, Image.new("RGBA", im.size, (0, 0, 0, 0)), mask)


def colours_picture(rows):
    """Rows of VDP2 colours (15 bits, or None for a transparent dot) as a
    saturn_picture."""
    im = Image.new("RGBA", (len(rows[0]) if rows else 0, len(rows)))
    im.putdata([(0, 0, 0, 0) if c is None else (c & 31, c >> 5 & 31, c >> 10 & 31, 255) for row in rows for c in row])
    return im


def picture_difference(got, want):
    """None when two pictures are one, else what differs first."""
    if got.size != want.size:
        return "%d x %d pixels, not %d x %d" % (got.size + want.size)
    if got.tobytes() == want.tobytes():
        return None
    box = ImageChops.difference(got, want).getbbox()
    if box is None:  # equal colours, the alpha aside
        box = (0, 0) + got.size
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            if got.getpixel((x, y)) != want.getpixel((x, y)):
                return "pixel %d,%d is %r, not %r" % (x, y, got.getpixel((x, y)), want.getpixel((x, y)))
    return "the pictures differ"


# --- The levels the tests make ---------------------------------------------------------------

class TileSet:
    """A tile set: one image (columns and count, margin, spacing, a key
    colour) or, with ids, a collection of images (one a tile); its
    animations, {tile: [(frame tile, duration ms)]}. measured: the file
    gives an image's columns, count and size (False: Tiled, and the tool,
    measure the image)."""

    def __init__(self, name, firstgid, count=0, columns=0, margin=0, spacing=0, key=None, ids=None,
                 animations=None, extra=(0, 0), tile=16):
        self.name, self.firstgid, self.count, self.columns = name, firstgid, count, columns
        self.margin, self.spacing, self.key, self.ids = margin, spacing, key, ids
        self.animations = animations or {}
        self.extra, self.tile = extra, tile  # pixels past the last whole tile; the tile's size
        self.measured = True

    def collection(self):
        return self.ids is not None

    def local_ids(self):
        return list(self.ids) if self.collection() else list(range(self.count))

    def span(self):
        """Gids the set takes: its ids up to the last one."""
        return max(self.ids) + 1 if self.collection() else self.count

    def image_name(self, tile=None):
        return "img/%s%s.png" % (self.name, "" if tile is None else "-%d" % tile)

    def image_size(self):
        rows = -(-self.count // self.columns)
        t = self.tile
        return (2 * self.margin + self.columns * t + (self.columns - 1) * self.spacing + self.extra[0],
                2 * self.margin + rows * t + (rows - 1) * self.spacing + self.extra[1])

    def place(self, local):
        """Where a tile of an image set starts in it."""
        step = self.tile + self.spacing
        return self.margin + (local % self.columns) * step, self.margin + (local // self.columns) * step


class Layer:
    """A tile layer: its own name, its gids (flags kept), whether it is shown,
    attributes VDP2 does not draw (offsetx, opacity, ...); for an infinite
    map its chunks, [(x, y, width, height, gids)], in place of gids."""

    def __init__(self, name, gids=None, visible=True, extra=None, chunks=None):
        self.name, self.gids, self.visible = name, gids, visible
        self.extra, self.chunks = extra or {}, chunks


class Group:
    def __init__(self, name, items, visible=True, extra=None):
        self.name, self.items, self.visible, self.extra = name, items, visible, extra or {}


class Objects:
    def __init__(self, name):
        self.name = name


class ImageLayer:
    def __init__(self, name, image):
        self.name, self.image = name, image


class Level:
    """A map: its size in tiles, its tile sets and its layers (Layer, Group,
    Objects, ImageLayer) in document order."""

    def __init__(self, width, height, sets, items, tile=16, infinite=False, orientation="orthogonal"):
        self.width, self.height, self.sets, self.items = width, height, sets, items
        self.tile, self.infinite, self.orientation = tile, infinite, orientation

    def tile_layers(self, items=None, path="", shown=True):
        """(path, layer, visible as Tiled shows it) of every tile layer."""
        out = []
        for item in self.items if items is None else items:
            if isinstance(item, Layer):
                out.append((path + item.name, item, shown and item.visible))
            elif isinstance(item, Group):
                out += self.tile_layers(item.items, path + item.name + "/", shown and item.visible)
        return out

    def set_of(self, gid):
        gid &= 0x0FFFFFFF
        return max((s for s in self.sets if s.firstgid <= gid), key=lambda s: s.firstgid)

    def tiles(self):
        """Every tile's index in the tile table (gid - 1): every gid of every set."""
        return max(s.firstgid - 1 + s.span() for s in self.sets)


def colour_pool(rng, count):
    """Colours distinct at 5 bits a component, their low bits random too."""
    seen, out = set(), []
    while len(out) < count:
        c = tuple(rng.randrange(32) * 8 + rng.randrange(8) for _ in range(3))
        top = tuple(v >> 3 for v in c)
        if top not in seen and c != (255, 0, 255):
            seen.add(top)
            out.append(c)
    return out


def make_images(folder, level, seed, colours=14):
    """The tile sets' images, random dots of a few colours (so that every
    format's palettes hold them), some transparent: the key colour in a keyed
    image, alpha 0 in a collection's. Margins and spacing drawn in a colour
    no tile has (or the key)."""
    rng = random.Random(seed)
    pool = colour_pool(rng, colours + 1)
    junk, pool = pool[-1], pool[:-1]
    t = level.tile

    def tile_pixels(clear):
        return [clear if rng.random() < 0.2 else pool[rng.randrange(len(pool))] + (255,) for _ in range(t * t)]

    os.makedirs(os.path.join(folder, "img"), exist_ok=True)
    for s in level.sets:
        if s.collection():
            for local in s.ids:
                im = Image.new("RGBA", (t, t))
                im.putdata(tile_pixels((0, 0, 0, 0)))
                im.save(os.path.join(folder, s.image_name(local)))
            continue
        back = s.key + (255,) if s.key else junk + (255,)
        im = Image.new("RGBA", s.image_size(), back)
        for local in range(s.count):
            tile = Image.new("RGBA", (t, t))
            tile.putdata(tile_pixels(back))
            im.paste(tile, s.place(local))
        im.convert("RGB").save(os.path.join(folder, s.image_name()))


# --- The level as Tiled writes it ------------------------------------------------------------

def tileset_xml(s, image_prefix, firstgid=True):
    t = s.tile
    head = '<tileset%s name="%s" tilewidth="%d" tileheight="%d"' % (
        ' firstgid="%d"' % s.firstgid if firstgid else "", s.name, t, t)
    out = []
    if s.collection():
        out.append(head + ' tilecount="%d" columns="0">' % len(s.ids))
        out.append(' <grid orientation="orthogonal" width="1" height="1"/>')
        for local in s.ids:
            out.append(' <tile id="%d">' % local)
            out.append('  <image width="%d" height="%d" source="%s%s"/>' % (t, t, image_prefix, s.image_name(local)))
            out += animation_xml(s, local)
            out.append(' </tile>')
    else:
        w, h = s.image_size()
        out.append(head + '%s%s%s>' % (
            ' spacing="%d"' % s.spacing if s.spacing else "", ' margin="%d"' % s.margin if s.margin else "",
            ' tilecount="%d" columns="%d"' % (s.count, s.columns) if s.measured else ""))
        trans = ' trans="%02x%02x%02x"' % s.key if s.key else ""
        out.append(' <image source="%s%s"%s%s/>' % (image_prefix, s.image_name(), trans,
                                                    ' width="%d" height="%d"' % (w, h) if s.measured else ""))
        for local in sorted(s.animations):
            out.append(' <tile id="%d">' % local)
            out += animation_xml(s, local)
            out.append(' </tile>')
    out.append('</tileset>')
    return out


def animation_xml(s, local):
    if local not in s.animations:
        return []
    return (['  <animation>'] + ['   <frame tileid="%d" duration="%d"/>' % f for f in s.animations[local]] +
            ['  </animation>'])


def tileset_json(s, image_prefix, firstgid=True):
    t = s.tile
    out = {"name": s.name, "tilewidth": t, "tileheight": t, "margin": s.margin, "spacing": s.spacing}
    if firstgid:
        out["firstgid"] = s.firstgid
    tiles = []
    if s.collection():
        out.update(columns=0, tilecount=len(s.ids), grid={"orientation": "orthogonal", "width": 1, "height": 1})
        for local in s.ids:
            tile = {"id": local, "image": image_prefix + s.image_name(local), "imagewidth": t, "imageheight": t}
            tiles.append(tile)
    else:
        w, h = s.image_size()
        out["image"] = image_prefix + s.image_name()
        if s.measured:
            out.update(columns=s.columns, tilecount=s.count, imagewidth=w, imageheight=h)
        if s.key:
            out["transparentcolor"] = "#%02x%02x%02x" % s.key
        tiles = [{"id": local} for local in sorted(s.animations)]
    for tile in tiles:
        if tile["id"] in s.animations:
            tile["animation"] = [{"tileid": f, "duration": d} for f, d in s.animations[tile["id"]]]
    if tiles:
        out["tiles"] = tiles
    return out


def packed(test, gids, compression):
    raw = struct.pack("<%dI" % len(gids), *gids)
    if compression == "zlib":
        return zlib.compress(raw)
    if compression == "gzip":
        return gzip.compress(raw)
    if compression == "zstd":
        return zstd_compress(test, raw)
    return raw


def data_xml(test, gids, width, encoding, compression):
    """What a <data> element (or a <chunk>) holds, and its attributes."""
    if encoding == "xml":
        return "", "".join('<tile gid="%d"/>' % g if g else "<tile/>" for g in gids)
    if encoding == "csv":
        rows = [",".join(str(g) for g in gids[i:i + width]) for i in range(0, len(gids), width)]
        return ' encoding="csv"', "\n" + ",\n".join(rows) + "\n"
    attributes = ' encoding="base64"' + (' compression="%s"' % compression if compression else "")
    return attributes, "\n   " + base64.b64encode(packed(test, gids, compression)).decode() + "\n  "


def write_tmx(test, folder, name, level, encoding="csv", compression=None, sets="embedded", extra_map=""):
    """The level as a TMX file: its layer data in one encoding; its tile
    sets embedded, in TSX or TSJ files of sets/ (written too), or "mixed"
    (the first embedded, then TSX, then TSJ)."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<map version="1.8" tiledversion="1.8.2" orientation="%s" renderorder="right-down" width="%d" '
             'height="%d" tilewidth="%d" tileheight="%d" infinite="%d" nextlayerid="%d" nextobjectid="2"%s>' % (
                 level.orientation, level.width, level.height, level.tile, level.tile, level.infinite, 99, extra_map)]
    for i, s in enumerate(level.sets):
        kind = external_kind(sets, i)
        if kind:
            lines.append(' <tileset firstgid="%d" source="sets/%s.%s"/>' % (s.firstgid, s.name, kind))
            write_tileset(folder, s, kind)
        else:
            lines += [" " + line for line in tileset_xml(s, "")]
    ids = iter(range(1, 1000))

    def items_xml(items, indent):
        out = []
        for item in items:
            pad = " " * indent
            if isinstance(item, Group):
                out.append(pad + '<group id="%d" name="%s"%s%s>' % (next(ids), item.name, visible_xml(item),
                                                                     extra_xml(item.extra)))
                out += items_xml(item.items, indent + 1)
                out.append(pad + "</group>")
            elif isinstance(item, Objects):
                out.append(pad + '<objectgroup id="%d" name="%s"><object id="1" x="8" y="8"/></objectgroup>' % (
                    next(ids), item.name))
            elif isinstance(item, ImageLayer):
                out.append(pad + '<imagelayer id="%d" name="%s"><image source="%s"/></imagelayer>' % (
                    next(ids), item.name, item.image))
            else:
                out.append(pad + '<layer id="%d" name="%s" width="%d" height="%d"%s%s>' % (
                    next(ids), xml_text(item.name), level.width, level.height, visible_xml(item),
                    extra_xml(item.extra)))
                if item.chunks is None:
                    attributes, body = data_xml(test, item.gids, level.width, encoding, compression)
                    out.append(pad + " <data%s>%s</data>" % (attributes, body))
                else:
                    attributes = data_xml(test, [], 1, encoding, compression)[0]
                    out.append(pad + " <data%s>" % attributes)
                    for x, y, w, h, gids in item.chunks:
                        body = data_xml(test, gids, w, encoding, compression)[1]
                        out.append(pad + '  <chunk x="%d" y="%d" width="%d" height="%d">%s</chunk>' % (
                            x, y, w, h, body))
                    out.append(pad + " </data>")
                out.append(pad + "</layer>")
        return out

    lines += items_xml(level.items, 1)
    lines.append("</map>")
    Path(folder, name).write_text("\n".join(lines) + "\n", encoding="utf-8")
    return name


def external_kind(sets, i):
    if sets == "mixed":
        return [None, "tsx", "tsj"][i % 3]
    return None if sets == "embedded" else sets


def xml_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")


def visible_xml(item):
    return "" if item.visible else ' visible="0"'


def extra_xml(extra):
    return "".join(' %s="%s"' % kv for kv in sorted(extra.items()))


def write_tileset(folder, s, kind):
    os.makedirs(os.path.join(folder, "sets"), exist_ok=True)
    path = os.path.join(folder, "sets", "%s.%s" % (s.name, kind))
    if kind == "tsx":
        lines = ['<?xml version="1.0" encoding="UTF-8"?>'] + tileset_xml(s, "../", firstgid=False)
        Path(path).write_text("\n".join(lines) + "\n", encoding="utf-8")
    else:
        d = tileset_json(s, "../", firstgid=False)
        d.update(type="tileset", version="1.8", tiledversion="1.8.2")
        Path(path).write_text(json.dumps(d, indent=1), encoding="utf-8")


def write_tmj(test, folder, name, level, encoding="array", compression=None, sets="embedded"):
    """The level as a JSON map: its data as arrays or base64 strings (one
    compression), its tile sets as write_tmx places them."""
    ids = iter(range(1, 1000))

    def data_json(gids):
        if encoding == "array":
            return {"data": list(gids)}
        out = {"encoding": "base64", "data": base64.b64encode(packed(test, gids, compression)).decode()}
        if compression:
            out["compression"] = compression
        return out

    def items_json(items):
        out = []
        for item in items:
            common = {"id": next(ids), "name": item.name, "opacity": 1, "visible": True, "x": 0, "y": 0}
            if isinstance(item, Group):
                common.update(type="group", layers=items_json(item.items), visible=item.visible)
                common.update(item.extra)
            elif isinstance(item, Objects):
                common.update(type="objectgroup", draworder="topdown", objects=[])
            elif isinstance(item, ImageLayer):
                common.update(type="imagelayer", image=item.image)
            else:
                common.update(type="tilelayer", width=level.width, height=level.height, visible=item.visible)
                common.update(item.extra)
                if item.chunks is None:
                    common.update(data_json(item.gids))
                else:
                    chunks = []
                    for x, y, w, h, gids in item.chunks:
                        c = data_json(gids)
                        chunks.append({"data": c.pop("data"), "x": x, "y": y, "width": w, "height": h})
                        common.update(c)
                    common["chunks"] = chunks
                    common.update(startx=min(c["x"] for c in chunks), starty=min(c["y"] for c in chunks))
            out.append(common)
        return out

    sets_json = []
    for i, s in enumerate(level.sets):
        kind = external_kind(sets, i)
        if kind:
            sets_json.append({"firstgid": s.firstgid, "source": "sets/%s.%s" % (s.name, kind)})
            write_tileset(folder, s, kind)
        else:
            sets_json.append(tileset_json(s, ""))
    d = {"compressionlevel": -1, "width": level.width, "height": level.height, "infinite": level.infinite,
         "layers": items_json(level.items), "nextlayerid": 99, "nextobjectid": 1, "orientation": level.orientation,
         "renderorder": "right-down", "tiledversion": "1.8.2", "tilewidth": level.tile, "tileheight": level.tile,
         "tilesets": sets_json, "type": "map", "version": "1.8"}
    Path(folder, name).write_text(json.dumps(d, indent=1), encoding="utf-8")
    return name


# --- The level drawn here, from the map and the images ---------------------------------------

class Drawer:
    """Draws a level's tiles and layers from its tile sets' images as Tiled
    does: a key colour transparent; a tile's diagonal flip (a transpose)
    first, then the horizontal and the vertical."""

    def __init__(self, folder, level):
        self.folder, self.level = folder, level
        self.images, self.tile_cache = {}, {}

    def image(self, name):
        if name not in self.images:
            with Image.open(os.path.join(self.folder, name)) as im:
                self.images[name] = im.convert("RGBA")
        return self.images[name]

    def tile(self, gid):
        """The tile of a gid, flipped as its flag bits say (RGBA)."""
        if gid not in self.tile_cache:
            s = self.level.set_of(gid)
            local = (gid & 0x0FFFFFFF) - s.firstgid
            t = s.tile
            if s.collection():
                im = self.image(s.image_name(local)).copy()
            else:
                x, y = s.place(local)
                im = self.image(s.image_name()).crop((x, y, x + t, y + t))
                if s.key:
                    im.putdata([(0, 0, 0, 0) if p[:3] == s.key else p for p in im.getdata()])
            if gid & FLIP_D:
                im = im.transpose(Image.Transpose.TRANSPOSE)
            if gid & FLIP_H:
                im = im.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
            if gid & FLIP_V:
                im = im.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
            self.tile_cache[gid] = im
        return self.tile_cache[gid]

    def layer(self, width, height, gids):
        """A layer of width x height tiles."""
        return draw_layer(width, height, self.level.tile, gids, self.tile)


def draw_layer(width, height, tile, gids, tile_of):
    """A layer of width x height tiles of tile x tile pixels: tile_of(gid)'s
    picture at each gid's place."""
    im = Image.new("RGBA", (width * tile, height * tile), (0, 0, 0, 0))
    for i, gid in enumerate(gids):
        if gid & 0x0FFFFFFF:
            im.paste(tile_of(gid), ((i % width) * tile, (i // width) * tile))
    return im


def compose(pictures):
    """Layers one over the other, bottom first."""
    out = Image.new("RGBA", pictures[0].size, (0, 0, 0, 0))
    for im in pictures:
        out = Image.alpha_composite(out, im)
    return out


# --- What quarvo-art wrote, read back ----------------------------------------------------------

def header_fields(text):
    """Every #define of a header: {NAME: number}."""
    out = {}
    for name, value in re.findall(r"^#define (\w+) (\S+)\s*$", text, re.M):
        try:
            out[name] = int(value[1:-1] if value.startswith("(") and value.endswith(")") else value, 0)
        except ValueError:
            pass
    return out


def words_of(data):
    return list(struct.unpack(">%dH" % (len(data) // 2), data))


class Written:
    """A level's files read back as a game loads them: the characters into
    VRAM at the character base, the palettes into colour RAM; each layer's
    map (pages or rows) and the tile table read as their layouts say."""

    def __init__(self, folder, stem, fmt, header, rows=False):
        self.folder, self.stem, self.rows = folder, stem, rows
        h = self.h = header_fields(Path(folder, header).read_text(encoding="utf-8"))
        self.up = re.sub(r"[^A-Za-z0-9_]", "_", stem).upper()
        self.chcn, self.chsz = h[self.up + "_VDP2_CHCN"], h[self.up + "_VDP2_CHSZ"]
        self.pncn = h[self.up + "_VDP2_PNCN"]
        self.pnd = 1 if self.pncn & 0x8000 else 2
        self.machine = vdp2.Vdp2()
        self.machine.load_vram(h[self.up + "_CHAR_BASE"], Path(folder, stem + ".bin").read_bytes())
        if fmt != "rgb":
            self.machine.load_cram(h[self.up + "_PALETTE_BASE"] * 16, Path(folder, stem + ".pal").read_bytes())
        self.characters = {}

    def character(self, words):
        """The character of an entry (a tuple of its words), flipped as it
        says: a saturn_picture."""
        if words not in self.characters:
            pn = vdp2.decode_pattern_name(words, self.chcn, self.chsz, self.pncn)
            self.characters[words] = colours_picture(vdp2.draw_character(self.machine, pn, self.chcn, self.chsz))
        return self.characters[words]

    def map_entries(self, name):
        """A layer's map as entries, rows of tuples of words: every entry the
        map holds (a map of pages read through VDP2's planes and pages, one of
        rows row by row)."""
        up = self.up + "_" + name.upper()
        width, height = self.h[up + "_MAP_WIDTH"], self.h[up + "_MAP_HEIGHT"]
        words = words_of(Path(self.folder, "%s-%s.map" % (self.stem, name)).read_bytes())
        if self.rows:
            assert len(words) == width * height * self.pnd, (name, len(words))
            return [[tuple(words[(y * width + x) * self.pnd:(y * width + x + 1) * self.pnd]) for x in range(width)]
                    for y in range(height)]
        screen = vdp2.CellScreen(self.machine, self.chcn, self.chsz, self.h[up + "_VDP2_PLSZ"], self.pncn, words,
                                 self.h[up + "_PLANES"])
        assert len(words) == self.h[up + "_MAP_BYTES"] // 2, (name, len(words))
        return [[screen.entry_words_at(x, y) for x in range(width)] for y in range(height)]

    def draw(self, entries):
        """Rows of entries drawn: a saturn_picture."""
        size = 8 * (1 + self.chsz)
        im = Image.new("RGBA", (len(entries[0]) * size, len(entries) * size), (0, 0, 0, 0))
        for y, row in enumerate(entries):
            for x, words in enumerate(row):
                im.paste(self.character(words), (x * size, y * size))
        return im

    def table(self):
        """The tile table: its tile count T, characters a tile C, the stored
        bits (a list of T booleans) and each tile's row of C entries."""
        words = words_of(Path(self.folder, self.stem + ".tiles").read_bytes())
        tiles, chars = words[0], words[1]
        bits = words[2:2 + (tiles + 15) // 16]
        stored = [bool(bits[t // 16] & 0x8000 >> t % 16) for t in range(tiles)]
        rest = words[2 + len(bits):]
        assert len(rest) == tiles * chars * self.pnd, (len(rest), tiles, chars, self.pnd)
        rows = [[tuple(rest[(t * chars + c) * self.pnd:(t * chars + c + 1) * self.pnd]) for c in range(chars)]
                for t in range(tiles)]
        return tiles, chars, stored, rows

    def table_tile(self, row, across):
        """A tile drawn from its row of the table: its characters row by row."""
        return self.draw([row[i:i + across] for i in range(0, len(row), across)])

    def animations(self):
        """The animations' words read: [(tile, [(frame tile, duration)])]."""
        path = Path(self.folder, self.stem + ".anim")
        if not path.exists():
            return None
        words = words_of(path.read_bytes())
        out, at = [], 1
        for _ in range(words[0]):
            tile, n = words[at], words[at + 1]
            out.append((tile, [(words[at + 2 + 2 * i], words[at + 3 + 2 * i]) for i in range(n)]))
            at += 2 + 2 * n
        assert at == len(words), "the animations' words end with their last frame"
        return out


def frame_at(frames, ms):
    """The frame Tiled shows after ms milliseconds: a frame lasts while the
    time into it is no more than its duration."""
    i, left = 0, ms
    while left > frames[i][1]:
        left -= frames[i][1]
        i = (i + 1) % len(frames)
    return frames[i][0]


def showcase(tile=16):
    """The level of several tile sets: "terrain" one image with a margin,
    spacing and a key colour (gids 1 to 8; tile 1 animated through tiles 3
    and 6, tile 5 animated though never placed), "props" a collection whose
    ids skip 2 (gids 9, 10 and 12; 3 animated), "walls" an image with pixels
    past its last whole tile (gids 13 to 16). Layer "Ground" has every tile
    that is placed in every combination of flips; a group "Deco" holds "Top"
    and a hidden group "Inner" with "Spot"; "Hidden" is hidden. Gid 7 (a
    frame), 6 (animated, unplaced), 16 are placed nowhere."""
    sets = [TileSet("terrain", 1, count=8, columns=4, margin=2, spacing=1, key=(255, 0, 255),
                    animations={1: [(1, 100), (3, 150), (6, 250)], 5: [(5, 60), (0, 60)]}, tile=tile),
            TileSet("props", 9, ids=[0, 1, 3], animations={3: [(3, 120), (0, 80)]}, tile=tile),
            TileSet("walls", 13, count=4, columns=2, extra=(5, 7), tile=tile)]
    placed = [1, 2, 3, 4, 5, 8, 9, 10, 12, 13, 14, 15]
    w, h = 12, 8
    ground = []
    for i in range(w * h):
        n = i % (len(placed) + 1)
        ground.append(0 if n == len(placed) else placed[n] | FLIPS[(i // len(placed)) % 8])
    rng = random.Random(5)
    top = [rng.choice(placed) | rng.choice(FLIPS) if rng.random() < 0.3 else 0 for _ in range(w * h)]
    spot = [rng.choice(placed) | rng.choice(FLIPS) if rng.random() < 0.2 else 0 for _ in range(w * h)]
    hidden = [rng.choice(placed) | rng.choice(FLIPS) if rng.random() < 0.5 else 0 for _ in range(w * h)]
    items = [Layer("Ground", ground),
             Group("Deco", [Layer("Top", top), Group("Inner", [Layer("Spot", spot)], visible=False)]),
             Layer("Hidden", hidden, visible=False)]
    return Level(w, h, sets, items, tile=tile)


def map_name(name):
    """A layer's map name: every byte outside A-Z, a-z, 0-9 and _ made _."""
    return "".join(chr(b) if b < 128 and (chr(b).isalnum() or b == 0x5F) else "_" for b in name.encode("utf-8"))


def chunk_box(layer):
    """An infinite map's layer as its chunks' bounding box: its top left in
    tiles, its width and height, its gids row by row."""
    left = min(x for x, y, w, h, g in layer.chunks)
    top = min(y for x, y, w, h, g in layer.chunks)
    right = max(x + w for x, y, w, h, g in layer.chunks)
    bottom = max(y + h for x, y, w, h, g in layer.chunks)
    gids = [0] * ((right - left) * (bottom - top))
    for x, y, w, h, g in layer.chunks:
        for i, gid in enumerate(g):
            gids[(y - top + i // w) * (right - left) + x - left + i % w] = gid
    return left, top, right - left, bottom - top, gids


def stored_gids(level, layers, flips, all_tiles=False):
    """The tiles the tile table must hold, by gid: each placed as its tile
    set draws it (with no flip, or where the entries have flip bits with no
    diagonal flip), each frame of an animated tile that is placed, and with
    --all-tiles every tile."""
    bits = FLIP_D if flips else FLIP_D | FLIP_H | FLIP_V
    placed, out = set(), set()
    for gids in layers:
        for gid in gids:
            if gid & 0x0FFFFFFF:
                placed.add(gid & 0x0FFFFFFF)
                if not gid & bits:
                    out.add(gid & 0x0FFFFFFF)
    for s in level.sets:
        for local, frames in s.animations.items():
            if all_tiles or s.firstgid + local in placed:
                out |= {s.firstgid + f for f, _ in frames}
        if all_tiles:
            out |= {s.firstgid + local for local in s.local_ids()}
    return out


def animation_words(level, stored):
    """The .anim data of the animations of stored tiles, in the tile sets'
    order and each set's: [(tile, [(frame tile, duration)])], by index."""
    return [(s.firstgid + local - 1, [(s.firstgid + f - 1, d) for f, d in s.animations[local]])
            for s in level.sets for local in sorted(s.animations) if s.firstgid + local in stored]


def character_keys(pictures, unit, flips):
    """The characters VDP2 needs to show pictures (saturn_pictures), each
    once: unit x unit squares, a mirrored one the same as its original where
    the entries can flip it; the transparent one, character 0, always."""
    keys = {bytes(unit * unit * 4)}
    for im in pictures:
        for y in range(0, im.height, unit):
            for x in range(0, im.width, unit):
                c = im.crop((x, y, x + unit, y + unit))
                forms = [c]
                if flips:
                    forms += [c.transpose(t) for t in (Image.Transpose.FLIP_LEFT_RIGHT,
                                                       Image.Transpose.FLIP_TOP_BOTTOM, Image.Transpose.ROTATE_180)]
                keys.add(min(f.tobytes() for f in forms))
    return keys


def normalised(files, source):
    """A run's files with the map's name (source) taken out of the header's
    and the C file's comments, which name it."""
    return {n: b.replace(source.encode(), b"MAP") if n.endswith((".h", ".c")) else b for n, b in files.items()}


def read_tmx_layers(path):
    """The tile layers of a TMX file that Tiled wrote (CSV or base64, zlib
    or gzip): {name: gids}, read here with Python's own XML and zlib."""
    import xml.etree.ElementTree as ElementTree
    out = {}
    for layer in ElementTree.parse(path).getroot().iter("layer"):
        data = layer.find("data")
        if data.get("encoding") == "csv":
            gids = [int(v) for v in data.text.replace("\n", "").split(",")]
        else:
            raw = base64.b64decode(data.text.strip())
            raw = {"zlib": zlib.decompress, "gzip": gzip.decompress, None: bytes}[data.get("compression")](raw)
            gids = list(struct.unpack("<%dI" % (len(raw) // 4), raw))
        out[layer.get("name")] = gids
    return out


_renders = {}


class TiledCase(CellsCase):
    prefix = "quarvo-tiled-test-"

    def level_files(self, folder):
        """Every file of a run's outputs in a folder, by name."""
        return {name: Path(folder, name).read_bytes() for name in sorted(os.listdir(folder))}

    def level(self, level=None, seed=3, folder=""):
        """The showcase level (or another) and its tile sets' images, made in
        the test's folder."""
        level = level or showcase()
        make_images(self.path(folder), level, seed)
        return level

    def tmx(self, name, level, *args, **kw):
        return write_tmx(self, self.dir, name, level, *args, **kw)

    def tmj(self, name, level, *args, **kw):
        return write_tmj(self, self.dir, name, level, *args, **kw)

    def tiled_render(self, map_name, folder=None, **kw):
        """tmxrasterizer's picture of a map, kept for the class: the same map,
        images and options are rendered once."""
        folder = folder or self.dir
        files = [map_name] + sorted(os.path.relpath(os.path.join(r, f), folder)
                                    for sub in ("img", "sets") for r, _, fs in os.walk(os.path.join(folder, sub))
                                    for f in fs)
        key = (tuple((f, Path(folder, f).read_bytes()) for f in files),
               tuple((k, tuple(v) if isinstance(v, list) else v) for k, v in sorted(kw.items())))
        if key not in _renders:
            _renders[key] = rasterize(self, folder, map_name, "tiled-render.png", **kw)
            os.remove(os.path.join(folder, "tiled-render.png"))
        return _renders[key]

    def assert_picture(self, got, want, label):
        why = picture_difference(got, want)
        if why:
            self.fail("%s: %s" % (label, why))

    def preview(self, name):
        with Image.open(self.path(name)) as im:
            self.assertEqual(im.mode, "RGBA", name)
            return saturn_picture(im)

    def examples(self):
        """A copy of Tiled's example maps in the test's folder ex/, the
        gzipped ones unpacked."""
        require_tool(self, os.path.isdir(EXAMPLES), "Tiled's example maps (%s, the tiled package)" % EXAMPLES)
        shutil.copytree(EXAMPLES, self.path("ex"))
        for root, _, files in os.walk(self.path("ex")):
            for f in files:
                if f.endswith(".gz"):
                    with gzip.open(os.path.join(root, f)) as packed_file:
                        Path(root, f[:-3]).write_bytes(packed_file.read())
                    os.remove(os.path.join(root, f))
        return "ex"

    def check_level(self, written, level, drawer, names, label, flips=True, all_tiles=False):
        """Every layer's map, the tile table and the animations of a level's
        files read back: each map draws its layer as the test does, the
        table's stored tiles are those the rules say and each row draws its
        tile, the animations are the map's."""
        layers = [(n, layer) for n, (_, layer, _) in zip(names, level.tile_layers())]
        t = level.tile
        for name, layer in layers:
            if layer.chunks is None:
                width, height, gids = level.width, level.height, layer.gids
            else:
                width, height, gids = chunk_box(layer)[2:]
            got = written.draw(written.map_entries(name))
            self.assert_picture(got, saturn_picture(drawer.layer(width, height, gids)),
                                "%s: map %s read back" % (label, name))
        all_gids = [layer.gids if layer.chunks is None else chunk_box(layer)[4] for _, layer in layers]
        want = stored_gids(level, all_gids, flips, all_tiles)
        tiles, chars, stored, rows = written.table()
        across = t // (8 * (1 + written.chsz))
        self.assertEqual((tiles, chars), (level.tiles(), across * across), label + ": the table's sizes")
        self.assertEqual({i + 1 for i in range(tiles) if stored[i]}, {g for g in want}, label + ": tiles stored")
        for i in range(tiles):
            if stored[i]:
                self.assert_picture(written.table_tile(rows[i], across), saturn_picture(drawer.tile(i + 1)),
                                    "%s: the table's tile %d" % (label, i))
            else:
                self.assertEqual(set(rows[i]), {(0,) * written.pnd}, "%s: the row of tile %d, not stored" % (label, i))
        anim = animation_words(level, want)
        # Written where the tile sets have animations: the count 0 where none is stored.
        self.assertEqual(written.animations(), anim if any(s.animations for s in level.sets) else None,
                         label + ": the animations")
        up = written.up
        fields = {f: written.h.get(up + "_" + f) for f in ("TILES", "TILE_CHARACTERS", "TILES_BYTES",
                                                            "ANIMATED_TILES", "MAPS")}
        self.assertEqual(fields, {"TILES": tiles, "TILE_CHARACTERS": chars,
                                  "TILES_BYTES": len(Path(written.folder, written.stem + ".tiles").read_bytes()),
                                  "ANIMATED_TILES": len(anim), "MAPS": len(names)}, label + ": the header")


# --- 1. Every encoding of one level gives the same bytes --------------------------------------

TMX_FORMS = [("xml", None), ("csv", None), ("base64", None), ("base64", "zlib"), ("base64", "gzip"),
             ("base64", "zstd")]
JSON_FORMS = [("array", None), ("base64", None), ("base64", "zlib"), ("base64", "gzip"), ("base64", "zstd")]


class Encodings(TiledCase):
    def test_every_encoding_gives_the_same_bytes(self):
        """The showcase level (three tile sets: one image with a margin,
        spacing and a key colour, a collection, an image with pixels past its
        tiles; every combination of flips; animations; a hidden layer and a
        group) written by hand in each encoding Tiled has (XML <tile>, CSV,
        base64 plain, zlib, gzip and zstd as the zstd command writes it, a
        frame that does not say its size; JSON arrays and base64 strings),
        its tile sets embedded or in TSX and TSJ files (or without the
        columns, count and size of their images), and saved again by
        Tiled itself (TMX to JSON, JSON to TMX, the tile sets embedded): every
        file written, the previews too, byte for byte the same."""
        level = self.level()
        maps = []
        for encoding, compression in TMX_FORMS:
            for sets in ("embedded", "mixed") if not FEW or encoding == "csv" else ("mixed",):
                maps.append(self.tmx("m-%s%s-%s.tmx" % (encoding, compression or "", sets), level, encoding,
                                     compression, sets))
        for encoding, compression in JSON_FORMS:
            for sets in ("embedded", "mixed") if not FEW or encoding == "array" else ("mixed",):
                maps.append(self.tmj("j-%s%s-%s.tmj" % (encoding, compression or "", sets), level, encoding,
                                     compression, sets))
        # Tile sets of one image whose columns, count and size the files leave
        # out: measured from the images, as Tiled measures them.
        for s in level.sets:
            s.measured = False
        maps.append(self.tmx("m-unmeasured.tmx", level, "csv", None, "mixed"))
        maps.append(self.tmj("j-unmeasured.tmj", level, "base64", "zlib", "embedded"))
        for s in level.sets:
            s.measured = True
        for source, target, options in (("m-csv-embedded.tmx", "tiled-csv.tmj", ()),
                                        ("j-base64zstd-mixed.tmj", "tiled-zstd.tmx", ()),
                                        ("m-base64gzip-mixed.tmx", "tiled-gzip.json", ("--embed-tilesets",)),
                                        ("m-xml-mixed.tmx", "tiled-xml.tmx", ())):
            export_map(self, self.dir, source, target, *options)
            maps.append(target)
        names = ["Ground", "Deco_Top", "Deco_Inner_Spot", "Hidden"]
        want_names = sorted(["level.bin", "level.h", "level.pal", "level.tiles", "level.anim", "look.png"] +
                            ["level-%s.map" % n for n in names] + ["look-%s.png" % n for n in names])
        first = None
        for i, name in enumerate(maps):
            out = "out%d" % i
            os.mkdir(self.path(out))
            self.ok("-l", "cells", "-f", "4bit", "-H", "-p", out + "/look.png", "-o", out + "/level.bin", name,
                    label=name)
            files = normalised(self.level_files(self.path(out)), name)
            self.assertEqual(sorted(files), want_names, name)
            if first is None:
                first = (name, files)
                continue
            for f in want_names:
                self.assertEqual(files[f], first[1][f], "%s gives the %s of %s" % (name, f, first[0]))
        # The C form, from a TMX and a JSON map.
        for name in ("m-base64zlib-mixed.tmx", "j-base64gzip-mixed.tmj"):
            os.mkdir(self.path("c-" + name[0]))
            self.ok("-l", "cells", "-f", "4bit", "-e", "c", "-o", "c-" + name[0] + "/level.c", name, label=name)
        self.assertEqual(normalised(self.level_files(self.path("c-m")), "m-base64zlib-mixed.tmx"),
                         normalised(self.level_files(self.path("c-j")), "j-base64gzip-mixed.tmj"))


# --- 2. Tiled's own renderer as the reference ---------------------------------------------------

# Tiled's example maps that are read: each with the formats whose colours it
# fits (rgb always) and the options its characters need.
EXAMPLE_MAPS = [
    ("desert.tmx", ["rgb"], ["--char=2x2"]),              # 259 colours, 368 characters of 2 x 2 cells
    ("sewers.tmx", ["8bit", "rgb"], []),                  # a key colour, a layer of opacity 0.49
    ("orthogonal-outside.tmx", ["4bit", "rgb"], ["--pnd=2"]),  # 556 characters; an object layer
    ("rpg/island.tmx", ["8bit", "rgb"], ["--char=2x2"]),  # animations, an external tile set, objects
    ("sewer_automap/sewers.tmx", ["8bit"], []),           # two tile sets, one image in the folder above
    ("sewer_automap/rule_003.tmx", ["8bit"], []),
    ("sewer_automap/rule_006.tmx", ["8bit", "rgb"], []),  # hidden layers, a layer of opacity 0.44
    ("sewer_automap/rule_008.tmx", ["8bit"], []),
]
# And those refused, with what the line says after the map's name.
REFUSED_EXAMPLES = [
    ("isometric_grass_and_water.tmx", "the map is isometric: only orthogonal maps are read"),
    ("isometric_staggered_grass_and_water.tmx", "the map is staggered: only orthogonal maps are read"),
    ("hexagonal-mini.tmx", "the map is hexagonal: only orthogonal maps are read"),
    ("test_hexagonal_tile_60x60x30.tmx", "the map is hexagonal: only orthogonal maps are read"),
    ("perspective_walls.tmx", "tile set 'perspective_walls' (ex/perspective_walls.tsx) has tiles of 64 x 64, "
                              "not the map's 31 x 31"),
    ("sticker-knight/map/sandbox.tmx", "the map has no tile layer"),
    ("sticker-knight/map/sandbox2.tmx", "the map has no tile layer"),
    ("sewer_automap/rule_007.tmx", "its layers 'InputNot_set' and 'InputNot_set' give one map name, "
                                   "'InputNot_set', whose map file and C names would be one: rename one in Tiled"),
]


class Rasterizer(TiledCase):
    def test_previews_are_what_tiled_draws(self):
        """The showcase level in each format and character size: each layer's
        preview (FILE-LAYER.png) is tmxrasterizer's render of that layer
        alone (hidden ones with --ignore-visibility), the composed preview
        its render of the visible layers, at the Saturn's 5 bits a
        component; and the test's own drawing is Tiled's too."""
        level = self.level()
        self.tmx("level.tmx", level, "base64", "zlib", "mixed")
        drawer = Drawer(self.dir, level)
        for path, layer, shown in level.tile_layers():
            tiled = self.tiled_render("level.tmx", layers=[layer.name], hidden=True)
            self.assert_picture(tiled, drawer.layer(level.width, level.height, layer.gids), "Tiled draws " + path)
        for fmt, char in (("4bit", 1), ("8bit", 2), ("rgb", 1)) if not FEW else (("4bit", 2), ("rgb", 1)):
            label = "%s, %d x %d cells" % (fmt, char, char)
            self.ok("-l", "cells", "-f", fmt, "--char=%dx%d" % (char, char), "-p", "look.png", "-o", "out.bin",
                    "level.tmx", label=label)
            for path, layer, shown in level.tile_layers():
                tiled = self.tiled_render("level.tmx", layers=[layer.name], hidden=True)
                self.assert_picture(self.preview("look-%s.png" % map_name(path)), saturn_picture(tiled),
                                    "%s: the preview of %s" % (label, path))
            self.assert_picture(self.preview("look.png"), saturn_picture(self.tiled_render("level.tmx")),
                                label + ": the composed preview")

    def test_example_maps(self):
        """Tiled's orthogonal example maps (each layer at full opacity: a copy
        without the opacity attributes): in each format their colours fit,
        rgb always, every layer's preview is tmxrasterizer's render of it, the
        composed one its render of the visible tile layers."""
        ex = self.examples()
        os.mkdir(self.path("out"))
        for name, formats, options in EXAMPLE_MAPS if not FEW else EXAMPLE_MAPS[:5]:
            source = os.path.join(ex, name)
            text = re.sub(r' opacity="[^"]*"', "", Path(self.path(source)).read_text(encoding="utf-8"))
            plain = source[:-4] + "-opaque.tmx"
            Path(self.path(plain)).write_text(text, encoding="utf-8")
            layers = re.findall(r'<layer [^>]*name="([^"]*)"', text)
            folder, base = os.path.split(self.path(plain))
            for fmt in formats if not FEW else formats[-1:]:
                label = "%s, %s" % (name, fmt)
                stem = "out/" + os.path.basename(name)[:-4]
                self.ok("-l", "cells", "-f", fmt, *options, "-p", stem + ".png", "-o", stem + ".bin", plain,
                        label=label)
                for layer in layers:
                    tiled = self.tiled_render(base, folder, layers=[layer], hidden=True)
                    self.assert_picture(self.preview("%s-%s.png" % (stem, map_name(layer))), saturn_picture(tiled),
                                        "%s: layer %s" % (label, layer))
                tiled = self.tiled_render(base, folder, layers=layers)
                self.assert_picture(self.preview(stem + ".png"), saturn_picture(tiled), label + ": the level")

    def test_animations_through_the_table(self):
        """A game animates a tile by drawing, in its place, the frame the
        .anim data names at that time, from the frame's row of the .tiles
        table: each layer so drawn (flipped as the map's gids say) is what
        tmxrasterizer --advance-animations draws at that time; the frames
        that are placed nowhere are stored. On the showcase level and on
        Tiled's rpg/island.tmx."""
        level = self.level()
        self.tmx("level.tmx", level, "csv", None, "embedded")
        self.ok("-l", "cells", "-f", "4bit", "--all-tiles", "-H", "-o", "level.bin", "level.tmx")
        layers = {layer.name: layer.gids for _, layer, _ in level.tile_layers()}
        self.animate(Written(self.dir, "level", "4bit", "level.h"), ".", "level.tmx", layers, level.tile,
                     (0, 90, 140, 260, 430, 555))
        ex = self.examples()
        self.ok("-l", "cells", "-f", "8bit", "--char=2x2", "--pnd=2", "--all-tiles", "-H", "-o", "island.bin",
                ex + "/rpg/island.tmx")
        self.animate(Written(self.dir, "island", "8bit", "island.h"), ex + "/rpg", "island.tmx",
                     read_tmx_layers(self.path(ex + "/rpg/island.tmx")), 16, (0, 1500, 2500, 3999))

    def animate(self, written, folder, map_file, layers, tile, times):
        tiles, chars, stored, rows = written.table()
        frames = dict(written.animations() or [])
        self.assertTrue(frames, map_file + ": animations")
        across = tile // (8 * (1 + written.chsz))
        for ms in times:
            def drawn(gid):
                index = (gid & 0x0FFFFFFF) - 1
                if index in frames:
                    index = frame_at(frames[index], ms)
                self.assertTrue(stored[index], "%s: tile %d is stored" % (map_file, index))
                im = written.table_tile(rows[index], across)
                for bit, turn in ((FLIP_D, Image.Transpose.TRANSPOSE), (FLIP_H, Image.Transpose.FLIP_LEFT_RIGHT),
                                  (FLIP_V, Image.Transpose.FLIP_TOP_BOTTOM)):
                    if gid & bit:
                        im = im.transpose(turn)
                return im
            for name, gids in layers.items():
                tiled = self.tiled_render(map_file, self.path(folder), layers=[name], hidden=True, advance=ms)
                width = tiled.width // tile
                self.assert_picture(draw_layer(width, len(gids) // width, tile, gids, drawn), saturn_picture(tiled),
                                    "%s at %d ms: layer %s drawn through the table" % (map_file, ms, name))

    def test_examples_refused(self):
        """The example maps the tool cannot read, each refused in one line
        naming it (exit 1), nothing written: the isometric, staggered and
        hexagonal ones, perspective_walls.tmx (tiles of 31 pixels, its tile
        set's of 64), sticker-knight's maps of object layers only, and a map
        with two layers of one name."""
        ex = self.examples()
        for name, what in REFUSED_EXAMPLES:
            line = self.failed(1, ["-l", "cells", "-p", "look.png", "-o", "out.bin", ex + "/" + name], name)
            self.assertEqual(line, "quarvo-art: %s/%s: %s" % (ex, name, what))


# --- 3. The files read back by the test's own decoder --------------------------------------------

# (format, character cells, pnd, aux, rows, --no-flip): every format and
# character size with each kind of entry, pages and rows.
LAYOUTS = [(fmt, char, pnd, aux, rows, False) for fmt in ("4bit", "8bit", "rgb") for char in (1, 2)
           for pnd, aux in ((1, 0), (1, 1), (2, 0)) for rows in (False, True)] + [
    ("4bit", 1, 1, 0, False, True), ("8bit", 2, 2, 0, True, True), ("rgb", 1, 2, 0, False, True)]
FEW_LAYOUTS = [("4bit", 1, 1, 0, False, False), ("8bit", 2, 1, 1, True, False), ("rgb", 1, 2, 0, True, False),
               ("4bit", 2, 2, 0, False, False), ("8bit", 1, 1, 0, True, False), ("rgb", 2, 1, 1, False, False),
               ("4bit", 1, 1, 0, True, True)]


class Decoder(TiledCase):
    def test_every_layout_read_back(self):
        """The showcase level in every format, character size, kind of entry
        (1 word with flip bits, 1 word without, 2 words), map of pages or of
        rows, with and without --no-flip: each layer's map, read through the
        characters and palettes as VDP2 reads them, draws the layer as the
        test draws it from the tile sets' images; the tile table holds the
        tiles the rules say, each row drawing its tile unflipped, and zero for
        the others; the animations are those of the stored tiles; the
        header's counts are the files'."""
        level = self.level()
        self.tmx("level.tmx", level, "xml", None, "mixed")
        drawer = Drawer(self.dir, level)
        names = [map_name(p) for p, _, _ in level.tile_layers()]
        for fmt, char, pnd, aux, rows, no_flip in FEW_LAYOUTS if FEW else LAYOUTS:
            args = ["-f", fmt, "--char=%dx%d" % (char, char), "--pnd=%d" % pnd] + (
                ["--aux=%d" % aux] if pnd == 1 else []) + (
                ["--map=rows" if rows else "--map=pages"]) + (["--no-flip"] if no_flip else [])
            label = " ".join(args)
            out = "o-" + "-".join(a.strip("-").replace("=", "") for a in args)
            os.mkdir(self.path(out))
            self.ok("-l", "cells", *args, "-H", "-o", out + "/level.bin", "level.tmx", label=label)
            written = Written(self.path(out), "level", fmt, "level.h", rows=rows)
            self.assertEqual(written.pnd, pnd, label)
            self.check_level(written, level, drawer, names, label, flips=not no_flip and not (pnd == 1 and aux == 1))

    def test_tiles_to_the_image_edge(self):
        """A tile set's margin is at its image's top left only, and spacing
        only between tiles: an image that ends with its last tile holds its
        tiles, whether the file gives their count or Tiled measures the
        image (as it does, 2 x 2 tiles here)."""
        for measured in (True, False):
            label = "the count %s" % ("given" if measured else "measured")
            edge = TileSet("edge", 1, count=4, columns=2, margin=1, spacing=3, extra=(-1, -1))
            edge.measured = measured
            level = self.level(Level(4, 2, [edge], [Layer("Ground", [1, 2, 3, 4, 4 | FLIP_H, 3, 2 | FLIP_V, 1])]))
            self.assertEqual(edge.image_size(), (1 + 16 + 3 + 16, 1 + 16 + 3 + 16), label)
            self.tmx("edge.tmx", level, "csv")
            self.ok("-l", "cells", "-f", "8bit", "-H", "-o", "edge.bin", "edge.tmx", label=label)
            self.check_level(Written(self.dir, "edge", "8bit", "edge.h"), level, Drawer(self.dir, level), ["Ground"],
                             label)

    def test_every_tile_stored(self):
        """--all-tiles: every tile of every tile set in the table (the
        collection's by its ids, which skip one), every animation in .anim,
        the placed ones unchanged; a collection as the last tile set has its
        last id in the table too."""
        level = self.level()
        self.tmj("level.tmj", level, "base64", "gzip", "mixed")
        drawer = Drawer(self.dir, level)
        names = [map_name(p) for p, _, _ in level.tile_layers()]
        for fmt, extra in (("4bit", []), ("rgb", ["--pnd=2", "--map=rows"])):
            label = fmt + " --all-tiles"
            os.makedirs(self.path(fmt), exist_ok=True)
            self.ok("-l", "cells", "-f", fmt, "--all-tiles", *extra, "-H", "-o", fmt + "/level.bin", "level.tmj",
                    label=label)
            written = Written(self.path(fmt), "level", fmt, "level.h", rows="--map=rows" in extra)
            self.check_level(written, level, drawer, names, label, all_tiles=True)
            self.assertTrue(all(written.table()[2][g - 1] for s in level.sets for g in
                                (s.firstgid + i for i in s.local_ids())), label)
        # The collection last: its ids reach past its count.
        last = showcase()
        walls, props = last.sets[2], last.sets[1]
        walls.firstgid, props.firstgid = 9, 13
        remap = {g: g + 4 for g in (9, 10, 12)}
        remap.update({g: g - 4 for g in range(13, 17)})
        for _, layer, _ in last.tile_layers():
            layer.gids = [remap.get(g & 0x0FFFFFFF, g & 0x0FFFFFFF) | (g & 0xF0000000) if g else 0 for g in layer.gids]
        last.sets = [last.sets[0], walls, props]
        make_images(self.path("last"), last, 3)
        write_tmx(self, self.path("last"), "level.tmx", last, "csv")
        for all_tiles in (False, True):
            label = "the collection last%s" % (", --all-tiles" if all_tiles else "")
            self.ok("-l", "cells", "-f", "8bit", "-H", *(["--all-tiles"] if all_tiles else []), "level.tmx",
                    label=label, cwd=self.path("last"))
            self.assertEqual(last.tiles(), 16, label)
            self.check_level(Written(self.path("last"), "level", "8bit", "level.h"), last,
                             Drawer(self.path("last"), last), names, label, all_tiles=all_tiles)


# --- 4. Infinite maps ----------------------------------------------------------------------------

def infinite_level():
    """An infinite map of the showcase's tile sets: "Near" of chunks at
    negative places and one far to the right, "Far" of one chunk above the
    origin; chunks of 16 x 16 as Tiled writes them and one of 8 x 4."""
    rng = random.Random(9)
    placed = [1, 2, 3, 4, 5, 8, 9, 10, 12, 13, 14, 15]

    def gids(n, fill=0.4):
        return [rng.choice(placed) | rng.choice(FLIPS) if rng.random() < fill else 0 for _ in range(n)]
    near = Layer("Near", chunks=[(-32, -16, 16, 16, gids(256)), (-16, -16, 16, 16, gids(256)),
                                 (16, 0, 16, 16, gids(256, 0.1))])
    far = Layer("Far", chunks=[(0, -48, 16, 16, gids(256)), (8, -32, 8, 4, gids(32, 1))])
    return Level(16, 16, showcase().sets, [near, Group("G", [far])], infinite=True)


class Infinite(TiledCase):
    def test_chunks_at_negative_places(self):
        """An infinite map's layers, in TMX (CSV, zlib) and JSON (arrays,
        base64): each map covers its chunks' bounding box (the header's sizes,
        the map drawn back), which starts at NAME_MAP_ORIGIN_X and _Y in
        tiles, negative as the chunks are, as C reads them; the composed
        preview spans every layer's box and is what tmxrasterizer draws, each
        layer's preview its box of Tiled's render."""
        level = self.level(infinite_level())
        drawer = Drawer(self.dir, level)
        maps = [self.tmx("inf.tmx", level, "csv"), self.tmx("inf-zlib.tmx", level, "base64", "zlib", "mixed"),
                self.tmj("inf.tmj", level, "array"), self.tmj("inf-b64.tmj", level, "base64", None, "tsj")]
        boxes = [chunk_box(layer) for _, layer, _ in level.tile_layers()]
        left = min(b[0] for b in boxes)
        top = min(b[1] for b in boxes)
        self.assertEqual([b[:4] for b in boxes], [(-32, -16, 64, 32), (0, -48, 16, 20)])
        first = None
        for name in maps:
            out = "o-" + name.replace(".", "_")
            os.mkdir(self.path(out))
            self.ok("-l", "cells", "-f", "4bit", "-H", "-p", out + "/look.png", "-o", out + "/inf.bin", name,
                    label=name)
            files = normalised(self.level_files(self.path(out)), name)
            if first:
                self.assertEqual(files, first, name + ": the files of inf.tmx")
                continue
            first = files
            written = Written(self.path(out), "inf", "4bit", "inf.h")
            self.check_level(written, level, drawer, ["Near", "G_Far"], name)
            h = written.h
            for n, (x, y, w, hh, _) in zip(("NEAR", "G_FAR"), boxes):
                self.assertEqual([h.get("INF_%s_%s" % (n, f)) for f in ("ORIGIN_X", "ORIGIN_Y", "WIDTH",
                                                                         "HEIGHT", "MAP_WIDTH", "MAP_HEIGHT")],
                                 [x, y, w * 16, hh * 16, w * 2, hh * 2], "%s: layer %s's fields" % (name, n))
            # As C reads them: negative numbers of the type int.
            require_tool(self, cells_test.CC, "a host C compiler (QUARVO_CC)")
            self.write("origin.c", ('#include "%s/inf.h"\nint main(void) {\n    int x = INF_NEAR_ORIGIN_X, '
                                    'y = INF_G_FAR_ORIGIN_Y;\n    return INF_NEAR_ORIGIN_X < 0 && '
                                    'x * 16 == -512 && y == -48 && INF_G_FAR_ORIGIN_X == 0 ? 0 : 1;\n}\n'
                                    % out).encode())
            self.cc(*cells_test.C89, "origin.c", "-o", "origin", label=name)
            self.output_of("origin", name + ": the origins in C")
            tiled = self.tiled_render(name)
            self.assert_picture(self.preview(out + "/look.png"), saturn_picture(tiled), name + ": the composed preview")
            for (path, layer, _), (x, y, w, hh, _) in zip(level.tile_layers(), boxes):
                tiled = self.tiled_render(name, layers=[layer.name], hidden=True)
                box = ((x - left) * 16, (y - top) * 16, (x - left + w) * 16, (y - top + hh) * 16)
                self.assert_picture(self.preview("%s/look-%s.png" % (out, map_name(path))),
                                    saturn_picture(tiled.crop(box)), "%s: the preview of %s" % (name, path))


    def test_a_layer_without_chunks(self):
        """A layer of an infinite map that has no chunk (nothing drawn on it
        yet) is a blank map of its level's box, the bounding box of every
        layer's chunks, for a game to fill as it runs; a level none of whose
        layers has a chunk is refused, nothing written."""
        near = Layer("Near", chunks=[(-4, -2, 2, 2, [1, 2, 3, 4]), (6, 3, 2, 1, [5, 0])])
        far = Layer("Far", chunks=[(0, -5, 1, 1, [8])])
        level = self.level(Level(16, 16, showcase().sets, [near, Layer("Empty", chunks=[]), far], infinite=True))
        self.tmx("inf.tmx", level, "csv")
        self.ok("-l", "cells", "-f", "4bit", "-H", "-o", "inf.bin", "inf.tmx")
        written = Written(self.dir, "inf", "4bit", "inf.h")
        # Near spans x -4 to 8, y -2 to 4; Far y -5 to -4: the level x -4 to
        # 8, y -5 to 4, 12 x 9 tiles of 16 pixels.
        for name, box in (("NEAR", [-4, -2, 12, 6]), ("EMPTY", [-4, -5, 12, 9]), ("FAR", [0, -5, 1, 1])):
            x, y, w, h = box
            self.assertEqual([written.h.get("INF_%s_%s" % (name, f)) for f in ("ORIGIN_X", "ORIGIN_Y", "WIDTH",
                                                                                "HEIGHT", "MAP_WIDTH", "MAP_HEIGHT")],
                             [x, y, w * 16, h * 16, w * 2, h * 2], name)
        empty = written.draw(written.map_entries("Empty"))
        self.assertEqual(empty.size, (12 * 16, 9 * 16))
        self.assertEqual(empty.getextrema()[3], (0, 0), "the empty layer's map is blank")
        none = Level(16, 16, showcase().sets, [Layer("A", chunks=[]), Layer("B", chunks=[])], infinite=True)
        self.tmx("none.tmx", none, "csv")
        self.assertEqual(self.failed(1, ["-l", "cells", "-f", "4bit", "-o", "none.bin", "none.tmx"]),
                         "quarvo-art: none.tmx: its tile layers hold no tile")


# --- 5. Layers, names and sets of levels -----------------------------------------------------------

class Layers(TiledCase):
    def test_layer_option(self):
        """--layer, repeatable, names layers by their paths ("Deco/Inner/Spot"
        in its groups): only those are written (a hidden one too), in the
        map's order, as are their previews; a name that is no tile layer's
        (a group's, or a layer's own name without its groups) refused."""
        level = self.level()
        self.tmx("level.tmx", level, "csv", None, "embedded")
        drawer = Drawer(self.dir, level)
        self.ok("-l", "cells", "-f", "8bit", "-H", "-p", "look.png", "--layer=Hidden", "--layer", "Deco/Inner/Spot",
                "level.tmx")
        self.assertEqual(sorted(f for f in os.listdir(self.dir) if f.startswith(("level", "look"))),
                         ["level-Deco_Inner_Spot.map", "level-Hidden.map", "level.anim", "level.bin", "level.h",
                          "level.pal", "level.tiles", "level.tmx", "look-Deco_Inner_Spot.png", "look-Hidden.png",
                          "look.png"])
        written = Written(self.dir, "level", "8bit", "level.h")
        chosen = Level(level.width, level.height, level.sets, [level.items[1].items[1], level.items[2]])
        self.check_level(written, chosen, drawer, ["Deco_Inner_Spot", "Hidden"], "--layer")
        # Both hidden: the composed preview shows nothing, at the level's size.
        self.assert_picture(self.preview("look.png"), Image.new("RGBA", (12 * 16, 8 * 16), (0, 0, 0, 0)),
                            "the composed preview of hidden layers")
        # A layer of no animated tile: the animations' file holds their count, 0.
        level.items.append(Layer("Calm", [g if g & 0x0FFFFFFF > 12 else 0 for g in level.items[0].gids]))
        self.tmx("level.tmx", level, "csv", None, "embedded")
        self.ok("-l", "cells", "-f", "8bit", "-H", "--layer=Calm", "level.tmx")
        self.check_level(Written(self.dir, "level", "8bit", "level.h"),
                         Level(level.width, level.height, level.sets, level.items[3:]), drawer, ["Calm"], "Calm")
        self.assertEqual(self.read("level.anim"), b"\0\0")
        # A layer given by its map's name, as a build's lists give one whose
        # name has blanks or slashes: the same files as by its own name.
        self.ok("-l", "cells", "-f", "8bit", "--layer=Hidden", "--layer", "Deco/Inner/Spot", "-o", "by-name.bin",
                "level.tmx")
        self.ok("-l", "cells", "-f", "8bit", "--layer=Hidden", "--layer", "Deco_Inner_Spot", "-o", "by-map.bin",
                "level.tmx")
        for suffix in (".bin", ".pal", ".tiles", ".anim", "-Deco_Inner_Spot.map", "-Hidden.map"):
            self.assertEqual(self.read("by-map" + suffix), self.read("by-name" + suffix), "by its map's name: " + suffix)
        there = ", ".join("'%s'" % p for p, _, _ in level.tile_layers())
        for name in ("Spot", "Deco", "Deco/Inner", "ground", "deco_inner_spot"):
            line = self.failed(1, ["-l", "cells", "--layer=Ground", "--layer=" + name, "-o", "x.bin", "level.tmx"])
            self.assertEqual(line, "quarvo-art: level.tmx: no tile layer '%s' for --layer (its tile layers: %s)"
                             % (name, there))
        # Standard output takes one file: the maps among the files named each
        # by its layer, as their paths are.
        line = self.failed(2, ["-l", "cells", "-f", "8bit", "--layer=Ground", "--layer=Deco/Top", "-o", "-",
                               "level.tmx"])
        self.assertEqual(line, "quarvo-art: '-o -' writes standard output, which takes one file, and this run "
                               "writes 6 (the data, its map (-Ground.map), its map (-Deco_Top.map), its palette "
                               "(.pal), its tile table (.tiles) and its animations (.anim)): give -o a file name")

    def test_map_names(self):
        """Each layer's map is named by its path, every byte outside A-Z,
        a-z, 0-9 and _ made _ (a UTF-8 letter two of them): the map files,
        the previews and the header's names; two layers whose names come out
        the same ignoring case are refused, naming both."""
        level = self.level()
        gids = level.items[0].gids
        names = ["Café level-2", "sky.far", "x_y", "Gr/oup"]
        level.items = [Layer(names[0], gids), Layer(names[1], gids),
                       Group("G r", [Layer(names[2], gids), Group("in", [Layer(names[3], gids)])])]
        self.tmx("level.tmx", level, "csv")
        self.ok("-l", "cells", "-f", "4bit", "-H", "-p", "look.png", "level.tmx")
        want = ["Caf___level_2", "sky_far", "G_r_x_y", "G_r_in_Gr_oup"]
        self.assertEqual([map_name(p) for p, _, _ in level.tile_layers()], want)
        for n in want:
            self.assertTrue(os.path.exists(self.path("level-%s.map" % n)), n)
            self.assertTrue(os.path.exists(self.path("look-%s.png" % n)), n)
        fields = header_fields(self.read("level.h").decode())
        self.assertEqual([fields.get("LEVEL_%s_MAP_WIDTH" % n.upper()) for n in want], [24] * 4)
        for first, second, made in (("a-b", "A_B", "A_B"), ("Sky", "sky", "sky"), ("g/x", "g_x", "g_x"),
                                    ("é", "__", "__"), ("Ground", "Ground", "Ground")):
            if "/" in first:
                group, leaf = first.split("/")
                items = [Group(group, [Layer(leaf, gids)]), Layer(second, gids)]
            else:
                items = [Layer(first, gids), Layer(second, gids)]
            level.items = items
            self.tmx("twice.tmx", level, "csv")
            line = self.failed(1, ["-l", "cells", "-f", "4bit", "-o", "t.bin", "twice.tmx"], first)
            self.assertEqual(line, "quarvo-art: twice.tmx: its layers '%s' and '%s' give one map name, '%s', whose "
                                   "map file and C names would be one: rename one in Tiled" % (first, second, made))

    def test_verbose_line(self):
        """-v's one line: each layer with its sizes (hidden ones said so, and
        written), the tiles stored, those a diagonal flip made, the layers
        skipped (object and image layers, by their paths) and what VDP2 does
        not draw (offsets, parallax, opacity, tint), once each."""
        level = self.level()
        g = level.items[0].gids
        level.items = [Layer("Ground", g, extra={"tintcolor": "#ff0000"}),
                       Group("Deco", [Layer("Top", g, extra={"opacity": "0.5"}), Objects("Marks"),
                                      Group("Inner", [Layer("Spot", g, extra={"offsetx": "3"})])],
                             visible=False, extra={"parallaxx": "0.5"}),
                       ImageLayer("Sky", "img/walls.png"), Layer("Over", g, visible=False, extra={"opacity": "0.2"})]
        self.tmx("level.tmx", level, "csv")
        os.mkdir(self.path("out"))
        r = self.ok("-l", "cells", "-f", "4bit", "-v", "-o", "out/level.bin", "level.tmx", warnings=True)
        lines = r.lines()
        self.assertEqual(len(lines), 1, lines)
        line = lines[0]
        page = " (12 x 8 tiles, a map of 24 x 16 in 1 plane of 1 x 1 pages"
        self.assertTrue(line.startswith(
            "quarvo-art: level.tmx: a level of 4 layers: 'Ground'" + page + "), 'Deco/Top'" + page +
            ", hidden), 'Deco/Inner/Spot'" + page + ", hidden), 'Over'" + page + ", hidden); 16 tiles of 16 x 16, "
            "13 stored (12 tiles turned by a diagonal flip stored as their own); "), line)
        self.assertIn("; skipped: object layer 'Deco/Marks' and image layer 'Sky'; not drawn by VDP2: layer offsets, "
                      "parallax, opacity and tint; ", line)
        self.assertTrue(line.endswith(" bytes of VRAM"), line)
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         sorted(["level.bin", "level.pal", "level.tiles", "level.anim"] +
                                ["level-%s.map" % n for n in ("Ground", "Deco_Top", "Deco_Inner_Spot", "Over")]))
        # A set of two levels: the layers each skips named by its map, what
        # VDP2 does not draw said once for them all.
        shutil.copy(self.path("level.tmx"), self.path("other.tmx"))
        lines = self.ok("-l", "cells", "-f", "4bit", "-v", "-o", "out/set.bin", "level.tmx", "other.tmx",
                        warnings=True).lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("quarvo-art: out/set.bin: a set of 2 levels, 8 layers: "), lines[0])
        self.assertIn("; skipped: level.tmx's object layer 'Deco/Marks', level.tmx's image layer 'Sky', other.tmx's "
                      "object layer 'Deco/Marks' and other.tmx's image layer 'Sky'; not drawn by VDP2: layer offsets, "
                      "parallax, opacity and tint; ", lines[0])

    def test_a_set_of_levels(self):
        """Two levels of one tile table (-o SET.bin a.tmx b.json): one
        character set holding each character once, those of level b that
        level a has not stored added; maps SET-a_LAYER.map and
        SET-b_LAYER.map, each drawing its layer; one tile table and one
        animation table for both; a composed preview of each level
        (FILE-a.png) and one of each layer (FILE-a_LAYER.png)."""
        a = self.level()
        b = showcase()
        rng = random.Random(12)
        for _, layer, _ in b.tile_layers():
            layer.gids = [g if rng.random() < 0.5 else (rng.choice([1, 13, 14]) if g else 0) for g in layer.gids]
        b.items = [b.items[0], b.items[2]]
        self.tmx("a.tmx", a, "csv", None, "mixed")
        self.tmj("b.json", b, "base64", "zstd", "mixed")
        drawer = Drawer(self.dir, a)
        for opts, flips in (([], True), (["--no-flip", "--char=2x2"], False)):
            label = " ".join(opts) or "flips"
            for f in os.listdir(self.dir):
                if f.startswith(("SET", "look")):
                    os.remove(self.path(f))
            self.ok("-l", "cells", "-f", "4bit", *opts, "-H", "-p", "look.png", "-o", "SET.bin", "a.tmx", "b.json",
                    label=label)
            a_names = ["a_" + map_name(p) for p, _, _ in a.tile_layers()]
            b_names = ["b_" + map_name(p) for p, _, _ in b.tile_layers()]
            self.assertEqual(sorted(f for f in os.listdir(self.dir) if f.startswith("SET")),
                             sorted(["SET.bin", "SET.h", "SET.pal", "SET.tiles", "SET.anim"] +
                                    ["SET-%s.map" % n for n in a_names + b_names]), label)
            written = Written(self.dir, "SET", "4bit", "SET.h")
            both = Level(a.width, a.height, a.sets, a.items + b.items)
            self.check_level(written, both, drawer, a_names + b_names, label, flips=flips)
            unit = 8 * (2 if "--char=2x2" in opts else 1)

            def keys(level):
                pictures = [saturn_picture(drawer.layer(level.width, level.height, layer.gids))
                            for _, layer, _ in level.tile_layers()]
                placed = {g & 0x0FFFFFFF for _, layer, _ in level.tile_layers() for g in layer.gids}
                pictures += [saturn_picture(drawer.tile(s.firstgid + f)) for s in level.sets
                             for local, frames in s.animations.items() if s.firstgid + local in placed
                             for f, _ in frames]
                return character_keys(pictures, unit, flips)
            ka, kb = keys(a), keys(b)
            self.assertEqual(written.h["SET_CHARACTERS"], len(ka | kb), label + ": each character once")
            self.assertLess(len(ka | kb), len(ka) + len(kb), label + ": the levels share characters")
            # Level a alone stores its own characters only.
            alone = "alone-%d" % flips
            os.mkdir(self.path(alone))
            self.ok("-l", "cells", "-f", "4bit", *opts, "-H", "-o", alone + "/a.bin", "a.tmx", label=label)
            self.assertEqual(header_fields(self.read(alone + "/a.h").decode())["A_CHARACTERS"], len(ka), label)
            for stem, level, names in (("a", a, a_names), ("b", b, b_names)):
                layers = [drawer.layer(level.width, level.height, layer.gids) for _, layer, _ in level.tile_layers()]
                for n, im in zip(names, layers):
                    self.assert_picture(self.preview("look-%s.png" % n), saturn_picture(im),
                                        "%s: the preview %s" % (label, n))
                shown = [im for (_, _, visible), im in zip(level.tile_layers(), layers) if visible]
                self.assert_picture(self.preview("look-%s.png" % stem), saturn_picture(compose(shown)),
                                    "%s: the preview of level %s" % (label, stem))

    def test_sets_refused(self):
        """A set of levels whose tile sets differ (another image, another
        first gid, a key colour more, an animation less) refused, naming both
        maps; PNG images and Tiled maps in one set refused as a wrong command
        line (exit 2), either way round; nothing written."""
        a = self.level()
        self.tmx("a.tmx", a, "csv")
        self.png("p.png", cells_test.Picture(16, 16))
        changes = []
        other = showcase()
        other.sets[2].firstgid = 14
        changes.append(("a first gid", other))
        other = showcase()
        other.sets[0].key = None
        changes.append(("no key colour", other))
        other = showcase()
        del other.sets[1].animations[3]
        changes.append(("an animation less", other))
        other = showcase()
        other.sets[2].name = "stones"
        changes.append(("another image", other))
        other = showcase()
        other.sets[0].animations[1][2] = (6, 251)
        changes.append(("a frame's duration", other))
        for why, b in changes:
            # Of the first tile set's tiles only, so that each map reads.
            b.items = [Layer("Ground", [i % 8 + 1 for i in range(b.width * b.height)])]
            if why == "another image":
                make_images(self.dir, b, 3)
            self.tmx("b.tmx", b, "csv")
            line = self.failed(1, ["-l", "cells", "-f", "4bit", "-o", "SET.bin", "a.tmx", "b.tmx"], why)
            self.assertEqual(line, "quarvo-art: b.tmx: its tile sets are not those of a.tmx (the same sets of the "
                                   "same images at the same first ids): a set of levels shares one tile table", why)
        for inputs in (["a.tmx", "p.png"], ["p.png", "a.tmx"]):
            line = self.failed(2, ["-l", "cells", "-o", "SET.bin"] + inputs, str(inputs))
            self.assertEqual(line, "quarvo-art: a set is of PNG images or of Tiled maps, not both: give one kind")
        # A layer asked for must be in every level of the set, whose maps a
        # build's rule names by the levels and the layers.
        c = showcase()
        c.items = [Layer("Ground", a.items[0].gids)]
        self.tmx("c.tmx", c, "csv")
        line = self.failed(1, ["-l", "cells", "-o", "SET.bin", "--layer=Ground", "--layer=Hidden", "a.tmx", "c.tmx"])
        self.assertEqual(line, "quarvo-art: c.tmx: no tile layer 'Hidden' for --layer (its tile layers: 'Ground')")
        # Two levels of one stem, ignoring case (or one level twice): their
        # previews and names would be one, as two images' would.
        os.mkdir(self.path("sub"))
        shutil.copy(self.path("a.tmx"), self.path("sub/A.tmx"))
        for inputs in (["a.tmx", "sub/A.tmx"], ["a.tmx", "a.tmx"]):
            line = self.failed(2, ["-l", "cells", "-o", "SET.bin"] + inputs, str(inputs))
            self.assertEqual(line, "quarvo-art: inputs %s and %s give one map name, '%s', whose map file and C names "
                                   "would be one: give inputs of other names"
                             % (inputs[0], inputs[1], os.path.basename(inputs[1])[0]), str(inputs))


# --- 6. Errors -------------------------------------------------------------------------------------

def small_level(tile=8):
    """A level of 4 x 3 tiles of one tile set of four tiles, 2 x 2 in its image."""
    return Level(4, 3, [TileSet("terrain", 1, count=4, columns=2, tile=tile)],
                 [Layer("Ground", [1, 2, 3, 4, 0, 1, 2, 3, 4, 4, 3, 2])], tile=tile)


def marked(text, marker, at=0):
    """The text without the marker ("@@"), and the line and column (from 1,
    in characters) where it was, moved on by at characters."""
    i = text.index(marker) + at
    before = text[:i].replace(marker, "")
    return text.replace(marker, ""), before.count("\n") + 1, len(before) - (before.rfind("\n") + 1) + 1


class Errors(TiledCase):
    def test_each_refused_in_one_line(self):
        """Each map that cannot be used refused: exit 1, one line
        "quarvo-art: FILE: what" naming the file at fault (with the line and
        column of a parse error), nothing written and the outputs of an
        earlier run left as they were: XML and JSON that do not parse, a tile
        set or an image missing, a gid past every tile set, bad base64, data
        that does not inflate or inflates to another size, data of another
        count than the layer's, an image too small for its tile set or a
        collection's tile of another size, tiles not a multiple of 8 pixels
        (16 with --char=2x2), an orientation, encoding or compression Tiled
        does not have, the hexagonal flag bit, more tiles than the tile
        table can number."""
        level = self.level(small_level())
        self.tmx("m.tmx", level, "csv")
        args = ["-l", "cells", "-f", "4bit", "-H", "-p", "look.png", "-o", "level.bin"]
        self.ok(*args, "m.tmx")
        good = Path(self.path("m.tmx")).read_text()
        self.tmj("m.json", level)
        good_json = Path(self.path("m.json")).read_text()
        csv_data = '<data encoding="csv">\n1,2,3,4,\n0,1,2,3,\n4,4,3,2\n</data>'
        self.assertIn(csv_data, good)

        def data(text):
            return good.replace(csv_data, text)

        def b64(raw, compression=None):
            c = ' compression="%s"' % compression if compression else ""
            return data('<data encoding="base64"%s>%s</data>' % (c, base64.b64encode(raw).decode()))
        gids = struct.pack("<12I", 1, 2, 3, 4, 0, 1, 2, 3, 4, 4, 3, 2)
        xml_bad, xl, xc = marked(good.replace("</layer>", "</@@lay>"), "@@")
        attr_bad, al, ac = marked(good.replace('name="Ground"', 'name=@@Ground'), "@@")
        json_bad, jl, jc = marked(good_json.replace('"data": [', '"data": [@@,', 1), "@@")
        json_cut = good_json[:good_json.index('"tilesets"')]
        cl = json_cut.count("\n") + 1
        cc = len(json_cut) - json_cut.rfind("\n")
        tsx = "\n".join(['<?xml version="1.0" encoding="UTF-8"?>'] + tileset_xml(level.sets[0], "../", False))
        tsx_bad, tl, tc = marked(tsx.replace("<image", "<@@!image"), "@@", 1)
        external = re.sub(r"<tileset firstgid=\"1\".*?</tileset>", '<tileset firstgid="1" source="sets/t.tsx"/>',
                          good, flags=re.S)
        cases = [  # (label, {file: text or bytes}, map, extra options, the line after "quarvo-art: ")
            ("XML", {"bad.tmx": xml_bad}, "bad.tmx", [],
             "bad.tmx:%d:%d: the XML does not parse: an end tag does not match its start tag" % (xl, xc)),
            ("XML attribute", {"bad.tmx": attr_bad}, "bad.tmx", [],
             "bad.tmx:%d:%d: the XML does not parse: an attribute is malformed" % (al, ac)),
            ("JSON", {"bad.json": json_bad}, "bad.json", [],
             "bad.json:%d:%d: the JSON does not parse: unexpected ','; expected '[', '{', or a literal" % (jl, jc)),
            ("JSON cut short", {"bad.json": json_cut}, "bad.json", [],
             "bad.json:%d:%d: the JSON does not parse: unexpected end of input; expected string literal" % (cl, cc)),
            ("TSX", {"bad.tmx": external, "sets/t.tsx": tsx_bad}, "bad.tmx", [],
             "sets/t.tsx:%d:%d: the XML does not parse: a tag is not one XML has" % (tl, tc)),
            ("tile set missing", {"bad.tmx": external}, "bad.tmx", [],
             "bad.tmx: tile set 'sets/t.tsx', looked for as 'sets/t.tsx': "),
            ("tile set missing, JSON", {"bad.json": good_json.replace('"firstgid": 1,', '"firstgid": 1, "source": '
                                                                      '"no.tsj",')}, "bad.json", [],
             "bad.json: tile set 'no.tsj', looked for as 'no.tsj': "),
            # The path looked for, then the name as the file wrote it and which
            # file: the map, or an external tile set beside its own image.
            ("image missing", {"bad.tmx": good.replace("img/terrain.png", "img/none.png")}, "bad.tmx", [],
             ("img/none.png: cannot be opened: ", " (named 'img/none.png' by bad.tmx)")),
            ("image of a tile set missing", {"bad.tmx": external,
                                             "sets/t.tsx": tsx.replace("../img/terrain.png", "none.png")}, "bad.tmx",
             [], ("sets/none.png: cannot be opened: ", " (named 'none.png' by sets/t.tsx)")),
            ("gid past every tile set", {"bad.tmx": data(csv_data.replace("0,1,2,3", "0,5,2,3"))}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': gid 5 at x 1, y 1 is past every tile set (the last, 'terrain', ends at gid 4)"),
            ("bad base64", {"bad.tmx": data('<data encoding="base64">AQAA*AAA</data>')}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its base64 data does not decode ('*' at character 5)"),
            ("bad base64, JSON", {"bad.json": re.sub(r'"data": \[[^]]*\]', '"encoding": "base64", "data": "AQ=A"',
                                                     good_json)}, "bad.json", [],
             "bad.json: layer 'Ground': its base64 data does not decode ('A' at character 4, after its padding)"),
            ("does not inflate", {"bad.tmx": b64(b"\x78\x9c" + gids, "zlib")}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its zlib data does not inflate (it is damaged)"),
            ("gzip cut short", {"bad.tmx": b64(gzip.compress(gids)[:-6], "gzip")}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its gzip data does not inflate (it is cut short)"),
            ("inflates short", {"bad.tmx": b64(zlib.compress(gids[:44]), "zlib")}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its data inflates to 44 bytes, not the 48 of its 4 x 3 tiles"),
            ("inflates long", {"bad.tmx": b64(zstd_compress(self, gids + gids[:4]), "zstd")}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its data inflates to more than the 48 bytes of its 4 x 3 tiles"),
            ("decodes short", {"bad.tmx": b64(gids[:40])}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its data decodes to 40 bytes, not the 48 of its 4 x 3 tiles"),
            ("data of too few tiles", {"bad.tmx": data(csv_data.replace("4,4,3,2", "4,4,3"))}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its data has 11 tiles, not the 12 of its 4 x 3 tiles"),
            ("layer larger than its data", {"bad.tmx": good.replace('width="4" height="3">', 'width="4" height="4">')},
             "bad.tmx", [], "bad.tmx: layer 'Ground': its data has 12 tiles, not the 16 of its 4 x 4 tiles"),
            ("JSON array of too many", {"bad.json": good_json.replace('"data": [', '"data": [1, ', 1)}, "bad.json", [],
             "bad.json: layer 'Ground': its data has 13 tiles, not the 12 of its 4 x 3 tiles"),
            ("image too small", {"bad.tmx": good.replace('tilecount="4"', 'tilecount="6"')}, "bad.tmx", [],
             "img/terrain.png: an image of 16 x 16 pixels does not hold the 6 tiles of tile set 'terrain'"),
            ("tiles of 12", {"bad.tmx": good.replace('="8"', '="12"')}, "bad.tmx", [],
             "bad.tmx: tiles of 12 x 12 pixels, not a multiple of 8 (a character) each way"),
            ("tiles of 8 in characters of 16", {"bad.tmx": good}, "bad.tmx", ["--char=2x2"],
             "bad.tmx: tiles of 8 x 8 pixels, not a multiple of 16 (a character of 2 x 2 cells) each way"),
            ("isometric", {"bad.tmx": good.replace("orthogonal", "isometric")}, "bad.tmx", [],
             "bad.tmx: the map is isometric: only orthogonal maps are read"),
            ("staggered, JSON", {"bad.json": good_json.replace('"orthogonal"', '"staggered"')}, "bad.json", [],
             "bad.json: the map is staggered: only orthogonal maps are read"),
            ("encoding", {"bad.tmx": data('<data encoding="base32">AAAA</data>')}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': its data's encoding 'base32' is not one Tiled writes (csv or base64)"),
            ("compression", {"bad.tmx": data('<data encoding="base64" compression="bzip2">AAAA</data>')}, "bad.tmx",
             [], "bad.tmx: layer 'Ground': its data's compression 'bzip2' is not one Tiled writes (zlib, gzip or "
                 "zstd)"),
            ("hexagonal bit", {"bad.tmx": data(csv_data.replace("0,1,2,3", "0,%d,2,3" % (HEX_BIT | 1)))}, "bad.tmx", [],
             "bad.tmx: layer 'Ground': gid %d at x 1, y 1 has the hexagonal 120-degree rotation bit (bit 28), which "
             "a tile of an orthogonal map cannot have" % (HEX_BIT | 1)),
        ]
        # The image of a set whose size the map does not give too small for a
        # gid (measured, not read past).
        level.sets[0].measured = False
        self.tmx("short.tmx", level, "csv")
        short = Path(self.path("short.tmx")).read_text().replace("0,1,2,3", "0,5,2,3")
        cases.append(("gid past an image measured", {"short.tmx": short}, "short.tmx", [],
                      "short.tmx: layer 'Ground': gid 5 at x 1, y 1 is past every tile set (the last, 'terrain', "
                      "ends at gid 4)"))
        # The same in a set of levels, the gid in its second level.
        self.tmx("fine.tmx", level, "csv")
        fine = Path(self.path("fine.tmx")).read_text()
        os.remove(self.path("fine.tmx"))
        cases.append(("gid past an image measured, in a second level", {"fine.tmx": fine, "short.tmx": short},
                      "short.tmx", ["fine.tmx"],
                      "short.tmx: layer 'Ground': gid 5 at x 1, y 1 is past every tile set (the last, 'terrain', "
                      "ends at gid 4)"))
        level.sets[0].measured = True
        # More tiles than the tile table's words can number.
        far = good.replace('firstgid="1"', 'firstgid="65533"').replace(csv_data, data_xml(
            self, [g + 65532 if g else 0 for g in level.items[0].gids], 4, "csv", None)[1].join(
            ['<data encoding="csv">', "</data>"]))
        cases.append(("65,536 tiles", {"far.tmx": far}, "far.tmx", [],
                      "far.tmx: its tile sets have 65536 tiles, more than the 65,535 that the tile table's 16-bit "
                      "words can number"))
        # A collection's tile of another size than its set's.
        props = TileSet("props", 5, ids=[0, 1], tile=8)
        odd = Level(4, 3, level.sets + [props], [Layer("Ground", [1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0])], tile=8)
        make_images(self.dir, odd, 4)
        Image.new("RGBA", (8, 16), (200, 0, 0, 255)).save(self.path(props.image_name(1)))
        self.tmx("odd.tmx", odd, "csv")
        cases.append(("a collection's tile of 8 x 16", {}, "odd.tmx", [],
                      "img/props-1.png: an image of 8 x 16 pixels, not the 8 x 8 of its tile set's tiles"))
        # The most the table's words number, 65,535 tiles: the same level a gid lower.
        most = good.replace('firstgid="1"', 'firstgid="65532"').replace(csv_data, data_xml(
            self, [g + 65531 if g else 0 for g in level.items[0].gids], 4, "csv", None)[1].join(
            ['<data encoding="csv">', "</data>"]))
        self.write("most.tmx", most.encode())
        os.makedirs(self.path("most"))
        self.ok("-l", "cells", "-f", "4bit", "-H", "-o", "most/level.bin", "most.tmx", label="65,535 tiles")
        self.assertEqual(Written(self.path("most"), "level", "4bit", "level.h").table()[:2], (65535, 1))
        shutil.rmtree(self.path("most"))
        os.remove(self.path("most.tmx"))
        for label, files, name, extra, what in cases:
            for f, text in files.items():
                self.write(f, text if isinstance(text, bytes) else text.encode())
            line = self.failed(1, args + extra + [name], label)
            start, end = what if isinstance(what, tuple) else (what, "")
            self.assertTrue(line.startswith("quarvo-art: " + start) and line.endswith(end), "%s: %s" % (label, line))
            for f in files:
                os.remove(self.path(f))
        # A map given to a layout that takes images: what it is, and which
        # layout reads it (a map by its content, whatever its name).
        shutil.copy(self.path("m.json"), self.path("m.data"))
        shutil.copy(self.path("m.tmx"), self.path("m.xml"))
        for layout in ([], ["-l", "sprite"], ["-l", "bitmap"], ["--make-palette", "-o", "p.pal"]):
            for name in ("m.tmx", "m.json", "m.data"):
                line = self.failed(1, layout + ["-f", "8bit", name], name)
                self.assertEqual(line, "quarvo-art: %s: not a PNG image but a Tiled map, which -l cells reads from a "
                                       ".tmx, .tmj or .json file" % name, layout)
        # The cells layout reads a map by its name's extension.
        line = self.failed(1, ["-l", "cells", "-o", "x.bin", "m.xml"])
        self.assertEqual(line, "quarvo-art: m.xml: not a PNG image but a Tiled map, which -l cells reads from a .tmx, "
                               ".tmj or .json file")


if __name__ == "__main__":
    unittest.main()
