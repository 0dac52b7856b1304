// libFuzzer target for the Tiled map reader: any bytes read as a map (XML
// or JSON by their first character), the part after the first zero byte
// served as every tile set file the map names (none when there is no zero
// byte). Checked: no crash, a record that keeps the reader's promises (every
// layer width x height gids within the limit, none with the hexagonal bit,
// every set of the map's tile size, at least one layer), an error with a
// file and one phrase of one line, line and column together, and nothing
// of the map left after it.
//   clang++ -fsanitize=fuzzer,address,undefined (see tests/fuzz.sh)
#include "read/tiled.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct TileSet {
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    unsigned loads = 0;
};

bool load(const std::string &path, std::vector<unsigned char> &bytes, std::string &why,
          void *context) {
    TileSet &set = *static_cast<TileSet *>(context);
    check(!path.empty());
    ++set.loads;
    if (!set.bytes) {
        why = "No such file or directory";
        return false;
    }
    bytes.assign(set.bytes, set.bytes + set.size);
    return true;
}

void checkMap(const TiledMap &map, const std::string &path) {
    check(map.file == path);
    check(!map.layers.empty());
    for (const TiledLayer &layer : map.layers) {
        check(uint64_t(layer.width) * layer.height <= kTiledMostLayerTiles);
        check(layer.gids.size() == uint64_t(layer.width) * layer.height);
        for (uint32_t gid : layer.gids)
            check(!(gid & kTiledHexRotate));
        if (!map.infinite)
            check(layer.originX == 0 && layer.originY == 0);
        else
            check(layer.width <= map.width && layer.height <= map.height);
    }
    for (const TiledTileset &set : map.tilesets) {
        check(set.firstGid >= 1);
        check(set.tileWidth == map.tileWidth && set.tileHeight == map.tileHeight);
        check(!set.file.empty());
        check(set.image.empty() == set.imagePath.empty());
        check(set.image.empty() || set.tiles.empty());
        for (const TiledTileImage &tile : set.tiles)
            check(!tile.image.empty() && !tile.imagePath.empty());
        for (const TiledAnimation &animation : set.animations)
            check(!animation.frames.empty());
    }
    for (const std::string &ignored : map.ignored)
        check(ignored == "layer offsets" || ignored == "parallax" || ignored == "opacity" ||
              ignored == "tint");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t mapSize = zero ? size_t(zero - data) : size;
    TileSet set;
    if (zero) {
        set.bytes = zero + 1;
        set.size = size - mapSize - 1;
    }
    (void)isTiledMap(data, mapSize);
    const std::string path = "maps/level.tmx";
    TiledMap map;
    TiledError error;
    if (readTiledMap(path, data, mapSize, load, &set, map, error)) {
        check(error.file.empty() && error.what.empty());
        checkMap(map, path);
        return 0;
    }
    check(!error.file.empty() && !error.what.empty());
    check(error.what.find('\n') == std::string::npos);
    check((error.line == 0) == (error.column == 0));
    check(map.layers.empty() && map.tilesets.empty() && map.files.empty());
    return 0;
}
