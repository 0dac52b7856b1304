#!/usr/bin/env python3
"""Remakes the Tiled fixtures of this folder: maps written here in one
encoding, then saved by Tiled itself (tiled --export-map) in the form Tiled
writes them, so that the files are Tiled's own. The images are made only for
Tiled to measure while it saves (the reader names images, never reads them)
and are not kept.

    python3 tests/tiled/make_fixtures.py     (needs tiled and zstd)
"""

import base64
import gzip
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The level: 4 x 3 tiles of 8 x 8. Tile set "terrain" (gids 1 to 6) is one
# image with a margin of 2 and a spacing of 1, a key colour and an
# animation; "props" (gids 7 and 8) is an external collection of two
# images in sets/img, found relative to sets/props.tsx.
LAYERS = {
    "Ground": [1, 2, 3, 0,
               7, 8, 0x80000001, 0x40000005,
               0x20000006, 0xE0000008, 4, 6],
    "Top": [0, 0, 2, 0,
            0, 0, 0, 0,
            8, 0, 0, 0x80000007],
    "Spot": [0, 0, 0, 0,
             0, 5, 0, 0,
             0, 0, 0, 0],
    "Over": [6, 5, 4, 3,
             2, 1, 0, 0,
             0, 0, 0, 1],
}

LEVEL = """<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="4" height="3" tilewidth="8" tileheight="8" infinite="0" nextlayerid="9" nextobjectid="2">
 <tileset firstgid="1" name="terrain" tilewidth="8" tileheight="8" spacing="1" margin="2">
  <image source="terrain.png" trans="ff00ff"/>
  <tile id="1"><animation><frame tileid="1" duration="100"/><frame tileid="2" duration="200"/></animation></tile>
 </tileset>
 <tileset firstgid="7" source="sets/props.tsx"/>
 <layer id="1" name="Ground" width="4" height="3" tintcolor="#ff0000">{Ground}</layer>
 <group id="2" name="Deco" visible="0" offsetx="4" offsety="-2" parallaxx="0.5">
  <layer id="3" name="Top" width="4" height="3" opacity="0.5">{Top}</layer>
  <objectgroup id="4" name="Marks"><object id="1" x="8" y="8"/></objectgroup>
  <group id="5" name="Inner">
   <layer id="6" name="Spot" width="4" height="3">{Spot}</layer>
  </group>
 </group>
 <imagelayer id="7" name="Sky"><image source="sky.png"/></imagelayer>
 <layer id="8" name="Over" width="4" height="3">{Over}</layer>
</map>
"""

PROPS = """<?xml version="1.0" encoding="UTF-8"?>
<tileset name="props" tilewidth="8" tileheight="8">
 <tile id="0"><image source="img/a.png"/></tile>
 <tile id="1"><image source="img/b.png"/>
  <animation><frame tileid="1" duration="50"/><frame tileid="0" duration="70"/></animation></tile>
</tileset>
"""

# The infinite map: chunks of 16 x 16 at negative coordinates; layer "Near"
# spans x -16 to 32, y -16 to 16, "Far" x 0 to 16, y -32 to -16, "Empty" has
# no chunk.
CHUNKS = {
    "Near": [(-16, -16, {0: 1, 15: 2, 255: 0x80000002}), (16, 0, {0: 2, 17: 7})],
    "Far": [(0, -32, {16 * 3 + 4: 8})],
}

INFINITE = """<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="10" height="10" tilewidth="8" tileheight="8" infinite="1" nextlayerid="4" nextobjectid="1">
 <tileset firstgid="1" name="terrain" tilewidth="8" tileheight="8" spacing="1" margin="2">
  <image source="terrain.png"/>
 </tileset>
 <tileset firstgid="7" source="sets/props.tsx"/>
 <layer id="1" name="Near" width="10" height="10">{Near}</layer>
 <layer id="2" name="Far" width="10" height="10">{Far}</layer>
 <layer id="3" name="Empty" width="10" height="10">{Empty}</layer>
</map>
"""


def png(path, width, height):
    """A plain RGB PNG of one colour, for Tiled to measure."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + b"\x80\x40\x20" * width for _ in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" +
                  chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def encoded(gids, width, encoding):
    """A <data> element of gids in one of Tiled's encodings."""
    if encoding == "xml":
        return "<data>" + "".join('<tile gid="%d"/>' % g for g in gids) + "</data>"
    if encoding == "csv":
        rows = [",".join(str(g) for g in gids[i:i + width]) for i in range(0, len(gids), width)]
        return '<data encoding="csv">\n' + ",\n".join(rows) + "\n</data>"
    raw = struct.pack("<%dI" % len(gids), *gids)
    if encoding == "base64":
        attributes, packed = 'encoding="base64"', raw
    elif encoding == "zlib":
        attributes, packed = 'encoding="base64" compression="zlib"', zlib.compress(raw)
    elif encoding == "gzip":
        attributes, packed = 'encoding="base64" compression="gzip"', gzip.compress(raw)
    else:
        attributes = 'encoding="base64" compression="zstd"'
        packed = subprocess.run(["zstd", "-q", "-c"], input=raw, stdout=subprocess.PIPE,
                                check=True).stdout
    return "<data %s>%s</data>" % (attributes, base64.b64encode(packed).decode())


def chunked(chunks, encoding):
    """A <data> element of 16 x 16 chunks."""
    attributes = {"csv": 'encoding="csv"', "zlib": 'encoding="base64" compression="zlib"'}
    text = "<data %s>" % attributes[encoding]
    for x, y, tiles in chunks:
        gids = [tiles.get(i, 0) for i in range(256)]
        inner = encoded(gids, 16, encoding)
        inner = inner[inner.index(">") + 1:inner.rindex("<")]
        text += '<chunk x="%d" y="%d" width="16" height="16">%s</chunk>' % (x, y, inner)
    return text + "</data>"


def tiled(*args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run(["tiled"] + list(args), env=env, check=True, stderr=subprocess.DEVNULL)


def main():
    work = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(work, "sets", "img"))
        png(os.path.join(work, "terrain.png"), 31, 21)
        png(os.path.join(work, "sets", "img", "a.png"), 8, 8)
        png(os.path.join(work, "sets", "img", "b.png"), 8, 8)
        with open(os.path.join(work, "sets", "props.tsx"), "w") as out:
            out.write(PROPS)
        # Tiled writes paths relative to where it saves: each file is saved
        # beside its source, then copied here.
        def save(kind, source, name):
            saved = os.path.join(work, name)
            tiled("--export-" + kind, "json" if name.endswith((".json", ".tsj")) else name[-3:],
                  source, saved)
            shutil.copyfile(saved, os.path.join(HERE, name))
        os.makedirs(os.path.join(HERE, "sets"), exist_ok=True)
        props = os.path.join(work, "sets", "source.tsx")
        os.rename(os.path.join(work, "sets", "props.tsx"), props)
        save("tileset", props, os.path.join("sets", "props.tsx"))
        save("tileset", props, os.path.join("sets", "props.tsj"))
        for encoding in ("xml", "csv", "base64", "zlib", "gzip", "zstd"):
            source = os.path.join(work, "source-level-%s.tmx" % encoding)
            with open(source, "w") as out:
                out.write(LEVEL.format(**{name: encoded(gids, 4, encoding)
                                          for name, gids in LAYERS.items()}))
            save("map", source, "level-%s.tmx" % encoding)
            if encoding != "xml":  # JSON has no such form: Tiled writes the array of csv
                save("map", source, "level-%s.json" % encoding)
        for encoding in ("csv", "zlib"):
            source = os.path.join(work, "source-infinite-%s.tmx" % encoding)
            with open(source, "w") as out:
                out.write(INFINITE.format(Empty=chunked([], encoding),
                                          **{name: chunked(chunks, encoding)
                                             for name, chunks in CHUNKS.items()}))
            save("map", source, "infinite-%s.tmx" % encoding)
            save("map", source, "infinite-%s.json" % encoding)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
