"""Writes a real PNG for the integration projects: 24 x 16 RGBA pixels with
a transparent background, an opaque black outline and colours inside.
    python3 make_png.py OUT.png"""
import sys

from PIL import Image

w, h = 24, 16
im = Image.new("RGBA", (w, h), (255, 0, 255, 0))  # transparent, hiding magenta
for y in range(2, h - 2):
    for x in range(3, w - 3):
        edge = y in (2, h - 3) or x in (3, w - 4)
        im.putpixel((x, y), (0, 0, 0, 255) if edge else (x * 10, y * 15, 120, 255))
im.save(sys.argv[1])
