"""Writes a sprite sheet for the integration projects, and what a 4-bit
conversion of it must give, worked out here from the pixels themselves:
two frames of 13 x 6 RGBA pixels side by side, a few colours (two of which
are one Saturn colour) on a transparent background.
    python3 make_sprite.py png OUT.png      the sheet
    python3 make_sprite.py header OUT.h     the expected numbers and bytes, as C
    python3 make_sprite.py bin OUT.bin      the expected data file
    python3 make_sprite.py pal OUT.pal      the expected palette file
    python3 make_sprite.py preview OUT.png [SCALE]
                                            the expected preview of the frames,
                                            which is that of every format"""
import sys

FRAME_W, FRAME_H, FRAMES = 13, 6, 2
PADDED_W = (FRAME_W + 7) // 8 * 8
# Each frame of a sheet starts on a 32-byte boundary (VDP1's character
# patterns): its 4-bit rows, then zeros to a multiple of 32.
FRAME_BYTES = (PADDED_W * FRAME_H // 2 + 31) // 32 * 32
COLOURS = [(255, 0, 0), (0, 200, 40), (16, 32, 248), (250, 3, 4)]  # the last is the first's Saturn colour


def pixel(frame, x, y):
    """The pixel of frame at (x, y): an RGBA tuple."""
    if (x + y + frame) % 5 == 0:
        return (255, 0, 255, 0)
    return COLOURS[(x * 3 + y + frame * 2) % len(COLOURS)] + (255,)


def word(rgb):
    r, g, b = (c >> 3 for c in rgb)
    return 0x8000 | r | g << 5 | b << 10


def expected():
    """The data bytes and the 16 palette words: colours numbered from 1 in
    the order they first appear, frame by frame, row by row; index 0 for
    the transparent pixels and the padding; two pixels a byte, the left one
    in the high nibble; each frame filled with zeros to FRAME_BYTES."""
    palette, index, data = [0], {}, bytearray()
    for f in range(FRAMES):
        data += bytes(f * FRAME_BYTES - len(data))
        for y in range(FRAME_H):
            row = []
            for x in range(PADDED_W):
                p = pixel(f, x, y) if x < FRAME_W else (0, 0, 0, 0)
                if p[3] < 128:
                    row.append(0)
                    continue
                w = word(p[:3])
                if w not in index:
                    index[w] = len(palette)
                    palette.append(w)
                row.append(index[w])
            data += bytes(row[i] << 4 | row[i + 1] for i in range(0, PADDED_W, 2))
    data += bytes(FRAMES * FRAME_BYTES - len(data))
    return bytes(data), palette + [0] * (16 - len(palette))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data, palette = expected()
    if kind == "png":
        from PIL import Image
        im = Image.new("RGBA", (FRAME_W * FRAMES, FRAME_H))
        for f in range(FRAMES):
            for y in range(FRAME_H):
                for x in range(FRAME_W):
                    im.putpixel((f * FRAME_W + x, y), pixel(f, x, y))
        im.save(out)
    elif kind == "preview":
        # Each 5-bit component of the pixel's word drawn as (c << 3) | (c >> 2),
        # the transparent pixels and the padding fully transparent, each frame
        # at its padded width, the frames side by side; each pixel SCALE x SCALE.
        from PIL import Image
        scale = int(sys.argv[3]) if len(sys.argv) > 3 else 1
        im = Image.new("RGBA", (PADDED_W * FRAMES, FRAME_H), (0, 0, 0, 0))
        for f in range(FRAMES):
            for y in range(FRAME_H):
                for x in range(FRAME_W):
                    p = pixel(f, x, y)
                    if p[3] >= 128:
                        w = word(p[:3])
                        rgb = tuple((c << 3) | (c >> 2) for c in (w & 31, w >> 5 & 31, w >> 10 & 31))
                        im.putpixel((f * PADDED_W + x, y), rgb + (255,))
        im.resize((im.width * scale, im.height * scale), Image.NEAREST).save(out)
    elif kind == "bin":
        open(out, "wb").write(data)
    elif kind == "pal":
        open(out, "wb").write(b"".join(w.to_bytes(2, "big") for w in palette))
    elif kind == "header":
        frame_bytes = FRAME_BYTES
        lines = [
            "#define EXPECTED_WIDTH %d" % PADDED_W,
            "#define EXPECTED_SOURCE_WIDTH %d" % FRAME_W,
            "#define EXPECTED_HEIGHT %d" % FRAME_H,
            "#define EXPECTED_FRAMES %d" % FRAMES,
            "#define EXPECTED_FRAME_BYTES %d" % frame_bytes,
            "#define EXPECTED_VDP1_SIZE 0x%04x" % ((PADDED_W // 8) << 8 | FRAME_H),
            "static const unsigned char expected_data[] = {%s};" % ", ".join(str(b) for b in data),
            "static const unsigned short expected_palette[] = {%s};" % ", ".join(
                "0x%04x" % w for w in palette),
        ]
        open(out, "w").write("\n".join(lines) + "\n")
    else:
        sys.exit("make_sprite.py: unknown kind " + kind)


main()
