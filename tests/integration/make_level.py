"""Writes a level made in Tiled for the integration projects: FOLDER/level.tmx,
a map of 4 x 2 tiles of 8 x 8 pixels in two tile layers, Ground and Over,
whose one tile set is the external FOLDER/sets/SET.tsx (ground unless
given), three tiles of the image FOLDER/sets/SET.png, the second animated.
    python3 make_level.py FOLDER [SET]"""
import os
import sys

from PIL import Image

folder = sys.argv[1]
name = sys.argv[2] if len(sys.argv) > 2 else "ground"
os.makedirs(os.path.join(folder, "sets"), exist_ok=True)
colours = [(248, 0, 0), (0, 248, 0), (0, 0, 248), (248, 248, 0)]
image = Image.new("RGBA", (24, 8), (0, 0, 0, 0))
for x in range(24):
    for y in range(8):
        if (x + y) % 3:
            image.putpixel((x, y), colours[(x // 8 + y) % len(colours)] + (255,))
image.save(os.path.join(folder, "sets", name + ".png"))
with open(os.path.join(folder, "sets", name + ".tsx"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<tileset version="1.8" name="%s" tilewidth="8" tileheight="8" tilecount="3" columns="3">\n'
            ' <image source="%s.png" width="24" height="8"/>\n'
            ' <tile id="1"><animation><frame tileid="1" duration="100"/><frame tileid="2" duration="100"/>'
            '</animation></tile>\n'
            '</tileset>\n' % (name, name))
with open(os.path.join(folder, "level.tmx"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<map version="1.8" orientation="orthogonal" renderorder="right-down" width="4" height="2"'
            ' tilewidth="8" tileheight="8" infinite="0">\n'
            ' <tileset firstgid="1" source="sets/%s.tsx"/>\n'
            ' <layer id="1" name="Ground" width="4" height="2"><data encoding="csv">1,2,1,3,3,1,2,1</data></layer>\n'
            ' <layer id="2" name="Over" width="4" height="2"><data encoding="csv">0,0,2,0,0,3,0,0</data></layer>\n'
            '</map>\n' % name)
