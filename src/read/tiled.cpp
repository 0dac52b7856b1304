// The Tiled reader: the call, the tile sets and layers that both front ends
// (tiled_xml.cpp, tiled_json.cpp) hand in, and the checks of the whole map.
#include "read/tiled.h"
#include "read/tiled_parts.h"

#include "io/path.h"

#include <algorithm>
#include <charconv>

namespace {

std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Whether a path is absolute by the host's rule, from io's own separators
// (nameStart): a separator first, or on Windows a drive ("C:") first.
bool isAbsolute(const std::string &path) {
    if (path.empty())
        return false;
    if (nameStart(path.substr(0, 1)) == 1)
        return true;
    return path.size() >= 2 && path[1] == ':' && nameStart(path.substr(0, 2)) == 2;
}

// Whether id (the flag bits taken off) names a tile of the set of range.
bool holds(const TiledRange &range, uint32_t id) {
    const uint32_t local = id - range.firstGid;
    if (range.collection)
        return std::binary_search(range.ids.begin(), range.ids.end(), local);
    return !range.counted || local < range.count;
}

// One past the set's last gid.
uint64_t endOf(const TiledRange &range) {
    if (range.collection)
        return range.ids.empty() ? range.firstGid : uint64_t(range.firstGid) + range.ids.back() + 1;
    return uint64_t(range.firstGid) + range.count;
}

void makeRanges(TiledWork &work) {
    work.rangesMade = true;
    const std::vector<TiledTileset> &sets = work.map->tilesets;
    for (size_t i = 0; i < sets.size(); ++i) {
        TiledRange range;
        range.firstGid = sets[i].firstGid;
        range.set = i;
        range.collection = sets[i].image.empty();
        range.counted = range.collection || sets[i].tileCount != 0 ||
                        (sets[i].imageWidth != 0 && sets[i].imageHeight != 0);
        range.count = sets[i].tileCount;
        for (const TiledTileImage &tile : sets[i].tiles)
            range.ids.push_back(tile.tile);
        std::sort(range.ids.begin(), range.ids.end());
        work.ranges.push_back(range);
    }
    std::stable_sort(
        work.ranges.begin(), work.ranges.end(),
        [](const TiledRange &a, const TiledRange &b) { return a.firstGid < b.firstGid; });
}

// The message of a gid that names no tile.
std::string noTile(const TiledWork &work, uint32_t id, size_t rangeIndex) {
    const std::vector<TiledTileset> &sets = work.map->tilesets;
    if (work.ranges.empty())
        return "names a tile, but the map has no tile set";
    if (rangeIndex == work.ranges.size()) {
        const TiledRange &first = work.ranges.front();
        return "is before every tile set (the first, " + tiledSetName(sets[first.set]) +
               ", starts at gid " + std::to_string(first.firstGid) + ")";
    }
    const TiledRange &range = work.ranges[rangeIndex];
    const TiledTileset &set = sets[range.set];
    const uint64_t end = endOf(range);
    if (rangeIndex + 1 == work.ranges.size() && id >= end) {
        if (end == range.firstGid)
            return "is past every tile set (the last, " + tiledSetName(set) + ", has no tile)";
        return "is past every tile set (the last, " + tiledSetName(set) + ", ends at gid " +
               std::to_string(end - 1) + ")";
    }
    if (range.collection)
        return "is no tile of " + tiledSetPlace(set) + ", which has no tile " +
               std::to_string(id - range.firstGid);
    if (range.count == 0)
        return "is no tile of " + tiledSetPlace(set) + ", which has no tile";
    return "is no tile of " + tiledSetPlace(set) + " (gids " + std::to_string(range.firstGid) +
           " to " + std::to_string(end - 1) + ")";
}

bool checkGids(TiledWork &work, const std::string &file, const std::string &place,
               const TiledLayer &layer) {
    if (!work.rangesMade)
        makeRanges(work);
    const std::vector<TiledRange> &ranges = work.ranges;
    size_t last = ranges.size(); // the range of the last gid looked up
    uint64_t lastStart = 1, lastEnd = 0;
    for (size_t i = 0; i < layer.gids.size(); ++i) {
        const uint32_t gid = layer.gids[i];
        const uint32_t id = gid & kTiledIdBits;
        std::string what;
        if (gid & kTiledHexRotate) {
            what = "has the hexagonal 120-degree rotation bit (bit 28), which a tile of an "
                   "orthogonal map cannot have";
        } else if (id == 0) {
            continue;
        } else if (id >= lastStart && id < lastEnd) {
            if (holds(ranges[last], id))
                continue;
            what = noTile(work, id, last);
        } else {
            // The set with the largest firstgid at or below id, as Tiled takes it.
            size_t found = size_t(std::upper_bound(ranges.begin(), ranges.end(), id,
                                                   [](uint32_t value, const TiledRange &range) {
                                                       return value < range.firstGid;
                                                   }) -
                                  ranges.begin());
            if (found == 0) {
                what = noTile(work, id, ranges.size());
            } else {
                --found;
                if (holds(ranges[found], id)) {
                    last = found;
                    lastStart = ranges[found].firstGid;
                    lastEnd = found + 1 < ranges.size() ? ranges[found + 1].firstGid
                                                        : uint64_t(kTiledIdBits) + 1;
                    continue;
                }
                what = noTile(work, id, found);
            }
        }
        const int64_t x = layer.originX + int64_t(i % layer.width);
        const int64_t y = layer.originY + int64_t(i / layer.width);
        return tiledFail(work, file,
                         place + ": gid " + std::to_string(gid) + " at x " + std::to_string(x) +
                             ", y " + std::to_string(y) + " " + what);
    }
    return true;
}

} // namespace

bool tiledFail(TiledWork &work, const std::string &file, const std::string &what) {
    work.error->file = file;
    work.error->line = work.error->column = 0;
    work.error->what = what;
    return false;
}

bool tiledParseFail(TiledWork &work, const std::string &file, const unsigned char *bytes,
                    size_t size, size_t offset, const std::string &what) {
    if (offset > size)
        offset = size;
    uint32_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else if ((bytes[i] & 0xC0) != 0x80) {
            ++column;
        }
    }
    tiledFail(work, file, what);
    work.error->line = line;
    work.error->column = column;
    return false;
}

std::string tiledShown(const std::string &text) {
    std::string shown;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            shown += c;
            continue;
        }
        const char *digits = "0123456789ABCDEF";
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 15];
    }
    return shown;
}

std::string tiledQuoted(const std::string &text) { return "'" + tiledShown(text) + "'"; }

bool tiledUnsigned(const char *text, size_t size, uint32_t &value) {
    if (size == 0 || text[0] < '0' || text[0] > '9')
        return false;
    const std::from_chars_result result = std::from_chars(text, text + size, value);
    return result.ec == std::errc() && result.ptr == text + size;
}

bool tiledSigned(const char *text, size_t size, int32_t &value) {
    if (size == 0 || (text[0] != '-' && (text[0] < '0' || text[0] > '9')))
        return false;
    const std::from_chars_result result = std::from_chars(text, text + size, value);
    return result.ec == std::errc() && result.ptr == text + size;
}

std::string tiledNotUnsigned(const std::string &name, const std::string &value,
                             const std::string &thing, uint32_t least) {
    return name + " " + value + " of " + thing + " is not a whole number from " +
           std::to_string(least) + " to 4294967295";
}

std::string tiledNotSigned(const std::string &name, const std::string &value,
                           const std::string &thing) {
    return name + " " + value + " of " + thing +
           " is not a whole number from -2147483648 to 2147483647";
}

std::string tiledPathOf(const std::string &namingFile, const std::string &name) {
    if (isAbsolute(name))
        return name;
    return namingFile.substr(0, nameStart(namingFile)) + name;
}

void tiledAddFile(TiledWork &work, const std::string &path) {
    if (work.named.insert(path).second)
        work.map->files.push_back(path);
}

bool tiledKeyColour(const std::string &text, unsigned char key[3]) {
    const size_t start = !text.empty() && text[0] == '#' ? 1 : 0;
    if (text.size() != start + 6)
        return false;
    for (unsigned i = 0; i < 3; ++i) {
        const char *at = text.data() + start + 2 * i;
        unsigned value = 0;
        for (unsigned j = 0; j < 2; ++j) {
            const char c = at[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            value = value * 16 + unsigned(digit);
        }
        key[i] = static_cast<unsigned char>(value);
    }
    return true;
}

bool tiledTints(const std::string &colour) {
    std::string lower = colour;
    for (char &c : lower)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return lower != "#ffffff" && lower != "#ffffffff" && lower != "ffffff" && lower != "ffffffff";
}

size_t tiledContentStart(const unsigned char *bytes, size_t size) {
    size_t at = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    while (at < size &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    return at;
}

bool tiledLoadTileset(TiledWork &work, const std::string &namingFile, const std::string &source,
                      TiledTileset &set) {
    set.file = tiledPathOf(namingFile, source);
    std::vector<unsigned char> bytes;
    std::string why;
    if (!work.loader || !work.loader(set.file, bytes, why, work.loaderContext))
        return tiledFail(work, namingFile,
                         "tile set " + tiledQuoted(source) + ", looked for as " +
                             tiledQuoted(set.file) + ": " + (why.empty() ? "not loaded" : why));
    tiledAddFile(work, set.file);
    const unsigned char *data = bytes.data();
    const size_t start = tiledContentStart(data, bytes.size());
    if (start < bytes.size() && data[start] == '<')
        return tiledReadTsx(work, data, bytes.size(), set);
    return tiledReadTsj(work, data, bytes.size(), set);
}

namespace {

// Tiled's own rule for what fits in a set's image, where its size is known:
// the columns and the count that the file does not give.
void countTiles(TiledTileset &set) {
    const int64_t stepX = int64_t(set.tileWidth) + set.spacing;
    const int64_t stepY = int64_t(set.tileHeight) + set.spacing;
    if (set.columns == 0 && set.imageWidth != 0 && stepX > 0) {
        const int64_t columns = (int64_t(set.imageWidth) - set.margin + set.spacing) / stepX;
        set.columns = columns > 0 ? uint32_t(columns) : 0;
    }
    if (set.tileCount == 0 && set.imageWidth != 0 && set.imageHeight != 0 && stepY > 0) {
        const int64_t rows = (int64_t(set.imageHeight) - set.margin + set.spacing) / stepY;
        const uint64_t count = rows > 0 ? uint64_t(rows) * set.columns : 0;
        set.tileCount = count > kTiledIdBits ? kTiledIdBits : uint32_t(count);
    }
}

// The animations' tiles are the set's own (any tile of an image whose
// count is not known yet).
bool checkAnimations(TiledWork &work, const TiledTileset &set) {
    const std::string place = tiledSetPlace(set);
    const bool collection = set.image.empty();
    const bool counted =
        collection || set.tileCount != 0 || (set.imageWidth != 0 && set.imageHeight != 0);
    // A collection's ids sorted once, each frame's then a binary search.
    std::vector<uint32_t> ids;
    if (collection && !set.animations.empty()) {
        for (const TiledTileImage &image : set.tiles)
            ids.push_back(image.tile);
        std::sort(ids.begin(), ids.end());
    }
    auto has = [&](uint32_t tile) {
        if (collection)
            return std::binary_search(ids.begin(), ids.end(), tile);
        return !counted || tile < set.tileCount;
    };
    for (const TiledAnimation &animation : set.animations) {
        if (!has(animation.tile))
            return tiledFail(work, set.file,
                             place + " has an animation for tile " +
                                 std::to_string(animation.tile) + ", which it does not have");
        for (const TiledFrame &frame : animation.frames)
            if (!has(frame.tile))
                return tiledFail(work, set.file,
                                 place + ": the animation of tile " +
                                     std::to_string(animation.tile) + " shows tile " +
                                     std::to_string(frame.tile) + ", which it does not have");
    }
    return true;
}

} // namespace

bool tiledFinishTileset(TiledWork &work, TiledTileset &set) {
    if (!set.image.empty()) {
        set.imagePath = tiledPathOf(set.file, set.image);
        tiledAddFile(work, set.imagePath);
        set.tiles.clear(); // a tile's own image is a collection's
        countTiles(set);
    } else {
        for (TiledTileImage &tile : set.tiles) {
            tile.imagePath = tiledPathOf(set.file, tile.image);
            tiledAddFile(work, tile.imagePath);
        }
        if (set.tileCount == 0)
            set.tileCount = uint32_t(set.tiles.size());
    }
    if (!checkAnimations(work, set))
        return false;
    work.map->tilesets.push_back(set);
    return true;
}

std::string tiledLayerPlace(const std::string &name) { return "layer " + tiledQuoted(name); }

std::string tiledSetName(const TiledTileset &set) {
    return tiledQuoted(set.name.empty() ? set.file : set.name);
}

std::string tiledSetPlace(const TiledTileset &set) { return "tile set " + tiledSetName(set); }

bool tiledSizeFits(TiledWork &work, const std::string &file, const std::string &what,
                   uint64_t width, uint64_t height) {
    if (width == 0 || height == 0)
        return true;
    if (width > kTiledMostLayerTiles || height > kTiledMostLayerTiles || width * height > kTiledMostLayerTiles)
        return tiledFail(work, file,
                         what + " " + sizeText(width, height) + " tiles, more than the " +
                             std::to_string(kTiledMostLayerTiles) + " a layer may have");
    // The whole map's too, so that a small file of many large layers (far
    // chunks, or data that inflates) cannot ask for memory without end.
    work.tiles += width * height;
    if (work.tiles > kTiledMostMapTiles)
        return tiledFail(work, file,
                         what + " " + sizeText(width, height) + " tiles, and the map's layers would then have " +
                             std::to_string(work.tiles) + ", more than the " + std::to_string(kTiledMostMapTiles) +
                             " a map may have");
    return true;
}

bool tiledAddLayer(TiledWork &work, const std::string &file, const TiledLayerFacts &facts,
                   TiledLayer &layer) {
    if (!checkGids(work, file, tiledLayerPlace(facts.name), layer))
        return false;
    layer.name = facts.name;
    layer.visible = facts.visible;
    work.properties |= facts.properties;
    work.map->layers.push_back(std::move(layer));
    return true;
}

void tiledSkip(TiledWork &work, const std::string &kind, const std::string &name) {
    work.map->skipped.push_back(kind + " " + tiledQuoted(name));
}

namespace {

bool readMap(const std::string &path, const unsigned char *bytes, unsigned char *changeable, size_t size,
             TiledLoader loader, void *loaderContext, TiledMap &map, TiledError &error) {
    map = TiledMap();
    error = TiledError();
    map.file = path;
    static const unsigned char kNothing[1] = {0};
    if (!bytes) {
        bytes = kNothing;
        size = 0;
    }
    TiledWork work;
    work.path = &path;
    work.loader = loader;
    work.loaderContext = loaderContext;
    work.map = &map;
    work.error = &error;
    work.changeable = changeable;
    const size_t start = tiledContentStart(bytes, size);
    const bool read = start < size && bytes[start] == '<' ? tiledReadTmx(work, bytes, size)
                                                          : tiledReadTmj(work, bytes, size);
    bool good = read;
    if (good && map.layers.empty())
        good = tiledFail(work, path, "the map has no tile layer");
    for (size_t i = 0; good && i < map.tilesets.size(); ++i) {
        const TiledTileset &set = map.tilesets[i];
        if (set.tileWidth != map.tileWidth || set.tileHeight != map.tileHeight)
            good = tiledFail(
                work, path,
                tiledSetPlace(set) +
                    (set.file != path ? " (" + tiledShown(set.file) + ")" : std::string()) +
                    " has tiles of " + sizeText(set.tileWidth, set.tileHeight) +
                    ", not the map's " + sizeText(map.tileWidth, map.tileHeight));
    }
    if (!good) {
        const TiledError kept = error;
        map = TiledMap();
        error = kept;
        return false;
    }
    if (map.infinite) {
        // The map spans every layer's chunks.
        int64_t left = 0, top = 0, right = 0, bottom = 0;
        bool any = false;
        for (const TiledLayer &layer : map.layers) {
            if (layer.width == 0 || layer.height == 0)
                continue;
            const int64_t x = layer.originX, y = layer.originY;
            left = any ? std::min(left, x) : x;
            top = any ? std::min(top, y) : y;
            right = any ? std::max(right, x + layer.width) : x + layer.width;
            bottom = any ? std::max(bottom, y + layer.height) : y + layer.height;
            any = true;
        }
        const int64_t most = 0xFFFFFFFF;
        map.width = uint32_t(std::min(right - left, most));
        map.height = uint32_t(std::min(bottom - top, most));
    }
    const struct {
        unsigned bit;
        const char *name;
    } kinds[] = {{kTiledOffsets, "layer offsets"},
                 {kTiledParallax, "parallax"},
                 {kTiledOpacity, "opacity"},
                 {kTiledTint, "tint"},
                 {kTiledTileOffsets, "tile offsets"}};
    for (const auto &kind : kinds)
        if (work.properties & kind.bit)
            map.ignored.push_back(kind.name);
    return true;
}

} // namespace

bool readTiledMap(const std::string &path, const unsigned char *bytes, size_t size,
                  TiledLoader loader, void *loaderContext, TiledMap &map, TiledError &error) {
    return readMap(path, bytes, nullptr, size, loader, loaderContext, map, error);
}

bool readTiledMapInPlace(const std::string &path, unsigned char *bytes, size_t size, TiledLoader loader,
                         void *loaderContext, TiledMap &map, TiledError &error) {
    return readMap(path, bytes, bytes, size, loader, loaderContext, map, error);
}

bool measureTiledImage(TiledMap &map, size_t index, uint32_t width, uint32_t height, TiledError &error) {
    error = TiledError();
    TiledTileset &set = map.tilesets[index];
    set.imageWidth = width;
    set.imageHeight = height;
    countTiles(set);
    TiledWork work;
    work.path = &map.file;
    work.map = &map;
    work.error = &error;
    return checkAnimations(work, set);
}

bool checkTiledGids(TiledMap &map, TiledError &error) {
    error = TiledError();
    TiledWork work;
    work.path = &map.file;
    work.map = &map;
    work.error = &error;
    for (const TiledLayer &layer : map.layers)
        if (!checkGids(work, map.file, tiledLayerPlace(layer.name), layer))
            return false;
    return true;
}

bool isTiledMap(const unsigned char *bytes, size_t size) {
    if (!bytes)
        return false;
    const size_t start = tiledContentStart(bytes, size);
    if (start == size)
        return false;
    if (bytes[start] == '<')
        return tiledLooksLikeTmx(bytes, size);
    return bytes[start] == '{' && tiledLooksLikeTmj(bytes, size);
}
