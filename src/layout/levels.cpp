// A level made in Tiled as cells: one character set for its tile layers and
// a map of each, its tile table and its tiles' animations. The tiles are
// known, so no pixel is searched: each tile the layers use (and each frame
// of their animations, and with --all-tiles every tile) is cut from its
// tile set once, in the order the layers first show it, into one picture,
// a column of tiles; each layer's map names that picture's characters,
// mirrored as its tiles are flipped. The characters are then stored once
// as any set's are.
#include "io/input.h"
#include "io/path.h"
#include "layout/cells.h"
#include "output/background_writer.h"
#include "read/tiled.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Files the map names, loaded by io's rules (a folder, a device or a FIFO
// refused without waiting).
bool loadFile(const std::string &path, std::vector<unsigned char> &bytes, std::string &why, void *) {
    InputFile in;
    Outcome outcome = openInput(path.c_str(), in);
    LoadedFile file;
    if (outcome.ok())
        outcome = readInput(in, file);
    if (!outcome.ok()) {
        if (outcome.status == kNotValid)
            why = outcome.detail == kEmptyFile      ? "an empty file"
                  : outcome.detail == kFileTooLarge ? "4 GiB or more"
                                                    : "not a regular file";
        else if (outcome.status == kNoMemory)
            why = "not enough memory";
        else
            why = outcome.error ? std::strerror(outcome.error) : "cannot be read";
        return false;
    }
    bytes.assign(file.bytes(), file.bytes() + file.size);
    return true;
}

// A tile as a level places it: its gid's id and flips, and which of the
// picture's tiles it is drawn from (a variant: the tile as its set draws
// it, or transposed, or where the entries have no flip bits, mirrored too).
struct Variant {
    uint32_t id = 0;  // the gid without its flags
    uint32_t flips = 0; // the flags the variant's pixels take: kTiledFlipD, and without flip bits H and V
};

bool operator<(const Variant &a, const Variant &b) { return a.id != b.id ? a.id < b.id : a.flips < b.flips; }

// The tile set of a gid's id, by firstGid: the last that starts at or
// before it.
const TiledTileset *tilesetOf(const TiledMap &map, uint32_t id) {
    const TiledTileset *found = nullptr;
    for (const TiledTileset &set : map.tilesets)
        if (set.firstGid <= id && (!found || set.firstGid > found->firstGid))
            found = &set;
    return found;
}

// The decoded images of the tile sets: one a set of one image, one a tile
// of a collection.
struct TileImages {
    std::vector<PngImage> sets;                          // by tile set, empty for a collection
    std::vector<std::map<uint32_t, PngImage>> tiles;     // by tile set: a collection's tiles by id
};

struct Level {
    const LayoutJob *job;
    TiledMap map;
    std::vector<size_t> layers; // the layers written, by their place in map.layers
    std::vector<std::string> names;
    bool flips = true;          // the entries have flip bits
    uint32_t tileWidth = 0, tileHeight = 0, across = 0, down = 0; // a tile's pixels, and characters
    std::vector<Variant> variants;                               // in the picture's order
    std::map<Variant, uint32_t> variantOf;
    uint32_t transposed = 0;    // variants that a diagonal flip made
    TileImages images;
};

std::string lowered(const std::string &text) {
    std::string out = text;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The layers written: every tile layer, or those --layer names (each must
// be one); each named as a map's name, two of one name refused. -1 to go
// on, else the exit status.
int chooseLayers(Level &level) {
    const LayoutJob &job = *level.job;
    const char *path = job.inputs[0];
    std::vector<std::string> asked;
    for (const OptionValue &value : job.options)
        if (std::strcmp(value.option->name, "layer") == 0)
            asked.push_back(value.text);
    for (size_t i = 0; i < level.map.layers.size(); ++i) {
        const std::string &name = level.map.layers[i].name;
        if (!asked.empty() && std::find(asked.begin(), asked.end(), name) == asked.end())
            continue;
        const std::string mapName = mapNameOf(name);
        for (size_t k = 0; k < level.names.size(); ++k)
            if (lowered(level.names[k]) == lowered(mapName)) {
                complainAbout(path, "its layers '" + level.map.layers[level.layers[k]].name + "' and '" + name +
                                        "' give one map name, '" + mapName +
                                        "', whose map file and C names would be one: rename one in Tiled");
                return kFailure;
            }
        level.layers.push_back(i);
        level.names.push_back(mapName);
    }
    for (const std::string &name : asked) {
        bool found = false;
        for (const TiledLayer &layer : level.map.layers)
            found = found || layer.name == name;
        if (!found) {
            complainAbout(path, "no tile layer '" + name + "' for --layer");
            return kFailure;
        }
    }
    return -1;
}

// A tile's pixels must come whole out of its characters: its width and
// height multiples of a character's.
int tilesCut(Level &level, const CellRules &rules) {
    const uint32_t side = 8 * rules.cells;
    const TiledMap &map = level.map;
    if (map.tileWidth % side || map.tileHeight % side || !map.tileWidth || !map.tileHeight) {
        complainAbout(level.job->inputs[0], "tiles of " + std::to_string(map.tileWidth) + " x " +
                                                std::to_string(map.tileHeight) + " pixels, not a multiple of " +
                                                std::to_string(side) + " (a character" +
                                                (rules.cells == 2 ? " of 2 x 2 cells" : "") + ") each way");
        return kFailure;
    }
    level.tileWidth = map.tileWidth;
    level.tileHeight = map.tileHeight;
    level.across = map.tileWidth / side;
    level.down = map.tileHeight / side;
    return -1;
}

// The variant a placed gid is drawn from, added in the order of first use.
uint32_t variantFor(Level &level, uint32_t gid) {
    Variant v;
    v.id = gid & kTiledIdBits;
    v.flips = gid & (level.flips ? kTiledFlipD : (kTiledFlipD | kTiledFlipH | kTiledFlipV));
    const auto found = level.variantOf.find(v);
    if (found != level.variantOf.end())
        return found->second;
    const uint32_t index = static_cast<uint32_t>(level.variants.size());
    level.variants.push_back(v);
    level.variantOf[v] = index;
    level.transposed += (v.flips & kTiledFlipD) != 0;
    return index;
}

// Every tile to store, in order: the layers' (in document order, each row
// by row), then each frame of their animated tiles', then with --all-tiles
// every tile of every tile set.
void gatherTiles(Level &level, bool allTiles) {
    std::vector<uint32_t> used;
    for (size_t l : level.layers)
        for (uint32_t gid : level.map.layers[l].gids)
            if (gid & kTiledIdBits) {
                variantFor(level, gid);
                used.push_back(gid & kTiledIdBits);
            }
    for (const TiledTileset &set : level.map.tilesets)
        for (const TiledAnimation &animation : set.animations) {
            const uint32_t id = set.firstGid + animation.tile;
            if (!allTiles && std::find(used.begin(), used.end(), id) == used.end())
                continue;
            for (const TiledFrame &frame : animation.frames)
                variantFor(level, set.firstGid + frame.tile);
        }
    if (allTiles)
        for (const TiledTileset &set : level.map.tilesets)
            for (uint32_t t = 0; t < set.tileCount; ++t)
                variantFor(level, set.firstGid + t);
}

// Reads each tile set's image (or each tile's of a collection) that a
// stored tile comes from; false after the message.
bool readTileImages(Level &level, const Outputs &outputs) {
    const TiledMap &map = level.map;
    level.images.sets.resize(map.tilesets.size());
    level.images.tiles.resize(map.tilesets.size());
    for (const Variant &v : level.variants) {
        const TiledTileset *set = tilesetOf(map, v.id);
        const size_t s = static_cast<size_t>(set - map.tilesets.data());
        if (set->tiles.empty()) {
            PngImage &png = level.images.sets[s];
            if (png.pixels.width)
                continue;
            if (!readImage(set->imagePath.c_str(), outputs, png))
                return false;
            // The set's image must hold its tiles: columns across, as many
            // rows as the count needs, with the margin and the spacing.
            const uint32_t columns = set->columns ? set->columns : 1;
            const uint64_t rows = (uint64_t(set->tileCount) + columns - 1) / columns;
            const uint64_t needW = 2 * uint64_t(set->margin) + uint64_t(columns) * set->tileWidth +
                                   uint64_t(columns - 1) * set->spacing;
            const uint64_t needH = 2 * uint64_t(set->margin) + rows * set->tileHeight +
                                   (rows ? rows - 1 : 0) * set->spacing;
            if (png.pixels.width + uint64_t(set->margin) < needW || png.pixels.height + uint64_t(set->margin) < needH) {
                complainAbout(set->imagePath.c_str(),
                              "an image of " + std::to_string(png.pixels.width) + " x " +
                                  std::to_string(png.pixels.height) + " pixels does not hold the " +
                                  std::to_string(set->tileCount) + " tiles of tile set '" + set->name + "'");
                return false;
            }
            continue;
        }
        const uint32_t local = v.id - set->firstGid;
        std::map<uint32_t, PngImage> &tiles = level.images.tiles[s];
        if (tiles.count(local))
            continue;
        const TiledTileImage *tile = nullptr;
        for (const TiledTileImage &t : set->tiles)
            if (t.tile == local)
                tile = &t;
        if (!tile) {
            complainAbout(set->file.c_str(), "tile " + std::to_string(local) + " of tile set '" + set->name +
                                                 "' has no image");
            return false;
        }
        PngImage &png = tiles[local];
        if (!readImage(tile->imagePath.c_str(), outputs, png))
            return false;
        if (png.pixels.width != set->tileWidth || png.pixels.height != set->tileHeight) {
            complainAbout(tile->imagePath.c_str(), "an image of " + std::to_string(png.pixels.width) + " x " +
                                                       std::to_string(png.pixels.height) + " pixels, not the " +
                                                       std::to_string(set->tileWidth) + " x " +
                                                       std::to_string(set->tileHeight) + " of its tile set's tiles");
            return false;
        }
    }
    return true;
}

// The pixel (x, y) of tile id as its set draws it, four bytes: its key
// colour made transparent.
void tilePixel(const Level &level, uint32_t id, uint32_t x, uint32_t y, unsigned char *out) {
    const TiledTileset *set = tilesetOf(level.map, id);
    const size_t s = static_cast<size_t>(set - level.map.tilesets.data());
    const uint32_t local = id - set->firstGid;
    const PngImage *png;
    uint32_t px = x, py = y;
    if (set->tiles.empty()) {
        png = &level.images.sets[s];
        const uint32_t columns = set->columns ? set->columns : 1;
        px += set->margin + (local % columns) * (set->tileWidth + set->spacing);
        py += set->margin + (local / columns) * (set->tileHeight + set->spacing);
    } else {
        png = &level.images.tiles[s].at(local);
    }
    const PixelImage &pixels = png->pixels;
    const unsigned char *p = pixels.pixels() + (size_t(py) * pixels.width + px) * pixels.channels;
    std::memcpy(out, p, 3);
    out[3] = pixels.channels == 4 ? p[3] : 255;
    if (set->keyed && std::memcmp(p, set->key, 3) == 0)
        out[3] = 0;
}

// The picture of the tiles to store: a column of them, each as its
// variant draws it (transposed by a diagonal flip first, then mirrored,
// as Tiled applies them).
bool drawTiles(const Level &level, PixelImage &picture) {
    const uint32_t w = level.tileWidth, h = level.tileHeight;
    picture.width = w;
    picture.height = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(h) * level.variants.size(), UINT32_MAX));
    picture.channels = 4;
    picture.storage = allocateItems(picture.count(), 4);
    if (!picture.storage.data)
        return false;
    unsigned char *out = picture.storage.bytes();
    for (size_t k = 0; k < level.variants.size(); ++k) {
        const Variant &v = level.variants[k];
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The drawn pixel (x, y) is the set's (sx, sy).
                uint32_t dx = v.flips & kTiledFlipH ? w - 1 - x : x;
                uint32_t dy = v.flips & kTiledFlipV ? h - 1 - y : y;
                const uint32_t sx = v.flips & kTiledFlipD ? dy : dx, sy = v.flips & kTiledFlipD ? dx : dy;
                tilePixel(level, v.id, sx, sy, out + ((k * h + y) * size_t(w) + x) * 4);
            }
    }
    return true;
}

// Layer l's map: each tile's characters at the picture's places, mirrored
// within the tile and flipped where the entries have flip bits.
CellMapSource layerMap(const Level &level, size_t l) {
    const TiledLayer &layer = level.map.layers[l];
    CellMapSource map;
    map.mapWidth = layer.width * level.across;
    map.mapHeight = layer.height * level.down;
    map.imageWidth = layer.width * level.tileWidth;
    map.imageHeight = layer.height * level.tileHeight;
    map.originX = layer.originX;
    map.originY = layer.originY;
    map.places.assign(size_t(map.mapWidth) * map.mapHeight, CellPlace{kBlankPlace, 0, 0});
    for (uint32_t ty = 0; ty < layer.height; ++ty)
        for (uint32_t tx = 0; tx < layer.width; ++tx) {
            const uint32_t gid = layer.gids[size_t(ty) * layer.width + tx];
            if (!(gid & kTiledIdBits))
                continue;
            Variant v;
            v.id = gid & kTiledIdBits;
            v.flips = gid & (level.flips ? kTiledFlipD : (kTiledFlipD | kTiledFlipH | kTiledFlipV));
            const uint32_t k = level.variantOf.at(v);
            const bool h = level.flips && (gid & kTiledFlipH), vflip = level.flips && (gid & kTiledFlipV);
            for (uint32_t j = 0; j < level.down; ++j)
                for (uint32_t i = 0; i < level.across; ++i) {
                    const uint32_t si = h ? level.across - 1 - i : i, sj = vflip ? level.down - 1 - j : j;
                    CellPlace &place = map.places[size_t(ty * level.down + j) * map.mapWidth + tx * level.across + i];
                    place.place = (k * level.down + sj) * level.across + si;
                    place.h = h;
                    place.v = vflip;
                }
        }
    return map;
}

// The tile table's source: a row of each tile's characters (every tile of
// every tile set, gid - 1), each unflipped, blank for a tile not stored.
CellMapSource tableMap(const Level &level, std::vector<unsigned char> &stored) {
    uint32_t tiles = 0;
    for (const TiledTileset &set : level.map.tilesets)
        tiles = std::max(tiles, set.firstGid - 1 + set.tileCount);
    CellMapSource table;
    table.mapWidth = level.across * level.down;
    table.mapHeight = tiles;
    table.places.assign(size_t(table.mapWidth) * tiles, CellPlace{kBlankPlace, 0, 0});
    stored.assign(tiles, 0);
    for (uint32_t t = 0; t < tiles; ++t) {
        Variant v;
        v.id = t + 1;
        const auto found = level.variantOf.find(v);
        if (found == level.variantOf.end())
            continue;
        stored[t] = 1;
        for (uint32_t c = 0; c < table.mapWidth; ++c)
            table.places[size_t(t) * table.mapWidth + c].place = found->second * table.mapWidth + c;
    }
    return table;
}

// The .anim words: the animated tiles the table has (used, or every one
// with --all-tiles), then each: its tile's index, its frame count n, n
// pairs of a frame's tile index and its duration in milliseconds.
bool animationWords(const Level &level, std::vector<uint16_t> &words) {
    words.assign(1, 0);
    for (const TiledTileset &set : level.map.tilesets)
        for (const TiledAnimation &animation : set.animations) {
            Variant v;
            v.id = set.firstGid + animation.tile;
            if (!level.variantOf.count(v))
                continue;
            if (animation.frames.size() > 0xFFFF)
                return false;
            words.push_back(static_cast<uint16_t>(v.id - 1));
            words.push_back(static_cast<uint16_t>(animation.frames.size()));
            for (const TiledFrame &frame : animation.frames) {
                if (frame.duration > 0xFFFF)
                    return false;
                words.push_back(static_cast<uint16_t>(set.firstGid + frame.tile - 1));
                words.push_back(static_cast<uint16_t>(frame.duration));
            }
            ++words[0];
        }
    if (words[0] == 0)
        words.clear();
    return true;
}

// Why the level could not be made.
bool saidLevel(const Level &level, CellResult result, const CellRules &rules, CellImage &cells) {
    const char *path = level.job->inputs[0];
    PngImage size; // the map too large for its layout, by its pixels
    if (result == kCellsTooLarge) {
        const TiledLayer &layer = level.map.layers[level.layers[cells.tooLargeMap]];
        size.width = layer.width * level.tileWidth;
        size.height = layer.height * level.tileHeight;
        return saidCells((std::string(path) + " layer '" + layer.name + "'").c_str(), result, size, rules,
                         level.job->palettePath, cells);
    }
    if (result == kCellsColourMissing) {
        // The pixel is one of a tile's: named by the tile.
        const uint32_t k = cells.report.missingY / level.tileHeight;
        char where[200];
        std::snprintf(where, sizeof where, "tile %lu has a colour (Saturn colour 0x%04X) that the palette %s lacks: "
                                           "give --reduce to take the nearest entry",
                      static_cast<unsigned long>(level.variants[k].id - 1),
                      static_cast<unsigned>(cells.report.missingColour | 0x8000), level.job->palettePath);
        complainAbout(path, where);
        return false;
    }
    return saidCells(path, result, size, rules, level.job->palettePath, cells);
}

// Whether a planned output is one of the level's own files (the map, its
// tile sets, their images): refused, naming it.
bool outputsApartFromFiles(const Outputs &outputs, const Level &level, const FileId &mapId) {
    std::vector<std::string> paths;
    for (const PlannedFile &file : outputs.plan)
        paths.push_back(file.path);
    for (const std::string &preview : outputs.previews)
        paths.push_back(preview);
    std::vector<std::string> files = level.map.files;
    for (const std::string &file : files) {
        const FileInfo info = fileInfo(file.c_str());
        if (!info.id.known)
            continue;
        const Collision collision = findCollision(paths.data(), paths.size(), info.id);
        if (collision.kind == kOutputIsInput) {
            complainAbout(paths[collision.first].c_str(), "this output is " + file + ", which the level reads");
            return false;
        }
    }
    const Collision collision = findCollision(paths.data(), paths.size(), mapId);
    if (collision.kind == kOutputIsInput) {
        complainOutcome(failure(kSameFile, paths[collision.first].c_str()));
        return false;
    }
    if (collision.kind == kOutputsAreOne) {
        complainAbout(paths[collision.second].c_str(), "two of the outputs would be this one file");
        return false;
    }
    return true;
}

// The level's pictures: its visible layers written composed bottom to top
// (each placed by its origin in the layers' bounding box), then each layer
// written on its own.
bool drawLevel(const LayoutJob &job, const Level &level, const CellImage &cells, std::vector<Buffer> &previews) {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const CellMap &map : cells.maps) {
        left = std::min<int64_t>(left, int64_t(map.originX) * level.tileWidth);
        top = std::min<int64_t>(top, int64_t(map.originY) * level.tileHeight);
        right = std::max<int64_t>(right, int64_t(map.originX) * level.tileWidth + map.width);
        bottom = std::max<int64_t>(bottom, int64_t(map.originY) * level.tileHeight + map.height);
    }
    const char *path = job.inputs[0];
    Buffer composed;
    if (!drawPreview(path, uint64_t(right - left), uint64_t(bottom - top), job.scale,
                     [&](uint32_t x, uint32_t y) {
                         uint16_t word = 0;
                         for (size_t m = 0; m < cells.maps.size(); ++m) {
                             if (!level.map.layers[level.layers[m]].visible)
                                 continue;
                             const CellMap &map = cells.maps[m];
                             const int64_t mx = left + x - int64_t(map.originX) * level.tileWidth;
                             const int64_t my = top + y - int64_t(map.originY) * level.tileHeight;
                             if (mx < 0 || my < 0 || mx >= map.width || my >= map.height)
                                 continue;
                             const uint16_t here = cellsPixelWord(cells, map, uint32_t(mx), uint32_t(my));
                             if (here)
                                 word = here;
                         }
                         return word;
                     },
                     composed))
        return false;
    previews.push_back(std::move(composed));
    for (const CellMap &map : cells.maps) {
        Buffer preview;
        if (!drawPreview(path, map.width, map.height, job.scale,
                         [&](uint32_t x, uint32_t y) { return cellsPixelWord(cells, map, x, y); }, preview))
            return false;
        previews.push_back(std::move(preview));
    }
    return true;
}

std::string verboseLine(const Level &level, const CellImage &cells) {
    std::string maps;
    uint64_t covered = 0;
    for (size_t i = 0; i < cells.maps.size(); ++i) {
        const TiledLayer &layer = level.map.layers[level.layers[i]];
        char sizes[160];
        std::snprintf(sizes, sizeof sizes, " (%lu x %lu tiles, ", static_cast<unsigned long>(layer.width),
                      static_cast<unsigned long>(layer.height));
        maps += std::string(i ? ", " : "") + "'" + layer.name + "'" + sizes + mapText(cells.maps[i]) +
                (layer.visible ? "" : ", hidden") + ")";
        covered += cells.maps[i].covered;
    }
    uint32_t stored = 0;
    for (unsigned char s : cells.tileStored)
        stored += s;
    std::string text = "a level of " + plural(cells.maps.size(), "layer", "layers") + ": " + maps + "; " +
                       plural(cells.tiles(), "tile", "tiles") + " of " + std::to_string(level.tileWidth) + " x " +
                       std::to_string(level.tileHeight) + ", " + std::to_string(stored) + " stored";
    if (level.transposed)
        text += ", " + plural(level.transposed, "tile", "tiles") +
                " rotated by a diagonal flip stored as their own";
    text += "; " + characterText(cells, covered) + colourText(cells, level.job->palettePath,
                                                               level.job->palettePath != nullptr);
    if (!level.map.skipped.empty())
        text += "; skipped: " + listOf(level.map.skipped);
    if (!level.map.ignored.empty())
        text += "; not drawn by VDP2: " + listOf(level.map.ignored);
    return text + "; " + plural(cells.bytes(), "byte", "bytes") + " of VRAM";
}

} // namespace

int runLevel(const LayoutJob &job) {
    const char *path = job.inputs[0];
    Level level;
    level.job = &job;
    CellRules rules = cellRulesOf(job);
    level.flips = rules.flips && !(rules.words == 1 && rules.aux == 1);

    // The map and its tile sets.
    InputFile in;
    LoadedFile file;
    Outcome outcome = openInput(path, in);
    if (outcome.ok())
        outcome = readInput(in, file);
    if (!outcome.ok()) {
        complainOutcome(outcome);
        return kFailure;
    }
    TiledError error;
    if (!readTiledMap(path, file.bytes(), file.size, loadFile, nullptr, level.map, error)) {
        const std::string where = error.line ? error.file + ":" + std::to_string(error.line) + ":" +
                                                   std::to_string(error.column)
                                             : error.file;
        complainAbout(where.c_str(), error.what);
        return kFailure;
    }
    int refused = chooseLayers(level);
    if (refused < 0)
        refused = tilesCut(level, rules);
    if (refused >= 0)
        return refused;
    gatherTiles(level, job.option("all-tiles") != nullptr);

    // The files: the set's, a map of each layer, the tile table, the
    // animations; the composed picture and a picture of each layer.
    bool animated = false;
    for (const TiledTileset &set : level.map.tilesets)
        animated = animated || !set.animations.empty();
    Outputs outputs = outputsOf(job, kCellForms, kCellFormCount, job.format != kFormatRgb, level.names);
    {
        // The needs of a level: its tile table always, its animations where
        // it has them.
        const OutputForm<CellImage> &form = *findOutputForm(kCellForms, kCellFormCount, outputs.c ? "c" : "bin");
        FormNeeds needs;
        needs.palettised = job.format != kFormatRgb;
        needs.header = job.header;
        needs.tiles = true;
        needs.animations = animated;
        outputs.plan = planForm(form, outputs.data, needs, level.names);
        if (!outputs.preview.empty())
            outputs.previews.insert(outputs.previews.begin(), outputs.preview);
    }
    refused = refusedOutputs(outputs, job.header);
    if (refused >= 0)
        return refused;
    if (!outputsApartFromFiles(outputs, level, file.id) || !readTileImages(level, outputs))
        return kFailure;
    GivenPalette palette;
    if (job.palettePath && !loadPalette(job.palettePath, job.format, cellsPaletteRoom(job), outputs, palette))
        return kFailure;
    rules.colours = colourRulesOf(job, job.palettePath ? &palette : nullptr);

    // The picture of the tiles, a map of each layer, the table.
    PixelImage picture;
    if (!drawTiles(level, picture)) {
        complainAbout(path, "not enough memory");
        return kFailure;
    }
    level.images = TileImages();
    SourceImage source;
    source.pixels = &picture;
    CellSetSource set;
    set.picture = &source;
    for (size_t i = 0; i < level.layers.size(); ++i) {
        set.maps.push_back(layerMap(level, level.layers[i]));
        set.maps.back().name = level.names[i];
    }
    std::vector<unsigned char> stored;
    set.table = tableMap(level, stored);
    CellImage cells;
    const CellResult result = makeCellSet(set, rules, cells);
    if (!saidLevel(level, result, rules, cells))
        return kFailure;
    cells.tileStored = stored;
    if (!animationWords(level, cells.animations)) {
        complainAbout(path, "an animation of more than 65535 frames, or a frame of more than 65535 ms");
        return kFailure;
    }

    std::vector<Buffer> previews;
    if (job.previewPath && !drawLevel(job, level, cells, previews))
        return kFailure;
    const int status = writeRun(outputs, kCellForms, kCellFormCount, cells, path, previews, job.palettePath);
    if (status == kSuccess && job.verbose)
        complainAbout(path, verboseLine(level, cells));
    return status;
}

bool isLevelPath(const char *path) {
    const std::string name = std::string(path).substr(nameStart(path));
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : lowered(name.substr(dot));
    return ext == ".tmx" || ext == ".tmj" || ext == ".json";
}
