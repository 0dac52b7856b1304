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
#include <set>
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

// A collection: a tile set whose tiles are each an image of its own (it
// may have none), not one image cut into tiles.
bool isCollection(const TiledTileset &set) { return set.image.empty(); }

// A tile set's tiles by their ids in it: an image's every tile, a
// collection's ids (which may skip some), in order.
std::vector<uint32_t> tileIds(const TiledTileset &set) {
    std::vector<uint32_t> ids;
    if (!isCollection(set)) {
        for (uint32_t t = 0; t < set.tileCount; ++t)
            ids.push_back(t);
        return ids;
    }
    for (const TiledTileImage &tile : set.tiles)
        ids.push_back(tile.tile);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The gids a tile set spans, up to its last tile's.
uint64_t tileSpan(const TiledTileset &set) {
    if (!isCollection(set))
        return set.tileCount;
    uint64_t span = 0;
    for (const TiledTileImage &tile : set.tiles)
        span = std::max<uint64_t>(span, uint64_t(tile.tile) + 1);
    return span;
}

// The decoded images of the tile sets: one a set of one image, one a tile
// of a collection.
struct TileImages {
    std::vector<PngImage> sets;                          // by tile set, empty for a collection
    std::vector<std::map<uint32_t, PngImage>> tiles;     // by tile set: a collection's tiles by id
};

// A layer written: which level's (its input's place), which of its layers.
struct LevelLayer {
    size_t level = 0, layer = 0;
};

// The run's levels, what of them is written, and the tiles stored.
struct Level {
    const LayoutJob *job;
    std::vector<TiledMap> maps;      // a level each input, read
    std::vector<FileId> mapIds;      // each map file's id
    std::vector<LevelLayer> layers;  // the layers written, in order
    std::vector<std::string> names;  // their maps' names
    bool flips = true;               // the entries have flip bits
    uint32_t tileWidth = 0, tileHeight = 0, across = 0, down = 0; // a tile's pixels, and characters
    std::vector<Variant> variants;                               // in the picture's order
    std::map<Variant, uint32_t> variantOf;
    // Each layer written, by its tiles: the picture's tile each place shows
    // and how it is mirrored (a CellMapSource's tiles), made of the layer's
    // gids, which are read no more.
    std::vector<std::vector<uint32_t>> placed;
    uint32_t transposed = 0; // variants that a diagonal flip made
    TileImages images;
    // The tile sets' indices by their first gids, in order (equal ones in
    // the map's order): a gid's set found by a binary search.
    std::vector<std::pair<uint32_t, size_t>> starts;
    // The tile sets are the first level's: a set of levels shares them.
    const TiledMap &tiles() const { return maps[0]; }
    const TiledLayer &layerOf(size_t i) const { return maps[layers[i].level].layers[layers[i].layer]; }
    TiledLayer &layerOf(size_t i) { return maps[layers[i].level].layers[layers[i].layer]; }
    const char *inputOf(size_t i) const { return job->inputs[layers[i].level]; }
};

// The tile set of a gid's id: the last of those with the largest first gid
// at or below it, as the reader judged the gids; null below every set.
const TiledTileset *tilesetOf(const Level &level, uint32_t id) {
    const auto after = std::upper_bound(level.starts.begin(), level.starts.end(), id,
                                        [](uint32_t gid, const std::pair<uint32_t, size_t> &start) {
                                            return gid < start.first;
                                        });
    if (after == level.starts.begin())
        return nullptr;
    return &level.tiles().tilesets[(after - 1)->second];
}

// Learns the sets' first gids (once the maps are read).
void indexTilesets(Level &level) {
    const std::vector<TiledTileset> &sets = level.tiles().tilesets;
    level.starts.clear();
    for (size_t s = 0; s < sets.size(); ++s)
        level.starts.emplace_back(sets[s].firstGid, s);
    std::stable_sort(level.starts.begin(), level.starts.end(),
                     [](const std::pair<uint32_t, size_t> &a, const std::pair<uint32_t, size_t> &b) {
                         return a.first < b.first;
                     });
}

// Each tile set's gids end before the next set's begin: Tiled never
// writes sets that overlap, and a gid of two would be drawn from one set
// and judged by the other. Once every set is counted; false after the
// message.
bool tilesetsApart(const Level &level) {
    const std::vector<TiledTileset> &sets = level.tiles().tilesets;
    for (size_t k = 1; k < level.starts.size(); ++k) {
        const TiledTileset &a = sets[level.starts[k - 1].second], &b = sets[level.starts[k].second];
        const uint64_t end = uint64_t(a.firstGid) + tileSpan(a); // past a's last gid
        if (end <= b.firstGid)
            continue;
        complainAbout(level.job->inputs[0],
                      "tile sets '" + a.name + "' (gids " + std::to_string(a.firstGid) + " to " +
                          std::to_string(end - 1) + ") and '" + b.name + "' (from gid " +
                          std::to_string(b.firstGid) + ") overlap: each gid must be one set's tile");
        return false;
    }
    return true;
}


// "desert.tmx 'Ground'" for a set's messages, "'Ground'" for a level's.
std::string layerLabel(const Level &level, size_t i) {
    const std::string name = "'" + level.layerOf(i).name + "'";
    return level.maps.size() > 1 ? std::string(level.inputOf(i)) + " " + name : name;
}

// The bytes of a map file, by io's rules; false after the message.
bool loadMap(const char *path, LoadedFile &file) {
    InputFile in;
    Outcome outcome = openInput(path, in);
    if (outcome.ok())
        outcome = readInput(in, file);
    if (!outcome.ok()) {
        complainOutcome(outcome);
        return false;
    }
    return true;
}

// Reads each input's map and the tile sets it names; false after the
// message. A map is parsed where it was read (its bytes no longer needed
// once read), so that a large one is not in memory twice; one that does
// not read is read again as it is for the message, whose line and column
// are the file's.
bool readLevels(Level &level) {
    const LayoutJob &job = *level.job;
    level.maps.resize(job.inputs.size());
    for (size_t m = 0; m < job.inputs.size(); ++m) {
        const char *path = job.inputs[m];
        LoadedFile file;
        if (!loadMap(path, file))
            return false;
        level.mapIds.push_back(file.id);
        TiledError error;
        if (readTiledMapInPlace(path, file.storage.bytes(), file.size, loadFile, nullptr, level.maps[m], error))
            continue;
        file = LoadedFile();
        if (!loadMap(path, file))
            return false;
        if (!readTiledMap(path, file.bytes(), file.size, loadFile, nullptr, level.maps[m], error)) {
            const std::string where =
                error.line ? error.file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column)
                           : error.file;
            complainAbout(where.c_str(), error.what);
            return false;
        }
    }
    return true;
}

// Whether two levels' tile sets are one: the same tiles at the same ids,
// drawn from the same images.
bool sameTilesets(const TiledMap &a, const TiledMap &b) {
    if (a.tilesets.size() != b.tilesets.size())
        return false;
    for (size_t i = 0; i < a.tilesets.size(); ++i) {
        const TiledTileset &x = a.tilesets[i], &y = b.tilesets[i];
        if (x.firstGid != y.firstGid || x.tileWidth != y.tileWidth || x.tileHeight != y.tileHeight ||
            x.tileCount != y.tileCount || x.columns != y.columns || x.margin != y.margin ||
            x.spacing != y.spacing || x.keyed != y.keyed || std::memcmp(x.key, y.key, 3) != 0 ||
            x.tiles.size() != y.tiles.size() || x.animations.size() != y.animations.size())
            return false;
        const FileInfo xi = fileInfo(x.imagePath.c_str()), yi = fileInfo(y.imagePath.c_str());
        if (x.imagePath != y.imagePath && !sameFile(xi.id, yi.id))
            return false;
        for (size_t t = 0; t < x.tiles.size(); ++t)
            if (x.tiles[t].tile != y.tiles[t].tile ||
                (x.tiles[t].imagePath != y.tiles[t].imagePath &&
                 !sameFile(fileInfo(x.tiles[t].imagePath.c_str()).id, fileInfo(y.tiles[t].imagePath.c_str()).id)))
                return false;
        for (size_t n = 0; n < x.animations.size(); ++n) {
            const TiledAnimation &p = x.animations[n], &q = y.animations[n];
            if (p.tile != q.tile || p.frames.size() != q.frames.size())
                return false;
            for (size_t f = 0; f < p.frames.size(); ++f)
                if (p.frames[f].tile != q.frames[f].tile || p.frames[f].duration != q.frames[f].duration)
                    return false;
        }
    }
    return a.tileWidth == b.tileWidth && a.tileHeight == b.tileHeight;
}

// A set of levels is of one tile table: each level's tile sets the first's.
bool tilesetsShared(const Level &level) {
    for (size_t m = 1; m < level.maps.size(); ++m)
        if (!sameTilesets(level.maps[0], level.maps[m])) {
            complainAbout(level.job->inputs[m],
                          std::string("its tile sets are not those of ") + level.job->inputs[0] +
                              " (the same sets of the same images at the same first ids): a set of levels "
                              "shares one tile table");
            return false;
        }
    return true;
}

// The layers written: every tile layer, or those --layer names (each must
// be one of some level's); each named as a map's name (in a set of levels,
// its level's stem and its own: "level1_Ground"), two of one name refused.
// -1 to go on, else the exit status.
int chooseLayers(Level &level) {
    const LayoutJob &job = *level.job;
    // Every layer's name, for --layer: a word that is one names that layer
    // (in every level that has it); any other names the layer whose map
    // name it is, so that a name with blanks (Tiled's "Tile Layer 1") can be
    // given as its map's (Tile_Layer_1), as a build's lists must.
    std::set<std::string> layerNames;
    for (const TiledMap &map : level.maps)
        for (const TiledLayer &layer : map.layers)
            layerNames.insert(layer.name);
    std::set<std::string> asked, askedMaps;
    std::vector<std::string> order;
    for (const OptionValue &value : job.options)
        if (std::strcmp(value.option->name, "layer") == 0) {
            (layerNames.count(value.text) ? asked : askedMaps).insert(value.text);
            order.push_back(value.text);
        }
    // Each map name taken, by its lowered form: a clash is one look-up,
    // whatever the number of layers.
    std::map<std::string, size_t> taken;
    for (size_t m = 0; m < level.maps.size(); ++m)
        for (size_t i = 0; i < level.maps[m].layers.size(); ++i) {
            const std::string &name = level.maps[m].layers[i].name;
            if (!order.empty() && !asked.count(name) && !askedMaps.count(mapNameOf(name)))
                continue;
            const std::string mapName =
                mapNameOf(level.maps.size() > 1 ? stemOf(job.inputs[m]) + "-" + name : name);
            LevelLayer here;
            here.level = m;
            here.layer = i;
            level.layers.push_back(here);
            level.names.push_back(mapName);
            const size_t k = level.layers.size() - 1;
            const auto clash = taken.emplace(lowered(mapName), k);
            if (!clash.second) {
                complainAbout(job.inputs[m], "its layers " + layerLabel(level, clash.first->second) + " and " +
                                                 layerLabel(level, k) + " give one map name, '" + mapName +
                                                 "', whose map file and C names would be one: rename one in "
                                                 "Tiled");
                return kFailure;
            }
        }
    // Each name must be a layer of every level: a set's maps are named by
    // the levels and the layers asked for, as a build's rule names them.
    for (size_t m = 0; m < level.maps.size(); ++m)
        for (const std::string &name : order) {
            bool here = false;
            for (const TiledLayer &layer : level.maps[m].layers)
                here = here || layer.name == name || (!asked.count(name) && mapNameOf(layer.name) == name);
            if (here)
                continue;
            // The level's layers, in document order.
            std::string there;
            for (const TiledLayer &layer : level.maps[m].layers)
                there += std::string(there.empty() ? "" : ", ") + "'" + layer.name + "'";
            complainAbout(job.inputs[m],
                          "no tile layer '" + name + "' for --layer (its tile layers: " + there + ")");
            return kFailure;
        }
    return -1;
}

// A tile's pixels must come whole out of its characters: its width and
// height multiples of a character's.
int tilesCut(Level &level, const CellRules &rules) {
    const uint32_t side = 8 * rules.cells;
    const TiledMap &map = level.tiles();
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
    // No map is more than 65,535 characters a side (a map of rows holds
    // that many, planes far fewer): judged here, in 64 bits, so that every
    // size made of a layer's later fits its 32.
    for (size_t i = 0; i < level.layers.size(); ++i) {
        const TiledLayer &layer = level.layerOf(i);
        const uint64_t across = uint64_t(layer.width) * level.across, down = uint64_t(layer.height) * level.down;
        if (across <= 0xFFFF && down <= 0xFFFF)
            continue;
        const std::string what = std::string(level.inputOf(i)) + " layer '" + layer.name + "'";
        complainAbout(what.c_str(), std::to_string(layer.width) + " x " + std::to_string(layer.height) +
                                        " tiles, " + std::to_string(across) + " x " + std::to_string(down) +
                                        " characters: a map holds at most 65535 x 65535 characters");
        return kFailure;
    }
    return -1;
}

// A diagonal flip turns a tile, its width and height swapped: a tile that
// is not square, turned, no longer fits its place, and its pixels would be
// read from past its own rows. A layer written that turns one is refused,
// at its first such tile. -1 to go on, else the exit status.
int turnsFit(const Level &level) {
    if (level.tileWidth == level.tileHeight)
        return -1;
    for (size_t i = 0; i < level.layers.size(); ++i) {
        const TiledLayer &layer = level.layerOf(i);
        for (size_t k = 0; k < layer.gids.size(); ++k) {
            const uint32_t gid = layer.gids[k];
            if (!(gid & kTiledIdBits) || !(gid & kTiledFlipD))
                continue;
            const std::string what = std::string(level.inputOf(i)) + " layer '" + layer.name + "'";
            complainAbout(what.c_str(),
                          "the tile at " + std::to_string(int64_t(layer.originX) + int64_t(k % layer.width)) +
                              ", " + std::to_string(int64_t(layer.originY) + int64_t(k / layer.width)) +
                              " is flipped diagonally: a tile of " + std::to_string(level.tileWidth) + " x " +
                              std::to_string(level.tileHeight) + " pixels turned is " +
                              std::to_string(level.tileHeight) + " x " + std::to_string(level.tileWidth) +
                              ", which its place cannot hold (only square tiles turn in place)");
            return kFailure;
        }
    }
    return -1;
}

// The variant of a placed gid.
Variant variantOfGid(const Level &level, uint32_t gid) {
    Variant v;
    v.id = gid & kTiledIdBits;
    v.flips = gid & (level.flips ? kTiledFlipD : (kTiledFlipD | kTiledFlipH | kTiledFlipV));
    return v;
}

// The variant a placed gid is drawn from, added in the order of first use.
uint32_t variantFor(Level &level, uint32_t gid) {
    const Variant v = variantOfGid(level, gid);
    const auto found = level.variantOf.find(v);
    if (found != level.variantOf.end())
        return found->second;
    const uint32_t index = static_cast<uint32_t>(level.variants.size());
    level.variants.push_back(v);
    level.variantOf[v] = index;
    level.transposed += (v.flips & kTiledFlipD) != 0;
    return index;
}

// Every tile to store, in order: the layers' (in order, each row by row),
// then each frame of their animated tiles', then with --all-tiles every
// tile of every tile set. Each layer's gids become its places (placed);
// the layers not written let theirs go.
void gatherTiles(Level &level, bool allTiles) {
    std::vector<unsigned char> used;
    level.placed.resize(level.layers.size());
    for (size_t i = 0; i < level.layers.size(); ++i) {
        std::vector<uint32_t> &tiles = level.placed[i];
        tiles = std::move(level.layerOf(i).gids);
        for (uint32_t &gid : tiles) {
            if (!(gid & kTiledIdBits)) {
                gid = 0;
                continue;
            }
            // The variants are fewer than 2^29 where they can be drawn
            // (drawTiles), so the number fits its bits.
            const uint32_t k = variantFor(level, gid);
            const uint32_t id = gid & kTiledIdBits;
            if (id >= used.size())
                used.resize(size_t(id) + 1, 0);
            used[id] = 1;
            const bool h = level.flips && (gid & kTiledFlipH), v = level.flips && (gid & kTiledFlipV);
            gid = ((k + 1) & kCellTileNumber) | (h ? kCellTileH : 0) | (v ? kCellTileV : 0);
        }
    }
    for (TiledMap &map : level.maps)
        for (TiledLayer &layer : map.layers)
            std::vector<uint32_t>().swap(layer.gids);
    const TiledMap &tiles = level.tiles();
    for (const TiledTileset &set : tiles.tilesets)
        for (const TiledAnimation &animation : set.animations) {
            const uint32_t id = set.firstGid + animation.tile;
            if (!allTiles && (id >= used.size() || !used[id]))
                continue;
            // The tile as its set draws it, whose row of the tile table the
            // animation cycles, though the layers show it only turned or
            // (with no flip bits) mirrored; then its frames.
            variantFor(level, id);
            for (const TiledFrame &frame : animation.frames)
                variantFor(level, set.firstGid + frame.tile);
        }
    if (allTiles)
        for (const TiledTileset &set : tiles.tilesets)
            for (uint32_t t : tileIds(set))
                variantFor(level, set.firstGid + t);
}

// How a tile set names an image, for the message of one that cannot be
// opened: as the file writes it, and which file.
std::string namedBy(const std::string &image, const std::string &file) {
    return "named '" + image + "' by " + file;
}

// The pixels from an image's edge to the far side of n tiles of size, with
// gap between them, after the margin: at most UINT64_MAX (every factor is
// below 2^32, so each product fits; the sums are held there).
uint64_t extent(uint64_t margin, uint64_t n, uint64_t size, uint64_t gap) {
    if (n == 0)
        return margin;
    const uint64_t tiles = n * size, gaps = (n - 1) * gap;
    const uint64_t most = UINT64_MAX;
    if (tiles > most - margin || gaps > most - margin - tiles)
        return most;
    return margin + tiles + gaps;
}

// The set's image must hold its tiles: columns across, as many rows as
// the count needs, with the margin and the spacing; false after the
// message.
bool holdsTiles(const TiledTileset &set, const PngImage &png) {
    // The columns the tiles use (a set of fewer tiles than columns fills
    // only some), and the rows they need.
    const uint64_t columns = std::min<uint64_t>(set.columns ? set.columns : 1, std::max<uint32_t>(set.tileCount, 1));
    const uint64_t rows = (uint64_t(set.tileCount) + columns - 1) / columns;
    const uint64_t needW = extent(set.margin, columns, set.tileWidth, set.spacing);
    const uint64_t needH = extent(set.margin, rows, set.tileHeight, set.spacing);
    if (png.pixels.width >= needW && png.pixels.height >= needH)
        return true;
    complainAbout(set.imagePath.c_str(), "an image of " + std::to_string(png.pixels.width) + " x " +
                                             std::to_string(png.pixels.height) + " pixels does not hold the " +
                                             std::to_string(set.tileCount) + " tiles of tile set '" + set.name +
                                             "'");
    return false;
}

// A tile set of one image whose size the files do not give has its tiles
// counted from the image, as Tiled counts them (the reader could not: it
// reads no image), in every level (a set of levels has the same images),
// and then the layers' gids checked against them, once; before any tile is
// gathered.
// False after the message.
bool measureTilesets(Level &level, const Outputs &outputs) {
    const size_t sets = level.tiles().tilesets.size();
    level.images.sets.resize(sets);
    level.images.tiles.resize(sets);
    bool measured = false;
    for (size_t s = 0; s < sets; ++s) {
        const TiledTileset &set = level.tiles().tilesets[s];
        if (set.image.empty() || (set.imageWidth != 0 && set.imageHeight != 0))
            continue;
        measured = true;
        PngImage &png = level.images.sets[s];
        if (!readImage(set.imagePath.c_str(), outputs, png, SizeCheck(), namedBy(set.image, set.file)))
            return false;
        for (TiledMap &map : level.maps) {
            TiledError error;
            if (!measureTiledImage(map, s, png.pixels.width, png.pixels.height, error)) {
                complainAbout(error.file.c_str(), error.what);
                return false;
            }
        }
        if (!holdsTiles(set, png))
            return false;
    }
    // The gids judged again, once, against the sets as measured.
    if (measured)
        for (TiledMap &map : level.maps) {
            TiledError error;
            if (!checkTiledGids(map, error)) {
                complainAbout(error.file.c_str(), error.what);
                return false;
            }
        }
    return true;
}

// Reads each tile set's image (or each tile's of a collection) that a
// stored tile comes from; false after the message.
bool readTileImages(Level &level, const Outputs &outputs) {
    const TiledMap &map = level.tiles();
    level.images.sets.resize(map.tilesets.size());
    level.images.tiles.resize(map.tilesets.size());
    std::vector<std::map<uint32_t, const TiledTileImage *>> collections(map.tilesets.size());
    for (const Variant &v : level.variants) {
        const TiledTileset *set = tilesetOf(level, v.id);
        const size_t s = static_cast<size_t>(set - map.tilesets.data());
        if (!isCollection(*set)) {
            PngImage &png = level.images.sets[s];
            if (png.pixels.width)
                continue;
            if (!readImage(set->imagePath.c_str(), outputs, png, SizeCheck(), namedBy(set->image, set->file)) || !holdsTiles(*set, png))
                return false;
            continue;
        }
        const uint32_t local = v.id - set->firstGid;
        std::map<uint32_t, PngImage> &tiles = level.images.tiles[s];
        if (tiles.count(local))
            continue;
        // The collection's tiles by id, the last of an id as the file
        // gives it, learnt at its first tile: a look-up a tile, not a
        // search through the collection.
        std::map<uint32_t, const TiledTileImage *> &byId = collections[s];
        if (byId.empty())
            for (const TiledTileImage &t : set->tiles)
                byId[t.tile] = &t;
        const auto named = byId.find(local);
        const TiledTileImage *tile = named == byId.end() ? nullptr : named->second;
        if (!tile) {
            complainAbout(set->file.c_str(),
                          "tile " + std::to_string(local) + " of tile set '" + set->name + "' has no image");
            return false;
        }
        PngImage &png = tiles[local];
        if (!readImage(tile->imagePath.c_str(), outputs, png, SizeCheck(), namedBy(tile->image, set->file)))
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

// Where tile id's pixels are: its image, its top left there, and its set
// (whose key colour is transparent). Found once a tile, not a pixel.
struct TileSource {
    const PixelImage *pixels;
    uint32_t left, top;
    const TiledTileset *set;
};

TileSource tileSource(const Level &level, uint32_t id) {
    const TiledMap &map = level.tiles();
    const TiledTileset *set = tilesetOf(level, id);
    const size_t s = static_cast<size_t>(set - map.tilesets.data());
    const uint32_t local = id - set->firstGid;
    if (!isCollection(*set)) {
        // Within the image, which holdsTiles has judged in 64 bits.
        const uint64_t columns = set->columns ? set->columns : 1;
        const uint64_t left = set->margin + (local % columns) * (uint64_t(set->tileWidth) + set->spacing);
        const uint64_t top = set->margin + (local / columns) * (uint64_t(set->tileHeight) + set->spacing);
        return {&level.images.sets[s].pixels, static_cast<uint32_t>(left), static_cast<uint32_t>(top), set};
    }
    return {&level.images.tiles[s].at(local).pixels, 0, 0, set};
}

// The pixel (x, y) of a tile as its set draws it, four bytes: its key
// colour made transparent.
void tilePixel(const TileSource &tile, uint32_t x, uint32_t y, unsigned char *out) {
    const PixelImage &pixels = *tile.pixels;
    const uint32_t px = tile.left + x, py = tile.top + y;
    const unsigned char *p = pixels.pixels() + (size_t(py) * pixels.width + px) * pixels.channels;
    std::memcpy(out, p, 3);
    out[3] = pixels.channels == 4 ? p[3] : 255;
    if (tile.set->keyed && std::memcmp(p, tile.set->key, 3) == 0)
        out[3] = 0;
}

// The picture of the tiles to store: a column of them, each as its
// variant draws it (transposed by a diagonal flip first, then mirrored,
// as Tiled applies them).
bool drawTiles(const Level &level, PixelImage &picture) {
    const uint32_t w = level.tileWidth, h = level.tileHeight;
    if (uint64_t(h) * level.variants.size() > UINT32_MAX)
        return false;
    picture.width = w;
    picture.height = static_cast<uint32_t>(uint64_t(h) * level.variants.size());
    picture.channels = 4;
    picture.storage = allocateItems(picture.count(), 4);
    if (!picture.storage.data)
        return false;
    unsigned char *out = picture.storage.bytes();
    for (size_t k = 0; k < level.variants.size(); ++k) {
        const Variant &v = level.variants[k];
        const TileSource tile = tileSource(level, v.id);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The drawn pixel (x, y) is the set's (sx, sy).
                const uint32_t dx = v.flips & kTiledFlipH ? w - 1 - x : x;
                const uint32_t dy = v.flips & kTiledFlipV ? h - 1 - y : y;
                const uint32_t sx = v.flips & kTiledFlipD ? dy : dx, sy = v.flips & kTiledFlipD ? dx : dy;
                tilePixel(tile, sx, sy, out + ((k * h + y) * size_t(w) + x) * 4);
            }
    }
    return true;
}

// The box of an infinite map's layer that has no chunk: its level's box,
// the bounding box of every layer's chunks, so that it is a blank map as
// large as the level (a game may fill it as it runs). False where no
// layer of the level has a chunk.
int blankLayerBox(const TiledMap &map, TiledLayer &box) {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const TiledLayer &layer : map.layers)
        if (layer.width && layer.height) {
            left = std::min<int64_t>(left, layer.originX);
            top = std::min<int64_t>(top, layer.originY);
            right = std::max<int64_t>(right, int64_t(layer.originX) + layer.width);
            bottom = std::max<int64_t>(bottom, int64_t(layer.originY) + layer.height);
        }
    if (left >= right)
        return 0;
    // As large as a layer may be, which chunks far apart can pass.
    const uint64_t width = uint64_t(right - left), height = uint64_t(bottom - top);
    if (width > kTiledMostLayerTiles || height > kTiledMostLayerTiles || width * height > kTiledMostLayerTiles)
        return -1;
    box.originX = static_cast<int32_t>(left);
    box.originY = static_cast<int32_t>(top);
    box.width = static_cast<uint32_t>(right - left);
    box.height = static_cast<uint32_t>(bottom - top);
    box.gids.assign(size_t(box.width) * box.height, 0);
    return 1;
}

// Gives each chunkless layer of an infinite map its level's box; false
// after the message where a level has no tile at all, or where its box is
// larger than a layer may be.
bool boxEmptyLayers(Level &level) {
    for (size_t m = 0; m < level.maps.size(); ++m)
        for (TiledLayer &layer : level.maps[m].layers) {
            if (layer.width && layer.height)
                continue;
            const int boxed = blankLayerBox(level.maps[m], layer);
            if (boxed == 1)
                continue;
            complainAbout(level.job->inputs[m],
                          boxed == 0 ? "its tile layers hold no tile"
                                     : "layer '" + layer.name + "' has no tile, and its level's box (that of every "
                                           "layer's chunks) is larger than the " +
                                           std::to_string(kTiledMostLayerTiles) + " tiles a layer may have");
            return false;
        }
    return true;
}

// Layer i's map: its tiles, each the picture's tile of its variant,
// mirrored within the tile and flipped where the entries have flip bits.
CellMapSource layerMap(Level &level, size_t i) {
    const TiledLayer &layer = level.layerOf(i);
    CellMapSource map;
    map.mapWidth = layer.width * level.across;
    map.mapHeight = layer.height * level.down;
    map.imageWidth = layer.width * level.tileWidth;
    map.imageHeight = layer.height * level.tileHeight;
    map.originX = layer.originX;
    map.originY = layer.originY;
    map.placed = level.maps[level.layers[i].level].infinite;
    map.tiles = std::move(level.placed[i]);
    map.tileAcross = level.across;
    map.tileDown = level.down;
    return map;
}

// The tile table's tiles: every gid of every tile set, up to the last one's.
uint64_t tableTiles(const Level &level) {
    uint64_t tiles = 0;
    for (const TiledTileset &set : level.tiles().tilesets)
        tiles = std::max<uint64_t>(tiles, set.firstGid - 1 + tileSpan(set));
    return tiles;
}

// The tile table numbers its tiles, and each tile's characters, in 16-bit
// words (as the animations name the tiles): false after the message.
bool tableFits(const Level &level, const char *what) {
    const uint64_t tiles = tableTiles(level), characters = uint64_t(level.across) * level.down;
    if (tiles <= 0xFFFF && characters <= 0xFFFF)
        return true;
    complainAbout(what, (tiles > 0xFFFF ? "its tile sets have " + std::to_string(tiles) + " tiles"
                                        : "a tile of " + std::to_string(characters) + " characters") +
                            ", more than the 65,535 that the tile table's 16-bit words can number");
    return false;
}

// The tile table's source: a row of each tile's characters (every tile of
// every tile set, gid - 1), each unflipped, blank for a tile not stored.
CellMapSource tableMap(const Level &level, std::vector<unsigned char> &stored) {
    const uint32_t tiles = static_cast<uint32_t>(tableTiles(level)); // tableFits has judged it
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

// The .anim words: the number of the animated tiles the table has (used,
// or every one with --all-tiles), then each: its tile's index, its frame
// count n, n pairs of a frame's tile index and its duration in
// milliseconds; none where the tile sets have no animation (and no .anim
// is written), the count 0 where none of theirs is stored. False for a
// count or a duration that a word cannot hold.
bool animationWords(const Level &level, std::vector<uint16_t> &words) {
    words.assign(1, 0);
    bool animated = false;
    for (const TiledTileset &set : level.tiles().tilesets)
        for (const TiledAnimation &animation : set.animations) {
            animated = true;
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
    if (!animated)
        words.clear();
    return true;
}

// Why the level could not be made: a map too large named by its layer, a
// missing colour by its tile, anything else about what.
bool saidLevel(const Level &level, const char *what, CellResult result, const CellRules &rules, CellImage &cells) {
    PngImage size; // the map too large for its layout, by its pixels
    if (result == kCellsTooLarge) {
        const size_t i = cells.tooLargeMap;
        size.width = level.layerOf(i).width * level.tileWidth;
        size.height = level.layerOf(i).height * level.tileHeight;
        return saidCells((std::string(level.inputOf(i)) + " layer '" + level.layerOf(i).name + "'").c_str(), result,
                         size, rules, level.job->palettePath, cells);
    }
    if (result == kCellsColourMissing) {
        // The pixel is one of a tile's: named by the tile.
        const uint32_t k = cells.report.missingY / level.tileHeight;
        char where[400];
        std::snprintf(where, sizeof where,
                      "tile %lu has a colour (Saturn colour 0x%04X) that the palette %s lacks: give --reduce to take "
                      "the nearest entry",
                      static_cast<unsigned long>(level.variants[k].id - 1),
                      static_cast<unsigned>(cells.report.missingColour | 0x8000), level.job->palettePath);
        complainAbout(what, where);
        return false;
    }
    return saidCells(what, result, size, rules, level.job->palettePath, cells);
}

// Refuses an output that is one of the levels' own files (a map, its tile
// sets, their images) before anything is made; false after the message.
bool outputsApartFromFiles(const Outputs &outputs, const Level &level) {
    for (const FileId &id : level.mapIds)
        if (!apartFromOutputs(outputs, id))
            return false;
    for (const TiledMap &map : level.maps)
        for (const std::string &file : map.files)
            if (!apartFromOutputs(outputs, fileInfo(file.c_str()).id))
                return false;
    return true;
}

// The pictures of the levels: each level's visible layers composed bottom
// to top (each placed by its origin in the layers' bounding box), in the
// order of the levels; then each layer on its own.
bool drawLevels(const LayoutJob &job, const Level &level, const CellImage &cells, std::vector<Buffer> &previews) {
    for (size_t m = 0; m < level.maps.size(); ++m) {
        int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
        std::vector<size_t> shown;
        for (size_t i = 0; i < level.layers.size(); ++i) {
            if (level.layers[i].level != m)
                continue;
            const CellMap &map = cells.maps[i];
            left = std::min<int64_t>(left, int64_t(map.originX) * level.tileWidth);
            top = std::min<int64_t>(top, int64_t(map.originY) * level.tileHeight);
            right = std::max<int64_t>(right, int64_t(map.originX) * level.tileWidth + map.imageWidth);
            bottom = std::max<int64_t>(bottom, int64_t(map.originY) * level.tileHeight + map.imageHeight);
            if (level.layerOf(i).visible)
                shown.push_back(i);
        }
        if (left > right) { // --layer took none of this level's
            left = right = top = bottom = 0;
        }
        Buffer composed;
        const bool drawn = drawPreview(job.inputs[m], uint64_t(right - left), uint64_t(bottom - top), job.scale,
                                       [&](uint32_t x, uint32_t y) {
                                           uint16_t word = 0;
                                           for (size_t i : shown) {
                                               const CellMap &map = cells.maps[i];
                                               const int64_t mx = left + x - int64_t(map.originX) * level.tileWidth;
                                               const int64_t my = top + y - int64_t(map.originY) * level.tileHeight;
                                               if (mx < 0 || my < 0 || mx >= map.imageWidth || my >= map.imageHeight)
                                                   continue;
                                               const uint16_t here =
                                                   cellsPixelWord(cells, map, uint32_t(mx), uint32_t(my));
                                               if (here)
                                                   word = here;
                                           }
                                           return word;
                                       },
                                       composed);
        if (!drawn)
            return false;
        previews.push_back(std::move(composed));
    }
    return true;
}

std::string verboseLine(const Level &level, const CellImage &cells) {
    std::string maps;
    uint64_t covered = 0;
    for (size_t i = 0; i < cells.maps.size(); ++i) {
        const TiledLayer &layer = level.layerOf(i);
        char sizes[160];
        std::snprintf(sizes, sizeof sizes, " (%lu x %lu tiles, ", static_cast<unsigned long>(layer.width),
                      static_cast<unsigned long>(layer.height));
        maps += std::string(i ? ", " : "") + layerLabel(level, i) + sizes + mapText(cells.maps[i]) +
                (layer.visible ? "" : ", hidden") + ")";
        covered += cells.maps[i].covered;
    }
    uint32_t stored = 0;
    for (unsigned char s : cells.tileStored)
        stored += s;
    std::string text = std::string(level.maps.size() > 1 ? "a set of " + std::to_string(level.maps.size()) +
                                                               " levels, "
                                                         : "a level of ") +
                       plural(cells.maps.size(), "layer", "layers") + ": " + maps + "; " +
                       plural(cells.tiles(), "tile", "tiles") + " of " + std::to_string(level.tileWidth) + " x " +
                       std::to_string(level.tileHeight) + ", " + std::to_string(stored) + " stored";
    if (level.transposed)
        text += " (" + plural(level.transposed, "tile", "tiles") + " turned by a diagonal flip stored as " +
                (level.transposed == 1 ? "its" : "their") + " own)";
    text += "; " + characterText(cells, covered) +
            colourText(cells, level.job->palettePath, level.job->palettePath != nullptr);
    std::vector<std::string> skipped, ignored;
    for (const TiledMap &map : level.maps) {
        for (const std::string &s : map.skipped)
            skipped.push_back(level.maps.size() > 1 ? map.file + "'s " + s : s);
        for (const std::string &s : map.ignored)
            if (std::find(ignored.begin(), ignored.end(), s) == ignored.end())
                ignored.push_back(s);
    }
    if (!skipped.empty())
        text += "; skipped: " + listOf(skipped);
    if (!ignored.empty())
        text += "; not drawn by VDP2: " + listOf(ignored);
    return text;
}

} // namespace

int runLevel(const LayoutJob &job) {
    const bool many = job.inputs.size() > 1;
    if (many && !job.outputPath)
        return usageFailure("a set of levels writes one character set, named by -o: give '-o SET.bin'");
    Level level;
    level.job = &job;
    CellRules rules = cellRulesOf(job);
    level.flips = rules.flips && !(rules.words == 1 && rules.aux == 1);

    // Two levels whose stems are one map name would write one preview and
    // one C name for their layers: refused as two images of one name are.
    if (many) {
        std::vector<std::string> stems;
        const int clash = namesOfMaps(job, stems);
        if (clash >= 0)
            return clash;
    }

    // The maps and their tile sets; the layers written.
    if (!readLevels(level) || !tilesetsShared(level) || !boxEmptyLayers(level))
        return kFailure;
    indexTilesets(level);
    int refused = chooseLayers(level);
    if (refused < 0)
        refused = tilesCut(level, rules);
    if (refused < 0)
        refused = turnsFit(level);
    if (refused >= 0)
        return refused;

    // The files: the set's, a map of each layer, the tile table, the
    // animations where there are any; a composed picture of each level and
    // a picture of each layer. Then the tiles stored, and their images.
    bool animated = false;
    for (const TiledTileset &set : level.tiles().tilesets)
        animated = animated || !set.animations.empty();
    Outputs outputs = outputsOf(job, kCellForms, kCellFormCount, job.format != kFormatRgb, level.names);
    FormNeeds needs;
    needs.palettised = job.format != kFormatRgb;
    needs.header = job.header;
    needs.tiles = true;
    needs.animations = animated;
    outputs.plan = planForm(*findOutputForm(kCellForms, kCellFormCount, outputs.c ? "c" : "bin"), outputs.data,
                            needs, level.names);
    if (!outputs.preview.empty()) {
        std::vector<std::string> composed;
        for (const char *input : job.inputs)
            composed.push_back(many ? itemPath(outputs.preview, ".png", mapNameOf(stemOf(input))) : outputs.preview);
        outputs.previews.insert(outputs.previews.begin(), composed.begin(), composed.end());
    }
    // What a build's rule depends on besides the maps: every file each
    // names for its tiles, read or not (an image whose tiles no layer shows
    // still makes them with --all-tiles, and a set of levels judges theirs).
    for (const TiledMap &map : level.maps)
        outputs.named.insert(outputs.named.end(), map.files.begin(), map.files.end());
    refused = refusedOutputs(outputs, job.header);
    if (refused >= 0)
        return refused;
    const char *what = many ? outputs.data.c_str() : job.inputs[0];
    if (!outputsApartFromFiles(outputs, level) || !measureTilesets(level, outputs) || !tilesetsApart(level) ||
        !tableFits(level, what))
        return kFailure;
    gatherTiles(level, job.option("all-tiles") != nullptr);
    if (!readTileImages(level, outputs))
        return kFailure;
    GivenPalette palette;
    if (job.palettePath && !loadPalette(job.palettePath, job.format, cellsPaletteRoom(job), outputs, palette))
        return kFailure;
    rules.colours = colourRulesOf(job, job.palettePath ? &palette : nullptr);

    // The picture of the tiles, a map of each layer, the table.
    PixelImage picture;
    if (!drawTiles(level, picture)) {
        complainAbout(what, "not enough memory");
        return kFailure;
    }
    level.images = TileImages();
    const SourceImage source = {&picture};
    CellSetSource set;
    set.picture = &source;
    for (size_t i = 0; i < level.layers.size(); ++i) {
        set.maps.push_back(layerMap(level, i));
        set.maps.back().name = level.names[i];
    }
    std::vector<unsigned char> stored;
    set.table = tableMap(level, stored);
    CellImage cells;
    const CellResult result = makeCellSet(set, rules, cells);
    if (!saidLevel(level, what, result, rules, cells))
        return kFailure;
    set = CellSetSource();
    picture = PixelImage();
    cells.tileStored = stored;
    if (!animationWords(level, cells.animations)) {
        complainAbout(what, "an animation of more than 65,535 frames, or a frame of more than 65,535 ms, which "
                            "the animations' 16-bit words cannot hold");
        return kFailure;
    }

    std::vector<Buffer> previews;
    if (job.previewPath && !drawLevels(job, level, cells, previews))
        return kFailure;
    const std::string madeOf =
        many ? std::string(job.inputs[0]) + " and " + plural(job.inputs.size() - 1, "other level", "other levels")
             : std::string(job.inputs[0]);
    const int status = finishCells(job, outputs, cells, what, madeOf.c_str(), std::move(previews));
    if (status == kSuccess && job.verbose)
        complainAbout(what, verboseLine(level, cells) + "; " + plural(cells.vramBytes(), "byte", "bytes") + " of VRAM");
    return status;
}

bool isLevelPath(const char *path) {
    const std::string name = std::string(path).substr(nameStart(path));
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : lowered(name.substr(dot));
    return ext == ".tmx" || ext == ".tmj" || ext == ".json";
}
